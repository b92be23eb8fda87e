/*
 * Reports the pointer to a listener as numbers. record fills button and modifier flags (1.0 or
 * 0.0) and the pointer's fractions of the rectangle, then notify calls valueChanged. A press
 * starts the gesture, moves report only while pressed, and the release clears the flags before a
 * last report. The wheel reports one step with its distance, and updateView polls the pointer for
 * hover.
 */
#include "framework/gui/KwMouseArea.h"

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CFrame.h"

KwMouseArea::KwMouseArea(const CRect& r, CControlListener* l, long t, KwControlFrame* f)
    : KwControl(r, l, t, f, nullptr)
{
}

KwMouseArea::~KwMouseArea() = default;

void KwMouseArea::draw(CDrawContext*)
{
    setDirty(false);
}

void KwMouseArea::notify()
{
    if (listener)
        listener->valueChanged(this);
}

void KwMouseArea::record(const CPoint& where, long buttons, bool clamp)
{
    leftDown = (buttons & kLButton) ? 1.0f : 0.0f;
    rightDown = (buttons & kRButton) ? 1.0f : 0.0f;
    shiftDown = (buttons & kShift) ? 1.0f : 0.0f;
    controlDown = (buttons & kControl) ? 1.0f : 0.0f;
    // An area of zero width or height reports 0 there instead of dividing by zero.
    const float w = static_cast<float>(size.right - size.left);
    const float h = static_cast<float>(size.bottom - size.top);
    fractionX = w != 0.0f ? static_cast<float>(where.x - size.left) / w : 0.0f;
    fractionY = h != 0.0f ? static_cast<float>(where.y - size.top) / h : 0.0f;
    // Press and wheel leave fractions unclamped; moves and hover clamp them when clampToArea is
    // set, e.g. left 100, width 200 and x 350 give 1.25, clamped to 1.0.
    if (clamp)
    {
        fractionX = kwwidget::clampValue(fractionX, 0.0f, 1.0f);
        fractionY = kwwidget::clampValue(fractionY, 0.0f, 1.0f);
    }
    value = fractionX;
}

CMouseEventResult KwMouseArea::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || !getMouseEnabled())
        return kMouseEventNotHandled;
    record(where, buttons, false);
    // With undoOnLeftOnly, only a press holding the left button records an undo step.
    if (!undoOnLeftOnly || (buttons & kLButton))
        recordUndoForControl(this);
    if (notifyEdits)
        beginEdit();
    notify();
    pressed = true;
    return kMouseEventHandled;
}

CMouseEventResult KwMouseArea::onMouseMoved(CPoint& where, const long& buttons)
{
    if (pressed)
    {
        record(where, buttons, clampToArea);
        notify();
        setDirty(true);
    }
    return kMouseEventHandled;
}

CMouseEventResult KwMouseArea::onMouseUp(CPoint&, const long&)
{
    // Clearing first lets the listener see the release in its last report.
    leftDown = rightDown = shiftDown = controlDown = 0.0f;
    notify();
    pressed = false;
    setDirty(true);
    if (notifyEdits)
        endEdit();
    hideAttachedAt = hoverHideTime();
    return kMouseEventHandled;
}

bool KwMouseArea::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    if (!getMouseEnabled() || !size.pointInsideInclusive(where))
        return false;
    record(where, buttons, false);
    wheelDistance = distance;
    notify();
    // The distance is nonzero only during this notification, so later reports from moves or hover
    // read 0.
    wheelDistance = 0.0f;
    return true;
}

void KwMouseArea::updateView(void*)
{
    if (!trackHover || !isVisible() || !frame)
        return;
    CPoint where;
    frame->kitFrame()->getCurrentLocation(where);
    const bool inside = size.pointInsideInclusive(where);
    const float w = static_cast<float>(size.right - size.left);
    const float h = static_cast<float>(size.bottom - size.top);
    fractionX = w != 0.0f ? static_cast<float>(where.x - size.left) / w : 0.0f;
    fractionY = h != 0.0f ? static_cast<float>(where.y - size.top) / h : 0.0f;
    if (clampToArea)
    {
        fractionX = kwwidget::clampValue(fractionX, 0.0f, 1.0f);
        fractionY = kwwidget::clampValue(fractionY, 0.0f, 1.0f);
    }
    value = fractionX;
    oldValue = fractionX;
    // While inside, the listener hears every poll; outside, it hears once on the poll that leaves.
    if (inside || inside != hoverInside)
    {
        notify();
        setDirty(false);
    }
    hoverInside = inside;
}
