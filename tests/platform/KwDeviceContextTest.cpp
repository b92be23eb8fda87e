#include "platform/win/gui/KwDeviceContext.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwDrawableText.h"
#include "platform/win/gui/KwImageCodec.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <filesystem>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
uint32_t rgbAt(const KwPixelSurface& s, int x, int y)
{
    return s.pixel(x, y) & 0x00FFFFFFu;
}

std::string snapshot(const std::string& name)
{
#ifdef KW_SNAPSHOT_DIR
    const std::filesystem::path dir = KW_SNAPSHOT_DIR;
#else
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
#endif
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

struct FixedText : ::testing::Test
{
    void SetUp() override { KwTextMetrics::setFixedAdvance(7); }
    void TearDown() override { KwTextMetrics::setFixedAdvance(0); }
};
} // namespace

// Pixels are 32-bit blue, green, red, alpha in memory; brushes ignore a colour's alpha.
TEST(DrawContext, FillsAreOpaqueAndPixelsBgra)
{
    KwPixelSurface surface(4, 4);
    CDrawContext context(&surface);
    context.setFillColor(CColor{10, 20, 30, 0});
    context.fillRect(CRect(0, 0, 2, 2));
    const uint8_t* p = surface.pixels();
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(surface.pixel(2, 2), 0u);
}

TEST(DrawContext, LinesOffsetAndClip)
{
    KwPixelSurface surface(40, 20);
    CDrawContext context(&surface);
    context.setFrameColor(CColor{255, 0, 0, 128});
    context.drawLine(CPoint(0, 1), CPoint(10, 1)); // the end point is not drawn
    EXPECT_EQ(rgbAt(surface, 0, 1), 0xFF0000u);
    EXPECT_EQ(rgbAt(surface, 9, 1), 0xFF0000u);
    EXPECT_EQ(rgbAt(surface, 10, 1), 0u);
    context.setLineStyle(kLineOnOffDash);
    context.drawLine(CPoint(0, 3), CPoint(12, 3)); // three on, three off
    const bool expected[12] = {true, true, true, false, false, false, true, true, true, false, false, false};
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(rgbAt(surface, x, 3) != 0, expected[x]) << x;
    context.setLineStyle(kLineSolid);

    // The offset moves every drawing; the clip keeps it inside.
    context.setOffset(CPoint(20, 5));
    context.setClipRect(CRect(0, 0, 5, 5));
    context.setFillColor(CColor{0, 0, 255, 255});
    context.fillRect(CRect(0, 0, 10, 10));
    EXPECT_EQ(rgbAt(surface, 20, 5), 0x0000FFu);
    EXPECT_EQ(rgbAt(surface, 24, 9), 0x0000FFu);
    EXPECT_EQ(rgbAt(surface, 25, 5), 0u);
    CRect clip;
    EXPECT_EQ(context.getClipRect(clip), CRect(0, 0, 5, 5));
    context.resetClipRect();
    context.setFrameColor(CColor{0, 255, 0, 255});
    context.drawRect(CRect(0, 0, 6, 4));
    EXPECT_EQ(rgbAt(surface, 20, 5), 0x00FF00u);
    EXPECT_EQ(rgbAt(surface, 25, 8), 0x00FF00u);
    EXPECT_EQ(rgbAt(surface, 22, 6), 0x0000FFu); // inside the frame: untouched
}

