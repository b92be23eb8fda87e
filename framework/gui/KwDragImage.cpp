/*
 * Implements a picture the user drags. A press inside the control starts a drag and tells the
 * listener -1, each move with a button held shifts the bounds by the mouse delta and tells it 0,
 * and release puts the bounds back to homeRect and tells it 1. All drawing goes through paint,
 * which during a drag draws the picture and an optional label, and at rest draws the picture only
 * while hovered with a nonzero hoverAlpha.
 */
#include "framework/gui/KwDragImage.h"

#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"

KwDragImage::KwDragImage(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* picture)
    : KwControl(r, l, t, f, nullptr), image(picture), homeRect(r)
{
    typeCode = kTypeImage;
    drawStyle = kStyleFill;
}

KwDragImage::~KwDragImage() = default;

void KwDragImage::paint(CDrawContext* context, const CRect& area)
{
    if (!isVisible())
        return;
    // altImage replaces image only when useAltImage is set and altImage exists.
    CBitmap* picture = (useAltImage && altImage) ? altImage : image;
    // The source offset is the area's place inside the control plus imageOffsetY, so a clipped
    // area paints the matching part of the picture.
    const CPoint from(area.left - size.left, imageOffsetY + area.top - size.top);
    if (dragging)
    {
        if (picture)
        {
            if (alphaBlend)
                picture->drawAlphaBlend(
                    context, area, from,
                    static_cast<uint8_t>(kwwidget::clampFrame(kwwidget::truncToInt(imageAlpha), 256)));
            else if (transparent)
                picture->drawTransparent(context, area, from);
            else
                picture->draw(context, area, from);
        }
        if (showLabel && !label.empty())
        {
            context->setFont(font, fontSize);
            context->setFontColor(fontColor);
            drawTextGdi(context, label.c_str(), size, false, 1);
        }
    }
    else if (hovered && hoverAlpha != 0 && picture)
    {
        picture->drawAlphaBlend(context, size, CPoint(0, imageOffsetY),
                                static_cast<uint8_t>(kwwidget::clampFrame(hoverAlpha, 256)));
    }
    // Cleared after every paint, including the at-rest case where nothing is drawn.
    setDirty(false);
}

void KwDragImage::draw(CDrawContext* context)
{
    paint(context, size);
}

void KwDragImage::drawRect(CDrawContext* context, const CRect& update)
{
    CRect area = size;
    // Only a drag is clipped to the update rectangle; at rest the whole control is passed to
    // paint.
    if (dragging)
        area.bound(update);
    if (!area.isEmpty())
        paint(context, area);
}

void KwDragImage::notify(float v)
{
    value = v;
    if (listener)
        listener->valueChanged(this);
}

void KwDragImage::placeAt(const CRect& r)
{
    if (r == size)
        return;
    // Old and new bounds are united so the spot the picture left and the spot it reaches are both
    // redrawn.
    CRect both = size;
    both.unite(r);
    CRect copy = r;
    setBounds(copy);
    invalidRect(both);
}

CMouseEventResult KwDragImage::onMouseDown(CPoint& where, const long&)
{
    if (!size.pointInsideInclusive(where) || !getMouseEnabled())
        return kMouseEventNotHandled;
    // The undo record is taken before any move, so undo returns to the position at pick-up.
    recordUndoForControl(this);
    dragging = true;
    lastX = where.x;
    lastY = where.y;
    notify(-1.0f);
    return kMouseEventHandled;
}

CMouseEventResult KwDragImage::onMouseMoved(CPoint& where, const long& buttons)
{
    // Moves without a held button are ignored but still reported as handled.
    if (dragging && buttons != 0)
    {
        CRect moved = size;
        // The shift is the delta since the last event: lastX 10 and where.x 14 move the bounds
        // right by 4.
        moved.offset(where.x - lastX, where.y - lastY);
        lastX = where.x;
        lastY = where.y;
        notify(0.0f);
        placeAt(moved);
    }
    return kMouseEventHandled;
}

CMouseEventResult KwDragImage::onMouseUp(CPoint&, const long&)
{
    dragging = false;
    CRect both = size;
    // The dropped position is united with home before the bounds change, so both get redrawn.
    both.unite(homeRect);
    CRect home = homeRect;
    setBounds(home);
    invalidRect(both);
    notify(1.0f);
    return kMouseEventHandled;
}

CMouseEventResult KwDragImage::onMouseEntered(CPoint& where, const long&)
{
    if (!getMouseableArea().pointInsideInclusive(where))
        return kMouseEventNotHandled;
    hovered = true;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwDragImage::onMouseExited(CPoint&, const long&)
{
    hovered = false;
    setDirty(true);
    return kMouseEventHandled;
}
