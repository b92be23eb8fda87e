/*
 * Paints a vertical scrollbar: a track in the secondary colour, and a primary-colour thumb one
 * pixel in from each side, sized by the hidden share and placed by the position.
 */
#include "framework/gui/views/KwZoomScrollbarY.h"

#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CDrawContext.h"

#include <algorithm>

void KwZoomScrollbarY::draw(CDrawContext* context)
{
    if (context == nullptr || !isVisible())
        return;
    context->setFillColor(secondaryColour);
    context->fillRect(size);
    const float zoom = hiddenShareSource != nullptr ? std::clamp(*hiddenShareSource, 0.0f, 1.0f) : 0.0f;
    const float position = positionSource != nullptr ? std::clamp(*positionSource, 0.0f, 1.0f) : 0.0f;
    const int32_t h = size.height();
    // With h = 102 and zoom 0.5, length is 52. Position 1 puts the top 50 pixels down, so the
    // thumb reaches the bottom.
    const int32_t length = kwwidget::truncToInt((1.0f - zoom) * static_cast<float>(h - 2)) + 2;
    const int32_t top = size.top + kwwidget::truncToInt(static_cast<float>(h - length) * position);
    context->setFillColor(primaryColour);
    context->fillRect(CRect(size.left + 1, top, size.right - 1, top + length));
    setDirty(false);
}
