/*
 * Renders KwBufferAlpha's picture in software and composites it onto a draw context. The
 * constructor makes the DIB section and sizes the working arrays once, and setSize later trims to
 * that allocation. render clears the pixel block and lets drawCurve write straight
 * (unpremultiplied) curve pixels. It then runs the fill pass fillMode chooses, which mixes curve
 * edges into the fill and premultiplies as it goes. The fills take their colour through fillFor
 * and fillForRow, which read the table setGradientMode builds; over() is the shared source-over
 * step of the line, rectangle and coverage helpers.
 */
#include "framework/gui/views/KwBufferAlpha.h"

#include "framework/data/KwTable.h"
#include "framework/gui/KwBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Scales a colour byte by a/256 rather than a/255: premul(200, 128) = 25600 >> 8 = 100.
uint8_t premul(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>(c * a >> 8);
}

uint32_t premultiplied(uint32_t p)
{
    const uint8_t a = kwpixel::alpha(p);
    return kwpixel::word(premul(kwpixel::blue(p), a), premul(kwpixel::green(p), a), premul(kwpixel::red(p), a), a);
}

// The fill colour as an empty pixel takes it: premultiplied by its own alpha, with that alpha.
uint32_t filledPixel(KwBgra f)
{
    return kwpixel::word(premul(f.b, f.a), premul(f.g, f.a), premul(f.r, f.a), f.a);
}

// Curve-over-fill: the curve pixel's colour mixed into the fill by its alpha, then scaled by the larger alpha.
uint32_t curveOverFill(uint32_t p, KwBgra f)
{
    const int32_t pa = kwpixel::alpha(p);
    // k follows the curve pixel's alpha, so an opaque curve pixel keeps nearly all its colour and
    // a faint one shows mostly fill.
    const int32_t k = kwTruncInt(static_cast<float>(pa) / 255.0f * 255.0f);
    const int32_t outA = std::max<int32_t>(f.a, pa);
    auto mix = [&](int32_t pc, int32_t fc)
    { return static_cast<uint8_t>((((pc * k + fc * (256 - k)) >> 8) & 255) * outA >> 8); };
    return kwpixel::word(mix(kwpixel::blue(p), f.b), mix(kwpixel::green(p), f.g), mix(kwpixel::red(p), f.r),
                         static_cast<uint8_t>(outA));
}

// Mixes by t/256: t = 0 gives `first` and t = 128 the average. Callers pass at most 255, so
// `second` is never reached exactly.
KwBgra gradientMix(KwBgra first, KwBgra second, int32_t t)
{
    auto mix = [t](int32_t a, int32_t b) { return static_cast<uint8_t>((b * t + a * (256 - t)) >> 8); };
    return {mix(first.b, second.b), mix(first.g, second.g), mix(first.r, second.r), mix(first.a, second.a)};
}

int32_t clampInt(int64_t v, int64_t lo, int64_t hi)
{
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}
} // namespace

// Negative sizes count as 0. A failed or skipped DIB section leaves pixels null and both allocated
// sizes 0, so every later operation clips to nothing.
KwBufferAlpha::KwBufferAlpha(int32_t w, int32_t h) : bitmap(new KwBitmap())
{
    allocatedWidth = std::max(w, 0);
    allocatedHeight = std::max(h, 0);
    if ((allocatedWidth > 0 || allocatedHeight > 0) && bitmap->createDibSection(allocatedWidth, allocatedHeight))
        pixels = bitmap->dibPixels();
    else
        allocatedWidth = allocatedHeight = 0;
    // width + 4 entries: drawCurve reads values[x + 1] for the last column x = width - 1, which
    // needs entry width.
    values.assign(static_cast<size_t>(allocatedWidth) + 4, 0.0f);
    width = allocatedWidth;
    height = -1; // so that setSize sizes the columns
    setSize(allocatedWidth, allocatedHeight);
}

KwBufferAlpha::~KwBufferAlpha()
{
    pixels = nullptr;
    bitmap->forget();
}

