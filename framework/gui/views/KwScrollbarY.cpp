/*
 * Draws a track with a thumb sized by zoom and placed by position. A drag changes zoom by
 * horizontal steps and position by vertical steps, measured from the last press or move, and calls
 * the listener only when a value actually changed.
 */
#include "framework/gui/views/KwScrollbarY.h"

#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CDrawContext.h"

namespace
{
float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

void KwScrollbarY::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    context->setFillColor(secondaryColour);
    context->fillRect(size);
    // Values are clamped for drawing only; the stored floats are left as they are.
    const float zoom = zoomValue != nullptr ? clamp01(*zoomValue) : 0.0f;
    const float position = positionValue != nullptr ? clamp01(*positionValue) : 0.0f;
    const int32_t h = size.height();
    // The thumb is at least 2 pixels long: a 102-pixel track at zoom 0.5 gives 50 + 2 = 52.
    const int32_t length = kwwidget::truncToInt((1.0f - zoom) * static_cast<float>(h - 2)) + 2;
    // The thumb slides over the track minus its length; position 1 puts its bottom at the track's
    // end.
    const int32_t top = size.top + kwwidget::truncToInt(static_cast<float>(h - length) * position);
    context->setFillColor(primaryColour);
    context->fillRect(CRect(size.left + 1, top, size.right - 1, top + length));
    setDirty(false);
}

CMouseEventResult KwScrollbarY::onMouseDown(CPoint& where, const long&)
{
    lastMouse[0] = where.x;
    lastMouse[1] = where.y;
    dragging = true;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwScrollbarY::onMouseUp(CPoint&, const long&)
{
    setDirty(true);
    dragging = false;
    return kMouseEventHandled;
}

CMouseEventResult KwScrollbarY::onMouseMoved(CPoint& where, const long&)
{
    if (!dragging)
        return kMouseEventNotHandled;
    const int32_t dx = where.x - lastMouse[0];
    const int32_t dy = where.y - lastMouse[1];
    lastMouse[0] = where.x;
    lastMouse[1] = where.y;
    bool changed = false;
    if (zoomValue != nullptr && zoomByDrag)
    {
        const float next = clamp01(*zoomValue + 0.005f * static_cast<float>(dx));
        // Pushing a value already at 0 or 1 further changes nothing, so the listener is not called
        // for that axis.
        changed |= next != *zoomValue;
        *zoomValue = next;
    }
    if (positionValue != nullptr)
    {
        const float next = clamp01(*positionValue + 0.005f * static_cast<float>(dy));
        changed |= next != *positionValue;
        *positionValue = next;
    }
    if (changed && listener != nullptr)
        listener->valueChanged(this);
    setDirty(true);
    return kMouseEventHandled;
}
