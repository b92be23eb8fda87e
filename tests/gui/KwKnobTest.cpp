/*
 * Tests KwKnob inside FrameFixture: constructor defaults, the value-to-frame mapping, and drawing
 * from a strip, as text, as a fader bar or as a slider handle. Presses, drags, wheel turns and
 * releases go straight to the knob. A RecordingListener counts begin and end edits and records
 * values. An optional edit flag, a KwShared<float>, reads 1 during an edit and 0 after it, and the
 * listener's probe records it at each notification. updateView follows a bound float and clears a
 * wheel-held flag once frameClock passes editFlagReleaseAt. A file-level recorder replaces the
 * context-menu opener to capture requests.
 */
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlBinding.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using KnobTest = FrameFixture;

TEST_F(KnobTest, ConstructorDefaults)
{
    // After the frame come the strip bitmap (null here), frame height 40, frame count 128 and drag
    // sensitivity 0.5, as the checks below read them back.
    KwKnob knob(CRect(0, 0, 40, 40), nullptr, 7, frame.get(), nullptr, 40, 128, 0.5f);
    EXPECT_EQ(knob.typeCode, KwControl::kTypeKnob);
    EXPECT_EQ(knob.frameHeight, 40);
    EXPECT_EQ(knob.frameCount, 128);
    EXPECT_EQ(knob.dragSensitivity, 0.5f);
    // menuOwnerTag -1 lets the menu use the knob's own tag, as the right-click test shows.
    // editFlagReleaseAt -1 means no wheel hold is pending.
    EXPECT_EQ(knob.menuOwnerTag, -1);
    EXPECT_EQ(knob.editFlagReleaseAt, -1);
    EXPECT_EQ(knob.valueMax, 1.0f);
    EXPECT_EQ(knob.valueMin, 0.0f);
    EXPECT_TRUE(knob.menuAtClick);
    EXPECT_FALSE(knob.roundFrames);
}