void KwBufferAlpha::drawTo(CDrawContext* context, const CRect& r) const
{
    if (!context || !pixels)
        return;
    // The picture's own pixels changed behind Cairo's back.
    bitmap->getSurface()->markDirty();
    bitmap->drawAlphaBlend(context, r, CPoint(0, 0), 255);
}

void KwBufferAlpha::setSize(int32_t newWidth, int32_t newHeight)
{
    width = std::clamp(newWidth, 0, allocatedWidth);
    newHeight = std::clamp(newHeight, 0, allocatedHeight);
    // Only a height change reallocates. The coverage columns and falloff get height + 3 entries,
    // e.g. 103 for a height of 100, the room the rasterisers index past the top row.
    if (newHeight != height)
    {
        height = newHeight;
        const size_t n = static_cast<size_t>(height) + 3;
        for (Column& c : coverageColumns)
            c.assign(n, 0);
        falloff.assign(n, 0.0f);
    }
}

uint32_t KwBufferAlpha::pixelAt(int32_t x, int32_t row) const
{
    if (!inside(x, row))
        return 0;
    return pixels[static_cast<size_t>(row) * width + x];
}

void KwBufferAlpha::clipColumns(int32_t& x0, int32_t& x1) const
{
    // x1 becomes 0 when there are no pixels, so the callers' x0 < x1 loops do nothing.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, pixels != nullptr ? width : 0);
}

float KwBufferAlpha::rowValue(float v) const
{
    if (std::isnan(v))
        return 0.0f;
    // Held to [0, height], not height - 1. A value of 250 in a picture 100 high becomes 100, whose
    // neighbour rows the height + 3 columns still hold.
    return std::clamp(v, 0.0f, static_cast<float>(height));
}

float KwBufferAlpha::tailValue(float normalised) const
{
    // Scales by height - 1 so 1.0 lands on the top row: 0.5 in a picture 101 high gives row 50. A
    // NaN, including 0 × infinity in a one-row picture, becomes 0.
    const float top = static_cast<float>(std::max(height - 1, 0));
    const float y = normalised * top;
    if (std::isnan(y))
        return 0.0f;
    return std::clamp(y, 0.0f, top);
}

KwBgra KwBufferAlpha::fillFor(int32_t x) const
{
    // Gradient mode 1 picks the colour by column. In any other mode, or past the table, this gives
    // the plain fill colour, which mode 2 then replaces row by row.
    if (gradientMode == 1 && x >= 0 && static_cast<size_t>(x) < gradient.size())
        return gradient[static_cast<size_t>(x)];
    return fillColour;
}

KwBgra KwBufferAlpha::fillForRow(int32_t row, KwBgra current) const
{
    if (gradientMode == 2 && row >= 0 && static_cast<size_t>(row) < gradient.size())
        return gradient[static_cast<size_t>(row)];
    return current;
}

void KwBufferAlpha::over(int32_t x, int32_t row, KwBgra c, int32_t alphaByte)
{
    const int32_t a = alphaByte & 255;
    if (a == 0 || !inside(x, row))
        return;
    uint32_t& p = px(x, row);
    const int32_t pa = kwpixel::alpha(p);
    // n is the new alpha. Over an empty pixel n is a, and (cc × a with its low byte cleared) / n
    // gives back nearly cc: cc 200 at a 100 gives 19968 / 100 = 199. Over an opaque pixel with a
    // 128, n = 126 + 128 = 254. There cc 200 gives 25600 / 254 = 100, and an old byte of 100 adds
    // (99 × 127) >> 8 = 49, for 149.
    const int32_t n = ((255 - a) * pa >> 8) + a;
    auto blend = [&](int32_t cc, int32_t pc)
    { return static_cast<uint8_t>(((cc * a) & ~0xFF) / n + (((pc * pa) >> 8) * (255 - a) >> 8)); };
    p = kwpixel::word(blend(c.b, kwpixel::blue(p)), blend(c.g, kwpixel::green(p)), blend(c.r, kwpixel::red(p)),
                      static_cast<uint8_t>(n));
}

