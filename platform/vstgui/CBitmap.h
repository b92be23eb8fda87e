#pragma once

#include "platform/vstgui/CBaseObject.h"
#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CRect.h"
#include "platform/win/gui/KwPixelSurface.h"

#include <memory>
#include <string>

class CDrawContext;

// A kit bitmap: a pixel block (premultiplied BGRA) loaded from a module resource (type "PNG" through libpng, or
// a "BITMAP" resource), from a PNG or BMP file, or made blank. A bitmap made with the deferred load mode keeps
// its resource id and loads on first use.
class CBitmap : public CBaseObject
{
  public:
    enum class LoadMode
    {
        immediate,
        deferred
    };
    explicit CBitmap(int32_t resourceId, LoadMode mode = LoadMode::immediate);
    CBitmap(CCoord width, CCoord height);
    explicit CBitmap(std::unique_ptr<KwPixelSurface> surface, bool hasAlpha = true);
    ~CBitmap() override;

    // Loads a PNG or BMP file; null when it cannot be read or decoded.
    static CBitmap* fromFile(const std::string& path);

    // Decodes the resource ("PNG" first, then "BITMAP"); false when it is missing or cannot be decoded.
    bool loadFromResource(int32_t resourceId);
    // True when the bitmap holds pixels.
    bool isLoaded() const { return current() != nullptr; }
    // Loads a deferred bitmap now; answers isLoaded.
    bool loadIfNeeded();
    int32_t getResourceId() const { return resourceId; }
    LoadMode getLoadMode() const { return loadMode; }

    CCoord getWidth();
    CCoord getHeight();
    KwPixelSurface* getSurface() { return current(); }
    // The 32-bit pixel memory, null while not loaded.
    uint32_t* pixels();
    // Whether the pixels carry their own alpha (PNG) or are opaque (BMP, blank).
    bool hasAlpha() const { return alphaChannel; }

    // The part of the bitmap at offset, drawn into dest (its size; no scaling).
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());
    // As draw, leaving out the pixels of the transparent colour.
    void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());
    // As draw, blended with a constant opacity (and the pixels' own alpha when they carry it).
    void drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(), uint8_t alpha = 128);

    void setTransparentColor(const CColor& c) { transparentColor = c; }
    const CColor& getTransparentColor() const { return transparentColor; }

    bool isTypeOf(const char* name) const override
    {
        return (name && std::strcmp(name, "CBitmap") == 0) || CBaseObject::isTypeOf(name);
    }

  protected:
    // Makes the bitmap show pixels it does not own (a subclass's bitmap handle); null shows nothing. The surface
    // must outlive its showing.
    void showSurface(KwPixelSurface* shown, bool hasAlpha);

  private:
    // The pixels drawn: the owned surface, or the shown one.
    KwPixelSurface* current() const { return shownSurface ? shownSurface : surface.get(); }

    std::unique_ptr<KwPixelSurface> surface;
    KwPixelSurface* shownSurface = nullptr;
    int32_t resourceId = -1;
    LoadMode loadMode = LoadMode::immediate;
    bool alphaChannel = false;
    bool loadFailed = false;
    CColor transparentColor = kMagentaCColor;
};
