// The shared blocks the modulation family added: beat-relative rate multipliers, the phasers' all-pass section and
// the forward-interpolating line read.
#include "framework/dsp/library/shared/KwDelayReadForward.h"
#include "framework/dsp/library/shared/KwFirstOrderAllpass.h"
#include "framework/dsp/library/shared/KwRateMultipliers.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <complex>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwRateMultipliers, SelectsTheEntryOfTheRoundedStepAndHoldsTheEnds)
{
    struct Case
    {
        float v;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.25f},
        {1.0f / 30.0f - 1e-4f, 0.25f},
        {1.0f / 30.0f + 1e-4f, 0.3f},
        {2.0f / 15.0f, 0.5f},
        {3.0f / 15.0f, 1.0f},
        {0.5f, 8.0f},
        {7.0f / 15.0f, 6.0f},
        {13.0f / 15.0f, 48.0f},
        {14.0f / 15.0f, 64.0f},
        {1.0f, 128.0f},
        {-3.0f, 0.25f},
        {7.0f, 128.0f},
        {NAN, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KwRateMultipliers::select(c.v), c.expected) << c.v;
}

TEST(KwFirstOrderAllpass, SeriesFollowsTheTangentAndTheSectionPassesEveryFrequencyAtUnitGain)
{
    for (float w : {0.001f, 0.05f, 0.3f, 0.5f})
        EXPECT_NEAR(kwTanSeries(w), std::tan(w), 1e-3 * std::tan(w) + 1e-6) << w;
    EXPECT_NEAR(kwTanSeries(0.9f), std::tan(0.9f), 0.04 * std::tan(0.9f));
    // Above the range of the series it stays positive and finite, so the coefficient stays inside (-1, 1).
    for (float w : {1.5f, 3.0f, 5.0f})
    {
        const float a = kwAllpassCoefficient(w / 3.1415927f * 44100.0f, 3.1415927f / 44100.0f);
        EXPECT_GT(a, -1.0f) << w;
        EXPECT_LT(a, 1.0f) << w;
    }
    // y = x1 + a (u - y1) is H(z) = (a + z^-1) / (1 + a z^-1): |H| = 1, and -90 degrees at the corner.
    const float sr = 48000.0f;
    const float a = kwAllpassCoefficient(1000.0f, 3.1415927f / sr);
    for (float f : {50.0f, 1000.0f, 9000.0f})
    {
        KwAllpassStage stage;
        const int n = 48000;
        std::complex<double> in(0.0, 0.0), out(0.0, 0.0);
        for (int k = 0; k < n; ++k)
        {
            const double ph = 2.0 * 3.141592653589793 * f * k / sr;
            const float x = static_cast<float>(std::sin(ph));
            const float y = stage.run(x, a, 0.0f);
            if (k >= n / 2)
            {
                in += std::polar(static_cast<double>(x), -ph);
                out += std::polar(static_cast<double>(y), -ph);
            }
        }
        const std::complex<double> h = out / in;
        EXPECT_NEAR(std::abs(h), 1.0, 1e-3) << f;
        if (f == 1000.0f)
        {
            EXPECT_NEAR(std::arg(h), -3.141592653589793 / 2.0, 0.01);
        }
    }
}

TEST(KwDelayReadForward, WeighsTheLaterNeighbourByTheFractionAndWrapsAtTheEnd)
{
    const float line[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    struct Case
    {
        float p;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f},
        {0.25f, 1.25f},
        {1.5f, 3.0f},
        {2.75f, 7.0f},
        // j wraps to 0 past the last frame.
        {3.5f, 4.5f},
        // A position that rounding left at the length reads frame 0 with its own fraction.
        {4.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(kwReadForward(line, 4, c.p), c.expected) << c.p;
}
} // namespace

} // namespace KW_TEST_FILE_ID
