/*
 * Draws up to kMaxObjects objects whose position, extent, stroke, sprite offset and colour are
 * read from float arrays, and reports presses and drags on them to the listener. refreshObjects
 * copies the arrays, truncated, into values and, without an offscreen, into objectRects;
 * drawDirect then paints each object in the context by drawStyle as a sprite, a filled box, a line
 * or an ellipse. With an offscreen, renderObjects instead composites sprite-sheet pieces into it
 * and drawObjects blits the result, either per view or once for a group of views sharing one
 * offscreen through sharedPass.
 */
#include "framework/gui/views/KwPolyObjectView.h"

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwPixelSurface.h"

#include <algorithm>
#include <cmath>

using kwwidget::truncToInt;

namespace
{
// Pixel rows of a kit bitmap from the top, `stride` bytes apart (a negative stride for a bottom-up bitmap).
struct PixelRows
{
    uint32_t* base = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stridePixels = 0;

    explicit PixelRows(CBitmap* bitmap)
    {
        // A missing bitmap, a failed load or no surface leaves base null and the sizes 0; each
        // user checks base before touching pixels.
        if (bitmap == nullptr || !bitmap->loadIfNeeded() || bitmap->getSurface() == nullptr)
            return;
        KwPixelSurface* s = bitmap->getSurface();
        base = reinterpret_cast<uint32_t*>(s->pixels());
        width = s->width();
        height = s->height();
        stridePixels = s->stride() / 4;
    }
    uint32_t* row(int32_t y) const { return base + static_cast<std::ptrdiff_t>(y) * stridePixels; }
};

uint32_t channel(uint32_t p, int shift)
{
    return (p >> shift) & 255u;
}

// Plots a pen of width w centred on (x, y).
void plot(CDrawContext* context, int32_t x, int32_t y, int32_t w)
{
    // Example: width 3 gives half 1, a box from x - 1 to x + 2 covering 3 pixels; width 4 also
    // gives half 1, so the extra pixel falls right and below.
    const int32_t half = (w - 1) / 2;
    context->fillRect(CRect(x - half, y - half, x - half + w, y - half + w));
}

// The outline of the ellipse inside (left, top, right, bottom) inclusive, in the frame colour; every other
// point when dotted.
void ellipseOutline(CDrawContext* context, const CRect& box, int32_t penWidth, bool dotted)
{
    const double cx = (box.left + box.right) / 2.0;
    const double cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0;
    const double ry = (box.bottom - box.top) / 2.0;
    // Plots with fillRect, so the frame colour is lent to the fill colour and the caller's fill
    // colour is put back at the end.
    const CColor keep = context->getFillColor();
    context->setFillColor(context->getFrameColor());
    // The point count grows with the radii so neighbours sit about a pixel apart: rx 10 and ry 5
    // give 68 steps. A point repeating the last one is skipped, so dotting alternates over
    // distinct pixels.
    const int32_t steps = std::max(8, static_cast<int32_t>(4.0 * (std::fabs(rx) + std::fabs(ry))) + 8);
    int32_t lastX = INT32_MIN;
    int32_t lastY = INT32_MIN;
    int32_t count = 0;
    for (int32_t i = 0; i < steps; ++i)
    {
        const double a = 2.0 * M_PI * i / steps;
        const int32_t x = static_cast<int32_t>(std::lround(cx + rx * std::cos(a)));
        const int32_t y = static_cast<int32_t>(std::lround(cy + ry * std::sin(a)));
        if (x == lastX && y == lastY)
            continue;
        lastX = x;
        lastY = y;
        if (!dotted || (count++ % 2) == 0)
            plot(context, x, y, penWidth < 1 ? 1 : penWidth);
    }
    context->setFillColor(keep);
}

void ellipseFill(CDrawContext* context, const CRect& box)
{
    const double cy = (box.top + box.bottom) / 2.0;
    const double cx = (box.left + box.right) / 2.0;
    const double rx = (box.right - box.left) / 2.0;
    const double ry = (box.bottom - box.top) / 2.0;
    if (rx <= 0.0 || ry <= 0.0)
        return;
    // One span per row, half-width rx * sqrt(1 - t * t) for the row's distance t from the centre
    // in radii; the span includes x1, hence x1 + 1.
    for (int32_t y = box.top; y <= box.bottom; ++y)
    {
        const double t = (y - cy) / ry;
        if (t * t > 1.0)
            continue;
        const double half = rx * std::sqrt(1.0 - t * t);
        const int32_t x0 = static_cast<int32_t>(std::lround(cx - half));
        const int32_t x1 = static_cast<int32_t>(std::lround(cx + half));
        context->fillRect(CRect(x0, y, x1 + 1, y + 1));
    }
}
} // namespace

