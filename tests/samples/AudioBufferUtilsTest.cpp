/*
 * Checks the sample-buffer helpers against hand-worked values: peak and summed magnitudes,
 * per-block magnitude sums, peak normalisation, mean removal, quarter-sine fades, the I0 series
 * and flag counting. Each test also drives the helpers with empty, zero, negative or out-of-range
 * arguments. For those inputs it expects no effect, or a fixed result such as 0 or infinity.
 * Output arrays are prefilled with sentinels, so any entry written out of bounds shows up.
 */
#include "framework/samples/KwAudioBufferUtils.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(AudioBufferUtilsTest, PeakAndSumMeasureMagnitudes)
{
    const std::vector<float> x = {0.25f, -0.75f, 0.5f, -0.125f, 0.0625f, -0.5f};
    EXPECT_FLOAT_EQ(peakAbsolute(x.data(), 6), 0.75f);
    EXPECT_FLOAT_EQ(peakAbsolute(x.data(), 0), 0.0f);
    // The magnitudes 0.25 + 0.75 + 0.5 + 0.125 + 0.0625 + 0.5 add up to 2.1875.
    EXPECT_FLOAT_EQ(sumAbsolute(x.data(), 6), 2.1875f);
    EXPECT_FLOAT_EQ(sumAbsolute(x.data(), 1), 0.25f);
}

TEST(AudioBufferUtilsTest, BlockSumsCountAPartialLastBlock)
{
    std::vector<float> x(10);
    for (int i = 0; i < 10; ++i)
        x[i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1);
    // The -7 sentinel shows which output entries the call left untouched.
    std::vector<float> out(4, -7.0f);
    blockSumAbsolute(x.data(), 10, out.data(), 4);
    EXPECT_FLOAT_EQ(out[0], 1 + 2 + 3 + 4);
    EXPECT_FLOAT_EQ(out[1], 5 + 6 + 7 + 8);
    // Ten samples in blocks of four give blocks 0-3, 4-7 and a partial block of samples 8 and 9.
    EXPECT_FLOAT_EQ(out[2], 9 + 10);
    EXPECT_FLOAT_EQ(out[3], -7.0f) << "only three blocks";
}

TEST(AudioBufferUtilsTest, BlockSumsIgnoreEmptyInputAndABlockSizeOfZero)
{
    const std::vector<float> x = {1.0f, 2.0f};
    std::vector<float> out(2, -7.0f);
    struct Case
    {
        int n;
        int blockSize;
    } cases[] = {{0, 4}, {-3, 4}, {2, 0}, {2, -1}};
    // Every case has a non-positive count or block size, so out[0] must keep its sentinel.
    for (const Case& c : cases)
    {
        blockSumAbsolute(x.data(), c.n, out.data(), c.blockSize);
        EXPECT_EQ(out[0], -7.0f) << c.n << " " << c.blockSize;
    }
}

TEST(AudioBufferUtilsTest, NormaliseScalesToTargetButNeverAmplifiesSilence)
{
    std::vector<float> x = {0.25f, -0.5f, 0.125f};
    // The peak magnitude is 0.5 and the target is 1.0, so the gain is 2: 0.25 becomes 0.5 and -0.5
    // becomes -1.
    normalisePeak(x.data(), 3, 1.0f);
    EXPECT_FLOAT_EQ(x[0], 0.5f);
    EXPECT_FLOAT_EQ(x[1], -1.0f) << "a negative peak counts by its magnitude";
    EXPECT_FLOAT_EQ(x[2], 0.25f);

    // A peak of 5e-7 is treated as silence: the samples stay exactly as they were.
    std::vector<float> quiet = {0.0000005f, -0.0000002f};
    normalisePeak(quiet.data(), 2, 1.0f);
    EXPECT_FLOAT_EQ(quiet[0], 0.0000005f);
    EXPECT_FLOAT_EQ(quiet[1], -0.0000002f);
    normalisePeak(nullptr, 0, 1.0f);
}

TEST(AudioBufferUtilsTest, RemoveDcOffsetSubtractsTheMean)
{
    std::vector<float> constant(13, 0.375f);
    // The mean equals every sample here, so each result must be exactly zero.
    removeDcOffset(constant.data(), constant.size());
    for (float v : constant)
        EXPECT_EQ(v, 0.0f);
    // The mean is 3, so 1 becomes -2 and 5 becomes 2.
    std::vector<float> x = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    removeDcOffset(x.data(), x.size());
    EXPECT_FLOAT_EQ(x[0], -2.0f);
    EXPECT_FLOAT_EQ(x[4], 2.0f);
    removeDcOffset(nullptr, 0);
}

TEST(AudioBufferUtilsTest, QuarterSineFadesRunOverAQuarterTurn)
{
    struct Case
    {
        bool fadeIn;
        std::size_t n;
        float first;
        float last;
    } cases[] = {
        {true, 1, 0.0f, 0.0f},
        {false, 1, 1.0f, 1.0f},
        {true, 4, 0.0f, std::sin(static_cast<float>(3.0 * 1.5707963267948966 / 4))},
        {false, 4, 1.0f, std::sin(static_cast<float>(1.5707963267948966 + 3.0 * 1.5707963267948966 / 4))},
    };
    // A fade-in sample i of n is scaled by sin(i*pi/(2n)) and a fade-out by the same curve shifted
    // a quarter turn; for n = 4 the last sample uses i = 3, and n = 1 gives only the start value.
    for (const Case& c : cases)
    {
        std::vector<float> x(c.n, 1.0f);
        applyQuarterSineFade(x.data(), c.n, c.fadeIn);
        EXPECT_NEAR(x.front(), c.first, 1e-7f) << c.fadeIn << c.n;
        EXPECT_NEAR(x.back(), c.last, 1e-6f) << c.fadeIn << c.n;
    }
    // With 64 samples the last step is 63/64 of a quarter turn, so the ramp rises strictly but
    // stays below 1.
    std::vector<float> ramp(64, 1.0f);
    applyQuarterSineFade(ramp.data(), 64, true);
    for (std::size_t i = 1; i < ramp.size(); ++i)
        EXPECT_GT(ramp[i], ramp[i - 1]);
    EXPECT_LT(ramp.back(), 1.0f);
}

TEST(AudioBufferUtilsTest, BesselI0FollowsItsSeries)
{
    EXPECT_EQ(besselI0(0.0f), 1.0f);
    EXPECT_NEAR(besselI0(2.0f), 2.27959f, 1e-4f);
    EXPECT_NEAR(besselI0(-2.0f), 2.27959f, 1e-4f);
    EXPECT_NEAR(besselI0(5.0f), 27.2398718f, 1e-3f);
    EXPECT_TRUE(std::isinf(besselI0(1000.0f))) << "a huge argument ends the series instead of looping";
}

TEST(AudioBufferUtilsTest, CountSetFlagsCountsExactOnesWithinTheArray)
{
    // Only entries equal to exactly 1 count (indices 0, 2 and 5); the third argument is clamped to
    // the array size of 6.
    const std::uint8_t flags[] = {1, 2, 1, 0, 255, 1};
    EXPECT_EQ(countSetFlags(flags, 6, 6), 3u);
    EXPECT_EQ(countSetFlags(flags, 6, 2), 1u);
    EXPECT_EQ(countSetFlags(flags, 6, 1000), 3u) << "entries past the array count as not set";
    EXPECT_EQ(countSetFlags(nullptr, 0, 5), 0u);
}
} // namespace

} // namespace KW_TEST_FILE_ID
