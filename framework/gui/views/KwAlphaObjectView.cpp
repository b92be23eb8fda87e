/*
 * Draws bound line objects as bent curves into an alpha pixel buffer it does not own. It also
 * keeps a grid of cells recording which object passes through each cell, for hover lookup and for
 * an overlay that prints the grid. bindObjects sets the source arrays and fills NaN copies. Each
 * updateObjects tick writes the object under the bound mouse position to hoverTarget. Only if a
 * geometry array differs from its copy does it snapshot all arrays, clear grid and pixels, and
 * redraw every object. The grid's size comes from the view size at the moment setGridCell is
 * called.
 */
#include "framework/gui/views/KwAlphaObjectView.h"

#include "framework/core/KwTruncate.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/views/KwBufferAlpha.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// trunc toward zero, held to the int32 range (NaN as 0) so no conversion is undefined.
int32_t truncHeld(float v)
{
    return kwTruncHold(v, -2000000000, 2000000000);
}

float heldHeight(float y, float h)
{
    if (!(y > 0.0f))
        return 0.0f;
    return y > h ? h : y;
}
} // namespace

KwAlphaObjectView::~KwAlphaObjectView()
{
    freeObjectCopies();
    freeGrid();
}

void KwAlphaObjectView::bindObjects(const float* x0, const float* y0, const float* x1, const float* y1,
                                    const float* bend, uint32_t count, const float* red, const float* green,
                                    const float* blue)
{
    sources = {x0, y0, x1, y1, bend, red, green, blue};
    objectCount = count;
    freeObjectCopies();
    // NaN copies differ bytewise from any source value, so the first update after binding redraws.
    for (auto& copy : copies)
        copy.assign(count, std::numeric_limits<float>::quiet_NaN());
}

void KwAlphaObjectView::freeObjectCopies()
{
    for (auto& copy : copies)
        std::vector<float>().swap(copy);
}

void KwAlphaObjectView::setGridCell(uint32_t cell)
{
    // The old grid is always freed. A cell of 0 leaves no grid, and lookups then answer -1.
    freeGrid();
    gridCell = cell;
    if (cell == 0)
        return;
    const auto w = static_cast<uint32_t>(std::max<CCoord>(size.width(), 0));
    const auto h = static_cast<uint32_t>(std::max<CCoord>(size.height(), 0));
    // One extra column and row cover coordinates equal to the width or height. For example, a 100
    // x 50 view with cell 8 gets 13 columns of 7 rows, all -1 (no object).
    hitGrid.assign(w / cell + 1, std::vector<float>(h / cell + 1, -1.0f));
}

void KwAlphaObjectView::freeGrid()
{
    std::vector<std::vector<float>>().swap(hitGrid);
}

float KwAlphaObjectView::objectIndexAt(int32_t x, int32_t y) const
{
    const auto w = static_cast<int32_t>(size.width());
    const auto h = static_cast<int32_t>(size.height());
    // Negative coordinates (a mouse left of or below the view) are outside too, not a grid index.
    if (x > w || y > h || x < 0 || y < 0 || gridCell == 0 || hitGrid.empty())
        return -1.0f;
    // Heights count up from the bottom while grid rows count down from the top. A y of 0 gives h,
    // held to h - 1, so with h 50 and cell 8 that is row 6, and y 50 is row 0.
    int32_t fromTop = h - y;
    if (fromTop >= h)
        fromTop = h - 1;
    const auto cell = static_cast<int32_t>(gridCell);
    const auto column = static_cast<size_t>(x / cell);
    if (fromTop < 0 || column >= hitGrid.size())
        return -1.0f;
    const auto row = static_cast<size_t>(fromTop / cell);
    return row < hitGrid[column].size() ? hitGrid[column][row] : -1.0f;
}

