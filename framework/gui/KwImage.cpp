/*
 * Draws one of two bitmaps from a source offset, with its bounds, offset and opacity following
 * shared floats. updateView reads these floats each pass, moves the control and marks it dirty
 * when they change. paint then draws the part of the bitmap that falls in the requested area.
 * Mouse handling only tracks hover and, when takesMouse is set, claims clicks.
 */
#include "framework/gui/KwImage.h"

#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"

using kwwidget::truncToInt;

const KwShared<float>* KwImage::sharedZero()
{
    static const KwShared<float> zero;
    return &zero;
}

// Without a normal bitmap, the hover bitmap serves for both states. Every source starts at the
// shared zero, so updateView always has a float to read.
KwImage::KwImage(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* picture,
                 CBitmap* hoverPicture)
    : KwControl(r, l, t, f, nullptr), bitmap(picture ? picture : hoverPicture), hoverBitmap(hoverPicture),
      xSource(sharedZero()), ySource(sharedZero()), widthSource(sharedZero()), heightSource(sharedZero()),
      frameXSource(sharedZero()), frameYSource(sharedZero()), pictureRect(r)
{
    setMouseEnabled(false);
    typeCode = kTypeImage;
}

KwImage::~KwImage() = default;

void KwImage::paint(CDrawContext* context, const CRect& area)
{
    // A negative source offset hides the image.
    if (!isVisible() || frameX < 0 || frameY < 0)
        return;
    CBitmap* picture = (hover && hoverBitmap) ? hoverBitmap : bitmap;
    if (!picture)
        return;
    // The source point is the offset plus the area's distance from the control's top-left corner,
    // so a partial redraw reads the matching part of the bitmap.
    const CPoint from(frameX + area.left - size.left, frameY + area.top - size.top);
    if (alphaBlend && alphaSource)
    {
        // The opacity is clamped by clampFrame against 256 before it is narrowed to a byte.
        const int32_t alpha = kwwidget::clampFrame(truncToInt(*alphaSource), 256);
        picture->drawAlphaBlend(context, area, from, static_cast<uint8_t>(alpha));
    }
    else if (transparent)
    {
        picture->drawTransparent(context, area, from);
    }
    else if (tileWidth > 0)
    {
        // Example: an area from 0 to 25 with tileWidth 10 draws the strips 0-10, 10-20 and 20-25,
        // each from the same source point.
        for (CCoord left = area.left; left < area.right; left += tileWidth)
        {
            const CCoord right = left + tileWidth < area.right ? left + tileWidth : area.right;
            picture->draw(context, CRect(left, area.top, right, area.bottom), from);
        }
    }
    else
    {
        picture->draw(context, area, from);
    }
    setDirty(false);
}

void KwImage::draw(CDrawContext* context)
{
    paint(context, size);
}

void KwImage::drawRect(CDrawContext* context, const CRect& update)
{
    CRect area = size;
    area.bound(update);
    if (!area.isEmpty())
        paint(context, area);
}

CMouseEventResult KwImage::onMouseDown(CPoint& where, const long&)
{
    if (takesMouse && getMouseableArea().pointInsideInclusive(where))
        return kMouseEventHandled;
    return kMouseEventNotHandled;
}

CMouseEventResult KwImage::onMouseUp(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult KwImage::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult KwImage::onMouseEntered(CPoint&, const long&)
{
    hover = true;
    if (hoverBitmap)
        setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwImage::onMouseExited(CPoint&, const long&)
{
    hover = false;
    if (hoverBitmap)
        setDirty(true);
    return kMouseEventHandled;
}

bool KwImage::hitTest(const CPoint& where, const long)
{
    return takesMouse && size.pointInsideInclusive(where);
}

void KwImage::updateView(void* context)
{
    if (!frozen && isVisible())
    {
        lastX = kwwidget::readBound(xSource);
        lastY = kwwidget::readBound(ySource);
        lastWidth = kwwidget::readBound(widthSource);
        lastHeight = kwwidget::readBound(heightSource);
        // Example: pictureRect (10, 10, 30, 30) with x 5.7, y 0, width 2 and height 0 places the
        // image at (15, 10, 37, 30).
        const CRect placed(truncToInt(lastX) + pictureRect.left, truncToInt(lastY) + pictureRect.top,
                           truncToInt(lastX + lastWidth) + pictureRect.right,
                           truncToInt(lastY + lastHeight) + pictureRect.bottom);
        if (placed != size)
        {
            CRect both = size;
            // The union of the old and new bounds is invalidated, so the area the image left is
            // repainted too.
            both.unite(placed);
            CRect copy = placed;
            setBounds(copy);
            invalidRect(both);
        }
    }
    // The offset and opacity follow their sources even while the image is frozen or hidden.
    const int32_t fx = truncToInt(kwwidget::readBound(frameXSource));
    const int32_t fy = truncToInt(kwwidget::readBound(frameYSource));
    if (fx != frameX || fy != frameY)
    {
        frameX = fx;
        frameY = fy;
        setDirty(true);
    }
    if (alphaSource && *alphaSource != lastAlpha)
    {
        lastAlpha = *alphaSource;
        setDirty(true);
    }
    KwControl::updateView(context);
}

void KwImage::resize(CRect r)
{
    // pictureRect is the home rectangle that updateView shifts by the bound position and size.
    pictureRect = r;
    setMouseableArea(r);
    CRect copy = r;
    setBounds(copy);
}
