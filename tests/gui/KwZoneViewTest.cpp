/*
 * Tests KwZoneView, a step-lane editor over a float zone handler. It covers gestures that create,
 * move, resize and delete zones, the loop-range lane, drop-message previews, a refused add, the
 * idle refresh and a clear command. It also covers drawing tiles, scrolled lanes, move ghosts and
 * gradients. The fixture builds an 800 x 80 frame holding one 32-step lane, resets the global
 * input state and pins the clock around each test. press, drag and release aim at the centre
 * column of a step, and ranges reads back the live zones sorted by start so expectations do not
 * depend on list order. ZoneDrawFixture adds an eight-row tile strip and renders to a surface for
 * pixel probes.
 */
#include "framework/gui/KwZoneView.h"
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "platform/win/KwMessageBox.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// The editor's lane geometry: 32 steps over 576 pixels (18 per step) starting at x = 184, 17 pixels high.
constexpr int kLeft = 184;
// The lane's top row; presses land at kTop + 5, inside the 17-pixel height.
constexpr int kTop = 20;
constexpr int kWidth = 576;
constexpr int kHeight = 17;
// 576 / 32 = 18 pixels per step, the figure hard-coded in stepX and in the drawing probes.
constexpr int kSteps = 32;

int stepX(int step)
{
    // Aims at the middle of a step, away from the boundaries; step 5 gives 184 + 90 + 9 = 283.
    return kLeft + 18 * step + 9;
}

// Records message-box text instead of showing a dialog and answers IDOK, so the code under test
// carries on as if the user confirmed.
struct RecordingSink : KwMessageSink
{
    int show(const char*, const char* text, unsigned int) override
    {
        texts.emplace_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// Tile piece p of set r of the test strip: 18 x 17 tiles, 8 rows, row n filled with a colour naming it.
uint32_t tileColour(int row)
{
    // Row 0 gets red 10 and row 7 gets red 220, so every row's colour fits a byte and differs from
    // the others.
    return rgb(static_cast<uint8_t>(10 + 30 * row), 40, 200);
}

struct ZoneViewFixture : ::testing::Test
{
    void SetUp() override
    {
        // Clears cursor and key flags a previous test may have left set.
        KwInputState::instance().reset();
        // A fixed clock makes anything the view reads from KwClock repeat from run to run.
        KwClock::setMs(1'000'000);
        window = CreateWindowStandIn(RECT{0, 0, 800, 80}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, 800, 80), window);
        frame->open();
        view = new KwZoneView(CRect(kLeft, kTop, kLeft + kWidth, kTop + kHeight), &listener, 7, frame.get(), &handler);
        // The effect lanes' configuration.
        view->setup(kSteps, nullptr, nullptr, true, true, 0, false, CColor{0, 255, 0, 255}, CColor{255, 255, 0, 255},
                    false, CColor{255, 0, 0, 255}, 32, 0);
        frame->addView(view);
    }
    void TearDown() override
    {
        // The frame is destroyed before the window it was opened on.
        frame.reset();
        DestroyWindowStandIn(window);
        KwClock::release();
        KwInputState::instance().reset();
    }
    void makeLoopRangeLane()
    {
        // Configures the lane like the loop-range lane: its single zone cannot be deleted and is
        // drawn outlined in grey.
        view->allowDelete = false;
        view->multiZone = false;
        view->outlineZones = true;
        view->outlineColour = CColor{128, 128, 128, 255};
    }
    KwZone* addZone(int start, int end)
    {
        KwZone* z = handler.createZone(0);
        // addZone can refuse a zone, so the result is checked here instead of being silently
        // dropped.
        z->setRange(start, end);
        EXPECT_TRUE(handler.addZone(z));
        return z;
    }
    CMouseEventResult press(int step, long buttons = kLButton)
    {
        CPoint p(stepX(step), kTop + 5);
        return view->onMouseDown(p, buttons);
    }
    void drag(int step, long buttons = kLButton)
    {
        CPoint p(stepX(step), kTop + 40); // below the lane: only the column counts
        view->onMouseMoved(p, buttons);
    }
    void release()
    {
        // The release point lies outside the lane; the expected ranges come from the last drag.
        CPoint p(0, 0);
        view->onMouseUp(p, 0);
    }
    std::vector<std::pair<int, int>> ranges()
    {
        std::vector<std::pair<int, int>> out;
        for (KwZone* z : *handler.zoneList())
            if (!z->isDeleted())
                out.emplace_back(z->getStart(), z->getEnd());
        // Sorting makes comparisons independent of the order in which the handler keeps its zones.
        std::sort(out.begin(), out.end());
        return out;
    }

    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
    KwFloatZoneHandler handler{nullptr, -1, true};
    RecordingListener listener;
    KwZoneView* view = nullptr;
};
} // namespace