void KwBufferAlpha::setCurvePixel(int32_t x, int32_t row, int32_t alphaByte)
{
    if (inside(x, row))
        px(x, row) = kwpixel::word(curveColour.b, curveColour.g, curveColour.r, static_cast<uint8_t>(alphaByte));
}

void KwBufferAlpha::raiseCurvePixel(int32_t x, int32_t row, int32_t alphaByte)
{
    // Writes only when the new coverage exceeds the pixel's alpha, so overlapping tails keep the
    // strongest value.
    if (inside(x, row) && alphaByte > kwpixel::alpha(px(x, row)))
        setCurvePixel(x, row, alphaByte);
}

void KwBufferAlpha::premultiplyPixel(int32_t x, int32_t row)
{
    if (inside(x, row))
        px(x, row) = premultiplied(px(x, row));
}

void KwBufferAlpha::render()
{
    if (pixels == nullptr)
        return;
    // Clears only the width × height part in use after setSize. drawCurve leaves straight curve
    // pixels and premultiplies them itself only in fill mode 0; each fill pass premultiplies the
    // curve pixels it walks.
    std::fill(pixels, pixels + static_cast<size_t>(width) * height, 0u);
    drawCurve(0, width);
    if (fillMode == 1)
        fillBelow(0, width);
    else if (fillMode == 2)
        fillToCentre(0, width);
}

void KwBufferAlpha::clearColumns(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    for (int32_t row = 0; row < height && x0 < x1; ++row)
        std::fill(&px(x0, row), &px(x0, row) + (x1 - x0), 0u);
}

// Per column, walks up from row 0, the bottom. Empty rows take the fill. The curve's rising lower
// edge and its most opaque pixel are mixed over the fill. Rows above that which still have alpha
// are only premultiplied, and everything from the next empty row up stays clear. Alphas 0, 0, 40,
// 200, 255, 90, 0 give: rows 0-1 fill, rows 2-4 mixed, row 5 premultiplied, row 6 clear.
void KwBufferAlpha::fillBelow(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    for (int32_t x = x0; x < x1; ++x)
    {
        KwBgra f = fillFor(x);
        int32_t row = 0;
        for (; row < height && kwpixel::alpha(px(x, row)) == 0; ++row)
        {
            f = fillForRow(row, f);
            px(x, row) = filledPixel(f);
        }
        if (row == height)
            continue;
        f = fillForRow(row, f);
        while (row + 1 < height && kwpixel::alpha(px(x, row + 1)) > kwpixel::alpha(px(x, row)))
        {
            px(x, row) = curveOverFill(px(x, row), f);
            ++row;
        }
        px(x, row) = curveOverFill(px(x, row), f);
        for (++row; row < height && kwpixel::alpha(px(x, row)) != 0; ++row)
            px(x, row) = premultiplied(px(x, row));
    }
}

void KwBufferAlpha::fillToCentre(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    // c is the centre row, e.g. 49 for a height of 100. The alpha of the first run of curve pixels
    // is summed at-or-below c and above it. More weight above sends the column to fillColumnUp; a
    // tie or more below sends it to fillColumnDown. Columns with no curve pixel get no fill.
    const int32_t c = height / 2 - 1;
    for (int32_t x = x0; x < x1; ++x)
    {
        int32_t row = 0;
        while (row < height && kwpixel::alpha(px(x, row)) == 0)
            ++row;
        if (row == height)
            continue;
        int64_t lower = 0;
        int64_t upper = 0;
        for (; row < height && kwpixel::alpha(px(x, row)) != 0; ++row)
            (row <= c ? lower : upper) += kwpixel::alpha(px(x, row));
        if (lower < upper)
            fillColumnUp(x);
        else
            fillColumnDown(x);
    }
}