KwPolyObjectView::KwPolyObjectView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
    refreshObjects();
    setBackground(nullptr);
    transparent = false;
}

KwPolyObjectView::~KwPolyObjectView()
{
    // An offscreen marked not owned is not released here.
    if (offscreen != nullptr && !offscreenNotOwned)
        offscreen->forget();
}

float* KwPolyObjectView::sourceOf(int32_t e) const
{
    // Entry e picks its float array in this order, and values[e] holds what that array gave; an
    // absent array, or e outside 0 .. kEntries - 1, gives nullptr.
    float* const all[kEntries] = {xSource,       ySource,       extentXSource, extentYSource, strokeSource,
                                  spriteXSource, spriteYSource, redSource,     greenSource,   blueSource};
    return e >= 0 && e < kEntries ? all[e] : nullptr;
}

void KwPolyObjectView::refreshObjects()
{
    if (countSource == nullptr)
        return;
    int32_t count = truncToInt(*countSource);
    // Example: a count source of -2 gives 0, one above kMaxObjects gives kMaxObjects.
    count = count < 0 ? 0 : (count > kMaxObjects ? kMaxObjects : count);
    objectCount = count;
    // Grown against what the arrays hold, not against the count just stored.
    if (static_cast<size_t>(count) > objectRects.size())
    {
        for (auto& v : values)
            v.resize(static_cast<size_t>(count), 0);
        // Growing resets every rect, kept ones included; a smaller count keeps the larger arrays
        // and their old contents past the count.
        objectRects.assign(static_cast<size_t>(count), CRect());
    }
    for (int32_t e = 0; e < kEntries; ++e)
        if (const float* source = sourceOf(e))
            for (int32_t i = 0; i < count; ++i)
                values[static_cast<size_t>(e)][static_cast<size_t>(i)] = truncToInt(source[i]);
    // With an offscreen the rects are not kept, as renderObjects and boxOf work from values
    // directly.
    if (offscreen != nullptr || count < 1)
        return;
    const int32_t l = size.left;
    const int32_t t = size.top;
    const int32_t h = size.bottom - size.top;
    for (int32_t i = 0; i < count; ++i)
    {
        CRect& r = objectRects[static_cast<size_t>(i)];
        // Styles above 1 take x, y, extent x and extent y as two corners measured from the view's
        // top left.
        if (drawStyle > 1)
            r = CRect(l + entry(kX, i), t + entry(kY, i), l + entry(kExtentX, i), t + entry(kExtentY, i));
        else
        {
            r.left = l + entry(kX, i);
            // Styles 0 and 1 measure y upward from the bottom and extend right and up. Example: a
            // view 100 high at top 0, with y 10 and extent y 20, gives top 90 and bottom 70,
            // swapped to 70 .. 90.
            r.top = t + h - entry(kY, i);
            r.right = r.left + entry(kExtentX, i);
            r.bottom = r.top - entry(kExtentY, i);
            if (r.left > r.right)
                std::swap(r.left, r.right);
            if (r.top > r.bottom)
                std::swap(r.top, r.bottom);
        }
    }
}

