/*
 * A scroll bar with two modes. Standalone, it draws a horizontal thumb from the bound zoom and
 * position, and drags change them directly. Attached to a view, thumbLength and thumbTop give the
 * vertical thumb from the view's content ratio. draw caches the span in thumbStart and thumbEnd,
 * and updateView repaints only when they change. A press on the thumb starts a drag, a press
 * beside it pages, and the wheel is passed on to the view.
 */
#include "KwScrollbarX.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <algorithm>

namespace
{
// Truncated to whole pixels.
int32_t heightOf(const CRect& r)
{
    return static_cast<int32_t>(r.bottom - r.top);
}
// 0 for a null bitmap.
int32_t bitmapHeight(CBitmap* b)
{
    return b ? static_cast<int32_t>(b->getHeight()) : 0;
}
} // namespace

KwScrollbarX::~KwScrollbarX() = default;

float KwScrollbarX::contentRatio() const
{
    if (!attachedView)
        return 1.0f;
    const float content = static_cast<float>(static_cast<uint64_t>(attachedView->getContentHeight()));
    const float viewHeight = static_cast<float>(heightOf(attachedView->getViewSize()));
    // A view of no height shows nothing: treat its content as fitting rather than divide by zero.
    if (viewHeight <= 0.0f)
        return 1.0f;
    // 128 rows of 14 pixels over a 200-pixel view give 1792 / 200 = 8.96.
    return std::max(1.0f, content / viewHeight);
}

int32_t KwScrollbarX::thumbLength()
{
    const int32_t h = heightOf(size);
    if (!attachedView)
        return h;
    if (thumbTopBitmap && !thumbTopBitmap->isLoaded())
    {
        ensureBitmapLoaded(thumbTopBitmap);
        ensureBitmapLoaded(thumbMiddleBitmap);
        ensureBitmapLoaded(thumbBottomBitmap);
    }
    // A 200-pixel track at ratio 8.96 gives a 22-pixel thumb, raised to the three bitmap heights
    // or to 15 pixels without bitmaps.
    int32_t length = static_cast<int32_t>(static_cast<float>(h) / contentRatio());
    const bool bitmaps = thumbTopBitmap && thumbMiddleBitmap && thumbBottomBitmap;
    const int32_t least =
        bitmaps ? bitmapHeight(thumbTopBitmap) + bitmapHeight(thumbMiddleBitmap) + bitmapHeight(thumbBottomBitmap) : 15;
    return std::max(length, least);
}

int32_t KwScrollbarX::thumbTop(int32_t length) const
{
    const int32_t h = heightOf(size);
    // A 200-pixel track with a 22-pixel thumb at position 0.5 puts the top 89 pixels down.
    return static_cast<int32_t>(size.top) + static_cast<int32_t>(static_cast<float>(h - length) * position());
}

void KwScrollbarX::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    const int32_t w = static_cast<int32_t>(size.right - size.left);
    const int32_t h = heightOf(size);
    if (!attachedView)
    {
        // The standalone bar is drawn off screen, one pixel larger each way, then copied into
        // place.
        COffscreenContext offscreen(nullptr, w + 1, h + 1, CColor{190, 190, 190, 0});
        offscreen.setFillColor(primaryColour);
        offscreen.setFrameColor(secondaryColour);
        offscreen.drawRect(CRect(0, 0, w, h), kDrawStroked);
        const float zoom = zoomValue ? *zoomValue : 0.0f;
        // The thumb covers 1 - zoom of the track plus 5 pixels: width 107 at zoom 0.5 gives 55.
        const int32_t thumb = static_cast<int32_t>((1.0f - zoom) * static_cast<float>(w - 7) + 5.0f);
        // Position slides the thumb over the rest: with width 107 and thumb 55, position 1 puts it
        // at 51, ending at 106.
        const int32_t x0 = static_cast<int32_t>(1.0f + static_cast<float>(w - 1 - thumb - 1) * position());
        offscreen.fillRect(CRect(x0, 1, x0 + thumb, h - 1));
        offscreen.copyFrom(context, CRect(size.left, size.top, size.left + w + 1, size.top + h + 1));
        setDirty(false);
        return;
    }
    const int32_t length = thumbLength();
    // Kept so updateView can tell whether the thumb moved.
    thumbStart = thumbTop(length);
    thumbEnd = thumbStart + length;
    setDirty(false);
    // A thumb as long as the track is not drawn.
    if (length >= h)
        return;
    const CCoord left = size.left + 1;
    const CCoord right = size.right - 1;
    if (thumbTopBitmap && thumbMiddleBitmap && thumbBottomBitmap && thumbTopBitmap->isLoaded() &&
        thumbMiddleBitmap->isLoaded() && thumbBottomBitmap->isLoaded())
    {
        const int32_t topH = bitmapHeight(thumbTopBitmap);
        const int32_t middleH = bitmapHeight(thumbMiddleBitmap);
        const int32_t bottomH = bitmapHeight(thumbBottomBitmap);
        thumbTopBitmap->draw(context, CRect(left, thumbStart, right, thumbStart + topH));
        const int32_t bottomTop = thumbEnd - bottomH;
        // Middle tiles fill the span between the caps, the last one cut at the bottom cap; a
        // zero-height tile would loop forever.
        if (middleH > 0)
            for (int32_t y = thumbStart + topH; y < bottomTop; y += middleH)
                thumbMiddleBitmap->draw(context, CRect(left, y, right, std::min(y + middleH, bottomTop)));
        thumbBottomBitmap->draw(context, CRect(left, bottomTop, right, thumbEnd));
        return;
    }
    // White block when the bitmaps are missing or not loaded.
    context->setFillColor(CColor{255, 255, 255, 255});
    context->fillRect(CRect(left, thumbStart, right, thumbEnd));
}