TEST_F(ZoneViewFixture, StepBoundariesGoToTheLowerStepAndTheRightEdgeToTheLast)
{
    // x = kLeft + 18 is the boundary between steps 0 and 1 and goes to step 0, while kLeft + 19 is
    // step 1. The right edge kLeft + kWidth still counts as step 31, and one pixel beyond either
    // end gives -1.
    const std::vector<std::pair<int, int>> cases = {
        {kLeft, 0},          {kLeft + 17, 0},         {kLeft + 18, 0},          {kLeft + 19, 1},
        {kLeft + 18 * 5, 4}, {kLeft + 18 * 5 + 1, 5}, {kLeft + kWidth - 1, 31}, {kLeft + kWidth, 31},
        {kLeft - 1, -1},     {kLeft + kWidth + 1, -1}};
    for (const auto& [x, step] : cases)
        EXPECT_EQ(view->shownStepAt(CPoint(x, kTop + 1), kTop, kTop + kHeight), step) << "x = " << x;
    // One row above the lane gives -1 even on a valid column.
    EXPECT_EQ(view->shownStepAt(CPoint(kLeft + 20, kTop - 1), kTop, kTop + kHeight), -1);
}

TEST_F(ZoneViewFixture, GesturesOnTheEffectLaneGiveTheStatedRanges)
{
    using Ranges = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* name;
        Ranges before;
        int pressStep;
        long buttons;
        std::vector<int> moves;
        Ranges after;
        bool moving;
    };
    // Moves keep the length and shift by the drag distance. For example, {4, 8} pressed at 6 and
    // dragged to 10 moves by 4 to {8, 12}. At the limit, {26, 28} pressed at 27 and dragged to 31
    // would end at 32, past step 31, so it stays put, while a drag to 30 lands at {29, 31}.
    const std::vector<Case> cases = {
        {"click on a free step creates a one-step zone and drags its end", {}, 5, kLButton, {8}, {{5, 8}}, false},
        {"a press in the middle of a zone moves it", {{4, 8}}, 6, kLButton, {10}, {{8, 12}}, true},
        {"a press on the first step resizes the start", {{4, 8}}, 4, kLButton, {2}, {{2, 8}}, false},
        {"a press on the last step resizes the end", {{4, 8}}, 8, kLButton, {11}, {{4, 11}}, false},
        {"Control on the last step moves", {{4, 8}}, 8, kLButton | kControl, {10}, {{6, 10}}, true},
        {"a one-step zone dragged right extends its end", {{5, 5}}, 5, kLButton, {7}, {{5, 7}}, false},
        {"a one-step zone dragged left extends its start", {{5, 5}}, 5, kLButton, {3}, {{3, 5}}, false},
        {"a resize that crosses the zone switches sides", {{5, 7}}, 7, kLButton, {3}, {{3, 7}}, false},
        {"an end dragged into a neighbour is refused", {{2, 4}, {6, 9}}, 4, kLButton, {7}, {{2, 4}, {6, 9}}, false},
        {"with Shift the neighbour shrinks", {{2, 4}, {6, 9}}, 4, kLButton | kShift, {5, 7}, {{2, 7}, {8, 9}}, false},
        {"Shift never eats the neighbour", {{2, 4}, {5, 9}}, 4, kLButton | kShift, {9}, {{2, 4}, {5, 9}}, false},
        {"shrinking with Shift lets the neighbour follow",
         {{2, 5}, {6, 9}},
         5,
         kLButton | kShift,
         {3},
         {{2, 3}, {4, 9}},
         false},
        {"a start pushed with Shift shrinks the left neighbour",
         {{2, 5}, {6, 9}},
         6,
         kLButton | kShift,
         {4},
         {{2, 3}, {4, 9}},
         false},
        {"a blocked move leaves the zone", {{2, 4}, {8, 10}}, 3, kLButton, {9}, {{2, 4}, {8, 10}}, true},
        {"a move to a free place after a blocked one lands",
         {{2, 4}, {8, 10}},
         3,
         kLButton,
         {9, 14},
         {{8, 10}, {13, 15}},
         true},
        {"a move never passes the move limit", {{26, 28}}, 27, kLButton, {31}, {{26, 28}}, true},
        {"a move up to the limit lands", {{26, 28}}, 27, kLButton, {30}, {{29, 31}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both calls together empty the handler so no zone from an earlier case affects this one.
        handler.removeAllZones(false);
        handler.purgeDeletedZones();
        for (const auto& [s, e] : c.before)
            addZone(s, e);
        listener.values.clear();
        EXPECT_EQ(press(c.pressStep, c.buttons), kMouseEventHandled);
        EXPECT_EQ(view->moveMode, c.moving);
        // Releasing Shift mid-gesture changes nothing: the choice was made at the press.
        for (int step : c.moves)
            drag(step, kLButton);
        release();
        EXPECT_EQ(ranges(), c.after);
        // Each handled gesture is bracketed by a value of 1.0 at the press and 0.0 at the release.
        EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
        // The release always clears the dragged zone, whether the gesture changed anything or not.
        EXPECT_EQ(view->dragZone, nullptr);
    }
}

TEST_F(ZoneViewFixture, DeletingTakesARightClickOrADoubleClickOnAZone)
{
    const struct
    {
        long buttons;
        bool onZone;
        bool deleted;
        std::vector<float> heard;
    } cases[] = {
        {kRButton, true, true, {1.0f}},
        {kLButton | kDoubleClick, true, true, {1.0f}},
        {kRButton, false, false, {}},
        {kLButton, true, false, {1.0f}},
    };
    for (const auto& c : cases)
    {
        handler.removeAllZones(false);
        handler.purgeDeletedZones();
        addZone(10, 12);
        listener.values.clear();
        // Step 11 lies inside the zone 10..12, and step 20 is free.
        press(c.onZone ? 11 : 20, c.buttons);
        EXPECT_EQ(ranges().empty(), c.deleted);
        EXPECT_EQ(ranges().size(), c.deleted ? 0u : 1u) << "a right click on a free step creates nothing";
        // A delete is heard as 1.0 alone, and a right click on a free step is not heard at all.
        EXPECT_EQ(listener.values, c.heard);
        release();
    }
    // Without doubleClickDeletes a double click drags.
    view->doubleClickDeletes = false;
    press(11, kLButton | kDoubleClick);
    EXPECT_EQ(ranges().size(), 1u);
    release();
}

TEST_F(ZoneViewFixture, TheLoopRangeLaneExtendsAndDragsItsOneZone)
{
    makeLoopRangeLane();
    // Starting from 8..15, a press at 20 moves the end to 20 and the drag to 22 gives 8..22. The
    // right-click move from 12 to 14 then shifts the whole range by 2, to 10..24.
    addZone(8, 15);
    // A left click outside the range extends that end and resizes it.
    EXPECT_EQ(press(20), kMouseEventHandled);
    EXPECT_FALSE(view->moveMode);
    drag(22);
    release();
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{8, 22}}));
    // A right click outside it does nothing.
    EXPECT_EQ(press(26, kRButton), kMouseEventHandled);
    EXPECT_EQ(view->dragZone, nullptr);
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{8, 22}}));
    // A right click on the range drags it; it is never deleted.
    press(12, kRButton);
    EXPECT_TRUE(view->moveMode);
    drag(14, kRButton);
    release();
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{10, 24}}));
    // A press left of the lane (inside the mouse margin) pulls the start to the first shown step.
    view->mouseMargins[0] = 10;
    // The size is set again unchanged after the margin changes; the press at kLeft - 5 below falls
    // inside the 10-pixel margin.
    CRect r = view->getViewSize();
    view->setBounds(r);
    CPoint left(kLeft - 5, kTop + 4);
    EXPECT_EQ(view->onMouseDown(left, kLButton), kMouseEventHandled);
    release();
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{0, 24}}));
    // A lane without a zone ignores clicks.
    handler.removeAllZones(false);
    handler.purgeDeletedZones();
    // With no zone, the press is taken but asks for no move or up events, so nothing can be
    // created.
    EXPECT_EQ(press(3), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_TRUE(ranges().empty());
}

