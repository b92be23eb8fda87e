#include "KwGuiTestSupport.h"
#include "KwZoomTestSupport.h"

#include "framework/gui/KwFrameWindow.h"
#include "framework/gui/KwTextEdit.h"
#include "framework/gui/KwZoomPainter.h"
#include "platform/win/gui/KwWindowSystem.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A frame that records what the window procedure hands it.
class RecordingFrame : public KwFrame
{
  public:
    using KwFrame::KwFrame;
    // One logged frame call; distance is set only for wheel calls and stays 0 for the rest.
    struct Call
    {
        std::string what;
        CPoint where;
        long buttons = 0;
        float distance = 0.0f;
    };
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        calls.push_back({"down", where, buttons});
        // Returned so a test can choose whether the press counts as handled, which decides whether
        // the window takes the capture.
        return downAnswer;
    }
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override
    {
        calls.push_back({"up", where, buttons});
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override
    {
        calls.push_back({"move", where, buttons});
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override
    {
        calls.push_back({"exit", where, buttons});
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override
    {
        calls.push_back({"wheel", where, buttons, distance});
        return true;
    }
    long onKeyDown(VstKeyCode& key) override
    {
        keys.push_back(key);
        // Forwarded so the frame's own key handling, such as zooming on Control with keypad plus,
        // still takes place.
        return KwFrame::onKeyDown(key);
    }
    void drawRect(CDrawContext* context, const CRect& update) override
    {
        drawn.push_back(update);
        // Forwarded so the back buffer really gets drawn and pixel checks can see the result.
        KwFrame::drawRect(context, update);
    }
    std::vector<Call> calls;
    std::vector<VstKeyCode> keys;
    std::vector<CRect> drawn;
    CMouseEventResult downAnswer = kMouseEventHandled;
};

struct FrameWindowFixture : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        recording = openFrame<RecordingFrame>();
        window = frame->getSystemWindow();
        // Drops the region invalidated by opening; without this the empty-paint test would find a
        // pending update.
        TakeUpdateRect(window, nullptr);
    }
    LRESULT send(UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(window, message, w, l); }
    // Needs at least one logged call; an empty log makes back() undefined.
    const RecordingFrame::Call& last() const { return recording->calls.back(); }
    // Zooms without a host in the way (the window follows the zoom).
    void zoomTo(float f)
    {
        enableZoom();
        editor->applyZoomSize(f);
        // Resizing the window invalidates it, so the pending region is cleared again and each test
        // picks its own.
        TakeUpdateRect(window, nullptr);
    }
    RecordingFrame* recording = nullptr;
    HWND window = nullptr;
};
} // namespace

TEST_F(FrameWindowFixture, WindowIsAChildAtTheZoomedSizeWithTheFrameInItsUserData)
{
    // The window procedure finds its frame through this word; a window with 0 there leaves every
    // message to the default, as the frameless test shows.
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<intptr_t>(frame.get()));
    EXPECT_EQ(GetParent(window), host);
    EXPECT_EQ(window->title, "Window");
    RECT r;
    GetWindowRect(window, &r);
    // 770 by 525 at zoom 1.0, the size of the fixture's frame.
    EXPECT_EQ(r.right - r.left, 770);
    EXPECT_EQ(r.bottom - r.top, 525);
}

TEST_F(FrameWindowFixture, MouseMessagesCarryTheFramesButtonWord)
{
    struct Case
    {
        UINT message;
        WPARAM keyState;
        bool alt;
        const char* what;
        long buttons;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, false, "down", kLButton},
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, false, "down", kRButton | kShift},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_CONTROL, false, "down", kMButton | kControl},
        {WM_XBUTTONDOWN, MK_XBUTTON1, false, "down", kButton4},
        {WM_XBUTTONDOWN, MK_XBUTTON2, false, "down", kButton5},
        {WM_LBUTTONDOWN, MK_LBUTTON, true, "down", kLButton | kAlt},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, false, "down", kLButton | kDoubleClick},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, false, "down", kRButton | kDoubleClick},
        {WM_MBUTTONDBLCLK, MK_MBUTTON, false, "down", kMButton | kDoubleClick},
        {WM_XBUTTONDBLCLK, MK_XBUTTON1, false, "down", kButton4 | kDoubleClick},
        {WM_LBUTTONUP, MK_SHIFT, false, "up", kShift},
        {WM_XBUTTONUP, 0, false, "up", 0},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL | MK_SHIFT, false, "move", kLButton | kControl | kShift},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Alt comes from the keyboard state, not from wParam, which has no Alt bit.
        KwInputState::instance().keyDown[VK_MENU] = c.alt;
        // Every mouse message answers 0, whether or not the frame handled it.
        EXPECT_EQ(send(c.message, c.keyState, MAKELPARAM(12, 34)), 0);
        ASSERT_FALSE(recording->calls.empty());
        EXPECT_EQ(last().what, c.what);
        EXPECT_EQ(last().buttons, c.buttons);
        EXPECT_EQ(last().where, CPoint(12, 34));
    }
}

