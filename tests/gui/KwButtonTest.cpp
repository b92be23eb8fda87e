/*
 * Checks KwButton's press and release behaviour per mode, its choice of strip frame, its drawing,
 * hover handling and context menus, all inside a FrameFixture frame. A table of gesture strings
 * drives onMouseDown and onMouseUp, and a RecordingListener collects every value the button
 * reports, in order. Other tests set fields such as lookFlags, pressed, hover, boundValue or
 * flashCount directly, then read currentFrame or the drawn surface. The menu test swaps in a
 * recording opener with setContextMenuOpener and puts back nullptr before checking.
 */
#include "framework/gui/KwButton.h"
#include "framework/gui/KwContextMenu.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using ButtonTest = FrameFixture;

// One gesture: 'L' left press, 'R' right press, 'B' press with both buttons, 'u' release inside, 'o' release
// outside.
struct Sequence
{
    // The button mode passed to the constructor.
    int32_t mode;
    // Copied into stateCount before the start value is set.
    int32_t states;
    float start;
    const char* gestures;
    // Every value the listener must hear, in order; an empty list means no notification at all.
    std::vector<float> heard;
    float end;
};

TEST_F(ButtonTest, PressAndReleaseSequencesByMode)
{
    // In mode 1 with three states, each left click steps the value and wraps: 0→1→2→0→1 gives
    // {1,2,0,1} and ends on 1. A press with both buttons sends 0, while a right press alone does
    // nothing. Mode 7 sends 2 on a right click from 0 and 0 from 2.
    const Sequence rows[] = {
        {0, 2, 0.0f, "Lu", {1.0f, 0.0f}, 0.0f},
        {0, 2, 0.0f, "Luu", {1.0f, 0.0f}, 0.0f}, // a second release sends nothing
        {1, 3, 0.0f, "LuLuLuLu", {1.0f, 2.0f, 0.0f, 1.0f}, 1.0f},
        {1, 3, 1.0f, "Bu", {0.0f}, 0.0f},
        {1, 3, 1.0f, "Ru", {}, 1.0f}, // a right click alone changes nothing
        {1, 2, 1.0f, "Bu", {0.0f}, 0.0f},
        {2, 2, 0.0f, "LuLu", {1.0f, 1.0f}, 1.0f},
        {3, 2, 0.0f, "Lu", {1.0f}, 1.0f},
        {4, 2, 0.0f, "Lu", {1.0f, 0.0f}, 0.0f},
        {5, 2, 0.0f, "Lu", {1.0f, 0.0f}, 0.0f},
        {6, 2, 0.0f, "Lu", {0.0f}, 0.0f},
        {7, 3, 0.0f, "Ru", {2.0f}, 2.0f},
        {7, 3, 0.0f, "LuLu", {1.0f, 0.0f}, 0.0f},
        {7, 3, 2.0f, "Ru", {0.0f}, 0.0f},
        {8, 3, 0.0f, "LuLo", {1.0f}, 1.0f},
        {9, 2, 0.0f, "Lu", {1.0f}, 1.0f}, // no menu: pressed like mode 0, released with nothing
    };
    for (const Sequence& row : rows)
    {
        RecordingListener listener;
        KwButton button(CRect(10, 10, 50, 30), &listener, 4, frame.get(), nullptr, false, row.mode);
        button.stateCount = row.states;
        button.setValue(row.start);
        for (const char* g = row.gestures; *g; ++g)
        {
            // (20,20) lies inside the 10..50 by 10..30 rectangle and (100,100) outside it.
            CPoint in(20, 20);
            CPoint out(100, 100);
            switch (*g)
            {
            case 'L':
                EXPECT_EQ(button.onMouseDown(in, kLButton), kMouseEventHandled);
                break;
            case 'R':
                button.onMouseDown(in, kRButton);
                break;
            case 'B':
                button.onMouseDown(in, kLButton | kRButton);
                break;
            case 'u':
                EXPECT_EQ(button.onMouseUp(in, 0), kMouseEventHandled);
                break;
            case 'o':
                button.onMouseUp(out, 0);
                break;
            }
        }
        EXPECT_EQ(listener.values, row.heard) << "mode " << row.mode << " " << row.gestures;
        EXPECT_EQ(button.getValue(), row.end) << "mode " << row.mode << " " << row.gestures;
        // Each sequence ends on a release, and no mode may leave the button held.
        EXPECT_FALSE(button.pressed);
    }
}

