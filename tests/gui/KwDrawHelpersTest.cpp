#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwBufferDraw.h"
#include "framework/gui/KwPictureFont.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A context over a white surface with fixed-width text: every character 7 pixels, lines as high as the font.
struct Drawing : ::testing::Test
{
    void SetUp() override
    {
        KwTextMetrics::setFixedAdvance(7);
        surface.clear(0xFFFFFFFFu);
        context.setFontColor(CColor{0, 0, 0, 255});
        context.setFont(&font, 10);
    }
    void TearDown() override { KwTextMetrics::setFixedAdvance(0); }
    // The leftmost and rightmost columns in which some pixel of the rows top..bottom is not white; -1 for none.
    std::pair<int, int> inkColumns(int top, int bottom) const
    {
        int first = -1, last = -1;
        for (int x = 0; x < surface.width(); ++x)
            for (int y = top; y < bottom; ++y)
                if (rgbAt(surface, x, y) != 0xFFFFFFu)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
    bool inkIn(int left, int top, int right, int bottom) const
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (rgbAt(surface, x, y) != 0xFFFFFFu)
                    return true;
        return false;
    }

    KwPixelSurface surface{200, 100};
    CDrawContext context{&surface};
    CFontDesc font{"Arial", 10};
};

// A bitmap whose column x has the colour (x, 10, 20), so a probe tells which source column was drawn.
std::unique_ptr<CBitmap> gradient(int w, int h)
{
    auto s = std::make_unique<KwPixelSurface>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->setPixel(x, y, 0xFF000000u | rgb(static_cast<uint8_t>(x), 10, 20));
    return std::make_unique<CBitmap>(std::move(s), false);
}

std::unique_ptr<CBitmap> solid(int w, int h, uint32_t colour)
{
    auto s = std::make_unique<KwPixelSurface>(w, h);
    s->clear(0xFF000000u | colour);
    return std::make_unique<CBitmap>(std::move(s), false);
}
} // namespace

