/*
 * A plain RGBA colour value with equality over all four bytes, plus the kit's named constants.
 */
#pragma once

#include <cstdint>

// Four bytes: red, green, blue, alpha (255 opaque).
struct CColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    bool operator==(const CColor& o) const
    {
        // Alpha is compared too, so kTransparentCColor differs from kWhiteCColor.
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
// White RGB with zero alpha; toColorRef drops alpha, so wherever it is converted it paints white.
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
// The key colour of transparent bitmap drawing.
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};
