// The shared flush of subnormal values.
#include "framework/dsp/library/shared/KwFlushTiny.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cfloat>
#include <cmath>

namespace KW_TEST_FILE_ID
{

namespace
{
// FLT_MIN, the smallest normal float, is kept; its half and FLT_TRUE_MIN are subnormal and flushed
// to zero, while infinity passes through.
TEST(FlushTiny, ZeroesSubnormalsAndKeepsEveryNormalValue)
{
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = {
        {FLT_MIN, FLT_MIN}, {-FLT_MIN, -FLT_MIN}, {FLT_MIN / 2.0f, 0.0f}, {-FLT_TRUE_MIN, 0.0f}, {0.0f, 0.0f},
        {1e-18f, 1e-18f},   {-0.75f, -0.75f},     {FLT_MAX, FLT_MAX},     {INFINITY, INFINITY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kwFlushTiny(c.in), c.out) << c.in;
    // NaN is checked apart from the table because it never compares equal to itself.
    EXPECT_TRUE(std::isnan(kwFlushTiny(NAN)));
}
} // namespace

} // namespace KW_TEST_FILE_ID
