#include "framework/gui/views/KwGraphBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

KwGraphPixels::~KwGraphPixels()
{
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    pixels = nullptr;
}

void KwGraphPixels::createDib()
{
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    pixels = nullptr;
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = bitmap ? static_cast<uint32_t*>(bits) : nullptr;
}

void KwGraphPixels::blit(CDrawContext* context, const CRect& dest, const CPoint& source) const
{
    if (!context || !bitmap || !context->getSystemContext())
        return;
    bitmap->markDirty();
    KwDeviceContext memory(bitmap);
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), dest.left + o.x, dest.top + o.y, dest.width(), dest.height(), &memory, source.x,
           source.y, SRCCOPY);
}

KwGraphBuffer::KwGraphBuffer(const CRect& r)
{
    raw.width = r.right - r.left;
    raw.height = r.bottom - r.top;
    raw.pixelCount = static_cast<uint32_t>(raw.width) * static_cast<uint32_t>(raw.height);
    if (raw.width != 0 || raw.height != 0)
        raw.createDib();
    setRect(r);
    rebuildRamps();
}

void KwGraphBuffer::setRect(const CRect& r)
{
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (w != raw.width || h != raw.height)
    {
        raw.width = w;
        raw.height = h;
        raw.pixelCount = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
        raw.createDib();
    }
    if (w != rect.right - rect.left)
    {
        rect = r;
        resizeColumnArray();
    }
    rect = r;
}

void KwGraphBuffer::resizeColumnArray()
{
    std::vector<float>().swap(columnValues);
    const int32_t w = rect.right - rect.left;
    if (w > 0)
        columnValues.assign(static_cast<size_t>(w) + 1, 0.0f);
}

namespace
{
CColor colourOf(uint32_t word)
{
    return CColor{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                  static_cast<uint8_t>(word >> 24)};
}

uint8_t rampByte(uint8_t line, uint8_t other, float f)
{
    const int32_t difference = static_cast<int32_t>(other) - static_cast<int32_t>(line);
    return static_cast<uint8_t>(line + static_cast<int32_t>(static_cast<float>(difference) * f));
}
} // namespace

void KwGraphBuffer::setColours(uint32_t line, uint32_t background, uint32_t fill)
{
    const CColor l = colourOf(line), b = colourOf(background), f = colourOf(fill);
    if (l == lineColour && b == backgroundColour && f == fillColour)
        return;
    lineColour = l;
    backgroundColour = b;
    fillColour = f;
    rebuildRamps();
}

void KwGraphBuffer::rebuildRamps()
{
    for (int i = 0; i < 256; ++i)
    {
        const float f = 1.0f - static_cast<float>(i) * 0.00390625f;
        auto entry = [&](const CColor& other)
        {
            return CColor{rampByte(lineColour.red, other.red, f), rampByte(lineColour.green, other.green, f),
                          rampByte(lineColour.blue, other.blue, f), rampByte(lineColour.alpha, other.alpha, f)};
        };
        rampToBackground[static_cast<size_t>(i)] = entry(backgroundColour);
        rampToFill[static_cast<size_t>(i)] = entry(fillColour);
    }
}

uint32_t graphPixel(const CColor& c)
{
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}

namespace
{
enum class Style
{
    below,
    above,
    centre
};

// The walk shared by the three renderers: column c shows the point of column c - 1, between the rows of
// columns c - 2 and c.
class CurveWalk
{
  public:
    CurveWalk(KwGraphBuffer& b, int32_t first)
        : buffer(b), firstColumn(std::max(first, 0)), w(std::min(b.rect.right - b.rect.left, b.raw.width)),
          h(b.raw.height), pixels(b.raw.pixels)
    {
    }

