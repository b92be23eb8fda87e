/*
 * Turns a column array of curve values into the pixels of a 32-bit DIB, and copies bitmaps to a
 * draw context with GDI's BitBlt. KwBufferDraw::setRect sizes the owned KwRawBlit's DIB and the
 * column array, and setColours builds the two colour ramps. plotTableCurve or fillTableArea gather
 * these into a KwCurveTarget that CurveWalk paints, and KwRawBlit::blit then copies the pixels
 * out. KwBufferDrawAuto instead pairs a sized pixel surface with a compatible bitmap, and copies
 * the surface into that bitmap row by row before each blit.
 */
#include "framework/gui/KwBufferDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

KwBufferDraw::KwBufferDraw() = default;

KwBufferDraw::KwBufferDraw(int32_t width, int32_t height) : surface(std::make_unique<KwPixelSurface>(width, height)) {}

KwBufferDraw::~KwBufferDraw() = default;

KwRawBlit::~KwRawBlit()
{
    // The holder owns its handle, so destroying it deletes the bitmap; pixels pointed into that
    // bitmap and is cleared with it.
    DeleteObject(handle);
    handle = nullptr;
    pixels = nullptr;
}

KwRawBlit::KwRawBlit(const CRect& r) : handle(nullptr)
{
    // Only a rectangle with both sides zero skips the size fields; a single zero side is still
    // recorded, and createDib then makes no section because of its non-positive check.
    if (r.width() == 0 && r.height() == 0)
        return;
    width = r.width();
    height = r.height();
    // Computed in unsigned arithmetic, e.g. 200 x 100 gives 20000.
    pixelCount = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    createDib();
}

void KwRawBlit::createDib()
{
    // The old section is deleted first, so a skipped or failed creation leaves the holder empty
    // rather than holding a bitmap of the wrong size.
    DeleteObject(handle);
    handle = nullptr;
    pixels = nullptr;
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, which is what CurveWalk's put relies on
    // when it indexes row x stride + x.
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // pixels points straight into the section's memory and is only meaningful while this section
    // exists.
    pixels = handle ? static_cast<uint32_t*>(bits) : nullptr;
}

void KwRawBlit::blit(CDrawContext* context, const CRect& dest, const CPoint& source) const
{
    // Without a system context there is nothing to copy to.
    if (!context || !handle || !context->getSystemContext())
        return;
    handle->markDirty(); // the renderers wrote the pixels behind the surface's back
    KwDeviceContext memory(handle);
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), dest.left + o.x, dest.top + o.y, dest.width(), dest.height(), &memory, source.x,
           source.y, SRCCOPY);
}

void KwRawBlit::setHandle(HBITMAP bitmap)
{
    // Adopting the held handle again is a no-op; without this check DeleteObject would free the
    // bitmap just adopted.
    if (bitmap == handle)
        return;
    DeleteObject(handle);
    handle = bitmap;
}

void KwRawBlit::blit(CDrawContext* context, int32_t x, int32_t y) const
{
    if (!context || !handle)
        return;
    // Copies the whole bitmap from its origin and does not mark it dirty; a caller that wrote the
    // pixels marks it first, as KwBufferDrawAuto::blit does.
    KwDeviceContext source(handle);
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), x + o.x, y + o.y, handle->width(), handle->height(), &source, 0, 0, SRCCOPY);
}

// The blitter's bitmap is made at the buffer's size so blit can copy it row for row.
KwBufferDrawAuto::KwBufferDrawAuto(int32_t width, int32_t height)
    : drawBuffer(std::make_unique<KwBufferDraw>(width, height)),
      rawBlit(std::make_unique<KwRawBlit>(CreateCompatibleBitmap(nullptr, width, height)))
{
}

KwBufferDrawAuto::~KwBufferDrawAuto()
{
    drawBuffer.reset();
    rawBlit.reset();
}

