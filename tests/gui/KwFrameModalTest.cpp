#include "tests/gui/KwGuiTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr CColor kRed{200, 0, 0, 255};
constexpr CColor kGreen{0, 200, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};

struct FrameModal : FrameFixture
{
    // A panel at (50, 40)-(130, 100) with one child box at (60, 50)-(80, 70), and a box on the frame below the
    // panel's outside at (150, 10)-(190, 40).
    void build(int32_t kind)
    {
        panel.reset(makePanel(CRect(50, 40, 130, 100)));
        child = new BoxControl(CRect(0, 0, 20, 20), frame.get(), kGreen, 7);
        panel->addChildAt(child, 10, 10);
        below = addBox(CRect(150, 10, 190, 40), kBlue, 3);
        panel->showModal(kind);
    }
    bool open() const { return frame->getModalView() == panel.get() && frame->isChild(panel.get()); }

    PanelPtr panel;
    BoxControl* child = nullptr;
    BoxControl* below = nullptr;
};
} // namespace

// One row per modal kind: where a click lands (outside on the control below, or on the panel's bare
// background), what the click returns, whether the panel is still open and whether the control below got it.
TEST_F(FrameModal, MouseDownRoutingByModalKind)
{
    struct Row
    {
        int32_t kind;
        bool outside;
        CMouseEventResult result;
        bool stillOpen;
        bool belowGotIt;
        int32_t clickPassed;
    };
    const Row rows[] = {
        // Kinds 0 and 6: outside the client rectangle goes to the normal routing, the panel stays.
        {0, true, kMouseEventHandled, true, true, 0},
        {6, true, kMouseEventHandled, true, true, 0},
        {0, false, kMouseEventNotHandled, true, false, 0},
        // Kinds 7 and 8: outside passes the click on and marks it; the panel stays open.
        {7, true, kMouseEventHandled, true, true, 1},
        {8, true, kMouseEventHandled, true, true, 1},
        // Kind 9: outside closes it and the same click reaches the control below.
        {9, true, kMouseEventHandled, false, true, 0},
        {9, false, kMouseEventNotHandled, true, false, 0},
        // Kinds 1 to 5 take every click themselves and close by their own rules.
        {1, true, kMouseEventNotHandled, true, false, 0},
        {2, true, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
        {2, false, kMouseEventNotHandled, true, false, 0},
        {3, true, kMouseEventNotHandled, true, false, 0},
        {3, false, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
        {4, true, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
        {4, false, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
        {5, true, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
        {5, false, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + (row.outside ? " outside" : " inside"));
        build(row.kind);
        const CMouseEventResult result = row.outside ? down(160, 20) : down(120, 90);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(open(), row.stillOpen);
        EXPECT_EQ(below->downs, row.belowGotIt ? 1 : 0);
        EXPECT_EQ(frame->clickPassedModal, row.clickPassed);
        EXPECT_EQ(child->downs, 0);
        up(row.outside ? 160 : 120, row.outside ? 20 : 90);
        panel.reset();
        frame->removeView(below);
    }
}

TEST_F(FrameModal, ClickPassedByKindSevenKeepsReleaseAndMovesOnTheNormalRoute)
{
    build(7);
    EXPECT_EQ(down(160, 20), kMouseEventHandled);
    EXPECT_EQ(move(165, 25, kLButton), kMouseEventHandled);
    EXPECT_EQ(up(165, 25), kMouseEventHandled);
    EXPECT_EQ(below->moves, 1);
    EXPECT_EQ(below->ups, 1);
    EXPECT_TRUE(open());
    // The next mouse-down clears the mark, and a move goes to the panel again.
    down(120, 90);
    EXPECT_EQ(frame->clickPassedModal, 0);
    EXPECT_EQ(move(120, 90), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}

// One row per close mode: a press on the child or on the bare panel, then the release inside or outside.
TEST_F(FrameModal, MouseUpCloseModes)
{
    struct Row
    {
        int32_t kind;
        bool pressChild;
        bool releaseOutside;
        CMouseEventResult upResult;
        bool stillOpen;
    };
    const Row rows[] = {
        {5, true, false, kMouseEventHandled, false},  // kind 5 closes on every release, after a child's press too
        {8, false, false, kMouseEventHandled, false}, // kind 8 closes when no child took the press
        {8, true, false, kMouseEventHandled, true},
        {6, false, true, kMouseEventHandled, false}, // kind 6 closes on a release outside, reported handled
        {6, true, false, kMouseEventHandled, true},
        {1, true, false, kMouseEventHandled, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        build(row.kind);
        if (row.pressChild)
        {
            EXPECT_EQ(down(65, 55), kMouseEventHandled);
        }
        else
            down(120, 90);
        ASSERT_TRUE(open());
        EXPECT_EQ(up(row.releaseOutside ? 10 : 120, row.releaseOutside ? 140 : 90), row.upResult);
        EXPECT_EQ(open(), row.stillOpen);
        EXPECT_EQ(child->ups, row.pressChild ? 1 : 0);
        panel.reset();
        frame->removeView(below);
    }
}

TEST_F(FrameModal, ClosingRestoresTheDisplacedViewAndRequestsAFullRedraw)
{
    PanelPtr first(makePanel(CRect(10, 10, 60, 60)));
    PanelPtr second(makePanel(CRect(20, 20, 80, 80)));
    float firstOpen = 0.0f;
    first->openIndicator = &firstOpen;
    first->showModal(2);
    EXPECT_EQ(firstOpen, 1.0f);
    second->showModal(2);
    EXPECT_EQ(second->previousModal, first.get());
    EXPECT_EQ(frame->getChildren().back(), second.get()); // topmost
    second->close();
    EXPECT_EQ(frame->getModalView(), first.get());
    EXPECT_TRUE(frame->fullRedrawRequested);
    EXPECT_FALSE(frame->isChild(second.get()));
    EXPECT_FALSE(second->isVisible());
    first->close();
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(firstOpen, 0.0f);
    frame->idle();
    EXPECT_FALSE(frame->fullRedrawRequested);
}

TEST_F(FrameModal, KindsSevenAndEightLeaveNoChainBehind)
{
    PanelPtr first(makePanel(CRect(10, 10, 60, 60)));
    PanelPtr popup(makePanel(CRect(20, 20, 80, 80)));
    first->showModal(2);
    popup->showModal(7);
    EXPECT_EQ(popup->previousModal, nullptr);
    popup->close();
    EXPECT_EQ(frame->getModalView(), nullptr);
    // The panel it displaced stays open, no longer modal.
    EXPECT_TRUE(frame->isChild(first.get()));
}

// Faults of the modal chain that the frame mends: a view closed out of turn, a view destroyed while another
// is above it, a view shown again while already in the chain, and more than eight stacked views at the
// frame's end.
TEST_F(FrameModal, ModalChainNeverDangles)
{
    PanelPtr a(makePanel(CRect(10, 10, 60, 60)));
    PanelPtr b(makePanel(CRect(20, 20, 80, 80)));
    a->showModal(2);
    b->showModal(2);
    a->close(); // out of turn, while b is on top
    EXPECT_EQ(b->previousModal, nullptr);
    b->close();
    EXPECT_EQ(frame->getModalView(), nullptr); // a does not come back closed and hidden

    a->showModal(2);
    b->showModal(2);
    a.reset(); // destroyed below b
    b->close();
    EXPECT_EQ(frame->getModalView(), nullptr);

    PanelPtr c(makePanel(CRect(30, 30, 90, 90)));
    b->showModal(2);
    c->showModal(2);
    b->showModal(2); // again, while further down the chain: it moves to the top, no loop
    EXPECT_EQ(frame->modalChainLength(), 2);
    EXPECT_EQ(b->previousModal, c.get());
    EXPECT_EQ(c->previousModal, nullptr);
    b->showModal(2); // again, while on top: no link to itself
    EXPECT_EQ(b->previousModal, c.get());
    b->close();
    c->close();
    EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(FrameModal, DestroyedFrameClosesEveryStackedModalView)
{
    std::vector<PanelPtr> panels;
    std::vector<float> openFlags(12, 0.0f);
    for (int i = 0; i < 12; ++i)
    {
        panels.emplace_back(makePanel(CRect(i, i, 40 + i, 40 + i)));
        panels.back()->openIndicator = &openFlags[static_cast<std::size_t>(i)];
        panels.back()->showModal(2);
    }
    EXPECT_EQ(frame->modalChainLength(), 12);
    frame.reset();
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(openFlags[static_cast<std::size_t>(i)], 0.0f) << i;
        EXPECT_EQ(panels[static_cast<std::size_t>(i)]->previousModal, nullptr) << i;
        EXPECT_EQ(panels[static_cast<std::size_t>(i)]->getControlFrame(), nullptr)
            << i; // outlives the frame, forgets it
    }
}

// The frame clamps a shown panel into its own rectangle: right and bottom edges as the kit does, and
// never to a negative left or top, where the panel's corner could not be reached.
TEST_F(FrameModal, ShownPanelIsPlacedInsideTheFrame)
{
    struct Row
    {
        CPoint asked;
        CPoint placed;
    };
    const Row rows[] = {
        {CPoint(10, 20), CPoint(10, 20)},
        {CPoint(170, 20), CPoint(120, 20)}, // right edge meets the frame's right edge (200 - 80)
        {CPoint(10, 140), CPoint(10, 90)},  // bottom edge meets the frame's bottom (150 - 60)
        {CPoint(-30, -10), CPoint(0, 0)},   // left of and above the frame
        {CPoint(-30, 140), CPoint(0, 90)},
    };
    for (const Row& row : rows)
    {
        PanelPtr panel(makePanel(CRect(0, 0, 80, 60)));
        BoxControl* inner = new BoxControl(CRect(0, 0, 10, 10), frame.get(), kRed);
        panel->addChildAt(inner, 5, 5);
        CPoint where = row.asked;
        panel->showModal(2, &where);
        EXPECT_EQ(where, row.placed);
        EXPECT_EQ(panel->getViewSize(), CRect(row.placed.x, row.placed.y, row.placed.x + 80, row.placed.y + 60));
        EXPECT_EQ(inner->getViewSize().left, row.placed.x + 5);
        EXPECT_EQ(inner->getViewSize().top, row.placed.y + 5);
    }
}

TEST_F(FrameModal, ModalViewThatIsNoContainerTakesEveryEvent)
{
    BoxControl* box = addBox(CRect(10, 10, 30, 30), kRed);
    BoxControl* other = addBox(CRect(100, 100, 120, 120), kBlue);
    box->showModal(1);
    EXPECT_EQ(down(110, 110), kMouseEventNotHandled); // outside the modal box: it still gets the event
    EXPECT_EQ(other->downs, 0);
    EXPECT_EQ(down(20, 20), kMouseEventHandled);
    EXPECT_EQ(box->downs, 1);
    box->looseFocus();
    EXPECT_EQ(down(110, 110), kMouseEventHandled);
    EXPECT_EQ(other->downs, 1);
}

} // namespace KW_TEST_FILE_ID
