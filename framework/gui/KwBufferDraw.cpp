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
    DeleteObject(handle);
    handle = nullptr;
    pixels = nullptr;
}

KwRawBlit::KwRawBlit(const CRect& r) : handle(nullptr)
{
    if (r.width() == 0 && r.height() == 0)
        return;
    width = r.width();
    height = r.height();
    pixelCount = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    createDib();
}

void KwRawBlit::createDib()
{
    DeleteObject(handle);
    handle = nullptr;
    pixels = nullptr;
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = handle ? static_cast<uint32_t*>(bits) : nullptr;
}

void KwRawBlit::blit(CDrawContext* context, const CRect& dest, const CPoint& source) const
{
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
    if (bitmap == handle)
        return;
    DeleteObject(handle);
    handle = bitmap;
}

void KwRawBlit::blit(CDrawContext* context, int32_t x, int32_t y) const
{
    if (!context || !handle)
        return;
    KwDeviceContext source(handle);
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), x + o.x, y + o.y, handle->width(), handle->height(), &source, 0, 0, SRCCOPY);
}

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
    for (int32_t row = 0; row < source->height(); ++row)
        std::memcpy(target->pixels() + static_cast<std::size_t>(row) * target->stride(),
                    source->pixels() + static_cast<std::size_t>(row) * source->stride(),
                    static_cast<std::size_t>(source->width()) * 4);
    target->markDirty();
    rawBlit->blit(context, x, y);
}

void KwBufferDraw::setRect(const CRect& r)
{
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (!raw)
        raw = std::make_unique<KwRawBlit>();
    if (w != raw->width || h != raw->height)
    {
        raw->width = w;
        raw->height = h;
        raw->pixelCount = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
        raw->createDib();
    }
    if (w != rect.right - rect.left)
    {
        rect = r;
        resizeColumnArray();
    }
    rect = r;
}

void KwBufferDraw::resizeColumnArray()
{
    std::vector<float>().swap(columns);
    const int32_t w = rect.right - rect.left;
    if (w > 0)
        columns.assign(static_cast<size_t>(w) + 1, 0.0f);
}

void KwBufferDraw::setColours(const CColor& line, const CColor& background, const CColor& fill)
{
    if (rampsBuilt && line == lineColor && background == backgroundColor && fill == fillColor)
        return;
    lineColor = line;
    backgroundColor = background;
    fillColor = fill;
    rebuildRamps();
}

void KwBufferDraw::rebuildRamps()
{
    auto channel = [](uint8_t line, uint8_t other, float f)
    {
        const int32_t difference = static_cast<int32_t>(other) - static_cast<int32_t>(line);
        return static_cast<uint8_t>(line + static_cast<int32_t>(static_cast<float>(difference) * f));
    };
    for (size_t i = 0; i < 256; ++i)
    {
        const float f = 1.0f - static_cast<float>(i) / 256.0f;
        auto entry = [&](const CColor& other)
        {
            return CColor{channel(lineColor.red, other.red, f), channel(lineColor.green, other.green, f),
                          channel(lineColor.blue, other.blue, f), channel(lineColor.alpha, other.alpha, f)};
        };
        backgroundRamp[i] = entry(backgroundColor);
        fillRamp[i] = entry(fillColor);
    }
    rampsBuilt = true;
}

uint32_t bufferPixel(const CColor& c)
{
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}

namespace
{
// The walk both renderers share: column c shows the point of column c - 1, between the rows of columns c - 2
// and c. Rows follow yf(v) = (h - 2) - v x (h - 4): v = 1 on row 2, v = 0 on row h - 2.
class CurveWalk
{
  public:
    CurveWalk(KwBufferDraw& b, int32_t first)
        : buffer(b), firstColumn(std::max(first, 0)), w(std::min(b.rect.right - b.rect.left, b.raw ? b.raw->width : 0)),
          h(b.raw ? b.raw->height : 0), pixels(b.raw ? b.raw->pixels : nullptr)
    {
    }

    void run(bool centred)
    {
        if (!pixels || w <= 0 || h <= 0)
            return;
        if (!centred && buffer.columns.empty())
            return;
        if (!buffer.rampsReady())
            buffer.rebuildRamps();
        std::fill_n(pixels, static_cast<size_t>(buffer.raw->width) * static_cast<size_t>(h),
                    bufferPixel(buffer.backgroundColor));
        const uint32_t fill = bufferPixel(buffer.fillColor);
        const uint32_t line = bufferPixel(buffer.lineColor);
        const int32_t m = (h - 2) - (h - 4) / 2;
        for (int32_t c = 0; c < w; ++c)
        {
            float f = 0.0f;
            const int32_t cur = rowOf(std::max(c - 1, 0), &f);
            const int32_t prev = rowOf(std::max(c - 2, 0), nullptr);
            const int32_t next = rowOf(c, nullptr);
            const bool turning = (next < cur) != (cur < prev);
            if (centred)
                for (int32_t r = std::min(cur, m); r < std::max(cur, m); ++r)
                    put(c, r, fill);
            else
                for (int32_t r = std::max(cur, 0); r < h; ++r)
                    put(c, r, fill);
            // The run from the previous side fades in toward the current row.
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
                    const bool fillSide = centred ? (cur < prev) != (m < r) : cur < prev;
                    put(c, r, entry(fillSide, weight));
                }
            }
            // The run to the next point fades out; a turning point is one line pixel.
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
                    const bool fillSide = centred ? (next < cur) != (r < m) : cur <= next;
                    put(c, r, entry(fillSide, weight));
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
        if (centred)
            for (int32_t c = 0; c < w; ++c)
                put(c, m, line);
    }

  private:
    int32_t rowOf(int32_t column, float* fraction) const
    {
        const size_t index = static_cast<size_t>(firstColumn) + static_cast<size_t>(column);
        float v = index < buffer.columns.size() ? buffer.columns[index] : 0.0f;
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN lands on 0
        const float yf = static_cast<float>(h - 2) - v * static_cast<float>(h - 4);
        const auto row = static_cast<int32_t>(yf);
        if (fraction)
            *fraction = yf - static_cast<float>(row);
        return row;
    }
    uint32_t entry(bool fillSide, float weight) const
    {
        const auto i = std::clamp(static_cast<int32_t>(255.0f * weight), 0, 255);
        return bufferPixel((fillSide ? buffer.fillRamp : buffer.backgroundRamp)[static_cast<size_t>(i)]);
    }
    void put(int32_t x, int32_t row, uint32_t word)
    {
        if (x >= 0 && x < buffer.raw->width && row >= 0 && row < h)
            pixels[static_cast<size_t>(row) * static_cast<size_t>(buffer.raw->width) + static_cast<size_t>(x)] = word;
    }

    KwBufferDraw& buffer;
    int32_t firstColumn;
    int32_t w;
    int32_t h;
    uint32_t* pixels;
};
} // namespace

void plotTableCurve(KwBufferDraw& buffer, int32_t firstColumn)
{
    CurveWalk(buffer, firstColumn).run(false);
}

void fillTableArea(KwBufferDraw& buffer)
{
    CurveWalk(buffer, 0).run(true);
}
