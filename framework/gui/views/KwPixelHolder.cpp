/*
 * Software drawing on a view of the toolkit's 32-bit pixel buffer: fills, horizontal and vertical
 * runs, lines, a fading border, a tint and a blend with a second picture. Every write is bounded
 * by reachable(), the smaller of the pixel count and width * height, through inside() or a clipped
 * range. Mixing goes through mixPixel, which keeps each pixel's alpha, and both kinds of line
 * share walkLine, differing only in what they do to each visited pixel.
 */
#include "framework/gui/views/KwPixelHolder.h"

#include "framework/data/KwTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// pixel * (1 - t) + colour * t per colour byte, truncated; the alpha byte stays.
uint32_t mixPixel(uint32_t p, uint8_t b, uint8_t g, uint8_t r, float t)
{
    // Example: old 200, colour 100 and t 0.25 give 200 * 0.75 + 100 * 0.25 = 175.
    auto mix = [t](uint8_t old, uint8_t c)
    { return static_cast<uint8_t>(kwTruncInt(static_cast<float>(old) * (1.0f - t) + static_cast<float>(c) * t)); };
    return kwpixel::word(mix(kwpixel::blue(p), b), mix(kwpixel::green(p), g), mix(kwpixel::red(p), r),
                         kwpixel::alpha(p));
}
} // namespace

uint64_t KwPixelHolder::reachable() const
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return 0;
    return std::min<uint64_t>(pixelCount, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
}

bool KwPixelHolder::inside(int64_t x, int64_t y) const
{
    // Checks the row-major index as well, so a pixel count below width * height cuts the picture
    // short.
    return x >= 0 && x < width && y >= 0 && y < height && static_cast<uint64_t>(y * width + x) < reachable();
}

uint32_t KwPixelHolder::pixelAt(int32_t x, int32_t y) const
{
    return inside(x, y) ? pixels[static_cast<size_t>(y) * width + x] : 0;
}

void KwPixelHolder::fillAll(KwPixelColour colour)
{
    std::fill(pixels, pixels + reachable(), kwpixel::word(colour));
}

void KwPixelHolder::drawHorizontalRun(int32_t y, int32_t x0, int32_t x1, KwPixelColour colour)
{
    // A run is x0 to x1 - 1: an end before the start is an empty run, not a wrapped count.
    const int32_t from = std::max(x0, 0);
    const int32_t to = std::min(x1, width);
    // Example: x0 = -5, x1 = 3 gives pixels 0 to 2. Checking both ends against inside() rejects a
    // row outside the picture or past the reachable pixels.
    if (from >= to || !inside(from, y) || !inside(to - 1, y))
        return;
    uint32_t* row = pixels + static_cast<size_t>(y) * width;
    std::fill(row + from, row + to, kwpixel::word(colour));
}

void KwPixelHolder::drawVerticalRun(int32_t x, int32_t y0, int32_t y1, KwPixelColour colour)
{
    const int32_t from = std::max(y0, 0);
    const int32_t to = std::min(y1, height);
    for (int32_t y = from; y < to; ++y)
        if (inside(x, y))
            pixels[static_cast<size_t>(y) * width + x] = kwpixel::word(colour);
}

template <class Visit> void KwPixelHolder::walkLine(KwPixelPoint a, KwPixelPoint b, Visit visit)
{
    const int64_t dx = std::llabs(static_cast<int64_t>(a.x) - b.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(a.y) - b.y);
    // Steps one pixel at a time along the longer axis and moves along the other by the slope,
    // starting half a pixel in so truncation lands on the nearer pixel. It visits as many pixels
    // as the longer distance, from the lower (or left) end up to but not including the far end;
    // two equal points visit none.
    if (dx <= dy)
    {
        if (dy == 0)
            return;
        const KwPixelPoint& lowEnd = a.y <= b.y ? a : b;
        const KwPixelPoint& highEnd = a.y <= b.y ? b : a;
        // Example: (0, 0) to (2, 4) gives step 0.5 and x 0.5, 1.0, 1.5, 2.0, so rows 0 to 3 get
        // columns 0, 1, 1 and 2.
        const float step = static_cast<float>(static_cast<int64_t>(highEnd.x) - lowEnd.x) / static_cast<float>(dy);
        float x = static_cast<float>(lowEnd.x) + 0.5f;
        int64_t row = lowEnd.y;
        int64_t end = row + dy;
        // Rows above the picture only move x along; rows below it end the walk.
        if (row < 0)
        {
            x += step * static_cast<float>(-row);
            row = 0;
        }
        end = std::min<int64_t>(end, height);
        for (; row < end; ++row, x += step)
        {
            const int32_t col = kwTruncInt(x);
            if (inside(col, row))
                visit(pixels[static_cast<size_t>(row) * width + col]);
        }
        return;
    }
    const KwPixelPoint& leftEnd = a.x <= b.x ? a : b;
    const KwPixelPoint& rightEnd = a.x <= b.x ? b : a;
    const float step = static_cast<float>(static_cast<int64_t>(rightEnd.y) - leftEnd.y) / static_cast<float>(dx);
    float y = static_cast<float>(leftEnd.y) + 0.5f;
    int64_t col = leftEnd.x;
    int64_t end = col + dx;
    if (col < 0)
    {
        y += step * static_cast<float>(-col);
        col = 0;
    }
    end = std::min<int64_t>(end, width);
    for (; col < end; ++col, y += step)
    {
        const int32_t row = kwTruncInt(y);
        if (inside(col, row))
            visit(pixels[static_cast<size_t>(row) * width + col]);
    }
}