CRect KwPolyObjectView::boxOf(int32_t i) const
{
    // Always the upward form of styles 0 and 1, whatever drawStyle is, and built fresh from
    // values, so hit tests work with or without an offscreen.
    const int32_t x0 = size.left + entry(kX, i);
    const int32_t x1 = x0 + entry(kExtentX, i);
    const int32_t y0 = size.top + (size.bottom - size.top) - entry(kY, i);
    const int32_t y1 = y0 - entry(kExtentY, i);
    return CRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

int32_t KwPolyObjectView::objectAt(const CPoint& where) const
{
    // The first object whose box holds the point wins, so lower indices win where boxes overlap;
    // -1 when none does.
    const int32_t count = std::min(objectCount, static_cast<int32_t>(objectRects.size()));
    for (int32_t i = 0; i < count; ++i)
        if (boxOf(i).pointInsideInclusive(where))
            return i;
    return -1;
}

void KwPolyObjectView::draw(CDrawContext* context)
{
    drawObjects(context, size);
}

void KwPolyObjectView::drawRect(CDrawContext* context, const CRect& update)
{
    drawObjects(context, update);
}

void KwPolyObjectView::clearOffscreen()
{
    PixelRows rows(offscreen);
    if (rows.base == nullptr)
        return;
    // Zeroes only the part inside both the view and the bitmap, leaving those pixels fully
    // transparent.
    const int32_t w = std::min(size.width(), rows.width);
    const int32_t h = std::min(size.height(), rows.height);
    for (int32_t y = 0; y < h; ++y)
        std::fill(rows.row(y), rows.row(y) + w, 0u);
    offscreen->getSurface()->markDirty();
}

void KwPolyObjectView::drawObjects(CDrawContext* context, const CRect& update)
{
    if (!isVisible() || countSource == nullptr || objectCount == 0)
        return;
    if (offscreen == nullptr)
    {
        drawDirect(context, update);
        return;
    }
    if (sharedPass != nullptr)
    {
        // Every view of a group draws into one offscreen. The first to draw in a new frame redraw,
        // seen by a changed redraw count, clears it and restarts the tally; each view adds its
        // objects, and only the one whose draw brings drawnCount up to viewCount puts the result
        // on screen, once per redraw and after the group has rendered.
        const uint32_t counter = frame != nullptr ? static_cast<uint32_t>(frame->redrawCount()) : 0u;
        if (sharedPass->redrawStamp != counter)
        {
            sharedPass->drawnCount = 0;
            clearOffscreen();
            sharedPass->redrawStamp = counter;
        }
        renderObjects();
        sharedPass->drawnCount += 1;
        if (sharedPass->drawnCount == sharedPass->viewCount)
            offscreen->drawAlphaBlend(context, size, CPoint(0, 0), 255);
        return;
    }
    // A single view re-renders only after updateView has seen a change, and otherwise blits what
    // the offscreen already holds.
    if (offscreenDirty)
    {
        offscreenDirty = false;
        renderObjects();
    }
    // Blits only the part of the update inside the view; an update outside it gives a box of no
    // width or height rather than a reversed one, with the source offset taken from the view's top
    // left.
    CRect target(std::max(update.left, size.left), std::max(update.top, size.top), std::min(update.right, size.right),
                 std::min(update.bottom, size.bottom));
    if (target.right < target.left)
        target.right = target.left;
    if (target.bottom < target.top)
        target.bottom = target.top;
    offscreen->drawAlphaBlend(context, target, CPoint(target.left - size.left, target.top - size.top), 255);
}

void KwPolyObjectView::drawDirect(CDrawContext* context, const CRect& update)
{
    if (paintBackground)
    {
        if (CBitmap* background = getBackground())
            background->draw(context, size, CPoint(0, 0));
        else
        {
            context->setFillColor(CColor{255, 255, 255, 255});
            context->fillRect(size);
        }
    }
    refreshObjects();
    const int32_t count = std::min(objectCount, static_cast<int32_t>(objectRects.size()));
    // Inclusive overlap with the update area; only the sprite draws consult it, and transparent
    // sprite draws run regardless.
    auto touches = [&update](const CRect& r)
    { return r.right >= update.left && r.left <= update.right && r.bottom >= update.top && r.top <= update.bottom; };
    const CLineStyle keepStyle = context->getLineStyle();
    int32_t penWidth = static_cast<int32_t>(context->getLineWidth());
    for (int32_t i = 0; i < count; ++i)
    {
        const CRect& r = objectRects[static_cast<size_t>(i)];
        const CColor colour{static_cast<uint8_t>(entry(kRed, i)), static_cast<uint8_t>(entry(kGreen, i)),
                            static_cast<uint8_t>(entry(kBlue, i)), 255};
        switch (drawStyle)
        {
        case 0:
        {
            if (spriteSheet == nullptr)
                break;
            const CPoint offset(entry(kSpriteX, i), entry(kSpriteY, i));
            if (useObjectAlpha && strokeSource != nullptr)
            {
                if (touches(r))
                    spriteSheet->drawAlphaBlend(context, r, offset, static_cast<uint8_t>(entry(kStroke, i) & 255));
            }
            else if (transparent)
                spriteSheet->drawTransparent(context, r, offset);
            else if (touches(r))
                spriteSheet->draw(context, r, offset);
            break;
        }
        case 1:
            context->setFillColor(colour);
            context->fillRect(r);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        {
            // The pen width follows each object's stroke, set only when it differs from the last
            // one; without a stroke array it stays at the context's width.
            if (strokeSource != nullptr && entry(kStroke, i) != penWidth)
            {
                penWidth = entry(kStroke, i);
                context->setLineWidth(penWidth);
            }
            context->setFrameColor(colour);
            const bool dotted = drawStyle == 3 || drawStyle == 5;
            if (dotted && context->getLineStyle() != kLineOnOffDash)
                context->setLineStyle(kLineOnOffDash);
            // Styles 2 and 3 draw the rect's diagonal from top left to bottom right, 3 dashed; 4
            // and 5 an ellipse outline, 5 dotted; 6 a filled ellipse with its outline on top.
            if (drawStyle <= 3)
                context->drawLine(CPoint(r.left, r.top), CPoint(r.right, r.bottom));
            else
            {
                // The box reaches one past right and bottom, as the ellipse's bounds exclude them.
                if (drawStyle == 6)
                    ellipseFill(context, r);
                ellipseOutline(context, r, penWidth, dotted);
            }
            break;
        }
        default:
            break;
        }
    }
    // Afterwards the line style is put back for the dashed styles, and with a stroke array the
    // width is set to 1 rather than to what the context had before.
    if (drawStyle == 3 || drawStyle == 5)
        context->setLineStyle(keepStyle);
    if (drawStyle >= 2 && drawStyle <= 6 && strokeSource != nullptr && context->getLineWidth() != 1)
        context->setLineWidth(1);
}

void KwPolyObjectView::cacheSourcePixels()
{
    spritePixels = spriteSheet != nullptr ? spriteSheet->pixels() : nullptr;
}

void KwPolyObjectView::renderObjects()
{
    if (offscreen == nullptr)
        return;
    // The sprite sheet's pixels are looked up once, loading the bitmap first, and kept in
    // spritePixels for later renders.
    if (spritePixels == nullptr && spriteSheet != nullptr)
    {
        ensureBitmapLoaded(spriteSheet);
        cacheSourcePixels();
    }
    PixelRows target(offscreen);
    // An offscreen whose size differs from the view's is not drawn into at all. A shared offscreen
    // is cleared in drawObjects once per redraw instead of here.
    if (target.base == nullptr || size.width() != target.width || size.height() != target.height)
        return;
    if (sharedPass == nullptr)
        clearOffscreen();
    PixelRows sheet(spriteSheet);
    if (spritePixels == nullptr || sheet.base == nullptr)
        return;
    const int32_t viewW = target.width;
    const int32_t viewH = target.height;
    const bool objectAlpha = useObjectAlpha && strokeSource != nullptr;
    const int32_t count = std::min(objectCount, static_cast<int32_t>(values[kX].size()));
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t x0 = entry(kX, i);
        int32_t x1 = x0 + entry(kExtentX, i);
        int32_t y0 = entry(kY, i);
        int32_t y1 = y0 + entry(kExtentY, i);
        int32_t sx = entry(kSpriteX, i);
        int32_t sy = entry(kSpriteY, i);
        // Clips at the view's left and top by moving into the sprite. Example: x0 = -3, extent 10
        // and sprite x 5 become x0 = 0, x1 = 7 and sprite x 8. An object lying wholly left of or
        // above the view is skipped.
        if (x0 < 0)
        {
            if (x1 < 1)
                continue;
            sx -= x0;
            x0 = 0;
        }
        if (y0 < 0)
        {
            if (y1 < 1)
                continue;
            sy -= y0;
            y0 = 0;
        }
        if (sx < 0 || sy < 0)
            continue;
        // Then cut at the view's right and bottom, and to what remains of the sheet past the
        // sprite offset.
        x1 = std::min(x1, viewW);
        if (x1 - x0 > sheet.width - sx)
            x1 = x0 + sheet.width - sx;
        y1 = std::min(y1, viewH);
        if (y1 - y0 > sheet.height - sy)
            y1 = y0 + sheet.height - sy;
        if (x1 - x0 <= 0 || y1 - y0 <= 0)
            continue;
        const uint32_t a = objectAlpha ? static_cast<uint32_t>(entry(kStroke, i)) & 255u : 255u;
        for (int32_t y = y0; y < y1; ++y)
        {
            const int32_t sourceRow = sy + (y - y0);
            if (sourceRow >= sheet.height)
                break;
            const uint32_t* source = sheet.row(sourceRow) + sx;
            uint32_t* dest = target.row(y);
            for (int32_t x = x0; x < x1; ++x, ++source)
            {
                const uint32_t s = *source;
                const uint32_t sa = s >> 24;
                if (sa == 0)
                    continue;
                uint32_t& d = dest[x];
                uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    out |= (((channel(s, shift) * a + channel(d, shift) * (255u - sa)) >> 8) & 255u) << shift;
                out |= (((sa * a + channel(d, 24) * (255u - sa)) >> 8) & 255u) << 24;
                d = out;
            }
        }
    }
    offscreen->getSurface()->markDirty();
}

