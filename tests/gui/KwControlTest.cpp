/*
 * Tests the KwControl base class and its helpers, mostly on controls built over the fixture's
 * frame. The tests set public fields such as pageMask, pageIndex and mouseMargins directly, then
 * read the results back through the getters, the mouse handlers and isDirty. The hover test moves
 * KwClock forward and calls frame->idle(), because attached controls only appear or vanish on an
 * idle tick after their scheduled time. The undo test builds its own frame, whose owner hands out
 * system information that points at an undo manager.
 */
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwTypeNames.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr CColor kRed{200, 0, 0, 255};
using ControlTest = FrameFixture;
} // namespace

TEST_F(ControlTest, ConstructorDefaults)
{
    // A control built without a frame keeps white text. The one below, built on the fixture's
    // frame, gets black text, the frame's default font and the other defaults listed.
    KwControl plain(CRect(1, 2, 3, 4), nullptr, 9, nullptr, nullptr);
    EXPECT_EQ(plain.fontColor, (CColor{255, 255, 255, 255}));
    KwControl withFrame(CRect(1, 2, 3, 4), nullptr, 9, frame.get(), nullptr);
    EXPECT_EQ(withFrame.fontColor, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(withFrame.fillColor, (CColor{0, 0, 255, 255}));
    EXPECT_EQ(withFrame.fontSize, 10);
    EXPECT_EQ(withFrame.font, &frame->defaultFont);
    EXPECT_EQ(withFrame.getFrame(), frame.get());
    // The old value 1 and the value 0 differ, which is why a new control starts out dirty.
    EXPECT_EQ(withFrame.getOldValue(), 1.0f);
    EXPECT_EQ(withFrame.getDefaultValue(), 0.5f);
    EXPECT_EQ(withFrame.getValue(), 0.0f);
    EXPECT_EQ(withFrame.getWheelInc(), 0.1f);
    EXPECT_EQ(withFrame.drawStyle, 1);
    EXPECT_EQ(withFrame.shadowAlpha, 128);
    EXPECT_EQ(withFrame.shadowAlphaStep, -20);
    EXPECT_EQ(withFrame.shadowWidth, 5);
    EXPECT_EQ(withFrame.hideAttachedAt, -1);
    EXPECT_EQ(withFrame.showAttachedAt, -1);
    EXPECT_TRUE(withFrame.notifyEdits);
    EXPECT_TRUE(withFrame.placeable);
    EXPECT_EQ(withFrame.getOwnerTag(), -1);
    EXPECT_EQ(withFrame.getOwnerIndex(), -1);
    EXPECT_STREQ(withFrame.getInfoText(), "no info");
    // The expected 2 equals this rectangle's height, 4 - 2.
    EXPECT_EQ(withFrame.getContentHeight(), 2);
}

// Visibility: the own flag, and with a page mask the bit of the control's page (bit n in word n / 32).
TEST_F(ControlTest, PageVisibility)
{
    // A row gives the control's own shown flag, whether a page mask is attached, its page and four
    // mask words, and the expected visibility. For example, page 33 uses word 33 / 32 = 1 and bit
    // 33 % 32 = 1, and page 127 uses word 3 and bit 31.
    struct Row
    {
        bool shown;
        bool withMask;
        int32_t page;
        uint32_t mask[4];
        bool visible;
    };
    const Row rows[] = {
        {true, false, 5, {0, 0, 0, 0}, true},
        {false, false, 5, {0, 0, 0, 0}, false},
        {true, true, 5, {1u << 5, 0, 0, 0}, true},
        {true, true, 5, {~(1u << 5), ~0u, ~0u, ~0u}, false},
        {false, true, 5, {~0u, ~0u, ~0u, ~0u}, false},
        {true, true, 33, {0, 1u << 1, 0, 0}, true},
        {true, true, 127, {0, 0, 0, 0x80000000u}, true},
        {true, true, 127, {~0u, ~0u, ~0u, 0x7FFFFFFFu}, false},
        {true, true, 96, {0, 0, 0, 1u}, true},
    };
    for (const Row& row : rows)
    {
        // The row is const and the control keeps only a pointer to the mask, so each iteration
        // gets a writable copy that lives as long as the control.
        uint32_t mask[4] = {row.mask[0], row.mask[1], row.mask[2], row.mask[3]};
        KwControl control(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr);
        control.setVisible(row.shown);
        control.pageIndex = row.page;
        if (row.withMask)
            control.pageMask = mask;
        EXPECT_EQ(control.isVisible(), row.visible) << "page " << row.page;
        CPoint inside(5, 5);
        long none = 0;
        // Visibility also decides input: a hidden control neither takes a press nor passes the hit
        // test.
        EXPECT_EQ(control.onMouseDown(inside, none), row.visible ? kMouseEventHandled : kMouseEventNotHandled);
        EXPECT_EQ(control.hitTest(inside), row.visible);
    }
}

TEST_F(ControlTest, DirtyWhenVisibleAndValueMovedOrMarked)
{
    KwControl control(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr);
    EXPECT_TRUE(control.isDirty()); // old value 1, value 0
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    // NaN compares unequal to the old value.
    control.setValue(NAN);
    EXPECT_TRUE(control.isDirty()); // a NaN counts as a change
    control.setDirty(false);
    control.setVisible(false);
    // Even a control that was just marked clean reports clean once it is hidden.
    EXPECT_FALSE(control.isDirty());
}

// placeNear: 10 pixels left of the anchor, or right of it when anchor.left - width < 11; centred vertically;
// negative edges clamped to 0.
TEST_F(ControlTest, PlaceNear)
{
    // A row gives the anchor rectangle and the expected place of a 30 x 20 control.
    struct Row
    {
        CRect anchor;
        CRect placed;
    };
    // Left placement ends 10 pixels before the anchor, so in row two the left edge is 41 - 10 - 30
    // = 1. Vertically, the control's centre lands on the anchor's centre: (50 + 70) / 2 - 20 / 2 =
    // 50.
    const Row rows[] = {
        {CRect(40, 50, 60, 70), CRect(70, 50, 100, 70)},  // 40 - 30 = 10: right
        {CRect(41, 50, 61, 70), CRect(1, 50, 31, 70)},    // 41 - 30 = 11: left
        {CRect(0, 50, 20, 70), CRect(30, 50, 60, 70)},    // at the frame's left edge: right
        {CRect(100, 0, 120, 4), CRect(60, 0, 90, 20)},    // near the top: top 0, not negative
        {CRect(100, 51, 120, 70), CRect(60, 50, 90, 70)}, // (70 - 51) / 2 = 9, 20 / 2 = 10
    };
    for (const Row& row : rows)
    {
        // A fresh control per row, since placeNear moves it.
        KwControl control(CRect(0, 0, 30, 20), nullptr, 0, frame.get(), nullptr);
        control.placeNear(row.anchor);
        EXPECT_EQ(control.getViewSize(), row.placed);
    }
    KwControl fixed(CRect(5, 5, 35, 25), nullptr, 0, frame.get(), nullptr);
    // With placeable cleared, placeNear leaves the control where it is.
    fixed.placeable = false;
    fixed.placeNear(CRect(100, 100, 120, 120));
    EXPECT_EQ(fixed.getViewSize(), CRect(5, 5, 35, 25));
}

// setBounds sets the view to the given rectangle and writes the mouse area, grown by mouseMargins,
// back into its argument.
TEST_F(ControlTest, SetBoundsHandsBackTheRectangleGrownByTheMargins)
{
    KwControl control(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr);
    CRect r(20, 30, 40, 50);
    control.setBounds(r);
    // With all margins at zero, the mouse area equals the bounds.
    EXPECT_EQ(control.getMouseableArea(), CRect(20, 30, 40, 50));
    // The margins are taken in the order left, top, right, bottom: 20 - 1 = 19, 30 - 2 = 28, 40 +
    // 3 = 43 and 50 + 4 = 54.
    control.mouseMargins[0] = 1;
    control.mouseMargins[1] = 2;
    control.mouseMargins[2] = 3;
    control.mouseMargins[3] = 4;
    CRect s(20, 30, 40, 50);
    control.setBounds(s);
    EXPECT_EQ(s, CRect(19, 28, 43, 54));
    EXPECT_EQ(control.getViewSize(), CRect(20, 30, 40, 50));
    EXPECT_EQ(control.getMouseableArea(), CRect(19, 28, 43, 54));
    // moveTo keeps the margins around the new bounds.
    control.moveTo(CRect(100, 100, 120, 120));
    EXPECT_EQ(control.getViewSize(), CRect(100, 100, 120, 120));
    EXPECT_EQ(control.getMouseableArea(), CRect(99, 98, 123, 124));
}

TEST_F(ControlTest, LooseFocusOfAControlThatIsNotModalChangesNothing)
{
    BoxControl* modal = addBox(CRect(0, 0, 10, 10), kRed);
    BoxControl* other = addBox(CRect(20, 0, 30, 10), kRed);
    modal->showModal(2);
    // The frame's CView dirty flag is cleared first, so any redraw that looseFocus requested would
    // show up in the check below.
    frame->CView::setDirty(false);
    other->looseFocus();
    EXPECT_EQ(frame->getModalView(), modal);
    EXPECT_FALSE(frame->CView::isDirty());
}

// The hover clocks against the frame clock: shown on the first idle tick strictly after the show time, hidden
// on the first tick strictly after the hide time.
TEST_F(ControlTest, HoverAttachedControlsFollowTheFrameClock)
{
    BoxControl* owner = addBox(CRect(100, 60, 120, 80), kRed);
    BoxControl* hint = addBox(CRect(0, 0, 30, 10), kRed);
    owner->attachShowOnHover(hint);
    EXPECT_FALSE(hint->isVisible());
    CPoint p(110, 70);
    long none = 0;
    owner->onMouseEntered(p, none);
    const int64_t entered = frame->frameClock;
    // Entering schedules the show 2 ms ahead of the frame clock; exiting schedules the hide 5 ms
    // ahead.
    EXPECT_EQ(owner->showAttachedAt, entered + 2);

    KwClock::advanceMs(2); // clock == show time: not yet
    frame->idle();
    EXPECT_FALSE(hint->isVisible());
    // One more millisecond passes the show time, so this idle shows the hint and clears
    // showAttachedAt back to -1.
    KwClock::advanceMs(1);
    frame->idle();
    EXPECT_TRUE(hint->isVisible());
    // The owner's left edge 100 leaves room on the left, so the hint goes to 100 - 10 - 30 = 60.
    // Its top is the owner's centre 70 minus half its height of 10, which gives 65.
    EXPECT_EQ(hint->getViewSize(), CRect(60, 65, 90, 75)); // placed left of the owner
    EXPECT_TRUE(owner->attachedShown);
    EXPECT_EQ(owner->showAttachedAt, -1);

    owner->onMouseExited(p, none);
    EXPECT_EQ(owner->hideAttachedAt, frame->frameClock + 5);
    KwClock::advanceMs(5);
    frame->idle();
    EXPECT_TRUE(hint->isVisible()); // equal to the hide time: still shown
    KwClock::advanceMs(1);
    frame->idle();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(owner->attachedShown);
}

TEST_F(ControlTest, ShowAttachedRules)
{
    // Only bit 0 is set, so page 3 of offPage stays hidden whatever its own flag says.
    uint32_t mask[4] = {1u, 0, 0, 0};
    BoxControl* owner = addBox(CRect(100, 60, 120, 80), kRed);
    BoxControl* offPage = addBox(CRect(0, 0, 5, 5), kRed);
    BoxControl* onPress = addBox(CRect(0, 0, 5, 5), kRed);
    offPage->pageMask = mask;
    offPage->pageIndex = 3; // bit clear
    owner->attachShowOnPress(offPage);
    owner->attachShowOnPress(onPress);
    // A pending show time is set so the test can see showAttached clear it.
    owner->showAttachedAt = 5;
    owner->showAttached(); // empty hover list: clocks reset, shown set
    EXPECT_FALSE(offPage->isVisible());
    EXPECT_TRUE(onPress->isVisible());
    EXPECT_TRUE(owner->attachedShown);
    EXPECT_EQ(owner->showAttachedAt, -1);

    // This hover control is made visible before showAttached runs, which is how the test checks
    // that a control already shown is not placed again.
    BoxControl* hover = addBox(CRect(0, 0, 5, 5), kRed);
    owner->attachShowOnHover(hover);
    hover->setVisible(true);
    owner->showAttached(); // already visible: neither moved nor re-shown
    EXPECT_EQ(hover->getViewSize(), CRect(0, 0, 5, 5));

    // Opening any control modally hides every attached control in the frame.
    BoxControl* modal = addBox(CRect(10, 10, 20, 20), kRed);
    // showModal is called on a control unrelated to owner, yet owner's attached controls are
    // hidden and attachedShown is cleared.
    modal->showModal(2);
    EXPECT_FALSE(onPress->isVisible());
    EXPECT_FALSE(hover->isVisible());
    EXPECT_FALSE(owner->attachedShown);
}

// A page switch copies the template's bits first..last into the mask on release.
TEST_F(ControlTest, PageSwitchCopiesTheTemplateRange)
{
    // The mask shows page 5 only, and the template sets pages 4 and 6. Copying bits 4..6 therefore
    // sets 4 and 6 and clears 5.
    uint32_t mask[4] = {1u << 5, 0, 0, 0};
    const uint32_t templ[4] = {(1u << 4) | (1u << 6), 0, 0, 0};
    auto* page = new KwPageSwitch(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr);
    frame->addView(page);
    page->pageMask = mask;
    page->pageTemplate = templ;
    page->pageIndex = 5; // its own page is shown
    page->firstPage = 4;
    page->lastPage = 6;
    CPoint p(5, 5);
    EXPECT_EQ(page->onMouseUp(p, kLButton), kMouseEventHandled); // a button still reported: nothing
    EXPECT_EQ(mask[0], 1u << 5);
    EXPECT_EQ(page->onMouseUp(p, 0), kMouseEventHandled);
    EXPECT_EQ(mask[0], (1u << 4) | (1u << 6));
    // When firstPage is after lastPage, the range is empty and the cleared mask stays 0.
    page->firstPage = 7;
    page->lastPage = 6; // first after last: nothing
    mask[0] = 0;
    page->onMouseUp(p, 0);
    EXPECT_EQ(mask[0], 0u);
}

TEST(KwTypeNamesTest, BothButtonSpellingsNameTheButton)
{
    // Matching is case-exact: only the two button spellings pass, null is rejected, and the
    // container name has one accepted spelling.
    EXPECT_TRUE(isKwButtonTypeName("KwBUTTON"));
    EXPECT_TRUE(isKwButtonTypeName("KWBUTTON"));
    EXPECT_FALSE(isKwButtonTypeName("KwButton"));
    EXPECT_FALSE(isKwButtonTypeName(nullptr));
    EXPECT_TRUE(isKwViewContainerTypeName("KwVC"));
    EXPECT_FALSE(isKwViewContainerTypeName("KWVC"));
}

namespace
{
// getParameter returns index × 0.01, so the recorded value before the change tells which parameter
// was read: 12 gives 0.12.
struct UndoPlugin : KwUndoPlugin
{
    float getParameter(int32_t index) override { return index * 0.01f; }
    void setParameter(int32_t, float) override {}
    void writePresetFile(KwChunk&, int, KwPresetRecord*) override {}
    int loadPresetChunk(KwChunk&, int) override { return 0; }
};

// The owner returns whatever info pointer the test sets, so the test can drop it to null later.
struct InfoOwner : KwFrameOwner
{
    KwSystemInfo* info = nullptr;
    KwSystemInfo* getSystemInfo() override { return info; }
};
} // namespace

// The undo hook reaches the undo manager through the frame's owner; mode 0 records nothing.
TEST(ControlUndo, HookRecordsByUndoMode)
{
    UndoPlugin plugin;
    KwUndoManager manager;
    manager.plugin = &plugin;
    // Parameter 12 is both undoable and the control's tag.
    manager.undoableParameters = {12};
    KwSystemInfo info(1, nullptr, nullptr, &manager);
    InfoOwner owner;
    owner.info = &info;
    KwFrame frame(CRect(0, 0, 50, 50), nullptr, &owner);
    KwControl control(CRect(0, 0, 10, 10), nullptr, 12, &frame, nullptr);
    // The control's default undo mode records nothing, even though the parameter is undoable.
    recordUndoForControl(&control);
    EXPECT_TRUE(manager.steps.empty());
    control.undoMode = KwControl::kUndoParameter;
    recordUndoForControl(&control);
    ASSERT_EQ(manager.steps.size(), 1u);
    EXPECT_EQ(manager.steps[0]->parameter, 12);
    EXPECT_FLOAT_EQ(manager.steps[0]->valueBefore, 0.12f);
    owner.info = nullptr;
    recordUndoForControl(&control); // no system information: nothing
    EXPECT_EQ(manager.steps.size(), 1u);
}

} // namespace KW_TEST_FILE_ID