bool KwAlphaObjectView::objectsChanged() const
{
    // Only the arrays from kX0 to kBend are compared. If any of them is unbound or its copy is
    // short, no change is reported.
    for (int a = kX0; a <= kBend; ++a)
    {
        if (!sources[a] || copies[a].size() < objectCount)
            return false;
        if (std::memcmp(sources[a], copies[a].data(), sizeof(float) * objectCount) != 0)
            return true;
    }
    return false;
}

void KwAlphaObjectView::snapshotObjects()
{
    for (int a = 0; a < kArrayCount; ++a)
        if (sources[a] && copies[a].size() >= objectCount)
            std::memcpy(copies[a].data(), sources[a], sizeof(float) * objectCount);
}

void KwAlphaObjectView::markCell(int32_t column, int32_t row, float index)
{
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= hitGrid.size())
        return;
    auto& cells = hitGrid[static_cast<size_t>(column)];
    if (static_cast<size_t>(row) < cells.size())
        cells[static_cast<size_t>(row)] = index;
}

void KwAlphaObjectView::updateObjects()
{
    if (!isVisible())
        return;
    // The hover index is refreshed on every visible tick, before and regardless of the change
    // test.
    if (!hitGrid.empty() && hoverTarget && mouseXSource && mouseYSource)
        *hoverTarget = objectIndexAt(truncHeld(*mouseXSource), truncHeld(*mouseYSource));
    if (!objectsChanged())
        return;
    snapshotObjects();
    for (auto& column : hitGrid)
        std::fill(column.begin(), column.end(), -1.0f);
    if (!buffer || !buffer->pixels)
        return;
    const int32_t w = std::min(static_cast<int32_t>(size.width()), buffer->width);
    const int32_t height = static_cast<int32_t>(size.height());
    // Every row of the buffer is cleared, but only across as many columns as both the view and the
    // buffer hold.
    for (int32_t row = 0; row < buffer->height; ++row)
        std::fill_n(buffer->pixels + static_cast<size_t>(row) * buffer->width, std::max(w, 0), 0u);
    // Objects keep at least two columns inside 0..W - 2.
    if (w < 3 || height <= 0)
        return;
    const float h = static_cast<float>(height);
    const auto cell = static_cast<int32_t>(gridCell);
    curve.assign(static_cast<size_t>(w) + 1, 0.0f);
    int32_t leftmost = w;
    int32_t rightmost = -1;
    for (uint32_t i = 0; i < objectCount; ++i)
    {
        float x0 = copies[kX0][i], y0 = copies[kY0][i], x1 = copies[kX1][i], y1 = copies[kY1][i];
        if (x1 < x0)
        {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (!(x0 >= 0.0f) || !(x1 >= 0.0f))
            continue;
        int32_t a0 = truncHeld(x0);
        int32_t a1 = truncHeld(x1);
        if (a0 == a1)
            a1 = a0 + 1;
        // An object reaching column w - 1 or beyond is squeezed into the last columns. With w 100,
        // x from 97.3 to 120 gives columns 97 to 98, and an object lying wholly past the edge
        // lands there too.
        if (a1 >= w - 1)
        {
            a1 = w - 2;
            a0 = std::min(a0, w - 3);
        }
        const int32_t n = a1 - a0;
        const float index = static_cast<float>(i);
        buffer->curveColour.b = static_cast<uint8_t>(truncHeld(copies[kBlue][i]));
        buffer->curveColour.g = static_cast<uint8_t>(truncHeld(copies[kGreen][i]));
        buffer->curveColour.r = static_cast<uint8_t>(truncHeld(copies[kRed][i]));
        const float bend = copies[kBend][i];
        // A positive bend lowers the middle while keeping y0 at t 0 and y1 at t 1. For example, y0
        // 10, y1 30 and bend 0.5 give a sag of 15 and a midpoint of 16.25 instead of 20.
        const float sag = (std::fabs(y1 - y0) + 2.0f * std::min(y0, y1) * bend) * bend;
        int32_t previousRow = cell > 0 ? truncHeld((h - y0) / static_cast<float>(cell)) : 0;
        for (int32_t j = 0; j <= n; ++j)
        {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            const float y = heldHeight(y0 + t * ((y1 - y0) - (1.0f - t) * sag), h);
            // Thin curves store heights as fractions of h, thick ones as pixels.
            curve[static_cast<size_t>(a0 + j)] = buffer->thickness <= 1.0f ? y / h : y;
            if (cell > 0 && !hitGrid.empty())
            {
                const int32_t column = (a0 + j) / cell;
                const int32_t row = truncHeld((h - y) / static_cast<float>(cell));
                // Later objects overwrite earlier ones in shared cells, so a cell reports the
                // highest index drawn through it.
                markCell(column, row, index);
                // A jump of more than two rows between neighbouring columns also marks the rows in
                // between in this column, so steep parts can still be hit.
                if (std::abs(row - previousRow) > 2)
                {
                    const int32_t direction = row > previousRow ? 1 : -1;
                    // Rows off the grid (an unclamped first height) are skipped, not indexed.
                    for (int32_t r = previousRow; r != row; r += direction)
                        markCell(column, r, index);
                }
                previousRow = row;
            }
        }
        // The end value is repeated one column past a1. Since a1 + 1 is at most w - 1, it stays
        // inside the w + 1 entries.
        curve[static_cast<size_t>(a1) + 1] = curve[static_cast<size_t>(a1)];
        if (buffer->fillMode != 0)
        {
            const KwBgra fill{buffer->curveColour.b, buffer->curveColour.g, buffer->curveColour.r, 50};
            buffer->fillColour = fill;
            buffer->fillColour2 = fill;
        }
        if (buffer->thickness > 1.0f)
            buffer->drawValuesThick(a0, a1 + 1, curve.data() + a0);
        else
            buffer->drawValues(a0, a1 + 1, curve.data() + a0);
        leftmost = std::min(leftmost, a0);
        rightmost = std::max(rightmost, a1);
    }
    // Premultiplication runs once, after all objects are drawn, over the span from the leftmost to
    // the rightmost drawn column.
    if (rightmost >= 0)
        buffer->premultiplyColumns(leftmost, std::min(rightmost + 1, w));
    setDirty(true);
}

void KwAlphaObjectView::drawHitGrid(CDrawContext* context)
{
    if (!context || gridCell == 0 || hitGrid.empty())
        return;
    // Without a frame a default font description is used. It is static, so the pointer stays
    // valid.
    static CFontDesc fallbackFont;
    const CFontDesc* font = frame ? frame->controlFont() : &fallbackFont;
    context->setFrameColor(CColor{255, 255, 255, 255});
    context->setFontColor(CColor{255, 255, 255, 255});
    context->setLineWidth(1);
    context->setFont(font, static_cast<int32_t>(gridCell));
    const auto cell = static_cast<CCoord>(gridCell);
    // Only whole cells are labelled, with rows counted from the top. Each label shows its cell's
    // index truncated, or -1 where no object passes.
    const auto columns = static_cast<size_t>(size.width() / cell);
    const auto rows = static_cast<size_t>(size.height() / cell);
    char text[16];
    for (size_t c = 0; c < columns && c < hitGrid.size(); ++c)
        for (size_t r = 0; r < rows && r < hitGrid[c].size(); ++r)
        {
            std::snprintf(text, sizeof text, "%d", truncHeld(hitGrid[c][r]));
            const CCoord left = size.left + static_cast<CCoord>(c) * cell;
            const CCoord top = size.top + static_cast<CCoord>(r) * cell;
            drawTextGdi(context, text, CRect(left, top, left + cell, top + cell), false, 1);
        }
}

void KwAlphaObjectView::draw(CDrawContext* context)
{
    if (!isVisible() || !buffer)
        return;
    buffer->drawTo(context, size);
    setDirty(false);
}