TEST_F(ZoneViewFixture, APressOutsideTheLaneOrOnAHiddenLaneIsNotHandled)
{
    CPoint above(stepX(3), kTop - 2);
    // Two rows above the lane is outside it, and a hidden lane refuses even a press on a step.
    EXPECT_EQ(view->onMouseDown(above, kLButton), kMouseEventNotHandled);
    view->setVisible(false);
    EXPECT_EQ(press(3), kMouseEventNotHandled);
    EXPECT_TRUE(ranges().empty());
}

TEST_F(ZoneViewFixture, TheDropMessagePreviewsByHeightAndCommits)
{
    addZone(20, 22);
    // y in the lane's thirteenths from the top: the lowest gives one step, each higher one adds a step, the top
    // two reach the step before the next zone.
    const struct
    {
        int step;
        int y; // rows below the lane's top: trunc((1 - y / 17) x 13) steps are added
        int start;
        int end;
    } cases[] = {
        {4, 16, 4, 4}, {4, 15, 4, 5}, {4, 8, 4, 10},   {4, 3, 4, 14},    {4, 2, 4, 15},
        {4, 1, 4, 19}, {4, 0, 4, 19}, {16, 5, 16, 19}, {24, 0, 24, 127},
    };
    for (const auto& c : cases)
    {
        // The point sits 3 pixels into the step's column. For example, y = 8 gives trunc((1 - 8 /
        // 17) x 13) = trunc(6.88) = 6 added steps, so 4..10.
        const CPoint p(kLeft + 18 * c.step + 3, kTop + c.y);
        // The return value 1 means handled, and the second argument becomes dropType.
        EXPECT_EQ(view->handleMessage(nullptr, 3, KwZoneView::kDropMessage, p, false), 1);
        EXPECT_EQ(view->dropStart, c.start) << c.step << " " << c.y;
        EXPECT_EQ(view->dropEnd, c.end) << c.step << " " << c.y;
        EXPECT_EQ(view->dropType, 3);
    }
    // On an occupied step: no preview, nothing created whatever commit says.
    EXPECT_EQ(view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(stepX(21), kTop + 2), true), 1);
    EXPECT_EQ(view->dropStart, -1);
    EXPECT_EQ(ranges().size(), 1u);
    // Outside the lane: 0 and the preview goes.
    view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(stepX(2), kTop + 8), false);
    // The first call sets a preview at step 2; this call, 30 rows down and outside the lane, must
    // return 0 and clear it.
    EXPECT_EQ(view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(stepX(2), kTop + 30), false), 0);
    EXPECT_EQ(view->dropEnd, -1);
    // The right edge itself lies outside (it would name step 32 of a 32-step lane).
    EXPECT_EQ(view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(kLeft + kWidth, kTop + 8), false), 0);
    // Another id is not handled.
    EXPECT_EQ(view->handleMessage(nullptr, 0, 1999, CPoint(stepX(2), kTop + 8), false), 0);
    // A commit creates the previewed zone and clears the preview.
    EXPECT_EQ(view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(stepX(2), kTop + 16), true), 1);
    EXPECT_EQ(view->dropStart, -1);
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{2, 2}, {20, 22}}));
}

