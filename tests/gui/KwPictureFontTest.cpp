#include "framework/gui/KwPictureFont.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <memory>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr int kGlyphHeight = 8;

// Letters 5 pixels wide, the dot 2, spacing 1, reduction 1; glyph n of the strip is grey level 2n, so a probe
// tells which glyph was drawn where.
struct PictureFont : ::testing::Test
{
    void SetUp() override
    {
        font.glyphAdvances.fill(5);
        font.glyphAdvances['.' - 32] = 2;
        font.letterSpacing = 1;
        font.condenseStep = 1;
        font.glyphHeight = kGlyphHeight;
        auto strip = std::make_unique<KwPixelSurface>(8, 96 * kGlyphHeight);
        for (int n = 0; n < 96; ++n)
            for (int y = 0; y < kGlyphHeight; ++y)
                for (int x = 0; x < 8; ++x)
                    strip->setPixel(x, n * kGlyphHeight + y, 0xFF000000u | rgb(2 * n, 2 * n, 2 * n));
        strip->markDirty();
        bitmap = std::make_unique<CBitmap>(std::move(strip), false);
        font.glyphStrip = bitmap.get();
        surface.clear(0xFFFFFFFFu);
    }
    std::string fit(const char* source, int64_t maxWidth, int mode)
    {
        char buffer[128];
        std::strcpy(buffer, source);
        font.fitString(source, buffer, maxWidth, mode);
        return buffer;
    }
    static uint32_t glyphColour(char c)
    {
        const int n = c - 32;
        return rgb(2 * n, 2 * n, 2 * n);
    }
    KwPictureFont font;
    std::unique_ptr<CBitmap> bitmap;
    KwPixelSurface surface{200, 40};
    CDrawContext context{&surface};
};

TEST_F(PictureFont, WidthIsAdvancesPlusOneSpacingPerCharacter)
{
    EXPECT_EQ(font.textWidth("abc"), 18);
    EXPECT_EQ(font.textWidth("abcd..ghij"), 54);
    EXPECT_EQ(font.textWidth(""), 0);
    font.condensed = true;
    EXPECT_EQ(font.textWidth("abc"), 15);
    // Characters outside 32..127 measure as the underscore's entry.
    font.condensed = false;
    font.glyphAdvances['_' - 32] = 9;
    EXPECT_EQ(font.textWidth("\x01\xC8"), 20);
}