void KwPolyObjectView::premultiplyOffscreen()
{
    PixelRows rows(offscreen);
    if (rows.base == nullptr)
        return;
    for (int32_t y = 0; y < rows.height; ++y)
        for (uint32_t* p = rows.row(y); p != rows.row(y) + rows.width; ++p)
        {
            // Scales each colour channel by the pixel's alpha: channel 200 at alpha 128 becomes
            // 100; pixels with alpha 0 stay as they are.
            const uint32_t a = *p >> 24;
            if (a == 0)
                continue;
            uint32_t out = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                out |= ((channel(*p, shift) * a) >> 8) << shift;
            *p = out;
        }
    offscreen->getSurface()->markDirty();
}

void KwPolyObjectView::blendPixel(uint32_t& destination, uint32_t source)
{
    // Undoes the alpha scaling, capped at 255: channel 100 at alpha 128 gives 199.
    auto unpremultiply = [](uint32_t p)
    {
        const uint32_t a = p >> 24;
        if (a == 0)
            return p;
        uint32_t out = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            out |= std::min(255u, channel(p, shift) * 255u / a) << shift;
        return out;
    };
    const uint32_t d = unpremultiply(destination);
    const uint32_t s = unpremultiply(source);
    const uint32_t sa = s >> 24;
    // Result alpha is (destination alpha * (255 - source alpha) + source alpha squared) >> 8; the
    // colours mix by source alpha and are scaled again by that result alpha.
    const uint32_t alpha = ((channel(d, 24) * (255u - sa) + sa * sa) >> 8) & 255u;
    uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const uint32_t c = ((channel(s, shift) * sa + channel(d, shift) * (255u - sa)) >> 8) & 255u;
        out |= ((c * alpha) >> 8) << shift;
    }
    destination = out;
}

