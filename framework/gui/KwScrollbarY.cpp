/*
 * Draws a vertical scroll bar whose handle size and place come from two floats kept by the owner,
 * and edits those floats while dragging. The pointers are read on every draw and written in place
 * on every drag move, so the owner sees the new values at once. A null pointer reads as 0 and is
 * never written.
 */
#include "framework/gui/KwScrollbarY.h"

#include <algorithm>

KwScrollbarY::KwScrollbarY(const CRect& r, CControlListener* l, long t, KwControlFrame* f, float* hidden,
                           float* position)
    : KwControl(r, l, t, f, nullptr), hiddenShareSource(hidden), positionSource(position)
{
    fillColor = kBlackCColor;
}

CRect KwScrollbarY::handleRect() const
{
    CRect inner(size);
    inner.inset(2, 2);
    const float hidden = hiddenShareSource ? std::clamp(*hiddenShareSource, 0.0f, 1.0f) : 0.0f;
    const float position = positionSource ? std::clamp(*positionSource, 0.0f, 1.0f) : 0.0f;
    const CCoord height = inner.height();
    // The handle is never shorter than 5 pixels. With an inner height of 105 and a hidden share of
    // 0.5, it is 100 × 0.5 + 5 = 55.
    const CCoord handle = static_cast<CCoord>(static_cast<float>(height - 5) * (1.0f - hidden)) + 5;
    // Position 0 puts the handle at the inner top; position 1 puts it flush with the inner bottom.
    const CCoord top = inner.top + static_cast<CCoord>(static_cast<float>(height - handle) * position);
    return CRect(inner.left, top, inner.right, top + handle);
}

void KwScrollbarY::draw(CDrawContext* context)
{
    if (!context || !isVisible())
        return;
    context->setFillColor(fillColor);
    context->fillRect(size);
    context->setFrameColor(thumbColor);
    context->drawRect(size);
    context->setFillColor(thumbColor);
    context->fillRect(handleRect());
    setDirty(false);
}

CMouseEventResult KwScrollbarY::onMouseDown(CPoint& where, const long&)
{
    // The press point is the base for the first move's delta; no value changes until the mouse
    // moves.
    lastMouse[0] = where.x;
    lastMouse[1] = where.y;
    dragging = true;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwScrollbarY::onMouseMoved(CPoint& where, const long&)
{
    // Moves without a press are left to other views.
    if (!dragging)
        return kMouseEventNotHandled;
    bool changed = false;
    if (positionSource)
    {
        const float before = *positionSource;
        *positionSource = std::clamp(before + static_cast<float>(where.y - lastMouse[1]) * 0.005f, 0.0f, 1.0f);
        changed = changed || *positionSource != before;
    }
    if (horizontalDrag && hiddenShareSource)
    {
        const float before = *hiddenShareSource;
        *hiddenShareSource = std::clamp(before + static_cast<float>(where.x - lastMouse[0]) * 0.005f, 0.0f, 1.0f);
        changed = changed || *hiddenShareSource != before;
    }
    // Deltas are taken from the last event, not the press, so each move adds only its own motion.
    lastMouse[0] = where.x;
    lastMouse[1] = where.y;
    // The listener hears only real changes, so a drag held at a limit sends nothing.
    if (changed && listener)
        listener->valueChanged(this);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwScrollbarY::onMouseUp(CPoint&, const long&)
{
    setDirty(true);
    dragging = false;
    return kMouseEventHandled;
}