    void run(Style style)
    {
        if (!pixels || w <= 0 || h <= 0)
            return;
        if (style != Style::centre && buffer.columnValues.empty())
            return;
        const uint32_t background = graphPixel(buffer.backgroundColour);
        std::fill_n(pixels, static_cast<size_t>(raw().width) * static_cast<size_t>(h), background);
        const uint32_t fill = graphPixel(buffer.fillColour);
        const uint32_t line = graphPixel(buffer.lineColour);
        const int32_t m = (h - 2) - (h - 4) / 2;
        // Above the curve the ramps trade roles.
        const auto& fillSide = style == Style::above ? buffer.rampToBackground : buffer.rampToFill;
        const auto& backSide = style == Style::above ? buffer.rampToFill : buffer.rampToBackground;
        for (int32_t c = 0; c < w; ++c)
        {
            float f = 0.0f;
            const int32_t cur = rowOf(std::max(c - 1, 0), &f);
            const int32_t prev = rowOf(std::max(c - 2, 0), nullptr);
            const int32_t next = rowOf(c, nullptr);
            const bool turning = (next < cur) != (cur < prev);
            // Solid area.
            if (style == Style::below)
                for (int32_t r = cur; r < h; ++r)
                    put(c, r, fill);
            else if (style == Style::above)
                for (int32_t r = 0; r < cur; ++r)
                    put(c, r, fill);
            else
                for (int32_t r = std::min(cur, m); r < std::max(cur, m); ++r)
                    put(c, r, fill);
            // Run from the previous side.
            int32_t from = prev;
            if (turning && std::abs(prev - cur) <= std::abs(next - cur))
                from = next;
            if (from != cur)
            {
                const int32_t n = std::abs(from - cur);
                const float s = 1.0f / static_cast<float>(n + 1);
                const int32_t dir = cur > from ? 1 : -1;
                float weight = 0.0f;
                for (int32_t r = from, i = 0; i < n; ++i, r += dir)
                {
                    weight += s;
                    const bool fillRamp = style == Style::centre ? (cur < prev) != (m < r) : cur < prev;
                    put(c, r, graphPixel(entry(fillRamp ? fillSide : backSide, weight)));
                }
            }
            // Run to the next point.
            if (turning)
                put(c, cur, line);
            else
            {
                const int32_t span = std::abs(next - cur);
                const float s = 1.0f / static_cast<float>(span + 1);
                const int32_t dir = next >= cur ? 1 : -1;
                float weight = 1.0f;
                for (int32_t r = cur, i = 0; i <= span; ++i, r += dir)
                {
                    const bool fillRamp = style == Style::centre ? (next < cur) != (r < m) : cur <= next;
                    put(c, r, graphPixel(entry(fillRamp ? fillSide : backSide, weight)));
                    weight -= s;
                }
            }
            // Edge smoothing for nearly flat stretches.
            if (std::abs(prev - cur) < 2)
            {
                if (next >= cur - 1)
                {
                    const bool fillRamp = style == Style::centre && m < cur - 1;
                    put(c, cur - 1, graphPixel(entry(fillRamp ? fillSide : backSide, 1.0f - f)));
                }
                if (next <= cur + 1)
                {
                    const bool fillRamp = style != Style::centre || cur + 1 < m;
                    put(c, cur + 1, graphPixel(entry(fillRamp ? fillSide : backSide, f)));
                }
            }
        }
        if (style == Style::centre)
            for (int32_t c = 0; c < w; ++c)
                put(c, m, line);
    }

  private:
    const KwGraphPixels& raw() const { return buffer.raw; }
    // The integer row of a column's value, and its fraction; values held to 0..1 keep the row inside.
    int32_t rowOf(int32_t column, float* fraction) const
    {
        const size_t index = static_cast<size_t>(firstColumn) + static_cast<size_t>(column);
        float v = index < buffer.columnValues.size() ? buffer.columnValues[index] : 0.0f;
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        const float yf = static_cast<float>(h - 2) - v * static_cast<float>(h - 4);
        const auto row = static_cast<int32_t>(yf);
        if (fraction)
            *fraction = yf - static_cast<float>(row);
        return row;
    }
    static const CColor& entry(const std::array<CColor, 256>& ramp, float weight)
    {
        const auto i = static_cast<int32_t>(255.0f * weight);
        return ramp[static_cast<size_t>(std::clamp(i, 0, 255))];
    }
    void put(int32_t x, int32_t row, uint32_t word)
    {
        if (x >= 0 && x < raw().width && row >= 0 && row < h)
            pixels[static_cast<size_t>(row) * static_cast<size_t>(raw().width) + static_cast<size_t>(x)] = word;
    }

    KwGraphBuffer& buffer;
    int32_t firstColumn;
    int32_t w;
    int32_t h;
    uint32_t* pixels;
};
} // namespace

void plotTableCurve(KwGraphBuffer& buffer, int32_t firstColumn)
{
    CurveWalk(buffer, firstColumn).run(Style::below);
}

void plotTableCurveAbove(KwGraphBuffer& buffer)
{
    CurveWalk(buffer, 0).run(Style::above);
}

void fillTableArea(KwGraphBuffer& buffer)
{
    CurveWalk(buffer, 0).run(Style::centre);
}
