/*
 * Turns untrusted byte buffers into premultiplied KwPixelSurface objects, reads whole files up to
 * a byte limit, and keeps a process-wide table of resource bytes keyed by id and type. PNG input
 * goes through libpng with a memory reader and an error handler that long-jumps back into
 * decodePngInto, whose transforms leave every row as 8-bit blue, green, red, alpha; decodePng then
 * premultiplies the colours. BMP input is parsed by hand, bounds-checked in 64-bit arithmetic and
 * copied row by row as opaque pixels. Both decoders pass width and height through sizeAllowed
 * before any surface is allocated.
 */
#include "platform/win/gui/KwImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace
{
// The in-memory source libpng pulls from; position never exceeds size, since readPngBytes only
// advances it after a bounds check.
struct PngReader
{
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // size - position cannot wrap because position stays at most size; asking for more than
    // remains fails the whole decode through pngError's longjmp rather than returning a short
    // read.
    if (n > reader->size - reader->position)
        png_error(png, "read past the end");
    std::memcpy(out, reader->data + reader->position, n);
    reader->position += n;
}

// Warnings are dropped; only errors stop a decode.
void pngWarning(png_structp, png_const_charp) {}

// Refused images are the caller's business: no message, straight back to the decoder's set-up.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Little-endian field readers for the BMP headers; the caller must already have checked that the
// bytes are in range.
uint32_t readLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t readLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool sizeAllowed(uint64_t w, uint64_t h)
{
    // Both sides are capped at kMaxSide before the product is taken, so w * h is at most 2^28 and
    // cannot overflow 64 bits; with kMaxPixels at 2^26, 16384 x 4096 passes and 16384 x 8192 does
    // not. Zero on either side is refused.
    return w > 0 && h > 0 && w <= static_cast<uint64_t>(KwPixelSurface::kMaxSide) &&
           h <= static_cast<uint64_t>(KwPixelSurface::kMaxSide) && w * h <= KwImageCodec::kMaxPixels;
}

// The decoding proper; kept apart from any object with a destructor because libpng leaves by longjmp.
bool decodePngInto(PngReader& reader, std::unique_ptr<KwPixelSurface>& out, std::vector<png_bytep>& rows)
{
    // pngError is the error handler, so every png_error below, including those raised inside
    // libpng, returns through the setjmp that follows.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Returns 0 now and nonzero when pngError long-jumps here; both structs are then freed. The
    // surface and row vector belong to the caller, so they are destroyed normally once it sees
    // false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, readPngBytes);
    // libpng refuses a header wider or higher than kMaxSide itself; sizeAllowed below adds the
    // total pixel cap.
    png_set_user_limits(png, KwPixelSurface::kMaxSide, KwPixelSurface::kMaxSide);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!sizeAllowed(w, h))
        png_error(png, "image too large");
    const int colourType = png_get_color_type(png, info);
    // The transforms from here bring every colour type to 8 bits per channel, three colour
    // channels, and alpha from tRNS where present.
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Memory order blue, green, red, alpha: the pixel layout of the surfaces.
    png_set_bgr(png);
    // Gives images without an alpha channel a fourth byte of 0xFF, so they come out opaque.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Makes png_read_image run every interlace pass, so interlaced files fill the same rows as
    // plain ones.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After png_read_update_info the row size reflects the transforms; anything but 4 bytes per
    // pixel would overrun the surface rows.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4)
        png_error(png, "unexpected row size");
    out = std::make_unique<KwPixelSurface>(static_cast<int32_t>(w), static_cast<int32_t>(h));
    rows.resize(h);
    // libpng writes straight into the top-down surface through these row pointers, stride() bytes
    // apart, with no intermediate buffer.
    uint8_t* pixels = out->pixels();
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels + static_cast<std::size_t>(y) * out->stride();
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// PNG alpha is straight, the surfaces hold premultiplied colour: each colour byte becomes round(c
// * a / 255). For c = 200 and a = 128: (25600 + 127) / 255 = 100. Opaque pixels are skipped; a = 0
// gives black.
void premultiply(KwPixelSurface& surface)
{
    uint8_t* pixels = surface.pixels();
    for (int32_t y = 0; y < surface.height(); ++y)
    {
        uint8_t* p = pixels + static_cast<std::size_t>(y) * surface.stride();
        for (int32_t x = 0; x < surface.width(); ++x, p += 4)
        {
            const unsigned a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
        }
    }
    surface.markDirty();
}
} // namespace