void KwPixelHolder::drawLine(KwPixelPoint a, KwPixelPoint b, KwPixelColour colour)
{
    const uint32_t word = kwpixel::word(colour);
    walkLine(a, b, [word](uint32_t& p) { p = word; });
}

void KwPixelHolder::drawBlendedLine(KwPixelPoint a, KwPixelPoint b, KwPixelColour colour, float t)
{
    walkLine(a, b, [&](uint32_t& p) { p = mixPixel(p, colour.b, colour.g, colour.r, t); });
}

void KwPixelHolder::drawFadeBorder(KwPixelColour colour, int32_t rings)
{
    if (rings < 1 || reachable() == 0)
        return;
    // Ring k, counted inward from the edge, mixes by 1 - (k + 1) / (rings + 1): for 3 rings, 0.75,
    // 0.5 and 0.25, so the colour fades toward the middle.
    const float s = 1.0f / static_cast<float>(static_cast<int64_t>(rings) + 1);
    float a = 1.0f - s;
    const int32_t w = width;
    const int32_t h = height;
    // Rings past the middle of the picture reach no pixel.
    const int32_t last = std::min(rings, std::max(w, h) / 2 + 1);
    auto blend = [&](int32_t x, int32_t y)
    {
        if (inside(x, y))
        {
            uint32_t& p = pixels[static_cast<size_t>(y) * w + x];
            p = mixPixel(p, colour.b, colour.g, colour.r, a);
        }
    };
    for (int32_t k = 0; k < last; ++k, a -= s)
    {
        // The ring's top and bottom rows skip its corner pixels, which the left and right columns
        // below cover.
        if (k + 1 < w - 1 - k)
            for (int32_t x = k + 1; x <= w - 2 - k; ++x)
            {
                blend(x, k);
                blend(x, h - 1 - k);
            }
        if (k < h - k)
            for (int32_t y = k; y <= h - 1 - k; ++y)
            {
                blend(k, y);
                blend(w - 1 - k, y);
            }
    }
}

void KwPixelHolder::tintAll(KwPixelColour colour, float t)
{
    // The colour's share is worked out once, truncated, and then only added to each pixel's
    // remaining share.
    const float cb = static_cast<float>(kwTruncInt(static_cast<float>(colour.b) * t));
    const float cg = static_cast<float>(kwTruncInt(static_cast<float>(colour.g) * t));
    const float cr = static_cast<float>(kwTruncInt(static_cast<float>(colour.r) * t));
    auto mix = [t](uint8_t old, float c)
    { return static_cast<uint8_t>(kwTruncInt(static_cast<float>(old) * (1.0f - t) + c)); };
    const uint64_t n = reachable();
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t p = pixels[i];
        pixels[i] = kwpixel::word(mix(kwpixel::blue(p), cb), mix(kwpixel::green(p), cg), mix(kwpixel::red(p), cr),
                                  kwpixel::alpha(p));
    }
}

void KwPixelHolder::blendWith(const KwPixelHolder& other, float t)
{
    // Pixels are paired by index, so pictures of different widths pair by position in memory, not
    // by x and y; only the shorter reach of the two is covered.
    const uint64_t n = std::min(reachable(), other.reachable());
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t o = other.pixels[i];
        pixels[i] = mixPixel(pixels[i], kwpixel::blue(o), kwpixel::green(o), kwpixel::red(o), t);
    }
}