// A press outside the rectangle is refused. A hidden button refuses too, unless clickWhenHidden is
// set.
TEST_F(ButtonTest, PressOutsideOrHiddenIsNotTaken)
{
    KwButton button(CRect(10, 10, 50, 30), nullptr, 0, frame.get(), nullptr, false, 0);
    CPoint out(60, 20);
    EXPECT_EQ(button.onMouseDown(out, kLButton), kMouseEventNotHandled);
    button.setVisible(false);
    CPoint in(20, 20);
    EXPECT_EQ(button.onMouseDown(in, kLButton), kMouseEventNotHandled);
    button.clickWhenHidden = true;
    EXPECT_EQ(button.onMouseDown(in, kLButton), kMouseEventHandled);
    // Type names match without regard to case, and a base class name does not match.
    EXPECT_TRUE(button.isTypeOf("KwBUTTON"));
    EXPECT_TRUE(button.isTypeOf("KWBUTTON"));
    EXPECT_FALSE(button.isTypeOf("CControl"));
    EXPECT_EQ(button.typeCode, KwControl::kTypeButton);
    EXPECT_EQ(button.fontColor, (CColor{200, 200, 200, 0}));
}

// The fourth constructor argument is the label and the true flag starts the value at 1. Empty or
// null text keeps the current label.
TEST_F(ButtonTest, LabelKeepsOldTextForEmpty)
{
    KwButton button(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), "PLAY", true, 0);
    EXPECT_EQ(button.label, "PLAY");
    EXPECT_EQ(button.getValue(), 1.0f);
    button.setButtonText("");
    button.setButtonText(nullptr);
    EXPECT_EQ(button.label, "PLAY");
    button.setButtonText("STOP");
    EXPECT_EQ(button.label, "STOP");
}

// Strip frames by look bits, state, press and hover.
TEST_F(ButtonTest, FrameSelection)
{
    struct Row
    {
        int32_t bits;
        float value;
        bool pressed;
        bool hover;
        int32_t frame;
    };
    // Bit 1 adds a pressed frame and bit 2 adds a hover frame to each state. With bits 3 a state
    // spans three frames, so value 1 starts at frame 3 and is frame 4 pressed or 5 hovered. With
    // bit 1 alone, value 1 pressed is 2+1=3. Rows with bits 4 and 8 pin their own choices among
    // frames 0 to 2.
    const Row rows[] = {
        {0, 1.0f, false, false, 1}, {3, 1.0f, false, false, 3}, {3, 1.0f, true, false, 4}, {3, 1.0f, false, true, 5},
        {1, 1.0f, true, false, 3},  {2, 1.0f, false, true, 3},  {4, 1.0f, true, true, 1},  {4, 0.0f, false, true, 2},
        {4, 3.0f, false, false, 0}, {8, 2.0f, false, false, 1}, {8, 0.0f, false, true, 2}, {8, 0.0f, false, false, 0},
    };
    for (const Row& row : rows)
    {
        KwButton button(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr, false, 0);
        button.lookFlags = row.bits;
        button.setValue(row.value);
        button.pressed = row.pressed;
        button.hover = row.hover;
        EXPECT_EQ(button.currentFrame(), row.frame) << row.bits << " " << row.value;
    }
}

