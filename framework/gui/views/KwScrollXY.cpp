/*
 * A pad that moves a pair of bound floats by relative pointer steps and draws as an outline around
 * a filled inside; a release only reports the event handled.
 */
#include "KwScrollXY.h"

#include "platform/vstgui/CDrawContext.h"

#include <algorithm>

KwScrollXY::~KwScrollXY() = default;

void KwScrollXY::draw(CDrawContext* context)
{
    // Without a context nothing is drawn and the dirty flag stays set.
    if (!isVisible() || !context)
        return;
    context->setFrameColor(primaryColour);
    context->drawRect(size, kDrawStroked);
    CRect inner(size.left + 1, size.top + 1, size.right - 1, size.bottom - 1);
    context->setFillColor(secondaryColour);
    context->fillRect(inner);
    setDirty(false);
}

CMouseEventResult KwScrollXY::onMouseUp(CPoint&, const long&)
{
    return kMouseEventHandled;
}

CMouseEventResult KwScrollXY::onMouseMoved(CPoint& where, const long& buttons)
{
    const int32_t px = static_cast<int32_t>(where.x);
    const int32_t py = static_cast<int32_t>(where.y);
    // Steps are measured from the last move this pad saw.
    const int32_t dx = px - lastMouse[0];
    const int32_t dy = py - lastMouse[1];
    lastMouse[0] = px;
    lastMouse[1] = py;
    const bool second = (buttons & kRButton) != 0;
    // Holding the right button switches both axes to the second pair; an axis whose pointer is
    // null is left alone.
    float* xs = second ? secondX : firstX;
    float* ys = second ? secondY : firstY;
    if (xs)
    {
        // A value of 0.5 moved 20 pixels right becomes 0.6.
        float x = std::clamp(*xs + 0.005f * static_cast<float>(dx), 0.0f, 1.0f);
        if (second)
            x = std::min(x, secondLimitX);
        *xs = x;
    }
    if (ys)
    {
        float y = std::clamp(*ys + 0.005f * static_cast<float>(dy), 0.0f, 1.0f);
        if (second)
            y = std::min(y, secondLimitY);
        *ys = y;
    }
    if (listener)
        listener->valueChanged(this);
    return kMouseEventHandled;
}
