/*
 * Checks the four-string resonator reverb. The tests cover how Size sets the base note and the
 * string tunings, and how the sample rate picks power-of-two line lengths. They also cover the
 * alternating equal-power panning, the dry output before the first update, the spectrum of the
 * impulse response, the ceiling on Color below half the rate, and what a lower rate does to the
 * existing line blocks and write index. Each test builds a fresh effect on a KwDelayRig and reads
 * its public fields after setParameter, update, prepare or process.
 */
#include "framework/dsp/library/reverbs/KwPianoverb.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <complex>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwPianoverb, DefaultsTuneFourStringsASemitoneApart)
{
    KwDelayRig rig;
    KwPianoverb e(1, &rig.info, nullptr);
    EXPECT_NEAR(e.baseNote, 46.7676f, 1e-4f);
    // Each frequency is a semitone, about 1.0595 times, above the last: 129.11 / 121.86, for
    // instance.
    const float hz[] = {121.86f, 129.11f, 136.78f, 144.92f};
    const float delays[] = {359.388f, 339.077f, 319.906f, 301.811f};
    // Each fraction is the delay's fractional part plus one: 359.388 gives 1.388.
    const float fractions[] = {1.3883f, 1.0770f, 1.9058f, 1.8105f};
    const float coefficients[] = {-0.16258f, -0.03708f, -0.31172f, -0.28839f};
    const float loss[] = {0.496369f, 0.496572f, 0.496764f, 0.496946f};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(e.stringFrequencies[j], hz[j], 0.01f) << j;
        EXPECT_NEAR(e.tunedDelays[j], delays[j], 2e-3f) << j;
        EXPECT_NEAR(e.tuningFraction[j], fractions[j], 1e-3f) << j;
        EXPECT_NEAR(e.tuningCoefficients[j], coefficients[j], 1e-4f) << j;
        EXPECT_NEAR(e.lossGains[j], loss[j], 2e-6f) << j;
    }
    EXPECT_NEAR(e.tailTime, 3.3729f, 1e-4f);
    EXPECT_NEAR(e.commonCorner, 5.3456f, 1e-3f);
    EXPECT_NEAR(e.commonPole, 0.999239f, 1e-6f);
    EXPECT_NEAR(e.commonGain, 0.00038066f, 1e-8f);
}

TEST(KwPianoverb, SizeEndsAndResoZero)
{
    struct Case
    {
        float size;
        float lowHz, highHz;
        float firstDelay, lastDelay;
    };
    // Size 1 puts the lowest string at 12.98 Hz, note 8 by the formula 8.1758·2^(n/12) used
    // further down, and Size 0 puts it at 1046.5 Hz, note 84. In both cases the top string is
    // three semitones up, a ratio of 1.189.
    for (const Case& c :
         {Case{1.0f, 12.98f, 15.43f, 3395.48f, 2854.85f}, Case{0.0f, 1046.5f, 1244.5f, 39.640f, 32.935f}})
    {
        KwDelayRig rig;
        KwPianoverb e(1, &rig.info, nullptr);
        e.setParameter(0, c.size);
        EXPECT_NEAR(e.stringFrequencies[0], c.lowHz, c.lowHz * 2e-4f) << c.size;
        EXPECT_NEAR(e.stringFrequencies[3], c.highHz, c.highHz * 5e-4f) << c.size;
        EXPECT_NEAR(e.tunedDelays[0], c.firstDelay, c.firstDelay * 2e-5f) << c.size;
        EXPECT_NEAR(e.tunedDelays[3], c.lastDelay, c.lastDelay * 2e-5f) << c.size;
    }
    KwDelayRig rig;
    KwPianoverb e(1, &rig.info, nullptr);
    e.setParameter(3, 0.0f);
    EXPECT_EQ(e.resonatorMix, 0.0f);
    EXPECT_NEAR(e.resoDamping, 14.980684f / 3.9975848f, 1e-5f);
}

TEST(KwPianoverb, LinesArePowersOfTwoAndPanningAlternates)
{
    struct Case
    {
        float rate;
        std::uint32_t length;
    };
    // 44100 and 48000 Hz fit in 65536 frames; 96000 Hz needs the next power of two.
    for (const Case& c : {Case{44100.0f, 65536u}, Case{48000.0f, 65536u}, Case{96000.0f, 131072u}})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwPianoverb e(1, &rig.info, nullptr);
        EXPECT_EQ(e.length, c.length) << c.rate;
        // The mask is the length minus one, so an index wraps with a bitwise and.
        EXPECT_EQ(e.mask, c.length - 1) << c.rate;
        EXPECT_GE(e.lines[0].capacity, c.length) << c.rate;
    }
    KwDelayRig rig;
    KwPianoverb e(1, &rig.info, nullptr);
    // Positions alternate in sign and shrink in magnitude by 0.0625 from string to string.
    const float positions[] = {0.46875f, -0.40625f, 0.34375f, -0.28125f};
    for (int j = 0; j < 4; ++j)
    {
        // Maps a position in −1..1 onto 0..1, and the square-root pair keeps panLeft² + panRight²
        // = 1. For example, 0.46875 gives p = 0.734375, left 0.515 and right 0.857.
        const float p = 0.5f * (positions[j] + 1.0f);
        EXPECT_FLOAT_EQ(e.panLeft[j], std::sqrt(1.0f - p)) << j;
        EXPECT_FLOAT_EQ(e.panRight[j], std::sqrt(p)) << j;
    }
}

