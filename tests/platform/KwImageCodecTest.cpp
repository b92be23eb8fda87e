/*
 * Tests the image codec and bitmap loading. PNG bytes come from a surface written to disk and read
 * back, and BMP bytes are built by hand. Both are decoded and checked pixel by pixel in ARGB
 * order, with alpha in the top byte. A hand-built BMP is also registered as a module resource so
 * that a deferred CBitmap loads it on first use. Malformed copies of both formats must decode to
 * null.
 */
#include "platform/win/gui/KwImageCodec.h"
#include "platform/vstgui/CBitmap.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <zlib.h>

namespace KW_TEST_FILE_ID
{

namespace
{
std::vector<uint8_t> pngBytes(const KwPixelSurface& s)
{
    // The file goes under STEPWEAVE_TEST_ROOT when that variable is set and under /tmp otherwise.
    // Every call writes and then reads the same codec.png.
    const std::filesystem::path path =
        std::filesystem::path(std::getenv("STEPWEAVE_TEST_ROOT") ? std::getenv("STEPWEAVE_TEST_ROOT") : "/tmp") /
        "codec.png";
    EXPECT_TRUE(s.writePng(path.string()));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(KwImageCodec::readFile(path.string(), bytes));
    return bytes;
}

// Writes v little-endian into four bytes starting at at, which is the byte order of BMP header
// fields. The vector must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 2 x 2 24-bit BMP file: bottom-up rows of 8 bytes (6 + 2 padding).
std::vector<uint8_t> bmp2x2()
{
    // 54 header bytes (a 14-byte file header plus a 40-byte info header), followed by two rows of
    // 8 bytes. Each row holds 2 × 3 = 6 bytes, padded up to a multiple of 4.
    std::vector<uint8_t> b(54 + 16, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Standard BMP fields: file size at 2, pixel offset at 10, info header size at 14, width at
    // 18, height at 22, planes at 26 and bits per pixel at 28. The compression field at 30 stays
    // 0.
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, 2);
    put32(b, 22, 2);
    b[26] = 1;
    b[28] = 24;
    // Pixels are stored blue, green, red. So 255,0,0 is blue, and it decodes to 0xFF0000FF.
    const uint8_t bottom[8] = {255, 0, 0, 0, 255, 0, 0, 0};  // blue, green
    const uint8_t top[8] = {0, 0, 255, 255, 255, 255, 0, 0}; // red, white
    std::memcpy(b.data() + 54, bottom, 8);
    std::memcpy(b.data() + 62, top, 8);
    return b;
}
} // namespace

TEST(ImageCodec, PngRoundTrip)
{
    KwPixelSurface s(3, 2);
    s.setPixel(0, 0, 0xFF102030u);
    s.setPixel(2, 1, 0xFFFFFFFFu);
    // The value is stored premultiplied, so the PNG holds it unpremultiplied and it comes back
    // only to within rounding, hence the tolerance on red.
    s.setPixel(1, 0, 0x80400000u); // half-transparent, premultiplied red 0x40
    const auto bytes = pngBytes(s);
    auto decoded = KwImageCodec::decodePng(bytes.data(), bytes.size());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 3);
    EXPECT_EQ(decoded->height(), 2);
    EXPECT_EQ(decoded->pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(decoded->pixel(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAlpha(decoded->pixel(1, 0)), 0x80);
    EXPECT_NEAR(pixelRed(decoded->pixel(1, 0)), 0x40, 1);
}

TEST(ImageCodec, BmpRowsAndResources)
{
    const auto file = bmp2x2();
    // Because the height is positive, the file stores its bottom row first. The decoder must flip
    // it so that row 0 is the top.
    auto decoded = KwImageCodec::decodeBmp(file.data(), file.size(), true);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->pixel(0, 0), 0xFFFF0000u); // top row first
    EXPECT_EQ(decoded->pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(decoded->pixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(decoded->pixel(1, 1), 0xFF00FF00u);

    // A module resource: the DIB without its file header, loaded on first use when deferred.
    KwModuleResources::instance().add(4321, "BITMAP", std::vector<uint8_t>(file.begin() + 14, file.end()));
    auto* bitmap = new CBitmap(4321, CBitmap::LoadMode::deferred);
    EXPECT_FALSE(bitmap->isLoaded());
    // getWidth on a deferred bitmap triggers the load, which is why isLoaded turns true right
    // after.
    EXPECT_EQ(bitmap->getWidth(), 2);
    EXPECT_TRUE(bitmap->isLoaded());
    EXPECT_FALSE(bitmap->hasAlpha());
    bitmap->forget();
    // No resource is registered under 4322, so the load fails and the bitmap reports width 0.
    auto* missing = new CBitmap(4322);
    EXPECT_FALSE(missing->loadIfNeeded());
    EXPECT_EQ(missing->getWidth(), 0);
    missing->forget();
    // Removing the resource keeps it from leaking into other tests.
    KwModuleResources::instance().remove(4321, "BITMAP");
}

// Refused inputs: each answers null and allocates nothing for sizes it cannot hold.
TEST(ImageCodec, RefusesMalformedBytes)
{
    KwPixelSurface s(2, 2);
    const auto png = pngBytes(s);
    const auto bmp = bmp2x2();
    struct Row
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool isPng;
    };
    std::vector<Row> rows;
    rows.push_back({"empty png", {}, true});
    // The first 8 bytes are the PNG signature, with no chunks after it.
    rows.push_back({"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), true});
    // Dropping the last 20 bytes removes the 12-byte end chunk and the last 8 bytes of the chunk
    // before it.
    rows.push_back({"png cut in its data", std::vector<uint8_t>(png.begin(), png.end() - 20), true});
    auto huge = png;
    // Width and height in the header, with the header's checksum made right again so the size check decides.
    huge[16] = 0x00;
    huge[17] = 0x01;
    huge[18] = 0x00;
    huge[19] = 0x00;
    huge[20] = 0x00;
    huge[21] = 0x01;
    huge[22] = 0x00;
    huge[23] = 0x00;
    // The CRC covers the 4-byte chunk type at 12 and the 13 data bytes, 17 bytes in all. It is
    // stored big-endian at 29–32.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, huge.data() + 12, 17));
    huge[29] = static_cast<uint8_t>(crc >> 24);
    huge[30] = static_cast<uint8_t>(crc >> 16);
    huge[31] = static_cast<uint8_t>(crc >> 8);
    huge[32] = static_cast<uint8_t>(crc);
    rows.push_back({"png with a huge width", huge, true});
    rows.push_back({"bmp cut in its pixels", std::vector<uint8_t>(bmp.begin(), bmp.end() - 1), false});
    auto wide = bmp;
    put32(wide, 18, 0x7FFFFFFFu);
    rows.push_back({"bmp with a huge width", wide, false});
    auto negative = bmp;
    // 0x80000000 read as a signed height is INT_MIN, which cannot be negated to get a top-down row
    // count.
    put32(negative, 22, 0x80000000u);
    rows.push_back({"bmp with the most negative height", negative, false});
    auto compressed = bmp;
    // Compression 1 is a run-length encoding, which this decoder refuses.
    put32(compressed, 30, 1);
    rows.push_back({"compressed bmp", compressed, false});
    auto offset = bmp;
    // A pixel offset of 0xFFFFFFF0 lies far past the 70-byte file, and adding the pixel size wraps
    // a 32-bit sum.
    put32(offset, 10, 0xFFFFFFF0u);
    rows.push_back({"bmp pixels past the end", offset, false});
    for (const Row& row : rows)
    {
        auto decoded = row.isPng ? KwImageCodec::decodePng(row.bytes.data(), row.bytes.size())
                                 : KwImageCodec::decodeBmp(row.bytes.data(), row.bytes.size(), true);
        EXPECT_EQ(decoded, nullptr) << row.what;
    }
}

} // namespace KW_TEST_FILE_ID
