#pragma once

#include <cstdint>

// The small value types of the software pixel code. They stand for the GUI kit's point and colour until the
// views are placed over the kit; the layouts are the ones the pixel operations rely on.

// A point of a picture, x then y.
struct KwPixelPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// A colour as the toolkit passes it: red, green, blue, alpha.
struct KwPixelColour
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};

// A colour in pixel byte order: blue, green, red, alpha.
struct KwBgra
{
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
};

// A pixel is the 32-bit word alpha << 24 | red << 16 | green << 8 | blue.
namespace kwpixel
{
constexpr uint32_t word(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(a) << 24;
}
constexpr uint32_t word(KwBgra c)
{
    return word(c.b, c.g, c.r, c.a);
}
constexpr uint32_t word(KwPixelColour c)
{
    return word(c.b, c.g, c.r, c.a);
}
constexpr uint8_t blue(uint32_t p)
{
    return static_cast<uint8_t>(p);
}
constexpr uint8_t green(uint32_t p)
{
    return static_cast<uint8_t>(p >> 8);
}
constexpr uint8_t red(uint32_t p)
{
    return static_cast<uint8_t>(p >> 16);
}
constexpr uint8_t alpha(uint32_t p)
{
    return static_cast<uint8_t>(p >> 24);
}
constexpr KwBgra bgra(uint32_t p)
{
    return {blue(p), green(p), red(p), alpha(p)};
}
} // namespace kwpixel
