// Exact figures of the lo-fi family's degraders and the pitch shifter: KwBitCrushVorn, KwLofi, KwLofizer and
// KwPitcher.
#include "framework/core/KwRandom.h"
#include "framework/dsp/library/lofi/KwBitCrushVorn.h"
#include "framework/dsp/library/lofi/KwLofi.h"
#include "framework/dsp/library/lofi/KwLofizer.h"
#include "framework/dsp/library/lofi/KwPitcher.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <set>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
std::vector<float> ramp(std::size_t frames, float from, float to)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = from + (to - from) * static_cast<float>(k) / static_cast<float>(frames - 1);
    return v;
}

std::vector<float> sine(std::size_t frames, float amplitude, double hz, double rate = 44100.0)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
    return v;
}

// Zero crossings per second of the part of v from `from` on, over two: the frequency of a clean tone.
double crossingHz(const std::vector<float>& v, std::size_t from, double rate = 44100.0)
{
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t k = from + 1; k < v.size(); ++k)
        if ((v[k - 1] < 0.0f) != (v[k] < 0.0f))
        {
            if (crossings == 0)
                first = k;
            last = k;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * 0.5 * rate / static_cast<double>(last - first) : 0.0;
}

TEST(KwBitCrushVorn, QuantisesToItsStepByTruncation)
{
    KwDelayRig rig;
    KwBitCrushVorn c(1, &rig.info);
    ASSERT_EQ(rig.effects.size(), 1u);
    // The constructor's values: step 1e-6, increment 0.2125 (k = 17).
    EXPECT_DOUBLE_EQ(c.quantisationStep(), 1e-6);
    EXPECT_FLOAT_EQ(c.phaseIncrement(), 0.2125f);
    EXPECT_EQ(c.getDefaultValue(0), 0.5f);
    struct Case
    {
        float bit;
        double step;
    };
    const Case cases[] = {{1.0f, 0.125}, {0.5f, 0.0625}, {0.0f, 1e-6}, {-3.0f, 1e-6}, {0.08f, 0.01}};
    for (const Case& k : cases)
    {
        c.setParameter(0, k.bit);
        EXPECT_NEAR(c.quantisationStep(), k.step, k.step * 1e-6) << k.bit;
    }
    // "bit" 1, a new sample every frame: every output is a multiple of 0.125, truncated toward zero.
    c.setParameter(0, 1.0f);
    c.setParameter(1, 1.0f);
    std::vector<float> in = ramp(2001, -1.0f, 1.0f), l, r;
    KwDelayRig::run(c, in, l, r);
    std::set<float> levels;
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        ASSERT_EQ(l[k], 0.125f * std::trunc(in[k] / 0.125f)) << k;
        levels.insert(l[k]);
    }
    EXPECT_EQ(levels.size(), 17u);
}

TEST(KwBitCrushVorn, HoldsAtThePhaseRate)
{
    struct Case
    {
        float srate;
        float rate;
        int frames; // frames between new samples
    };
    const Case cases[] = {{1.0f, 44100.0f, 1}, {0.0f, 44100.0f, 80}, {0.5f, 44100.0f, 2}, {0.0125f, 22050.0f, 40}};
    for (const Case& k : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(k.rate);
        KwBitCrushVorn c(1, &rig.info);
        c.setParameter(1, k.srate);
        std::vector<float> in = ramp(4000, 0.0f, 1.0f), l, r;
        KwDelayRig::run(c, in, l, r);
        int changes = 0;
        for (std::size_t i = 1000; i < l.size(); ++i)
            changes += l[i] != l[i - 1] ? 1 : 0;
        EXPECT_NEAR(3000.0 / changes, k.frames, 0.05 * k.frames) << k.srate << " at " << k.rate;
    }
}

