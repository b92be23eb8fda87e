/*
 * Checks the shared curve tables that exist from load time: every table's value range and its
 * fixed entry 128, table 0's shape, the all-zero tables 30 to 63 and the mirrored upper half. It
 * then checks that repeated build and release calls change nothing further, and tests the shared
 * fixed and percent display writers.
 */
#include "framework/dsp/KwCurveTables.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>

namespace KW_TEST_FILE_ID
{

TEST(CurveTables, BuiltAtLoadWithTheirShapes)
{
    const float* const* tables = curveTables();
    ASSERT_NE(tables, nullptr);
    for (int t = 0; t < kCurveTableCount; ++t)
    {
        // Entry 128 lies past the 0..127 range checked below, and the mirror check also stops
        // before it.
        EXPECT_EQ(tables[t][128], 0.9921875f) << t;
        for (int j = 0; j < 128; ++j)
        {
            EXPECT_GE(tables[t][j], 0.0f);
            EXPECT_LE(tables[t][j], 1.0f);
        }
    }
    // Table 0 lifts off zero only above entry 66 and ends near 0.274.
    for (int j = 0; j <= 66; ++j)
        EXPECT_EQ(tables[0][j], 0.0f) << j;
    EXPECT_GT(tables[0][70], 0.0f);
    EXPECT_NEAR(tables[0][127], 0.274f, 0.001f);
    for (int t = 30; t < 64; ++t)
        for (int j = 0; j < 128; ++j)
            EXPECT_EQ(tables[t][j], 0.0f) << t << " " << j;
    // Rising with the entry where they are not clamped.
    for (int j = 68; j < 128; ++j)
        EXPECT_GT(tables[0][j], tables[0][j - 1]) << j;
    // The upper half are the complements of the lower half in reverse order.
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 128; ++j)
            EXPECT_EQ(tables[64 + i][j], 1.0f - tables[63 - i][j]) << i << " " << j;
    // By the mirroring, table 127 is 1 minus table 0, whose first entry is 0.
    EXPECT_EQ(tables[127][0], 1.0f);
}

TEST(CurveTables, BuildAndReleaseAreIdempotent)
{
    buildCurveTables();
    const float* const* first = curveTables();
    ASSERT_NE(first, nullptr);
    buildCurveTables();
    EXPECT_EQ(curveTables(), first);
    releaseCurveTables();
    EXPECT_EQ(curveTables(), nullptr);
    releaseCurveTables();
    EXPECT_EQ(curveTables(), nullptr);
    // Rebuilding leaves the tables in place for any later test.
    buildCurveTables();
    ASSERT_NE(curveTables(), nullptr);
    EXPECT_EQ(curveTables()[5][128], 0.9921875f);
}

TEST(SharedEffectBodies, FixedAndPercentDisplays)
{
    char text[64];
    // Filled with 'x' so STREQ also proves the writer terminates the string.
    std::memset(text, 'x', sizeof text);
    writeFixedDisplay(text);
    EXPECT_STREQ(text, "todo");
    struct Case
    {
        float value;
        const char* shown;
    };
    // Three significant digits: 0.05 shows as 5.00 %, 1.0 as 100 % and -1.5 as -150 %.
    const Case cases[] = {{1.0f, "100 %"},   {0.5f, "50.0 %"}, {0.05f, "5.00 %"}, {-0.2f, "-20.0 %"},
                          {-1.5f, "-150 %"}, {0.0f, "0.00 %"}, {0.123f, "12.3 %"}};
    for (const Case& c : cases)
    {
        formatPercent(c.value, text);
        EXPECT_STREQ(text, c.shown) << c.value;
    }
    EXPECT_FLOAT_EQ(kwOneThird, 1.0f / 3.0f);
}

} // namespace KW_TEST_FILE_ID
