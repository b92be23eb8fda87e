/*
 * Measures and draws text with a bitmap font. Widths come from the per-character advance table
 * plus the current spacing. Drawing copies each glyph's row of the vertical strip into place.
 * Over-wide text is shortened by fitString and then drawn in a second, condensed pass. drawString
 * sets `condensed` around that second call, so textWidth and spacing inside it use the narrower
 * spacing, and the flag is false again afterwards.
 */
#include "framework/gui/KwPictureFont.h"

#include <cstring>

namespace
{
// Size of the stack copy used for fitting; a text of this length or longer is drawn unshortened.
constexpr size_t kFitBufferSize = 128;

// Row of a character in the glyph strip, mapped the same way as advanceOf: signed bytes, so
// characters above 127 are negative and take entry 63 like controls below 32. Example: 'A' (65)
// gives row 33.
int32_t glyphIndex(char c)
{
    const int code = static_cast<signed char>(c);
    return (code < 32 || code > 127) ? 63 : code - 32;
}
} // namespace

int64_t KwPictureFont::textWidth(const char* text) const
{
    // A null text counts as empty. Each character adds its advance and one spacing, so "ab" with
    // advances 5 and 6 and spacing 1 measures 13.
    if (!text)
        return 0;
    int64_t width = 0;
    const int64_t step = spacing();
    for (const char* c = text; *c; ++c)
        width += advanceOf(*c) + step;
    return width;
}

void KwPictureFont::drawString(CDrawContext* context, const CRect& rect, const char* text, uint8_t alpha, bool centred,
                               bool fit)
{
    if (!glyphStrip || !text)
        return;
    const int64_t width = textWidth(text);
    const int64_t rectWidth = static_cast<int64_t>(rect.width());
    int64_t x = static_cast<int64_t>(rect.left);
    // Centring uses the full text width, so a text wider than the rectangle starts left of
    // rect.left.
    if (centred)
        x += (rectWidth - width) / 2;
    const size_t length = std::strlen(text);
    // The copy must also hold the terminator, hence the strict bound.
    if (width > rectWidth && fit && length < kFitBufferSize)
    {
        char copy[kFitBufferSize];
        std::memcpy(copy, text, length + 1);
        // Set before fitString so the fit is measured with the spacing it will be drawn with; the
        // inner call passes fit as false, so it cannot shorten again.
        condensed = true;
        fitString(text, copy, rectWidth, 0);
        drawString(context, rect, copy, alpha, centred, false);
        condensed = false;
        return;
    }
    const int64_t step = spacing();
    for (size_t i = 0; i < length; ++i)
    {
        // The spacing comes before each glyph, matching the one spacing per character in
        // textWidth.
        x += step;
        const int32_t advance = advanceOf(text[i]);
        const CRect dest(static_cast<CCoord>(x), rect.top, static_cast<CCoord>(x + advance), rect.top + glyphHeight);
        glyphStrip->drawAlphaBlend(context, dest, CPoint(0, glyphHeight * glyphIndex(text[i])), alpha);
        x += advance;
    }
}

void KwPictureFont::fitString(const char* source, char* buffer, int64_t maxWidth, int mode) const
{
    if (!source || !buffer)
        return;
    const size_t sourceLength = std::strlen(source);
    size_t length = std::strlen(buffer);
    if (mode == 2 && length > 2)
    {
        // A text that already fits is left as it is.
        if (textWidth(buffer) <= maxWidth)
            return;
        // Head and tail come from the source; 2k + 2 never exceeds the buffer's own length, nor the source's.
        for (size_t k = length / 2 - 1; k > 2; --k)
        {
            if (2 * k > sourceLength)
                continue;
            std::memcpy(buffer, source, k);
            buffer[k] = '.';
            buffer[k + 1] = '.';
            std::memcpy(buffer + k + 2, source + sourceLength - k, k);
            buffer[2 * k + 2] = '\0';
            if (textWidth(buffer) <= maxWidth)
                break;
        }
        return;
    }
    bool run = length > 3;
    // Each pass drops one character and turns the last two into dots: "abcdef" becomes "abc..",
    // then "ab..", then "a..", then "..", and the loop stops there at the latest.
    while (run && textWidth(buffer) > maxWidth)
    {
        const size_t before = length;
        --length;
        buffer[length] = '\0';
        buffer[length - 1] = '.';
        buffer[length - 2] = '.';
        run = before > 3;
    }
    // Two dots leave no room for text at this size, so the source's first characters replace them,
    // and only the first one if two are still too wide.
    if (length == 3 && sourceLength >= 2)
    {
        buffer[0] = source[0];
        buffer[1] = source[1];
        buffer[2] = '\0';
        if (textWidth(buffer) > maxWidth)
            buffer[1] = '\0';
    }
    else if (length == 2 && sourceLength >= 1)
    {
        buffer[0] = source[0];
        buffer[1] = '\0';
    }
}
