// Exact figures of the groove delay and the envelope-driven pitch delay.
#include "framework/dsp/library/delays/KwDynPitchDelay.h"
#include "framework/dsp/library/delays/KwGrooveDelay.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwGrooveDelay, MainTapSettlesOnTheNoteLengthAfter16Milliseconds)
{
    KwDelayRig rig; // 120 BPM, 44100 Hz
    KwGrooveDelay d(1, &rig.info, nullptr);
    d.setOption(0, 6); // "1/8": 2 sixteenths, 0.25 s
    EXPECT_FLOAT_EQ(d.leftSeconds(), 0.25f);
    // 16 ms of 200-frame ticks is 3.528 ticks: the glide lands at the 4th.
    const float target = 0.25f * 44100.0f - 1.0f;
    EXPECT_EQ(d.leftState().mainGlide.target, target);
    for (int k = 0; k < 3; ++k)
    {
        d.update();
        EXPECT_LT(d.leftState().mainGlide.current, target) << k;
    }
    d.update();
    EXPECT_EQ(d.leftState().mainGlide.current, target);
    KwDelayRig::settle(d, 4);
    EXPECT_NEAR(d.leftState().mainDelay, target, 0.05f);
    // The groove tap at ratio index 5 (1.333).
    EXPECT_FLOAT_EQ(d.leftState().grooveGlide.target, 0.25f * 44100.0f * 1.333f - 1.0f);
}

TEST(KwGrooveDelay, LengthsAreHeldBelowOneSecondAndOptionsToTheirTables)
{
    KwDelayRig rig;
    rig.info.setTempo(60.0);
    KwGrooveDelay d(1, &rig.info, nullptr);
    d.tempoChanged();
    d.setOption(0, 14); // "1/1" at 60 BPM is 4 s
    EXPECT_EQ(d.leftState().mainGlide.target, 44100.0f - 3.0f);
    d.setOption(1, 99); // held to 14
    EXPECT_EQ(d.rightState().mainGlide.target, 44100.0f - 3.0f);
    d.setOption(1, 3); // "1/16": 0.25 s at 60 BPM
    const float sixteenth = d.rightState().mainGlide.target;
    EXPECT_EQ(sixteenth, 0.25f * 44100.0f - 1.0f);
    d.setOption(1, -1); // negative keeps the previous length
    EXPECT_EQ(d.rightState().mainGlide.target, sixteenth);
    KwStringList names;
    d.getOptionValueNames(0, names);
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[6], "1/8");
    EXPECT_EQ(names[14], "1/1");
    names.clear();
    d.getOptionValueNames(3, names);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[5], "1.33");
    names.clear();
    d.getOptionValueNames(4, names);
    EXPECT_TRUE(names.empty());
}

TEST(KwGrooveDelay, MixToneAndDisplays)
{
    KwDelayRig rig;
    KwGrooveDelay d(1, &rig.info, nullptr);
    d.setMix(0.5f);
    EXPECT_FLOAT_EQ(d.mixTargetValue(), 0.25f) << "wet sin(pi/8), dry sin(3 pi/8) once it arrives";
    d.setParameter(3, 0.0f);
    EXPECT_FLOAT_EQ(d.stereoTargetValue(), 0.5f);
    d.setParameter(2, 0.5f); // flat shelf
    const KwBiquadCoefficients& c = d.shelfCoefficients();
    EXPECT_FLOAT_EQ(c.b0, 1.0f);
    EXPECT_FLOAT_EQ(c.b1, c.a1);
    EXPECT_FLOAT_EQ(c.b2, c.a2);
    EXPECT_EQ(d.postGainValue(), 1.0f);
    d.setParameter(2, 0.0f); // darker: the shelf boosts the lows by 6 dB and the post gain takes 6 dB off
    EXPECT_NEAR(d.postGainValue(), 0.5012f, 1e-3f);
    EXPECT_NEAR(20.0 * std::log10(d.shelfCoefficients().magnitudeAt(20.0, 44100.0)), 6.0, 0.1);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Every index but 0 shows a percent, indices outside the four parameters too.
    const Case cases[] = {{0, 0.0f, "1"},     {0, 1.0f, "1000"},   {1, 0.35f, "35.0 %"}, {2, 0.5f, "50.0 %"},
                          {3, 1.0f, "100 %"}, {4, 0.5f, "50.0 %"}, {-1, 0.0f, "0.00 %"}, {1000, 1.0f, "100 %"}};
    char text[KwEffect::kDisplayTextSize];
    for (const Case& k : cases)
    {
        d.getParameterDisplay(k.index, k.value, text);
        EXPECT_STREQ(text, k.text) << k.index << " " << k.value;
    }
}

