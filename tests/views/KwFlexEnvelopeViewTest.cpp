/*
 * Exercises the envelope editor view inside a test frame: how its layout follows the envelope's
 * flags, how it maps pixels to time and level, what it draws, and how mouse gestures, child
 * displays, menus and side-panel buttons edit the envelope. Most tests share one fixture whose
 * view and envelope have fixed sizes, so every pixel position below comes from the arithmetic in
 * the fixture's comment. Mouse input goes through the frame helpers down, move and up, and draw
 * results are read back from a pixel surface. Two tests at the end check the file chooser helpers
 * that the view's Load and Save commands use.
 */
#include "framework/gui/views/KwFlexEnvelopeView.h"
#include "framework/data/KwEnvelopeFile.h"
#include "framework/gui/KwMenuHelper.h"

#include "../gui/KwGuiTestSupport.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwFileChooserDialogs.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using Env = KwFlexEnvelope;

// Counts every notification the view sends to its own listener; tests compare the count before and
// after a gesture to tell whether the view reported an edit.
struct CountingListener : CControlListener
{
    void valueChanged(CControl*) override { ++changes; }
    int changes = 0;
};

// Replaces the message box: it records each text and answers IDOK so that no dialog blocks the
// test.
struct RecordingSink : KwMessageSink
{
    int show(const char*, const char* text, unsigned int) override
    {
        texts.emplace_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// A view of 168 x 108 at the frame's corner: with the side panel, displays and zoom bar off the curve area is
// (4, 4, 164, 104), 160 pixels wide and 100 high. A beat length of 250 gives a full span of 32000 and a grid
// step of 1000; a zoom of 0.875 shows 4000 time units, 25 per pixel. The default points (0, 800, 1600, 3000)
// then sit at x = 4, 36, 68 and 124.
struct EnvelopeViewFixture : FrameFixture
{
    // The frame takes ownership of the view when it is added, so the fixture keeps only a raw
    // pointer. Grid drawing is on and every other panel is off, which gives the 160 x 100 curve
    // area the fixture comment relies on.
    void SetUp() override
    {
        FrameFixture::SetUp();
        view = new KwFlexEnvelopeView(CRect(0, 0, 168, 108), &listener, 7, frame.get());
        frame->addView(view);
        envelope.beatLength = &beat;
        envelope.flags = Env::ShowGrid;
        attach();
    }
    // setBounds recomputes the layout from the envelope's flags, so the envelope must be attached
    // first. Zoom and scroll are set after the layout so that the visible window is 4000 time
    // units from time 0.
    void attach()
    {
        view->envelope = &envelope;
        CRect r(0, 0, 168, 108);
        view->setBounds(r);
        view->zoom = 0.875f;
        view->scroll = 0.0f;
    }
    // Changing flags alone does not move any child; handing the current size back to setBounds
    // reruns the layout with the new flags.
    void relayout(uint32_t flags)
    {
        envelope.flags = flags;
        CRect r = view->getViewSize();
        view->setBounds(r);
    }
    // Mimics a menu choice by setting the menu's value and routing it through the view's
    // valueChanged, the same path a real menu selection takes.
    void pickMenu(CControl* menu, float value)
    {
        menu->setValue(value);
        view->valueChanged(menu);
    }

    float beat = 250.0f;
    Env envelope;
    CountingListener listener;
    KwFlexEnvelopeView* view = nullptr; // the frame owns it
};

// Builds a path inside the test root directory named by the environment variable, with a prefix so
// files from this suite are easy to tell apart.
std::string tempFile(const std::string& name)
{
    return (std::filesystem::path(std::getenv("STEPWEAVE_TEST_ROOT")) / ("kw-envview-" + name)).string();
}
} // namespace

// One expected layout: the flags, the view rectangle, and the curve area, value display strip and
// zoom bar rectangles the view should compute from them.
struct LayoutCase
{
    uint32_t flags;
    CRect view;
    CRect curve;
    CRect strip;
    CRect zoomBar;
};

TEST(KwFlexEnvelopeViewLayoutTest, AreasFollowTheFlags)
{
    // Worked cases: the side panel takes the left 60 pixels, the display strip is 15 high at the
    // top and pushes the curve down to 24, and the zoom bar is 15 high at the bottom with a
    // 5-pixel gap above it. A 6 x 6 view inset by 4 on every side would have left 4 and right 2,
    // so the view swaps them to give (2, 2, 4, 4).
    const LayoutCase cases[] = {
        {Env::ShowSidePanel | Env::ShowValueDisplays, CRect(0, 0, 300, 200), CRect(60, 24, 296, 196),
         CRect(60, 4, 296, 19), CRect()},
        {Env::ShowZoomBar, CRect(0, 0, 300, 200), CRect(4, 4, 296, 176), CRect(), CRect(4, 181, 296, 196)},
        {Env::ShowZoomBar | Env::ShowValueDisplays | Env::ShowSidePanel, CRect(10, 20, 310, 220),
         CRect(70, 44, 306, 196), CRect(70, 24, 306, 39), CRect(70, 201, 306, 216)},
        {0, CRect(0, 0, 6, 6), CRect(2, 2, 4, 4), CRect(), CRect()}, // inverted edges swapped
    };
    for (const auto& c : cases)
    {
        Env env;
        env.flags = c.flags;
        // A stack view with no listener and no frame is enough for layout checks, since nothing is
        // drawn or notified.
        KwFlexEnvelopeView view(c.view, nullptr, 0, nullptr);
        view.envelope = &env;
        CRect r = c.view;
        view.setBounds(r);
        EXPECT_EQ(view.curveArea, c.curve) << c.flags;
        if (c.flags & Env::ShowValueDisplays)
        {
            EXPECT_EQ(view.displayStrip, c.strip);
            // The three displays split the curve area's width into equal thirds; with a curve 236
            // wide each is 78, time first, then level, then shape.
            const int w3 = static_cast<int>(c.curve.right - c.curve.left) / 3;
            EXPECT_EQ(view.timeDisplay->getViewSize(),
                      CRect(c.strip.left, c.strip.top, c.strip.left + w3, c.strip.top + 15));
            EXPECT_EQ(view.levelDisplay->getViewSize().left, c.strip.left + w3);
            EXPECT_EQ(view.shapeDisplay->getViewSize().right, c.strip.left + 3 * w3);
            EXPECT_TRUE(view.shapeDisplay->isVisible());
        }
        else
        {
            EXPECT_FALSE(view.timeDisplay->isVisible());
            EXPECT_EQ(view.timeDisplay->getViewSize(), CRect(0, 0, 0, 0));
        }
        if (c.flags & Env::ShowZoomBar)
        {
            EXPECT_EQ(view.zoomBar, c.zoomBar);
        }
        if (c.flags & Env::ShowSidePanel)
        {
            // The side panel is divided into five rows of (height - 8) / 5; for a view 200 high
            // each row is 38, the division menu takes row 0 and the end-mode button row 4, ending
            // 5 pixels short of the curve area.
            const int h = static_cast<int>(c.view.bottom - c.view.top - 8) / 5;
            EXPECT_EQ(view.divisionMenu->getViewSize(),
                      CRect(c.view.left + 4, c.view.top + 4, c.curve.left - 5, c.view.top + 4 + h));
            EXPECT_EQ(view.endModeButton,
                      CRect(c.view.left + 4, c.view.top + 4 + 4 * h, c.curve.left - 5, c.view.top + 4 + 5 * h));
        }
    }
}

TEST(KwFlexEnvelopeViewLayoutTest, ConstructorSetsChildrenAndDefaults)
{
    // Without an envelope the layout returns before applying any insets, so the curve area equals
    // the whole view.
    KwFlexEnvelopeView view(CRect(0, 0, 300, 200), nullptr, 0, nullptr);
    EXPECT_EQ(view.curveArea, CRect(0, 0, 300, 200)); // no envelope: the layout stops early
    EXPECT_EQ(view.zoom, 0.5f);
    EXPECT_EQ(view.scroll, 0.0f);
    EXPECT_EQ(view.selected, 1);
    const KwControl* children[] = {view.timeDisplay, view.shapeDisplay, view.levelDisplay, view.divisionMenu,
                                   view.editMenu};
    // The five children get tags 0 to 4 in this order, and the view listens to each of them;
    // valueChanged dispatches on these tags.
    for (long tag = 0; tag < 5; ++tag)
    {
        EXPECT_EQ(children[tag]->getTag(), tag);
        EXPECT_EQ(children[tag]->getListener(), static_cast<CControlListener*>(&view));
    }
    // Entry 2, "1/4", is selected at construction, matching a grid scale of 0.25 used later by the
    // division tests.
    EXPECT_EQ(view.divisionMenu->getValue(), 2.0f);
    EXPECT_EQ(view.divisionMenu->fontSize, 14);
    ASSERT_EQ(view.divisionMenu->getNbEntries(), 24);
    EXPECT_EQ(view.divisionMenu->getEntry(2)->name, "1/4");
    EXPECT_EQ(view.divisionMenu->getEntry(23)->name, "1/128P");
    EXPECT_EQ(view.divisionMenu->title, nullptr);
    EXPECT_EQ(view.divisionMenu->style, KwOptionMenu::kShowSelection);
    EXPECT_EQ(view.divisionMenu->selectedEntry, 2);
    ASSERT_NE(view.editMenu->title, nullptr);
    EXPECT_STREQ(view.editMenu->title, "edit");
    EXPECT_EQ(view.editMenu->style, 0u);
    EXPECT_EQ(view.editMenu->fontSize, 14);
    // The edit menu's entry index is the command number that pickMenu passes: 0 Load, 1 Save, 2
    // Sync to Speed, 3 mirror, 4 reverse, 5 random, 6 rnd slope.
    const std::vector<std::string> commands = {"Load",    "Save",   "Sync to Speed", "mirror",
                                               "reverse", "random", "rnd slope"};
    ASSERT_EQ(view.editMenu->getNbEntries(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(view.editMenu->getEntry(i)->name, commands[static_cast<size_t>(i)]);
}

TEST_F(EnvelopeViewFixture, CoordinateMapping)
{
    // With 25 time units per pixel from x = 4: x = 36 gives 32 * 25 = 800 and x = 164 gives 4000.
    // A pixel left of the curve area maps to -1 instead of a negative time.
    const struct
    {
        int x;
        int time;
    } xs[] = {{3, -1}, {4, 0}, {36, 800}, {68, 1600}, {124, 3000}, {164, 4000}};
    for (const auto& c : xs)
        EXPECT_EQ(view->xToTime(c.x), c.time) << c.x;
    // The reverse mapping: 1000 / 25 = 40, so x = 44; 4010 gives 160.4 pixels and lands on 164.
    const struct
    {
        int time;
        int x;
    } ts[] = {{0, 4}, {800, 36}, {1000, 44}, {3000, 124}, {4010, 164}};
    for (const auto& c : ts)
        EXPECT_EQ(view->timeToX(c.time), c.x) << c.time;
    // Level runs from 1 at y = 4 to 0 at y = 104, so y = 54 is halfway; positions beyond either
    // edge clamp to 1 or 0.
    EXPECT_EQ(view->yToLevel(0), 1.0f);
    EXPECT_EQ(view->yToLevel(105), 0.0f);
    EXPECT_FLOAT_EQ(view->yToLevel(54), 0.5f);
    EXPECT_EQ(view->levelToY(0.5f), 54);
    // Scrolled to the end: the visible 4000 start at 28000.
    view->scroll = 1.0f;
    // With scroll 1 the window starts at the full span less the visible part, 32000 - 4000 =
    // 28000.
    EXPECT_EQ(view->xToTime(4), 28000);
    EXPECT_EQ(view->timeToX(28000), 4);
}

TEST_F(EnvelopeViewFixture, DrawsFrameGridCurveAndPoints)
{
    envelope.flags = Env::ShowGrid | Env::ShowSidePanel;
    view->setVisible(true);
    // relayout replaces the flags set just above, so the side panel is laid out as off even though
    // it was briefly on.
    relayout(Env::ShowGrid); // the side panel stays off; its buttons keep empty rectangles
    view->selected = 1;
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    view->draw(&context);
    surface.writePng(snapshotPath("envelope-view"));
    const uint32_t ink = rgb(40, 40, 40);
    const uint32_t back = rgb(140, 140, 140);
    // The curve area outlined twice.
    EXPECT_EQ(rgbAt(surface, 4, 60), ink);
    EXPECT_EQ(rgbAt(surface, 3, 60), ink);
    EXPECT_EQ(rgbAt(surface, 163, 60), ink);
    EXPECT_EQ(rgbAt(surface, 164, 60), ink);
    EXPECT_EQ(rgbAt(surface, 100, 3), ink);
    // Grid lines at t = 1000, 2000, 3000 (x = 44, 84, 124); none between them.
    for (int x : {44, 84})
        EXPECT_EQ(rgbAt(surface, x, 90), ink) << x;
    EXPECT_EQ(rgbAt(surface, 60, 90), back);
    EXPECT_EQ(rgbAt(surface, 150, 70), back);
    // The selected point 1 (800, level 1) is a filled square around (36, 4); point 2 (1600, 0.8), the end of
    // the sustain section, is outlined in the marker colour.
    EXPECT_EQ(rgbAt(surface, 34, 6), ink);
    // Point 2 lies at x = 68 and y = 4 + (1 - 0.8) * 100 = 24; its square's left edge 4 pixels
    // away carries the sustain marker colour.
    EXPECT_EQ(rgbAt(surface, 68 - 4, 24), rgb(40, 140, 140));
    view->selected = -1;
    view->draw(&context);
    // With no selection the inside of point 1's square is no longer filled with ink.
    EXPECT_NE(rgbAt(surface, 33, 7), ink);
    // Outside the view nothing was copied.
    EXPECT_EQ(rgbAt(surface, 180, 60), 0u);
    // The segment from 1600 to 3000 falls: the curve lies between its ends.
    int curveRows = 0;
    // Counts ink pixels in column 100, inside the falling segment from (68, 24) to (124, 104), to
    // show the curve itself was drawn.
    for (int y = 5; y < 104; ++y)
        curveRows += rgbAt(surface, 100, y) == ink ? 1 : 0;
    EXPECT_GE(curveRows, 1);
}

TEST_F(EnvelopeViewFixture, SidePanelButtonsShowTheirState)
{
    relayout(Env::ShowSidePanel | Env::SyncToGrid);
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    view->draw(&context);
    surface.writePng(snapshotPath("envelope-view-side-panel"));
    // The button rectangles are read from the view after layout, so the probe positions follow
    // whatever sizes the panel computed.
    const CRect sync = view->syncButton;
    const CRect slide = view->slideButton;
    // Sync is on: filled; slide is off: only outlined.
    EXPECT_EQ(rgbAt(surface, static_cast<int>(sync.left) + 2, static_cast<int>(sync.top) + 2), rgb(40, 40, 40));
    EXPECT_EQ(rgbAt(surface, static_cast<int>(slide.left) + 2, static_cast<int>(slide.top) + 2), rgb(140, 140, 140));
    // With neither sustain nor release bits set the end-mode button reads "stop".
    EXPECT_STREQ(view->endModeLabel(), "stop");
}

TEST_F(EnvelopeViewFixture, NothingDrawnWithoutEnvelopeOrWhileAMenuIsOpen)
{
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    // While a menu popup is the frame's modal view the view skips drawing; clearing the envelope
    // afterwards also skips drawing and makes the view decline mouse input.
    frame->setModalView(view->editMenu);
    view->draw(&context);
    EXPECT_EQ(rgbAt(surface, 4, 60), 0u);
    frame->setModalView(nullptr);
    view->envelope = nullptr;
    view->draw(&context);
    EXPECT_EQ(rgbAt(surface, 4, 60), 0u);
    CPoint p(50, 50);
    EXPECT_EQ(view->onMouseDown(p, kLButton), kMouseEventNotHandled);
}

// Gestures through the frame's mouse events.
struct GestureCase
{
    const char* name;
    int x;
    int y;
    long buttons;
    int count;
    int selected;
    CMouseEventResult result;
};

TEST_F(EnvelopeViewFixture, ClicksInsertDeleteAndSelect)
{
    // (52, 50) is time 1200 and level 0.54, between points 1 and 2, so an insert makes it point 2
    // of 5. (68, 30) is on point 2, so a delete leaves 3 points and clears the selection to 0,
    // while a plain left click selects it and asks for the follow-up mouse events of a drag.
    const GestureCase cases[] = {
        {"right click on empty space inserts", 52, 50, kRButton, 5, 2,
         kMouseDownEventHandledButDontNeedMovedOrUpEvents},
        {"double click on empty space inserts", 52, 50, kLButton | kDoubleClick, 5, 2,
         kMouseDownEventHandledButDontNeedMovedOrUpEvents},
        {"right click on a point deletes it", 68, 30, kRButton, 3, 0, kMouseDownEventHandledButDontNeedMovedOrUpEvents},
        {"double click on a point deletes it", 68, 30, kLButton | kDoubleClick, 3, 0,
         kMouseDownEventHandledButDontNeedMovedOrUpEvents},
        {"left click on a point selects it", 68, 30, kLButton, 4, 2, kMouseEventHandled},
    };
    for (const auto& c : cases)
    {
        envelope.reset();
        // Clearing the sustain section lets points 1 and 2 be deleted like any other.
        envelope.sustainStart = -1; // no protected section point
        envelope.sustainEnd = -1;
        view->selected = 1;
        EXPECT_EQ(down(c.x, c.y, c.buttons), c.result) << c.name;
        up(c.x, c.y);
        EXPECT_EQ(envelope.count, c.count) << c.name;
        EXPECT_EQ(view->selected, c.selected) << c.name;
    }
    // Scrolled past every point and handle: a left click finds nothing.
    envelope.reset();
    view->selected = 1;
    // Scroll 0.25 shows times 7000 to 11000, beyond the last point at 3000, so no point or segment
    // handle is under the click and nothing changes.
    view->scroll = 0.25f;
    EXPECT_EQ(down(80, 50), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    up(80, 50);
    EXPECT_EQ(view->selected, 1);
    EXPECT_FALSE(view->draggingCurve || view->draggingPoint);
    view->scroll = 0.0f;
    // The inserted point lies at the clicked time and level.
    envelope.reset();
    down(52, 50, kRButton);
    up(52, 50);
    // The inserted point keeps the exact time and level under the cursor: (52 - 4) * 25 = 1200 and
    // 1 - (50 - 4) / 100 = 0.54.
    EXPECT_EQ(envelope.points[2].time, 1200);
    EXPECT_FLOAT_EQ(envelope.points[2].level, 0.54f);
}

TEST_F(EnvelopeViewFixture, ThreePointsStayAndPointZeroIsNeverDeleted)
{
    // Three points: a right click on one deletes nothing.
    envelope.sustainStart = -1;
    envelope.sustainEnd = -1;
    envelope.deletePoint(2);
    ASSERT_EQ(envelope.count, 3);
    // (36, 10) is on point 1; the delete is refused because the envelope would drop below three
    // points.
    down(36, 10, kRButton);
    up(36, 10);
    EXPECT_EQ(envelope.count, 3);
    // Point 0 is refused by the envelope even with four points.
    envelope.reset();
    envelope.sustainStart = -1;
    envelope.sustainEnd = -1;
    // (6, 100) hits point 0 at the bottom-left corner; the envelope refuses to delete it, so all
    // four points and their times stay.
    down(6, 100, kRButton);
    up(6, 100);
    EXPECT_EQ(envelope.count, 4);
    EXPECT_EQ(envelope.points[0].time, 0);
    EXPECT_EQ(envelope.points[1].time, 800);
}

// A drag from one pixel to another, the flags in force, and the point index, time and level
// expected at the end.
struct PointDragCase
{
    const char* name;
    int fromX;
    int fromY;
    int toX;
    int toY;
    uint32_t flags;
    int index;
    int time;
    float level;
};

TEST_F(EnvelopeViewFixture, DraggingPointsMovesTimeAndLevel)
{
    // Inner point: 12 pixels right adds 300 to give 1900, and y = 40 gives 0.64. The last point
    // moves in time by 6 * 25 = 150 but its level stays pinned at 0, or at 0.5 when that flag is
    // set. Point 0 moves only in level, 1 - 16 / 100 = 0.84.
    const PointDragCase cases[] = {
        {"inner point", 68, 30, 80, 40, Env::ShowGrid, 2, 1900, 0.64f},
        {"last point keeps level 0", 124, 80, 130, 50, Env::ShowGrid, 3, 3150, 0.0f},
        {"last point keeps level 0.5", 124, 60, 130, 50, Env::ShowGrid | Env::LastLevelHalf, 3, 3150, 0.5f},
        {"point 0 keeps its time", 6, 60, 30, 20, Env::ShowGrid, 0, 0, 0.84f},
    };
    for (const auto& c : cases)
    {
        envelope.reset();
        relayout(c.flags);
        // relayout resets the bounds, so the zoom is set again to restore the 4000-unit window the
        // pixel numbers assume.
        view->zoom = 0.875f;
        if (c.flags & Env::LastLevelHalf)
            envelope.setPointLevel(3, 0.5f);
        EXPECT_EQ(down(c.fromX, c.fromY), kMouseEventHandled) << c.name;
        EXPECT_TRUE(view->draggingPoint) << c.name;
        EXPECT_EQ(view->selected, c.index) << c.name;
        // The halfway move exercises an intermediate drag step before the final position is
        // reached.
        move((c.fromX + c.toX) / 2, (c.fromY + c.toY) / 2, kLButton);
        move(c.toX, c.toY, kLButton);
        const int before = listener.changes;
        up(c.toX, c.toY);
        EXPECT_FALSE(view->draggingPoint);
        // The view reports a drag edit to its listener once, on release.
        EXPECT_EQ(listener.changes, before + 1) << c.name;
        EXPECT_EQ(envelope.points[c.index].time, c.time) << c.name;
        EXPECT_NEAR(envelope.points[c.index].level, c.level, 1e-5f) << c.name;
        EXPECT_EQ(envelope.count, 4);
    }
}

TEST_F(EnvelopeViewFixture, BendingASegmentAtItsHandle)
{
    // The handle of segment 1 is at t = 400, x = 20; the segment rises, so dragging down raises the control.
    const float before = Env::controlFromShape(envelope.points[1].shape);
    ASSERT_EQ(down(20, 60), kMouseEventHandled);
    EXPECT_TRUE(view->draggingCurve);
    EXPECT_EQ(view->selected, 1);
    move(20, 100, kLButton);
    up(20, 100);
    EXPECT_NEAR(Env::controlFromShape(envelope.points[1].shape), std::min(1.0f, before + 0.05f), 1e-3f);

    // Segment 3 falls (0.8 to 0): its handle at t = 2300, x = 96; dragging down lowers the control.
    const float falling = Env::controlFromShape(envelope.points[3].shape);
    // (100, 60) is within reach of segment 3's handle at x = 96, so a click there selects that
    // segment.
    ASSERT_EQ(down(100, 60), kMouseEventHandled);
    EXPECT_EQ(view->selected, 3);
    move(100, 80, kLButton);
    up(100, 80);
    // On a falling segment the same direction lowers the control: 20 pixels down subtracts 0.025,
    // clamped at 0.
    EXPECT_NEAR(Env::controlFromShape(envelope.points[3].shape), std::max(0.0f, falling - 0.025f), 1e-3f);
}

TEST_F(EnvelopeViewFixture, ZoomBarDragsAndDoubleClicks)
{
    relayout(Env::ShowZoomBar);
    // With the zoom bar on, the curve area ends at 84 and the bar occupies y = 89 to 104 under it.
    ASSERT_EQ(view->zoomBar, CRect(4, 89, 164, 104));
    const struct
    {
        float zoom;
        float scroll;
        int dx;
        int dy;
        float zoomAfter;
        float scrollAfter;
    } cases[] = {
        {0.5f, 0.0f, 50, 40, 0.58f, 0.1f},
        {0.95f, 0.95f, 50, 40, 0.98f, 1.0f},  // never past 0.98 and 1
        {0.05f, 0.05f, -50, -40, 0.0f, 0.0f}, // nor below 0
    };
    for (const auto& c : cases)
    {
        view->zoom = c.zoom;
        view->scroll = c.scroll;
        ASSERT_EQ(down(60, 95), kMouseEventHandled);
        EXPECT_TRUE(view->draggingZoom);
        move(60 + c.dx, 95 + c.dy, kLButton);
        up(60 + c.dx, 95 + c.dy);
        EXPECT_NEAR(view->zoom, c.zoomAfter, 1e-5f);
        EXPECT_NEAR(view->scroll, c.scrollAfter, 1e-5f);
    }
    // Double click: zoom to the last point. Unbound beat length: the full span is 20000.
    envelope.beatLength = nullptr;
    view->scroll = 0.4f;
    EXPECT_EQ(down(60, 95, kLButton | kDoubleClick), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // Zoom becomes the last point's time over the full span, 3000 / 20000 = 0.15, and the scroll
    // returns to the start.
    EXPECT_NEAR(view->zoom, 0.15f, 1e-6f);
    EXPECT_EQ(view->scroll, 0.0f);
}

TEST_F(EnvelopeViewFixture, ZoomToALastPointBeyondTheSpanStaysDrawable)
{
    // A last point at or past the full span would ask for a zoom of 1 or more: no visible span, a grid walk
    // without end. The zoom stops at 0.98 and the drawing finishes.
    relayout(Env::ShowZoomBar | Env::ShowGrid);
    // Both the setter and a direct write are used so that point 3 sits at 40000 before the double
    // click computes the zoom.
    envelope.setPointTime(3, 40000);
    envelope.points[3].time = 40000;
    down(60, 95, kLButton | kDoubleClick);
    EXPECT_EQ(view->zoom, KwFlexEnvelopeView::kMaxZoom);
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    view->draw(&context);
    EXPECT_EQ(rgbAt(surface, 4, 60), rgb(40, 40, 40));
    // A tiny grid step (below one time unit) draws no grid rather than walking forever.
    envelope.gridScale = 0.0005f;
    view->zoom = 0.5f;
    view->draw(&context);
    EXPECT_EQ(rgbAt(surface, 4, 60), rgb(40, 40, 40));
}

TEST_F(EnvelopeViewFixture, WithoutABeatLengthTheViewDrawsWithoutGrid)
{
    envelope.beatLength = nullptr;
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    // Without a beat length the span is the unbound 20000, and no grid is drawn, so x = 44, a grid
    // line in the bound case, stays background.
    view->zoom = 0.8f; // 4000 of the unbound 20000
    view->draw(&context);
    surface.writePng(snapshotPath("envelope-view-unbound"));
    EXPECT_EQ(rgbAt(surface, 4, 60), rgb(40, 40, 40));
    EXPECT_EQ(rgbAt(surface, 44, 90), rgb(140, 140, 140)); // no grid line
}

TEST_F(EnvelopeViewFixture, EndModeButtonCycles)
{
    relayout(Env::ShowSidePanel);
    // Clearing both mode bits and the sustain section starts the cycle from "stop".
    envelope.flags &= ~(Env::SustainMode | Env::ReleaseMode);
    envelope.sustainStart = -1;
    envelope.sustainEnd = -1;
    const CRect b = view->endModeButton;
    const int x = static_cast<int>(b.left + b.right) / 2;
    const int y = static_cast<int>(b.top + b.bottom) / 2;
    const struct
    {
        const char* label;
        uint32_t bits;
        int start;
        int end;
    } steps[] = {{"sustain", Env::SustainMode | Env::ReleaseMode, 1, 2},
                 {"release", Env::ReleaseMode, -1, -1},
                 {"stop", 0, -1, -1}};
    for (const auto& s : steps)
    {
        down(x, y);
        up(x, y);
        EXPECT_STREQ(view->endModeLabel(), s.label);
        EXPECT_EQ(envelope.flags & (Env::SustainMode | Env::ReleaseMode), s.bits) << s.label;
        EXPECT_EQ(envelope.sustainStart, s.start);
        EXPECT_EQ(envelope.sustainEnd, s.end);
    }
    // Sync and slide toggle.
    const CRect sync = view->syncButton;
    // A press on the sync or slide button toggles its flag at once, without a release.
    down(static_cast<int>(sync.left) + 2, static_cast<int>(sync.top) + 2);
    EXPECT_TRUE(envelope.flags & Env::SyncToGrid);
    const CRect slide = view->slideButton;
    down(static_cast<int>(slide.left) + 2, static_cast<int>(slide.top) + 2);
    EXPECT_TRUE(envelope.flags & Env::SlideFollowing);
}

TEST_F(EnvelopeViewFixture, DivisionMenuRescalesTimes)
{
    // Choosing a division rescales every time by the new scale over the old: 0.25 / 1.0 turns 800
    // into 200, then 0.5 / 0.25 = 2 turns 200 into 400. Each choice notifies the listener once.
    pickMenu(view->divisionMenu, 2.0f); // "1/4" over a new envelope's 1.0: ratio 0.25
    EXPECT_EQ(envelope.gridScale, 0.25f);
    EXPECT_EQ(envelope.points[1].time, 200);
    pickMenu(view->divisionMenu, 1.0f); // "1/2": ratio 2
    EXPECT_EQ(envelope.points[1].time, 400);
    EXPECT_EQ(listener.changes, 2);

    envelope.reset();
    envelope.gridScale = 0.25f;
    pickMenu(view->divisionMenu, 10.0f); // "1/4T"
    // A triplet quarter has a scale of 0.16666666; the expected time follows the same integer
    // truncation as the view's rescaling.
    const float ratio = static_cast<float>(0.16666666) / 0.25f;
    EXPECT_EQ(envelope.points[1].time, static_cast<int>(800 * ratio));
    EXPECT_EQ(envelope.gridScale, static_cast<float>(0.16666666));
}

TEST_F(EnvelopeViewFixture, DisplaysEditTheSelectedPoint)
{
    const struct
    {
        uint32_t flags;
        int selected;
        KwDisplay* KwFlexEnvelopeView::*display;
        float value;
        float level;
        float shape;
    } cases[] = {
        {Env::ShowGrid, 2, &KwFlexEnvelopeView::levelDisplay, 0.3f, 0.3f, -1},
        {Env::ShowGrid, 3, &KwFlexEnvelopeView::levelDisplay, 0.3f, 0.0f, -1},
        {Env::ShowGrid | Env::LastLevelHalf, 3, &KwFlexEnvelopeView::levelDisplay, 0.3f, 0.5f, -1},
        {Env::ShowGrid, 2, &KwFlexEnvelopeView::shapeDisplay, 0.5f, -1, 1.00001f},
        {Env::ShowGrid, 2, &KwFlexEnvelopeView::shapeDisplay, 0.75f, -1, 4.0f},
    };
    for (const auto& c : cases)
    {
        envelope.reset();
        envelope.flags = c.flags;
        view->selected = c.selected;
        // The pointer to member picks which display of the view this case edits.
        KwControl* display = view->*c.display;
        display->setValue(c.value);
        view->valueChanged(display);
        // A negative expected value marks a field this case does not check.
        if (c.level >= 0)
        {
            EXPECT_NEAR(envelope.points[c.selected].level, c.level, 1e-6f);
        }
        if (c.shape >= 0)
        {
            EXPECT_NEAR(envelope.points[c.selected].shape, c.shape, 1e-4f);
        }
    }
}

TEST_F(EnvelopeViewFixture, DisplayEditsWithoutSelectionChangeNothing)
{
    // An insertion that the grid moved out of the click window leaves the selection at -1.
    envelope.flags = Env::ShowGrid | Env::SyncToGrid;
    envelope.sustainStart = -1;
    envelope.sustainEnd = -1;
    // t = 1300 snaps to the grid line at 1000, outside the click window 1050..1550.
    EXPECT_EQ(down(56, 50, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    up(56, 50);
    ASSERT_EQ(envelope.count, 5);
    EXPECT_EQ(envelope.points[2].time, 1000);
    EXPECT_EQ(view->selected, -1);
    // A copy of the envelope holds the values to compare after the displays are edited with
    // nothing selected.
    Env before = envelope;
    for (KwDisplay* display : {view->levelDisplay, view->shapeDisplay, view->timeDisplay})
    {
        display->setValue(0.9f);
        view->valueChanged(display);
    }
    for (int i = 0; i < envelope.count; ++i)
    {
        EXPECT_EQ(envelope.points[i].level, before.points[i].level);
        EXPECT_EQ(envelope.points[i].shape, before.points[i].shape);
    }
    // A drag that starts without a point selected moves nothing either.
    view->draggingPoint = true;
    move(80, 20, kLButton);
    view->draggingPoint = false;
    view->draggingCurve = true;
    move(80, 60, kLButton);
    view->draggingCurve = false;
    for (int i = 0; i < envelope.count; ++i)
        EXPECT_EQ(envelope.points[i].time, before.points[i].time);
}

TEST_F(EnvelopeViewFixture, IdleTickDrawsOnlyWhenDirty)
{
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    // updateView draws only a dirty view and clears the dirty state after drawing.
    view->setDirty(false);
    view->updateView(&context);
    EXPECT_EQ(rgbAt(surface, 4, 60), 0u);
    view->setDirty(true);
    view->updateView(&context);
    EXPECT_FALSE(view->isDirty());
    EXPECT_EQ(rgbAt(surface, 4, 60), rgb(40, 40, 40));
}

TEST_F(EnvelopeViewFixture, EditCommandsRun)
{
    // A fixed sequence of eight values replaces the random source; the counter keeps running
    // across commands, so each command gets the next values in turn.
    static int sequence[] = {100, 20000, 30000, 5000, 12000, 7, 31000, 2};
    envelope.drawRandom = []
    {
        static int n = 0;
        return sequence[n++ % 8];
    };
    const struct
    {
        float command;
        bool changesLevels;
        bool changesShapes;
    } cases[] = {{3, true, false}, {4, true, false}, {5, true, false}, {6, false, true}};
    for (const auto& c : cases)
    {
        envelope.reset();
        Env before = envelope;
        pickMenu(view->editMenu, c.command);
        bool levels = false, shapes = false;
        for (int i = 0; i < envelope.count; ++i)
        {
            levels |= envelope.points[i].level != before.points[i].level;
            shapes |= envelope.points[i].shape != before.points[i].shape;
        }
        EXPECT_EQ(levels, c.changesLevels) << c.command;
        EXPECT_EQ(shapes, c.changesShapes) << c.command;
        // random leaves the last point's level alone, and rnd slope leaves the last point's shape
        // alone.
        if (c.command == 5)
        {
            EXPECT_EQ(envelope.points[3].level, before.points[3].level);
        }
        if (c.command == 6)
        {
            EXPECT_EQ(envelope.points[3].shape, before.points[3].shape);
        }
    }
    // "Sync to Speed" snaps the times to the 1000 grid.
    envelope.reset();
    // Sync to Speed moves the 1200 to a multiple of the 1000 grid step.
    envelope.points[1].time = 1200;
    pickMenu(view->editMenu, 2);
    EXPECT_EQ(envelope.points[1].time % 1000, 0);
}

TEST_F(EnvelopeViewFixture, SaveAndLoadThroughTheFileDialog)
{
    const std::string path = tempFile("roundtrip.kwe");
    // The scripted dialog answers each request with the next queued path, records every request,
    // and cancels once its queue is empty.
    KwScriptedFileDialog dialog;
    envelope.points[2].level = 0.25f;
    // The level change is followed by a segment update so the saved envelope is consistent.
    envelope.updateAllSegments();
    dialog.answerNext(path);
    const int before = listener.changes;
    // Save asks for one file with a single file type and notifies the listener once it has written
    // the file.
    pickMenu(view->editMenu, 1);
    EXPECT_EQ(listener.changes, before + 1);
    ASSERT_TRUE(std::filesystem::exists(path));
    auto requests = dialog.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, KwFileDialogKind::saveFile);
    EXPECT_EQ(requests[0].title, "Choose a file to save");
    ASSERT_EQ(requests[0].types.size(), 1u);
    EXPECT_EQ(requests[0].types[0].description, "Vantorel");
    EXPECT_EQ(requests[0].types[0].extension, "kwe");

    envelope.reset();
    dialog.answerNext(path);
    // Load reads the saved level back into the freshly reset envelope and notifies once more.
    pickMenu(view->editMenu, 0);
    EXPECT_EQ(envelope.points[2].level, 0.25f);
    EXPECT_EQ(listener.changes, before + 2);
    EXPECT_EQ(dialog.requests().back().kind, KwFileDialogKind::openFile);

    // Cancelled dialogs and unusable paths change nothing and tell nobody.
    envelope.reset();
    // A cancelled open, an open of "EMPTY" and a save to "x" all leave the reset level of 0.8 and
    // send no notification.
    pickMenu(view->editMenu, 0); // script used up: cancelled
    dialog.answerNext("EMPTY");
    pickMenu(view->editMenu, 0);
    dialog.answerNext("x");
    pickMenu(view->editMenu, 1);
    EXPECT_EQ(envelope.points[2].level, 0.8f);
    EXPECT_EQ(listener.changes, before + 2);
    std::filesystem::remove(path);
}

// A save that fails shows "saving failed" with the reason and, like a cancelled dialog, tells nobody of a change.
TEST_F(EnvelopeViewFixture, AFailedSaveSaysSoAndTellsNobody)
{
    // The path's folder does not exist, so writing the file fails.
    const std::string path = tempFile("no-such-folder/env.kwe");
    KwScriptedFileDialog dialog;
    RecordingSink sink;
    KwMessageSink* previous = setMessageSink(&sink);
    dialog.answerNext(path);
    const int before = listener.changes;
    pickMenu(view->editMenu, 1);
    setMessageSink(previous);
    ASSERT_EQ(sink.texts.size(), 1u);
    // The message names the folder that is absent.
    EXPECT_EQ(sink.texts[0], "saving failed: the folder " + tempFile("no-such-folder") + " does not exist");
    EXPECT_EQ(listener.changes, before);
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace
{
// Pixels inside r darker than the view's grey: text or lines drawn there.
int darkPixels(const KwPixelSurface& surface, const CRect& r)
{
    // Skips the rectangle's one-pixel border so that frame lines around a display do not count as
    // its text.
    int n = 0;
    for (auto y = static_cast<int>(r.top) + 1; y < static_cast<int>(r.bottom) - 1; ++y)
        for (auto x = static_cast<int>(r.left) + 1; x < static_cast<int>(r.right) - 1; ++x)
            n += pixelGreen(surface.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}

CCoord rowCentre(const KwOptionMenu* menu, int k)
{
    // Centre of row k in an open popup: the list's top plus its top inset plus k row heights plus
    // half a row.
    return menu->popupRect.top + menu->insets[0] + k * menu->rowHeight() + menu->rowHeight() / 2;
}
} // namespace

TEST_F(EnvelopeViewFixture, DisplaysShowTheClickedPointAndADisplayDragEditsIt)
{
    relayout(Env::ShowGrid | Env::ShowValueDisplays);
    // With the displays on, the curve starts at y = 24, so the level of 0.8 lies at y = 24 + 0.2 *
    // 80 = 40.
    ASSERT_EQ(view->curveArea, CRect(4, 24, 164, 104));
    // Point 2 (1600, 0.8) sits at (68, 40); a left click selects it and the displays show its values.
    down(68, 40);
    up(68, 40);
    ASSERT_EQ(view->selected, 2);
    EXPECT_EQ(view->timeDisplay->valueText(), "1600");
    EXPECT_EQ(view->levelDisplay->valueText(), "0.800");
    EXPECT_FLOAT_EQ(view->shapeDisplay->getValue(), Env::controlFromShape(envelope.points[2].shape));

    // Each display draws its value inside its third of the strip.
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    view->setDirty(true);
    view->draw(&context);
    surface.writePng(snapshotPath("envelope_view_displays"));
    for (const KwDisplay* d : {view->timeDisplay, view->levelDisplay, view->shapeDisplay})
        EXPECT_GT(darkPixels(surface, d->getViewSize()), 10) << d->getTag();

    // Dragging the level display up by 10 pixels raises its value, and the selected point's level, by 0.1.
    const int before = listener.changes;
    // (80, 10) is inside the level display, the middle third of the strip; dragging up by 10
    // pixels adds 0.01 per pixel.
    EXPECT_EQ(down(80, 10), kMouseEventHandled);
    move(80, 0, kLButton);
    up(80, 0);
    EXPECT_NEAR(view->levelDisplay->getValue(), 0.9f, 1e-5f);
    EXPECT_NEAR(envelope.points[2].level, 0.9f, 1e-5f);
    EXPECT_GT(listener.changes, before);
    EXPECT_FALSE(view->levelDisplay->dragging);
}

TEST_F(EnvelopeViewFixture, TheSidePanelMenusOpenAndTheirChoicesEditTheEnvelope)
{
    relayout(Env::ShowGrid | Env::ShowSidePanel);
    // With a view 108 high each side-panel row is (108 - 8) / 5 = 20, so the division menu takes y
    // 4..24 and the edit menu 24..44.
    ASSERT_EQ(view->divisionMenu->getViewSize(), CRect(4, 4, 55, 24));
    ASSERT_EQ(view->editMenu->getViewSize(), CRect(4, 24, 55, 44));
    // Closed, the division menu's face shows its choice.
    {
        KwPixelSurface surface(200, 150);
        CDrawContext context(&surface);
        view->draw(&context);
        EXPECT_GT(darkPixels(surface, view->divisionMenu->getViewSize()), 0);
    }

    // A click opens the division list over the view; choosing "1/2" over the new envelope's 1.0 halves the times.
    down(10, 10);
    up(10, 10);
    KwOptionMenu* division = view->divisionMenu;
    ASSERT_TRUE(division->isPopupOpen());
    // An open list becomes the frame's modal view, which is why the view itself stops drawing
    // while it is up.
    EXPECT_EQ(frame->getModalView(), static_cast<KwControl*>(division->popupView));
    {
        KwPixelSurface surface(200, 150);
        CDrawContext context(&surface);
        frame->draw(&context);
        surface.writePng(snapshotPath("envelope_view_division_menu"));
        const CColor& list = division->popupBackgroundColor;
        // A pixel near the bottom-left of the open list is checked against the list's background
        // colour.
        EXPECT_EQ(rgbAt(surface, static_cast<int>(division->popupRect.left) + 2,
                        static_cast<int>(division->popupRect.bottom) - 3),
                  rgb(list.red, list.green, list.blue));
    }
    down(12, static_cast<int>(rowCentre(division, 1)));
    up(12, static_cast<int>(rowCentre(division, 1)));
    EXPECT_FALSE(division->isPopupOpen());
    EXPECT_EQ(envelope.gridScale, 0.5f);
    EXPECT_EQ(envelope.points[1].time, 400);
    // The release that opened the list told the listener (as every release over the view does), then the choice.
    EXPECT_EQ(listener.changes, 2);

    // The edit menu's "reverse" turns the levels around.
    const Env before = envelope;
    down(10, 30);
    up(10, 30);
    KwOptionMenu* edit = view->editMenu;
    ASSERT_TRUE(edit->isPopupOpen());
    // Row 4 of the edit menu is "reverse", which swaps the levels of points 1 and 2.
    down(12, static_cast<int>(rowCentre(edit, 4)));
    up(12, static_cast<int>(rowCentre(edit, 4)));
    EXPECT_FALSE(edit->isPopupOpen());
    EXPECT_EQ(envelope.points[1].level, before.points[2].level);
    EXPECT_EQ(envelope.points[2].level, before.points[1].level);
    EXPECT_EQ(listener.changes, 4);
}

TEST_F(EnvelopeViewFixture, UnknownTagShowsTheDebugMessageAndStillNotifies)
{
    RecordingSink sink;
    KwMessageSink* previous = setMessageSink(&sink);
    // A control with tag 9 matches none of the five child tags the view dispatches on.
    KwControl stray(CRect(), view, 9, frame.get(), nullptr);
    view->valueChanged(&stray);
    setMessageSink(previous);
    ASSERT_EQ(sink.texts.size(), 1u);
    // The view shows a message naming itself, then notifies its listener as for any other value
    // change.
    EXPECT_EQ(sink.texts[0], "unknown value in KwFlexEnvelopeView : val:");
    EXPECT_EQ(listener.changes, 1);
    // Without an envelope nothing happens at all.
    view->envelope = nullptr;
    view->valueChanged(view->levelDisplay);
    EXPECT_EQ(listener.changes, 1);
}

// The editor's flag that a file dialog is open is set exactly while the save dialog runs.
TEST(KwFileChooserTest, TheSaveDialogRunsWithTheEditorsDialogFlagSet)
{
    // Static storage lets the captureless lambda and the probe's method share the flag and the
    // record of calls.
    static bool flag = false;
    static std::vector<bool> marks;
    marks.clear();
    setFileDialogOpenMarker(
        [](AudioEffect*, bool open)
        {
            flag = open;
            marks.push_back(open);
        });
    // The probe records whether the open flag was set while the dialog ran and answers with a
    // fixed path.
    struct FlagProbe : KwFileDialogHandler
    {
        bool choose(const KwFileDialogRequest&, std::vector<std::string>& paths) override
        {
            seen = flag;
            paths = {"/saved/env.kwe"};
            return true;
        }
        bool seen = false;
    } probe;
    KwFileDialogHandler* previous = setFileDialogHandler(&probe);
    KwFileChooser chooser(nullptr);
    std::string path;
    EXPECT_TRUE(chooseSaveFile(chooser, path, "kwe"));
    setFileDialogHandler(previous);
    setFileDialogOpenMarker(nullptr);
    EXPECT_TRUE(probe.seen);
    EXPECT_FALSE(flag);
    // The marker is called twice, opening then closing, so the flag is false again once
    // chooseSaveFile returns.
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(path, "/saved/env.kwe");
}

TEST(KwFileChooserTest, SaveAndFolderDialogsOfferTheirTypes)
{
    KwScriptedFileDialog dialog;
    KwFileChooser chooser(nullptr);
    std::string path = "/start/here";
    dialog.answerNext("/chosen/file.wav");
    EXPECT_TRUE(chooseSaveFile(chooser, path, "wav"));
    EXPECT_EQ(path, "/chosen/file.wav");
    std::string other = "/keep";
    // The script is empty, so this dialog is cancelled and the path keeps its old value; the
    // fourth value supplies the initial path instead of the current one.
    EXPECT_FALSE(chooseSaveFile(chooser, other, "kwe", "/initial")); // cancelled
    EXPECT_EQ(other, "/keep");
    std::string folder = "/music";
    dialog.answerNext("/music/drums");
    EXPECT_TRUE(chooseFolder(chooser, folder));
    EXPECT_EQ(folder, "/music/drums");
    std::string folder2 = "/x";
    // The script is empty here too; the call is kept only to record the custom title.
    chooseFolder(chooser, folder2, "Pick one");

    const auto r = dialog.requests();
    ASSERT_EQ(r.size(), 4u);
    // A "wav" save offers two types, and the dialog starts at the current path.
    ASSERT_EQ(r[0].types.size(), 2u);
    EXPECT_EQ(r[0].types[0].description, "Audio file");
    EXPECT_EQ(r[0].types[0].extension, "wav");
    EXPECT_EQ(r[0].types[1].description, "Audio IFF file");
    EXPECT_EQ(r[0].types[1].extension, "aif");
    EXPECT_EQ(r[0].initialPath, "/start/here");
    ASSERT_EQ(r[1].types.size(), 1u);
    EXPECT_EQ(r[1].types[0].description, "Vantorel");
    EXPECT_EQ(r[1].initialPath, "/initial");
    EXPECT_EQ(r[2].kind, KwFileDialogKind::chooseFolder);
    EXPECT_EQ(r[2].title, "Select Directory");
    EXPECT_EQ(r[2].initialPath, "/music");
    EXPECT_EQ(r[2].types[0].description, "Salvenox file");
    EXPECT_EQ(r[3].title, "Pick one");
}

} // namespace KW_TEST_FILE_ID
