#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

// A PNG a program wrote, read back as pixels for the tests to probe.
struct KwPicture
{
    cairo_surface_t* surface = nullptr;
    explicit KwPicture(const std::filesystem::path& p) : surface(cairo_image_surface_create_from_png(p.c_str())) {}
    ~KwPicture() { cairo_surface_destroy(surface); }
    KwPicture(const KwPicture&) = delete;
    KwPicture& operator=(const KwPicture&) = delete;
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    uint32_t rgb(int x, int y) const
    {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        uint32_t v;
        std::memcpy(&v, data + y * stride + x * 4, 4);
        return v & 0xFFFFFFu;
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) that pass the test.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += test(rgb(x, y)) ? 1 : 0;
        return n;
    }
};
