/*
 * Drawing and text helpers for controls: GDI text with alignment modes and turned text,
 * picture-font text drawn glyph by glyph from a vertical strip with optional shortening, nine-part
 * frames, three-part and tiled bitmap runs, a drop shadow, colour blending and buffer tinting. The
 * multi-line helpers share one line model: countTextLines and getTextLine split on a real line
 * feed or on the two characters backslash and n, and callers draw each line into its own row of
 * lineHeight. Bitmaps go through KwControl::ensureBitmapLoaded before being measured or drawn, so
 * a null or unloadable bitmap measures 0 and draws nothing.
 */
#include "framework/gui/KwDrawHelpers.h"

#include "framework/gui/KwBufferDraw.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwPictureFont.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// A line separator at text[i]: 1 for a line feed, 2 for backslash-n, 0 for none.
std::size_t separatorAt(const char* text, std::size_t i)
{
    if (text[i] == '\n')
        return 1;
    // text[i + 1] is read only after text[i] is a backslash, so a trailing backslash meets the
    // terminator and yields 0.
    if (text[i] == '\\' && text[i + 1] == 'n')
        return 2;
    return 0;
}

CCoord bitmapWidth(CBitmap* b)
{
    // A width of 0 is what makes the callers skip a missing part or stop a tiling loop.
    return b && KwControl::ensureBitmapLoaded(b) ? b->getWidth() : 0;
}

CCoord bitmapHeight(CBitmap* b)
{
    return b && KwControl::ensureBitmapLoaded(b) ? b->getHeight() : 0;
}

void drawPart(CBitmap* b, CDrawContext* context, const CRect& r)
{
    if (b && !r.isEmpty() && KwControl::ensureBitmapLoaded(b))
        b->draw(context, r);
}

int32_t measureGdi(CDrawContext* context, const char* text, std::size_t n)
{
    SIZE size;
    // Without a system context or when measuring fails the width is 0, which the callers treat as
    // text that fits.
    if (!context->getSystemContext() ||
        !GetTextExtentPoint32A(context->getSystemContext(), text, static_cast<int>(n), &size))
        return 0;
    return size.cx;
}
} // namespace

void drawTextGdi(CDrawContext* context, const char* text, const CRect& rect, bool opaque, int mode)
{
    if (!text || !context || !context->getSystemContext())
        return;
    HDC dc = context->getSystemContext();
    context->selectTextAttributes();
    SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    RECT r = context->toDevice(rect);
    SetTextCharacterExtra(dc, static_cast<int>(context->charSpacing));
    uint32_t format = context->textFormat;
    // Mode 1 centres, mode 2 right-aligns, and any other mode is left-aligned one pixel in from
    // the edge.
    if (mode == 1)
        format |= DT_CENTER;
    else if (mode == 2)
        format |= DT_RIGHT;
    else
        r.left += 1;
    const int32_t style = context->getFontStyle();
    if (style & (8 | 16))
    {
        // Turned text is drawn in its measured rectangle, without vertical centring.
        format &= ~DT_VCENTER;
        RECT measured = r;
        DrawTextA(dc, text, -1, &measured, format | DT_CALCRECT);
        const int32_t mw = measured.right - measured.left;
        const int32_t mh = measured.bottom - measured.top;
        const auto length = static_cast<int32_t>(std::strlen(text));
        if (style & 8)
        {
            // The rectangle is made tall enough for the measured text plus the added spacing
            // between characters: mw 40, mh 12, five characters and charSpacing 1 give a bottom at
            // top + 56.
            r.bottom = r.top + mw + mh + static_cast<int32_t>(static_cast<float>(length - 1) * context->charSpacing);
            format |= DT_BOTTOM;
        }
        if (style & 16)
        {
            r.right += mw;
            format |= DT_RIGHT;
        }
    }
    DrawTextA(dc, text, -1, &r, format);
    // The background mode is put back to transparent so an opaque request does not stay set on the
    // shared device context.
    SetBkMode(dc, TRANSPARENT);
}