CMouseEventResult KwScrollbarX::onMouseDown(CPoint& where, const long&)
{
    // Presses outside the mouseable area are ignored.
    if (!isVisible() || !mouseableArea.pointInside(where))
        return kMouseEventNotHandled;
    dragging = true;
    if (!attachedView)
    {
        lastMouse[0] = static_cast<int32_t>(where.x);
        lastMouse[1] = static_cast<int32_t>(where.y);
        setDirty(true);
        return kMouseEventHandled;
    }
    // Content that fits needs no scrolling, so no drag begins and no further events are asked for.
    if (contentRatio() <= 1.0f)
    {
        dragging = false;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    const int32_t h = heightOf(size);
    const int32_t length = thumbLength();
    const int32_t top = thumbTop(length);
    lastMouse[0] = static_cast<int32_t>(where.x);
    lastMouse[1] = static_cast<int32_t>(where.y);
    const bool inColumn = where.x >= mouseableArea.left && where.x < mouseableArea.right;
    // A press on the thumb's column and span starts a drag without moving it.
    if (inColumn && where.y >= top && where.y <= top + length)
        return kMouseEventHandled;
    if (positionValue && h > 0)
    {
        // A page is the thumb's share of the track: 22 / 200 moves the position by 0.11.
        const float step = static_cast<float>(length) / static_cast<float>(h);
        if (where.y < top)
            *positionValue = std::max(0.0f, *positionValue - step);
        else
            *positionValue = std::min(1.0f, *positionValue + step);
    }
    if (listener)
        listener->valueChanged(this);
    setDirty(true);
    attachedView->setDirty(true);
    // Unless asked to keep dragging, paging ends the press here.
    if (keepDragAfterPage)
        return kMouseEventHandled;
    dragging = false;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult KwScrollbarX::onMouseMoved(CPoint& where, const long&)
{
    if (!dragging)
        return kMouseEventNotHandled;
    const int32_t px = static_cast<int32_t>(where.x);
    const int32_t py = static_cast<int32_t>(where.y);
    if (!attachedView)
    {
        const int32_t dx = px - lastMouse[0];
        const int32_t dy = py - lastMouse[1];
        lastMouse[0] = px;
        lastMouse[1] = py;
        // Standalone: vertical motion changes zoom within 0..maxZoom, horizontal motion changes
        // position within 0..1.
        if (zoomValue && zoomByDrag)
        {
            float zoom = *zoomValue + 0.005f * static_cast<float>(dy);
            zoom = std::min(zoom, maxZoom);
            *zoomValue = std::max(zoom, 0.0f);
        }
        if (positionValue)
            *positionValue = std::clamp(*positionValue + 0.005f * static_cast<float>(dx), 0.0f, 1.0f);
        if (listener)
            listener->valueChanged(this);
        setDirty(true);
        return kMouseEventHandled;
    }
    // Attached: the position moves by the pixel step over the free travel, so the thumb follows
    // the pointer; 89 pixels over 178 adds 0.5.
    const float travel = static_cast<float>(heightOf(size) - thumbLength());
    // A thumb that fills the track has nowhere to go.
    if (positionValue && travel > 0.0f)
        *positionValue = std::clamp(
            *positionValue + static_cast<float>(py) / travel - static_cast<float>(lastMouse[1]) / travel, 0.0f, 1.0f);
    lastMouse[0] = px;
    lastMouse[1] = py;
    attachedView->setDirty(true);
    if (listener)
        listener->valueChanged(this);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwScrollbarX::onMouseUp(CPoint&, const long&)
{
    setDirty(true);
    dragging = false;
    return kMouseEventHandled;
}

bool KwScrollbarX::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    if (!attachedView || !mouseableArea.pointInside(where))
        return false;
    const CRect& v = attachedView->getViewSize();
    // Passed on with a point just inside the attached view's top-left corner rather than the
    // pointer's position.
    attachedView->onWheel(CPoint(v.left + 1, v.top + 1), distance, buttons);
    setDirty(true);
    return true;
}

void KwScrollbarX::updateView(void*)
{
    if (!isVisible() || !attachedView)
        return;
    const int32_t length = thumbLength();
    const int32_t start = thumbTop(length);
    // Repaints only when the thumb's span differs from the one last drawn.
    if (start != thumbStart || start + length != thumbEnd)
        setDirty(true);
}