TEST(KwBitCrushVorn, RateChangeAloneKeepsTheIncrementAndMixZeroPassesTheInput)
{
    KwDelayRig rig;
    KwBitCrushVorn c(1, &rig.info);
    c.setParameter(1, 1.0f);
    rig.info.setSampleRate(88200.0f);
    for (KwEffect* e : rig.effects)
        e->prepare();
    EXPECT_FLOAT_EQ(c.rateRatio(), 0.5f);
    EXPECT_FLOAT_EQ(c.phaseIncrement(), 1.0f);
    c.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(c.phaseIncrement(), 0.5f);
    c.setParameter(0, 1.0f);
    c.setMix(0.0f);
    std::vector<float> in = ramp(500, -1.0f, 1.0f), l, r;
    KwDelayRig::run(c, in, l, r);
    EXPECT_EQ(l, in);
}

TEST(KwLofi, ClearedStateAndParameterFigures)
{
    KwDelayRig rig;
    KwLofi f(1, &rig.info);
    // After construction: step 1.0, every frame sampled, no noise, distortion 0.5, four filters registered.
    EXPECT_EQ(f.quantisationStep(), 1.0f);
    EXPECT_EQ(f.holdLength(), 0);
    EXPECT_EQ(rig.list.size(), 16u);
    f.setParameter(0, 1.0f);
    f.setParameter(1, 1.0f);
    f.setParameter(2, 0.5f);
    f.setParameter(3, 0.25f);
    EXPECT_FLOAT_EQ(f.quantisationStep(), 0.35f);
    EXPECT_EQ(f.holdLength(), 80);
    EXPECT_FLOAT_EQ(f.noiseAmount(), 0.25f);
    EXPECT_FLOAT_EQ(f.distortionAmount(), 0.25f);
    f.setParameter(1, 0.0249f);
    EXPECT_EQ(f.holdLength(), 1);
    char text[KwEffect::kDisplayTextSize] = "x";
    f.getParameterDisplay(0, 0.5f, text);
    EXPECT_STREQ(text, " 16");
    f.getParameterDisplay(2, 0.5f, text);
    EXPECT_STREQ(text, "50.00");
    f.clear();
    EXPECT_EQ(f.quantisationStep(), 1.0f);
    EXPECT_EQ(f.distortionAmount(), 0.5f);
}

TEST(KwLofi, ClipperKneeAndJump)
{
    struct Case
    {
        float h;
        float out;
    };
    const Case cases[] = {{0.0f, 0.0f},       {1.0f, 0.875f},  {2.5f, 1.71875f},
                          {-2.5f, -1.71875f}, {2.5001f, 2.5f}, {-9.0f, -2.5f}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(KwLofi::clip(k.h), k.out) << k.h;
}

// Fully wet, no distortion: the quantiser's truncation to multiples of 0.35 and the hold of 80 frames.
TEST(KwLofi, QuantisesAndHolds)
{
    KwDelayRig rig;
    KwLofi f(1, &rig.info);
    f.setParameter(0, 1.0f);
    f.setParameter(1, 1.0f);
    f.setParameter(2, 0.0f);
    f.setParameter(3, 0.0f);
    f.setMix(1.0f);
    std::vector<float> in = ramp(800, -1.0f, 1.0f), l(in), r(in);
    f.process(l.data(), r.data(), 800);
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        const std::size_t taken = k - k % 80;
        ASSERT_FLOAT_EQ(l[k], 0.35f * std::trunc((in[taken] + 1e-10f) / 0.35f)) << k;
    }
}