TEST(KwPianoverb, DryUntilTheFirstUpdateThenTheMixRampsWithinATick)
{
    KwDelayRig rig;
    KwPianoverb e(1, &rig.info, nullptr);
    std::vector<float> l(200), r(200);
    for (int k = 0; k < 200; ++k)
    {
        l[static_cast<std::size_t>(k)] = std::sin(0.1f * static_cast<float>(k));
        r[static_cast<std::size_t>(k)] = -l[static_cast<std::size_t>(k)];
    }
    const std::vector<float> inL = l, inR = r;
    // Before update the block comes back bit for bit as it went in.
    e.process(l.data(), r.data(), 200);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    e.process(l.data(), r.data(), 0);
    // Zero and negative frame counts leave the buffers alone.
    e.process(l.data(), r.data(), -3);
    EXPECT_EQ(l, inL);
    e.update();
    e.process(l.data(), r.data(), 200);
    EXPECT_NEAR(e.mixCurrent, 0.8599f, 1e-5f);
}

// The strings ring at their notes: the wet response to an impulse, at Size 0.5, peaks at the four string
// frequencies (a semitone apart from note 46).
TEST(KwPianoverb, ImpulseResponseRingsAtTheStringFrequencies)
{
    KwDelayRig rig;
    KwPianoverb e(1, &rig.info, nullptr);
    e.setParameter(0, 0.5f);
    e.setParameter(1, 0.8f);
    e.setParameter(3, 0.0f);
    // A resonator mix of zero (see the reso check above) and a fully wet mix leave only the
    // strings in the output.
    e.setMix(1.0f);
    KwDelayRig::settle(e, 10);
    const std::size_t n = 44100;
    std::vector<float> imp = KwDelayRig::impulse(n), l, r;
    KwDelayRig::run(e, imp, l, r);
    // DFT magnitude of the summed channels at one frequency over the whole second.
    auto level = [&](double hz)
    {
        std::complex<double> acc = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            acc +=
                static_cast<double>(l[k] + r[k]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(k) / 44100.0);
        return std::abs(acc);
    };
    for (int j = 0; j < 4; ++j)
    {
        const double f = e.stringFrequencies[j];
        // At Size 0.5 the strings sit at notes 46 to 49.
        EXPECT_NEAR(f, 8.1758 * std::pow(2.0, (46.0 + j) / 12.0), 0.02 * f) << j;
        // A half-semitone away the response is far below the string's own frequency.
        EXPECT_GT(level(f), 4.0 * level(f * std::pow(2.0, 0.5 / 12.0))) << j;
        EXPECT_GT(level(f), 4.0 * level(f * std::pow(2.0, -0.5 / 12.0))) << j;
    }
}
} // namespace

namespace
{
// At 11050 Hz Color from 0.79 up (5525 Hz and more) lies beyond half the rate: the band-pass stays a band-pass below
// the ceiling instead of turning its tangent negative.
TEST(KwPianoverb, ColorAboveHalfTheRateIsHeldBelowIt)
{
    KwDelayRig rig;
    // Half of 11050 is 5525 Hz, so the upper Color values land above it.
    rig.info.setSampleRate(11050.0f);
    KwPianoverb e(1, &rig.info, nullptr);
    for (float color : {0.5f, 0.85f, 0.9f, 1.0f})
    {
        e.setParameter(2, color);
        // A positive tangent and a positive, finite gain show that the band-pass kept its form for
        // every Color tried.
        EXPECT_GT(e.colorTangent, 0.0f) << color;
        EXPECT_GT(1.0f / e.resonatorGain, 0.0f) << color;
    }
    e.setParameter(2, 0.9f);
    e.setParameter(3, 1.0f);
    e.setMix(1.0f);
    std::vector<float> in(22050), l, r;
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = (k / 50) % 2 ? 1.0f : -1.0f;
    KwDelayRig::run(e, in, l, r);
    for (std::size_t k = 0; k < l.size(); ++k)
        ASSERT_TRUE(std::isfinite(l[k]) && std::fabs(l[k]) < 64.0f) << k << " " << l[k];
}
} // namespace

namespace
{
// Back from 96 kHz to 44.1 kHz the lines keep their blocks: the write index left beyond the new length still
// writes inside the block, then the mask brings it below the new length.
TEST(KwPianoverb, ALowerRateKeepsTheBlocksAndWrapsTheWriteIndexAtItsNextAdvance)
{
    KwDelayRig rig;
    rig.info.setSampleRate(96000.0f);
    KwPianoverb e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    std::vector<float> in(100000, 0.25f), l, r;
    KwDelayRig::run(e, in, l, r);
    // At 96 kHz the line holds 131072 frames, so the index can get past 65536 there.
    ASSERT_GT(e.writeIndex, 65536u);
    const float* block = e.lines[0].data;
    const std::uint32_t w = e.writeIndex;
    rig.info.setSampleRate(44100.0f);
    // Preparing at 44.1 kHz halves the length but keeps the allocated block and leaves the write
    // index where it was.
    e.prepare();
    EXPECT_EQ(e.lines[0].data, block);
    EXPECT_EQ(e.length, 65536u);
    EXPECT_EQ(e.writeIndex, w);
    float lf = 0.5f, rf = 0.5f;
    e.process(&lf, &rf, 1);
    // The next advance wraps through the new mask: if w were 100000, the index would become 100001
    // & 65535 = 34465.
    EXPECT_EQ(e.writeIndex, (w + 1) & 65535u);
    EXPECT_TRUE(std::isfinite(lf) && std::isfinite(rf));
}
} // namespace

} // namespace KW_TEST_FILE_ID
