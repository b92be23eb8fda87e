#pragma once

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CDrawContext.h"

#include <cstddef>
#include <cstdint>

class KwControl;
class KwPictureFont;
class KwBufferDraw;

// The drawing routines the whole widget library shares. All drawing goes through the kit's draw context and
// bitmaps; colours are four bytes (red, green, blue, alpha).

// A frame of eight bitmaps around a filled centre, in this order: top-left, top-right, top edge, bottom-left,
// bottom-right, bottom edge, left edge, right edge.
struct KwNinePartFrame
{
    enum Part
    {
        kTopLeft = 0,
        kTopRight,
        kTop,
        kBottomLeft,
        kBottomRight,
        kBottom,
        kLeft,
        kRight,
        kPartCount
    };
    CBitmap* parts[kPartCount] = {};
    CColor fill = kBlackCColor;
    bool enabled = false;
};

// Line buffers of the multi-line routines: a line longer than the buffer holds is cut, never written past it.
inline constexpr std::size_t kTextLineBufferSize = 128;
inline constexpr std::size_t kPictureTextLineBufferSize = 152;

// GDI text in a rectangle: mode 1 centred, 2 right-aligned, anything else left-aligned one pixel right of the
// left edge, in the context's font, font colour, character spacing and text format flags. Nothing for null.
void drawTextGdi(CDrawContext* context, const char* text, const CRect& rect, bool opaque, int mode);
// Text in a picture font: align 0 left, 1 centre, 2 centre when it fits else left, 3 right; a text too wide
// for align 0 or 1 with fit set is shortened (fit mode 2 puts ".." in the middle) and drawn condensed.
void drawTextStyled(KwPictureFont* font, CDrawContext* context, const CRect& rect, const char* text, int align,
                    bool centreVertically, int fit);
void drawNinePartFrame(const KwNinePartFrame& frame, const CRect& rect, CDrawContext* context);
// The shadow of a modal view along the right and bottom edges of rect, with the control's width, start alpha
// and alpha step, drawn with the frame's one-pixel bitmap or a temporary one.
void drawDropShadow(KwControl* control, CDrawContext* context, const CRect& rect);
// Align 0 or 1: the text loses characters from its end until it fits, then left or centred; align 2: centred
// when the whole text fits, else from the left and cut by the rectangle; anything else right-aligned.
void drawFittedText(CDrawContext* context, const CRect& rect, const char* text, int align);
void drawTextRight(CDrawContext* context, const CRect& rect, const char* text);
// A control's label: split at line feeds and at backslash-n; with a line height of 0 the whole text in one
// call, else one row of that height per line from the top, in the control's font, size and font colour.
void drawLabelText(KwControl* control, CDrawContext* context, const CRect& rect, const char* text, int32_t lineHeight,
                   int mode);

// Lines are separated by a line feed or by the two characters backslash and "n".
int32_t countTextLines(const char* text);
// Copies line `index` into out (at most outSize - 1 characters, always terminated); false when the text has
// fewer lines (out is then empty).
bool getTextLine(uint32_t index, char* out, std::size_t outSize, const char* text);
template <std::size_t N> bool getTextLine(uint32_t index, char (&out)[N], const char* text)
{
    return getTextLine(index, out, N, text);
}
// Sets rect's bottom to top + lineHeight (the caller sees it) and draws each line in its own row.
void drawTextLines(CDrawContext* context, const char* text, int align, CRect& rect, int32_t lineHeight);
// As drawTextLines; answers the largest overflow of a line over the width when positive, else minus the
// smallest slack (0 when a line fills the width exactly, -10000 when every line leaves more).
int32_t drawTextLinesMeasured(CDrawContext* context, const char* text, int align, CRect& rect, int32_t lineHeight);
void drawThreePartBitmap(CDrawContext* context, CBitmap* left, CBitmap* middle, CBitmap* right, const CRect& rect);
void drawTiledBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect);
// Per byte: (a x (256 - k) + b x k) >> 8 with k = trunc(t x 255).
CColor& blendColour(CColor& out, const CColor& a, const CColor& b, float t);
// Amount 1 leaves the picture, 0 paints it in the colour; the fourth byte stays. Only for a visible control.
void tintBuffer(KwControl* control, KwBufferDraw* buffer, const CColor* tint, const float* amount);
// A suffix test of the last path component; the extension is given with its dot.
bool hasExtension(const char* path, const char* extension);
// destination = first n characters, "..", last n characters. n is limited to the source's length and to what
// destinationSize holds, so the result always fits.
void abbreviateText(const char* source, char* destination, std::size_t destinationSize, std::size_t n);

// Width of a text in a picture font: n x spacing plus the glyph advances (64-bit sum).
uint64_t measurePictureText(const KwPictureFont* font, const char* text);
void drawPictureTextLines(KwPictureFont* font, CDrawContext* context, CRect& rect, int32_t lineHeight, const char* text,
                          int align, bool centreVertically, bool condenseToFit);
