#include "framework/gui/KwDrawHelpers.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr CColor kRed{200, 0, 0, 255};
constexpr CColor kGreen{0, 200, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};
constexpr CColor kYellow{220, 200, 0, 255};
using FrameTest = FrameFixture;

// Channels of 0xRRGGBB within one step of the expected ones (Cairo rounds blends its own way).
::testing::AssertionResult near(uint32_t actual, uint32_t expected)
{
    for (int shift : {0, 8, 16})
    {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 1)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// A frame with a panel holding a nested panel and controls, drawn and probed pixel by pixel.
TEST_F(FrameTest, NestedContainersDrawIntoTheSurface)
{
    addBox(CRect(0, 0, 200, 10), kYellow); // a strip along the top
    auto* panel = new KwViewContainer(CRect(20, 20, 120, 100), nullptr, 0, frame.get());
    panel->drawStyle = KwControl::kStyleFill | KwControl::kStyleShadow;
    panel->fillColor = kRed;
    auto* inner = new KwViewContainer(CRect(0, 0, 40, 30), nullptr, 0, frame.get());
    inner->drawStyle = KwControl::kStyleFill;
    inner->fillColor = kBlue;
    inner->addChildAt(new BoxControl(CRect(0, 0, 10, 10), frame.get(), kGreen), 5, 5);
    panel->addChildAt(inner, 10, 10);
    auto* hidden = new BoxControl(CRect(0, 0, 10, 10), frame.get(), kYellow);
    hidden->setVisible(false);
    panel->addChildAt(hidden, 70, 60);
    frame->addView(panel);

    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    frame->draw(&context);
    surface.writePng(snapshotPath("frame-nested-containers"));

    EXPECT_EQ(rgbAt(surface, 100, 5), rgb(220, 200, 0));     // top strip
    EXPECT_EQ(rgbAt(surface, 150, 120), rgb(128, 128, 128)); // frame background
    EXPECT_EQ(rgbAt(surface, 25, 25), rgb(200, 0, 0));       // panel
    EXPECT_EQ(rgbAt(surface, 32, 32), rgb(0, 0, 200));       // inner panel at (30, 30)
    EXPECT_EQ(rgbAt(surface, 36, 36), rgb(0, 200, 0));       // its child at (35, 35)
    EXPECT_EQ(rgbAt(surface, 95, 85), rgb(200, 0, 0));       // the hidden child is not drawn
    EXPECT_EQ(rgbAt(surface, 119, 99), rgb(200, 0, 0));      // last pixel of the panel

    // The drop shadow: column k at x = right + k from y = top + k + 1, row k at y = bottom + k from
    // x = left + k + 1, black blended with 128 - 20k over the grey background.
    for (int k = 0; k < 5; ++k)
    {
        const double alpha = (128 - 20 * k) / 255.0;
        const auto grey = static_cast<uint8_t>(128 * (1.0 - alpha) + 0.5);
        EXPECT_TRUE(near(rgbAt(surface, 120 + k, 60), rgb(grey, grey, grey))) << k;
        EXPECT_TRUE(near(rgbAt(surface, 60, 100 + k), rgb(grey, grey, grey))) << k;
        EXPECT_EQ(rgbAt(surface, 120 + k, 20 + k), rgb(128, 128, 128)) << k; // above the column's start
    }
    EXPECT_EQ(rgbAt(surface, 125, 60), rgb(128, 128, 128));
}

TEST_F(FrameTest, ModalViewOutsideTheChildListIsDrawnOnTop)
{
    addBox(CRect(0, 0, 200, 150), kBlue);
    PanelPtr panel(makePanel(CRect(40, 40, 80, 80)));
    panel->drawStyle = KwControl::kStyleFill;
    panel->fillColor = kRed;
    panel->showModal(2);
    frame->CFrame::removeView(panel.get(), false); // modal, yet not a child
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    frame->drawRect(&context, CRect(30, 30, 60, 60));
    EXPECT_EQ(rgbAt(surface, 50, 50), rgb(200, 0, 0));
    EXPECT_EQ(rgbAt(surface, 35, 35), rgb(0, 0, 200));
    EXPECT_EQ(rgbAt(surface, 70, 70), 0u); // outside the update rectangle: untouched
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(FrameTest, ViewAtPointDescendsIntoContainersButNeverAnswersOne)
{
    BoxControl* back = addBox(CRect(0, 0, 200, 150), kBlue, 1);
    auto* panel = new KwViewContainer(CRect(20, 20, 120, 100), nullptr, 0, frame.get());
    auto* inner = new BoxControl(CRect(0, 0, 10, 10), frame.get(), kGreen, 2);
    panel->addChildAt(inner, 5, 5);
    frame->addView(panel);
    EXPECT_EQ(frame->getViewAt(CPoint(27, 27)), inner);
    EXPECT_EQ(frame->getViewAt(CPoint(60, 60)), back);   // the panel's bare part: the walk goes on below
    EXPECT_EQ(frame->getViewAt(CPoint(200, 150)), back); // edges included
    back->setVisible(false);
    EXPECT_EQ(frame->getViewAt(CPoint(60, 60)), nullptr);
}

TEST_F(FrameTest, ViewsAddedAfterTheTopLayerGoBelowIt)
{
    BoxControl* a = addBox(CRect(0, 0, 5, 5), kRed);
    BoxControl* top = addBox(CRect(0, 0, 5, 5), kRed);
    frame->topLayerView = top;
    BoxControl* later = addBox(CRect(0, 0, 5, 5), kRed);
    ASSERT_EQ(frame->getChildren().size(), 3u);
    EXPECT_EQ(frame->getChildren()[0], a);
    EXPECT_EQ(frame->getChildren()[1], later);
    EXPECT_EQ(frame->getChildren()[2], top);
    EXPECT_FALSE(frame->addView(later)); // already attached
    EXPECT_FALSE(frame->addView(nullptr));
}

TEST_F(FrameTest, WheelWalksDownAndStopsWhileAButtonHolds)
{
    BoxControl* lower = addBox(CRect(0, 0, 100, 100), kRed);
    BoxControl* upper = addBox(CRect(0, 0, 50, 50), kRed);
    upper->takesWheel = false;
    EXPECT_TRUE(frame->onWheel(CPoint(10, 10), 1.0f, 0));
    EXPECT_EQ(upper->wheels, 1);
    EXPECT_EQ(lower->wheels, 1);
    // A button held on a control: the wheel does nothing.
    EXPECT_EQ(down(10, 10), kMouseEventHandled);
    EXPECT_FALSE(frame->onWheel(CPoint(10, 10), 1.0f, kLButton));
    EXPECT_EQ(upper->wheels, 1);
    up(10, 10);
    // With a modal view, only it is asked.
    upper->showModal(2);
    EXPECT_FALSE(frame->onWheel(CPoint(60, 60), 1.0f, 0));
    EXPECT_EQ(lower->wheels, 1);
}

// While bit 127 of a page mask is set only page-100 controls get their idle update.
TEST_F(FrameTest, IdleSkipsOtherPagesWhileTheTopBitIsSet)
{
    uint32_t mask[4] = {~0u, ~0u, ~0u, 0};
    BoxControl* page100 = addBox(CRect(0, 0, 5, 5), kRed);
    BoxControl* page3 = addBox(CRect(0, 0, 5, 5), kRed);
    BoxControl* noMask = addBox(CRect(0, 0, 5, 5), kRed);
    page100->pageMask = page3->pageMask = mask;
    page100->pageIndex = 100;
    page3->pageIndex = 3;
    frame->idle();
    EXPECT_EQ(page100->updates, 1);
    EXPECT_EQ(page3->updates, 1);
    KwControl::assignPageBit(mask, 127, true);
    frame->idle();
    EXPECT_EQ(page100->updates, 2);
    EXPECT_EQ(page3->updates, 1);
    EXPECT_EQ(noMask->updates, 2);
}

TEST_F(FrameTest, IdleInvalidatesDirtyViewsAndPaintRedrawsThem)
{
    BoxControl* box = addBox(CRect(10, 10, 30, 30), kRed);
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    frame->draw(&context);
    frame->paintInvalid(&context); // drop what opening invalidated
    box->paint = kGreen;
    box->setDirty(true);
    frame->idle();
    EXPECT_EQ(frame->getInvalidRegion(), CRect(10, 10, 30, 30));
    RECT native;
    EXPECT_TRUE(TakeUpdateRect(window, &native));
    EXPECT_TRUE(frame->paintInvalid(&context));
    EXPECT_EQ(rgbAt(surface, 20, 20), rgb(0, 200, 0));
    EXPECT_FALSE(frame->paintInvalid(&context));
}

TEST_F(FrameTest, MouseDownTakesTheKeyboardFocus)
{
    SetFocus(nullptr);
    down(5, 5);
    EXPECT_EQ(GetFocus(), window);
}

TEST_F(FrameTest, HoverFollowsTheMouseThroughTheKitRouting)
{
    BoxControl* box = addBox(CRect(10, 10, 30, 30), kRed);
    move(20, 20);
    EXPECT_EQ(frame->getMouseOverView(), box);
    EXPECT_EQ(box->showAttachedAt, frame->frameClock + 2);
    move(100, 100);
    EXPECT_EQ(frame->getMouseOverView(), nullptr);
    EXPECT_EQ(box->hideAttachedAt, frame->frameClock + 5);
}

TEST_F(FrameTest, ContainerTracksTheChildUnderTheMouseOnIdle)
{
    auto* panel = new KwViewContainer(CRect(20, 20, 120, 100), nullptr, 0, frame.get());
    auto* a = new BoxControl(CRect(0, 0, 20, 20), frame.get(), kRed);
    panel->addChildAt(a, 0, 0);
    frame->addView(panel);
    int callbacks = 0;
    panel->updateCallbackData = &callbacks;
    panel->updateCallback = [](KwViewContainer*, void* data) { ++*static_cast<int*>(data); };
    KwInputState::instance().cursor = POINT{300 + 25, 200 + 25};
    frame->idle();
    EXPECT_EQ(panel->getHoverChild(), a);
    EXPECT_EQ(callbacks, 1);
    // While a button is down neither the tracking nor the callback runs.
    KwInputState::instance().keyDown[VK_LBUTTON] = true;
    KwInputState::instance().cursor = POINT{300 + 100, 200 + 90};
    frame->idle();
    EXPECT_EQ(panel->getHoverChild(), a);
    EXPECT_EQ(callbacks, 1);
    // Swapped buttons: the physical left button is the logical right one, still a button.
    KwInputState::instance().buttonsSwapped = true;
    EXPECT_EQ(frame->getCurrentMouseButtons() & (kLButton | kRButton), kRButton);
    KwInputState::instance().keyDown[VK_LBUTTON] = false;
    frame->idle();
    EXPECT_EQ(panel->getHoverChild(), nullptr);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(FrameTest, ClockIsTheSystemTimeInMilliseconds)
{
    KwClock::setMs(1'797'120'000'123); // 2026-12-13 00:00:00.123 UTC
    frame->idle();
    EXPECT_EQ(frame->frameClock, 1'797'120'000'123);
}

// A destroyed control leaves no pointer behind: not in the frame's hover, press or focus routing, not in its
// container's records.
TEST_F(FrameTest, DestroyedControlsLeaveTheRouting)
{
    auto* panel = new KwViewContainer(CRect(20, 20, 120, 100), nullptr, 0, frame.get());
    auto* child = new BoxControl(CRect(0, 0, 20, 20), frame.get(), kRed);
    auto* other = new BoxControl(CRect(0, 0, 20, 20), frame.get(), kRed);
    panel->addChildAt(child, 0, 0);
    panel->addChildAt(other, 40, 0);
    frame->addView(panel);
    move(25, 25);
    EXPECT_EQ(frame->getMouseOverView(), child);
    frame->setFocusView(child);
    child->forget();
    EXPECT_EQ(frame->getMouseOverView(), nullptr);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(panel->getChildren().size(), 1u);
    move(100, 140); // nothing left to tell that the mouse went away
    BoxControl* top = addBox(CRect(150, 100, 190, 140), kRed);
    EXPECT_EQ(down(160, 110), kMouseEventHandled);
    top->forget();
    EXPECT_EQ(up(160, 110), kMouseEventNotHandled);
}

// A control that takes the press keeps the mouse until the release, even when it does not handle moves.
TEST_F(FrameTest, PressedControlGetsTheReleaseAfterUnhandledMoves)
{
    struct PlainPress : KwControl
    {
        using KwControl::KwControl;
        CMouseEventResult onMouseUp(CPoint&, const long&) override
        {
            ++ups;
            return kMouseEventHandled;
        }
        int ups = 0;
    };
    auto* plain = new PlainPress(CRect(10, 10, 40, 40), nullptr, 0, frame.get(), nullptr);
    frame->addView(plain);
    EXPECT_EQ(down(20, 20), kMouseEventHandled);
    EXPECT_EQ(move(60, 60, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(up(60, 60), kMouseEventHandled);
    EXPECT_EQ(plain->ups, 1);
}

namespace
{
// A minimal window procedure of the test's own: Win32 mouse messages in, frame calls out.
LRESULT routeToFrame(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* frame = reinterpret_cast<KwFrame*>(window->userData);
    CPoint where(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    long buttons = 0;
    if (wParam & MK_LBUTTON)
        buttons |= kLButton;
    if (wParam & MK_RBUTTON)
        buttons |= kRButton;
    if (wParam & MK_SHIFT)
        buttons |= kShift;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return frame->onMouseDown(where, buttons);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        return frame->onMouseUp(where, buttons);
    case WM_MOUSEMOVE:
        return frame->onMouseMoved(where, buttons);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
} // namespace

// The event router feeds a window the codes a message loop would, and a window procedure hands them on.
TEST_F(FrameTest, EventRouterFeedsTheFrameThroughAWindowProcedure)
{
    window->procedure = routeToFrame;
    window->userData = reinterpret_cast<intptr_t>(frame.get());
    BoxControl* box = addBox(CRect(10, 10, 40, 40), kRed);
    KwEventRouter router(window);
    EXPECT_EQ(router.mouseDown(20, 20, KwEventRouter::Button::left, MK_SHIFT), kMouseEventHandled);
    EXPECT_EQ(router.mouseMove(25, 25), kMouseEventHandled);
    EXPECT_EQ(router.mouseUp(25, 25), kMouseEventHandled);
    EXPECT_EQ(box->downs, 1);
    EXPECT_EQ(box->moves, 1);
    EXPECT_EQ(box->ups, 1);
    CPoint location;
    ASSERT_TRUE(frame->getCurrentLocation(location));
    EXPECT_EQ(location, CPoint(25, 25));
    EXPECT_EQ(frame->getCurrentMouseButtons() & kLButton, 0);
    window->procedure = nullptr;
}

} // namespace KW_TEST_FILE_ID
