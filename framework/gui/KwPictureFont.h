#pragma once

#include "platform/vstgui/CBitmap.h"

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

    std::string name;
    CBitmap* glyphStrip = nullptr;
    int32_t glyphHeight = 0;
    std::array<uint8_t, 96> glyphAdvances{};
    int32_t letterSpacing = 0;
    int32_t condenseStep = 0;
    bool condensed = false;
    bool transparent = false;
};