void drawTextStyled(KwPictureFont* font, CDrawContext* context, const CRect& rect, const char* text, int align,
                    bool centreVertically, int fit)
{
    if (!font || !font->glyphStrip || !text || !context || !KwControl::ensureBitmapLoaded(font->glyphStrip))
        return;
    CRect r(rect);
    if (centreVertically)
        r.top += (r.height() - font->glyphHeight) / 2;
    const auto width = static_cast<int64_t>(measurePictureText(font, text));
    const std::size_t length = std::strlen(text);
    // Shortening happens only for alignments 0 and 1, a nonzero fit, under 128 characters, and
    // while the font's condensed flag is clear; the flag stays set through the shortening and the
    // redraw and is cleared afterwards.
    if (width > r.width() && (align == 0 || align == 1) && fit != 0 && length < 128 && !font->condensed)
    {
        std::string shortened(text);
        font->condensed = true;
        // The loop stops once the text fits or is down to one character.
        while (shortened.size() > 1 && static_cast<int64_t>(measurePictureText(font, shortened.c_str())) > r.width())
        {
            if (fit == 2)
            {
                // The middle gives way to "..".
                const std::size_t keep = shortened.size() - 1;
                const std::string plain(text);
                // Each round rebuilds from the full text one character shorter: "ABCDEFGHIJ" gives
                // keep 9, head 4, tail 3, so "ABCD..HIJ", then "ABCD..IJ".
                const std::size_t head = keep / 2;
                const std::size_t tail = keep > 2 + head ? keep - 2 - head : 0;
                shortened = plain.substr(0, head) + ".." + plain.substr(plain.size() - tail);
                if (keep <= 2)
                    shortened = "..";
                // Once only ".." remains nothing shorter can be made, so the loop ends.
                if (shortened.size() <= 2)
                    break;
            }
            else
                shortened.pop_back();
        }
        // The redraw passes fit 0 so the shortened text is drawn as it is, without shortening
        // again.
        drawTextStyled(font, context, rect, shortened.c_str(), align, centreVertically, 0);
        font->condensed = false;
        return;
    }
    int effective = align;
    if (align == 2)
        effective = width <= r.width() ? 1 : 0;
    int64_t x = r.left;
    if (effective == 1)
        x = r.left + (r.width() - width) / 2;
    else if (effective == 3)
        x = r.right - width;
    for (std::size_t i = 0; i < length; ++i)
    {
        const int code = static_cast<signed char>(text[i]);
        // Characters outside 32..127, including bytes above 127 that turn negative through signed
        // char, all draw strip row 63.
        const int index = (code < 32 || code > 127) ? 63 : code - 32;
        const int32_t advance = font->advanceOf(text[i]);
        const CRect dest(static_cast<CCoord>(x), r.top, static_cast<CCoord>(x + advance), r.top + font->glyphHeight);
        // The strip is vertical: each glyph is one row of glyphHeight, read from x 0.
        const CPoint source(0, index * font->glyphHeight);
        if (font->transparent)
            font->glyphStrip->drawTransparent(context, dest, source);
        else
            font->glyphStrip->draw(context, dest, source);
        // Each glyph advances by its own width plus the font's spacing, matching
        // measurePictureText.
        x += advance + font->spacing();
    }
}