void KwBufferDrawAuto::blit(CDrawContext* context, int32_t x, int32_t y)
{
    KwPixelSurface* target = rawBlit->getHandle();
    KwPixelSurface* source = drawBuffer->getSurface();
    // Rows are copied one at a time because the two surfaces may have different strides; each copy
    // is width x 4 bytes, e.g. 1200 bytes for a 300-pixel row.
    for (int32_t row = 0; row < source->height(); ++row)
        std::memcpy(target->pixels() + static_cast<std::size_t>(row) * target->stride(),
                    source->pixels() + static_cast<std::size_t>(row) * source->stride(),
                    static_cast<std::size_t>(source->width()) * 4);
    // The memcpy bypassed the surface, so it is marked dirty before the blit reads it.
    target->markDirty();
    rawBlit->blit(context, x, y);
}

void KwBufferDraw::setRect(const CRect& r)
{
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    // A buffer with no raw gets an empty one here, which the size check below then gives a DIB.
    if (!raw)
        raw = std::make_unique<KwRawBlit>();
    // Recreating the DIB discards its pixels, so it happens only on a real size change, after
    // which the curve has to be rendered again.
    if (w != raw->width || h != raw->height)
    {
        raw->width = w;
        raw->height = h;
        raw->pixelCount = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
        raw->createDib();
    }
    // rect is updated before resizeColumnArray because that reads the width from rect; e.g. going
    // from 100 to 120 wide gives 121 zeroed columns, and the old values are lost.
    if (w != rect.right - rect.left)
    {
        rect = r;
        resizeColumnArray();
    }
    // Assigned again so that a change of height or position alone is kept too.
    rect = r;
}

void KwBufferDraw::resizeColumnArray()
{
    // Swapping with an empty vector releases the old storage, not just its contents.
    std::vector<float>().swap(columns);
    const int32_t w = rect.right - rect.left;
    if (w > 0)
        columns.assign(static_cast<size_t>(w) + 1, 0.0f);
}

void KwBufferDraw::setColours(const CColor& line, const CColor& background, const CColor& fill)
{
    // Rebuilding is skipped only when the ramps exist and all three colours match, so the first
    // call always builds.
    if (rampsBuilt && line == lineColor && background == backgroundColor && fill == fillColor)
        return;
    lineColor = line;
    backgroundColor = background;
    fillColor = fill;
    rebuildRamps();
}

void KwBufferDraw::setColours(uint32_t line, uint32_t background, uint32_t fill)
{
    setColours(colourFromWord(line), colourFromWord(background), colourFromWord(fill));
}

void KwBufferDraw::rebuildRamps()
{
    buildCurveRamps(lineColor, backgroundColor, fillColor, backgroundRamp, fillRamp);
    rampsBuilt = true;
}

CColor colourFromWord(uint32_t word)
{
    // Example: 0x11223344 gives red 0x44, green 0x33, blue 0x22, alpha 0x11.
    return CColor{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                  static_cast<uint8_t>(word >> 24)};
}

void buildCurveRamps(const CColor& line, const CColor& background, const CColor& fill,
                     std::array<CColor, 256>& toBackground, std::array<CColor, 256>& toFill)
{
    // Moves a fraction f of the way from `from` toward `other`; the cast truncates toward zero, so
    // the result never passes `other` and stays in 0..255.
    auto channel = [](uint8_t from, uint8_t other, float f)
    {
        const int32_t difference = static_cast<int32_t>(other) - static_cast<int32_t>(from);
        return static_cast<uint8_t>(from + static_cast<int32_t>(static_cast<float>(difference) * f));
    };
    for (size_t i = 0; i < 256; ++i)
    {
        // f runs from 1 at entry 0 down to 1/256 at entry 255, so entry 0 is exactly the other
        // colour and entry 255 is at or next to the line colour. Example, line red 255 and
        // background red 0 at entry 128: f = 0.5, -255 x 0.5 = -127.5 truncates to -127, red 128.
        const float f = 1.0f - static_cast<float>(i) / 256.0f;
        auto entry = [&](const CColor& other)
        {
            return CColor{channel(line.red, other.red, f), channel(line.green, other.green, f),
                          channel(line.blue, other.blue, f), channel(line.alpha, other.alpha, f)};
        };
        toBackground[i] = entry(background);
        toFill[i] = entry(fill);
    }
}

uint32_t bufferPixel(const CColor& c)
{
    // Blue sits in the low byte, matching the blue, green, red, fourth byte order of the DIB in
    // memory.
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}