// Fills from the centre row c up to the curve. Empty rows walked from the bottom take the fill
// only from c on. The curve's rising edge is mixed over the fill at and above c and only
// premultiplied below it, and curve rows after the edge are premultiplied.
void KwBufferAlpha::fillColumnUp(int32_t x)
{
    if (!inside(x, 0))
        return;
    const int32_t c = height / 2 - 1;
    KwBgra f = fillFor(x);
    int32_t row = 0;
    for (; row < height && kwpixel::alpha(px(x, row)) == 0; ++row)
    {
        f = fillForRow(row, f);
        if (row >= c)
            px(x, row) = filledPixel(f);
    }
    if (row == height)
        return;
    for (;;)
    {
        f = fillForRow(row, f);
        px(x, row) = row < c ? premultiplied(px(x, row)) : curveOverFill(px(x, row), f);
        const bool rising = row + 1 < height && kwpixel::alpha(px(x, row + 1)) > kwpixel::alpha(px(x, row));
        ++row;
        if (!rising)
            break;
    }
    for (; row < height && kwpixel::alpha(px(x, row)) != 0; ++row)
        px(x, row) = premultiplied(px(x, row));
}

// Mirror of fillColumnUp, walking down from the top row and filling the empty rows below c. The
// fill then spans from just under the curve down to c - 1, and the centre row stays with the
// upward fill.
void KwBufferAlpha::fillColumnDown(int32_t x)
{
    if (!inside(x, 0))
        return;
    const int32_t c = height / 2 - 1;
    KwBgra f = fillFor(x);
    int32_t row = height - 1;
    for (; row >= 0 && kwpixel::alpha(px(x, row)) == 0; --row)
    {
        f = fillForRow(row, f);
        if (row < c)
            px(x, row) = filledPixel(f);
    }
    if (row < 0)
        return;
    for (;;)
    {
        f = fillForRow(row, f);
        px(x, row) = row >= c ? premultiplied(px(x, row)) : curveOverFill(px(x, row), f);
        const bool rising = row - 1 >= 0 && kwpixel::alpha(px(x, row - 1)) > kwpixel::alpha(px(x, row));
        --row;
        if (!rising)
            break;
    }
    for (; row >= 0 && kwpixel::alpha(px(x, row)) != 0; --row)
        px(x, row) = premultiplied(px(x, row));
}

// Rebuilds the table only when the mode changes, so a call with the current mode keeps the old
// table after colours, size or fillMode changed. Any mode but 1 or 2 leaves it empty, and the
// fills fall back to the plain colours.
void KwBufferAlpha::setGradientMode(int32_t mode)
{
    if (mode == gradientMode)
        return;
    gradient.clear();
    gradient.shrink_to_fit();
    gradientMode = mode;
    if (mode == 1)
    {
        gradient.resize(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x)
            gradient[static_cast<size_t>(x)] = gradientMix(
                fillColour, fillColour2, kwTruncInt(static_cast<float>(x) / static_cast<float>(width) * 255.0f));
    }
    else if (mode == 2)
    {
        gradient.resize(static_cast<size_t>(height));
        const int32_t half = height / 2;
        for (int32_t r = 0; r < height; ++r)
        {
            int32_t t;
            // With the centre fill, t grows with the distance from row half: height 100 gives t
            // 255 at row 0, 0 at row 50 and 127 at row 75. Otherwise t grows with the row from the
            // bottom.
            if (fillMode == 2)
                // A picture one row high has no distance from the centre to scale by.
                t = half == 0 ? 0
                              : kwTruncInt(static_cast<float>(std::abs(r - half)) / static_cast<float>(half) * 255.0f);
            else
                t = kwTruncInt(static_cast<float>(r) / static_cast<float>(height) * 255.0f);
            gradient[static_cast<size_t>(r)] = gradientMix(fillColour, fillColour2, t);
        }
    }
}