void drawNinePartFrame(const KwNinePartFrame& frame, const CRect& rect, CDrawContext* context)
{
    if (!frame.enabled || !context)
        return;
    using P = KwNinePartFrame;
    CBitmap* const* p = frame.parts;
    const CCoord leftW = bitmapWidth(p[P::kLeft]);
    const CCoord rightW = bitmapWidth(p[P::kRight]);
    const CCoord topH = bitmapHeight(p[P::kTop]);
    const CCoord bottomH = bitmapHeight(p[P::kBottom]);
    context->setFillColor(frame.fill);
    // The fill reaches one pixel under each edge so no gap shows between the fill and the edge
    // bitmaps.
    context->fillRect(
        CRect(rect.left + leftW - 1, rect.top + topH - 1, rect.right - rightW + 1, rect.bottom - bottomH + 1));

    const CCoord tlW = bitmapWidth(p[P::kTopLeft]), tlH = bitmapHeight(p[P::kTopLeft]);
    const CCoord trW = bitmapWidth(p[P::kTopRight]), trH = bitmapHeight(p[P::kTopRight]);
    const CCoord blW = bitmapWidth(p[P::kBottomLeft]), blH = bitmapHeight(p[P::kBottomLeft]);
    const CCoord brW = bitmapWidth(p[P::kBottomRight]), brH = bitmapHeight(p[P::kBottomRight]);
    // Corners are drawn at their own bitmap sizes.
    drawPart(p[P::kTopLeft], context, CRect(rect.left, rect.top, rect.left + tlW, rect.top + tlH));
    drawPart(p[P::kTopRight], context, CRect(rect.right - trW, rect.top, rect.right, rect.top + trH));
    drawPart(p[P::kBottomLeft], context, CRect(rect.left, rect.bottom - blH, rect.left + blW, rect.bottom));
    drawPart(p[P::kBottomRight], context, CRect(rect.right - brW, rect.bottom - brH, rect.right, rect.bottom));

    // Edges are tiled between their corners; the last tile is cut at the run's end.
    auto runX = [&](CBitmap* b, CCoord from, CCoord to, CCoord y)
    {
        const CCoord w = bitmapWidth(b), h = bitmapHeight(b);
        if (w <= 0)
            return;
        for (CCoord x = from; x < to; x += w)
            drawPart(b, context, CRect(x, y, std::min(x + w, to), y + h));
    };
    auto runY = [&](CBitmap* b, CCoord from, CCoord to, CCoord x)
    {
        const CCoord w = bitmapWidth(b), h = bitmapHeight(b);
        if (h <= 0)
            return;
        for (CCoord y = from; y < to; y += h)
            drawPart(b, context, CRect(x, y, x + w, std::min(y + h, to)));
    };
    // The bottom edge sits at the height of the bottom bitmap and the right edge at the width of
    // the right bitmap, both measured from the outer rectangle.
    runX(p[P::kTop], rect.left + tlW, rect.right - trW, rect.top);
    runX(p[P::kBottom], rect.left + blW, rect.right - brW, rect.bottom - bottomH);
    runY(p[P::kLeft], rect.top + tlH, rect.bottom - blH, rect.left);
    runY(p[P::kRight], rect.top + trH, rect.bottom - brH, rect.right - rightW);
}

void drawDropShadow(KwControl* control, CDrawContext* context, const CRect& rect)
{
    if (!control || !context || !context->getSystemContext())
        return;
    // The shadow colour comes from the frame's shared shadow bitmap when it loads; otherwise a
    // temporary one-pixel bitmap is made and deleted at the end.
    CBitmap* shared = control->getControlFrame() ? control->getControlFrame()->shadowBitmap() : nullptr;
    HBITMAP temporary = nullptr;
    KwPixelSurface* pixel = nullptr;
    bool pixelAlpha = false;
    if (shared && KwControl::ensureBitmapLoaded(shared))
    {
        pixel = shared->getSurface();
        pixelAlpha = shared->hasAlpha();
    }
    else
        pixel = temporary = CreateCompatibleBitmap(nullptr, 1, 1);
    KwDeviceContext source(pixel);
    HDC dc = context->getSystemContext();
    const RECT r = context->toDevice(rect);
    // Each step k draws a one-pixel column right of the rectangle and a one-pixel row under it,
    // both moved k pixels down and right; shadowAlpha 120 with step -30 over width 3 gives alphas
    // 120, 90 and 60.
    for (int32_t k = 0; k < control->shadowWidth; ++k)
    {
        BLENDFUNCTION blend;
        blend.SourceConstantAlpha =
            static_cast<uint8_t>(std::clamp(control->shadowAlpha + k * control->shadowAlphaStep, 0, 255));
        // Per-pixel alpha is used only when the shared bitmap has alpha.
        blend.AlphaFormat = pixelAlpha ? AC_SRC_ALPHA : 0;
        AlphaBlend(dc, r.right + k, r.top + k + 1, 1, r.bottom - r.top, &source, 0, 0, 1, 1, blend);
        AlphaBlend(dc, r.left + k + 1, r.bottom + k, r.right - r.left - 1, 1, &source, 0, 0, 1, 1, blend);
    }
    DeleteObject(temporary);
}