// With layout bits 1 and 2 a state has three frames; drawing reads the strip at frame x view height, and a
// bound state out of the strip shows an end frame instead of reading past the bitmap.
TEST_F(ButtonTest, DrawsTheStripFrame)
{
    // The bound shared value, not the button's own value, picks the state. Bound 1 pressed gives
    // 1×3+1=4, 9 clamps to the last frame 5, and -4 to frame 0.
    BitmapPtr strip = makeStrip(20, 10, 6);
    struct Row
    {
        float bound;
        bool pressed;
        int frame;
    };
    const Row rows[] = {{0.0f, false, 0}, {1.0f, false, 3}, {1.0f, true, 4}, {9.0f, false, 5}, {-4.0f, false, 0}};
    for (const Row& row : rows)
    {
        KwButton button(CRect(0, 0, 20, 10), nullptr, 0, frame.get(), nullptr, false, 1);
        button.setBackground(strip.get());
        button.lookFlags = 3;
        // Stays in scope across draw, since the button keeps only its address.
        KwShared<float> bound{row.bound};
        button.boundValue = &bound;
        button.pressed = row.pressed;
        KwPixelSurface surface(20, 10);
        CDrawContext context(&surface);
        button.draw(&context);
        EXPECT_EQ(frameAt(surface, 10, 5), row.frame) << row.bound;
    }
}

// A flash shows frame 1 for two redraws with value 0.33, then the plain state again.
TEST_F(ButtonTest, FlashCountsDown)
{
    RecordingListener listener;
    KwButton button(CRect(0, 0, 10, 10), &listener, 0, frame.get(), nullptr, false, 0);
    // A press while flashCount is 1 raises it to 3. Each currentFrame call then spends one count,
    // so the order of the calls below matters: 3 and 2 give frame 1, and at 1 the plain frame 0
    // returns.
    button.flashCount = 1;
    CPoint in(5, 5);
    button.onMouseDown(in, kLButton);
    EXPECT_EQ(button.flashCount, 3);
    button.onMouseUp(in, 0);
    EXPECT_EQ(button.currentFrame(), 1);
    EXPECT_EQ(button.getValue(), 0.33f);
    EXPECT_EQ(button.currentFrame(), 1);
    EXPECT_EQ(button.flashCount, 1);
    EXPECT_EQ(button.currentFrame(), 0);
}

// State labels: the label of the state in its colour; a state past the list or below 0 draws nothing.
TEST_F(ButtonTest, StateLabels)
{
    struct Row
    {
        float value;
        bool drawn;
    };
    const Row rows[] = {{0.0f, true}, {1.0f, true}, {2.0f, false}, {-1.0f, false}};
    for (const Row& row : rows)
    {
        KwButton button(CRect(0, 0, 60, 20), nullptr, 0, frame.get(), nullptr, false, 1);
        button.labelsOnly = true;
        // Both labels are red, so a state is seen as drawn when any pixel's red channel exceeds
        // 100 on the black surface.
        button.stateLabels = {{"OFF", CColor{255, 0, 0, 255}}, {"ON", CColor{255, 0, 0, 255}}};
        button.setValue(row.value);
        KwPixelSurface surface(60, 20);
        surface.clear(0xFF000000u);
        CDrawContext context(&surface);
        button.draw(&context);
        bool red = false;
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < 20; ++y)
                red = red || ((surface.pixel(x, y) >> 16) & 0xFF) > 100;
        EXPECT_EQ(red, row.drawn) << row.value;
    }
}

