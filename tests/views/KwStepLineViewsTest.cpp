/*
 * Tests the two step-line views and the row operations beneath them. KwBtnLineView edits a row of
 * button states and KwListLineView edits a row of list states, where a list state can also be
 * picked from a KwStepPopup chooser. The free function stepUnderPoint maps a point to a step. The
 * fixture builds a 300 x 100 frame whose owner's system info carries an undo manager, then puts
 * both views over 16 x 2 lines at the same rectangle. The tests drive the views through the press,
 * drag, release and wheel helpers and check the cells, listener counts, undo steps, opened menus
 * and drawn pixels. SetUp replaces the context-menu opener with a recorder, and TearDown removes
 * it again.
 */
#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwStepRow.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/views/KwBtnLineView.h"
#include "framework/gui/views/KwListLineView.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Counts valueChanged callbacks, so a test can tell whether a view notified its listener.
struct CountingListener : CControlListener
{
    void valueChanged(CControl*) override { ++changes; }
    int changes = 0;
};

// Reads every column of the line's current row, so that whole rows can be compared in one
// EXPECT_EQ.
std::vector<float> rowOf(const KwStepRow& line)
{
    std::vector<float> out;
    for (uint64_t c = 0; c < line.columns; ++c)
        out.push_back(line.cell(line.currentRow, c));
    return out;
}

// Writes only the first values.size() columns of the current row and leaves the rest as they were.
void setRow(KwStepRow& line, const std::vector<float>& values)
{
    for (uint64_t c = 0; c < values.size(); ++c)
        line.setCell(line.currentRow, c, values[c]);
}

// The context-menu requests that reached the option menu's opener.
std::vector<KwContextMenuRequest> openedMenus;
// Installed as the opener in SetUp, so no real menu ever opens and the menu pointer is never used.
void recordMenu(KwOptionMenu*, const KwContextMenuRequest& request)
{
    openedMenus.push_back(request);
}

// A film strip of `frames` frames, each 10 x 12, frame f filled with grey 20 x (f + 1).
CBitmap* filmStrip(int frames, uint32_t tint = 0)
{
    // Frames are stacked vertically, 12 rows each. Every pixel is opaque, with red and green set
    // to the grey and blue set to grey | tint. For example, frame 2 with tint 0x80 gives grey 60
    // and blue 0xBC. The caller owns the returned bitmap.
    auto* b = new CBitmap(10, 12 * frames);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 10; ++x)
            {
                // For the four-frame strips used here, the greys are 20, 40, 60 and 80.
                const uint32_t g = static_cast<uint32_t>(20 * (f + 1));
                b->getSurface()->setPixel(x, f * 12 + y, 0xFF000000u | (g << 16) | (g << 8) | (g | tint));
            }
    return b;
}

// Gives the undo manager a plugin to point at. Every override does nothing or returns 0.
struct UndoPlugin : KwUndoPlugin
{
    float getParameter(int32_t) override { return 0.0f; }
    void setParameter(int32_t, float) override {}
    void writePresetFile(KwChunk&, int, KwPresetRecord*) override {}
    int loadPresetChunk(KwChunk&, int) override { return 0; }
};
// Hands out whatever info the fixture sets. Here that is a KwSystemInfo built around the fixture's
// undo manager, which the undo test reads.
struct InfoOwner : KwFrameOwner
{
    KwSystemInfo* info = nullptr;
    KwSystemInfo* getSystemInfo() override { return info; }
};

// Steps are 10 pixels wide: a view of 16 steps at (20, 40) spans 20..180 and 40..52.
constexpr int kLeft = 20;
constexpr int kTop = 40;
// Gives the x centre of step k. For example, stepX(5) = 20 + 50 + 5 = 75.
int stepX(int k)
{
    return kLeft + 10 * k + 5;
}
// The vertical middle of the 12-pixel-high views, which is 46.
constexpr int kMidY = kTop + 6;

