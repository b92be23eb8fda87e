// The curve rasterisers of KwBufferAlpha. The coverage-ring family accumulates 8-bit coverage (more where
// contributions overlap, wrapping at 16 bits) in three columns that turn as a ring of previous, current and
// next column, and writes a column once no later column can add to it; the tail family draws the pixel pair that
// holds a column's value and two tails that fade toward the neighbours' values.
//
// Values are held to the picture before they index a column (the columns have height + 3 entries), and a run
// stops once it has left the columns, so out-of-range values and thicknesses only cost their visible part.
#include "framework/gui/views/KwBufferAlpha.h"

#include "framework/data/KwTable.h"

#include <algorithm>
#include <cmath>

namespace
{
using Column = std::vector<uint16_t>;

// Adds with a 16-bit wrap, so 65535 + 2 leaves 1. Indices outside the column are dropped, which is
// how runs past the picture cost nothing.
void addAt(Column& c, int64_t i, int64_t v)
{
    if (i >= 0 && i < static_cast<int64_t>(c.size()))
        c[static_cast<size_t>(i)] = static_cast<uint16_t>(c[static_cast<size_t>(i)] + v);
}

void setAt(Column& c, int64_t i, int64_t v)
{
    if (i >= 0 && i < static_cast<int64_t>(c.size()))
        c[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
}

int32_t alphaByte(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}

// The three coverage columns as a ring; turn() makes the old current column the previous one, the old next
// the current one, and clears the one that falls out to become the new next.
struct CoverageRing
{
    std::array<Column, 3>& columns;
    int previous = 0;
    int current = 1;
    int next = 2;

    // Clears current and next only. The first turn() clears the old previous as it becomes next,
    // so all three columns are empty before the first column draws.
    explicit CoverageRing(std::array<Column, 3>& c) : columns(c)
    {
        std::fill(columns[current].begin(), columns[current].end(), 0);
        std::fill(columns[next].begin(), columns[next].end(), 0);
    }
    void turn()
    {
        const int out = previous;
        previous = current;
        current = next;
        next = out;
        std::fill(columns[next].begin(), columns[next].end(), 0);
    }
    Column& prev() { return columns[previous]; }
    Column& cur() { return columns[current]; }
    Column& nxt() { return columns[next]; }
};

// Lays `amount` out from row `start` in rows of at most 255, one row further in direction `dir` each,
// the remainder last: the run of drawValuesThick.
void layRun(Column& c, int64_t start, int64_t amount, int dir)
{
    const int64_t size = static_cast<int64_t>(c.size());
    int64_t row = start;
    while (amount > 255)
    {
        // A run that has left the column stops. Laying 600 from row 5 upward puts 255, 255 and 90
        // in rows 5-7, but in a column of 6 rows only row 5 is touched.
        if ((dir > 0 && row >= size) || (dir < 0 && row < 0))
            return;
        addAt(c, row, 255);
        amount -= 255;
        row += dir;
    }
    if (amount > 0)
        addAt(c, row, amount);
}
} // namespace

// Turns a finished coverage column into curve pixels. Coverage caps at 255 and overwrites the
// pixel, rows with no coverage are left alone, and the three rows past the picture are never read.
// Only fill mode 0 premultiplies here, over the lowest-to-highest covered span; otherwise a fill
// pass does it.
void KwBufferAlpha::writeColumn(const Column& column, int32_t x)
{
    if (!inside(x, 0))
        return;
    int32_t lowest = -1;
    int32_t highest = -1;
    for (int32_t row = 0; row < height; ++row)
    {
        const uint16_t c = column[static_cast<size_t>(row)];
        if (c == 0)
            continue;
        setCurvePixel(x, row, std::min<int32_t>(c, 255));
        if (lowest < 0)
            lowest = row;
        highest = row;
    }
    if (fillMode == 0 && lowest >= 0)
        premultiplyColumn(x, lowest, highest + 1);
}

// Like writeColumn, but composites with over(), so the curve blends onto what is already drawn and
// nothing is premultiplied.
void KwBufferAlpha::compositeColumn(const Column& column, int32_t x)
{
    if (!inside(x, 0))
        return;
    for (int32_t row = 0; row < height; ++row)
    {
        const uint16_t c = column[static_cast<size_t>(row)];
        if (c != 0)
            over(x, row, curveColour, std::min<int32_t>(c, 255));
    }
}

// Each column x lays its own run into the current column, sets its smear into the next column and
// adds its smear to the previous one, then writes column x - 1, which no later column can reach.
// The next column is set rather than added to because turn() has just cleared it; the previous one
// already holds its own run.
void KwBufferAlpha::drawCurve(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    if (x0 >= x1)
        return;
    const int64_t size = static_cast<int64_t>(height) + 3;
    const float t = thickness;
    CoverageRing ring(coverageColumns);
    for (int32_t x = x0; x < x1; ++x)
    {
        ring.turn();
        Column& prev = ring.prev();
        Column& cur = ring.cur();
        Column& next = ring.nxt();
        const float a = rowValue(values[static_cast<size_t>(x)]);
        const float b = rowValue(values[static_cast<size_t>(x) + 1]);
        const float d = b - a;
        int32_t dir = 0;
        // Only near-full thickness shifts the smears a row: rising moves them down in the next
        // column and up in the previous one, and falling does the opposite.
        if (t >= 0.98f)
            dir = d >= 0.0f ? -1 : 1;
        float lo, base, q, weight;
        if (d > 0.0f)
        {
            lo = a;
            base = a;
            q = t;
            weight = 255.0f;
        }
        else if (d < 0.0f)
        {
            lo = b;
            base = a + 1.0f;
            q = -t;
            weight = 255.0f;
        }
        else
        {
            lo = b;
            base = a + 1.0f;
            // A flat step draws no smear, and q = 10 keeps the ramp's divisor at b - (a + 1) + 10
            // = 9.
            q = 10.0f;
            weight = 0.0f;
        }
        const float ad = std::fabs(d);
        // No smear below a step of one row, full weight from two rows on, and 127.5 at 1.5.
        if (ad < 1.0f)
            weight = 0.0f;
        else if (ad < 2.0f)
            weight = 255.0f * (ad - 1.0f);

        const int32_t yi = kwTruncInt(lo);
        const int32_t first = kwTruncInt((1.0f - (lo - static_cast<float>(yi))) * 255.0f);
        addAt(cur, yi, first);
        // With thickness 0.5, lo = 10.25 and a flat step, row 10 gets first = 191 and row 11 gets
        // rest = 382 - 191 = 191. A rise of 3 adds a span of 765, so total 956 gives n = 3 full
        // rows 11-13 and 191 in row 14.
        const int64_t rest = static_cast<int64_t>(kwTruncInt(t * 255.0f + 255.0f)) - first;
        const int64_t span = kwTruncInt(255.0f * ad);
        const int64_t total = rest + span;
        const float r = 1.0f / (b - base + q);
        float ramp = (static_cast<float>(yi + 1) - base) * r;
        if (total < 256)
            addAt(cur, static_cast<int64_t>(yi) + 1, total);
        else
        {
            const int64_t n = (total - 1) / 255;
            for (int64_t k = 1; k <= n; ++k)
            {
                // Stops once the run has left the columns, so a huge step costs only its visible
                // rows.
                if (yi - 1 + k >= size)
                    break;
                setAt(next, yi + dir + k, kwTruncInt(weight * ramp));
                addAt(prev, yi - dir + k, kwTruncInt(weight * (1.0f - ramp)));
                addAt(cur, yi + k, 255);
                ramp += r;
            }
            addAt(cur, yi + n + 1, total - 255 * n);
        }
        // Column x - 1 has now received every contribution. For a range starting past column 0,
        // the first pass writes only the smear that column x0 laid on x0 - 1.
        if (x >= 1)
            writeColumn(prev, x - 1);
    }
    // The smear set into the column after the range is never written.
    writeColumn(ring.cur(), x1 - 1);
}

// A softer coverage-ring rasteriser. Column x's run starts at its own value a, with a total that
// grows with the step size m. The neighbour smears start at `weight` and fall by 255 / (m + 1) per
// row. Writes follow drawCurve: next set, previous added, and column x - 1 written once complete.
void KwBufferAlpha::drawCurveSoft(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    if (x0 >= x1)
        return;
    const int64_t size = static_cast<int64_t>(height) + 3;
    CoverageRing ring(coverageColumns);
    for (int32_t x = x0; x < x1; ++x)
    {
        ring.turn();
        Column& prev = ring.prev();
        Column& cur = ring.cur();
        Column& next = ring.nxt();
        const float a = rowValue(values[static_cast<size_t>(x)]);
        const float b = rowValue(values[static_cast<size_t>(x) + 1]);
        const float m = std::fabs(b - a);
        const int32_t yi = kwTruncInt(a);
        const float f = a - static_cast<float>(yi);
        // The two laws of the neighbour weight meet at m = 3.5.
        const float weight = (m < 3.5f ? 72.85715f * m : 255.0f) * thickness;
        // With thickness 0.5 and m = 1, weight is 36.4, total is 546 and fall is 127.5, so each
        // smear ramp covers a single row.
        const int64_t total = kwTruncInt(255.0f * std::max(m - 2.0f, 0.0f) + 510.0f + weight);
        const float fall = 255.0f / (m + 1.0f);

        // One neighbour ramp: from `level` at `row` the level falls by `fall` per row in direction `dir`, each
        // row taking the levels on both sides mixed by `g`; `assign` writes instead of adding.
        auto ramp = [&](Column& c, int64_t row, float level, float g, int dir, bool assign, bool gOnNext)
        {
            while (level > 0.0f && row >= 0 && row < size)
            {
                const float lower = level - fall;
                int64_t v;
                if (lower <= 0.0f)
                    v = kwTruncInt(gOnNext ? level * (1.0f - g) : level * g);
                else
                    v = kwTruncInt(gOnNext ? level * (1.0f - g) + g * lower : level * g + (1.0f - g) * lower);
                assign ? setAt(c, row, v) : addAt(c, row, v);
                level = lower;
                row += dir;
            }
        };

        if (b >= a)
        {
            const int32_t own = kwTruncInt((1.0f - f) * 255.0f);
            addAt(cur, yi, own);
            const int64_t rest = total - own;
            if (rest > 255)
            {
                const int64_t n = (rest - 1) / 255;
                for (int64_t k = 0; k < n && yi + 1 + k < size; ++k)
                    addAt(cur, yi + 1 + k, rest - 255 * k);
                addAt(cur, yi + 1 + n, rest - 255 * n);
            }
            else
                addAt(cur, static_cast<int64_t>(yi) + 1, rest);
            // The next column's smear starts at the row holding b, weighted by b's fraction, and
            // ramps down. The previous column's smear ramps up from a.
            const int32_t ny = kwTruncInt(b);
            const float g = b - static_cast<float>(ny);
            setAt(next, ny, kwTruncInt(weight * g));
            ramp(next, static_cast<int64_t>(ny) - 1, weight, g, -1, true, true);
            addAt(prev, yi, kwTruncInt(weight * (1.0f - f)));
            ramp(prev, static_cast<int64_t>(yi) + 1, weight, f, 1, false, false);
        }
        else
        {
            // Falling: row yi + 2 takes a's fraction and yi + 1 a full 255. The rest is laid
            // downward from yi with the same descending amounts.
            const int32_t top = kwTruncInt(f * 255.0f);
            addAt(cur, static_cast<int64_t>(yi) + 2, top);
            addAt(cur, static_cast<int64_t>(yi) + 1, 255);
            const int64_t rest = total - top - 255;
            int64_t lastRow = yi;
            int64_t remainder = rest;
            if (rest > 255)
            {
                const int64_t n = (rest - 1) / 255;
                for (int64_t k = 0; k < n && yi - k >= 0; ++k)
                    addAt(cur, yi - k, rest - 255 * k);
                lastRow = yi - n;
                remainder = rest - 255 * n;
                addAt(cur, lastRow, remainder);
            }
            else
                addAt(cur, yi, rest);
            // The last row's share mixes the next column's smear, which ramps upward from that
            // row.
            const float g = std::clamp(static_cast<float>(remainder) / 255.0f, 0.0f, 1.0f);
            setAt(next, lastRow, kwTruncInt(weight * g));
            ramp(next, lastRow + 1, weight, g, 1, true, true);
            addAt(prev, static_cast<int64_t>(yi) + 2, kwTruncInt(weight * f));
            ramp(prev, static_cast<int64_t>(yi) + 1, weight, f, -1, false, false);
        }
        if (x >= 1)
            writeColumn(prev, x - 1);
    }
    writeColumn(ring.cur(), x1 - 1);
}

// Coverage-ring rasteriser of an external array, composited with over(). The array is indexed from
// the unclipped x0, so clipped leading columns skip their entries. The falloff table is rebuilt
// for each column whose step m is at least 1/255. A flatter column reuses the last table, and
// until the first such column there are no smear entries.
void KwBufferAlpha::drawValuesThick(int32_t x0, int32_t x1, const float* array)
{
    if (array == nullptr)
        return;
    const int32_t origin = x0;
    clipColumns(x0, x1);
    if (x0 >= x1)
        return;
    const int64_t size = static_cast<int64_t>(height) + 3;
    CoverageRing ring(coverageColumns);
    int64_t entries = 0; // K: positive falloff entries in the table
    for (int32_t x = x0; x < x1; ++x)
    {
        ring.turn();
        Column& prev = ring.prev();
        Column& cur = ring.cur();
        Column& next = ring.nxt();
        const float a = rowValue(array[x - origin]);
        const float b = rowValue(array[x - origin + 1]);
        const float m = std::fabs(b - a);
        const int32_t yi = kwTruncInt(a);
        const float f = a - static_cast<float>(yi);

        if (kwTruncInt(255.0f * m) != 0)
        {
            entries = 0;
            const float top = std::min(m, 1.0f);
            // Entries are min(m, 1) - k / m while positive, at most height + 2 of them, plus a
            // closing 0 that fits the height + 3 table. For example, m = 2 gives 1, 0.5, then 0,
            // so K = 2.
            while (entries + 1 < size)
            {
                const float v = top - static_cast<float>(entries) / m;
                if (!(v > 0.0f))
                    break;
                falloff[static_cast<size_t>(entries++)] = v;
            }
            falloff[static_cast<size_t>(entries)] = 0.0f;
        }
        const std::vector<float>& tbl = falloff;

        const bool rising = b >= a;
        if (rising)
        {
            addAt(cur, yi, kwTruncInt((1.0f - f) * 255.0f));
            // Rising: row yi takes 1 - f of a row and the run above it takes the step plus f, so
            // the column covers from a to b.
            layRun(cur, static_cast<int64_t>(yi) + 1,
                   static_cast<int64_t>(kwTruncInt(m * 255.0f)) + kwTruncInt(f * 255.0f), 1);
        }
        else
        {
            addAt(cur, static_cast<int64_t>(yi) + 1, kwTruncInt(f * 255.0f));
            layRun(cur, yi, static_cast<int64_t>(kwTruncInt((1.0f - f) * 255.0f)) + kwTruncInt(m * 255.0f), -1);
        }

        // The smear hangs from the run's lower end: a when rising, b when falling, with h its
        // fraction. Each of the K rows interpolates two adjacent table entries by h, and the next
        // and previous columns read the table in opposite orders.
        const int32_t r0 = rising ? yi : kwTruncInt(b);
        const float h = rising ? f : b - static_cast<float>(r0);
        const int64_t kCount = entries;
        auto lerp = [&](int64_t i, int64_t j) { return kwTruncInt((tbl[i] + (tbl[j] - tbl[i]) * h) * 255.0f); };
        for (int64_t k = 0; k < kCount; ++k)
        {
            const int64_t row = r0 + kCount - k;
            if (rising)
            {
                setAt(next, row, lerp(k, k + 1));
                addAt(prev, row, lerp(kCount - k, kCount - k - 1));
            }
            else
            {
                setAt(next, row, lerp(kCount - k, kCount - k - 1));
                addAt(prev, row, lerp(k, k + 1));
            }
        }
        // A last entry on the lower row, scaled by the step while that step is under one row.
        if (rising)
            addAt(prev, yi, kwTruncInt((1.0f - f) * 255.0f * (m <= 1.0f ? m : 1.0f)));
        else
            setAt(next, r0, kwTruncInt((1.0f - h) * 255.0f * (m < 1.0f ? m : 1.0f)));

        // x > x0, not x >= 1, so unlike in drawCurve the column left of the range is never
        // composited.
        if (x > x0)
            compositeColumn(prev, x - 1);
    }
    compositeColumn(ring.cur(), x1 - 1);
}

// One tail walk shared by drawTail and drawTailCoverage. drawTail writes pixels of column x, with
// row r at x + r × stride; drawTailCoverage writes coverageColumns[0] by row. From the pair
// holding y it steps away in the slope's direction, carrying the shared row's value so
// neighbouring pairs add on it. w starts at tension for shallow slopes, at 1 from slope 3, between
// otherwise, and loses 1 / |slope| per row. Answers a bound covering the rows written: exclusive
// above when rising, one row under the lowest when falling, never below 0.
template <bool toCoverage>
int32_t KwBufferAlpha::tailWalk(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension,
                                int32_t startAlpha)
{
    Column& cov = coverageColumns[0];
    const int64_t limit = toCoverage ? static_cast<int64_t>(cov.size()) : static_cast<int64_t>(width) * height;
    const bool usable = toCoverage || (pixels != nullptr && x >= 0 && x < width);
    rows = std::min(rows, toCoverage ? static_cast<int32_t>(cov.size()) : height);

    auto indexOf = [&](int64_t r) { return toCoverage ? r : x + r * static_cast<int64_t>(stride); };
    auto put = [&](int64_t r, int32_t a)
    {
        const int64_t i = indexOf(r);
        if (!usable || i < 0 || i >= limit)
            return;
        if constexpr (toCoverage)
            cov[static_cast<size_t>(i)] = static_cast<uint16_t>(a);
        else
            pixels[i] = kwpixel::word(curveColour.b, curveColour.g, curveColour.r, static_cast<uint8_t>(a));
    };
    auto get = [&](int64_t r) -> int32_t
    {
        const int64_t i = indexOf(r);
        if (!usable || i < 0 || i >= limit)
            return 0;
        if constexpr (toCoverage)
            return cov[static_cast<size_t>(i)];
        else
            return kwpixel::alpha(pixels[i]);
    };

    // A zero slope becomes a tiny rise whose step is 10000, so w falls below 0 after one pair.
    const float s = slope == 0.0f ? 0.0001f : slope;
    const int32_t dir = s > 0.0f ? 1 : -1;
    const float m = std::fabs(s);
    float w;
    if (m < 1.0f)
        w = tension;
    else if (m < 3.0f)
        w = (1.0f - tension) * 0.5f * (m - 1.0f) + tension;
    else
        w = 1.0f;
    const float step = 1.0f / m;
    const int32_t yi = kwTruncInt(y);
    const float f = y - static_cast<float>(yi);
    // startAlpha seeds the first pair's row already drawn by the caller: yi + 1 when rising, yi
    // when falling.
    int32_t firstCarried = dir < 0 ? startAlpha : 0;
    int32_t secondCarried = dir > 0 ? startAlpha : 0;

    int64_t r = static_cast<int64_t>(yi) + dir;
    while (r < static_cast<int64_t>(rows) - 1 && r >= -1 && w > 0.0f)
    {
        const float u = 1.0f - w;
        // Bumps w by tension × u(1 - u), which peaks where w is 0.5.
        const float g = (u - u * u) * tension + w;
        put(r + 1, alphaByte(kwTruncInt(static_cast<float>(firstCarried) + f * 255.0f * g)));
        if (r >= 0)
        {
            const int32_t a = alphaByte(kwTruncInt(static_cast<float>(secondCarried) + g * (1.0f - f) * 255.0f));
            put(r, a);
            firstCarried = dir < 0 ? a : 0;
        }
        else
            firstCarried = 0;
        // Rising, this pair's upper row becomes the next pair's lower one, so its value is read
        // back to add on. Falling, firstCarried above does the same.
        secondCarried = dir > 0 ? get(r + 1) : 0;
        r += dir;
        w -= step;
    }
    const int64_t result = dir > 0 ? r + 1 : std::max<int64_t>(r, 0);
    return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

int32_t KwBufferAlpha::drawTail(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension,
                                int32_t startAlpha)
{
    return tailWalk<false>(slope, y, x, stride, rows, tension, startAlpha);
}

int32_t KwBufferAlpha::drawTailCoverage(float slope, float y, int32_t x, int32_t stride, int32_t rows, float tension,
                                        int32_t startAlpha)
{
    return tailWalk<true>(slope, y, x, stride, rows, tension, startAlpha);
}

// Here `values` are 0..1 fractions of height - 1, not rows. Each column raises its pixel pair,
// then draws an up tail sloped by the larger rise to a neighbour and a down tail by the larger
// fall, using ±0.001 when no neighbour lies that way. The tails overwrite pixels rather than
// raising them, and fill mode 0 premultiplies between their ends.
void KwBufferAlpha::drawCurveTails(int32_t x0, int32_t x1)
{
    clipColumns(x0, x1);
    for (int32_t x = x0; x < x1; ++x)
    {
        const float y = tailValue(values[static_cast<size_t>(x)]);
        const float before = x == 0 ? y : tailValue(values[static_cast<size_t>(x) - 1]);
        const float after = x == width - 1 ? y : tailValue(values[static_cast<size_t>(x) + 1]);
        const float up = std::max(before - y, after - y);
        const float down = std::min(before - y, after - y);
        const int32_t yi = kwTruncInt(y);
        const float f = y - static_cast<float>(yi);
        raiseCurvePixel(x, yi + 1, kwTruncInt(f * 255.0f));
        raiseCurvePixel(x, yi, kwTruncInt((1.0f - f) * 255.0f));
        const int32_t upEnd = drawTail(up > 0.0f ? up : 0.001f, y, x, width, height, thickness, kwTruncInt(f * 255.0f));
        const int32_t downEnd =
            drawTail(down < 0.0f ? down : -0.001f, y, x, width, height, thickness, kwTruncInt((1.0f - f) * 255.0f));
        if (fillMode == 0)
            premultiplyColumn(x, downEnd, upEnd);
    }
}

// The same tails for an external array, drawn through coverageColumns[0], which is cleared for
// each column. The pair and both tails are set there, covered rows between the tails' ends are
// composited, and fill mode 1 then fills from that coverage.
void KwBufferAlpha::drawValues(int32_t x0, int32_t x1, const float* array)
{
    if (array == nullptr)
        return;
    const int32_t origin = x0;
    clipColumns(x0, x1);
    Column& cov = coverageColumns[0];
    for (int32_t x = x0; x < x1; ++x)
    {
        const float y = tailValue(array[x - origin]);
        // Only the array's first entry falls back to y, so a clipped range still reads the column
        // before it.
        const float before = x == origin ? y : tailValue(array[x - origin - 1]);
        const float after = x == width - 1 ? y : tailValue(array[x - origin + 1]);
        const float up = std::max(before - y, after - y);
        const float down = std::min(before - y, after - y);
        const int32_t yi = kwTruncInt(y);
        const float f = y - static_cast<float>(yi);

        std::fill(cov.begin(), cov.end(), 0);
        // Keeps the upper pixel inside the picture's rows, since setAt alone would accept rows up
        // to height + 2.
        if (yi + 1 < height)
            setAt(cov, static_cast<int64_t>(yi) + 1, kwTruncInt(f * 255.0f));
        setAt(cov, yi, kwTruncInt((1.0f - f) * 255.0f));
        const int32_t upEnd =
            drawTailCoverage(up > 0.0f ? up : 0.001f, y, x, width, height, thickness, kwTruncInt(f * 255.0f));
        const int32_t downEnd = drawTailCoverage(down < 0.0f ? down : -0.001f, y, x, width, height, thickness,
                                                 kwTruncInt((1.0f - f) * 255.0f));
        for (int32_t row = std::max(downEnd, 0); row < std::min(upEnd, height); ++row)
            if (cov[static_cast<size_t>(row)] != 0)
                over(x, row, curveColour, std::min<int32_t>(cov[static_cast<size_t>(row)], 255));
        if (fillMode == 1)
            fillColumnFromCoverage(x);
    }
}