TEST_F(ZoneViewFixture, ARefusedAddSaysSoAndLeavesNoZone)
{
    RecordingSink sink;
    KwMessageSink* previous = setMessageSink(&sink);
    handler.setBusy(1); // the audio thread never lets go: the handler's wait times out
    EXPECT_EQ(press(5), kMouseEventHandled);
    handler.setBusy(0);
    setMessageSink(previous);
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(view->dragZone, nullptr);
    ASSERT_EQ(sink.texts.size(), 1u);
    // The exact wording shown to the user is checked.
    EXPECT_EQ(sink.texts[0], "Can't add Zone. Reduce CPU Usage and try again.");
    // The open-box flag is expected to be back to false once the sink has returned.
    EXPECT_FALSE(messageBoxOpen.load());
}

TEST_F(ZoneViewFixture, TheIdleTickFollowsPatternAndChangedFlag)
{
    KwZoneHandlerContainer lane(nullptr, -1, 12, true);
    KwZoneView laneView(CRect(0, 0, 576, 17), nullptr, 1, frame.get(), &lane);
    laneView.setDirty(false);
    // With neither the pattern nor the changed flag altered, the tick must leave the view clean.
    laneView.updateView();
    EXPECT_FALSE(laneView.isDirty());
    lane.setCurrentPattern(3);
    laneView.updateView();
    EXPECT_TRUE(laneView.isDirty());
    EXPECT_EQ(laneView.shownPattern, 3);
    laneView.setDirty(false);
    lane.changed.store(1);
    laneView.updateView();
    EXPECT_TRUE(laneView.isDirty());
    // The tick consumes the changed flag, so the next tick does not redraw again for the same
    // change.
    EXPECT_EQ(lane.changed, 0);
}

