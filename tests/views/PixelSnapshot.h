/*
 * Saves test pictures as PNG files. path picks the snapshot folder, creates it and joins a name to
 * it. compose turns packed premultiplied pixels into RGB bytes, top row first, over a solid
 * background. writeRgb encodes those bytes with libpng.
 */
#pragma once

// Writes pictures of the pixel tests as PNG files for a person to look at, under the build tree.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kwsnapshot
{
inline std::string path(const std::string& name)
{
#ifdef KW_SNAPSHOT_DIR
    const std::filesystem::path dir = KW_SNAPSHOT_DIR;
#else
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "stepweave-snapshots";
#endif
    // Makes the folder (KW_SNAPSHOT_DIR, else a fixed one under the system temporary directory)
    // when it is absent; this overload throws std::filesystem::filesystem_error when it fails.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// rgb: width * height * 3 bytes, top row first. Answers false when the file cannot be written.
inline bool writeRgb(const std::string& file, int width, int height, const std::vector<uint8_t>& rgb)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports a later error by jumping back to this setjmp with a nonzero result, so this
    // one branch frees the structs and closes the file for every failure.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose's result is checked because buffered bytes may reach the file only then, so a late
    // write error shows up here.
    return std::fclose(f) == 0;
}

// Premultiplied blue-green-red-alpha pixels composited over a background; bottomUp: row 0 is the bottom row.
inline std::vector<uint8_t> compose(const uint32_t* pixels, int width, int height, bool bottomUp, uint8_t bgRed = 0x15,
                                    uint8_t bgGreen = 0x18, uint8_t bgBlue = 0x1D)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        // bottomUp reads the source rows in reverse: for height 20, output row 0 comes from source
        // row 19.
        const int sourceRow = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x)
        {
            const uint32_t p = pixels[static_cast<size_t>(sourceRow) * width + x];
            // Alpha is the top byte, with red, green and blue in the lower bytes in that order.
            const int a = static_cast<int>(p >> 24);
            // Adds the background scaled by what alpha leaves to the premultiplied colour: a = 128
            // and red 100 over bgRed 21 gives 100 + 21 * 127 / 255 = 100 + 10 = 110. The min keeps
            // any sum inside a byte.
            auto over = [a](int premultiplied, int bg) { return std::min(255, premultiplied + bg * (255 - a) / 255); };
            uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            out[0] = static_cast<uint8_t>(over(static_cast<int>((p >> 16) & 255), bgRed));
            out[1] = static_cast<uint8_t>(over(static_cast<int>((p >> 8) & 255), bgGreen));
            out[2] = static_cast<uint8_t>(over(static_cast<int>(p & 255), bgBlue));
        }
    }
    return rgb;
}
} // namespace kwsnapshot