TEST_F(FrameWindowFixture, HandledClickCapturesAndEveryButtonUpReleases)
{
    KwEventRouter router(window);
    router.mouseDown(10, 10);
    // The handled press takes the capture so the release reaches the window even outside it.
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(KwCaptureRecorder::instance().setCount, 1);
    // A drag that ends outside the window still delivers the release, with its outside position.
    send(WM_LBUTTONUP, 0, MAKELPARAM(-30, 600));
    EXPECT_EQ(last().what, "up");
    EXPECT_EQ(last().where, CPoint(-30, 600));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(KwCaptureRecorder::instance().releaseCount, 1);

    recording->downAnswer = kMouseEventNotHandled;
    router.mouseDown(10, 10);
    // A press the frame leaves unhandled takes no capture, so the set count stays at 1.
    EXPECT_EQ(KwCaptureRecorder::instance().setCount, 1);
    router.mouseUp(10, 10, KwEventRouter::Button::right);
    // A release still frees the capture even with none taken, so the release count goes up to 2.
    EXPECT_EQ(KwCaptureRecorder::instance().releaseCount, 2);
}

TEST_F(FrameWindowFixture, PositionsAreScaledByTheInverseFactorAndTruncated)
{
    zoomTo(2.0f);
    ASSERT_EQ(editor->zoom.inverseFactor, 0.5f);
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(101, 51));
    // At factor 2 the inverse factor is 0.5: 101 * 0.5 = 50.5 truncates to 50, and 51 * 0.5 to 25.
    EXPECT_EQ(last().where, CPoint(50, 25));
    send(WM_LBUTTONUP, 0, MAKELPARAM(-1, 51));
    // Truncation goes toward zero, so -1 * 0.5 = -0.5 gives 0, not -1.
    EXPECT_EQ(last().where, CPoint(0, 25));
    send(WM_MOUSEMOVE, 0, MAKELPARAM(-3, -5));
    // The coordinates are read signed: -3 and -5 give -1.5 and -2.5, truncated to -1 and -2.
    EXPECT_EQ(last().where, CPoint(-1, -2));
}

TEST_F(FrameWindowFixture, WheelDeltasBecomeWholeNotches)
{
    struct Case
    {
        int delta;
        float distance;
    };
    // Each delta is divided by 120 with truncation toward zero: 60 gives 0, 240 gives 2, -360
    // gives -3, and -119 gives 0 rather than -1.
    for (const Case c : {Case{60, 0.0f}, Case{-360, -3.0f}, Case{240, 2.0f}, Case{-120, -1.0f}, Case{-119, 0.0f}})
    {
        SCOPED_TRACE(c.delta);
        recording->calls.clear();
        // The wheel delta lives in the high word of wParam; going through uint16_t keeps a
        // negative delta to 16 bits.
        const WPARAM w = static_cast<WPARAM>(static_cast<uint16_t>(c.delta)) << 16;
        send(WM_MOUSEWHEEL, w, MAKELPARAM(100 + 5, 50 + 6));
        ASSERT_EQ(recording->calls.size(), 1u);
        EXPECT_EQ(last().what, "wheel");
        EXPECT_EQ(last().distance, c.distance);
        // Wheel positions arrive in screen coordinates; taking off the window origin at (100, 50)
        // leaves (5, 6).
        EXPECT_EQ(last().where, CPoint(5, 6));
        EXPECT_EQ(last().buttons, 0);
    }
}