TEST(TextLines, CountAndCut)
{
    struct Row
    {
        const char* text;
        int32_t lines;
    };
    const Row rows[] = {
        {"", 1},     {"one", 1},  {"a\nb", 2}, {"a\\nb", 2},    {"a\\b", 1},   {"a\n", 2},
        {"a\\n", 2}, {"\n\n", 3}, {"\\", 1},   {"x\\n\\ny", 3}, {"a\\\nb", 2}, {"a\\\\nb", 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(countTextLines(row.text), row.lines) << row.text;

    struct LineRow
    {
        const char* text;
        uint32_t index;
        bool exists;
        const char* line;
    };
    const LineRow lines[] = {
        {"ab\\ncd\nef", 0, true, "ab"}, {"ab\\ncd\nef", 1, true, "cd"},
        {"ab\\ncd\nef", 2, true, "ef"}, {"ab\\ncd\nef", 3, false, ""},
        {"a\n\nb", 1, true, ""},        {"a\n", 1, true, ""},
        {"a\n", 2, false, ""},          {"", 0, true, ""},
    };
    for (const LineRow& row : lines)
    {
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(getTextLine(row.index, out, row.text), row.exists) << row.text << " " << row.index;
        EXPECT_STREQ(out, row.line);
    }
}

// A line longer than the buffer is cut at the buffer's last byte; nothing behind the buffer is written.
TEST(TextLines, LongLineIsCutNeverOverrun)
{
    const std::string longLine(300, 'q');
    const std::string text = "short\n" + longLine + "\\nend";
    char guarded[kTextLineBufferSize + 16];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_TRUE(getTextLine(1, guarded, kTextLineBufferSize, text.c_str()));
    EXPECT_EQ(std::strlen(guarded), kTextLineBufferSize - 1);
    for (std::size_t i = kTextLineBufferSize; i < sizeof guarded; ++i)
        EXPECT_EQ(guarded[i], '#') << i;
    char out[8];
    EXPECT_TRUE(getTextLine(2, out, text.c_str()));
    EXPECT_STREQ(out, "end");
}

TEST_F(Drawing, TextLinesDrawEachLineInItsRowAndCutLongOnes)
{
    CRect rect(10, 10, 190, 20);
    const std::string text = "ab\\ncd\n" + std::string(300, 'w');
    drawTextLines(&context, text.c_str(), 0, rect, 12);
    EXPECT_EQ(rect.bottom, 22); // the caller sees the first line's rectangle
    EXPECT_TRUE(inkIn(11, 22, 190, 34));
    EXPECT_TRUE(inkIn(11, 34, 190, 46));
    EXPECT_FALSE(inkIn(0, 46, 200, 100));
    surface.writePng(snapshotPath("text-lines"));
}

// The fit measure: largest overflow when a line is too wide, else minus the smallest slack.
TEST_F(Drawing, MeasuredLines)
{
    struct Row
    {
        const char* text;
        int32_t width;
        int32_t result;
    };
    const Row rows[] = {
        {"abc\nabcdefgh", 50, 6}, // 56 - 50
        {"abc\nab", 50, -29},     // 50 - 21
        {"abcdefg\nab", 49, 0},   // exactly the width
        {"a", 20000, -10000},     // more slack than the start value
        {"abcdefghij\nabc\\nabcdefghijkl", 70, 14},
    };
    for (const Row& row : rows)
    {
        CRect rect(0, 0, row.width, 10);
        EXPECT_EQ(drawTextLinesMeasured(&context, row.text, 0, rect, 10), row.result) << row.text;
    }
}

TEST_F(Drawing, TextModes)
{
    // Mode 0: one pixel right of the left edge; 2: flush right; 1: centred. "abc" is 21 pixels wide.
    drawTextGdi(&context, "abc", CRect(10, 0, 110, 20), false, 0);
    auto [first, last] = inkColumns(0, 20);
    EXPECT_GE(first, 11);
    EXPECT_LT(last, 11 + 21);
    drawTextRight(&context, CRect(10, 20, 110, 40), "abc");
    auto right = inkColumns(20, 40);
    EXPECT_GE(right.first, 110 - 21);
    EXPECT_LT(right.second, 110);
    drawTextGdi(&context, nullptr, CRect(0, 40, 100, 60), false, 0); // nothing for a null text
    EXPECT_FALSE(inkIn(0, 40, 200, 60));
    drawTextGdi(&context, "abc", CRect(10, 60, 110, 80), false, 1);
    auto centred = inkColumns(60, 80);
    EXPECT_GE(centred.first, 10 + (100 - 21) / 2);
    EXPECT_LT(centred.second, 10 + (100 - 21) / 2 + 21);
}

TEST_F(Drawing, FittedText)
{
    // Align 0: "abcdefghij" (70 px) loses characters until it fits 35 px: five characters from left + 1.
    drawFittedText(&context, CRect(10, 0, 45, 20), "abcdefghij", 0);
    auto fitted = inkColumns(0, 20);
    EXPECT_LT(fitted.second, 11 + 35);
    EXPECT_GT(fitted.second, 11 + 28); // the fifth character is there
    // Align 2 and too wide: from the left, cut by the rectangle, not shortened.
    drawFittedText(&context, CRect(10, 20, 45, 40), "abcdefghij", 2);
    auto cut = inkColumns(20, 40);
    EXPECT_GE(cut.first, 11);
    EXPECT_LT(cut.second, 45);
    EXPECT_TRUE(inkIn(38, 20, 45, 40)); // drawn right up to the edge
    // Align 2 and narrower: centred.
    drawFittedText(&context, CRect(100, 40, 200, 60), "ab", 2);
    EXPECT_GE(inkColumns(40, 60).first, 100 + (100 - 14) / 2);
    surface.writePng(snapshotPath("fitted-text"));
}

TEST_F(Drawing, MultiLineLabel)
{
    KwControl label(CRect(0, 0, 100, 60), nullptr, 0, nullptr, nullptr);
    label.fontColor = CColor{255, 0, 0, 255};
    drawLabelText(&label, &context, CRect(0, 0, 100, 60), "ab\\ncd", 15, 0);
    EXPECT_TRUE(inkIn(0, 0, 100, 15));
    EXPECT_TRUE(inkIn(0, 15, 100, 30));
    EXPECT_FALSE(inkIn(0, 30, 100, 60));
    // With line height 0 the text goes to the one text call unchanged, its break in place.
    surface.clear(0xFFFFFFFFu);
    context.textFormat = DT_NOPREFIX; // multi-line GDI text
    drawLabelText(&label, &context, CRect(0, 0, 100, 60), "ab\ncd", 0, 0);
    EXPECT_TRUE(inkIn(0, 0, 100, 10));
    EXPECT_TRUE(inkIn(0, 10, 100, 20));
}

TEST_F(Drawing, NinePartFrame)
{
    // Each part a different colour; corners 3 x 3, edges 2 wide or high.
    const uint32_t colours[8] = {rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0), rgb(4, 0, 0),
                                 rgb(5, 0, 0), rgb(6, 0, 0), rgb(7, 0, 0), rgb(8, 0, 0)};
    const int sizes[8][2] = {{3, 3}, {3, 3}, {5, 2}, {3, 3}, {3, 3}, {5, 2}, {2, 5}, {2, 5}};
    std::unique_ptr<CBitmap> parts[8];
    KwNinePartFrame record;
    for (int i = 0; i < 8; ++i)
    {
        parts[i] = solid(sizes[i][0], sizes[i][1], colours[i]);
        record.parts[i] = parts[i].get();
    }
    record.fill = CColor{0, 0, 99, 255};
    drawNinePartFrame(record, CRect(10, 10, 40, 30), &context);
    EXPECT_FALSE(inkIn(0, 0, 200, 100)); // not enabled: nothing
    record.enabled = true;
    drawNinePartFrame(record, CRect(10, 10, 40, 30), &context);
    surface.writePng(snapshotPath("nine-part-frame"));
    EXPECT_EQ(rgbAt(surface, 10, 10), colours[0]);
    EXPECT_EQ(rgbAt(surface, 39, 10), colours[1]);
    EXPECT_EQ(rgbAt(surface, 20, 10), colours[2]);
    EXPECT_EQ(rgbAt(surface, 36, 11), colours[2]); // last tile of the top run, cut at x = 37
    EXPECT_EQ(rgbAt(surface, 10, 29), colours[3]);
    EXPECT_EQ(rgbAt(surface, 39, 29), colours[4]);
    EXPECT_EQ(rgbAt(surface, 20, 29), colours[5]);
    EXPECT_EQ(rgbAt(surface, 10, 20), colours[6]);
    EXPECT_EQ(rgbAt(surface, 39, 20), colours[7]);
    EXPECT_EQ(rgbAt(surface, 25, 20), rgb(0, 0, 99)); // the centre
    EXPECT_EQ(rgbAt(surface, 40, 20), 0xFFFFFFu);     // nothing right of the rectangle
}

TEST_F(Drawing, TiledAndThreePartBitmaps)
{
    auto tile = gradient(10, 4);
    drawTiledBitmap(&context, tile.get(), CRect(0, 0, 25, 4));
    EXPECT_EQ(rgbAt(surface, 0, 0), rgb(0, 10, 20));
    EXPECT_EQ(rgbAt(surface, 13, 0), rgb(3, 10, 20)); // each copy starts at the bitmap's origin
    EXPECT_EQ(rgbAt(surface, 24, 0), rgb(4, 10, 20));
    EXPECT_EQ(rgbAt(surface, 25, 0), 0xFFFFFFu);
    drawTiledBitmap(&context, tile.get(), CRect(0, 10, 6, 14)); // narrower than the bitmap: one cut copy
    EXPECT_EQ(rgbAt(surface, 5, 10), rgb(5, 10, 20));
    EXPECT_EQ(rgbAt(surface, 6, 10), 0xFFFFFFu);
    drawTiledBitmap(&context, nullptr, CRect(0, 0, 10, 10)); // no bitmap: nothing, and no endless loop

    auto left = solid(3, 4, rgb(50, 0, 0));
    auto right = solid(4, 4, rgb(0, 50, 0));
    drawThreePartBitmap(&context, left.get(), tile.get(), right.get(), CRect(100, 20, 130, 24));
    EXPECT_EQ(rgbAt(surface, 102, 20), rgb(50, 0, 0));
    EXPECT_EQ(rgbAt(surface, 103, 20), rgb(0, 10, 20));
    EXPECT_EQ(rgbAt(surface, 113, 20), rgb(0, 10, 20)); // second middle copy
    EXPECT_EQ(rgbAt(surface, 125, 20), rgb(2, 10, 20)); // last copy, cut before the right part
    EXPECT_EQ(rgbAt(surface, 126, 20), rgb(0, 50, 0));
    EXPECT_EQ(rgbAt(surface, 129, 20), rgb(0, 50, 0));
}

TEST(ColourBlend, BytesMixBy256Steps)
{
    struct Row
    {
        CColor a;
        CColor b;
        float t;
        CColor out;
    };
    const Row rows[] = {
        {{10, 20, 30, 40}, {200, 200, 200, 200}, 0.0f, {10, 20, 30, 40}}, // t = 0: a unchanged (a x 256 >> 8)
        {{255, 0, 255, 0}, {0, 255, 0, 255}, 1.0f, {0, 254, 0, 254}},     // (a + 255 b) >> 8
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f, {126, 126, 126, 126}}, // k = 127: 255 x 127 >> 8
        {{100, 100, 100, 100}, {0, 0, 0, 0}, 2.0f, {0, 0, 0, 0}},         // held to 1
        {{100, 100, 100, 100}, {0, 0, 0, 0}, NAN, {100, 100, 100, 100}},  // NaN as 0
    };
    for (const Row& row : rows)
    {
        CColor out;
        EXPECT_EQ(&blendColour(out, row.a, row.b, row.t), &out);
        EXPECT_EQ(out, row.out) << row.t;
    }
}

