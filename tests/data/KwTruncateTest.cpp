/*
 * Checks the helpers that turn floating values into integers under different out-of-range rules,
 * along with the unit clamp, the ramp step and the delay line. A table of inputs drives six
 * truncation calls at once, one per rule, so the rules can be compared row by row on NaN,
 * infinities, far values, fractions and the int32 edges. Later tests cover ranges wholly below
 * zero, float overloads, 64-bit ranges, saturation of 64-bit sums, and the ramp and delay-line
 * state that their callers step by hand.
 */
#include "framework/core/KwTruncate.h"
#include "framework/core/KwDelayLine.h"
#include "framework/core/KwRamp.h"
#include "framework/core/KwUnitClamp.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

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
    // Expected results in call order: kwTruncClamp(-5, 10), kwTruncHold(-5, 10), kwTruncHold(3,
    // 10), kwTruncSaturate, then kwTruncOr with fallback -1.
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
        // Labels any failure in this pass with the input value.
        SCOPED_TRACE(r.v);
        EXPECT_EQ(kwTruncClamp(r.v, -5, 10), r.clamp);
        EXPECT_EQ(kwTruncHold(r.v, -5, 10), r.hold);
        EXPECT_EQ(kwTruncHold(r.v, 3, 10), r.holdAbove);
        EXPECT_EQ(kwTruncSaturate(r.v), r.saturate);
        EXPECT_EQ(kwTruncOr(r.v, -1), r.orFallback);
        // The unsigned hold has no lower bound argument, so every negative input, like NaN, gives
        // 0.
        EXPECT_EQ(kwTruncHoldU(r.v, 10), r.holdU);
    }
}

TEST(KwTruncate, HoldBelowZeroAndSixtyFourBitRanges)
{
    // NaN reads as 0, so a range wholly below zero gives its top.
    EXPECT_EQ(kwTruncHold(kNaN, -9, -2), -2);
    // -3.9 truncates toward zero to -3, which already lies inside -9..-2.
    EXPECT_EQ(kwTruncHold(-3.9, -9, -2), -3);
    // Float arguments give the float results: the largest float below 2^31 stays itself.
    EXPECT_EQ(kwTruncSaturate(2147483520.0f), 2147483520);
    // Floats near 2^31 are 128 apart, so the float just below 2^31 is 2147483648 - 128 =
    // 2147483520, which fits int32 and is not replaced by the fallback.
    EXPECT_EQ(kwTruncOr(std::nextafter(2147483648.0f, 0.0f), 0), 2147483520);

    struct Case64
    {
        double v;
        int64_t expected;
    };
    const int64_t lim = INT64_C(9000000000000000000);
    // 5e9 + 0.5 truncates to 5000000000, past the int32 range, so only a 64-bit result holds it;
    // 9e18 equals lim and stays on the bound.
    const Case64 cases[] = {{kNaN, 0},     {kInf, lim}, {-kInf, -lim},           {1e30, lim},
                            {-1e30, -lim}, {-0.5, 0},   {5e9 + 0.5, 5000000000}, {-5e9 - 0.5, -5000000000},
                            {9e18, lim}};
    for (const Case64& c : cases)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(kwTruncHold64(c.v, -lim, lim), c.expected);
    }
    // With the whole int64 range as bounds, the infinities map to its two ends.
    EXPECT_EQ(kwTruncHold64(kInf, INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(kwTruncHold64(-kInf, INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(KwTruncate, IntegerSumsSaturateToInt32)
{
    const int64_t in[] = {0,         -7,       INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1,
                          INT64_MAX, INT64_MIN};
    // Each output matches the input at the same index: values past either int32 end, up to the
    // int64 extremes, stop at INT32_MAX or INT32_MIN.
    const int32_t out[] = {0, -7, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(kwSaturate32(in[i]), out[i]) << in[i];
}

TEST(KwUnitClamp, HoldsToZeroOneAndTakesNaNAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A negative NaN also gives 0, and the float just above 1 is held to 1.
    const float in[] = {nan, -nan, inf, -inf, -1e-30f, 0.0f, 0.25f, 1.0f, std::nextafter(1.0f, 2.0f), 1e30f};
    const float out[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(kwUnit(in[i]), out[i]) << in[i];
    EXPECT_TRUE(std::signbit(kwUnit(-0.0f))); // -0 passes unchanged
}

TEST(KwRamp, StepsByTheRampFactorAndSnapsInsideTheWindow)
{
    struct Case
    {
        float target, current, lo, hi;
        float step, after; // step and current after the tick
    };
    // The step is a quarter of target minus current. A step inside lo..hi is set to 0 and current
    // snaps to the target; otherwise current is left for the caller to advance.
    const Case cases[] = {
        {1.0f, 0.0f, -1e-7f, 1e-7f, 0.25f, 0.0f},        // a quarter of the way per tick
        {0.0f, 1.0f, -1e-7f, 1e-7f, -0.25f, 1.0f},       // downwards too
        {1.0f, 1.0f - 2e-7f, -1e-7f, 1e-7f, 0.0f, 1.0f}, // step 5e-8 inside: lands on the target
        {0.0f, 2e-7f, -1e-7f, 1e-8f, 0.0f, 0.0f},        // step -5e-8 inside the lopsided window
        {1e-7f, 0.0f, -1e-7f, 1e-8f, 0.25e-7f, 0.0f},    // step 2.5e-8 outside it
    };
    for (const Case& c : cases)
    {
        float current = c.current;
        // Starts from a value no case expects, so each check proves the call wrote the step.
        float step = 9.0f;
        kwRampTowards(c.target, current, step, 0.25f, c.lo, c.hi);
        EXPECT_EQ(step, c.step) << c.target << " from " << c.current;
        EXPECT_EQ(current, c.after) << c.target << " from " << c.current;
    }
    KwRampedValue<double> ramp;
    ramp.target = 1.0;
    // From 0 toward 1.0, the first next() gives 0.5 and the second lands exactly on the target.
    ramp.update(0.5, 1e-10);
    EXPECT_EQ(ramp.next(), 0.5);
    EXPECT_EQ(ramp.next(), 1.0);
}

TEST(KwDelayLine, AdvancesAroundItsLengthAndClears)
{
    KwDelayLine line;
    line.allocate(3, nullptr);
    EXPECT_EQ(line.length, 3);
    int positions[5] = {};
    for (int& p : positions)
    {
        line.buffer.data[line.position] = 1.0f;
        // Past the last slot, advance wraps the position to 0, so five advances over length 3 give
        // 1, 2, 0, 1, 2.
        line.advance();
        p = line.position;
    }
    EXPECT_EQ(std::vector<int>(std::begin(positions), std::end(positions)), (std::vector<int>{1, 2, 0, 1, 2}));
    // Clear zeroes every sample written above and moves the position back to 0.
    line.clear();
    EXPECT_EQ(line.position, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.buffer.data[i], 0.0f);
    line.position = 2;
    line.resize(2); // the position past the new end starts again
    EXPECT_EQ(line.length, 2);
    EXPECT_EQ(line.position, 0);
    line.advance();
    // Growing the line keeps a position that is still inside it.
    line.resize(3);
    EXPECT_EQ(line.position, 1);
}

} // namespace KW_TEST_FILE_ID
