#include "framework/core/KwTruncate.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One input through every rule: clamp and hold to -5..10, hold to 3..10 (0 outside the range), the whole int32,
// the -1 fallback, unsigned to 0..10.
struct Row
{
    double v;
    int32_t clamp, hold, holdAbove, saturate, orFallback;
    uint32_t holdU;
};

const Row kRows[] = {
    {kNaN, -5, 0, 3, 0, -1, 0},
    {kInf, 10, 10, 10, INT32_MAX, -1, 10},
    {-kInf, -5, -5, 3, INT32_MIN, -1, 0},
    {1e30, 10, 10, 10, INT32_MAX, -1, 10},
    {-1e30, -5, -5, 3, INT32_MIN, -1, 0},
    {0.5, 0, 0, 3, 0, 0, 0},
    {-0.5, 0, 0, 3, 0, 0, 0},
    {-0.0, 0, 0, 3, 0, 0, 0},
    {9.99, 9, 9, 9, 9, 9, 9},
    {-4.99, -4, -4, 3, -4, -4, 0},
    {10.0, 10, 10, 10, 10, 10, 10},
    {-5.0, -5, -5, 3, -5, -5, 0},
    {3.7, 3, 3, 3, 3, 3, 3},
    {2147483520.0, 10, 10, 10, 2147483520, 2147483520, 10},
    {2147483647.0, 10, 10, 10, INT32_MAX, INT32_MAX, 10},
    {2147483647.9, 10, 10, 10, INT32_MAX, INT32_MAX, 10},
    {2147483648.0, 10, 10, 10, INT32_MAX, -1, 10},
    {-2147483647.9, -5, -5, 3, -2147483647, -2147483647, 0},
    {-2147483648.0, -5, -5, 3, INT32_MIN, -1, 0},
};
} // namespace

TEST(KwTruncate, EveryRuleOnNaNInfinitiesFarValuesAndBounds)
{
    for (const Row& r : kRows)
    {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(kwTruncClamp(r.v, -5, 10), r.clamp);
        EXPECT_EQ(kwTruncHold(r.v, -5, 10), r.hold);
        EXPECT_EQ(kwTruncHold(r.v, 3, 10), r.holdAbove);
        EXPECT_EQ(kwTruncSaturate(r.v), r.saturate);
        EXPECT_EQ(kwTruncOr(r.v, -1), r.orFallback);
        EXPECT_EQ(kwTruncHoldU(r.v, 10), r.holdU);
    }
}

TEST(KwTruncate, HoldBelowZeroAndSixtyFourBitRanges)
{
    // NaN reads as 0, so a range wholly below zero gives its top.
    EXPECT_EQ(kwTruncHold(kNaN, -9, -2), -2);
    EXPECT_EQ(kwTruncHold(-3.9, -9, -2), -3);
    // Float arguments give the float results: the largest float below 2^31 stays itself.
    EXPECT_EQ(kwTruncSaturate(2147483520.0f), 2147483520);
    EXPECT_EQ(kwTruncOr(std::nextafter(2147483648.0f, 0.0f), 0), 2147483520);

    struct Case64
    {
        double v;
        int64_t expected;
    };
    const int64_t lim = INT64_C(9000000000000000000);
    const Case64 cases[] = {{kNaN, 0},     {kInf, lim}, {-kInf, -lim},           {1e30, lim},
                            {-1e30, -lim}, {-0.5, 0},   {5e9 + 0.5, 5000000000}, {-5e9 - 0.5, -5000000000},
                            {9e18, lim}};
    for (const Case64& c : cases)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(kwTruncHold64(c.v, -lim, lim), c.expected);
    }
    EXPECT_EQ(kwTruncHold64(kInf, INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(kwTruncHold64(-kInf, INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(KwTruncate, IntegerSumsSaturateToInt32)
{
    const int64_t in[] = {0,         -7,       INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1,
                          INT64_MAX, INT64_MIN};
    const int32_t out[] = {0, -7, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(kwSaturate32(in[i]), out[i]) << in[i];
}

} // namespace KW_TEST_FILE_ID