TEST(PathText, HasExtension)
{
    struct Row
    {
        const char* path;
        const char* extension;
        bool result;
    };
    const Row rows[] = {
        {"song.wav", ".wav", true},  {"song.WAV", ".wav", false},   {"song.xwav", ".wav", true},
        {"song.av", ".wav", false},  {"songwav", ".wav", false},    {"a.wav", ".wav", false},
        {"ab.wav", ".wav", true},    {"dir.x\\wav", ".wav", false}, {"dir.x/wav", ".wav", false},
        {"song.wav", "", false},     {"song.kwe", ".kwe", true},    {"x.y.kwe", ".kwe", true},
        {"song.wab", ".wav", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hasExtension(row.path, row.extension), row.result) << row.path << " " << row.extension;
}

TEST(PathText, Abbreviate)
{
    struct Row
    {
        const char* source;
        std::size_t n;
        std::size_t room;
        const char* out;
    };
    const Row rows[] = {
        {"abcdefghij", 3, 32, "abc..hij"}, {"abcdefghij", 0, 32, ".."},      {"abc", 3, 32, "abc..abc"},
        {"abc", 10, 32, "abc..abc"},       {"abcdefghij", 5, 9, "abc..hij"}, {"abcdefghij", 5, 2, ""},
    };
    for (const Row& row : rows)
    {
        char guarded[40];
        std::memset(guarded, '#', sizeof guarded);
        abbreviateText(row.source, guarded, row.room, row.n);
        EXPECT_STREQ(guarded, row.out) << row.source << " " << row.n;
        for (std::size_t i = row.room; i < sizeof guarded; ++i)
            EXPECT_EQ(guarded[i], '#');
    }
}

TEST_F(Drawing, TintBuffer)
{
    KwControl owner(CRect(0, 0, 4, 4), nullptr, 0, nullptr, nullptr);
    KwBufferDraw buffer(2, 1);
    uint8_t* p = buffer.pixels();
    const uint8_t start[8] = {100, 50, 200, 7, 0, 0, 0, 9}; // blue, green, red, fourth byte
    std::memcpy(p, start, 8);
    const CColor tint{255, 0, 100, 255};
    float amount = 1.0f;
    tintBuffer(&owner, &buffer, &tint, &amount);
    EXPECT_EQ(std::memcmp(buffer.pixels(), start, 8), 0); // amount 1 leaves the picture
    amount = 0.0f;
    tintBuffer(&owner, &buffer, &tint, &amount);
    const uint8_t painted[8] = {100, 0, 255, 7, 100, 0, 255, 9};
    EXPECT_EQ(std::memcmp(buffer.pixels(), painted, 8), 0);
    std::memcpy(buffer.pixels(), start, 8);
    amount = 3.0f; // held to 1: no channel wraps past 255
    tintBuffer(&owner, &buffer, &tint, &amount);
    EXPECT_EQ(std::memcmp(buffer.pixels(), start, 8), 0);
    owner.setVisible(false);
    amount = 0.0f;
    tintBuffer(&owner, &buffer, &tint, &amount); // only for a visible control
    EXPECT_EQ(std::memcmp(buffer.pixels(), start, 8), 0);
}

TEST_F(Drawing, PictureFont)
{
    KwPictureFont pf("digits");
    for (auto& a : pf.glyphAdvances)
        a = 4;
    pf.glyphAdvances['1' - 32] = 2;
    pf.glyphAdvances[63] = 9; // outside 32..127
    pf.letterSpacing = 1;
    pf.condenseStep = 1;
    EXPECT_EQ(measurePictureText(&pf, "11a"), 2u + 2u + 4u + 3u);
    EXPECT_EQ(measurePictureText(&pf, "\x01\xC3"), 9u + 9u + 2u);
    pf.condensed = true;
    EXPECT_EQ(measurePictureText(&pf, "11a"), 8u);
    pf.condensed = false;

    // Glyph n of the strip at y = n x 5; glyph '1' red, every other black.
    auto strip = std::make_unique<KwPixelSurface>(4, 96 * 5);
    strip->clear(0xFF000000u);
    for (int y = ('1' - 32) * 5; y < ('1' - 32 + 1) * 5; ++y)
        for (int x = 0; x < 4; ++x)
            strip->setPixel(x, y, 0xFFFF0000u);
    CBitmap glyphs(std::move(strip), false);
    pf.glyphStrip = &glyphs;
    pf.glyphHeight = 5;
    CRect rect(10, 10, 100, 20);
    const std::string text = "1a\\n" + std::string(200, '1');
    drawPictureTextLines(&pf, &context, rect, 10, text.c_str(), 0, false, false);
    EXPECT_EQ(rect.bottom, 20);
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(255, 0, 0)); // '1' at the left edge, 2 wide
    EXPECT_EQ(rgbAt(surface, 13, 10), rgb(0, 0, 0));   // 'a' after 2 + 1 spacing
    EXPECT_EQ(rgbAt(surface, 12, 10), 0xFFFFFFu);      // the spacing column
    EXPECT_EQ(rgbAt(surface, 10, 20), rgb(255, 0, 0)); // second line, cut to the line buffer
    // Too wide with fit set: shortened and drawn condensed (spacing 1 - 1), the flag cleared afterwards.
    drawTextStyled(&pf, &context, CRect(10, 40, 20, 50), "1111111111", 0, false, 1);
    EXPECT_FALSE(pf.condensed);
    EXPECT_EQ(rgbAt(surface, 19, 40), rgb(255, 0, 0)); // five glyphs of 2 pixels fill the 10 pixels
    EXPECT_EQ(rgbAt(surface, 20, 40), 0xFFFFFFu);
    // Fit mode 2 keeps both ends around "..": "1" and "a" glyphs stay at the ends.
    drawTextStyled(&pf, &context, CRect(10, 60, 30, 70), "1aaaaaaaaaaa", 0, false, 2);
    EXPECT_EQ(rgbAt(surface, 10, 60), rgb(255, 0, 0));
    EXPECT_FALSE(pf.condensed);
    surface.writePng(snapshotPath("picture-font"));
}