// The sine spans 0.01 to 0.95 and is scaled by height - 1 into rows, after the features at columns
// 100-107 and 200-203 are set on that 0..1 scale. The ramp at columns 0-44 is then written
// directly in rows, and phase is added to every column last.
void KwBufferAlpha::drawTestPattern()
{
    const int32_t w = width;
    if (w <= 0)
        return;
    const float p = phase;
    for (int32_t n = 0; n < w; ++n)
        values[n] =
            std::sin((p * 36.0f + 2.0f) * 3.14f * static_cast<float>(n) / static_cast<float>(w)) * 0.47f + 0.48f;
    // The fixed features sit at fixed columns; a narrower picture keeps those that fit.
    auto put = [&](int32_t n, float v)
    {
        if (n < w)
            values[n] = v;
    };
    put(100, 0.0f);
    for (int32_t n = 101; n <= 106; ++n)
        put(n, 0.7f);
    put(107, 0.97f);
    for (int32_t n = 200; n <= 203; ++n)
        put(n, 0.3f);
    const float scale = static_cast<float>(height - 1);
    for (int32_t n = 0; n < w; ++n)
        values[n] *= scale;
    values[w] = values[w - 1];
    for (int32_t n = 0; n <= 40; ++n)
        put(n, 30.0f + static_cast<float>(n) * (0.3f + 2.5f * p));
    put(41, 22.4f);
    put(42, 22.3f);
    put(43, 22.02f);
    put(44, 22.01f);
    for (int32_t n = 0; n < w; ++n)
        values[n] += p;
    render();
}

// Rows are inclusive at both ends, in either order, and clipped: y0 10 and y1 5 composite rows 5
// to 10.
void KwBufferAlpha::blendVerticalLine(int32_t x, int32_t y0, int32_t y1, uint8_t alphaByte)
{
    if (alphaByte == 0 || !inside(x, 0))
        return;
    const int32_t lo = std::max(std::min(y0, y1), 0);
    const int32_t hi = std::min(std::max(y0, y1), height - 1);
    for (int32_t row = lo; row <= hi; ++row)
        over(x, row, curveColour, alphaByte);
}

void KwBufferAlpha::blendRect(KwPixelPoint topLeft, KwPixelPoint bottomRight, uint32_t colour)
{
    const KwBgra c = kwpixel::bgra(colour);
    if (c.a == 0 || pixels == nullptr)
        return;
    const int32_t x0 = std::max(topLeft.x, 0);
    const int32_t x1 = std::min(bottomRight.x, width);
    const int32_t y0 = std::max(topLeft.y, 0);
    const int32_t y1 = std::min(bottomRight.y, height);
    for (int32_t row = y0; row < y1; ++row)
        for (int32_t x = x0; x < x1; ++x)
            over(x, row, c, c.a);
}

