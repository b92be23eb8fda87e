/*
 * Paints an editor frame's back buffer into its window at a zoom factor chosen by zoom.paintMode:
 * 0 copies one to one, 1 stretches by the whole factor through GDI, any other value scales in
 * software. The software path copies the dirty frame area into frameDib, runs scaleImage on the
 * dirty window area into scaledDib and blits that to the target. scaleImage interpolates
 * bilinearly when both axes grow and averages weighted source areas otherwise, keeping per-column
 * positions in KwEditorZoom and refilling them when builtStepX no longer matches. replicatePixels
 * enlarges by repeating whole pixels, and mapInvalidRect turns a frame rectangle into the window
 * area each mode repaints.
 */
#include "framework/gui/KwZoomPainter.h"

#include "framework/core/KwTruncate.h"

#include <algorithm>
#include <cmath>

namespace
{
// One full weight in the 8.8 fixed-point positions used throughout, whose low 8 bits are a
// fraction of a source pixel.
constexpr int32_t kWeightOne = 256;

int32_t truncToInt(float v)
{
    return kwTruncOr(v, 0);
}

// Column tables are kept in the zoom state and rebuilt only when their length or the step changes.
int32_t* columnTable(int32_t*& table, int32_t& length, float& builtStepX, int32_t destinationWidth)
{
    // Each table holds two ints per destination column: start and end for the area path, the
    // bilinear path using only the first half. A new length frees and reallocates the table and
    // sets builtStepX to -1, which no real step equals, so the caller refills it.
    if (length != 2 * destinationWidth)
    {
        delete[] table;
        table = new int32_t[static_cast<std::size_t>(2) * static_cast<std::size_t>(destinationWidth)];
        length = 2 * destinationWidth;
        builtStepX = -1.0f;
    }
    return table;
}

// Channels sit in bits 0-7, 8-15 and 16-23; the top byte is never read and scaled pixels leave it
// 0.
uint32_t channel(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 0xFFu;
}
} // namespace