namespace
{
// The walk every renderer shares: column c shows the point of column c - 1, between the rows of columns c - 2
// and c. Rows follow yf(v) = (h - 2) - v x (h - 4): v = 1 on row 2, v = 0 on row h - 2.
class CurveWalk
{
  public:
    explicit CurveWalk(const KwCurveTarget& t) : target(t) {}

    void run(KwCurveStyle style)
    {
        // Walking no further than the stride keeps every column inside its row.
        const int32_t w = std::min(target.width, target.stride);
        const int32_t h = target.height;
        if (!target.pixels || w <= 0 || h <= 0 || !target.backgroundRamp || !target.fillRamp)
            return;
        const bool centred = style == KwCurveStyle::centre;
        // With no columns the below and above styles leave the pixels untouched; centre still
        // paints, reading every value as 0.
        if (!centred && target.columnCount == 0)
            return;
        // The whole block, stride x height words, is cleared to the background before any column
        // is drawn.
        std::fill_n(target.pixels, static_cast<size_t>(target.stride) * static_cast<size_t>(h),
                    bufferPixel(target.background));
        const uint32_t fill = bufferPixel(target.fill);
        const uint32_t line = bufferPixel(target.line);
        // The row of value 0.5: for h = 100, m = 98 - 48 = 50, the same as yf(0.5) = 98 - 0.5 x
        // 96.
        const int32_t m = (h - 2) - (h - 4) / 2;
        // Above the curve the two ramps trade roles.
        const CColor* fillSide = style == KwCurveStyle::above ? target.backgroundRamp : target.fillRamp;
        const CColor* backSide = style == KwCurveStyle::above ? target.fillRamp : target.backgroundRamp;
        auto entry = [&](bool onFillSide, float weight)
        {
            // The weight is nearness to the line: weight 1 picks entry 255, next to the line
            // colour, and weight 0 picks entry 0, the side's own colour.
            const auto i = std::clamp(static_cast<int32_t>(255.0f * weight), 0, 255);
            return bufferPixel((onFillSide ? fillSide : backSide)[i]);
        };
        for (int32_t c = 0; c < w; ++c)
        {
            float f = 0.0f;
            // Each column draws the point one to its left so it can look at the point after it;
            // columns 0 and 1 reuse column 0's value where c - 1 or c - 2 would be negative.
            const int32_t cur = rowOf(std::max(c - 1, 0), &f);
            const int32_t prev = rowOf(std::max(c - 2, 0), nullptr);
            const int32_t next = rowOf(c, nullptr);
            // True at a change of direction, a flat step followed by a move included: prev 50, cur
            // 40, next 45 turns; prev = cur = next = 40 does not; prev = cur = 40, next 30 does.
            const bool turning = (next < cur) != (cur < prev);
            // Rows grow downward, so below fills from the curve row to the bottom, above from the
            // top to just over the curve row, and centre the rows between the curve row and m.
            if (style == KwCurveStyle::below)
                for (int32_t r = std::max(cur, 0); r < h; ++r)
                    put(c, r, fill);
            else if (style == KwCurveStyle::above)
                for (int32_t r = 0; r < std::min(cur, h); ++r)
                    put(c, r, fill);
            else
                for (int32_t r = std::min(cur, m); r < std::max(cur, m); ++r)
                    put(c, r, fill);
            // The run from the previous side fades in toward the current row.
            int32_t from = prev;
            // At a turn the fade starts from whichever neighbour is nearer, prev on a tie.
            if (turning && std::abs(prev - cur) <= std::abs(next - cur))
                from = next;
            if (from != cur)
            {
                // Example: from 44, cur 40 gives n = 4, s = 0.2, rows 44, 43, 42, 41 with weights
                // 0.2 to 0.8 (entries 51, 102, 153, 204); cur itself is left to the step below.
                const int32_t n = std::abs(from - cur);
                const float s = 1.0f / static_cast<float>(n + 1);
                const int32_t dir = cur > from ? 1 : -1;
                float weight = 0.0f;
                for (int32_t r = from, i = 0; i < n; ++i, r += dir)
                {
                    weight += s;
                    // Outside centre style a point above its predecessor takes the fill-side ramp;
                    // in centre style the side also flips where the row crosses m.
                    put(c, r, entry(centred ? (cur < prev) != (m < r) : cur < prev, weight));
                }
            }
            // The run to the next point fades out; a turning point is one line pixel.
            if (turning)
                put(c, cur, line);
            else
            {
                // Example: cur 40, next 43 gives span 3, s = 0.25 and rows 40 to 43 weighted 1,
                // 0.75, 0.5, 0.25 (entries 255, 191, 127, 63); a flat step writes only row cur at
                // weight 1.
                const int32_t span = std::abs(next - cur);
                const float s = 1.0f / static_cast<float>(span + 1);
                const int32_t dir = next >= cur ? 1 : -1;
                float weight = 1.0f;
                for (int32_t r = cur, i = 0; i <= span; ++i, r += dir)
                {
                    put(c, r, entry(centred ? (next < cur) != (r < m) : cur <= next, weight));
                    weight -= s;
                }
            }
            // Nearly flat stretches blend one pixel above and below by the sub-pixel position.
            if (std::abs(prev - cur) < 2)
            {
                if (next >= cur - 1)
                    put(c, cur - 1, entry(centred && m < cur - 1, 1.0f - f));
                if (next <= cur + 1)
                    put(c, cur + 1, entry(!centred || cur + 1 < m, f));
            }
        }
        // The centre row is drawn last so it stays on top of every column's fill and ramps.
        if (centred)
            for (int32_t c = 0; c < w; ++c)
                put(c, m, line);
    }