// Draws each column from from.x up to, but not including, to.x held to the width. When to.x lies
// left of from.x no column is drawn, but the slope is still answered.
float KwBufferAlpha::drawAntialiasedLine(KwPixelPoint from, KwPixelPoint to)
{
    if (to.x == from.x)
        return 0.0f;
    const float s = static_cast<float>(static_cast<int64_t>(to.y) - from.y) /
                    static_cast<float>(static_cast<int64_t>(to.x) - from.x);
    if (pixels == nullptr)
        return s;
    float y = static_cast<float>(from.y);
    int32_t x = from.x;
    // Columns left of the picture only move y along.
    if (x < 0)
    {
        y += s * static_cast<float>(-static_cast<int64_t>(x));
        x = 0;
    }
    const int32_t end = std::min(to.x, width);
    const int32_t sigma = s > 0.0f ? 1 : -1;
    for (; x < end; ++x, y += s)
    {
        const int32_t yi = kwTruncInt(y);
        // Splits the column's coverage by y's fraction: y = 10.25 gives a = 63, so row 11 gets 63
        // and row 10 gets 192.
        const int32_t a = kwTruncInt((y - static_cast<float>(yi)) * 255.0f);
        if (a != 0)
            over(x, clampInt(static_cast<int64_t>(yi) + 1, INT32_MIN, INT32_MAX), curveColour, a);
        if (a < 255)
            over(x, yi, curveColour, 255 - a);
        // Slopes steeper than 1 leave a gap to the next column's row. The loop below fills it one
        // row pair per unit of slope with the two weights swapped: slope 2.5 draws pairs k = 0 and
        // 1, leaving r = 0.5.
        if (std::fabs(s) <= 1.0f)
            continue;
        float r = s;
        int64_t k = 0;
        // Steps whose two rows both lie before the picture are skipped at once.
        const int64_t skip = sigma > 0 ? -2 - static_cast<int64_t>(yi) : static_cast<int64_t>(yi) - height;
        if (skip > 0)
        {
            r -= static_cast<float>(skip * sigma);
            k = skip;
            if (!(std::fabs(r) > 1.0f) || (sigma > 0) != (r > 0.0f))
                continue;
        }
        for (;; ++k)
        {
            const int64_t upperRow = static_cast<int64_t>(yi) + 1 + k * sigma;
            const int64_t lowerRow = static_cast<int64_t>(yi) + k * sigma;
            // Past the picture in the direction of the run nothing more can land.
            if ((sigma > 0 && lowerRow >= height) || (sigma < 0 && upperRow < 0))
                break;
            // Rows are held to -1..height, which keeps them in int32 range and still outside the
            // picture, where over() ignores them.
            if (a < 255)
                over(x, clampInt(upperRow, -1, height), curveColour, 255 - a);
            if (a != 0)
                over(x, clampInt(lowerRow, -1, height), curveColour, a);
            r -= static_cast<float>(sigma);
            if (!(std::fabs(r) > 1.0f))
                break;
        }
    }
    return s;
}

void KwBufferAlpha::premultiplyColumns(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = x0; x < x1; ++x)
            if (kwpixel::alpha(px(x, row)) != 0)
                px(x, row) = premultiplied(px(x, row));
}

// Covers the half-open rows [y0, y1), clipped. Unlike premultiplyColumns, it also rewrites rows
// with alpha 0.
void KwBufferAlpha::premultiplyColumn(int32_t x, int32_t y0, int32_t y1)
{
    if (!inside(x, 0))
        return;
    for (int32_t row = std::max(y0, 0); row < std::min(y1, height); ++row)
        px(x, row) = premultiplied(px(x, row));
}

// Fills column x from the coverage in coverageColumns[0], which drawValues sets for this column.
// Rows below the first covered one get the fill composited. Each covered row then gets a
// curve-and-fill mix at the larger of fill alpha and coverage, moving upward while coverage rises
// and through its peak.
void KwBufferAlpha::fillColumnFromCoverage(int32_t x)
{
    if (!inside(x, 0))
        return;
    const Column& cov = coverageColumns[0];
    KwBgra f = fillFor(x);
    int32_t row = 0;
    for (; row < height && cov[row] == 0; ++row)
    {
        f = fillForRow(row, f);
        if (f.a != 0)
            over(x, row, f, f.a);
    }
    for (; row < height; ++row)
    {
        f = fillForRow(row, f);
        // The curve weight rises faster than coverage: cov 128 gives q ≈ 0.498 and k = 191. Half
        // coverage thus shows about three quarters curve colour.
        const float q = 1.0f - static_cast<float>(cov[row]) / 255.0f;
        const int32_t k = kwTruncInt((1.0f - q * q) * 255.0f);
        auto mix = [k](int32_t c, int32_t fc) { return static_cast<uint8_t>((c * k + fc * (256 - k)) >> 8); };
        const KwBgra colour{mix(curveColour.b, f.b), mix(curveColour.g, f.g), mix(curveColour.r, f.r), 0};
        const int32_t a = std::max<int32_t>(f.a, cov[row]) & 255;
        if (a != 0)
            over(x, row, colour, a);
        if (!(row + 1 < height && cov[row + 1] > cov[row]))
            break;
    }
}
