#pragma once

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <array>
#include <cstdint>
#include <string>

// A bitmap font: a strip of glyphs stacked vertically (glyph n at y = n x glyph height), a width per character
// from 32 on (characters outside 32..127 use entry 63), spacing after each glyph, a narrowing while `condensed`
// is set, and whether glyphs draw transparently. The font borrows its strip.
class KwPictureFont
{
  public:
    explicit KwPictureFont(const char* fontName = "") : name(fontName ? fontName : "") {}
    ~KwPictureFont() { name.clear(); }

    // The advance table entry of a character (signed bytes; outside 32..127 entry 63).
    uint8_t advanceOf(char c) const
    {
        const int code = static_cast<signed char>(c);
        return glyphAdvances[(code < 32 || code > 127) ? 63 : code - 32];
    }
    int32_t spacing() const { return condensed ? letterSpacing - condenseStep : letterSpacing; }
    // Sum of the advances plus one spacing per character (the condensed spacing while `condensed` is set).
    int64_t textWidth(const char* text) const;

    // UI thread. Glyph by glyph with the given alpha, each glyph one spacing right of the previous one's right
    // edge; centred in the rectangle's width when asked; a text too wide for the rectangle with `fit` set and
    // shorter than 128 characters is shortened at its end and drawn condensed. Glyphs are not clipped.
    void drawString(CDrawContext* context, const CRect& rect, const char* text, uint8_t alpha, bool centred, bool fit);
    // The buffer holds a copy of `source` on entry and the shortened text on return (never longer). Mode 2 puts
    // two dots in the middle and never shortens below 8 characters; any other mode ends the text in two dots,
    // then cuts a 3-character text to the source's first two characters (or one) and a 2-character text to one.
    void fitString(const char* source, char* buffer, int64_t maxWidth, int mode) const;

    std::string name;
    CBitmap* glyphStrip = nullptr;
    int32_t glyphHeight = 0;
    std::array<uint8_t, 96> glyphAdvances{};
    int32_t letterSpacing = 0;
    int32_t condenseStep = 0;
    bool condensed = false;
    bool transparent = false;
};
