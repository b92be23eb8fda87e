/*
 * Tests KwLevelBar's drawing on a pixel surface. The level is read through a float pointer and
 * shown on a fourth-root scale, so 0.0625 appears as half a bar. The bar fills one line per pixel
 * from its near edge, each line coloured between yellow and red; the rest of the bar gets the
 * background colour. The fixture clears the surface to kOutside before each test, so any pixel
 * painted beyond the bar's rectangle is detectable. Other cases cover vertical bars, levels
 * outside 0..1, and a hidden bar.
 */
#include "framework/gui/views/KwLevelBar.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr uint32_t kOutside = rgb(10, 20, 30);
// Matches the barBackground set in drawBar, so unfilled lines compare equal to this value.
constexpr uint32_t kBack = rgb(0, 0, 64);

// A bar at (10, 10) of a 130 x 130 surface painted in kOutside, so lines past the control show.
struct LevelBar : ::testing::Test
{
    void SetUp() override { surface.clear(0xFF000000u | kOutside); }
    // Each call builds a fresh bar, so no shown level carries over. The level lives in the
    // fixture, which keeps the pointer valid after the call.
    void drawBar(float level, bool horizontal, const CRect& r)
    {
        value = level;
        bar = std::make_unique<KwLevelBar>(r, nullptr, 0, nullptr, nullptr);
        bar->levelSource = &value;
        bar->barBackground = CColor{0, 0, 64, 255};
        bar->horizontal = horizontal;
        bar->draw(&context);
    }
    KwPixelSurface surface{130, 130};
    // The context refers to the surface, so it is declared after the surface and built after it.
    CDrawContext context{&surface};
    std::unique_ptr<KwLevelBar> bar;
    float value = 0.0f;
};

TEST_F(LevelBar, HorizontalFullBarRunsFromYellowToRed)
{
    drawBar(1.0f, true, CRect(10, 10, 110, 30));
    surface.writePng(snapshotPath("level_bar_horizontal_full"));
    EXPECT_FLOAT_EQ(bar->shownLevel, 1.0f);
    // Line k (from 1) has red 255 - k and green trunc(255 - k x 2.55).
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(254, 252, 0));
    EXPECT_EQ(rgbAt(surface, 10, 29), rgb(254, 252, 0));
    EXPECT_EQ(rgbAt(surface, 59, 20), rgb(205, 127, 0));
    EXPECT_EQ(rgbAt(surface, 109, 20), rgb(155, 0, 0));
    EXPECT_EQ(rgbAt(surface, 110, 20), kOutside);
    EXPECT_EQ(rgbAt(surface, 50, 30), kOutside);
}

TEST_F(LevelBar, LevelsMapOnTheFourthRootScale)
{
    struct Case
    {
        float level;
        float shown;
        int lastLineColumn; // 9: background only
    };
    // With a 100-pixel bar, a shown level of 0.5 fills 50 lines ending at x = 59, and 0.1 fills 10
    // lines ending at x = 19. A level of 0 fills none.
    const Case cases[] = {{0.0f, 0.0f, 9}, {0.0625f, 0.5f, 59}, {1.0f, 1.0f, 109}, {0.0001f, 0.1f, 19}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        surface.clear(0xFF000000u | kOutside);
        drawBar(c.level, true, CRect(10, 10, 110, 30));
        EXPECT_NEAR(bar->shownLevel, c.shown, 1e-6);
        if (c.lastLineColumn >= 10)
        {
            EXPECT_NE(rgbAt(surface, c.lastLineColumn, 15), kBack);
        }
        // The column after the last line shows the background, or kOutside once it is past the
        // bar's right edge at 110.
        EXPECT_EQ(rgbAt(surface, c.lastLineColumn + 1, 15), c.lastLineColumn + 1 < 110 ? kBack : kOutside);
    }
}

TEST_F(LevelBar, VerticalBarGrowsUpwardFromYellow)
{
    drawBar(0.0625f, false, CRect(10, 10, 30, 110));
    surface.writePng(snapshotPath("level_bar_vertical_half"));
    // First row trunc(110 - 50) = 60; green starts at 255 - trunc(50 x 2.55) = 128 and rises 2.55 per line.
    EXPECT_EQ(rgbAt(surface, 20, 59), kBack);
    EXPECT_EQ(rgbAt(surface, 20, 60), rgb(254, 130, 0));
    EXPECT_EQ(rgbAt(surface, 29, 60), rgb(254, 130, 0));
    EXPECT_EQ(rgbAt(surface, 20, 109), rgb(205, 255, 0));
    EXPECT_EQ(rgbAt(surface, 20, 110), kOutside);
}

// A level above 1 (or not a number) once drew lines past the control's far edge.
TEST_F(LevelBar, LevelsOutsideTheRangeStayInsideTheControl)
{
    const float levels[] = {2.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(), -1.0f,
                            std::numeric_limits<float>::infinity()};
    for (const bool horizontal : {true, false})
        for (const float level : levels)
        {
            SCOPED_TRACE(level);
            surface.clear(0xFF000000u | kOutside);
            drawBar(level, horizontal, horizontal ? CRect(10, 10, 110, 30) : CRect(10, 10, 30, 110));
            // Row 5 lies above the bar, column 120 to its right, and row 115 below it; every pixel
            // on all three must stay untouched.
            for (int i = 0; i < 130; ++i)
            {
                EXPECT_EQ(rgbAt(surface, i, 5), kOutside);
                EXPECT_EQ(rgbAt(surface, 120, i), kOutside);
                EXPECT_EQ(rgbAt(surface, i, 115), kOutside);
            }
            // Only 2, 1e30 and infinity fill the bar. NaN compares false and -1 is below zero, so
            // both leave the corner at the background colour.
            const bool full = level > 1.0f;
            EXPECT_EQ(rgbAt(surface, 10, 10) != kBack, full);
        }
}

TEST_F(LevelBar, HiddenBarStillTakesTheLevelButDrawsNothing)
{
    value = 0.0625f;
    KwLevelBar hidden(CRect(10, 10, 110, 30), nullptr, 0, nullptr, nullptr);
    hidden.levelSource = &value;
    hidden.setVisible(false);
    hidden.draw(&context);
    // The level is still converted while the bar is hidden, but the surface keeps kOutside.
    EXPECT_FLOAT_EQ(hidden.shownLevel, 0.5f);
    EXPECT_EQ(rgbAt(surface, 20, 20), kOutside);
}
} // namespace

} // namespace KW_TEST_FILE_ID
