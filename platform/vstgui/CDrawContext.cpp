/*
 * Implements the draw context over a device context. Each frame-coordinate point or rectangle is
 * shifted by offset, as toDevice does, before it reaches the device, and colours go through
 * toColorRef. A context built on an HDC draws into it without owning it. One built on a surface,
 * and COffscreenContext, own a KwDeviceContext and point device at it. Text calls first push font,
 * colour and spacing into the device through selectTextAttributes, and most calls do nothing when
 * device is null.
 */
#include "platform/vstgui/CDrawContext.h"

#include "platform/win/gui/KwDrawableText.h"

#include <cstring>
#include <string_view>

CDrawContext::CDrawContext(HDC deviceContext, const CPoint& o) : device(deviceContext), offset(o) {}

CDrawContext::CDrawContext(KwPixelSurface* surface, const CPoint& o)
    : ownedDevice(std::make_unique<KwDeviceContext>(surface)), offset(o)
{
    // device is declared before ownedDevice and so is initialized first; it can only point at the
    // owned context here in the body.
    device = ownedDevice.get();
}

CDrawContext::~CDrawContext() = default;

RECT CDrawContext::toDevice(const CRect& r) const
{
    // For example, offset (10,5) and r (0,0,20,20) give (10,5,30,25).
    return RECT{r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y};
}

void CDrawContext::lineTo(const CPoint& p)
{
    if (device)
        device->line(penPosition.x + offset.x, penPosition.y + offset.y, p.x + offset.x, p.y + offset.y,
                     toColorRef(frameColor), lineWidth, lineStyle == kLineOnOffDash);
    // The pen moves even without a device, so a later lineTo continues from p.
    penPosition = p;
}

void CDrawContext::fillRect(const CRect& r)
{
    if (device)
        device->fillRect(toDevice(r), toColorRef(fillColor));
}

void CDrawContext::drawRect(const CRect& r, CDrawStyle style)
{
    if (!device)
        return;
    // kDrawFilled and kDrawFilledAndStroked fill; kDrawStroked and kDrawFilledAndStroked outline.
    if (style != kDrawStroked)
        fillRect(r);
    if (style != kDrawFilled)
    {
        if (lineStyle == kLineOnOffDash)
        {
            // A dashed outline through the corners, each side drawn as a line.
            const CLineStyle keep = lineStyle;
            // The right and bottom sides use right-1 and bottom-1 because r excludes those edges;
            // r (0,0,10,10) has corners at 0 and 9. Since lineTo leaves out its end point, each
            // side's start covers the previous side's end.
            drawLine(CPoint(r.left, r.top), CPoint(r.right - 1, r.top));
            drawLine(CPoint(r.right - 1, r.top), CPoint(r.right - 1, r.bottom - 1));
            drawLine(CPoint(r.right - 1, r.bottom - 1), CPoint(r.left, r.bottom - 1));
            drawLine(CPoint(r.left, r.bottom - 1), CPoint(r.left, r.top));
            lineStyle = keep;
        }
        else
            device->frameRect(toDevice(r), toColorRef(frameColor), lineWidth);
    }
}

void CDrawContext::setClipRect(const CRect& r)
{
    clipRect = r;
    clipSet = true;
    if (device)
        device->setClip(toDevice(r));
}

CRect& CDrawContext::getClipRect(CRect& r) const
{
    if (clipSet)
        r = clipRect;
    else if (const KwPixelSurface* s = getSurface())
        r = CRect(-offset.x, -offset.y, s->width() - offset.x, s->height() - offset.y);
    else
        r = CRect();
    return r;
}

void CDrawContext::resetClipRect()
{
    clipSet = false;
    if (device)
        device->clearClip();
}

void CDrawContext::setFont(const CFontDesc* f, int32_t size, int32_t style)
{
    font = f;
    // A size of 0 or less takes the font's size, or 12 without a font; a negative style likewise
    // takes the font's style.
    fontSize = size > 0 ? size : (f ? f->getSize() : 12);
    fontStyle = style >= 0 ? style : (f ? f->getStyle() : kNormalFace);
}

void CDrawContext::selectTextAttributes()
{
    if (!device)
        return;
    // This face is used when no font has been set.
    platformFont.face = font ? font->platformFace() : "Liberation Sans";
    platformFont.height = fontSize;
    platformFont.bold = (fontStyle & kBoldFace) != 0;
    platformFont.italic = (fontStyle & kItalicFace) != 0;
    device->selectFont(&platformFont);
    device->setTextColor(toColorRef(fontColor));
    device->setTextCharacterExtra(static_cast<int32_t>(charSpacing));
}

void CDrawContext::drawString(const char* text, const CRect& r, bool opaque, CHoriTxtAlign align)
{
    if (!device || !text)
        return;
    selectTextAttributes();
    device->setBkMode(opaque ? OPAQUE : TRANSPARENT);
    RECT rect = toDevice(r);
    const uint32_t h = align == kLeftText ? DT_LEFT : align == kRightText ? DT_RIGHT : DT_CENTER;
    DrawTextA(device, text, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | h);
    // Restores transparent mode so later text does not inherit an opaque background.
    device->setBkMode(TRANSPARENT);
}

CCoord CDrawContext::getStringWidth(const char* text)
{
    if (!device || !text)
        return 0;
    selectTextAttributes();
    // The extent is measured with no extra spacing and the old value restored; spacing is then
    // added once per gap between characters counted by kwTextCharacterCount, not between bytes.
    // For example, 5 characters at spacing 2 add 8.
    const int32_t extra = device->setTextCharacterExtra(0);
    const std::size_t n = std::strlen(text);
    CCoord width = device->textExtent(text, n);
    device->setTextCharacterExtra(extra);
    const std::size_t characters = kwTextCharacterCount(std::string_view(text, n));
    if (characters > 1)
        width += static_cast<CCoord>(static_cast<float>(characters - 1) * charSpacing);
    return width;
}

COffscreenContext::COffscreenContext(CFrame*, CCoord w, CCoord h, const CColor& background)
    : CDrawContext(static_cast<HDC>(nullptr)), pixels(std::make_unique<KwPixelSurface>(w, h)), width(w), height(h)
{
    ownedDevice = std::make_unique<KwDeviceContext>(pixels.get());
    device = ownedDevice.get();
    // The new back buffer starts filled with the background colour.
    device->fillRect(RECT{0, 0, pixels->width(), pixels->height()}, toColorRef(background));
}

COffscreenContext::~COffscreenContext()
{
    // The derived member pixels is destroyed before the base's ownedDevice, so the device context
    // is released first so it never outlives the surface it draws into.
    ownedDevice.reset();
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& source)
{
    if (!dest || !dest->getSystemContext())
        return;
    const CPoint& o = dest->getOffset();
    // Only the destination's offset is added; source is a pixel position in this context's own
    // buffer.
    BitBlt(dest->getSystemContext(), destRect.left + o.x, destRect.top + o.y, destRect.width(), destRect.height(),
           device, source.x, source.y, SRCCOPY);
}