void scaleImage(KwEditorZoom& zoom, const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t firstRow,
                int32_t endRow, int32_t firstColumn, int32_t endColumn)
{
    // Any null buffer or size below one leaves the destination untouched.
    if (!source || !destination || sourceWidth < 1 || destinationWidth < 1 || sourceHeight < 1 || destinationHeight < 1)
        return;
    // Only rows and columns the destination holds are written.
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, destinationHeight);
    firstColumn = std::max(firstColumn, 0);
    endColumn = std::min(endColumn, destinationWidth);
    if (firstRow >= endRow || firstColumn >= endColumn)
        return;

    // Steps are source pixels per destination pixel in 8.8 fixed point: 200 source to 300
    // destination columns gives 51200 / 300 = 170.67.
    const float stepX = static_cast<float>(sourceWidth * 256) / static_cast<float>(destinationWidth);
    const float stepY = static_cast<float>(sourceHeight * 256) / static_cast<float>(destinationHeight);
    // The weight shift keeps the 32-bit channel sums of a large reduction from overflowing.
    const float q = static_cast<float>(sourceWidth / destinationWidth + 1) * 16777216.0f *
                    static_cast<float>(sourceHeight / destinationHeight + 1) / 4294967040.0f;
    // q is the largest tap count per output pixel times 2^24 over just under 2^32, and s =
    // ceil(log2 q), at most 15, shrinks every weight by 2^s. Example: a 64-fold reduction on both
    // axes has 65 * 65 taps, q is about 16.5 and s = 5; a 4-fold one gives q below 1 and s = 0.
    int32_t s = 0;
    if (q > 1.0f)
        s = std::min(15, truncToInt(std::ceil(std::log(q) / 0.6931472f)));

    const std::size_t sw = static_cast<std::size_t>(sourceWidth);
    const std::size_t dw = static_cast<std::size_t>(destinationWidth);
    // Bilinear only when both axes grow; equal sizes or a shrink on either axis take the area
    // path. Here both integer ratios are 0, q is about 1/256 and s stays 0.
    if (sourceWidth < destinationWidth && sourceHeight < destinationHeight)
    {
        int32_t* columns =
            columnTable(zoom.bilinearColumns, zoom.bilinearColumnsLength, zoom.builtStepX, destinationWidth);
        // The last position stops 1/256 short of the last source column, so the right tap stays inside; a
        // source one pixel wide or high has no right tap and takes its only pixel.
        const int32_t lastX = std::max(0, sourceWidth * 256 - 257);
        const int32_t lastY = std::max(0, sourceHeight * 256 - 257);
        // Column positions depend only on stepX and are refilled only when it changed since the
        // last call.
        if (zoom.builtStepX != stepX)
        {
            zoom.builtStepX = stepX;
            for (int32_t i = 0; i < destinationWidth; ++i)
                columns[i] = std::min(truncToInt(static_cast<float>(i) * stepX), lastX);
        }
        for (int32_t y = firstRow; y < endRow; ++y)
        {
            // Row taps r0 and r1 with fractional weight wy1, held inside the source by the same
            // rules as the columns.
            const int32_t fy = std::min(truncToInt(static_cast<float>(y) * stepY), lastY);
            const std::size_t r0 = static_cast<std::size_t>(fy >> 8);
            const std::size_t r1 = std::min(r0 + 1, static_cast<std::size_t>(sourceHeight - 1));
            const uint32_t wy1 = static_cast<uint32_t>(fy & 255);
            const uint32_t wy0 = kWeightOne - wy1;
            for (int32_t x = firstColumn; x < endColumn; ++x)
            {
                const int32_t fx = columns[x];
                const std::size_t c0 = static_cast<std::size_t>(fx >> 8);
                const std::size_t c1 = std::min(c0 + 1, sw - 1);
                const uint32_t wx1 = static_cast<uint32_t>(fx & 255);
                const uint32_t wx0 = kWeightOne - wx1;
                const uint32_t taps[4] = {source[r0 * sw + c0], source[r0 * sw + c1], source[r1 * sw + c0],
                                          source[r1 * sw + c1]};
                // The four weights sum to 65536, so each channel sum is at most 255 * 65536 and
                // its top byte is the result: blue shifted down 16, green down 8 and masked to
                // bits 8-15, red masked to bits 16-23.
                const uint32_t weights[4] = {(wx0 * wy0) >> s, (wx1 * wy0) >> s, (wx0 * wy1) >> s, (wx1 * wy1) >> s};
                uint32_t b = 0, g = 0, r = 0;
                for (int k = 0; k < 4; ++k)
                {
                    b += channel(taps[k], 0) * weights[k];
                    g += channel(taps[k], 8) * weights[k];
                    r += channel(taps[k], 16) * weights[k];
                }
                destination[static_cast<std::size_t>(y) * dw + static_cast<std::size_t>(x)] =
                    (b >> 16) | ((g >> 8) & 0xFF00u) | (r & 0xFF0000u);
            }
        }
        return;
    }

    // Area path: each column gets the 8.8 span of source it covers, its end held to the last
    // source position; when only the width grows the span is one source pixel long. Example: 300
    // to 100 columns gives stepX 768, so column 0 spans 0..768, source columns 0 to 3 weighted
    // 256, 256, 256 and 0.
    int32_t* spans = columnTable(zoom.spanColumns, zoom.spanColumnsLength, zoom.builtStepX, destinationWidth);
    if (zoom.builtStepX != stepX)
    {
        zoom.builtStepX = stepX;
        for (int32_t i = 0; i < destinationWidth; ++i)
        {
            const int32_t start = truncToInt(static_cast<float>(i) * stepX);
            int32_t end = sourceWidth < destinationWidth ? start + 256 : truncToInt(static_cast<float>(i + 1) * stepX);
            end = std::min(end, sourceWidth * 256 - 1);
            spans[2 * i] = start;
            spans[2 * i + 1] = end;
        }
    }
    // A pixel's weight is its part inside the span: the first loses the start fraction, the last
    // keeps only the end fraction, inner ones count fully, and a span inside one pixel counts it
    // fully.
    auto weightOf = [](int32_t index, int32_t first, int32_t last, int32_t start, int32_t end) -> uint32_t
    {
        if (first == last)
            return kWeightOne;
        if (index == first)
            return static_cast<uint32_t>(256 - (start & 255));
        if (index == last)
            return static_cast<uint32_t>(end & 255);
        return kWeightOne;
    };
    for (int32_t y = firstRow; y < endRow; ++y)
    {
        // Rows are spanned the same way as the columns, computed per destination row.
        const int32_t rowStart = truncToInt(static_cast<float>(y) * stepY);
        int32_t rowEnd =
            sourceHeight < destinationHeight ? rowStart + 256 : truncToInt(static_cast<float>(y + 1) * stepY);
        rowEnd = std::min(rowEnd, sourceHeight * 256 - 1);
        const int32_t firstR = rowStart >> 8;
        const int32_t lastR = rowEnd >> 8;
        for (int32_t x = firstColumn; x < endColumn; ++x)
        {
            const int32_t start = spans[2 * x];
            const int32_t end = spans[2 * x + 1];
            const int32_t firstC = start >> 8;
            const int32_t lastC = end >> 8;
            uint32_t b = 0, g = 0, r = 0, w = 0;
            for (int32_t row = firstR; row <= lastR; ++row)
            {
                const uint32_t rowWeight = weightOf(row, firstR, lastR, rowStart, rowEnd);
                const uint32_t* line = source + static_cast<std::size_t>(row) * sw;
                for (int32_t c = firstC; c <= lastC; ++c)
                {
                    // Each tap weighs column weight times row weight, shifted by s; w sums the
                    // weights, so the result is the weighted mean.
                    const uint32_t weight = (weightOf(c, firstC, lastC, start, end) * rowWeight) >> s;
                    const uint32_t p = line[c];
                    b += channel(p, 0) * weight;
                    g += channel(p, 8) * weight;
                    r += channel(p, 16) * weight;
                    w += weight;
                }
            }
            uint32_t out = 0;
            // A zero total weight gives a black pixel.
            if (w != 0)
                out = (b / w) | ((g / w) << 8) | ((r / w) << 16);
            destination[static_cast<std::size_t>(y) * dw + static_cast<std::size_t>(x)] = out;
        }
    }
}

