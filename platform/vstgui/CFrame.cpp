/*
 * Runs the kit's top-level view inside a native window. It routes mouse movement to the view under
 * the pointer, moves keyboard focus and merges invalid areas into one rectangle for the next
 * paint. It also reads the cursor position and button state from Win32. When a view leaves, its
 * routing pointers are cleared, so none is left pointing at a removed view.
 */
#include "platform/vstgui/CFrame.h"

#include "platform/vstgui/CTextEdit.h"

// A frame is its own parentFrame; CView::invalidRect relies on this to avoid forwarding to itself.
CFrame::CFrame(const CRect& r, HWND w, void* e) : CViewContainer(r, nullptr), window(w), editor(e)
{
    parentFrame = this;
    setBackgroundColor(kBlackCColor);
}

CFrame::~CFrame()
{
    removeAll(true);
}

// A second open does nothing. The first attaches each child and invalidates the whole frame, while
// close only lowers the flag and leaves children attached.
bool CFrame::open()
{
    if (openFlag)
        return true;
    openFlag = true;
    attachedFlag = true;
    for (CView* view : views)
        view->attached(this);
    invalidRect(size);
    return true;
}

void CFrame::close()
{
    openFlag = false;
}

// The new focus is recorded before the old view hears looseFocus. A call back into setFocusView
// from that handler then stops at the equality test.
void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    CView* previous = focusView;
    focusView = view;
    if (previous)
        previous->looseFocus();
    if (view)
        view->takeFocus();
}

bool CFrame::getCurrentLocation(CPoint& where)
{
    POINT p;
    if (!GetCursorPos(&p))
        return false;
    if (window)
        ScreenToClient(window, &p);
    where = CPoint(p.x, p.y);
    return true;
}

long CFrame::getCurrentMouseButtons()
{
    long buttons = 0;
    // With swapped buttons the physical right button is the primary one, so it reports as
    // kLButton. A negative GetAsyncKeyState means the key is down now.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    if (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) < 0)
        buttons |= kLButton;
    if (GetAsyncKeyState(VK_MBUTTON) < 0)
        buttons |= kMButton;
    if (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) < 0)
        buttons |= kRButton;
    if (GetAsyncKeyState(VK_SHIFT) < 0)
        buttons |= kShift;
    if (GetAsyncKeyState(VK_CONTROL) < 0)
        buttons |= kControl;
    if (GetAsyncKeyState(VK_MENU) < 0)
        buttons |= kAlt;
    return buttons;
}

void CFrame::setCursor(int kind)
{
    uintptr_t id = IDC_ARROW;
    switch (kind)
    {
    case 1:
        id = IDC_WAIT;
        break;
    case 2:
        id = IDC_SIZEWE;
        break;
    case 3:
        id = IDC_SIZENS;
        break;
    case 9:
        id = IDC_HAND;
        break;
    default:
        break;
    }
    SetCursor(LoadCursorA(nullptr, id));
}

void CFrame::invalidRect(const CRect& r)
{
    // Clipped to the frame first. The region is one bounding rectangle, so (0,0,10,10) and
    // (50,50,60,60) together redraw (0,0,60,60); the background is not erased.
    CRect clipped(r);
    clipped.bound(size);
    if (clipped.isEmpty())
        return;
    invalidRegion.unite(clipped);
    if (window)
    {
        const RECT native{clipped.left, clipped.top, clipped.right, clipped.bottom};
        InvalidateRect(window, &native, false);
    }
}

bool CFrame::paintInvalid(CDrawContext* context)
{
    if (invalidRegion.isEmpty() || !context)
        return false;
    // Copied and cleared before drawing, so invalidations raised while drawing go to the next
    // paint.
    const CRect update = invalidRegion;
    invalidRegion = CRect();
    drawRect(context, update);
    return true;
}

void CFrame::idle()
{
    if (openFlag)
        invalidateDirtyViews();
}

void CFrame::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CFrame::drawRect(CDrawContext* context, const CRect& update)
{
    CRect clip(update);
    clip.bound(size);
    if (clip.isEmpty() || !context)
        return;
    context->setClipRect(clip);
    CViewContainer::drawRect(context, clip);
    context->resetClipRect();
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const long& buttons)
{
    mouseDownView = nullptr;
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const long& buttons)
{
    // While a view holds the mouse, moves go to it and hover changes wait. Otherwise the old view
    // hears onMouseExited before the new one hears onMouseEntered.
    if (mouseDownView)
        return CViewContainer::onMouseMoved(where, buttons);
    CView* view = getViewAt(where, true);
    if (view != mouseOverView)
    {
        if (mouseOverView)
            mouseOverView->onMouseExited(where, buttons);
        mouseOverView = view;
        if (view)
            view->onMouseEntered(where, buttons);
    }
    return view ? view->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

void CFrame::forgetRoutingOf(const CView* view)
{
    if (focusView == view)
        focusView = nullptr;
    if (mouseOverView == view)
        mouseOverView = nullptr;
    if (mouseDownView == view)
        mouseDownView = nullptr;
    if (editView && static_cast<const CView*>(editView) == view)
        editView = nullptr;
}

bool CFrame::removeView(CView* view, bool withForget)
{
    // Routing pointers are cleared before the container removes the view.
    forgetRoutingOf(view);
    return CViewContainer::removeView(view, withForget);
}

bool CFrame::removeAll(bool withForget)
{
    focusView = nullptr;
    mouseOverView = nullptr;
    return CViewContainer::removeAll(withForget);
}