void KwPolyObjectView::markTestStripe()
{
    PixelRows rows(offscreen);
    if (rows.base == nullptr)
        return;
    const int64_t total = static_cast<int64_t>(rows.width) * rows.height;
    // Writes one fixed pixel value to the linear positions 100 to 999, fewer on a smaller
    // offscreen, then premultiplies the whole offscreen.
    for (int64_t i = 100; i < 1000 && i < total; ++i)
    {
        const int32_t y = static_cast<int32_t>(i / rows.width);
        const int32_t x = static_cast<int32_t>(i % rows.width);
        rows.row(y)[x] = (149u << 24) | (244u << 16) | (99u << 8);
    }
    premultiplyOffscreen();
}

CMouseEventResult KwPolyObjectView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || countSource == nullptr || !selectionEnabled)
        return kMouseEventNotHandled;
    // Recorded even when the press hits no object.
    lastMousePoint = where;
    if (objectCount <= 0)
        return kMouseEventNotHandled;
    const int32_t i = objectAt(where);
    if (i < 0)
        return kMouseEventNotHandled;
    // The listener sees pressed 1, shift 1 or 0, and the object's index as selected value, with
    // zero drag deltas.
    selectedObject = i;
    pressedValue = 1.0f;
    shiftValue = (buttons & kShift) ? 1.0f : 0.0f;
    selectedValue = static_cast<float>(i);
    dragDeltaX = 0.0f;
    dragDeltaY = 0.0f;
    notify();
    return kMouseEventHandled;
}

