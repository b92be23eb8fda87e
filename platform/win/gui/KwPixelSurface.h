#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

// A 32-bit pixel block in the layout of a top-down device-independent bitmap: four bytes per pixel in the order
// blue, green, red, alpha, rows of `stride()` bytes. It is a Cairo image surface, so Cairo draws into it
// directly; colour values are premultiplied by alpha, as the alpha-blending blit expects.
class KwPixelSurface
{
  public:
    // Order of the rows in memory: top-down (the first row in memory is the top of the picture) or bottom-up
    // (the first row in memory is the bottom, as a device-independent bitmap with a positive height).
    enum class RowOrder
    {
        topDown,
        bottomUp,
    };

    // A surface of at least 1 x 1 pixels, every byte 0. Sizes are clamped to kMaxSide.
    KwPixelSurface(int32_t width, int32_t height, RowOrder order = RowOrder::topDown);
    ~KwPixelSurface();
    KwPixelSurface(const KwPixelSurface&) = delete;
    KwPixelSurface& operator=(const KwPixelSurface&) = delete;

    static constexpr int32_t kMaxSide = 16384;

    int32_t width() const { return w; }
    int32_t height() const { return h; }
    // Bytes from one picture row to the one below it: negative for a bottom-up surface.
    int32_t stride() const;
    // The top row of the picture (rows below it are stride() bytes apart).
    uint8_t* pixels();
    const uint8_t* pixels() const;
    // Row y of the picture, counted from the top.
    uint8_t* row(int32_t y);
    const uint8_t* row(int32_t y) const;
    // The pixel memory as a bitmap's bits: its first row in memory (the bottom row when bottom-up).
    uint8_t* bits();
    RowOrder rowOrder() const { return order; }
    cairo_surface_t* cairoSurface() const { return surface; }

    // The pixel as 0xAARRGGBB; 0 outside the surface.
    uint32_t pixel(int32_t x, int32_t y) const;
    void setPixel(int32_t x, int32_t y, uint32_t argb);
    // Fills every pixel with one value (0xAARRGGBB, stored as given).
    void clear(uint32_t argb = 0);
    // Cairo keeps its own view of the pixels; call after writing them directly.
    void markDirty();

    // Writes the surface as a PNG file a person can open; false when it cannot be written.
    bool writePng(const std::string& path) const;
    // The same into an open file (a file writer's descriptor, which stays open); false when a write failed, with
    // errno telling why.
    bool writePng(int fd) const;

  private:
    int32_t w;
    int32_t h;
    RowOrder order;
    // The memory of a bottom-up surface (Cairo reads it from its last row with a negative stride).
    std::unique_ptr<uint8_t[]> block;
    cairo_surface_t* surface;
};

// The byte channels of a 0xAARRGGBB pixel.
inline uint8_t pixelRed(uint32_t p)
{
    return static_cast<uint8_t>(p >> 16);
}
inline uint8_t pixelGreen(uint32_t p)
{
    return static_cast<uint8_t>(p >> 8);
}
inline uint8_t pixelBlue(uint32_t p)
{
    return static_cast<uint8_t>(p);
}
inline uint8_t pixelAlpha(uint32_t p)
{
    return static_cast<uint8_t>(p >> 24);
}