// Fixed-width measuring: every character 7 pixels, the character extra added per character.
TEST_F(FixedText, TextExtentAndAlignment)
{
    KwPixelSurface surface(100, 20);
    KwDeviceContext dc(&surface);
    KwFont font;
    font.height = 10;
    SelectObject(&dc, &font);
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(&dc, "abcd", 4, &size));
    EXPECT_EQ(size.cx, 28);
    EXPECT_EQ(size.cy, 10);
    SetTextCharacterExtra(&dc, 2);
    GetTextExtentPoint32A(&dc, "abcd", 4, &size);
    EXPECT_EQ(size.cx, 36);
    SetTextCharacterExtra(&dc, 0);
    RECT r{10, 0, 90, 20};
    EXPECT_EQ(DrawTextA(&dc, "ab\ncd", -1, &r, DT_CALCRECT), 20);
    EXPECT_EQ(r.right, 24);
    EXPECT_EQ(r.bottom, 20);

    // Right-aligned text ends at the right edge; nothing outside the clip of the rectangle.
    surface.clear(0xFFFFFFFFu);
    RECT right{10, 0, 90, 20};
    DrawTextA(&dc, "WWW", -1, &right, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
    int first = 100, last = -1;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            if (rgbAt(surface, x, y) != 0xFFFFFFu)
            {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_GE(first, 90 - 21);
    EXPECT_LT(last, 90);
    // The measured width of the kit's context adds (length - 1) x spacing.
    CDrawContext context(&surface);
    CFontDesc desc("Arial", 10);
    context.setFont(&desc);
    context.charSpacing = 2.0f;
    EXPECT_EQ(context.getStringWidth("abcd"), 28 + 6);
}

// With the real font the measure comes from Liberation Sans: wider strings measure wider, the same string the
// same, and drawn text stays inside its rectangle.
TEST(RealFont, MeasuresAndDrawsLiberationSans)
{
    KwTextMetrics::setFixedAdvance(0);
    KwPixelSurface surface(120, 30);
    surface.clear(0xFFFFFFFFu);
    CDrawContext context(&surface);
    CFontDesc desc("Arial", 12);
    context.setFont(&desc);
    const CCoord i = context.getStringWidth("iiii");
    const CCoord w = context.getStringWidth("WWWW");
    EXPECT_GT(i, 0);
    EXPECT_GT(w, i);
    EXPECT_EQ(context.getStringWidth("WWWW"), w);
    context.setFontColor(CColor{0, 0, 0, 255});
    context.setClipRect(CRect(10, 5, 60, 25));
    context.drawString("Stepweave text", CRect(10, 5, 60, 25), false, kLeftText);
    surface.writePng(snapshot("real-font-text"));
    bool inside = false, outside = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const bool ink = rgbAt(surface, x, y) != 0xFFFFFFu;
            const bool in = x >= 10 && x < 60 && y >= 5 && y < 25;
            inside |= ink && in;
            outside |= ink && !in;
        }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

// Bytes on their way to Cairo: UTF-8 passes whole, every other byte becomes one Windows-1252 character.
TEST(DrawableText, EveryByteBecomesOneCharacterOfValidUtf8)
{
    const struct
    {
        const char* in;
        const char* out;
        std::size_t characters;
    } kCases[] = {
        {"Demo 'x' \"y\"", "Demo 'x' \"y\"", 12},
        {"M\xC3\xBCller", "M\xC3\xBCller", 6}, // UTF-8 stays
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5", 1},                             // four bytes
        {"M\xFCller", "M\xC3\xBCller", 6},                                       // an old file's Latin-1
        {"\xFF\xFE", "\xC3\xBF\xC3\xBE", 2},                                     // y diaeresis, thorn
        {"\x80\x93\x99", "\xE2\x82\xAC\xE2\x80\x9C\xE2\x84\xA2", 3},             // euro, left quote, trade mark
        {"\x81\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},                             // undefined in Windows-1252
        {"\xC3", "\xC3\x83", 1},                                                 // a sequence cut at the end
        {"\xE6\x97", "\xC3\xA6\xE2\x80\x94", 2},                                 // cut three-byte sequence
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC", 2},                                 // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", 3},                     // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC", 4}, // past U+10FFFF
        {"\xC3\xC3\xBC", "\xC3\x83\xC3\xBC", 2},                                 // a lead without its continuation
        {"\xEF\xBF\xBF\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},             // noncharacters, which Cairo refuses
    };
    for (const auto& c : kCases)
    {
        EXPECT_EQ(kwDrawableUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(kwTextCharacterCount(c.in), c.characters) << c.in;
    }
}

// Text with any bytes draws, measures per character, and leaves the context drawing: a Latin-1 name draws the
// same pixels as its UTF-8 spelling.
TEST(RealFont, AnyBytesDrawAndTheNextDrawingStillLands)
{
    KwTextMetrics::setFixedAdvance(0);
    const auto draw = [](const char* text, KwPixelSurface& surface)
    {
        surface.clear(0xFFFFFFFFu);
        KwDeviceContext dc(&surface);
        KwFont font;
        SelectObject(&dc, &font);
        SetBkMode(&dc, TRANSPARENT);
        RECT r{0, 0, 100, 20};
        DrawTextA(&dc, text, -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        dc.fillRect(RECT{0, 20, 100, 24}, RGB(0, 0, 255)); // the drawing after the text
        return dc.textExtent(text, std::strlen(text));
    };
    KwPixelSurface utf8(100, 24), latin1(100, 24), invalid(100, 24);
    const int32_t utf8Width = draw("M\xC3\xBCller", utf8);
    EXPECT_EQ(draw("M\xFCller", latin1), utf8Width);
    draw("\xFF\xFE\xC3", invalid);
    invalid.writePng(snapshot("invalid-bytes-text"));
    int ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
        {
            ASSERT_EQ(rgbAt(latin1, x, y), rgbAt(utf8, x, y)) << x << "," << y;
            ink += y < 20 && rgbAt(invalid, x, y) != 0xFFFFFFu;
        }
    EXPECT_GT(ink, 20) << "the invalid bytes' characters";
    for (const KwPixelSurface* s : {&utf8, &latin1, &invalid})
        EXPECT_EQ(rgbAt(*s, 50, 22), 0x0000FFu) << "the fill after the text";
}

// Widths and fitting count characters, not bytes, and a fitted start never ends inside a character.
TEST_F(FixedText, MeasuresAndFitsWholeCharacters)
{
    KwPixelSurface surface(100, 20);
    KwDeviceContext dc(&surface);
    const char* name = "M\xC3\xBCller"; // 7 bytes, 6 characters
    EXPECT_EQ(dc.textExtent(name, 7), 42);
    EXPECT_EQ(dc.fittingLength(name, 7, 14), 3u);
    EXPECT_EQ(dc.fittingLength(name, 7, 13), 1u);
    EXPECT_EQ(dc.fittingLength(name, 7, 1000), 7u);
    EXPECT_EQ(dc.fittingLength(name, 7, 6), 0u);
    CDrawContext context(&surface);
    context.charSpacing = 2.0f;
    EXPECT_EQ(context.getStringWidth(name), 42 + 10);
}

// A context that some failed call left in Cairo's error state is made anew by the next drawing.
TEST(DrawContext, AFailedCairoCallDoesNotStopTheNextDrawing)
{
    KwPixelSurface surface(10, 10);
    KwDeviceContext dc(&surface);
    dc.setClip(RECT{0, 0, 5, 10});
    cairo_t* cr = dc.cairo();
    cairo_restore(cr); // a restore without a save: the context's status becomes an error for good
    ASSERT_NE(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    dc.fillRect(RECT{0, 0, 10, 10}, RGB(255, 0, 0));
    EXPECT_EQ(rgbAt(surface, 2, 2), 0xFF0000u);
    EXPECT_EQ(rgbAt(surface, 7, 2), 0u) << "the clip holds on the new context";
    EXPECT_EQ(cairo_status(dc.cairo()), CAIRO_STATUS_SUCCESS);
}

TEST(Blits, CopyStretchBlendAndKey)
{
    KwPixelSurface source(4, 4);
    source.clear(0xFF112233u);
    source.setPixel(1, 1, 0xFFFF00FFu); // magenta key
    source.setPixel(2, 1, 0xFF00FF00u);
    KwDeviceContext src(&source);
    KwPixelSurface target(20, 20);
    target.clear(0xFF000000u);
    KwDeviceContext dst(&target);

    // A copy from a source offset; a copy larger than the source stops at its edge.
    ASSERT_TRUE(BitBlt(&dst, 0, 0, 8, 8, &src, 1, 1, SRCCOPY));
    EXPECT_EQ(rgbAt(target, 0, 0), 0xFF00FFu);
    EXPECT_EQ(rgbAt(target, 1, 0), 0x00FF00u);
    EXPECT_EQ(rgbAt(target, 2, 2), 0x112233u);
    EXPECT_EQ(rgbAt(target, 3, 3), 0u);

    ASSERT_TRUE(StretchBlt(&dst, 10, 0, 8, 8, &src, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(rgbAt(target, 12, 2), 0xFF00FFu); // source (1, 1) covers 2 x 2 target pixels
    EXPECT_EQ(rgbAt(target, 13, 3), 0xFF00FFu);

    ASSERT_TRUE(TransparentBlt(&dst, 0, 10, 4, 4, &src, 0, 0, 4, 4, RGB(255, 0, 255)));
    EXPECT_EQ(rgbAt(target, 1, 11), 0u); // the key colour is left out
    EXPECT_EQ(rgbAt(target, 2, 11), 0x00FF00u);

    // Constant alpha 128 of white over black; a source without alpha counts as opaque.
    KwPixelSurface white(1, 1);
    white.clear(0x00FFFFFFu); // alpha byte 0: the pixel carries no alpha of its own
    KwDeviceContext w(&white);
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = 128;
    ASSERT_TRUE(AlphaBlend(&dst, 10, 10, 3, 3, &w, 0, 0, 1, 1, blend));
    const uint8_t level = pixelRed(target.pixel(11, 11));
    EXPECT_NEAR(level, 128, 1);
    EXPECT_FALSE(BitBlt(&dst, 0, 0, 0, 5, &src, 0, 0, SRCCOPY));
}

TEST(Bitmaps, DrawPlainTransparentAndBlended)
{
    auto pixels = std::make_unique<KwPixelSurface>(2, 1);
    pixels->setPixel(0, 0, 0xFFFF00FFu);
    pixels->setPixel(1, 0, 0xFF0000FFu);
    CBitmap bitmap(std::move(pixels), false);
    KwPixelSurface surface(10, 10);
    surface.clear(0xFFFFFFFFu);
    CDrawContext context(&surface);
    bitmap.draw(&context, CRect(0, 0, 2, 1));
    EXPECT_EQ(rgbAt(surface, 0, 0), 0xFF00FFu);
    bitmap.drawTransparent(&context, CRect(0, 2, 2, 3));
    EXPECT_EQ(rgbAt(surface, 0, 2), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(surface, 1, 2), 0x0000FFu);
    bitmap.draw(&context, CRect(5, 5, 6, 6), CPoint(1, 0)); // from a source offset
    EXPECT_EQ(rgbAt(surface, 5, 5), 0x0000FFu);
    bitmap.drawAlphaBlend(&context, CRect(0, 4, 2, 5), CPoint(1, 0), 255);
    EXPECT_EQ(rgbAt(surface, 0, 4), 0x0000FFu);
}

} // namespace KW_TEST_FILE_ID