TEST_F(ZoneViewFixture, CommandsActOnlyOnAValueOfOne)
{
    addZone(1, 2);
    addZone(5, 6);
    // A control tagged kClearPatternTag with the lane as its listener stands in for the clear
    // command; 0.5 must be ignored and only 1.0 clears.
    KwControl clear(CRect(), view, KwZoneView::kClearPatternTag, frame.get(), nullptr);
    clear.setValue(0.5f);
    view->valueChanged(&clear);
    EXPECT_EQ(ranges().size(), 2u);
    clear.setValue(1.0f);
    view->valueChanged(&clear);
    EXPECT_TRUE(ranges().empty());
}

namespace
{
struct ZoneDrawFixture : ZoneViewFixture
{
    void SetUp() override
    {
        ZoneViewFixture::SetUp();
        // One step wide and eight tiles high, each tile one lane height, filled with its row
        // colour.
        strip = BitmapPtr(new CBitmap(18, 8 * kHeight));
        for (int row = 0; row < 8; ++row)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < 18; ++x)
                    strip->getSurface()->setPixel(x, row * kHeight + y, 0xFF000000u | tileColour(row));
        strip->getSurface()->markDirty();
        view->laneBitmap = strip.get();
        handler.activeZoneValue = static_cast<uint32_t>(-1); // as the lane containers start it
    }
    KwPixelSurface& render(const std::string& name)
    {
        surface = std::make_unique<KwPixelSurface>(800, 60);
        // The 0x101010 background is what the probes read as "nothing drawn".
        surface->clear(0xFF101010u);
        CDrawContext context(surface.get());
        view->draw(&context);
        surface->writePng(snapshotPath(name));
        return *surface;
    }
    BitmapPtr strip;
    std::unique_ptr<KwPixelSurface> surface;
};
} // namespace

TEST_F(ZoneDrawFixture, TilesShowTheirPiecesOneStepEach)
{
    addZone(0, 0);
    addZone(3, 6);
    const KwPixelSurface& s = render("zone-view-tiles");
    const struct
    {
        int x;
        int row; // -1: background
    } probes[] = {
        {kLeft + 1, 0},      {kLeft + 16, 0},          {kLeft + 18 * 1 + 4, -1}, {kLeft + 18 * 3, 1},
        {kLeft + 18 * 4, 2}, {kLeft + 18 * 5 + 17, 2}, {kLeft + 18 * 6 + 1, 3},  {kLeft + 18 * 7 + 2, -1},
    };
    for (const auto& p : probes)
        EXPECT_EQ(rgbAt(s, p.x, kTop + 8), p.row < 0 ? 0x101010u : tileColour(p.row)) << "x = " << p.x;
    // Full view height, nothing above or below.
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 4, kTop), tileColour(2));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 4, kTop + kHeight - 1), tileColour(2));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 4, kTop + kHeight), 0x101010u);
}

TEST_F(ZoneDrawFixture, TheActiveZoneAndRowSetPickLaterRowsAndNeverPassTheStrip)
{
    addZone(2, 2);
    handler.activeZoneValue = 0; // zone 0 is the active zone: set 1, rows 4..7
    EXPECT_EQ(rgbAt(render("zone-view-active"), kLeft + 18 * 2 + 5, kTop + 5), tileColour(4));
    // A row set of 5 would ask for row 4 x 6 = 24 of an 8-row strip: the plain piece is drawn.
    handler.selectedZone = 5;
    // Asking for a row past the strip's eight rows falls back to row 0.
    EXPECT_EQ(view->tileRow(0, 0), 0);
    EXPECT_EQ(rgbAt(render("zone-view-rowset"), kLeft + 18 * 2 + 5, kTop + 5), tileColour(0));
}

