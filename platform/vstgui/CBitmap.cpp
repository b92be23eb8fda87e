/*
 * Keeps a bitmap's pixels in an owned surface, decoded from a module resource or a file, or shows
 * a surface from outside, and blits them into a CDrawContext through GDI. Every size, pixel and
 * draw call goes through loadIfNeeded, which loads a deferred resource on first use and remembers
 * a failure. current() prefers the shown surface, so showSurface hides loaded pixels without
 * freeing them. Drawing shifts dest by the context's offset and copies dest's size from the source
 * offset, never scaling.
 */
#include "platform/vstgui/CBitmap.h"

#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwImageCodec.h"

CBitmap::CBitmap(int32_t id, LoadMode mode) : resourceId(id), loadMode(mode)
{
    // The deferred mode stores only the id, and loadIfNeeded decodes it later.
    if (mode == LoadMode::immediate)
        loadFromResource(id);
}

CBitmap::CBitmap(CCoord width, CCoord height) : surface(std::make_unique<KwPixelSurface>(width, height)) {}

CBitmap::CBitmap(std::unique_ptr<KwPixelSurface> s, bool hasAlpha) : surface(std::move(s)), alphaChannel(hasAlpha) {}

CBitmap::~CBitmap() = default;

CBitmap* CBitmap::fromFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!KwImageCodec::readFile(path, bytes))
        return nullptr;
    // PNG is tried first; bytes that are not PNG go to the BMP decoder.
    if (auto png = KwImageCodec::decodePng(bytes.data(), bytes.size()))
        return new CBitmap(std::move(png), true);
    if (auto bmp = KwImageCodec::decodeBmp(bytes.data(), bytes.size(), true))
        return new CBitmap(std::move(bmp), false);
    return nullptr;
}

bool CBitmap::loadFromResource(int32_t id)
{
    resourceId = id;
    const KwModuleResources& resources = KwModuleResources::instance();
    if (const auto* png = resources.find(id, "PNG"))
    {
        if (auto decoded = KwImageCodec::decodePng(png->data(), png->size()))
        {
            surface = std::move(decoded);
            alphaChannel = true;
            return true;
        }
    }
    else if (const auto* bmp = resources.find(id, "BITMAP"))
    {
        if (auto decoded = KwImageCodec::decodeBmp(bmp->data(), bmp->size(), false))
        {
            surface = std::move(decoded);
            alphaChannel = false;
            return true;
        }
    }
    // A surface loaded earlier is kept; only the flag records that this load failed.
    loadFailed = true;
    return false;
}

void CBitmap::showSurface(KwPixelSurface* shown, bool hasAlpha)
{
    shownSurface = shown;
    alphaChannel = hasAlpha;
}

bool CBitmap::loadIfNeeded()
{
    // A shown surface counts as loaded even without owned pixels.
    if (shownSurface)
        return true;
    // A resource that failed once is not decoded again on every draw.
    if (!surface && !loadFailed && resourceId >= 0)
        loadFromResource(resourceId);
    // File and blank bitmaps keep resourceId -1, so they never try a resource load.
    return surface != nullptr;
}

CCoord CBitmap::getWidth()
{
    return loadIfNeeded() ? current()->width() : 0;
}

CCoord CBitmap::getHeight()
{
    return loadIfNeeded() ? current()->height() : 0;
}

uint32_t* CBitmap::pixels()
{
    return loadIfNeeded() ? reinterpret_cast<uint32_t*>(current()->bits()) : nullptr;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    if (!context || !loadIfNeeded())
        return;
    KwDeviceContext source(current());
    const RECT d = context->toDevice(dest);
    BitBlt(context->getSystemContext(), d.left, d.top, dest.width(), dest.height(), &source, offset.x, offset.y,
           SRCCOPY);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    if (!context || !loadIfNeeded())
        return;
    KwDeviceContext source(current());
    const RECT d = context->toDevice(dest);
    // toColorRef drops the key's alpha, so pixels whose RGB equals the key are skipped.
    TransparentBlt(context->getSystemContext(), d.left, d.top, dest.width(), dest.height(), &source, offset.x, offset.y,
                   dest.width(), dest.height(), toColorRef(transparentColor));
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset, uint8_t alpha)
{
    if (!context || !loadIfNeeded())
        return;
    KwDeviceContext source(current());
    const RECT d = context->toDevice(dest);
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = alpha;
    // With AC_SRC_ALPHA, the pixels' own alpha is combined with the constant; for example, alpha
    // 128 halves every pixel's weight.
    blend.AlphaFormat = alphaChannel ? AC_SRC_ALPHA : 0;
    AlphaBlend(context->getSystemContext(), d.left, d.top, dest.width(), dest.height(), &source, offset.x, offset.y,
               dest.width(), dest.height(), blend);
}