// Frame index from value, in both formulas, kept inside the strip for values outside 0..1.
TEST_F(KnobTest, FrameIndexFromValue)
{
    struct Row
    {
        float v;
        bool round;
        int32_t frame;
    };
    const Row rows[] = {
        {1.0f, false, 127}, {1.0f, true, 127}, {0.999f, false, 126}, {0.999f, true, 127}, {0.0f, false, 0},
        {0.5f, false, 63},  {0.5f, true, 64},  {5.0f, false, 127},   {5.0f, true, 127},   {-0.3f, false, 0},
        {-0.3f, true, 0},   {NAN, false, 0},   {1e30f, false, 127},
    };
    for (const Row& row : rows)
    {
        KwKnob knob(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
        knob.roundFrames = row.round;
        EXPECT_EQ(knob.frameIndexFor(row.v), row.frame) << row.v << " round " << row.round;
    }
}

// The stored default of a tempo knob (5 against a 0..1 range) picked a frame far past a 128-frame strip; the
// drawn frame is now the last one, read from inside the bitmap.
TEST_F(KnobTest, BoundValueOutsideRangeDrawsAnEndFrame)
{
    BitmapPtr strip = makeStrip(20, 20, 128);
    struct Row
    {
        float bound;
        int frame;
    };
    // 0.25 maps to trunc(0.25 x 127) = 31, while 5 and -2 land on the end frames. Checking two
    // far-apart pixels shows the whole 20 x 20 knob came from one strip cell.
    const Row rows[] = {{0.0f, 0}, {1.0f, 127}, {5.0f, 127}, {-2.0f, 0}, {0.25f, 31}};
    for (const Row& row : rows)
    {
        KwKnob knob(CRect(10, 10, 30, 30), nullptr, 0, frame.get(), strip.get(), 20, 128, 0.5f);
        KwShared<float> bound{row.bound};
        bindFloat(&knob, &bound, 1.0f, 0.0f);
        KwPixelSurface surface(40, 40);
        surface.clear(0xFF000000u);
        CDrawContext context(&surface);
        knob.draw(&context);
        EXPECT_EQ(frameAt(surface, 15, 15), row.frame) << row.bound;
        EXPECT_EQ(frameAt(surface, 29, 29), row.frame) << row.bound;
    }
}

// A drag step is 0.01 x sensitivity per pixel (0.0005 with Shift), up, right or both by the drag axis, and
// clamped to the kit's range.
TEST_F(KnobTest, DragSteps)
{
    struct Row
    {
        int32_t axis;
        int dx;
        int dy;
        long extra;
        float start;
        float expected;
    };
    // Worked numbers at sensitivity 0.5: one pixel up adds 0.01 x 0.5 = 0.005, and with Shift
    // 0.0005 x 0.5 = 0.00025. Axis 0 reads vertical moves, axis 1 horizontal moves, and axis 2
    // adds both, so right 10 and up 10 reach 0.6. Axis 3 moves nothing, and 200 pixels up stops at
    // 1.
    const Row rows[] = {
        {0, 0, -1, 0, 0.5f, 0.505f}, {0, 0, -1, kShift, 0.5f, 0.50025f}, {0, 0, 10, 0, 0.5f, 0.45f},
        {1, 10, 0, 0, 0.5f, 0.55f},  {1, 0, 10, 0, 0.5f, 0.5f},          {2, 10, -10, 0, 0.5f, 0.6f},
        {0, 0, -200, 0, 0.5f, 1.0f}, {0, 0, 300, 0, 0.5f, 0.0f},         {3, 10, 10, 0, 0.5f, 0.5f},
    };
    for (const Row& row : rows)
    {
        RecordingListener listener;
        KwKnob knob(CRect(50, 50, 90, 90), &listener, 0, frame.get(), nullptr, 40, 128, 0.5f);
        knob.dragAxis = row.axis;
        knob.setValue(row.start);
        CPoint p(70, 70);
        // The press must be handled for the later move to count as a drag and for begin edit to be
        // sent once.
        ASSERT_EQ(knob.onMouseDown(p, kLButton), kMouseEventHandled);
        CPoint to(70 + row.dx, 70 + row.dy);
        EXPECT_EQ(knob.onMouseMoved(to, kLButton | row.extra), kMouseEventHandled);
        EXPECT_NEAR(knob.getValue(), row.expected, 1e-6) << "axis " << row.axis;
        EXPECT_EQ(listener.begins, 1);
        knob.onMouseUp(to, 0);
        EXPECT_EQ(listener.ends, 1);
        CPoint again(70, 0);
        EXPECT_EQ(knob.onMouseMoved(again, kLButton), kMouseEventNotHandled); // no drag after release
    }
}

TEST_F(KnobTest, WheelSteps)
{
    struct Row
    {
        float distance;
        long buttons;
        float start;
        float expected;
    };
    // Worked numbers: one wheel step adds 0.0175, or 0.0055 with Shift, and -2 gives 0.5 - 0.035 =
    // 0.465. Results stop at 0 and 1. Each turn is a whole edit: one value, one begin and one end.
    const Row rows[] = {
        {1.0f, 0, 0.5f, 0.5175f}, {1.0f, kShift, 0.5f, 0.5055f}, {-2.0f, 0, 0.5f, 0.465f},
        {10.0f, 0, 0.95f, 1.0f},  {-10.0f, 0, 0.05f, 0.0f},
    };
    for (const Row& row : rows)
    {
        RecordingListener listener;
        KwKnob knob(CRect(0, 0, 40, 40), &listener, 0, frame.get(), nullptr, 40, 128, 0.5f);
        knob.setValue(row.start);
        EXPECT_TRUE(knob.onWheel(CPoint(5, 5), row.distance, row.buttons));
        EXPECT_NEAR(knob.getValue(), row.expected, 1e-6);
        EXPECT_EQ(listener.values.size(), 1u);
        EXPECT_EQ(listener.begins, 1);
        EXPECT_EQ(listener.ends, 1);
    }
    KwKnob spring(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
    spring.springBack = true;
    // A spring-back knob declines the wheel.
    EXPECT_FALSE(spring.onWheel(CPoint(5, 5), 1.0f, 0));
}

// Control-click resets any knob; a double-click resets a knob but not a slider that jumps to clicks.
TEST_F(KnobTest, ResetAndSliderClick)
{
    struct Row
    {
        int32_t style;
        bool relative;
        long buttons;
        CPoint at;
        CMouseEventResult result;
        float value;
    };
    // Style 1 without relativeDrag jumps to the click: on a 50..90 track, y 60 gives (90 - 60) /
    // 40 = 0.75, even for a double-click. y 50 gives 1 and y 90 gives 0. A relative slider keeps
    // 0.1 on a plain click, and a double-click resets it to 0.5.
    const Row rows[] = {
        {0, false, kLButton | kControl, CPoint(60, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents, 0.5f},
        {0, false, kLButton | kDoubleClick, CPoint(60, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents, 0.5f},
        {1, false, kLButton | kDoubleClick, CPoint(60, 60), kMouseEventHandled, 0.75f},
        {1, false, kLButton | kControl, CPoint(60, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents, 0.5f},
        {1, true, kLButton | kDoubleClick, CPoint(60, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents, 0.5f},
        {1, false, kLButton, CPoint(60, 50), kMouseEventHandled, 1.0f},
        {1, false, kLButton, CPoint(60, 90), kMouseEventHandled, 0.0f},
        {1, true, kLButton, CPoint(60, 60), kMouseEventHandled, 0.1f},
    };
    for (const Row& row : rows)
    {
        RecordingListener listener;
        KwKnob knob(CRect(50, 50, 90, 90), &listener, 0, frame.get(), nullptr, 40, 128, 0.5f);
        knob.knobStyle = row.style;
        knob.relativeDrag = row.relative;
        knob.setValue(0.1f);
        KwShared<float> edit{0.0f};
        knob.editFlag = &edit;
        listener.probe = &edit;
        CPoint p = row.at;
        EXPECT_EQ(knob.onMouseDown(p, row.buttons), row.result);
        EXPECT_NEAR(knob.getValue(), row.value, 1e-6);
        // Only the reset presses send the pair of notifications the probe records.
        if (row.result == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
        {
            // The edit flag is 1 for the first notification and back to 0 for the second.
            ASSERT_EQ(listener.probed.size(), 2u);
            EXPECT_EQ(listener.probed[0], 1.0f);
            EXPECT_EQ(listener.probed[1], 0.0f);
            EXPECT_EQ(edit.load(), 0.0f);
        }
    }
}

TEST_F(KnobTest, ReleaseSpringsBackOrClearsTheEditFlag)
{
    RecordingListener listener;
    KwKnob knob(CRect(0, 0, 40, 40), &listener, 0, frame.get(), nullptr, 40, 128, 0.5f);
    KwShared<float> edit{0.0f};
    knob.editFlag = &edit;
    CPoint p(20, 20);
    // A plain press sets the edit flag to 1, and the release below clears it.
    knob.onMouseDown(p, kLButton);
    EXPECT_EQ(edit.load(), 1.0f);
    knob.onMouseUp(p, 0);
    EXPECT_EQ(edit.load(), 0.0f);

    KwKnob spring(CRect(0, 0, 40, 40), &listener, 0, frame.get(), nullptr, 40, 128, 0.5f);
    spring.springBack = true;
    spring.setValue(0.9f);
    spring.onMouseDown(p, kLButton);
    CPoint outside(100, 100);
    // The release is outside the rect, yet the spring-back knob still returns to 0.5 and sets
    // hideAttachedAt to frameClock plus hoverHideDelay.
    spring.onMouseUp(outside, 0);
    EXPECT_EQ(spring.getValue(), 0.5f);
    EXPECT_EQ(spring.hideAttachedAt, frame->frameClock + frame->hoverHideDelay);
}

// The wheel holds the edit flag at 1 until the idle tick after the hold has passed.
TEST_F(KnobTest, WheelHoldsTheEditFlag)
{
    KwKnob knob(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
    KwShared<float> edit{0.0f};
    knob.editFlag = &edit;
    knob.wheelHoldTime = 300;
    frame->frameClock = 1000;
    knob.onWheel(CPoint(5, 5), 1.0f, 0);
    EXPECT_EQ(edit.load(), 1.0f);
    // The hold ends at frameClock 1000 + wheelHoldTime 300 = 1300.
    EXPECT_EQ(knob.editFlagReleaseAt, 1300);
    frame->frameClock = 1300;
    knob.updateView();
    // At exactly 1300 the flag stays set; it clears only once the clock is past that time, and the
    // pending time returns to -1.
    EXPECT_EQ(edit.load(), 1.0f);
    frame->frameClock = 1301;
    knob.updateView();
    EXPECT_EQ(edit.load(), 0.0f);
    EXPECT_EQ(knob.editFlagReleaseAt, -1);
}

// The idle tick follows the bound float (not while dragging); an empty range shows 0 instead of dividing by zero.
TEST_F(KnobTest, IdleFollowsTheBoundFloat)
{
    KwKnob knob(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
    KwShared<float> bound{30.0f};
    // The bound range is 20..40 (max given first), so 30 maps to (30 - 20) / 20 = 0.5 and 25 to
    // 0.25.
    bindFloat(&knob, &bound, 40.0f, 20.0f);
    EXPECT_EQ(knob.getValue(), 0.5f);
    bound.store(25.0f);
    knob.setDirty(false);
    knob.updateView();
    EXPECT_EQ(knob.getValue(), 0.25f);
    // The changed value marks the knob dirty for redraw.
    EXPECT_TRUE(knob.isDirty());
    CPoint p(20, 20);
    knob.onMouseDown(p, kLButton);
    bound.store(40.0f);
    // While the mouse is down the bound float is ignored, so the drag keeps control and the value
    // stays 0.25.
    knob.updateView();
    EXPECT_EQ(knob.getValue(), 0.25f);
    knob.onMouseUp(p, 0);

    KwKnob flat(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
    KwShared<float> same{3.0f};
    // Max equals min, so the range is empty; the value reads 0 and frame 0 with no NaN.
    bindFloat(&flat, &same, 3.0f, 3.0f);
    EXPECT_EQ(flat.getValue(), 0.0f);
    flat.updateView();
    EXPECT_TRUE(std::isfinite(flat.getValue()));
    EXPECT_EQ(flat.frameIndexFor(flat.displayedValue()), 0);

    KwKnob unbound(CRect(0, 0, 40, 40), nullptr, 0, frame.get(), nullptr, 40, 128, 0.5f);
    unbound.setValue(0.3f);
    // Binding a null float leaves the current value in place.
    bindFloat(&unbound, nullptr, 1.0f, 0.0f);
    EXPECT_EQ(unbound.getValue(), 0.3f);
}

// The recorder below never reads the menu, so this non-null pointer only has to be passed along.
KwOptionMenu* const kMenu = reinterpret_cast<KwOptionMenu*>(0x1000);
std::vector<KwContextMenuRequest> gRequests;
// While installed, this replaces the real opener and appends each request to gRequests, which each
// test clears before use.
void recordMenu(KwOptionMenu*, const KwContextMenuRequest& r)
{
    gRequests.push_back(r);
}

TEST_F(KnobTest, RightClickOpensTheContextMenuWithTheOwnerTag)
{
    setContextMenuOpener(recordMenu);
    gRequests.clear();
    RecordingListener listener;
    KwKnob knob(CRect(0, 0, 40, 40), &listener, 17, frame.get(), nullptr, 40, 128, 0.5f);
    knob.setContextMenu(kMenu);
    CPoint p(10, 12);
    EXPECT_EQ(knob.onMouseDown(p, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    knob.menuOwnerTag = 3;
    // Apple plus the left button also opens the menu, and menuOwnerTag 3 now replaces the knob's
    // tag 17.
    EXPECT_EQ(knob.onMouseDown(p, kApple | kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // The opener is removed before the asserts, so a failing assert does not leave the recorder
    // installed for other tests.
    setContextMenuOpener(nullptr);
    ASSERT_EQ(gRequests.size(), 2u);
    EXPECT_EQ(gRequests[0].ownerTag, 17);
    EXPECT_EQ(gRequests[0].ownerIndex, 0);
    EXPECT_EQ(gRequests[0].kind, 2);
    EXPECT_TRUE(gRequests[0].atPoint);
    EXPECT_EQ(gRequests[0].where, CPoint(10, 12));
    EXPECT_EQ(gRequests[1].ownerTag, 3);
    // Opening the menu sends no value and starts no drag.
    EXPECT_TRUE(listener.values.empty());
    EXPECT_FALSE(knob.dragging);
}

// Without a strip the knob prints its value with two decimals on white; the plain fader look draws a white
// 5-pixel handle at the value's height over black.
TEST_F(KnobTest, TextAndBarLooks)
{
    KwPixelSurface surface(120, 60);
    surface.clear(0xFF808080u);
    CDrawContext context(&surface);
    KwKnob text(CRect(0, 0, 60, 30), nullptr, 0, frame.get(), nullptr, 30, 128, 0.5f);
    text.setValue(0.25f);
    text.draw(&context);
    // The text look fills the knob white. Finding any pixel with green below 128 shows the value
    // text was printed over it.
    EXPECT_EQ(rgbAt(surface, 1, 1), rgb(255, 255, 255));
    bool dark = false;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 30; ++y)
            dark = dark || ((surface.pixel(x, y) >> 8) & 0xFF) < 128;
    EXPECT_TRUE(dark);

    KwKnob bar(CRect(70, 0, 80, 55), nullptr, 0, frame.get(), nullptr, 30, 128, 0.5f);
    bar.drawMode = 1;
    bar.setValue(0.5f); // lift trunc(50 x 0.5) = 25: handle rows 25..29 from the bottom
    bar.draw(&context);
    // Row 55 - 27 lies inside the handle, 55 - 10 lies below it on the black track, and row 10
    // lies above it.
    EXPECT_EQ(rgbAt(surface, 75, 55 - 27), rgb(255, 255, 255));
    EXPECT_EQ(rgbAt(surface, 75, 55 - 10), 0u);
    EXPECT_EQ(rgbAt(surface, 75, 10), 0u);
    // Writes the surface to the snapshot folder for a visual check; nothing is asserted about the
    // file.
    surface.writePng(snapshotPath("knob-looks"));
}

// A slider of kind 2 draws its handle along the track: vertical from the bottom, horizontal from the left.
TEST_F(KnobTest, SliderHandlePlacement)
{
    BitmapPtr handle = makeSolid(10, 10, rgb(250, 10, 10));
    KwPixelSurface surface(120, 120);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    KwKnob vertical(CRect(0, 0, 10, 110), nullptr, 0, frame.get(), handle.get(), 10, 1, 0.5f);
    vertical.knobStyle = 2;
    vertical.orientation = 2;
    vertical.setValue(0.5f); // top = trunc(100 x 0.5) = 50
    vertical.draw(&context);
    // The 10-pixel handle covers rows 50..59 only.
    EXPECT_EQ(rgbAt(surface, 5, 49), 0u);
    EXPECT_EQ(rgbAt(surface, 5, 50), rgb(250, 10, 10));
    EXPECT_EQ(rgbAt(surface, 5, 59), rgb(250, 10, 10));
    EXPECT_EQ(rgbAt(surface, 5, 60), 0u);
    KwKnob horizontal(CRect(10, 100, 120, 110), nullptr, 0, frame.get(), handle.get(), 10, 1, 0.5f);
    horizontal.knobStyle = 2;
    horizontal.orientation = 1;
    horizontal.setValue(1.0f); // left = 100 + 10
    horizontal.draw(&context);
    // The track runs 10..120 and the handle is 10 wide, leaving 100 pixels of travel, so value 1
    // paints the handle from x 110.
    EXPECT_EQ(rgbAt(surface, 110, 105), rgb(250, 10, 10));
    EXPECT_EQ(rgbAt(surface, 109, 105), 0u);
}

// The indicator is hidden while its float is negative or equals the shown value, and while the suppression
// float is missing or 1.
TEST_F(KnobTest, IndicatorConditions)
{
    BitmapPtr strip = makeStrip(20, 20, 4);
    BitmapPtr marker = makeSolid(4, 20, rgb(255, 255, 0));
    struct Row
    {
        float indicator;
        bool withSuppression;
        float suppression;
        bool drawn;
    };
    const Row rows[] = {
        {0.0f, true, 0.0f, true},   {-0.1f, true, 0.0f, false}, {0.5f, true, 0.0f, false},
        {0.0f, false, 0.0f, false}, {0.0f, true, 1.0f, false},
    };
    for (const Row& row : rows)
    {
        KwKnob knob(CRect(0, 0, 20, 20), nullptr, 0, frame.get(), strip.get(), 20, 4, 0.5f);
        knob.setValue(0.5f);
        knob.indicatorBitmap = marker.get();
        knob.orientation = 1;
        float indicator = row.indicator;
        knob.indicatorValue = &indicator;
        float suppression = row.suppression;
        knob.overlaySuppression = row.withSuppression ? &suppression : nullptr;
        KwPixelSurface surface(20, 20);
        CDrawContext context(&surface);
        knob.draw(&context);
        EXPECT_EQ(rgbAt(surface, 1, 10) == rgb(255, 255, 0), row.drawn) << row.indicator;
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