TEST(KwLofi, FullNoiseReplacesTheInputAndWetZeroLeavesTheGeneratorAlone)
{
    KwDelayRig rig;
    KwLofi f(1, &rig.info);
    f.setParameter(0, 0.0f);
    f.setParameter(2, 1.0f);
    f.setParameter(3, 0.0f);
    f.setMix(1.0f);
    const std::int32_t seed = KwRandom::seed();
    std::vector<float> l(64, 0.7f), r(64, -0.3f);
    f.process(l.data(), r.data(), 64);
    std::int32_t s = seed;
    for (std::size_t k = 0; k < l.size(); ++k)
    {
        s = KwRandom::step(s);
        const float n = static_cast<float>(s) * 4.656613e-10f;
        ASSERT_FLOAT_EQ(l[k], n) << k;
        ASSERT_FLOAT_EQ(r[k], 1.0f - n) << k;
    }
    EXPECT_EQ(KwRandom::seed(), s);
    f.setMix(0.0f);
    std::vector<float> quiet(64, 0.25f), copy(quiet);
    f.process(quiet.data(), copy.data(), 64);
    EXPECT_EQ(KwRandom::seed(), s);
    EXPECT_EQ(quiet, std::vector<float>(64, 0.25f));
}

// The alternate block is fully wet whatever the mix, with its noise from the C runtime's generator.
TEST(KwLofi, AlternateProcessIsFullyWet)
{
    KwDelayRig rig;
    KwLofi f(1, &rig.info);
    f.setParameter(0, 0.0f);
    f.setParameter(2, 0.0f);
    f.setParameter(3, 0.0f);
    f.setMix(0.0f);
    std::vector<float> in = ramp(300, -0.9f, 0.9f), l(in), r(in);
    f.processAlternate(l.data(), r.data(), 300);
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_FLOAT_EQ(l[k], in[k] + 1e-10f) << k;
    f.setParameter(2, 1.0f);
    f.processAlternate(l.data(), r.data(), 300);
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        ASSERT_GE(l[k], -1.0f);
        ASSERT_LE(l[k], 1.0f);
        ASSERT_FLOAT_EQ(r[k], 1.0f - l[k]);
    }
}

TEST(KwLofizer, LevelsIncrementAndDrive)
{
    KwDelayRig rig;
    KwLofizer z(1, &rig.info, nullptr);
    struct Case
    {
        float crush;
        float levels;
    };
    const Case cases[] = {{0.0f, 10005.0f}, {1e-6f, 5.0f + 100.0f}, {1.0f, 6.0f}, {0.5f, 5.0f + std::pow(10.0f, 0.5f)}};
    for (const Case& k : cases)
    {
        z.setParameter(1, k.crush);
        EXPECT_NEAR(z.levels(), k.levels, k.levels * 1e-4f) << k.crush;
    }
    z.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(z.phaseIncrement(), 0.01f);
    z.setParameter(0, 0.0f);
    EXPECT_FLOAT_EQ(z.phaseIncrement(), 1.01f);
    z.setParameter(3, 1.0f);
    EXPECT_FLOAT_EQ(z.drive(), 13.0f);
    EXPECT_FLOAT_EQ(z.compensation(), 0.3333f);
    z.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(z.sineFrequency(), 0.50005f * 44100.0f);
    // The blockers: pi x 33 / rate through the tangent series.
    const float x = 33.0f * 3.14159f / 44100.0f;
    const float g = x + x * x * x * (1.333333f * x * x + 0.333333f);
    EXPECT_FLOAT_EQ(z.blockerC0(), 1.0f / (1.0f + g));
    EXPECT_FLOAT_EQ(z.blockerC1(), g - 1.0f);
}

TEST(KwLofizer, TheMixGlidesInOverAFewTicks)
{
    KwDelayRig rig;
    KwLofizer z(1, &rig.info, nullptr);
    // setMix glides over 22 ms of ticks (about 4.85 ticks at 44100 Hz) and the tick ramp follows.
    z.setMix(1.0f);
    KwDelayRig::settle(z, 8);
    EXPECT_FLOAT_EQ(z.mixCurrent(), 1.0f);
}

