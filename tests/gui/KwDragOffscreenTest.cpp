/*
 * Tests two controls. KwDragImage follows the pointer while the left button is held, reports to
 * its listener and returns to its start rectangle on release. KwOffScreenContainer paints its
 * children into a picture once, copies that picture on later draws and hands presses and updates
 * to its children in its own coordinates.
 */
#include "framework/gui/KwDragImage.h"
#include "framework/gui/KwOffScreenContainer.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using DragImageTest = FrameFixture;
using OffscreenTest = FrameFixture;

TEST_F(DragImageTest, DragReportsAndSpringsBack)
{
    RecordingListener listener;
    // The drag image is added to the frame as a view rather than kept on the stack.
    auto* drag = new KwDragImage(CRect(10, 10, 30, 30), &listener, 0, frame.get(), nullptr);
    frame->addView(drag);
    EXPECT_EQ(drag->typeCode, KwControl::kTypeImage);
    EXPECT_EQ(drag->drawStyle, 2);
    CPoint p(15, 15);
    EXPECT_EQ(drag->onMouseDown(p, kLButton), kMouseEventHandled);
    CPoint q(25, 18);
    drag->onMouseMoved(q, kLButton);
    // Moving from (15, 15) to (25, 18) shifts the rectangle by (10, 3).
    EXPECT_EQ(drag->getViewSize(), CRect(20, 13, 40, 33));
    CPoint r(35, 28);
    drag->onMouseMoved(r, kLButton);
    CPoint s(50, 50);
    drag->onMouseMoved(s, 0); // no button: no report, no move
    EXPECT_EQ(drag->getViewSize(), CRect(30, 23, 50, 43));
    EXPECT_EQ(drag->onMouseUp(r, 0), kMouseEventHandled);
    EXPECT_EQ(drag->getViewSize(), CRect(10, 10, 30, 30));
    // The recorded -1, 0, 0, 1 line up with the press, the two moves with the button held, and the
    // release.
    EXPECT_EQ(listener.values, (std::vector<float>{-1.0f, 0.0f, 0.0f, 1.0f}));
    CPoint outside(5, 5);
    EXPECT_EQ(drag->onMouseDown(outside, kLButton), kMouseEventNotHandled);
}

// Invisible at rest; hovered with a hover alpha it shows faded; while dragged it shows whole.
TEST_F(DragImageTest, DrawnOnlyWhenHoveredOrDragged)
{
    BitmapPtr picture = makeSolid(20, 20, rgb(240, 0, 0));
    KwDragImage drag(CRect(0, 0, 20, 20), nullptr, 0, frame.get(), picture.get());
    KwPixelSurface surface(20, 20);
    CDrawContext context(&surface);
    surface.clear(0xFF000000u);
    drag.draw(&context);
    EXPECT_EQ(rgbAt(surface, 10, 10), 0u);
    CPoint p(10, 10);
    drag.onMouseEntered(p, 0);
    drag.draw(&context); // hover alpha 0: still invisible
    EXPECT_EQ(rgbAt(surface, 10, 10), 0u);
    drag.hoverAlpha = 128;
    // A hover alpha of 128 blends the red 240 over black to about half, hence the bounds 100..140.
    drag.draw(&context);
    const int red = static_cast<int>((surface.pixel(10, 10) >> 16) & 0xFF);
    EXPECT_GT(red, 100);
    EXPECT_LT(red, 140);
    drag.onMouseDown(p, kLButton);
    drag.onMouseExited(p, 0); // leaving clears hover even during a drag
    EXPECT_FALSE(drag.hovered);
    drag.draw(&context);
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(240, 0, 0));
}

// Children are painted once; a later change does not show until the picture is remade, but a child added
// later shows at once.
TEST_F(OffscreenTest, PaintsOnceAndCopies)
{
    // The container is not added to the frame, so it is released with forget at the end.
    auto* container = new KwOffScreenContainer(CRect(20, 10, 60, 30), nullptr, 0, frame.get());
    auto* first = new BoxControl(CRect(0, 0, 20, 20), nullptr, CColor{255, 0, 0, 255});
    container->addChild(first);
    KwPixelSurface surface(80, 40);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    container->draw(&context);
    EXPECT_TRUE(container->isPainted());
    EXPECT_EQ(rgbAt(surface, 25, 15), rgb(255, 0, 0));
    // The child's colour changes, but the cached picture still shows red.
    first->paint = CColor{0, 0, 255, 255};
    container->draw(&context);
    EXPECT_EQ(rgbAt(surface, 25, 15), rgb(255, 0, 0));
    container->addChild(new BoxControl(CRect(20, 0, 40, 20), nullptr, CColor{0, 255, 0, 255}));
    container->draw(&context);
    EXPECT_EQ(rgbAt(surface, 45, 15), rgb(0, 255, 0));
    CRect r(0, 0, 80, 40);
    // setBounds with a larger rectangle leaves the container's view size unchanged.
    container->setBounds(r);
    EXPECT_EQ(container->getViewSize(), CRect(20, 10, 60, 30));
    container->forget();
}

TEST_F(OffscreenTest, PressesGoToChildrenInContainerCoordinates)
{
    KwOffScreenContainer empty(CRect(20, 10, 60, 30), nullptr, 0, frame.get());
    CPoint p(25, 15);
    // Even with no child, the point is moved into container coordinates: (25 - 20, 15 - 10) = (5,
    // 5).
    EXPECT_EQ(empty.onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(p, CPoint(5, 5));

    KwOffScreenContainer container(CRect(20, 10, 60, 30), nullptr, 0, frame.get());
    auto* child = new BoxControl(CRect(0, 0, 10, 10), nullptr, CColor{255, 0, 0, 255});
    container.addChild(child);
    CPoint q(25, 15);
    // The translated point (5, 5) falls inside the child at (0, 0, 10, 10), so the child takes the
    // press.
    EXPECT_EQ(container.onMouseDown(q, kLButton), kMouseEventHandled);
    EXPECT_EQ(child->downs, 1);
    // updateView is passed on to each child.
    container.updateView();
    EXPECT_EQ(child->updates, 1);
}
} // namespace

} // namespace KW_TEST_FILE_ID