void drawFittedText(CDrawContext* context, const CRect& rect, const char* text, int align)
{
    if (!text || !context)
        return;
    if (align == 0 || align == 1)
    {
        context->selectTextAttributes();
        HDC dc = context->getSystemContext();
        // Alignments 0 and 1 cut the text to the characters that fit the width, without any
        // marker.
        const std::size_t n = dc ? dc->fittingLength(text, std::strlen(text), rect.width()) : 0;
        const std::string fitted(text, n);
        drawTextGdi(context, fitted.c_str(), rect, false, align == 1 ? 1 : 0);
    }
    else if (align == 2)
    {
        context->selectTextAttributes();
        // Alignment 2 centres text narrower than the rectangle and left-aligns the rest; other
        // alignments right-align.
        const bool fits = measureGdi(context, text, std::strlen(text)) < rect.width();
        drawTextGdi(context, text, rect, false, fits ? 1 : 0);
    }
    else
        drawTextGdi(context, text, rect, false, 2);
}

void drawTextRight(CDrawContext* context, const CRect& rect, const char* text)
{
    drawTextGdi(context, text, rect, false, 2);
}

void drawLabelText(KwControl* control, CDrawContext* context, const CRect& rect, const char* text, int32_t lineHeight,
                   int mode)
{
    if (!control || !context || !text)
        return;
    context->setFont(control->font, control->fontSize);
    context->setFontColor(control->fontColor);
    // A lineHeight of 0 draws all the text in one call over the whole rectangle.
    if (lineHeight == 0)
    {
        drawTextGdi(context, text, rect, false, mode);
        return;
    }
    const int32_t lines = countTextLines(text);
    char line[kTextLineBufferSize];
    for (int32_t i = 0; i < lines; ++i)
    {
        getTextLine(static_cast<uint32_t>(i), line, text);
        // Line i gets the row from top + i * lineHeight to top + (i + 1) * lineHeight, whatever
        // the rectangle's own height.
        const CRect row(rect.left, rect.top + i * lineHeight, rect.right, rect.top + (i + 1) * lineHeight);
        drawTextGdi(context, line, row, false, mode);
    }
}

int32_t countTextLines(const char* text)
{
    // Null and empty text both count as one line, and a trailing separator adds an empty last
    // line.
    if (!text)
        return 1;
    int32_t lines = 1;
    for (std::size_t i = 0; text[i];)
    {
        const std::size_t s = separatorAt(text, i);
        if (s)
        {
            ++lines;
            i += s;
        }
        else
            ++i;
    }
    return lines;
}

bool getTextLine(uint32_t index, char* out, std::size_t outSize, const char* text)
{
    // The output is cleared first, so a line index past the end leaves an empty string along with
    // the false answer.
    if (out && outSize > 0)
        out[0] = '\0';
    if (!text)
        return false;
    uint32_t line = 0;
    std::size_t written = 0;
    for (std::size_t i = 0;;)
    {
        const std::size_t s = text[i] ? separatorAt(text, i) : 0;
        if (!text[i] || s)
        {
            if (line == index)
            {
                if (out && outSize > 0)
                    out[written] = '\0';
                return true;
            }
            if (!text[i])
                return false;
            ++line;
            i += s;
            continue;
        }
        // Characters past the buffer's room are dropped: the line is cut, never written past the buffer.
        if (line == index && out && written + 1 < outSize)
            out[written++] = text[i];
        ++i;
    }
}