// "reduct" 1: one new sample about every 200 frames; the wet output changes only through its blockers in between.
TEST(KwLofizer, SilenceIsSilentAndReductionHolds)
{
    KwDelayRig rig;
    KwLofizer z(1, &rig.info, nullptr);
    z.setMix(1.0f);
    std::vector<float> silence(4000, 0.0f), l, r;
    KwDelayRig::run(z, silence, l, r);
    for (float x : l)
        ASSERT_EQ(x, 0.0f);
    z.setParameter(0, 1.0f);
    z.setParameter(2, 0.0f);
    z.setParameter(3, 0.0f);
    std::vector<float> in = ramp(4000, 0.1f, 0.9f);
    KwDelayRig::run(z, in, l, r);
    // Sample instants are 200 frames apart: the held value jumps there, so the second difference of the output
    // is largest at multiples of 200 frames from the first one.
    std::vector<std::size_t> jumps;
    for (std::size_t k = 2000; k + 1 < l.size(); ++k)
        if (std::fabs(l[k] - l[k - 1]) > 10.0f * std::fabs(l[k + 1] - l[k]) && std::fabs(l[k] - l[k - 1]) > 1e-3f)
            jumps.push_back(k);
    // The phase restarts at 0 once it reaches 2: a cycle of 200 steps of 0.01, 201 as single-precision sums
    // fall short of 2.
    std::size_t period = 0;
    for (float phase = 0.0f; phase < 2.0f; phase += 0.01f)
        ++period;
    EXPECT_EQ(period, 201u);
    ASSERT_GE(jumps.size(), 3u);
    for (std::size_t i = 1; i < jumps.size(); ++i)
        EXPECT_EQ(jumps[i] - jumps[i - 1], period);
}

TEST(KwPitcher, SpeedsDisplaysAndTheSmallestConstructor)
{
    KwDelayRig rig;
    KwPitcher p(1, &rig.info);
    EXPECT_STREQ(p.effectName, "Pitcher");
    EXPECT_EQ(p.parameterCount, 1);
    EXPECT_EQ(rig.list.size(), 2u);
    EXPECT_EQ(rig.list[0].bytes, 1025u * 4u);
    EXPECT_EQ(p.writeIndex(), 512);
    struct Case
    {
        float v;
        float speed;
        const char* text;
    };
    const Case cases[] = {{0.5f, 0.0f, "0.00"}, {1.0f, 1.0f, "12.00"}, {0.0f, -0.5f, "-12.00"}, {0.75f, 0.5f, "6.00"}};
    for (const Case& k : cases)
    {
        p.setParameter(0, k.v);
        EXPECT_FLOAT_EQ(p.speedValue(), k.speed);
        char text[KwEffect::kDisplayTextSize] = "";
        p.getParameterDisplay(0, k.v, text);
        EXPECT_STREQ(text, k.text);
    }
    EXPECT_EQ(p.isBipolarParameter(0), 1);
    EXPECT_EQ(p.isBipolarParameter(1), 0);
    p.setOption(7, 3);
    EXPECT_TRUE(p.optionFlag());
    p.clear();
    EXPECT_FALSE(p.optionFlag());
}

// Octave up and down: a 441 Hz sine comes out at 882 Hz and 220.5 Hz (the taps read at 1 + speed); at 0.5 the
// pitch stays.
TEST(KwPitcher, ShiftsBySpeedPlusOne)
{
    struct Case
    {
        float v;
        double ratio;
    };
    const Case cases[] = {{0.5f, 1.0}, {1.0f, 2.0}, {0.0f, 0.5}};
    for (const Case& k : cases)
    {
        KwDelayRig rig;
        KwPitcher p(1, &rig.info);
        p.setParameter(0, k.v);
        p.setMix(1.0f);
        std::vector<float> in = sine(44100, 0.5f, 441.0), l, r;
        KwDelayRig::run(p, in, l, r);
        // The crossfade seams disturb a few crossings; the count over a second holds the pitch.
        EXPECT_NEAR(crossingHz(l, 2000), 441.0 * k.ratio, 441.0 * k.ratio * 0.03) << k.v;
        EXPECT_EQ(l, r);
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