// The dither draws from the context's seed word: one step (x 16807, wrapping) at construction and one per frame,
// so the instance's effects share one sequence and a context given the same seed repeats the output.
TEST(KwGrooveDelay, DitherDrawsFromTheContextsSeed)
{
    auto advanced = [](std::uint32_t seed, int steps)
    {
        for (int k = 0; k < steps; ++k)
            seed *= 16807u;
        return seed;
    };
    KwDelayRig rig;
    rig.info.librarySeed = 0x9E3779B9u;
    KwGrooveDelay d(1, &rig.info, nullptr);
    EXPECT_EQ(rig.info.librarySeed, advanced(0x9E3779B9u, 1));
    d.setMix(1.0f);
    std::vector<float> in(1000, 0.0f), l, r;
    in[0] = 0.5f;
    KwDelayRig::run(d, in, l, r);
    EXPECT_EQ(rig.info.librarySeed, advanced(0x9E3779B9u, 1001));

    // Silence through a second instance: the dither is all it feeds back, so the output follows the seed.
    auto silentRun = [](std::uint32_t seed)
    {
        KwDelayRig other;
        other.info.librarySeed = seed;
        KwGrooveDelay e(1, &other.info, nullptr);
        e.setParameter(0, 1.0f);
        e.setOption(0, 0);
        e.setOption(1, 0);
        e.setMix(1.0f);
        std::vector<float> silence(22050, 0.0f), left, right;
        KwDelayRig::run(e, silence, left, right);
        return left;
    };
    const std::vector<float> first = silentRun(12345u), again = silentRun(12345u), other = silentRun(54321u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(KwGrooveDelay, StereoZeroSendsBothTapsEquallyToBothSides)
{
    KwDelayRig rig;
    KwGrooveDelay d(1, &rig.info, nullptr);
    d.setParameter(3, 0.0f);
    d.setParameter(0, 0.0f);
    d.setMix(1.0f);
    KwDelayRig::settle(d, 30);
    std::vector<float> in(20000, 0.0f), l, r;
    in[0] = 0.5f;
    KwDelayRig::run(d, in, l, r);
    double energy = 0.0;
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        EXPECT_NEAR(l[k], r[k], 1e-6f) << k;
        energy += std::fabs(static_cast<double>(l[k]));
    }
    EXPECT_GT(energy, 0.1) << "an echo was heard";
}

TEST(KwDynPitchDelay, LinesArePowersOfTwoFromTheRate)
{
    struct Case
    {
        float rate;
        std::uint32_t length;
    };
    // 48000 Hz gives 2089795 frames, just below 2^21.
    const Case cases[] = {{44100.0f, 2097152u}, {48000.0f, 2097152u}, {96000.0f, 4194304u}, {11050.0f, 524288u}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwDynPitchDelay d(1, &rig.info, nullptr);
        EXPECT_EQ(d.lineLength(), c.length) << c.rate;
        EXPECT_EQ(d.lineMask(), c.length - 1) << c.rate;
    }
}

TEST(KwDynPitchDelay, RateSetsFollowerAndRelease)
{
    KwDelayRig rig;
    KwDynPitchDelay d(1, &rig.info, nullptr);
    struct Case
    {
        float value;
        float hz;
        float ms;
    };
    const Case cases[] = {{0.0f, 4.0879f, 3981.07f}, {1.0f, 25.9565f, 39.8107f}};
    for (const Case& c : cases)
    {
        d.setParameter(3, c.value);
        EXPECT_NEAR(d.followerHz(), c.hz, 1e-3f) << c.value;
        EXPECT_NEAR(d.releaseMs(), c.ms, c.ms * 1e-5f) << c.value;
    }
    d.setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(d.delayTargetFrames(), (4.0f * 0.25f + 0.0125f) * rig.info.samplesPerBeat);
}

TEST(KwDynPitchDelay, SilenceKeepsTheTimeAndNegativeInputNoEnvelope)
{
    KwDelayRig rig;
    rig.info.setTempo(105.0); // 25200 frames per beat
    KwDynPitchDelay d(1, &rig.info, nullptr);
    d.setParameter(0, 0.25f); // 1.0125 beats: 25515 frames
    d.setParameter(1, 0.0f);
    d.setParameter(2, 0.0f); // no envelope
    KwDelayRig::settle(d, 2);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(26000), l, r);
    EXPECT_EQ(KwDelayRig::peakIndex(l), 25515u);
    // The line holds the DC-blocked, saturated impulse: y / (1 + y^2.5)^0.4, about 0.757 for y near 1.
    EXPECT_NEAR(l[25515], 0.757f, 0.01f);
    EXPECT_EQ(KwDelayRig::peakIndex(r), 25516u) << "the right output is one frame later";

    d.setParameter(2, 1.0f);
    KwDelayRig::run(d, std::vector<float>(2000, -0.8f), l, r);
    EXPECT_EQ(d.envelopeValue(), 0.0f) << "signed inputs below 0 raise no envelope";
}

