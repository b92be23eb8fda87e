/*
 * Gives every view its default behaviour: drawing the background bitmap, reporting mouse, wheel,
 * key and drag events as unhandled, hit-testing the mouseable area and forwarding invalid areas to
 * the frame. It also holds CControl's value bookkeeping: clamping to vmin..vmax, edit notices to
 * the listener, and dirtiness. A control is dirty when either the view flag is set or the value
 * changed since the last clean mark.
 */
#include "platform/vstgui/CView.h"

#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFrame.h"

CView::CView(const CRect& r) : size(r), mouseableArea(r) {}

CView::~CView()
{
    // Backgrounds are shared through remember/forget counting, and the view drops its count.
    if (background)
        background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
}

void CView::drawRect(CDrawContext* context, const CRect&)
{
    // The update area is ignored; the view draws whole.
    draw(context);
}

CMouseEventResult CView::onMouseDown(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseUp(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseEntered(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseExited(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

bool CView::onWheel(const CPoint&, const float&, const long&)
{
    return false;
}

bool CView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const long& buttons)
{
    // Only the vertical axis reaches the three-argument handler; horizontal wheels go unhandled.
    return axis == kMouseWheelAxisY ? onWheel(where, distance, buttons) : false;
}

long CView::onKeyDown(VstKeyCode&)
{
    return -1;
}

long CView::onKeyUp(VstKeyCode&)
{
    return -1;
}

bool CView::onDrop(CDragContainer*, const CPoint&)
{
    return false;
}

void CView::onDragEnter(CDragContainer*, const CPoint&) {}

void CView::onDragLeave(CDragContainer*, const CPoint&) {}

void CView::onDragMove(CDragContainer*, const CPoint&) {}

void CView::looseFocus() {}

void CView::invalid()
{
    // Dirty is cleared because the whole view is now queued for repaint through the frame.
    setDirty(false);
    invalidRect(size);
}

void CView::invalidRect(const CRect& r)
{
    if (parentFrame && static_cast<CView*>(parentFrame) != this)
        parentFrame->invalidRect(r);
}

bool CView::hitTest(const CPoint& where, const long)
{
    // mouseableArea comes from the constructor's rectangle, and setViewSize changes only size.
    return mouseableArea.pointInside(where);
}

void CView::setViewSize(const CRect& r, bool invalidate)
{
    size = r;
    if (invalidate)
        setDirty(true);
}

bool CView::attached(CView* parent)
{
    parentView = parent;
    // A parent without a frame leaves the view's own frame as it was.
    if (parent && parent->getFrame())
        parentFrame = parent->getFrame();
    attachedFlag = true;
    return true;
}

bool CView::removed(CView*)
{
    parentView = nullptr;
    attachedFlag = false;
    return true;
}

void CView::setBackground(CBitmap* bitmap)
{
    // The same bitmap does nothing, so its count is not dropped and taken again.
    if (bitmap == background)
        return;
    if (background)
        background->forget();
    background = bitmap;
    if (background)
        background->remember();
    setDirty(true);
}

CControl::CControl(const CRect& r, CControlListener* l, long t, CBitmap* bitmap) : CView(r), listener(l), tag(t)
{
    if (bitmap)
        setBackground(bitmap);
    // setBackground marked the control dirty, so a new control is set back to clean here.
    dirty = false;
}

void CControl::bounceValue()
{
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

void CControl::beginEdit()
{
    if (listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    if (listener)
        listener->controlEndEdit(this);
}

bool CControl::isDirty() const
{
    // A NaN on either side counts as a change.
    return !(oldValue == value) || CView::isDirty();
}

// Marking clean records the drawn value, so isDirty reports only later changes.
void CControl::setDirty(bool state)
{
    CView::setDirty(state);
    if (!state)
        oldValue = value;
}