void drawTextLines(CDrawContext* context, const char* text, int align, CRect& rect, int32_t lineHeight)
{
    drawTextLinesMeasured(context, text, align, rect, lineHeight);
}

int32_t drawTextLinesMeasured(CDrawContext* context, const char* text, int align, CRect& rect, int32_t lineHeight)
{
    // The rectangle is set to the first row's height before anything else, even when there is no
    // text to draw.
    rect.bottom = rect.top + lineHeight;
    if (!context || !text)
        return -10000;
    CRect row(rect);
    const int32_t width = rect.width();
    int32_t overflow = 0;
    int32_t slack = 10000;
    const int32_t lines = countTextLines(text);
    char line[kTextLineBufferSize];
    for (int32_t i = 0; i < lines; ++i)
    {
        getTextLine(static_cast<uint32_t>(i), line, text);
        drawTextGdi(context, line, row, false, align);
        const int32_t w = measureGdi(context, line, std::strlen(line));
        // Each line is measured after it is drawn; a line exactly as wide as the rectangle counts
        // as overflowing by 0 and sets slack to 0.
        if (w >= width)
        {
            overflow = std::max(overflow, w - width);
            slack = 0;
        }
        else
            slack = std::min(slack, width - w);
        row.offset(0, lineHeight);
    }
    // Positive means the widest over-long line's excess, negative the smallest spare width: width
    // 100 with lines of 80 and 95 gives -5, with 80 and 130 gives 30.
    return overflow > 0 ? overflow : -slack;
}

void drawThreePartBitmap(CDrawContext* context, CBitmap* left, CBitmap* middle, CBitmap* right, const CRect& rect)
{
    if (!context)
        return;
    const CCoord lw = bitmapWidth(left);
    const CCoord rw = bitmapWidth(right);
    const CCoord mw = bitmapWidth(middle);
    // The end bitmaps keep their widths and stretch over the full height; the middle tiles between
    // them and is skipped when it has no width.
    drawPart(left, context, CRect(rect.left, rect.top, rect.left + lw, rect.bottom));
    drawPart(right, context, CRect(rect.right - rw, rect.top, rect.right, rect.bottom));
    const CCoord end = rect.right - rw;
    if (mw > 0)
        for (CCoord x = rect.left + lw; x < end; x += mw)
            drawPart(middle, context, CRect(x, rect.top, std::min(x + mw, end), rect.bottom));
}

void drawTiledBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect)
{
    const CCoord w = bitmapWidth(bitmap);
    // A bitmap without width would never advance.
    if (!context || w <= 0)
        return;
    CCoord x = rect.left;
    // Whole tiles first, then one cut tile: width 30 over a run of 100 draws at 0, 30 and 60, then
    // 90 to 100.
    for (; x + w <= rect.right; x += w)
        drawPart(bitmap, context, CRect(x, rect.top, x + w, rect.bottom));
    if (x < rect.right)
        drawPart(bitmap, context, CRect(x, rect.top, rect.right, rect.bottom));
}

CColor& blendColour(CColor& out, const CColor& a, const CColor& b, float t)
{
    // t is held to 0..1 (NaN as 0) so that k stays a byte.
    const float held = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const int k = static_cast<int>(held * 255.0f);
    // t 0 returns a unchanged, but t 1 does not give b exactly: a channel of 0 mixed toward 255
    // gives 254.
    auto mix = [k](uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * (256 - k) + y * k) >> 8); };
    const CColor result{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha)};
    out = result;
    return out;
}