TEST_F(PictureFont, FitStringShortensAsTheRulesGive)
{
    struct Case
    {
        const char* source;
        int64_t maxWidth;
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdefghij", 55, 2, "abcd..ghij"}, // 54 pixels
        {"abcdefghij", 30, 2, "abc..hij"},   // 42 pixels: k stops at 3 although still too wide
        {"abcdefghij", 60, 2, "abcdefghij"}, // fits
        {"abcdefg", 1, 2, "abcdefg"},        // fewer than 8 characters never shorten in the middle
        {"ab", 1, 2, "a"},                   // mode 2 with 2 characters takes the end rule
        {"abcdef", 35, 0, "abc.."},
        {"abcdef", 20, 0, "ab.."},
        {"abcdef", 5, 0, "a"}, // a.. is 12 wide, the next pass leaves "..", which becomes the first character
        {"abcdef", 36, 0, "abcdef"},
        {"abcdef", 24, 1, "abc.."}, // any mode but 2 cuts at the end
        {"abc", 12, 0, "ab"},       // three characters become the first two...
        {"abc", 11, 0, "a"},        // ...or the first one when two are still too wide
        {"abcd", 12, 0, "ab"},      // a.. fits at 12 and the 3-character rule still applies
        {"ab", 100, 0, "a"},        // two characters always become one
        {"a", 0, 0, "a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " / " + std::to_string(c.maxWidth) + " / " + std::to_string(c.mode));
        EXPECT_EQ(fit(c.source, c.maxWidth, c.mode), c.expected);
    }
}

TEST_F(PictureFont, CentredTextStartsHalfTheSlackInAndGlyphsFollowTheSpacing)
{
    font.drawString(&context, CRect(10, 5, 40, 25), "abc", 255, true, false);
    surface.writePng(snapshotPath("picture_font_centred"));
    // 18 pixels in 30: start at 16, first glyph at 17..21, next at 23..27, last at 29..33.
    EXPECT_EQ(rgbAt(surface, 16, 6), rgb(255, 255, 255));
    EXPECT_EQ(rgbAt(surface, 17, 5), glyphColour('a'));
    EXPECT_EQ(rgbAt(surface, 21, 12), glyphColour('a'));
    EXPECT_EQ(rgbAt(surface, 22, 6), rgb(255, 255, 255));
    EXPECT_EQ(rgbAt(surface, 23, 6), glyphColour('b'));
    EXPECT_EQ(rgbAt(surface, 33, 6), glyphColour('c'));
    EXPECT_EQ(rgbAt(surface, 34, 6), rgb(255, 255, 255));
    // Glyphs run glyphHeight rows from the rectangle's top.
    EXPECT_EQ(rgbAt(surface, 17, 13), rgb(255, 255, 255));
}

TEST_F(PictureFont, TooWideTextIsFittedAndDrawnCondensed)
{
    // The fit is measured condensed: abcdef is 36 wide at spacing 1 but 30 at spacing 0, so in 35 pixels it is
    // drawn whole and condensed; in 25 it becomes "abc.." (19 condensed).
    font.drawString(&context, CRect(0, 20, 35, 30), "abcdef", 255, false, true);
    EXPECT_EQ(rgbAt(surface, 25, 22), glyphColour('f'));
    EXPECT_EQ(rgbAt(surface, 29, 22), glyphColour('f'));
    EXPECT_EQ(rgbAt(surface, 30, 22), rgb(255, 255, 255));
    font.drawString(&context, CRect(0, 0, 25, 10), "abcdef", 255, false, true);
    surface.writePng(snapshotPath("picture_font_fitted"));
    // a 0..4, b 5..9, c 10..14, dots 15..16 and 17..18.
    EXPECT_EQ(rgbAt(surface, 0, 2), glyphColour('a'));
    EXPECT_EQ(rgbAt(surface, 5, 2), glyphColour('b'));
    EXPECT_EQ(rgbAt(surface, 14, 2), glyphColour('c'));
    EXPECT_EQ(rgbAt(surface, 15, 2), glyphColour('.'));
    EXPECT_EQ(rgbAt(surface, 18, 2), glyphColour('.'));
    EXPECT_EQ(rgbAt(surface, 19, 2), rgb(255, 255, 255));
    EXPECT_FALSE(font.condensed);
}

TEST_F(PictureFont, LongTextsAndMissingPartsDrawAsTheRulesSay)
{
    const std::string longText(128, 'a');
    font.drawString(&context, CRect(0, 0, 20, 10), longText.c_str(), 255, false, true);
    // 128 characters are drawn in full: the last glyph ends at 128 x 6 - 1, past the surface, the 30th at 179.
    EXPECT_EQ(rgbAt(surface, 179, 2), glyphColour('a'));
    surface.clear(0xFFFFFFFFu);
    font.drawString(&context, CRect(0, 0, 20, 10), nullptr, 255, false, true);
    font.glyphStrip = nullptr;
    font.drawString(&context, CRect(0, 0, 20, 10), "abc", 255, false, true);
    EXPECT_EQ(rgbAt(surface, 2, 2), rgb(255, 255, 255));
}

TEST_F(PictureFont, AlphaBlendsGlyphsOverTheBackground)
{
    font.drawString(&context, CRect(0, 0, 40, 10), "a", 128, false, false);
    const uint8_t g = pixelRed(surface.pixel(2, 2));
    EXPECT_GT(g, glyphColour('a') & 0xFF);
    EXPECT_LT(g, 255);
}
} // namespace

} // namespace KW_TEST_FILE_ID
