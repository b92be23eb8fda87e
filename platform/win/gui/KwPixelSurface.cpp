#include "platform/win/gui/KwPixelSurface.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>

KwPixelSurface::KwPixelSurface(int32_t width, int32_t height)
    : w(std::clamp(width, 1, kMaxSide)), h(std::clamp(height, 1, kMaxSide)),
      surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h))
{
    clear(0);
}

KwPixelSurface::~KwPixelSurface()
{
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

uint32_t KwPixelSurface::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    uint32_t p;
    std::memcpy(&p, pixels() + static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(x) * 4, 4);
    return p;
}

void KwPixelSurface::setPixel(int32_t x, int32_t y, uint32_t argb)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    std::memcpy(pixels() + static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(x) * 4, &argb, 4);
    markDirty();
}

void KwPixelSurface::clear(uint32_t argb)
{
    uint8_t* data = pixels();
    for (int32_t y = 0; y < h; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y) * stride());
        std::fill(row, row + w, argb);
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
