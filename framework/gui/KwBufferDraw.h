#pragma once

#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CRect.h"
#include "platform/win/gui/KwDeviceContext.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KwRawBlit;

// A drawing buffer, in two uses.
//
// As a pixel block: a 32-bit top-down block (blue, green, red, fourth byte) that a view paints by hand (the sized
// constructor).
//
// As a curve buffer (the default constructor): one value per pixel column (0 bottom .. 1 top of the curve area)
// that plotTableCurve or fillTableArea turns into the pixels of the owned `raw` DIB, with three colours and two
// 256-entry ramps from the line colour toward the background and toward the fill that smooth the curve's edge.
// The owner gives `raw` (a KwRawBlit made for its rectangle), sets the colours and calls setRect; it renders after
// every change of what it shows and blits `raw` when painted. UI thread only.
class KwBufferDraw
{
  public:
    KwBufferDraw();
    KwBufferDraw(int32_t width, int32_t height);
    ~KwBufferDraw();
    KwBufferDraw(const KwBufferDraw&) = delete;
    KwBufferDraw& operator=(const KwBufferDraw&) = delete;
    int32_t width() const { return surface ? surface->width() : 0; }
    int32_t height() const { return surface ? surface->height() : 0; }
    // Row-major pixels; rows are `stride()` bytes apart.
    uint8_t* pixels() { return surface ? surface->pixels() : nullptr; }
    int32_t stride() const { return surface ? surface->stride() : 0; }
    KwPixelSurface* getSurface() { return surface.get(); }

    // Curve buffer. A new size recreates the DIB (a `raw` is made when there is none); a new width reallocates
    // the column array (zeroed); an unchanged size keeps both.
    void setRect(const CRect& r);
    // Width + 1 zeroed entries for a positive width, none otherwise.
    void resizeColumnArray();
    // Stores the colours and, when one differs from the stored one (or the ramps were never built), rebuilds both
    // ramps: entry i = line + trunc((other - line) x (1 - i / 256)) per channel.
    void setColours(const CColor& line, const CColor& background, const CColor& fill);
    // The same with colour words: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    void setColours(uint32_t line, uint32_t background, uint32_t fill);
    // Builds both ramps from the stored colours.
    void rebuildRamps();
    bool rampsReady() const { return rampsBuilt; }
    int32_t columnCount() const { return rect.right - rect.left; }

    std::array<CColor, 256> backgroundRamp{};
    std::array<CColor, 256> fillRamp{};
    std::vector<float> columns;
    CColor lineColor{255, 128, 128, 0};
    CColor backgroundColor{0, 0, 0, 0};
    CColor fillColor{255, 255, 255, 0};
    CRect rect{0, 0, 0, 0};
    std::unique_ptr<KwRawBlit> raw;

  private:
    std::unique_ptr<KwPixelSurface> surface;
    bool rampsBuilt = false;
};

// Holds a bitmap handle and copies it to a context with BitBlt. Deleting the holder deletes the handle.
// Made for a rectangle it owns a 32-bit top-down DIB section of that size with direct pixel access (row stride
// `width`); a rectangle of zero width and height gets none.
class KwRawBlit
{
  public:
    explicit KwRawBlit(HBITMAP bitmap = nullptr) : handle(bitmap) {}
    explicit KwRawBlit(const CRect& r);
    ~KwRawBlit();
    KwRawBlit(const KwRawBlit&) = delete;
    KwRawBlit& operator=(const KwRawBlit&) = delete;
    void setHandle(HBITMAP bitmap);
    HBITMAP getHandle() const { return handle; }
    // Copies the handle's pixels to (x, y) of the context (frame coordinates).
    void blit(CDrawContext* context, int32_t x, int32_t y) const;
    // Copies the destination's size from the source point of the DIB to the destination plus the context's offset.
    void blit(CDrawContext* context, const CRect& dest, const CPoint& source) const;
    // Deletes the DIB, then makes one of `width` x `height`; a non-positive size or a failed creation leaves
    // `pixels` and the handle null.
    void createDib();

    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t pixelCount = 0;

  private:
    HBITMAP handle;
};

// What a curve renderer reads and writes: a 32-bit top-down pixel block (`stride` pixels a row), the columns it
// walks, the column values from `firstColumn` on, the three colours and the two 256-entry ramps.
struct KwCurveTarget
{
    uint32_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    const float* columns = nullptr;
    size_t columnCount = 0;
    int32_t firstColumn = 0;
    const CColor* backgroundRamp = nullptr;
    const CColor* fillRamp = nullptr;
    CColor background;
    CColor fill;
    CColor line;
};
// Filled below the curve, above it (the ramps trading roles), or between it and the centre row (drawn in the line
// colour).
enum class KwCurveStyle
{
    below,
    above,
    centre
};
// The one curve walk every buffer of the toolkit renders with. Column values outside 0..1 (and NaN) are held to
// it, and no pixel outside the block is written, whatever its height.
void renderCurve(const KwCurveTarget& target, KwCurveStyle style);

// Renderers of a curve buffer. Each paints the whole DIB; column values outside 0..1 (and NaN) are held to it,
// ramps never built are built first, and no pixel outside the DIB is written, whatever its height.
// A curve with the area below it filled, walked from column `firstColumn` of the array (every owner passes 0).
void plotTableCurve(KwBufferDraw& buffer, int32_t firstColumn);
// A curve with the area between it and the centre row filled, and the centre row in the line colour.
void fillTableArea(KwBufferDraw& buffer);
// The DIB's word for a colour: alpha << 24 | red << 16 | green << 8 | blue.
uint32_t bufferPixel(const CColor& c);
// A colour word with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
CColor colourFromWord(uint32_t word);
// The two ramps of a curve buffer: entry i = line + trunc((other - line) x (1 - i / 256)) per channel, toward the
// background and toward the fill.
void buildCurveRamps(const CColor& line, const CColor& background, const CColor& fill,
                     std::array<CColor, 256>& toBackground, std::array<CColor, 256>& toFill);

// A self-contained drawing buffer with its own blitter; destruction frees the pixel block, then the blitter.
class KwBufferDrawAuto
{
  public:
    KwBufferDrawAuto(int32_t width, int32_t height);
    ~KwBufferDrawAuto();
    KwBufferDraw* buffer() const { return drawBuffer.get(); }
    KwRawBlit* blitter() const { return rawBlit.get(); }
    // Copies the buffer into the blitter's bitmap and that to the context.
    void blit(CDrawContext* context, int32_t x, int32_t y);

  private:
    std::unique_ptr<KwBufferDraw> drawBuffer;
    std::unique_ptr<KwRawBlit> rawBlit;
};