TEST_F(Drawing, ResourceHoldersReleaseWhatTheyHold)
{
    KwBufferDrawAuto automatic(3, 2);
    automatic.buffer()->pixels()[0] = 77;
    automatic.buffer()->getSurface()->markDirty();
    automatic.blit(&context, 5, 5);
    EXPECT_EQ(pixelBlue(surface.pixel(5, 5)), 77);
    KwRawBlit blit(CreateCompatibleBitmap(nullptr, 2, 2));
    blit.setHandle(CreateCompatibleBitmap(nullptr, 1, 1)); // the old handle is deleted (ASan would tell)
    EXPECT_EQ(blit.getHandle()->width(), 1);
}

// The shadow's opacity falls by the step per line and stops at 0: lines past that leave the background.
TEST_F(Drawing, DropShadowOpacityStopsAtZero)
{
    surface.clear(0xFF808080u);
    KwControl panel(CRect(10, 10, 40, 30), nullptr, 0, nullptr, nullptr);
    panel.shadowWidth = 9; // 128, 108, ..., 8, then -12 held to 0
    drawDropShadow(&panel, &context, CRect(10, 10, 40, 30));
    EXPECT_NEAR(pixelRed(surface.pixel(40, 20)), 64, 1);
    EXPECT_NEAR(pixelRed(surface.pixel(46, 20)), 128 - 8 * 128 / 255, 1);
    EXPECT_EQ(rgbAt(surface, 48, 25), rgb(128, 128, 128));
    EXPECT_EQ(rgbAt(surface, 25, 38), rgb(128, 128, 128));
}

} // namespace KW_TEST_FILE_ID