void tintBuffer(KwControl* control, KwBufferDraw* buffer, const CColor* tint, const float* amount)
{
    if (!control || !buffer || !tint || !amount || !control->isVisible())
        return;
    // NaN counts as 1, and amount 1 adds nothing and leaves every pixel as it was.
    const float a = std::isnan(*amount) ? 1.0f : std::clamp(*amount, 0.0f, 1.0f);
    const float f = 1.0f - a;
    // The additions are in blue, green, red order to match the pixel's byte order; the fourth byte
    // of each pixel is left alone.
    const float add[3] = {static_cast<float>(static_cast<uint8_t>(tint->blue * f)),
                          static_cast<float>(static_cast<uint8_t>(tint->green * f)),
                          static_cast<float>(static_cast<uint8_t>(tint->red * f))};
    uint8_t* pixels = buffer->pixels();
    for (int32_t y = 0; y < buffer->height(); ++y)
    {
        uint8_t* p = pixels + static_cast<std::size_t>(y) * buffer->stride();
        for (int32_t x = 0; x < buffer->width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::min(255.0f, p[c] * a + add[c]));
    }
    buffer->getSurface()->markDirty();
    control->setDirty(true);
}

bool hasExtension(const char* path, const char* extension)
{
    if (!path || !extension || !extension[0])
        return false;
    const std::size_t length = std::strlen(path);
    // Characters are compared from the extension's last toward its second, walking back from the
    // path's end.
    std::size_t pending = std::strlen(extension) - 1; // extension characters after the first still to match
    for (std::size_t i = length; i-- > 1;)
    {
        const char c = path[i];
        // A slash or backslash before any dot ends the search with false.
        if (c == '\\' || c == '/')
            return false;
        if (c == '.')
        {
            if (pending > 0 && c != extension[pending])
                return false;
            // The dot must be at index 2 or later: "ab.wav" matches ".wav" but "a.wav" does not.
            return i >= 2;
        }
        if (pending > 0)
        {
            if (c != extension[pending])
                return false;
            --pending;
        }
    }
    return false;
}

void abbreviateText(const char* source, char* destination, std::size_t destinationSize, std::size_t n)
{
    if (!destination || destinationSize == 0)
        return;
    destination[0] = '\0';
    if (!source || destinationSize < 3)
        return;
    const std::size_t length = std::strlen(source);
    // n is also held to (destinationSize - 3) / 2 so the two ends, the ".." and the terminator
    // fit: "abcdefgh" into 10 bytes with n 5 becomes "abc..fgh".
    n = std::min({n, length, (destinationSize - 3) / 2});
    std::memcpy(destination, source, n);
    destination[n] = '.';
    destination[n + 1] = '.';
    std::memcpy(destination + n + 2, source + length - n, n);
    destination[2 * n + 2] = '\0';
}

uint64_t measurePictureText(const KwPictureFont* font, const char* text)
{
    if (!font || !text)
        return 0;
    int64_t width = 0;
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i)
        width += font->advanceOf(text[i]);
    // Spacing is counted once per character, including after the last: three characters of advance
    // 7 with spacing 1 measure 24.
    width += static_cast<int64_t>(n) * font->spacing();
    return static_cast<uint64_t>(width);
}

void drawPictureTextLines(KwPictureFont* font, CDrawContext* context, CRect& rect, int32_t lineHeight, const char* text,
                          int align, bool centreVertically, bool condenseToFit)
{
    // As with the GDI version, the rectangle is set to one row's height and the rows run down from
    // its top.
    rect.bottom = rect.top + lineHeight;
    if (!text)
        return;
    const int32_t lines = countTextLines(text);
    char line[kPictureTextLineBufferSize];
    for (int32_t i = 0; i < lines; ++i)
    {
        getTextLine(static_cast<uint32_t>(i), line, text);
        const CRect row(rect.left, rect.top + i * lineHeight, rect.right, rect.top + (i + 1) * lineHeight);
        drawTextStyled(font, context, row, line, align, centreVertically, condenseToFit ? 1 : 0);
    }
}
