#pragma once

#include "framework/gui/views/KwPixelTypes.h"

class CDrawContext;
class KwBitmap;
struct CRect;

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// An offscreen 32-bit picture with alpha, drawn in software: one value per pixel column becomes an anti-aliased
// curve in `curveColour`, optionally filled below it or toward the centre row. Pixels are blue, green, red,
// alpha; the block is bottom-up, so row 0 is the first row in memory and the bottom of the picture, and rows and
// curve values count upward from there. After a render the colour bytes are premultiplied by the alpha.
//
// UI thread. Rendering allocates nothing: every working array is sized once from the picture size; only
// setGradientMode allocates its table.
//
// Every operation clips to the picture: coordinates, ranges and values that lie outside it (negative, beyond
// the width or height, NaN) never index memory outside the pixel block or the working columns.
class KwBufferAlpha
{
  public:
    // Makes the bitmap, a 32-bit bottom-up DIB section of the size (none when the size is empty or the section
    // cannot be made: the buffer then has no pixels).
    KwBufferAlpha(int32_t width, int32_t height);
    virtual ~KwBufferAlpha();
    KwBufferAlpha(const KwBufferAlpha&) = delete;
    KwBufferAlpha& operator=(const KwBufferAlpha&) = delete;

    // Takes the width, and a new height reallocates the coverage columns and the falloff table. The pixel block
    // and `values` keep their construction size, so a size beyond it is held to it.
    void setSize(int32_t newWidth, int32_t newHeight);

    void render();
    void clearColumns(int32_t x0, int32_t x1);
    void fillBelow(int32_t x0, int32_t x1);
    void fillToCentre(int32_t x0, int32_t x1);
    void fillColumnUp(int32_t x);
    void fillColumnDown(int32_t x);
    void setGradientMode(int32_t mode);
    void drawTestPattern();

    void blendVerticalLine(int32_t x, int32_t y0, int32_t y1, uint8_t alphaByte);
    // The colour is one word: blue in the low byte, then green, red and alpha.
    void blendRect(KwPixelPoint topLeft, KwPixelPoint bottomRight, uint32_t colour);
    // Answers the slope; a line whose ends share a column draws nothing and answers 0.
    float drawAntialiasedLine(KwPixelPoint from, KwPixelPoint to);
    void premultiplyColumns(int32_t x0, int32_t x1);
    void premultiplyColumn(int32_t x, int32_t y0, int32_t y1);
    void fillColumnFromCoverage(int32_t x);

    // Curve rasterisers; x ranges are half-open and clipped to the picture's columns.
    void drawCurve(int32_t x0, int32_t x1);
    void drawCurveSoft(int32_t x0, int32_t x1);
    // `array` holds entry x - x0 for column x, and one more entry after the last column.
    void drawValuesThick(int32_t x0, int32_t x1, const float* array);
    void drawCurveTails(int32_t x0, int32_t x1);
    void drawValues(int32_t x0, int32_t x1, const float* array);
    int32_t drawTail(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension, int32_t startAlpha);
    int32_t drawTailCoverage(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension,
                             int32_t startAlpha);

    uint32_t pixelAt(int32_t x, int32_t row) const;
    // Draws the picture (premultiplied, with its alpha) over the context at r, from its top-left pixel.
    void drawTo(CDrawContext* context, const CRect& r) const;
    int32_t blockWidth() const { return allocatedWidth; }
    int32_t blockHeight() const { return allocatedHeight; }

    // The picture as a kit bitmap, for a view to draw; the buffer holds one reference. Never null.
    KwBitmap* bitmap = nullptr;
    // The bitmap's pixel memory (row 0, the bottom row, first); null when the buffer has no pixels.
    uint32_t* pixels = nullptr;
    int32_t fillMode = 2; // 0 curve only, 1 fill below the curve, 2 fill between the curve and the centre row
    KwBgra curveColour{220, 196, 69, 0};
    KwBgra fillColour{};
    KwBgra fillColour2{};
    int32_t width = 0;
    int32_t height = 0;
    // Curve value per column in rows from the bottom; entry `width` repeats the last column's value.
    std::vector<float> values;
    std::vector<float> falloff;
    std::array<std::vector<uint16_t>, 3> coverageColumns;
    std::vector<KwBgra> gradient; // empty: no table
    int32_t gradientMode = 0;
    float phase = 0.0f;
    float thickness = 0.5f;

  private:
    using Column = std::vector<uint16_t>;

    uint32_t& px(int32_t x, int32_t row) { return pixels[static_cast<size_t>(row) * width + x]; }
    bool inside(int32_t x, int32_t row) const
    {
        return pixels != nullptr && x >= 0 && x < width && row >= 0 && row < height;
    }
    // The fill colour of column x, or of `row` in gradient mode 2.
    KwBgra fillFor(int32_t x) const;
    KwBgra fillForRow(int32_t row, KwBgra current) const;
    // A curve value in rows, held to the picture (NaN as 0).
    float rowValue(float v) const;
    // A value scaled by height - 1 for the tail rasterisers, held to the picture.
    float tailValue(float normalised) const;
    void clipColumns(int32_t& x0, int32_t& x1) const;
    void writeColumn(const Column& column, int32_t x);
    void compositeColumn(const Column& column, int32_t x);
    void over(int32_t x, int32_t row, KwBgra colour, int32_t alphaByte);
    void setCurvePixel(int32_t x, int32_t row, int32_t alphaByte);
    void raiseCurvePixel(int32_t x, int32_t row, int32_t alphaByte);
    void premultiplyPixel(int32_t x, int32_t row);
    template <bool toCoverage>
    int32_t tailWalk(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension, int32_t startAlpha);

    int32_t allocatedWidth = 0;
    int32_t allocatedHeight = 0;
};
