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
using ContainerTest = FrameFixture;

// Counts destructions, to show who owns a child.
struct CountedBox : BoxControl
{
    CountedBox(const CRect& r, KwFrame* f, int* counter) : BoxControl(r, f, CColor{1, 2, 3, 255}), deaths(counter) {}
    ~CountedBox() override { ++*deaths; }
    int* deaths;
};
} // namespace

TEST_F(ContainerTest, DefaultsAndTypeName)
{
    PanelPtr panel(new KwViewContainer(CRect(0, 0, 10, 10), nullptr, 0, frame.get()));
    EXPECT_EQ(panel->typeCode, 10);
    EXPECT_EQ(panel->defaultMode, 10);
    EXPECT_EQ(panel->getOwnerTag(), -1);
    EXPECT_EQ(panel->getOwnerValue(), -1);
    EXPECT_TRUE(panel->hitThroughChildren);
    EXPECT_TRUE(panel->isContainer());
    EXPECT_TRUE(panel->isTypeOf("KwVC"));
    EXPECT_FALSE(panel->isTypeOf("CView"));
    EXPECT_FALSE(panel->isTypeOf("CControl"));
    // Without children: clean unless marked, keys unanswered, wheel refused.
    panel->setDirty(false);
    EXPECT_FALSE(panel->isDirty());
    VstKeyCode key;
    EXPECT_EQ(panel->onKeyDown(key), -1);
    EXPECT_FALSE(panel->onWheel(CPoint(5, 5), 1.0f, 0));
    // Its bare background does not hit while children decide.
    EXPECT_FALSE(panel->hitTest(CPoint(5, 5)));
    panel->hitThroughChildren = false;
    EXPECT_TRUE(panel->hitTest(CPoint(5, 5)));
}

TEST_F(ContainerTest, ChildrenFollowTheContainer)
{
    PanelPtr panel(new KwViewContainer(CRect(10, 10, 110, 90), nullptr, 0, frame.get()));
    auto* placed = new BoxControl(CRect(0, 0, 20, 10), frame.get(), kRed, 1);
    placed->mouseMargins[0] = 2;
    CRect own(0, 0, 20, 10);
    placed->setBounds(own); // the margin now widens the mouseable area
    panel->addChildAt(placed, 5, 6);
    EXPECT_EQ(placed->getViewSize(), CRect(15, 16, 35, 26));
    EXPECT_EQ(placed->getParentView(), panel.get());
    auto* unplaced = new BoxControl(CRect(70, 70, 80, 80), frame.get(), kRed, 2);
    panel->addChildAt(unplaced, KwViewContainer::kNoPosition, 0);
    EXPECT_EQ(unplaced->getViewSize(), CRect(70, 70, 80, 80)); // stays where it was
    int32_t x = -1, y = -1;
    EXPECT_EQ(panel->findChildRecord(unplaced, &x, &y), 1u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // Resizing without moving the top-left leaves the children alone.
    CRect bigger(10, 10, 150, 120);
    panel->setBounds(bigger);
    EXPECT_EQ(placed->getViewSize(), CRect(15, 16, 35, 26));
    // Moving moves every child by the same distance; the one without a position goes to the corner.
    CRect moved(40, 30, 180, 140);
    panel->setBounds(moved);
    EXPECT_EQ(placed->getViewSize(), CRect(45, 36, 65, 46));
    EXPECT_EQ(placed->getMouseableArea(), CRect(43, 36, 65, 46)); // margin kept
    EXPECT_EQ(unplaced->getViewSize(), CRect(40, 30, 50, 40));

    // A child's moveTo lands in the container's record.
    placed->moveTo(CRect(100, 100, 120, 110));
    EXPECT_EQ(panel->findChildRecord(placed, &x, &y), 0u);
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 70);
    EXPECT_EQ(placed->getViewSize(), CRect(100, 100, 120, 110));

    panel->addChildCentered(new BoxControl(CRect(0, 0, 31, 5), frame.get(), kRed, 3), 2);
    EXPECT_EQ(panel->findChildRecordByTag(3)->x, 140 / 2 - 31 / 2);

    panel->setChildSizeByTag(1, 50, -1); // width only
    EXPECT_EQ(placed->getViewSize(), CRect(100, 100, 150, 110));
    panel->setChildSizeByTag(1, 10, 4);
    EXPECT_EQ(placed->getViewSize(), CRect(100, 100, 110, 104));
    panel->setChildPositionByTag(CPoint(50, 60), 1);
    EXPECT_EQ(placed->getViewSize(), CRect(50, 60, 60, 64));
    EXPECT_EQ(panel->findChildRecordByTag(1)->x, 10);
    EXPECT_EQ(panel->findChildRecordByTag(1)->y, 30);
    panel->setChildSizeByTag(99, 1, 1); // no such tag: nothing
    EXPECT_EQ(panel->findChildByTypeCode(10), nullptr);
}

