#pragma once

#include <cstdint>
#include <span>

// Every caption the skin draws on a background: the window's (bitmap 1000), the effect panels', the Vinyl size
// decoration's and the about box's. A caption's rectangle is in its bitmap's pixels (right and bottom exclusive);
// the text sits inside it on the ground the bitmap has there, and nothing else is drawn in it, so a person (or a
// test) finds the whole caption in its rectangle. Captions that name a widget lie beside it, above it or below it
// where the editor's layout leaves the pixels free.
enum class KwCaptionStyle : uint8_t
{
    label,  // 11 px (smaller where the place is narrow), dim: names a knob or a switch
    title,  // 13 px bold: names a region
    logo,   // 20 px bold: the product's name in the top bar and the about box
    text,   // 11 px: the about box's lines
    number, // 9 px, dim: the step numbers
};

enum class KwCaptionAlign : uint8_t
{
    left,
    centre,
    right,
};

struct KwSkinCaption
{
    int16_t bitmap;
    int16_t left, top, right, bottom;
    const char* text;
    KwCaptionStyle style;
    KwCaptionAlign align;
};

// Every caption, bitmap by bitmap.
std::span<const KwSkinCaption> kwSkinCaptions();

// The colour (0xRRGGBB) a caption style's letters are drawn in.
uint32_t kwCaptionInk(KwCaptionStyle style);