void paintFrameScaled(KwEditorZoom& zoom, CDrawContext* target, COffscreenContext* backBuffer, CRect& windowRect,
                      CRect& frameRect, HDC paintDC)
{
    // Without a target or a back buffer nothing is painted.
    if (!target || !backBuffer)
        return;
    HDC targetDC = target->getSystemContext();
    HDC backDC = backBuffer->getSystemContext();
    switch (zoom.paintMode)
    {
    case 0:
    {
        // Mode 0 copies the dirty window area unscaled, shifted by the target's offset.
        const CPoint& o = target->getOffset();
        BitBlt(targetDC, o.x + windowRect.left, o.y + windowRect.top, windowRect.width(), windowRect.height(), backDC,
               windowRect.left, windowRect.top, SRCCOPY);
        break;
    }
    case 1:
    {
        // Mode 1 uses the whole part of the factor; below 1 nothing is painted.
        const int32_t n = truncToInt(zoom.factor);
        if (n < 1)
            return;
        // The window rectangle, which the caller sees changed, is widened outward to multiples of
        // n so the source area is whole pixels: with n = 2, left 3 and right 7 become 2 and 8,
        // read from source columns 1 to 3.
        windowRect.left -= windowRect.left % n;
        windowRect.top -= windowRect.top % n;
        if (windowRect.right % n != 0)
            windowRect.right += n - windowRect.right % n;
        if (windowRect.bottom % n != 0)
            windowRect.bottom += n - windowRect.bottom % n;
        // COLORONCOLOR drops surplus pixels instead of blending, so at a whole factor each source
        // pixel fills an n by n block.
        SetStretchBltMode(targetDC, COLORONCOLOR);
        StretchBlt(targetDC, windowRect.left, windowRect.top, windowRect.width(), windowRect.height(), backDC,
                   windowRect.left / n, windowRect.top / n, windowRect.right / n - windowRect.left / n,
                   windowRect.bottom / n - windowRect.top / n, SRCCOPY);
        break;
    }
    default:
    {
        // Software mode needs both bitmaps and their pixel pointers, otherwise nothing is painted.
        if (!zoom.frameDib || !zoom.scaledDib || !zoom.framePixels || !zoom.scaledPixels)
            return;
        // The frame rectangle, in unzoomed coordinates, is kept inside the base size.
        frameRect.left = std::max<CCoord>(frameRect.left, 0);
        frameRect.top = std::max<CCoord>(frameRect.top, 0);
        frameRect.right = std::min<CCoord>(frameRect.right, zoom.baseWidth);
        frameRect.bottom = std::min<CCoord>(frameRect.bottom, zoom.baseHeight);
        // The paint rectangle is kept to the window-size bitmap as allocated: when the window system refused
        // the last resize, the window is larger than the zoomed size and the rest of it is left alone.
        windowRect.left = std::max<CCoord>(windowRect.left, 0);
        windowRect.top = std::max<CCoord>(windowRect.top, 0);
        windowRect.right = std::min<CCoord>(windowRect.right, zoom.scaledDib->width());
        windowRect.bottom = std::min<CCoord>(windowRect.bottom, zoom.scaledDib->height());
        if (windowRect.isEmpty())
            return;
        // Only the dirty part of the back buffer is copied into frameDib; scaleImage then reads
        // the whole frameDib, so pixels outside this rectangle keep what earlier paints copied.
        if (!frameRect.isEmpty())
        {
            HDC memory = CreateCompatibleDC(paintDC);
            // The previous bitmap is selected back before the memory context is deleted, as GDI
            // requires.
            HBITMAP previous = SelectObject(memory, zoom.frameDib);
            BitBlt(memory, frameRect.left, frameRect.top, frameRect.width(), frameRect.height(), backDC, frameRect.left,
                   frameRect.top, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        zoom.framePixels = reinterpret_cast<uint32_t*>(zoom.frameDib->pixels());
        zoom.scaledPixels = reinterpret_cast<uint32_t*>(zoom.scaledDib->pixels());
        // Only the clamped window rows and columns are scaled into scaledDib.
        scaleImage(zoom, zoom.framePixels, zoom.frameDib->width(), zoom.frameDib->height(), zoom.scaledPixels,
                   zoom.scaledDib->width(), zoom.scaledDib->height(), windowRect.top, windowRect.bottom,
                   windowRect.left, windowRect.right);
        zoom.scaledDib->markDirty();
        HDC memory = CreateCompatibleDC(paintDC);
        HBITMAP previous = SelectObject(memory, zoom.scaledDib);
        // This blit uses window coordinates with no target offset.
        BitBlt(targetDC, windowRect.left, windowRect.top, windowRect.width(), windowRect.height(), memory,
               windowRect.left, windowRect.top, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
        break;
    }
    }
}

void replicatePixels(KwEditorZoom& zoom, const uint32_t* source, const CRect& sourceRect, uint32_t* destination,
                     const CRect& destinationRect)
{
    // Repeats each source pixel in an n by n block, n being the whole part of the factor; n below
    // 1, null buffers or zero widths do nothing.
    const int32_t n = truncToInt(zoom.factor);
    if (n < 1 || !source || !destination || zoom.zoomedWidth < 1 || zoom.baseWidth < 1)
        return;
    const std::size_t sourceStride = static_cast<std::size_t>(zoom.baseWidth);
    const std::size_t stride = static_cast<std::size_t>(zoom.zoomedWidth);
    // Source rows and columns are held to the base size, destination columns to the zoomed width.
    const int32_t top = std::max<int32_t>(sourceRect.top, 0);
    const int32_t bottom = std::min<int32_t>(sourceRect.bottom, zoom.baseHeight);
    const int32_t left = std::max<int32_t>(sourceRect.left, 0);
    const int32_t right = std::min<int32_t>(sourceRect.right, zoom.baseWidth);
    const int32_t spanLeft = std::max<int32_t>(destinationRect.left, 0);
    const int32_t spanRight = std::min<int32_t>(destinationRect.right, zoom.zoomedWidth);
    for (int32_t y = top; y < bottom; ++y)
    {
        // Source row y lands on destination row y * n, and a row past the zoomed height ends the
        // loop.
        const int32_t row = y * n;
        if (row >= zoom.zoomedHeight)
            break;
        uint32_t* out = destination + static_cast<std::size_t>(row) * stride;
        // Writing starts at the clamped destinationRect.left and advances n per source column up
        // to the zoomed width: with n = 2 and destination left 6, source columns 3 and 4 fill 6-7
        // and 8-9.
        int32_t x = spanLeft;
        for (int32_t c = left; c < right; ++c)
            for (int32_t k = 0; k < n && x < zoom.zoomedWidth; ++k, ++x)
                out[x] = source[static_cast<std::size_t>(y) * sourceStride + static_cast<std::size_t>(c)];
        // The finished row is copied, between the clamped destination columns, into the next n - 1
        // rows the zoomed height still holds.
        for (int32_t k = 1; k < n && row + k < zoom.zoomedHeight && spanLeft < spanRight; ++k)
            std::copy(out + spanLeft, out + spanRight, out + static_cast<std::size_t>(k) * stride + spanLeft);
    }
}

RECT mapInvalidRect(const KwEditorZoom& zoom, const CRect& rect)
{
    const float f = zoom.factor;
    // Maps an unzoomed rectangle to the window area to repaint: unchanged in mode 0, times the
    // whole factor in mode 1.
    switch (zoom.paintMode)
    {
    case 0:
        return RECT{rect.left, rect.top, rect.right, rect.bottom};
    case 1:
    {
        const int32_t n = truncToInt(f);
        return RECT{rect.left * n, rect.top * n, rect.right * n, rect.bottom * n};
    }
    default:
        // In software mode the scaled rectangle is widened by one factor on each side, with left
        // and top held at 0: factor 1.5 maps 10..20 to 13..31.
        return RECT{std::max(0, truncToInt(static_cast<float>(rect.left) * f - f)),
                    std::max(0, truncToInt(static_cast<float>(rect.top) * f - f)),
                    truncToInt(static_cast<float>(rect.right) * f + f),
                    truncToInt(static_cast<float>(rect.bottom) * f + f)};
    }
}
