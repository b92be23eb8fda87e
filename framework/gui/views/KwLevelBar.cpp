/*
 * Draws a level read through `levelSource` as a bar of one-pixel lines over a filled background,
 * each line's colour set by its place along the bar. `draw` refreshes `shownLevel` from the
 * source, finds how many lines the level covers, then steps the green byte by one share of 255 per
 * line while the red byte falls by one per line.
 */
#include "framework/gui/views/KwLevelBar.h"

#include <cmath>
#include <cstdint>

namespace
{
// The lines a level covers of a length: trunc(shown x length), held to 0..length (a level above 1 or NaN would
// otherwise draw past the control).
int32_t coveredLines(float shown, int32_t length)
{
    const float lines = shown * static_cast<float>(length);
    if (!(lines > 0.0f))
        return 0;
    // Example: shown 0.5 over a length of 200 gives 100 lines; shown 1.2 gives 240, held to 200.
    return lines >= static_cast<float>(length) ? length : static_cast<int32_t>(lines);
}

uint8_t greenByte(float green)
{
    // Float-to-byte casts are only defined in range, so the value is held to 0..255 first; the
    // per-line steps can end a hair past either end.
    if (!(green > 0.0f))
        return 0;
    return green >= 255.0f ? 255 : static_cast<uint8_t>(green);
}
} // namespace

void KwLevelBar::draw(CDrawContext* context)
{
    // Taken before the visibility check, so `shownLevel` follows the source even while hidden; a
    // level of 0.01 shows as about 0.32.
    shownLevel = levelSource ? std::sqrt(std::sqrt(*levelSource)) : 0.0f;
    if (!context || !isVisible())
        return;
    context->setFillColor(barBackground);
    context->fillRect(size);
    context->setLineWidth(1);
    CColor line{255, 255, 0, 255};
    const auto left = static_cast<int32_t>(size.left);
    const auto top = static_cast<int32_t>(size.top);
    const auto right = static_cast<int32_t>(size.right);
    const auto bottom = static_cast<int32_t>(size.bottom);
    if (horizontal)
    {
        const int32_t width = right - left;
        const int32_t lines = coveredLines(shownLevel, width);
        const float step = width > 0 ? 255.0f / static_cast<float>(width) : 0.0f;
        float green = 255.0f;
        for (int32_t x = left; x < left + lines; ++x)
        {
            // Lowered before drawing: with width 255 the step is 1, so the first column gets 254
            // and the 255th gets 0.
            green -= step;
            line.red = static_cast<uint8_t>(line.red - 1);
            line.green = greenByte(green);
            context->setFrameColor(line);
            context->drawLine(CPoint(x, top), CPoint(x, bottom));
        }
    }
    else
    {
        const int32_t height = bottom - top;
        // First row trunc(bottom - shown x height), held inside the control.
        const float start = static_cast<float>(bottom) - shownLevel * static_cast<float>(height);
        int32_t firstRow = bottom;
        // A NaN start fails both tests and keeps `bottom`, so nothing is drawn.
        if (start > static_cast<float>(top))
            firstRow = start < static_cast<float>(bottom) ? static_cast<int32_t>(start) : bottom;
        else if (start <= static_cast<float>(top))
            firstRow = top;
        const float step = height > 0 ? 255.0f / static_cast<float>(height) : 0.0f;
        // Green starts where it reaches about 255 at the bottom row, so each row's colour depends
        // on its height, not on the fill: height 100 from bottom 200 with first row 150 starts at
        // 255 - trunc(127.5) = 128 and climbs 2.55 per row.
        float green = height > 0
                          ? 255.0f - static_cast<float>(static_cast<int32_t>(static_cast<float>(bottom - firstRow) *
                                                                             255.0f / static_cast<float>(height)))
                          : 0.0f;
        for (int32_t y = firstRow; y < bottom; ++y)
        {
            green += step;
            line.red = static_cast<uint8_t>(line.red - 1);
            line.green = greenByte(green);
            context->setFrameColor(line);
            context->drawLine(CPoint(left, y), CPoint(right, y));
        }
    }
    setDirty(false);
}
