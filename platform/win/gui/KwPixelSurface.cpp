/*
 * Wraps a Cairo ARGB32 image surface whose rows run either top-down, in memory Cairo allocates, or
 * bottom-up, in a zeroed block the object owns and hands to Cairo with a negative stride. Pointer
 * accessors flush Cairo first and direct writes end with markDirty, so Cairo's drawing and raw
 * byte access see the same pixels. The PNG writers encode through Cairo, one to a path and one
 * through kwWriteAll to an open descriptor.
 */
#include "platform/win/gui/KwPixelSurface.h"

#include "platform/win/KwFileWriter.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace
{
cairo_surface_t* makeSurface(int32_t w, int32_t h, KwPixelSurface::RowOrder order, std::unique_ptr<uint8_t[]>& block)
{
    if (order == KwPixelSurface::RowOrder::topDown)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    block.reset(new uint8_t[rowBytes * static_cast<std::size_t>(h)]());
    // Cairo gets the last memory row as its top row and minus the row size as stride. For w = 2, h
    // = 3 the block is 24 bytes, Cairo's data starts at byte 16 with stride -8, and the picture's
    // bottom row sits at byte 0.
    return cairo_image_surface_create_for_data(block.get() + rowBytes * static_cast<std::size_t>(h - 1),
                                               CAIRO_FORMAT_ARGB32, w, h, -static_cast<int>(rowBytes));
}
} // namespace

// block is declared before surface, so it exists when makeSurface fills it, and w and h are
// clamped before they size anything.
KwPixelSurface::KwPixelSurface(int32_t width, int32_t height, RowOrder rows)
    : w(std::clamp(width, 1, kMaxSide)), h(std::clamp(height, 1, kMaxSide)), order(rows),
      surface(makeSurface(w, h, rows, block))
{
    // Zeroes memory Cairo allocated as well; clear goes through row(), so it works for either row
    // order.
    clear(0);
}

KwPixelSurface::~KwPixelSurface()
{
    // Members are destroyed after this body, so Cairo lets go of the surface before block frees
    // the memory it points into.
    cairo_surface_destroy(surface);
}

int32_t KwPixelSurface::stride() const
{
    return cairo_image_surface_get_stride(surface);
}

uint8_t* KwPixelSurface::pixels()
{
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
}

const uint8_t* KwPixelSurface::pixels() const
{
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
}

uint8_t* KwPixelSurface::row(int32_t y)
{
    // ptrdiff_t keeps a negative stride negative.
    return pixels() + static_cast<std::ptrdiff_t>(y) * stride();
}

const uint8_t* KwPixelSurface::row(int32_t y) const
{
    return pixels() + static_cast<std::ptrdiff_t>(y) * stride();
}

uint8_t* KwPixelSurface::bits()
{
    cairo_surface_flush(surface);
    // For a top-down surface the first memory row is the picture's top, so this equals pixels().
    return order == RowOrder::bottomUp ? block.get() : pixels();
}

uint32_t KwPixelSurface::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    uint32_t p;
    // Read as one native 32-bit value; on a little-endian machine the bytes blue, green, red,
    // alpha give 0xAARRGGBB.
    std::memcpy(&p, row(y) + static_cast<std::size_t>(x) * 4, 4);
    return p;
}

void KwPixelSurface::setPixel(int32_t x, int32_t y, uint32_t argb)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    std::memcpy(row(y) + static_cast<std::size_t>(x) * 4, &argb, 4);
    markDirty();
}

void KwPixelSurface::clear(uint32_t argb)
{
    for (int32_t y = 0; y < h; ++y)
    {
        auto* line = reinterpret_cast<uint32_t*>(row(y));
        std::fill(line, line + w, argb);
    }
    markDirty();
}

void KwPixelSurface::markDirty()
{
    cairo_surface_mark_dirty(surface);
}

bool KwPixelSurface::writePng(const std::string& path) const
{
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

namespace
{
// Cairo's stream: every byte to the descriptor, errno kept from the write that failed.
cairo_status_t writeToDescriptor(void* closure, const unsigned char* data, unsigned int length)
{
    int failure = 0;
    if (kwWriteAll(*static_cast<const int*>(closure), data, length, &failure))
        return CAIRO_STATUS_SUCCESS;
    errno = failure;
    return CAIRO_STATUS_WRITE_ERROR;
}
} // namespace

bool KwPixelSurface::writePng(int fd) const
{
    cairo_surface_flush(surface);
    int descriptor = fd;
    // Cleared so that errno after a failure comes from this call, not an earlier one.
    errno = 0;
    return cairo_surface_write_to_png_stream(surface, writeToDescriptor, &descriptor) == CAIRO_STATUS_SUCCESS;
}