// Both views share one rectangle and one listener. Their tags are 33 and 34, and the menu test
// checks 33.
struct StepLineFixture : ::testing::Test
{
    void SetUp() override
    {
        // openedMenus is a global, so records from an earlier test would otherwise still be in it.
        openedMenus.clear();
        setContextMenuOpener(recordMenu);
        manager.plugin = &plugin;
        owner.info = &info;
        // The lines have 16 columns and 2 rows. The second row lets the draw test move currentRow
        // to 1.
        btnLine.resize(16, 2);
        listLine.resize(16, 2);
        btnView =
            std::make_unique<KwBtnLineView>(CRect(kLeft, kTop, kLeft + 160, kTop + 12), &listener, 33, frame.get());
        btnView->line = &btnLine;
        listView =
            std::make_unique<KwListLineView>(CRect(kLeft, kTop, kLeft + 160, kTop + 12), &listener, 34, frame.get());
        listView->line = &listLine;
        // The 60 x 40 picture sets the chooser's size, which the placement cases expect. Split
        // into 8 states, it also gives the 5-pixel bands that the chooser test presses into.
        popupPicture.reset(new CBitmap(60, 40));
        popup = new KwStepPopup(popupPicture.get(), frame.get());
        frame->addView(popup); // the frame owns the chooser
        listView->popup = popup;
    }
    void TearDown() override
    {
        // Views are released before the frame. Resetting the frame also destroys the chooser it
        // owns, so popup is never deleted here.
        setContextMenuOpener(nullptr);
        btnView.reset();
        listView.reset();
        frame.reset();
    }

    // Members are built in declaration order, so manager exists before info takes its address, and
    // owner exists before the frame is given it.
    UndoPlugin plugin;
    KwUndoManager manager;
    KwSystemInfo info{1, nullptr, nullptr, &manager};
    InfoOwner owner;
    std::unique_ptr<KwFrame> frame = std::make_unique<KwFrame>(CRect(0, 0, 300, 100), nullptr, &owner);
    CountingListener listener;
    // The lines start empty and get their size in SetUp.
    KwBtnLine btnLine{nullptr};
    KwListLine listLine{nullptr};
    std::unique_ptr<KwBtnLineView> btnView;
    std::unique_ptr<KwListLineView> listView;
    std::unique_ptr<CBitmap, ForgetView> popupPicture;
    // Owned by the frame once it is added, so this pointer is only for access.
    KwStepPopup* popup = nullptr;
};
} // namespace