TEST_F(FrameWindowFixture, WheelUsesSignedScreenCoordinatesAndKeyStateModifiers)
{
    // A negative window origin tests that the screen position is read as signed.
    SetWindowPos(window, nullptr, -250, 280, 0, 0, SWP_NOSIZE);
    KwInputState::instance().keyDown[VK_SHIFT] = true;
    KwInputState::instance().keyDown[VK_MENU] = true;
    // Mouse-button bits of wParam are not part of a wheel's button word.
    const WPARAM w = (static_cast<WPARAM>(static_cast<uint16_t>(120)) << 16) | MK_LBUTTON | MK_CONTROL;
    send(WM_MOUSEWHEEL, w, MAKELPARAM(-200, 300));
    // (-200, 300) minus the origin (-250, 280) gives (50, 20); an unsigned read of -200 would be
    // 65336.
    EXPECT_EQ(last().where, CPoint(50, 20));
    // Shift and Alt come from the keyboard state, so MK_CONTROL and MK_LBUTTON in wParam have no
    // effect.
    EXPECT_EQ(last().buttons, kShift | kAlt);
}

TEST_F(FrameWindowFixture, MouseLeaveReportsTheCursorInFramePixels)
{
    zoomTo(2.0f);
    // A mouse-leave message carries no position, so the cursor is read from the input state
    // instead.
    KwInputState::instance().cursor = POINT{100 + 41, 50 + 21};
    KwInputState::instance().keyDown[VK_RBUTTON] = true;
    EXPECT_EQ(send(WM_MOUSELEAVE), 0);
    EXPECT_EQ(last().what, "exit");
    // The screen cursor (141, 71) less the origin (100, 50) is (41, 21); times 0.5 and truncated
    // that gives (20, 10).
    EXPECT_EQ(last().where, CPoint(20, 10));
    // Buttons also come from the keyboard state, here the held right button.
    EXPECT_EQ(last().buttons, kRButton);
}

TEST_F(FrameWindowFixture, OnlyControlWithTheKeypadPlusAndMinusReachTheFrame)
{
    KwEventRouter router(window);
    router.keyDown(VK_ADD);
    router.keyDown(VK_OEM_PLUS);
    // Without Control neither key gets through.
    EXPECT_TRUE(recording->keys.empty());
    KwInputState::instance().keyDown[VK_CONTROL] = true;
    router.keyDown(VK_OEM_PLUS);
    // With Control only the keypad keys get through, so the main-keyboard plus stays blocked.
    EXPECT_TRUE(recording->keys.empty());
    router.keyDown(VK_ADD);
    router.keyDown(VK_SUBTRACT);
    ASSERT_EQ(recording->keys.size(), 2u);
    EXPECT_EQ(recording->keys[0].virt, VKEY_ADD);
    EXPECT_EQ(recording->keys[0].modifier, MODIFIER_CONTROL);
    // The key reaches the frame as a virtual code with the Control modifier and no character.
    EXPECT_EQ(recording->keys[0].character, 0);
    EXPECT_EQ(recording->keys[1].virt, VKEY_SUBTRACT);
}

TEST_F(FrameWindowFixture, KeypadPlusZoomsInOnceEnabled)
{
    enableZoom();
    KwInputState::instance().keyDown[VK_CONTROL] = true;
    KwEventRouter(window).keyDown(VK_ADD);
    // One zoom step from 1.0 gives 1.1, and the window widens to 770 * 1.1 = 847.
    EXPECT_EQ(editor->zoom.factor, 1.1f);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 847);
}

TEST_F(FrameWindowFixture, PaintWithAnEmptyUpdateRegionDoesNotBeginPainting)
{
    EXPECT_EQ(send(WM_PAINT), 0);
    // With nothing invalid the procedure returns before BeginPaint, so the frame draws nothing.
    EXPECT_EQ(window->beginPaintCount, 0);
    EXPECT_TRUE(recording->drawn.empty());
}

TEST_F(FrameWindowFixture, EraseBackgroundIsHandledWithoutDrawing)
{
    // Answering 1 marks the background as erased, so the window is not cleared before the back
    // buffer is shown.
    EXPECT_EQ(send(WM_ERASEBKGND), 1);
    EXPECT_TRUE(recording->drawn.empty());
}