std::unique_ptr<KwPixelSurface> KwImageCodec::decodePng(const uint8_t* data, std::size_t size)
{
    // The eight-byte PNG signature is checked before libpng is set up, so short or foreign input
    // answers null at once.
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    PngReader reader{data, size, 0};
    std::unique_ptr<KwPixelSurface> out;
    std::vector<png_bytep> rows;
    if (!decodePngInto(reader, out, rows))
        return nullptr;
    premultiply(*out);
    return out;
}

// Accepts only uncompressed 24- or 32-bit data with an info header of at least 40 bytes; anything
// else, or any field pointing past the buffer, answers null.
std::unique_ptr<KwPixelSurface> KwImageCodec::decodeBmp(const uint8_t* data, std::size_t size, bool withFileHeader)
{
    if (!data)
        return nullptr;
    std::size_t offset = 0;
    std::size_t pixelOffset = 0;
    if (withFileHeader)
    {
        if (size < 14 || data[0] != 'B' || data[1] != 'M')
            return nullptr;
        // With a file header, the pixel offset is the 32-bit field at byte 10, and the info header
        // starts at byte 14.
        pixelOffset = readLe32(data + 10);
        offset = 14;
    }
    if (size - offset < 40)
        return nullptr;
    const uint8_t* info = data + offset;
    // Info header fields: header size at 0, width at 4, height at 8, bits per pixel at 14,
    // compression at 16.
    const uint32_t headerSize = readLe32(info);
    const int32_t width = static_cast<int32_t>(readLe32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(readLe32(info + 8));
    const uint16_t bits = readLe16(info + 14);
    const uint32_t compression = readLe32(info + 16);
    // INT32_MIN is refused because its negation does not fit in int32_t.
    if (headerSize < 40 || headerSize > size - offset || (bits != 24 && bits != 32) || compression != 0 || width <= 0 ||
        rawHeight == 0 || rawHeight == INT32_MIN)
        return nullptr;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (!sizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return nullptr;
    // A resource DIB has no offset field; for uncompressed 24- and 32-bit data its pixels follow
    // the info header directly.
    if (!withFileHeader)
        pixelOffset = offset + headerSize;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16;
    // 32-bit rows never need padding.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits / 8 + 3) & ~uint64_t{3};
    // pixelOffset <= size is tested first so size - pixelOffset cannot wrap; then all padded rows
    // must fit after it.
    if (pixelOffset > size || rowBytes * static_cast<uint64_t>(height) > size - pixelOffset)
        return nullptr;
    auto out = std::make_unique<KwPixelSurface>(width, height);
    uint8_t* pixels = out->pixels();
    for (int32_t y = 0; y < height; ++y)
    {
        // Picture row y is file row y when top-down; otherwise file row height - 1 - y, the file's
        // last row being the picture's top.
        const uint8_t* src = data + pixelOffset + rowBytes * static_cast<uint64_t>(topDown ? y : height - 1 - y);
        uint8_t* dst = pixels + static_cast<std::size_t>(y) * out->stride();
        for (int32_t x = 0; x < width; ++x)
        {
            // Resource bitmaps are opaque; a 32-bit BMP's fourth byte is not alpha for GDI.
            dst[x * 4 + 0] = src[x * (bits / 8) + 0];
            dst[x * 4 + 1] = src[x * (bits / 8) + 1];
            dst[x * 4 + 2] = src[x * (bits / 8) + 2];
            dst[x * 4 + 3] = 0xFF;
        }
    }
    out->markDirty();
    return out;
}

// Reads in 64 KiB blocks; a file of exactly maxBytes is accepted, one byte more fails. out is
// replaced only on success.
bool KwImageCodec::readFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    bool ok = true;
    for (;;)
    {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        // fread answers 0 both at end of file and on error; ferror below tells them apart.
        if (n == 0)
            break;
        if (bytes.size() + n > maxBytes)
        {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    ok = ok && !std::ferror(file);
    std::fclose(file);
    if (ok)
        out = std::move(bytes);
    return ok;
}

KwModuleResources& KwModuleResources::instance()
{
    static KwModuleResources table;
    return table;
}

void KwModuleResources::add(int32_t id, const std::string& type, std::vector<uint8_t> bytes)
{
    // Adding an existing id and type replaces its bytes.
    resources[{id, type}] = std::move(bytes);
}

const std::vector<uint8_t>* KwModuleResources::find(int32_t id, const std::string& type) const
{
    const auto it = resources.find({id, type});
    // The pointer addresses the stored vector: valid until that entry is removed, and a later add
    // with the same key changes its contents.
    return it == resources.end() ? nullptr : &it->second;
}

void KwModuleResources::remove(int32_t id, const std::string& type)
{
    resources.erase({id, type});
}