// In mode 7 the box is drawn with a light border of 200, a centre of 150 when off and 60 when on.
TEST_F(ButtonTest, BoxLookAndHover)
{
    KwPixelSurface surface(40, 20);
    CDrawContext context(&surface);
    KwButton button(CRect(0, 0, 20, 20), nullptr, 0, frame.get(), nullptr, false, 7);
    button.draw(&context);
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(150, 150, 150));
    EXPECT_EQ(rgbAt(surface, 0, 0), rgb(200, 200, 200));
    button.setValue(1.0f);
    button.draw(&context);
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(60, 60, 60));

    // With lookFlags 2, entering and leaving both change hover and mark the button dirty. Leaving
    // also schedules hiding of attached views at the frame clock plus the hover delay.
    button.lookFlags = 2;
    button.setDirty(false);
    CPoint p(5, 5);
    button.onMouseEntered(p, 0);
    EXPECT_TRUE(button.hover);
    EXPECT_TRUE(button.isDirty());
    button.setDirty(false);
    button.onMouseExited(p, 0);
    EXPECT_FALSE(button.hover);
    EXPECT_TRUE(button.isDirty());
    EXPECT_EQ(button.hideAttachedAt, frame->frameClock + frame->hoverHideDelay);

    // Opening a popup sets the value to 1 and closing it sets 0.
    button.popupOpened();
    EXPECT_EQ(button.getValue(), 1.0f);
    button.popupClosed();
    EXPECT_EQ(button.getValue(), 0.0f);
}

// The opener is a plain function, so requests are gathered in a global cleared before use.
std::vector<KwContextMenuRequest> gButtonMenus;
void recordButtonMenu(KwOptionMenu*, const KwContextMenuRequest& r)
{
    gButtonMenus.push_back(r);
}

// A right click with a menu opens it and asks for no further moves or release. A left click
// presses normally, so the listener hears 1, until leftClickMenu is set. The mode 9 button refuses
// a left press yet still opens its menu, which gives three requests in all.
TEST_F(ButtonTest, ContextMenuOnRightClick)
{
    setContextMenuOpener(recordButtonMenu);
    gButtonMenus.clear();
    RecordingListener listener;
    KwButton button(CRect(0, 0, 20, 20), &listener, 12, frame.get(), nullptr, false, 0);
    button.setContextMenu(reinterpret_cast<KwOptionMenu*>(0x2000));
    CPoint p(5, 6);
    EXPECT_EQ(button.onMouseDown(p, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(button.onMouseDown(p, kLButton), kMouseEventHandled);
    button.leftClickMenu = true;
    EXPECT_EQ(button.onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    KwButton menuButton(CRect(0, 0, 20, 20), &listener, 13, frame.get(), nullptr, false, 9);
    menuButton.setContextMenu(reinterpret_cast<KwOptionMenu*>(0x2000));
    EXPECT_EQ(menuButton.onMouseDown(p, kLButton), kMouseEventNotHandled);
    setContextMenuOpener(nullptr);
    ASSERT_EQ(gButtonMenus.size(), 3u);
    EXPECT_EQ(gButtonMenus[0].ownerTag, 12);
    EXPECT_EQ(gButtonMenus[0].where, CPoint(5, 6));
    EXPECT_EQ(gButtonMenus[2].ownerTag, 13);
    EXPECT_EQ(listener.values, std::vector<float>{1.0f});
}
} // namespace

namespace
{
// Mode 5 notifies again on a move with no button held while its value is 1; mode 8 tracks hover on moves.
TEST_F(ButtonTest, MovesInModesFiveAndEight)
{
    // In mode 5 a move with the button held sends nothing, while a move with no button sends the
    // value 1 again.
    RecordingListener listener;
    KwButton five(CRect(0, 0, 20, 20), &listener, 0, frame.get(), nullptr, false, 5);
    CPoint in(5, 5);
    five.onMouseDown(in, kLButton);
    five.onMouseMoved(in, kLButton);
    five.onMouseMoved(in, 0);
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 1.0f}));

    // In mode 8 a move inside sets hover and marks dirty; a move outside clears hover.
    KwButton eight(CRect(0, 0, 20, 20), nullptr, 0, frame.get(), nullptr, false, 8);
    eight.setDirty(false);
    eight.onMouseMoved(in, 0);
    EXPECT_TRUE(eight.hover);
    EXPECT_TRUE(eight.isDirty());
    CPoint out(40, 5);
    eight.onMouseMoved(out, 0);
    EXPECT_FALSE(eight.hover);
}
} // namespace

} // namespace KW_TEST_FILE_ID
