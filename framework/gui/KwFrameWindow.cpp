/*
 * Connects the frame to its native window. The window procedure converts each mouse position from
 * window pixels to frame pixels by the zoom's inverse factor, builds the frame's button word, and
 * calls the frame's mouse, wheel, key and exit handlers. Painting draws the invalid area into the
 * frame's back buffer, or directly when there is none, and copies it to the window, scaled through
 * the zoom painter when the owner has a zoom. The frame is found through the window's user data,
 * which createFrameWindow sets; any message arriving before that goes to the default procedure.
 * After a paint, a pending host-size check may ask the owner for a new zoom.
 */
#include "framework/gui/KwFrameWindow.h"

#include "framework/gui/KwEditorZoom.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwZoomPainter.h"
#include "platform/vstgui/CTextEdit.h"

#include <cstdlib>

namespace
{
// This is the pointer createFrameWindow stored; it is zero until then, which frameWindowProc
// treats as having no frame.
KwFrame* frameOf(HWND window)
{
    return reinterpret_cast<KwFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Null when the frame has no owner or the owner has no zoom; every caller then works unzoomed.
KwEditorZoom* zoomOf(KwFrame* frame)
{
    return frame->getOwner() ? frame->getOwner()->getZoom() : nullptr;
}

float inverseOf(KwFrame* frame)
{
    const KwEditorZoom* zoom = zoomOf(frame);
    return zoom ? zoom->inverseFactor : 1.0f;
}

// Window pixels to frame pixels, truncated toward zero.
CPoint toFrame(KwFrame* frame, int x, int y)
{
    // Example: with inverse 0.5, window point (101, 51) becomes frame point (50, 25).
    const float inverse = inverseOf(frame);
    return CPoint(static_cast<CCoord>(static_cast<float>(x) * inverse),
                  static_cast<CCoord>(static_cast<float>(y) * inverse));
}

LRESULT paint(HWND window, KwFrame* frame)
{
    KwEditorZoom* zoom = zoomOf(frame);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // With nothing to repaint, the region is released and neither BeginPaint nor the drawing runs.
    if (GetUpdateRgn(window, region, false) == NULLREGION)
    {
        DeleteObject(region);
        return 0;
    }
    PAINTSTRUCT ps;
    HDC paintDC = BeginPaint(window, &ps);
    COffscreenContext* backBuffer = frame->getBackBuffer();
    std::unique_ptr<CDrawContext> direct;
    // Drawing goes to the back buffer when getBackBuffer gives one. Otherwise a context on the
    // paint DC is made for this paint only and freed when the function returns.
    CDrawContext* context = backBuffer;
    if (!context)
    {
        direct = std::make_unique<CDrawContext>(paintDC);
        context = direct.get();
    }
    // ps.rcPaint is in window pixels and stays the copy source or the scaled target, while
    // frameRect is the area the frame draws.
    CRect windowRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
    CRect frameRect = windowRect;
    if (zoom && zoom->factor != 1.0f)
    {
        // Example: inverse 0.5 and a paint rectangle (0, 0, 101, 51) give the frame rectangle (0,
        // 0, 51, 26), since 50.5 truncates to 50 and 25.5 to 25, and each of those edges gets one
        // more.
        const float inverse = zoom->inverseFactor;
        // The right and bottom edges take one frame pixel more than the truncated product: the last window
        // pixels show (and the scaler reads) the frame pixel that truncation cuts off, which would otherwise
        // never be drawn and leave a black edge.
        frameRect = CRect(static_cast<CCoord>(static_cast<float>(frameRect.left) * inverse),
                          static_cast<CCoord>(static_cast<float>(frameRect.top) * inverse),
                          static_cast<CCoord>(static_cast<float>(frameRect.right) * inverse) + 1,
                          static_cast<CCoord>(static_cast<float>(frameRect.bottom) * inverse) + 1);
        // A window reaching past the screen's edge gets two more frame pixels there.
        RECT own, desktop;
        if (GetWindowRect(window, &own) && GetWindowRect(GetDesktopWindow(), &desktop))
        {
            if (own.right > desktop.right)
                frameRect.right += 2;
            if (own.bottom > desktop.bottom)
                frameRect.bottom += 2;
        }
    }
    // The frame draws its update area first, so the back buffer holds current pixels before they
    // are copied or scaled to the window.
    frame->drawRect(context, frameRect);
    if (backBuffer)
    {
        CDrawContext target(paintDC);
        // With a zoom, the painter maps frameRect of the back buffer onto windowRect. Without one,
        // window and frame pixels coincide and a plain copy at the same coordinates is enough.
        if (zoom)
            paintFrameScaled(*zoom, &target, backBuffer, windowRect, frameRect, paintDC);
        else
            BitBlt(paintDC, windowRect.left, windowRect.top, windowRect.width(), windowRect.height(),
                   backBuffer->getSystemContext(), windowRect.left, windowRect.top, SRCCOPY);
    }
    EndPaint(window, &ps);
    // The region was needed only to test for an empty update.
    DeleteObject(region);

    // Follow a host that resized the plug-in window: snap to the factor that fits its width.
    RECT host;
    // The check runs once per request: the pending flag is cleared before acting, so later paints
    // do nothing until it is set again.
    if (zoom && zoom->zoomEnabled && zoom->hostSizeCheckPending && GetWindowRect(GetParent(window), &host))
    {
        zoom->hostSizeCheckPending = false;
        const int32_t w = host.right - host.left;
        // A host width within 20 pixels of the zoomed width is left alone. Example: zoomed width
        // 800 and host width 900 differ by 100, so a new factor is requested. When factorForWidth
        // gives 0 or less, the current factor divided by the base scale is applied instead.
        if (std::abs(zoom->zoomedWidth - w) > 20)
        {
            const float f = zoom->factorForWidth(w, 20);
            frame->getOwner()->applyZoomSize(f > 0.0f ? f : zoom->factor / zoom->baseScale);
        }
    }
    return 0;
}
// The open entry's edit box takes the entry's colours; the brush of its background lives in the entry until the
// next colouring replaces it.
LRESULT colourEditBox(HWND window, KwFrame* frame, WPARAM wParam, LPARAM lParam)
{
    // Without an open text entry, the default procedure colours the box.
    CTextEdit* edit = frame->getEditView();
    if (!edit)
        return DefWindowProcA(window, WM_CTLCOLOREDIT, wParam, lParam);
    auto* dc = reinterpret_cast<HDC>(wParam);
    const CColor& text = edit->getFontColor();
    const CColor& back = edit->getBackColor();
    SetTextColor(dc, RGB(text.red, text.green, text.blue));
    SetBkColor(dc, RGB(back.red, back.green, back.blue));
    if (edit->platformBrush)
        DeleteObject(edit->platformBrush);
    edit->platformBrush = CreateSolidBrush(RGB(back.red, back.green, back.blue));
    // The returned brush is what the system paints the edit box's background with.
    return reinterpret_cast<LRESULT>(edit->platformBrush);
}
} // namespace

long frameButtonsFromKeyState(WPARAM wParam, bool doubleClick)
{
    long buttons = 0;
    if (wParam & MK_LBUTTON)
        buttons |= kLButton;
    if (wParam & MK_RBUTTON)
        buttons |= kRButton;
    if (wParam & MK_MBUTTON)
        buttons |= kMButton;
    if (wParam & MK_XBUTTON1)
        buttons |= kButton4;
    if (wParam & MK_XBUTTON2)
        buttons |= kButton5;
    if (wParam & MK_CONTROL)
        buttons |= kControl;
    if (wParam & MK_SHIFT)
        buttons |= kShift;
    // GetKeyState is negative while the key is held down.
    if (GetKeyState(VK_MENU) < 0)
        buttons |= kAlt;
    if (doubleClick)
        buttons |= kDoubleClick;
    return buttons;
}

LRESULT frameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    KwFrame* frame = frameOf(window);
    if (!frame)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message)
    {
    case WM_MOUSEMOVE:
    {
        const long buttons = frameButtonsFromKeyState(wParam, false);
        // Mouse-move coordinates in lParam are window-relative and signed, so they are read with
        // GET_X_LPARAM and GET_Y_LPARAM.
        CPoint where = toFrame(frame, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        frame->onMouseMoved(where, buttons);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
    {
        // Any double-click message adds kDoubleClick to the button bits taken from wParam.
        const bool doubleClick = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ||
                                 message == WM_MBUTTONDBLCLK || message == WM_XBUTTONDBLCLK;
        const long buttons = frameButtonsFromKeyState(wParam, doubleClick);
        CPoint where = toFrame(frame, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Capture is taken only when the frame handled the press, so the matching moves and the
        // release still reach the frame when the pointer leaves the window.
        if (frame->onMouseDown(where, buttons) == kMouseEventHandled)
            SetCapture(window);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
    {
        const long buttons = frameButtonsFromKeyState(wParam, false);
        CPoint where = toFrame(frame, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        frame->onMouseUp(where, buttons);
        // Capture is released on every button-up, whether or not the frame handled it.
        ReleaseCapture();
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        long buttons = 0;
        if (GetKeyState(VK_SHIFT) < 0)
            buttons |= kShift;
        if (GetKeyState(VK_CONTROL) < 0)
            buttons |= kControl;
        if (GetKeyState(VK_MENU) < 0)
            buttons |= kAlt;
        RECT r;
        GetWindowRect(window, &r);
        // Wheel positions arrive in screen pixels; subtracting the window's top-left corner makes
        // them window-relative before the conversion to frame pixels.
        const CPoint where = toFrame(frame, GET_X_LPARAM(lParam) - r.left, GET_Y_LPARAM(lParam) - r.top);
        // Whole notches only: a partial delta gives 0.
        const float distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        frame->onWheel(where, distance, buttons);
        // After the frame has seen it, the message still goes to the default procedure.
        return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_MOUSELEAVE:
    {
        // WM_MOUSELEAVE carries no position, so the exit uses the frame's current cursor location
        // and buttons.
        CPoint where;
        frame->getCurrentLocation(where);
        const long buttons = frame->getCurrentMouseButtons();
        frame->onMouseExited(where, buttons);
        return 0;
    }
    case WM_KEYDOWN:
        // Only Ctrl with the keypad plus or minus key is forwarded to onKeyDown, as a zoom step;
        // every other key goes to the default procedure.
        if ((wParam == static_cast<WPARAM>(VK_ADD) || wParam == static_cast<WPARAM>(VK_SUBTRACT)) &&
            GetKeyState(VK_CONTROL) < 0)
        {
            VstKeyCode key;
            key.character = 0;
            key.virt = wParam == static_cast<WPARAM>(VK_ADD) ? VKEY_ADD : VKEY_SUBTRACT;
            key.modifier = MODIFIER_CONTROL;
            frame->onKeyDown(key);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT:
        return paint(window, frame);
    case WM_CTLCOLOREDIT:
        return colourEditBox(window, frame, wParam, lParam);
    case WM_ERASEBKGND:
        // Returning nonzero tells the system the background is already erased; the paint handler
        // covers the update area itself.
        return 1;
    case WM_DESTROY:
        // The frame is marked closed and the window detached from its parent before default
        // destruction.
        frame->setOpenFlag(false);
        SetParent(window, nullptr);
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND createFrameWindow(KwFrame* frame, HWND parent)
{
    if (!frame)
        return nullptr;
    const KwEditorZoom* zoom = frame->getOwner() ? frame->getOwner()->getZoom() : nullptr;
    int32_t w = frame->getWidth();
    int32_t h = frame->getHeight();
    // A zero base width means the zoom has no base size, so the frame's own size is used.
    if (zoom && zoom->baseWidth != 0)
    {
        w = zoom->zoomedWidth;
        h = zoom->zoomedHeight;
    }
    RECT r{0, 0, w, h};
    // With a parent, the window rectangle starts at the parent's top-left corner and keeps the
    // chosen width and height.
    if (parent)
    {
        r.left = parent->rect.left;
        r.top = parent->rect.top;
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    HWND window = CreateWindowStandIn(r, frameWindowProc, 0);
    window->title = "Window";
    window->parent = parent;
    // From here on frameWindowProc finds the frame; messages before this point got the default
    // procedure.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<intptr_t>(frame));
    frame->setSystemWindow(window);
    return window;
}

void destroyFrameWindow(KwFrame* frame)
{
    if (!frame || !frame->getSystemWindow())
        return;
    HWND window = frame->getSystemWindow();
    // WM_DESTROY goes through frameWindowProc first, while the user data still points at the
    // frame, so it clears the open flag and unparents the window.
    SendMessageA(window, WM_DESTROY, 0, 0);
    // The frame forgets the window before the window is destroyed, so the frame no longer hands
    // out the handle once it is gone.
    frame->setSystemWindow(nullptr);
    DestroyWindowStandIn(window);
}