// A host outside the module asks through the window system, as an edit box's painting asks its parent window:
// the open field's colours, and no answer while no field is open.
TEST_F(FrameWindowFixture, TheWindowSystemAsksTheFrameWindowForTheOpenFieldsColours)
{
    const KwWindowSystem& system = *kwWindowSystem();
    uint32_t text = 7, back = 7;
    // With no field open the call fails and the outputs keep their 7.
    EXPECT_FALSE(system.editColours(window, &text, &back));
    EXPECT_EQ(text, 7u);
    auto* field = new KwTextEdit(CRect(10, 10, 110, 30), nullptr, 3, frame.get());
    frame->addView(field);
    field->entry().setFontColor(CColor{200, 10, 20, 255});
    field->entry().setBackColor(CColor{5, 60, 90, 255});
    CPoint inside(20, 20);
    // Pressing inside the text edit opens its entry, which becomes the frame's edit view.
    ASSERT_EQ(field->onMouseDown(inside, kLButton), kMouseEventHandled);
    ASSERT_TRUE(system.editColours(window, &text, &back));
    EXPECT_EQ(text, RGB(200, 10, 20));
    EXPECT_EQ(back, RGB(5, 60, 90));
    ASSERT_NE(field->entry().platformBrush, nullptr);
    EXPECT_EQ(field->entry().platformBrush->colour, RGB(5, 60, 90));
    // Closing the entry ends the answers again.
    field->looseFocus();
    EXPECT_FALSE(system.editColours(window, &text, &back));
}

TEST_F(FrameWindowFixture, TheOpenTextEntryColoursItsEditBoxWithOneBrushAtATime)
{
    KwDeviceContext dc;
    const auto dcWord = reinterpret_cast<WPARAM>(&dc);
    // No entry open: the default answer, the context untouched.
    EXPECT_EQ(frame->getEditView(), nullptr);
    // 0 is the default answer; the text colour keeps its black.
    EXPECT_EQ(send(WM_CTLCOLOREDIT, dcWord), 0);
    EXPECT_EQ(dc.textColor(), RGB(0, 0, 0));

    auto* field = new KwTextEdit(CRect(10, 10, 110, 30), nullptr, 3, frame.get());
    frame->addView(field);
    field->entry().setFontColor(CColor{200, 10, 20, 255});
    field->entry().setBackColor(CColor{5, 60, 90, 255});
    CPoint inside(20, 20);
    ASSERT_EQ(field->onMouseDown(inside, kLButton), kMouseEventHandled);
    ASSERT_EQ(frame->getEditView(), &field->entry());

    const auto first = reinterpret_cast<HBRUSH>(send(WM_CTLCOLOREDIT, dcWord));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, field->entry().platformBrush);
    EXPECT_EQ(first->colour, RGB(5, 60, 90));
    // Colouring sets the context's text colour to the font colour and returns a brush of the back
    // colour, kept by the entry.
    EXPECT_EQ(dc.textColor(), RGB(200, 10, 20));
    // A second colouring replaces the kept brush with one of the current back colour.
    field->entry().setBackColor(CColor{1, 2, 3, 255});
    const auto second = reinterpret_cast<HBRUSH>(send(WM_CTLCOLOREDIT, dcWord));
    // Only the newest brush is kept, so after the second message the entry holds the new one.
    EXPECT_EQ(field->entry().platformBrush, second);
    EXPECT_EQ(second->colour, RGB(1, 2, 3));

    // The entry's end leaves the edit slot, and the message goes back to the default.
    field->looseFocus();
    EXPECT_EQ(frame->getEditView(), nullptr);
    EXPECT_EQ(send(WM_CTLCOLOREDIT, dcWord), 0);
    // An entry destroyed while it edits leaves no pointer behind.
    field->takeFocus();
    ASSERT_EQ(frame->getEditView(), &field->entry());
    // Removing the view with deletion also clears the edit slot, so no pointer to the deleted
    // entry remains.
    frame->removeView(field, true);
    EXPECT_EQ(frame->getEditView(), nullptr);
}

TEST_F(FrameWindowFixture, DestroyClearsTheOpenFlagAndForgetsTheParent)
{
    ASSERT_TRUE(frame->isOpen());
    send(WM_DESTROY);
    EXPECT_FALSE(frame->isOpen());
    // Destroying the window also unhooks it from the host window.
    EXPECT_EQ(GetParent(window), nullptr);
}