TEST(KwDynPitchDelay, AStretchPastTheLineWrapsThroughTheMask)
{
    // The read position goes below zero once (1 + e) x delay exceeds the write position plus a line; it is wrapped
    // before any conversion to unsigned, never converted from a negative float.
    struct Case
    {
        float position;
        std::int64_t index;
        float t;
    };
    const Case cases[] = {{5.25f, 5, 0.25f}, {-1.25f, -2, 0.75f}, {-0.5f, -1, 0.5f}, {0.0f, 0, 0.0f}};
    for (const Case& c : cases)
    {
        const KwDynPitchDelay::ReadSplit s = KwDynPitchDelay::splitReadPosition(c.position);
        EXPECT_EQ(s.index, c.index) << c.position;
        EXPECT_FLOAT_EQ(s.t, c.t) << c.position;
    }
    EXPECT_EQ(KwDynPitchDelay::splitReadPosition(std::nanf("")).index, 0);

    // Four beats at 45 BPM stretched nine times reach far past the 2^21-frame line.
    KwDelayRig rig;
    rig.info.setTempo(45.0);
    KwDynPitchDelay d(1, &rig.info, nullptr);
    d.tempoChanged();
    d.setParameter(0, 1.0f);
    d.setParameter(2, 1.0f);
    d.setParameter(3, 1.0f);
    std::vector<float> l, r;
    KwDelayRig::run(d, std::vector<float>(20000, 1.0f), l, r);
    ASSERT_GT(d.followerOutput(), 7.0f);
    ASSERT_LT(20000.0f - (1.0f + d.followerOutput()) * d.currentDelay() + static_cast<float>(d.lineLength()), 0.0f)
        << "the read position is below zero";
    for (std::size_t k = 0; k < l.size(); ++k)
        ASSERT_TRUE(std::isfinite(l[k]) && std::isfinite(r[k])) << k;
}
} // namespace

namespace
{
// Peak of a channel over a run with the left input alone.
float peakOf(const std::vector<float>& v)
{
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

TEST(KwGrooveDelay, RotateOneKeepsTheLinesApartAndZeroCrossesThem)
{
    struct Case
    {
        float rotate;
        bool rightHearsLeft;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.0f, true}})
    {
        KwDelayRig rig;
        KwGrooveDelay d(1, &rig.info, nullptr);
        d.setParameter(1, c.rotate);
        d.setParameter(3, 1.0f); // each line's tap on its own side
        d.setOption(0, 3);       // "1/16": short echoes
        d.setOption(1, 3);
        d.setMix(1.0f);
        KwDelayRig::settle(d, 30);
        std::vector<float> left(30000, 0.0f), right(30000, 0.0f);
        left[0] = 1.0f;
        for (std::size_t done = 0; done < left.size(); done += 200)
        {
            d.update();
            d.process(left.data() + done, right.data() + done, 200);
        }
        EXPECT_GT(peakOf(left), 0.3f) << c.rotate;
        if (c.rightHearsLeft)
            EXPECT_GT(peakOf(right), 0.1f) << c.rotate;
        else
            EXPECT_LT(peakOf(right), 0.01f) << "only the dither reaches the right line";
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
