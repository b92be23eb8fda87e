#pragma once

#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CRect.h"
#include "platform/win/gui/KwDeviceContext.h"

#include <array>
#include <cstdint>
#include <vector>

// The pixel holder of a graph buffer: a 32-bit top-down DIB section it owns (blue, green, red, alpha per pixel,
// row stride `width`).
struct KwGraphPixels
{
    KwGraphPixels() = default;
    ~KwGraphPixels();
    KwGraphPixels(const KwGraphPixels&) = delete;
    KwGraphPixels& operator=(const KwGraphPixels&) = delete;

    // Recreates the DIB for the current size; a non-positive size (or a failed creation) leaves no pixels.
    void createDib();
    // Copies the destination's size from the source point of the DIB to the destination (plus the context's
    // offset).
    void blit(CDrawContext* context, const CRect& dest, const CPoint& source) const;

    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t pixelCount = 0;
    HBITMAP bitmap = nullptr;
};

// The drawing buffer of the graph views: one value per pixel column (0 bottom .. 1 top of the curve area) that a
// renderer turns into pixels, with three colours and two 256-entry ramps from the line colour toward the
// background and toward the fill, used to smooth the curve's edges. UI thread.
class KwGraphBuffer
{
  public:
    // Default colours, ramps built from them, the DIB and the column array sized for the rectangle.
    explicit KwGraphBuffer(const CRect& r);
    virtual ~KwGraphBuffer() = default;
    KwGraphBuffer(const KwGraphBuffer&) = delete;
    KwGraphBuffer& operator=(const KwGraphBuffer&) = delete;

    // A new size recreates the DIB; a new width reallocates the column array (zeroed).
    void setRect(const CRect& r);
    void resizeColumnArray();
    // Colours as words with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; unchanged colours return at
    // once, any changed byte stores all three and rebuilds both ramps.
    void setColours(uint32_t line, uint32_t background, uint32_t fill);
    void rebuildRamps();
    bool hasPixels() const { return raw.pixels != nullptr; }
    int32_t columnCount() const { return rect.right - rect.left; }

    std::array<CColor, 256> rampToBackground{};
    std::array<CColor, 256> rampToFill{};
    // Width + 1 entries; empty for a rectangle without width.
    std::vector<float> columnValues;
    uint8_t flags = 0;
    CColor lineColour{255, 128, 128, 0};
    CColor backgroundColour{0, 0, 0, 0};
    CColor fillColour{255, 255, 255, 0};
    CRect rect{0, 0, 0, 0};
    KwGraphPixels raw;
};

// Renderers. Every one paints the whole buffer; column values outside 0..1 (and NaN) are held to it, and no
// pixel outside the buffer is written.
// A curve with the area below it filled, walked from `firstColumn` of the column array.
void plotTableCurve(KwGraphBuffer& buffer, int32_t firstColumn);
// As plotTableCurve from column 0 with the fill above the curve and the two ramps trading roles.
void plotTableCurveAbove(KwGraphBuffer& buffer);
// A curve with the area between it and the centre row filled, and the centre row in the line colour.
void fillTableArea(KwGraphBuffer& buffer);
// The pixel word of a colour: alpha << 24 | red << 16 | green << 8 | blue.
uint32_t graphPixel(const CColor& c);