CMouseEventResult KwPolyObjectView::onMouseMoved(CPoint& where, const long&)
{
    // With selection enabled, moves and releases are handled only while an object is selected;
    // with it disabled they always are.
    if (selectedObject == -1 && selectionEnabled)
        return kMouseEventNotHandled;
    // Deltas run from the previous event, not from the press, so their sum over a drag gives the
    // whole movement.
    dragDeltaX = static_cast<float>(where.x - lastMousePoint.x);
    dragDeltaY = static_cast<float>(where.y - lastMousePoint.y);
    lastMousePoint = where;
    notify();
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwPolyObjectView::onMouseUp(CPoint&, const long&)
{
    if (selectedObject == -1 && selectionEnabled)
        return kMouseEventNotHandled;
    // Releasing zeroes every reported value and the selection, and tells the listener once more.
    pressedValue = 0.0f;
    shiftValue = 0.0f;
    selectedValue = 0.0f;
    dragDeltaX = 0.0f;
    dragDeltaY = 0.0f;
    selectedObject = -1;
    notify();
    return kMouseEventHandled;
}

void KwPolyObjectView::notify()
{
    if (listener != nullptr)
        listener->valueChanged(this);
}

void KwPolyObjectView::updateView(void*)
{
    updateWithAttachedViews();
    if (!isVisible() || objectCount == 0)
        return;
    const int32_t count = std::min(objectCount, static_cast<int32_t>(values[kX].size()));
    for (int32_t e = 0; e < kEntries; ++e)
    {
        const float* source = sourceOf(e);
        if (source == nullptr)
            continue;
        // Stops at the first entry whose truncated source value differs from its copy in values.
        // With an offscreen the values are refreshed here, as drawObjects never refreshes them,
        // and only a single view needs offscreenDirty since a shared offscreen re-renders on every
        // draw; without an offscreen drawDirect refreshes them itself.
        for (int32_t i = 0; i < count; ++i)
            if (truncToInt(source[i]) != values[static_cast<size_t>(e)][static_cast<size_t>(i)])
            {
                if (offscreen != nullptr)
                {
                    refreshObjects();
                    if (sharedPass == nullptr)
                        offscreenDirty = true;
                }
                setDirty(true);
                return;
            }
    }
}

void KwPolyObjectView::setBounds(CRect& r)
{
    KwControl::setBounds(r);
    // Publishes the new width and height to the float targets, where set.
    if (widthTarget != nullptr)
        *widthTarget = static_cast<float>(size.right - size.left);
    if (heightTarget != nullptr)
        *heightTarget = static_cast<float>(size.bottom - size.top);
}