  private:
    int32_t rowOf(int32_t column, float* fraction) const
    {
        // A negative firstColumn counts as 0, and an index past the array reads as value 0.
        const size_t index = static_cast<size_t>(std::max(target.firstColumn, 0)) + static_cast<size_t>(column);
        float v = index < target.columnCount ? target.columns[index] : 0.0f;
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN lands on 0
        // Example with height 100: v = 1 gives yf 2, v = 0 gives 98, v = 0.25 gives 74.
        const float yf = static_cast<float>(target.height - 2) - v * static_cast<float>(target.height - 4);
        const auto row = static_cast<int32_t>(yf);
        if (fraction)
            *fraction = yf - static_cast<float>(row);
        return row;
    }
    void put(int32_t x, int32_t row, uint32_t word) const
    {
        // Checked against stride rather than width, so any pixel of the block can be written but
        // none outside it.
        if (x >= 0 && x < target.stride && row >= 0 && row < target.height)
            target.pixels[static_cast<size_t>(row) * static_cast<size_t>(target.stride) + static_cast<size_t>(x)] =
                word;
    }

    const KwCurveTarget& target;
};

KwCurveTarget targetOf(KwBufferDraw& buffer, int32_t firstColumn)
{
    // Ramps are built on first use, so a buffer whose colours were never set renders with its
    // default colours.
    if (!buffer.rampsReady())
        buffer.rebuildRamps();
    KwCurveTarget t;
    // Without a raw the pixel pointer stays null and run draws nothing.
    if (buffer.raw)
    {
        t.pixels = buffer.raw->pixels;
        // 32-bit DIB rows need no padding, so the DIB's width in pixels is its stride.
        t.stride = buffer.raw->width;
        t.height = buffer.raw->height;
    }
    // The walked width comes from rect; run limits it to the stride.
    t.width = buffer.rect.right - buffer.rect.left;
    t.columns = buffer.columns.data();
    t.columnCount = buffer.columns.size();
    t.firstColumn = firstColumn;
    t.backgroundRamp = buffer.backgroundRamp.data();
    t.fillRamp = buffer.fillRamp.data();
    t.background = buffer.backgroundColor;
    t.fill = buffer.fillColor;
    t.line = buffer.lineColor;
    return t;
}
} // namespace

void renderCurve(const KwCurveTarget& target, KwCurveStyle style)
{
    CurveWalk(target).run(style);
}

void plotTableCurve(KwBufferDraw& buffer, int32_t firstColumn)
{
    renderCurve(targetOf(buffer, firstColumn), KwCurveStyle::below);
}

void fillTableArea(KwBufferDraw& buffer)
{
    renderCurve(targetOf(buffer, 0), KwCurveStyle::centre);
}