// Covers a 160-pixel area holding 16 steps of 10 pixels each. A point on a shared edge belongs to
// the step on its left, so x = 30 gives step 0 and x = 31 gives step 1. The right edge at 180 and
// the bottom edge at 52 still hit. A point left of, right of or above the area gives -1.
TEST(StepUnderPoint, StepsAcrossTheMouseableWidth)
{
    struct Case
    {
        int x;
        int y;
        int64_t step;
    };
    const CRect area(20, 40, 180, 52);
    const Case cases[] = {
        {20, 46, 0},   {29, 46, 0},   {30, 46, 0} /* shared edge: the first step */,
        {31, 46, 1},   {179, 46, 15}, {180, 46, 15},
        {181, 46, -1}, {100, 39, -1}, {100, 52, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepUnderPoint(area, 16, CPoint(c.x, c.y)), c.step) << c.x << "," << c.y;
    // No steps, or a view narrower than its steps (cw 0): no division, at most the left edge hits.
    EXPECT_EQ(stepUnderPoint(area, 0, CPoint(20, 46)), -1);
    // The area is 10 pixels wide for 16 steps, so the integer step width is 0.
    EXPECT_EQ(stepUnderPoint(CRect(0, 0, 10, 10), 16, CPoint(0, 5)), 0);
    EXPECT_EQ(stepUnderPoint(CRect(0, 0, 10, 10), 16, CPoint(5, 5)), -1);
}

// With valueCount 3, the states run from 0 to 3. stepUp takes 0 to 1 and 2 to 3, and wraps 3 to 0.
// The out-of-range 7 also becomes 0.
TEST(BtnLineOperations, StepUpWrapsAfterTheLastState)
{
    KwBtnLine line(nullptr, 4, 1);
    line.valueCount = 3.0f;
    setRow(line, {0.0f, 2.0f, 3.0f, 7.0f});
    for (uint64_t k = 0; k < 4; ++k)
        line.stepUp(k);
    EXPECT_EQ(rowOf(line), (std::vector<float>{1.0f, 3.0f, 0.0f, 0.0f}));
    line.stepUp(9); // outside the row: nothing
    EXPECT_EQ(rowOf(line), (std::vector<float>{1.0f, 3.0f, 0.0f, 0.0f}));
}

TEST(BtnLineOperations, RandomizeNonZeroKeepsZerosAndStaysAboveZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KwBtnLine line(nullptr, 6, 1);
    line.valueCount = 5.0f;
    setRow(line, {0.0f, 1.0f, 0.0f, 4.0f, nan, -3.0f});
    // Seeding makes the sequence repeatable. state follows the same sequence, and the loop
    // consumes one draw per non-zero cell only.
    KwRandom::setSeed(12345);
    int32_t state = 12345;
    std::vector<float> expected = {0.0f, 1.0f, 0.0f, 4.0f, nan, -3.0f};
    for (float& v : expected)
    {
        if (v == 0.0f)
            continue;
        state = KwRandom::step(state);
        // Cells at 5 or above become 1, and cells not above 0 become 4. NaN fails both
        // comparisons, so it becomes 4. That leaves no NaN in expected and lets the vector
        // comparison work.
        float n = v + KwRandom::toUnit(state) * 0.5f * 4.0f;
        if (n >= 5.0f)
            n = 1.0f;
        v = n > 0.0f ? n : 4.0f;
    }
    line.randomizeNonZero();
    EXPECT_EQ(rowOf(line), expected);
    // Proves that randomizeNonZero advanced the shared seed exactly once per non-zero cell.
    EXPECT_EQ(KwRandom::seed(), state);
    for (float v : rowOf(line))
        EXPECT_TRUE(v == 0.0f || v > 0.0f);
    EXPECT_EQ(rowOf(line)[4], 4.0f); // NaN is not 0 and gets valueCount - 1
}

TEST(BtnLineOperations, PasteRangeRepeatsTheCopiedSelection)
{
    KwBtnLine source(nullptr, 16, 1);
    source.copyKey = 4711;
    for (uint64_t c = 0; c < 16; ++c)
        source.setCell(0, c, static_cast<float>(c));
    // The copied columns are 4 and 5, as the alternating 4, 5 pattern below shows. The copy is
    // stored under copyKey 4711.
    source.copy(4, 6);
    KwBtnLine target(nullptr, 16, 1);
    target.copyKey = 4711;
    // (0, 0) fills all 16 columns here by repeating the copied pair.
    target.pasteRange(0, 0);
    EXPECT_EQ(rowOf(target), (std::vector<float>{4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5}));
    KwBtnLine other(nullptr, 16, 1);
    other.copyKey = 99; // no clipboard entry: nothing happens
    other.pasteRange(0, 0);
    EXPECT_EQ(rowOf(other), std::vector<float>(16, 0.0f));
    target.setCell(0, 3, 9.0f);
    target.pasteRange(2, 5);
    EXPECT_EQ(rowOf(target)[2], 4.0f);
    EXPECT_EQ(rowOf(target)[4], 4.0f);
    EXPECT_EQ(rowOf(target)[5], 5.0f);
    // buttonClipboard is shared, so it is emptied to keep the entry from reaching other tests.
    buttonClipboard.clear();
}

// valueCount is 3. A left click steps the state on release: 2 goes to 3, then 3 wraps to 0. The
// wheel steps the state as well, taking 0 down to 3 and 3 up to 0. A right press clears the step
// at once.
TEST_F(StepLineFixture, MultiStateClickStepsOnReleaseWheelAndRightClick)
{
    btnLine.valueCount = 3.0f;
    btnLine.setCell(0, 5, 2.0f);
    EXPECT_EQ(press(*btnView, stepX(5), kMidY), kMouseEventHandled);
    EXPECT_EQ(btnLine.cell(0, 5), 2.0f); // unchanged until the release
    EXPECT_EQ(release(*btnView, stepX(5), kMidY, kLButton), kMouseEventHandled);
    EXPECT_EQ(btnLine.cell(0, 5), 3.0f);
    press(*btnView, stepX(5), kMidY);
    release(*btnView, stepX(5), kMidY, kLButton);
    EXPECT_EQ(btnLine.cell(0, 5), 0.0f);
    EXPECT_TRUE(btnView->onWheel(CPoint(stepX(5), kMidY), -1.0f, 0));
    EXPECT_EQ(btnLine.cell(0, 5), 3.0f);
    EXPECT_TRUE(btnView->onWheel(CPoint(stepX(5), kMidY), 1.0f, 0));
    EXPECT_EQ(btnLine.cell(0, 5), 0.0f);
    btnLine.setCell(0, 5, 2.0f);
    EXPECT_EQ(press(*btnView, stepX(5), kMidY, kRButton), kMouseEventHandled);
    EXPECT_EQ(btnLine.cell(0, 5), 0.0f); // at once
    release(*btnView, stepX(5), kMidY, kRButton);
    EXPECT_EQ(btnLine.cell(0, 5), 0.0f); // the release does not step a cleared button
    EXPECT_EQ(listener.changes, 0);      // notifyListener is off
    // Bit 128 acts as the right button.
    btnLine.setCell(0, 6, 2.0f);
    // Clears step 6 from 2 to 0, just as the right button did for step 5.
    press(*btnView, stepX(6), kMidY, kApple);
    EXPECT_EQ(btnLine.cell(0, 6), 0.0f);
    release(*btnView, stepX(6), kMidY, 0);
}

// With valueCount 1, a press toggles the step and a drag paints the pressed step's new value over
// the steps it passes.
TEST_F(StepLineFixture, TwoStateLinesToggleOnPressAndDragPaints)
{
    btnLine.valueCount = 1.0f;
    btnView->notifyListener = 1;
    press(*btnView, stepX(8), kMidY);
    EXPECT_EQ(btnLine.cell(0, 8), 1.0f);
    // notifyListener is on, so the press notifies the listener once.
    EXPECT_EQ(listener.changes, 1);
    drag(*btnView, stepX(11), kMidY);
    EXPECT_EQ(rowOf(btnLine), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
    drag(*btnView, stepX(5), kMidY); // back past the anchor: the steps toward it, the anchor excluded
    EXPECT_EQ(rowOf(btnLine), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    release(*btnView, stepX(5), kMidY, kLButton);
    EXPECT_EQ(btnLine.cell(0, 5), 1.0f); // the release leaves the steps alone
    // The count of 3 is one for the press and one for each drag move.
    EXPECT_EQ(listener.changes, 3);
    EXPECT_EQ(btnView->dragging, 0);
    // A right drag clears only the step under the mouse.
    press(*btnView, stepX(6), kMidY, kRButton);
    drag(*btnView, stepX(9), kMidY, kRButton);
    EXPECT_EQ(rowOf(btnLine), (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0}));
    release(*btnView, stepX(9), kMidY, kRButton);
    // A move without a press changes nothing.
    drag(*btnView, stepX(1), kMidY);
    EXPECT_EQ(btnLine.cell(0, 1), 0.0f);
}

// In radio mode, a press turns off the other step that is on, and the press returns
// kMouseDownEventHandledButDontNeedMovedOrUpEvents.
TEST_F(StepLineFixture, ExclusiveModeKeepsOneStepOn)
{
    btnLine.valueCount = 1.0f;
    btnView->radioMode = 1;
    btnLine.setCell(0, 5, 1.0f);
    EXPECT_EQ(press(*btnView, stepX(2), kMidY), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(btnLine.cell(0, 5), 0.0f);
    EXPECT_EQ(btnLine.cell(0, 2), 1.0f);
    // Pressing the step that is already on turns it off, so the row may end up with no step on.
    press(*btnView, stepX(2), kMidY);
    EXPECT_EQ(rowOf(btnLine), std::vector<float>(16, 0.0f));
    EXPECT_TRUE(btnView->onWheel(CPoint(stepX(9), kMidY), 1.0f, 0));
    EXPECT_EQ(btnLine.cell(0, 9), 1.0f);
}

TEST_F(StepLineFixture, ShiftRightClickOpensTheMenuWithTagAndStep)
{
    btnLine.valueCount = 3.0f;
    btnLine.setCell(0, 4, 2.0f);
    auto* menu = reinterpret_cast<KwOptionMenu*>(&manager); // never dereferenced: the opener only records
    btnView->setContextMenu(menu);
    // With a menu set, a shift right press opens it instead of clearing the step. The press needs
    // no further events.
    EXPECT_EQ(press(*btnView, stepX(4), kMidY, kRButton | kShift), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(openedMenus.size(), 1u);
    EXPECT_EQ(openedMenus[0].ownerTag, 33);
    EXPECT_EQ(openedMenus[0].ownerIndex, 4);
    EXPECT_EQ(openedMenus[0].kind, 2);
    EXPECT_EQ(openedMenus[0].where, CPoint(stepX(4), kMidY));
    // The anchor runs from the press x (65) to the view's right edge (180), using the view's top
    // and bottom.
    EXPECT_EQ(openedMenus[0].anchor, CRect(stepX(4), kTop, kLeft + 160, kTop + 12));
    EXPECT_EQ(btnLine.cell(0, 4), 2.0f);
    // Without a menu the same press clears the step.
    btnView->setContextMenu(nullptr);
    press(*btnView, stepX(4), kMidY, kRButton | kShift);
    EXPECT_EQ(btnLine.cell(0, 4), 0.0f);
}

// The default undoMode records nothing. With kUndoSnapshot, each press records one step whose
// object is the edited line.
TEST_F(StepLineFixture, PressesRecordAnUndoStepByUndoMode)
{
    btnLine.valueCount = 3.0f;
    press(*btnView, stepX(1), kMidY);
    release(*btnView, stepX(1), kMidY, kLButton);
    EXPECT_EQ(manager.stepCount(), 0u);
    btnView->undoMode = KwControl::kUndoSnapshot;
    press(*btnView, stepX(1), kMidY);
    release(*btnView, stepX(1), kMidY, kLButton);
    ASSERT_EQ(manager.stepCount(), 1u);
    EXPECT_EQ(manager.stepAt(0)->object, &btnLine);
    listView->undoMode = KwControl::kUndoSnapshot;
    listLine.valueCount = 4.0f;
    // The list view's ctrl-click press records a step of its own as well.
    press(*listView, stepX(1), kMidY, kLButton | kControl);
    EXPECT_EQ(manager.stepCount(), 2u);
    listView->onWheel(CPoint(stepX(1), kMidY), 1.0f, 0); // the wheel records none
    EXPECT_EQ(manager.stepCount(), 2u);
}

TEST_F(StepLineFixture, PressesOutsideHiddenOrWithoutLineAreNotHandled)
{
    // x = 5 lies left of the view's left edge at 20.
    EXPECT_EQ(press(*btnView, 5, kMidY), kMouseEventNotHandled);
    btnView->setVisible(false);
    EXPECT_EQ(press(*btnView, stepX(1), kMidY), kMouseEventNotHandled);
    btnView->setVisible(true);
    btnView->line = nullptr;
    EXPECT_EQ(press(*btnView, stepX(1), kMidY), kMouseEventNotHandled);
    // A line with no columns still has its presses inside the view handled, and the wheel there
    // still returns true.
    KwBtnLine empty(nullptr);
    btnView->line = &empty;
    EXPECT_EQ(press(*btnView, stepX(1), kMidY), kMouseEventHandled);
    EXPECT_TRUE(btnView->onWheel(CPoint(stepX(1), kMidY), 1.0f, 0));
    EXPECT_FALSE(btnView->onWheel(CPoint(5, kMidY), 1.0f, 0));
}

TEST_F(StepLineFixture, ButtonsDrawTheirStatesFrames)
{
    // The highlight strip differs only in blue, which is ORed with 0x80.
    std::unique_ptr<CBitmap, ForgetView> strip(filmStrip(4));
    std::unique_ptr<CBitmap, ForgetView> highlight(filmStrip(4, 0x80));
    btnView->bitmap = strip.get();
    btnView->highlightBitmap = highlight.get();
    btnLine.valueCount = 3.0f;
    btnLine.markedColumn = 2;
    // Step 2 is the marked column, so it is drawn from the highlight strip. Step 4 holds -2.
    setRow(btnLine, {0, 1, 2, 3, -2, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0});
    struct Case
    {
        uint8_t zeroHasFrame;
        int grey[5]; // per step 0..4: the grey of its frame, 0 for none drawn
    };
    // With zeroHasFrame off, state s draws frame s - 1: state 1 is grey 20 and state 3 is grey 60,
    // while 0 draws nothing. With it on, state s draws frame s, so 0 is grey 20 and 3 is grey 80.
    // In both cases -2 draws nothing.
    const Case cases[] = {{0, {0, 20, 40, 60, 0}}, {1, {20, 40, 60, 80, 0}}};
    for (const Case& c : cases)
    {
        btnView->zeroHasFrame = c.zeroHasFrame;
        KwPixelSurface surface(200, 60);
        CDrawContext context(&surface);
        btnView->draw(&context);
        // Writes a PNG snapshot of each case for inspection.
        surface.writePng(snapshotPath(c.zeroHasFrame ? "btnline-zeroframe" : "btnline"));
        for (int k = 0; k < 5; ++k)
        {
            const uint32_t g = static_cast<uint32_t>(c.grey[k]);
            const uint32_t expected = k == 2 && g ? rgb(g, g, g | 0x80) : rgb(g, g, g);
            EXPECT_EQ(rgbAt(surface, kLeft + 10 * k + 4, kTop + 5), expected) << k;
        }
        // The pixel just above the view stays black, so nothing is drawn outside it.
        EXPECT_EQ(rgbAt(surface, kLeft + 4, kTop - 1), 0u);
    }
    // The idle update asks for a redraw when the marked step or the row moves.
    btnView->updateView();
    EXPECT_TRUE(btnView->isDirty()); // marked step 2 not yet seen
    btnView->setDirty(false);
    btnView->updateView();
    EXPECT_FALSE(btnView->isDirty());
    // Moving the marked column to 3 is enough to make the view dirty.
    btnLine.markedColumn = 3;
    btnView->updateView();
    EXPECT_TRUE(btnView->isDirty());
    btnView->setDirty(false);
    btnLine.currentRow = 1;
    btnView->updateView();
    EXPECT_TRUE(btnView->isDirty());
    btnView->setDirty(false);
    btnView->valueChanged(nullptr);
    EXPECT_TRUE(btnView->isDirty());
}

// dragValue starts at (state - 0.5) / (valueCount - 1) = 3.5 / 7 = 0.5. It moves 0.01 per pixel of
// vertical travel, and only the pressed step is edited.
TEST_F(StepLineFixture, VerticalDragChangesThePressedState)
{
    listLine.valueCount = 8.0f;
    listView->editMode = KwListLineView::kVerticalDrag;
    listLine.setCell(0, 3, 4.0f);
    EXPECT_EQ(press(*listView, stepX(3), kMidY), kMouseEventHandled);
    EXPECT_FLOAT_EQ(listView->dragValue, 0.5f);
    drag(*listView, stepX(3), kMidY - 50);
    // 0.5 + 50 x 0.01 would be 1.0, but the value stops at 0.99, which gives trunc(7 x 0.99 + 0.5)
    // = 7.
    EXPECT_FLOAT_EQ(listView->dragValue, 0.99f);
    EXPECT_EQ(listLine.cell(0, 3), 7.0f);
    drag(*listView, stepX(6), kMidY - 50 + 40);
    // Moving 40 pixels back down gives 0.99 - 0.40 = 0.59. The sideways move to step 6 does not
    // touch that step.
    EXPECT_FLOAT_EQ(listView->dragValue, 0.59f);
    EXPECT_EQ(listLine.cell(0, 3), 4.0f); // trunc(7 x 0.59 + 0.5)
    EXPECT_EQ(listLine.cell(0, 6), 0.0f);
    release(*listView, stepX(6), kMidY, kLButton);
    // A line of one state: the drag stays at state 0 instead of dividing by zero.
    listLine.valueCount = 1.0f;
    press(*listView, stepX(2), kMidY);
    EXPECT_EQ(listView->dragValue, 0.0f);
    drag(*listView, stepX(2), kMidY - 30);
    EXPECT_EQ(listLine.cell(0, 2), 0.0f);
}

// A left press left `pressed` set after its release, so a later shift drag over the view painted without a press.
TEST_F(StepLineFixture, ReleaseEndsThePressWhateverTheButton)
{
    // Checks that releasing clears pressed, so a later drag with no press paints nothing.
    listLine.valueCount = 8.0f;
    listView->editMode = KwListLineView::kVerticalDrag;
    listLine.setCell(0, 3, 4.0f);
    press(*listView, stepX(3), kMidY);
    release(*listView, stepX(3), kMidY, kLButton);
    EXPECT_EQ(listView->pressed, 0);
    drag(*listView, stepX(7), kMidY, kLButton | kShift);
    EXPECT_EQ(listLine.cell(0, 7), 0.0f);
    // A release outside the view ends it too.
    press(*listView, stepX(3), kMidY, kRButton);
    EXPECT_EQ(listView->pressed, 1);
    // The release at (300, 90) is outside the view and is reported as not handled, yet it still
    // clears pressed.
    EXPECT_EQ(release(*listView, 300, 90, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(listView->pressed, 0);
}

TEST_F(StepLineFixture, DragOrPopupModeDecidesByTheFirstMoves)
{
    listLine.valueCount = 8.0f;
    // A press stays undecided until the moves show a sideways paint or a vertical drag past
    // dragThreshold. A press without moves opens the chooser on release.
    listView->editMode = KwListLineView::kDragOrPopup;
    listView->dragThreshold = 6;
    listView->dragSensitivity = 0.02f;
    frame->open();

    // Press and release without moving: the chooser opens at the release.
    listLine.setCell(0, 4, 5.0f);
    press(*listView, stepX(4), kMidY);
    EXPECT_EQ(listView->popupOpen, 0);
    release(*listView, stepX(4), kMidY, kLButton);
    EXPECT_EQ(listView->popupOpen, 1);
    EXPECT_EQ(popup->editedStep, 4);
    // The chooser opens with no state selected.
    EXPECT_EQ(popup->selection, -1);
    EXPECT_EQ(frame->getModalView(), popup);
    EXPECT_EQ(listView->popupPending, 0);
    // A press in the chooser's third band of eight picks state 2 for step 4.
    const CRect& r = popup->getViewSize();
    // The picture is 40 pixels high for 8 states, so each band is 5 pixels. y = top + 11 lies in
    // band 2.
    CPoint inside(r.left + 3, r.top + 2 * 5 + 1);
    popup->onMouseDown(inside, kLButton);
    EXPECT_EQ(listLine.cell(0, 4), 2.0f);
    EXPECT_EQ(listView->popupOpen, 0);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_NE(frame->getModalView(), popup);

    // A sideways drag paints the pressed step's state into the steps passed.
    listLine.setCell(0, 4, 5.0f);
    press(*listView, stepX(4), kMidY);
    // Moving sideways to another step decides the press as painting.
    drag(*listView, stepX(6), kMidY + 1);
    EXPECT_EQ(listView->dragState, KwListLineView::kPainting);
    drag(*listView, stepX(7), kMidY + 2);
    EXPECT_EQ(listLine.cell(0, 6), 5.0f);
    EXPECT_EQ(listLine.cell(0, 7), 5.0f);
    release(*listView, stepX(7), kMidY, kLButton);
    EXPECT_EQ(listView->popupOpen, 0);

    // A vertical move beyond the threshold changes the pressed step with the sensitivity.
    listLine.setCell(0, 2, 4.0f);
    press(*listView, stepX(2), kMidY);
    // 5 pixels is still below the threshold of 6.
    drag(*listView, stepX(2), kMidY - 5);
    EXPECT_EQ(listView->dragState, KwListLineView::kUndecided);
    drag(*listView, stepX(2), kMidY - 10);
    EXPECT_EQ(listView->dragState, KwListLineView::kVertical);
    // The change counts the full 10 pixels from the press, not just the part past the threshold:
    // 0.5 + 10 x 0.02 = 0.7.
    EXPECT_FLOAT_EQ(listView->dragValue, 3.5f / 7.0f + 0.2f);
    EXPECT_EQ(listLine.cell(0, 2), 5.0f); // trunc(7 x 0.7 + 0.5)
    release(*listView, stepX(2), kMidY, kLButton);
}

TEST_F(StepLineFixture, PopupPlacement)
{
    struct Case
    {
        const char* what;
        int x;
        int y;
        int32_t offsetX;
        int32_t offsetY;
        int32_t align;
        bool fromRelease;
        CRect expected;
    };
    const int right = kLeft + 160;
    // The chooser is 60 x 40, centred on the press x with its top at the press y. It is shifted to
    // stay within the view's 20..180 span, so x = 175 gives 120..180 and x = 25 gives 20..80. With
    // align on, it centres on step 3's middle, 55, whatever the x. Only a release keeps it inside
    // the frame's 100-pixel height, which moves 80..120 up to 60..100.
    const Case cases[] = {
        {"centred on the press", 100, 46, 0, 0, 0, false, CRect(70, 46, 130, 86)},
        {"5 px from the right edge", right - 5, 46, 0, 0, 0, false, CRect(right - 60, 46, right, 86)},
        {"near the left edge", 25, 46, 0, 0, 0, false, CRect(kLeft, 46, kLeft + 60, 86)},
        {"offset", 100, 46, 7, -10, 0, false, CRect(107, 36, 167, 76)},
        {"aligned on step 3", 178, 46, 0, 0, 1, false, CRect(kLeft + 35 - 30, 46, kLeft + 35 + 30, 86)},
        {"kept inside the frame", 100, 80, 0, 0, 0, true, CRect(70, 60, 130, 100)},
        {"not kept from a press", 100, 80, 0, 0, 0, false, CRect(70, 80, 130, 120)},
    };
    listLine.valueCount = 8.0f;
    for (const Case& c : cases)
    {
        listView->popupOffsetX = c.offsetX;
        listView->popupOffsetY = c.offsetY;
        listView->popupAlign = c.align;
        listView->openPopup(3, CPoint(c.x, c.y), c.fromRelease);
        EXPECT_EQ(popup->getViewSize(), c.expected) << c.what;
        // The mouseable area always follows the view size.
        EXPECT_EQ(popup->getMouseableArea(), c.expected) << c.what;
    }
    // In click mode a press opens the chooser at once.
    listView->popupOffsetX = 0;
    listView->popupOffsetY = 0;
    listView->popupAlign = 0;
    // x = 100 is the shared edge between steps 7 and 8, so the chooser opens for step 7.
    EXPECT_EQ(press(*listView, 100, 46), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(popup->editedStep, 7);
    EXPECT_EQ(listView->popupOpen, 1);
    // A chooser without a picture: presses are not handled.
    listView->popup = nullptr;
    EXPECT_EQ(press(*listView, 100, 46), kMouseEventNotHandled);
}

TEST_F(StepLineFixture, ListLineClicksWheelAndDefault)
{
    struct Case
    {
        const char* what;
        float before;
        long buttons;
        float wheel; // 0: a press with `buttons`
        float after;
    };
    // With valueCount 4, the states run from 0 to 3. Ctrl-left, ctrl-right and the wheel step the
    // state and wrap at both ends. A plain right click writes fillValue, here 2.
    const Case cases[] = {
        {"ctrl-click up", 2.0f, kLButton | kControl, 0, 3.0f},
        {"ctrl-click up wraps", 3.0f, kLButton | kControl, 0, 0.0f},
        {"ctrl-right down", 2.0f, kRButton | kControl, 0, 1.0f},
        {"ctrl-right down from 0", 0.0f, kRButton | kControl, 0, 3.0f},
        {"wheel up", 1.0f, 0, 1.0f, 2.0f},
        {"wheel up wraps", 3.0f, 0, 1.0f, 0.0f},
        {"wheel down from 0", 0.0f, 0, -1.0f, 3.0f},
        {"right click writes the default", 3.0f, kRButton, 0, 2.0f},
    };
    listLine.valueCount = 4.0f;
    listLine.fillValue = 2.0f;
    for (const Case& c : cases)
    {
        listLine.setCell(0, 9, c.before);
        if (c.wheel != 0.0f)
            EXPECT_TRUE(listView->onWheel(CPoint(stepX(9), kMidY), c.wheel, 0)) << c.what;
        else
            press(*listView, stepX(9), kMidY, c.buttons);
        EXPECT_EQ(listLine.cell(0, 9), c.after) << c.what;
        // Releasing with the same buttons ends each press before the next case starts.
        release(*listView, stepX(9), kMidY, c.buttons);
    }
    // Shift + left carries the pressed state; right drag paints the default.
    listLine.setCell(0, 1, 3.0f);
    press(*listView, stepX(1), kMidY, kLButton | kShift);
    drag(*listView, stepX(5), kMidY, kLButton | kShift);
    EXPECT_EQ(listLine.cell(0, 5), 3.0f);
    release(*listView, stepX(5), kMidY, kLButton);
    listLine.setCell(0, 12, 1.0f);
    // The right press at step 11 writes the default there, and the drag then writes it into step
    // 12, changing 1 to 2.
    press(*listView, stepX(11), kMidY, kRButton);
    drag(*listView, stepX(12), kMidY, kRButton);
    EXPECT_EQ(listLine.cell(0, 12), 2.0f);
    release(*listView, stepX(12), kMidY, kRButton);
    EXPECT_EQ(listener.changes, 0); // the list line tells no listener
}

TEST_F(StepLineFixture, ListLineDrawsWithItsOwnZeroRule)
{
    std::unique_ptr<CBitmap, ForgetView> strip(filmStrip(4));
    listView->bitmap = strip.get();
    // Uses the strip's frame s for state s, so 0 draws grey 20 and 2 draws grey 60.
    setRow(listLine, {0, 1, 2});
    KwPixelSurface surface(200, 60);
    CDrawContext context(&surface);
    listView->draw(&context);
    EXPECT_EQ(rgbAt(surface, kLeft + 4, kTop + 5), rgb(20, 20, 20));
    EXPECT_EQ(rgbAt(surface, kLeft + 24, kTop + 5), rgb(60, 60, 60));
    // With zeroHidden set, state 0 draws nothing and state s draws frame s - 1, so state 1 gives
    // grey 20.
    listView->zeroHidden = 1;
    // Cleared first, so the earlier drawing of step 0 cannot satisfy the black check.
    surface.clear(0);
    listView->draw(&context);
    surface.writePng(snapshotPath("listline"));
    EXPECT_EQ(rgbAt(surface, kLeft + 4, kTop + 5), 0u);
    EXPECT_EQ(rgbAt(surface, kLeft + 14, kTop + 5), rgb(20, 20, 20));
}

} // namespace KW_TEST_FILE_ID