TEST_F(ZoneDrawFixture, AScrolledLaneCutsZonesAtItsEdges)
{
    float scroll = 4.7f;
    view->scrollOffset = &scroll;
    // A scroll of 4.7 shows steps 4 to 35. Step 4 of the first zone is an inner piece (row 2) at
    // column 0, its end at step 6 is row 3 at column 2, and column 3 is empty. The second zone
    // starts at column 30 with row 1 and continues with row 2 at column 31.
    addZone(2, 6);   // starts before the first shown step (4): inner pieces from the left edge
    addZone(34, 40); // runs past the last shown step (35)
    const KwPixelSurface& s = render("zone-view-scrolled");
    EXPECT_EQ(rgbAt(s, kLeft + 2, kTop + 5), tileColour(2));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 2 + 2, kTop + 5), tileColour(3));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 3 + 2, kTop + 5), 0x101010u);
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 30 + 2, kTop + 5), tileColour(1));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 31 + 2, kTop + 5), tileColour(2));
    EXPECT_EQ(rgbAt(s, kLeft + kWidth + 3, kTop + 5), 0x101010u) << "nothing right of the lane";
}

TEST_F(ZoneDrawFixture, ABlockedMoveShowsATranslucentGhost)
{
    addZone(2, 4);
    addZone(8, 10);
    press(3);
    drag(9);
    const KwPixelSurface& s = render("zone-view-ghost");
    // The ghost's tiles (piece 2 at half opacity) over the target steps 8 to 10, the zone itself in place.
    const uint32_t ghost = s.pixel(kLeft + 18 * 8 + 5, kTop + 5) & 0xFFFFFFu;
    EXPECT_NE(ghost, tileColour(1));
    EXPECT_NE(ghost, 0x101010u);
    // While the move is blocked, the zone itself stays drawn at steps 2..4.
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 2 + 5, kTop + 5), tileColour(1));
    release();
    const KwPixelSurface& after = render("zone-view-ghost-gone");
    // After the release, step 8 shows only the standing zone's own start piece (row 1).
    EXPECT_EQ(rgbAt(after, kLeft + 18 * 8 + 5, kTop + 5), tileColour(1));
}

TEST_F(ZoneDrawFixture, ABusyHandlerStopsTheDrawing)
{
    addZone(2, 4);
    handler.setBusy(1);
    const KwPixelSurface& s = render("zone-view-busy");
    handler.setBusy(0);
    // With the handler busy, no tile is drawn and the background shows through.
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 2 + 5, kTop + 5), 0x101010u);
}

TEST_F(ZoneDrawFixture, WithoutABitmapZonesFillFromTheGradientAndTheDropPreviewIsRed)
{
    view->laneBitmap = nullptr;
    addZone(15, 16); // middle step 16 of 32: half way from green to yellow
    // A drop preview at step 2, in the lowest row, covers one step and is drawn in the red given
    // to setup.
    view->handleMessage(nullptr, 0, KwZoneView::kDropMessage, CPoint(stepX(2), kTop + 16), false);
    const KwPixelSurface& s = render("zone-view-gradient");
    // Half way from green (0, 255, 0) to yellow (255, 255, 0) gives red trunc(127.5) = 127.
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 15 + 1, kTop + 1), rgb(127, 255, 0));
    EXPECT_EQ(rgbAt(s, kLeft + 18 * 2 + 1, kTop + 1), rgb(255, 0, 0));
}

TEST_F(ZoneViewFixture, TheFrameRoutesAPressAndADragToTheLane)
{
    CPoint press(stepX(6), kTop + 5);
    // The global cursor and button state are set to match each event passed to the frame.
    KwInputState::instance().cursor = POINT{press.x, press.y};
    KwInputState::instance().keyDown[VK_LBUTTON] = true;
    EXPECT_EQ(frame->onMouseDown(press, kLButton), kMouseEventHandled);
    CPoint move(stepX(9), kTop + 5);
    KwInputState::instance().cursor = POINT{move.x, move.y};
    frame->onMouseMoved(move, kLButton);
    KwInputState::instance().keyDown[VK_LBUTTON] = false;
    frame->onMouseUp(move, 0);
    // A press on free step 6 dragged to 9, routed through the frame, creates 6..9 just as a direct
    // press does.
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{6, 9}}));
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
}

} // namespace KW_TEST_FILE_ID