TEST_F(FrameWindowFixture, WindowWithoutFrameLeavesEveryMessageToTheDefault)
{
    // A window using the frame procedure but with 0 as user data, so no frame can be found.
    HWND bare = CreateWindowStandIn(RECT{0, 0, 50, 50}, frameWindowProc, 0);
    InvalidateRect(bare, nullptr, false);
    EXPECT_EQ(SendMessageA(bare, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1)), 0);
    EXPECT_EQ(SendMessageA(bare, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(SendMessageA(bare, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(bare->beginPaintCount, 0);
    // No frame means no capture, even for a button press.
    EXPECT_EQ(KwCaptureRecorder::instance().setCount, 0);
    DestroyWindowStandIn(bare);
}

TEST_F(FrameWindowFixture, PaintDrawsTheUpdatedPartThroughTheBackBuffer)
{
    auto* box = new BoxControl(CRect(20, 30, 60, 50), frame.get(), CColor{200, 40, 10, 255});
    frame->addView(box);
    TakeUpdateRect(window, nullptr);
    // Only this rectangle is invalid, so the paint draws only it and hands it on as the update.
    frame->invalidRect(CRect(0, 0, 100, 100));
    EXPECT_EQ(send(WM_PAINT), 0);
    EXPECT_EQ(window->beginPaintCount, 1);
    ASSERT_EQ(recording->drawn.size(), 1u);
    EXPECT_EQ(recording->drawn[0], CRect(0, 0, 100, 100));
    KwPixelSurface* pixels = windowSurface(window);
    EXPECT_EQ(rgbAt(*pixels, 25, 35), rgb(200, 40, 10));
    EXPECT_EQ(rgbAt(*pixels, 10, 10), 0u);
    // Painting validates the window, so nothing is left pending afterwards.
    EXPECT_FALSE(window->hasInvalid);
}

TEST_F(FrameWindowFixture, ZoomedPaintMapsTheRegionAndScalesTheFrame)
{
    recording->setBackgroundColor(CColor{30, 60, 90, 255});
    auto* box = new BoxControl(CRect(100, 50, 110, 60), frame.get(), CColor{250, 250, 0, 255});
    frame->addView(box);
    zoomTo(1.5f);
    TakeUpdateRect(window, nullptr);
    frame->invalidRect(CRect(100, 50, 110, 60));
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // The frame rectangle times 1.5 is (150, 75)-(165, 90); the expected update region reaches two
    // pixels further left and up and one further right and down.
    ASSERT_EQ(GetUpdateRgn(window, region, false), SIMPLEREGION);
    const RECT update = region->rect;
    DeleteObject(region);
    EXPECT_EQ(update.left, 148);
    EXPECT_EQ(update.top, 73);
    EXPECT_EQ(update.right, 166);
    EXPECT_EQ(update.bottom, 91);
    send(WM_PAINT);
    // Frame rectangle: the window rectangle times 1/1.5, truncated, one more pixel right and below.
    ASSERT_EQ(recording->drawn.size(), 1u);
    // 148 / 1.5 and 73 / 1.5 truncate to 98 and 48; 166 / 1.5 and 91 / 1.5 truncate to 110 and 60,
    // plus one gives 111 and 61.
    EXPECT_EQ(recording->drawn[0], CRect(98, 48, 111, 61));
    KwPixelSurface* pixels = windowSurface(window);
    // Window pixel (157, 82) maps to about (104.7, 54.7), inside the box; (148, 73) maps to (98.7,
    // 48.7), outside it.
    EXPECT_EQ(rgbAt(*pixels, 157, 82), rgb(250, 250, 0));
    EXPECT_EQ(rgbAt(*pixels, 148, 73), rgb(30, 60, 90));

    frame->invalidRect(frame->getViewSize());
    send(WM_PAINT);
    KwPixelSurface shown(pixels->width(), pixels->height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            shown.setPixel(x, y, 0xFF000000u | rgbAt(*pixels, x, y));
    shown.writePng(snapshotPath("frame-window-zoom-150"));
}

TEST_F(FrameWindowFixture, WindowPastTheScreenEdgeDrawsTwoMoreFramePixels)
{
    zoomTo(1.5f);
    SetWindowPos(window, nullptr, 1000, 500, 0, 0, SWP_NOSIZE);
    frame->invalidRect(CRect(700, 400, 770, 525));
    recording->drawn.clear();
    send(WM_PAINT);
    ASSERT_EQ(recording->drawn.size(), 1u);
    // Window rectangle (1048, 598)-(1155, 787) in frame pixels (one more right and below), plus two on the right
    // and at the bottom.
    EXPECT_EQ(recording->drawn[0], CRect(698, 398, 773, 527));
}

TEST_F(FrameWindowFixture, HostSizeCheckSnapsToTheFactorThatFitsTheHostWidth)
{
    enableZoom();
    editor->zoom.hostSizeCheckPending = true;
    SetWindowPos(host, nullptr, 0, 0, 1156, 790, SWP_NOMOVE);
    frame->invalidRect(CRect(0, 0, 10, 10));
    send(WM_PAINT);
    // The paint runs the pending check once and clears it.
    EXPECT_FALSE(editor->zoom.hostSizeCheckPending);
    EXPECT_EQ(editor->zoom.factor, 1.5f);
    // 1.5 gives 770 * 1.5 = 1155, which fits inside the 1156-wide host.
    EXPECT_EQ(editor->zoom.zoomedWidth, 1155);

    // A width no factor fits re-requests the current factor.
    editor->zoom.hostSizeCheckPending = true;
    SetWindowPos(host, nullptr, 0, 0, 1200, 790, SWP_NOMOVE);
    const size_t before = ScriptedHost::instance().sizeRequests.size();
    frame->invalidRect(CRect(0, 0, 10, 10));
    send(WM_PAINT);
    EXPECT_EQ(editor->zoom.factor, 1.5f);
    // No factor fits 1200, so one size request for the current factor is sent and the factor stays
    // 1.5.
    EXPECT_EQ(ScriptedHost::instance().sizeRequests.size(), before + 1);
}

TEST_F(FrameWindowFixture, HostSizeCheckWaitsWhileZoomIsDisabled)
{
    editor->zoom.hostSizeCheckPending = true;
    SetWindowPos(host, nullptr, 0, 0, 1156, 790, SWP_NOMOVE);
    frame->invalidRect(CRect(0, 0, 10, 10));
    send(WM_PAINT);
    // With zoom disabled the check stays pending for a later paint, and the factor stays 1.0.
    EXPECT_TRUE(editor->zoom.hostSizeCheckPending);
    EXPECT_EQ(editor->zoom.factor, 1.0f);
}

TEST_F(FrameWindowFixture, RefusedWindowResizeStillPaintsSafely)
{
    zoomTo(1.5f);
    window->refuseSizeChanges = true;
    editor->applyZoomSize(0.9f);
    // The editor records 770 * 0.9 = 693 even though the window refused to shrink.
    EXPECT_EQ(editor->zoom.zoomedWidth, 693);
    RECT r;
    GetWindowRect(window, &r);
    ASSERT_EQ(r.right - r.left, 1155);
    InvalidateRect(window, nullptr, false);
    EXPECT_EQ(send(WM_PAINT), 0);
    KwPixelSurface* pixels = windowSurface(window);
    // The back buffer follows the window's real width of 1155, not the recorded 693, so painting
    // stays within the surface.
    EXPECT_EQ(pixels->width(), 1155);
}

TEST_F(FrameWindowFixture, FrameOpenedAfterAZoomStartsAtTheZoomedSize)
{
    zoomTo(1.2f);
    KwFrame second(CRect(0, 0, 770, 525), nullptr, editor.get());
    HWND w = createFrameWindow(&second, host);
    RECT r;
    GetWindowRect(w, &r);
    // A frame created after the zoom starts at 770 * 1.2 = 924 by 525 * 1.2 = 630.
    EXPECT_EQ(r.right - r.left, 924);
    EXPECT_EQ(r.bottom - r.top, 630);
    destroyFrameWindow(&second);

    // Without an owner the window takes the frame's own size.
    KwFrame lone(CRect(0, 0, 200, 100), nullptr);
    HWND plain = createFrameWindow(&lone, nullptr);
    GetWindowRect(plain, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    destroyFrameWindow(&lone);
}

TEST_F(FrameWindowFixture, ZoomedFullPaintLeavesNoBlackEdge)
{
    // At 1.5 the window's last row shows frame row 524, which truncating 787 / 1.5 would never draw.
    recording->setBackgroundColor(CColor{30, 60, 90, 255});
    zoomTo(1.5f);
    InvalidateRect(window, nullptr, false);
    send(WM_PAINT);
    KwPixelSurface* pixels = windowSurface(window);
    // Row 786 maps to frame row 786 / 1.5 = 524 and column 1154 to 769, so both edges have to come
    // from the extra pixel added to the update rectangle.
    for (int x : {0, 577, 1154})
        EXPECT_EQ(rgbAt(*pixels, x, 786), rgb(30, 60, 90)) << x;
    for (int y : {0, 400, 786})
        EXPECT_EQ(rgbAt(*pixels, 1154, y), rgb(30, 60, 90)) << y;
}

} // namespace KW_TEST_FILE_ID