TEST_F(ContainerTest, DestroyingTheContainerDestroysItsChildren)
{
    int deaths = 0;
    {
        PanelPtr panel(new KwViewContainer(CRect(0, 0, 50, 50), nullptr, 0, frame.get()));
        panel->addChildAt(new CountedBox(CRect(0, 0, 5, 5), frame.get(), &deaths), 1, 1);
        panel->addChildAt(new CountedBox(CRect(0, 0, 5, 5), frame.get(), &deaths), KwViewContainer::kNoPosition, 0);
        auto* kept = new CountedBox(CRect(0, 0, 5, 5), frame.get(), &deaths);
        panel->addChildAt(kept, 2, 2);
        panel->removeChild(kept); // out of the list, not destroyed
        EXPECT_EQ(deaths, 0);
        kept->forget();
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 3);
}

TEST_F(ContainerTest, MouseRoutingToChildren)
{
    PanelPtr panel(makePanel(CRect(20, 20, 120, 120), 3));
    auto* lower = new BoxControl(CRect(0, 0, 40, 40), frame.get(), kRed);
    auto* upper = new BoxControl(CRect(0, 0, 40, 40), frame.get(), kGreen);
    panel->addChildAt(lower, 0, 0);
    panel->addChildAt(upper, 20, 20);
    panel->showModal(2);
    EXPECT_EQ(panel->mode, 3); // the default mode replaces the kind asked for

    // The topmost child under the point takes the press and then the moves and the release.
    EXPECT_EQ(down(50, 50), kMouseEventHandled);
    EXPECT_EQ(upper->downs, 1);
    EXPECT_EQ(lower->downs, 0);
    EXPECT_EQ(panel->getCapturedChild(), upper);
    EXPECT_EQ(move(55, 55, kLButton), kMouseEventHandled);
    EXPECT_EQ(upper->moves, 1);
    EXPECT_EQ(up(55, 55), kMouseEventHandled);
    EXPECT_EQ(upper->ups, 1);
    EXPECT_EQ(panel->getCapturedChild(), nullptr);

    // A child answering 3 stops the search at once, and no close test runs.
    upper->downAnswer = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    EXPECT_EQ(down(50, 50), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(frame->getModalView(), panel.get());
    // Mode 3: a click outside returns 2 and keeps it; one on the bare background closes it with 3.
    EXPECT_EQ(down(150, 140), kMouseEventNotHandled);
    EXPECT_EQ(frame->getModalView(), panel.get());
    EXPECT_EQ(down(110, 110), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(frame->isChild(panel.get()));
}

TEST_F(ContainerTest, OwnerTagAndShowCallback)
{
    PanelPtr panel(makePanel(CRect(0, 0, 30, 30)));
    struct Seen
    {
        int calls = 0;
        int owner = 0;
    } seen;
    panel->showCallbackData = &seen;
    panel->showCallback = [](KwViewContainer* c, void* data)
    {
        auto* s = static_cast<Seen*>(data);
        ++s->calls;
        s->owner = c->getOwnerTag();
    };
    panel->showModal(2, nullptr, 42);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.owner, 42);
}

TEST_F(ContainerTest, WheelKeysAndDragGoToChildren)
{
    PanelPtr panel(new KwViewContainer(CRect(0, 0, 100, 100), nullptr, 0, frame.get()));
    auto* a = new BoxControl(CRect(0, 0, 50, 50), frame.get(), kRed);
    auto* b = new BoxControl(CRect(0, 0, 50, 50), frame.get(), kRed);
    panel->addChildAt(a, 0, 0);
    panel->addChildAt(b, 25, 25);
    b->takesWheel = false;
    EXPECT_TRUE(panel->onWheel(CPoint(30, 30), 1.0f, 0)); // b refuses, a below it takes it
    EXPECT_EQ(b->wheels, 1);
    EXPECT_EQ(a->wheels, 1);
    EXPECT_FALSE(panel->onWheel(CPoint(70, 70), 1.0f, 0));

    CDragContainer drag("x");
    panel->onDragEnter(&drag, CPoint(10, 10));
    EXPECT_EQ(panel->getDragChild(), a);
    panel->onDragMove(&drag, CPoint(60, 60));
    EXPECT_EQ(panel->getDragChild(), b);
    panel->onDragMove(&drag, CPoint(90, 5));
    EXPECT_EQ(panel->getDragChild(), nullptr);
    EXPECT_FALSE(panel->onDrop(&drag, CPoint(90, 5)));
}

// A child placed left of its container may draw there, by its own offset; the widening of the clip does not
// carry over to the children after it.
TEST_F(ContainerTest, NegativeOffsetWidensTheClipForThatChildOnly)
{
    PanelPtr panel(new KwViewContainer(CRect(50, 20, 150, 100), nullptr, 0, frame.get()));
    panel->addChildAt(new BoxControl(CRect(0, 0, 20, 10), frame.get(), kRed), -20, 0);  // 30..50
    panel->addChildAt(new BoxControl(CRect(0, 0, 20, 10), frame.get(), kGreen), 0, 20); // 50..70
    KwPixelSurface surface(200, 150);
    surface.clear(0xFFFFFFFFu);
    CDrawContext context(&surface);
    context.setClipRect(CRect(60, 0, 200, 150));
    panel->draw(&context);
    surface.writePng(snapshotPath("container-negative-offset"));
    EXPECT_EQ(rgbAt(surface, 35, 25), 0xFFFFFFu); // left of the widened clip
    EXPECT_EQ(rgbAt(surface, 45, 25), rgb(200, 0, 0));
    EXPECT_EQ(rgbAt(surface, 55, 45), 0xFFFFFFu); // the next child keeps the original clip
    EXPECT_EQ(rgbAt(surface, 65, 45), rgb(0, 200, 0));
}

TEST_F(ContainerTest, OffscreenBufferIsCopiedToTheScreen)
{
    PanelPtr panel(new KwViewContainer(CRect(10, 10, 50, 40), nullptr, 0, frame.get()));
    panel->drawStyle = KwControl::kStyleFill;
    panel->fillColor = kGreen;
    panel->offscreen = new COffscreenContext(frame.get(), 200, 150);
    KwPixelSurface surface(200, 150);
    surface.clear(0xFFFFFFFFu);
    CDrawContext context(&surface);
    panel->draw(&context);
    EXPECT_EQ(rgbAt(*panel->offscreen->getSurface(), 20, 20), rgb(0, 200, 0));
    EXPECT_EQ(rgbAt(surface, 20, 20), rgb(0, 200, 0));
    EXPECT_EQ(rgbAt(surface, 50, 40), 0xFFFFFFu);
}

} // namespace KW_TEST_FILE_ID
