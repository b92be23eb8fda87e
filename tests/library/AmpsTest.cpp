// The amps family: KwModelAmpA's tuned coefficients and saturation, KwMetalAmp's gains and clipper, KwAmp's
// gain ramp, pan and gate. Harmonics are measured on the steady output of a 441 Hz sine (100 frames a period).
#include "framework/dsp/library/amps/KwAmp.h"
#include "framework/dsp/library/amps/KwMetalAmp.h"
#include "framework/dsp/library/amps/KwModelAmpA.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
std::vector<float> sine(std::size_t frames, float amplitude, double hz = 441.0, double rate = 44100.0)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
    return v;
}

// Amplitude of harmonic h of 441 Hz (h = 0: the mean) over the last `frames` frames of v (whole periods).
double harmonic(const std::vector<float>& v, int h, std::size_t frames = 22000)
{
    double re = 0.0, im = 0.0;
    const std::size_t from = v.size() - frames;
    for (std::size_t k = from; k < v.size(); ++k)
    {
        const double a = 2.0 * M_PI * h * 441.0 * static_cast<double>(k - from) / 44100.0;
        re += v[k] * std::cos(a);
        im += v[k] * std::sin(a);
    }
    const double scale = h == 0 ? 1.0 : 2.0;
    return scale * std::sqrt(re * re + im * im) / static_cast<double>(frames);
}

TEST(KwModelAmpA, TableCoefficientsByRate)
{
    struct Case
    {
        float rate;
        float position;
        float k[4];
    };
    const Case cases[] = {
        {44100.0f, 2.2676f, {0.47011f, 0.47304f, 1.32723f, 0.67404f}},
        {48000.0f, 2.0833f, {0.43298f, 0.47695f, 1.23516f, 0.76678f}},
        {96000.0f, 1.0417f, {0.22359f, 0.49926f, 0.72267f, 1.28289f}},
        // Inside the table: c = 4, w = 0.5351.
        {22050.0f,
         4.5351f,
         {0.781283f + 0.5351f * (0.946391f - 0.781283f), 0.42664f + 0.5351f * (0.396649f - 0.42664f), 1.5076f,
          0.493237f}},
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwModelAmpA amp(1, &rig.info, nullptr);
        EXPECT_NEAR(amp.tablePosition(), c.position, 1e-4f) << c.rate;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(amp.coefficient(i), c.k[i], 2e-5f) << c.rate << " k" << i + 1;
    }
}

TEST(KwModelAmpA, DriveAndOutputTargets)
{
    KwDelayRig rig;
    KwModelAmpA amp(1, &rig.info, nullptr);
    // Default 0.56: +32.88 dB x 1.527575 and -7.4 dB x 0.707 x 0.8.
    EXPECT_NEAR(amp.driveTarget(), 67.298f, 0.01f);
    EXPECT_NEAR(amp.outputTarget(), 0.24127f, 1e-5f);
    amp.setParameter(0, 0.0f);
    EXPECT_NEAR(amp.driveTarget(), 1.995262f * 1.527575f, 1e-4f);
    EXPECT_NEAR(amp.outputTarget(), 1.122018f * 0.5656f, 1e-5f);
    amp.setParameter(0, 1.0f);
    EXPECT_NEAR(amp.driveTarget(), 501.187f * 1.527575f, 0.05f);
    EXPECT_NEAR(amp.outputTarget(), 0.199526f * 0.5656f, 1e-5f);
}

TEST(KwModelAmpA, SaturationCurve)
{
    // E(0) is about 0.971; the curve passes through 0, tends to +-1 and bends harder for negative values.
    EXPECT_NEAR(KwModelAmpA::fastExp(0.0f), 0.9710f, 1e-3f);
    EXPECT_NEAR(KwModelAmpA::fastExp(1.0f), std::exp(1.0f), 0.1f);
    EXPECT_EQ(KwModelAmpA::saturate(0.0f), 0.0f);
    EXPECT_NEAR(KwModelAmpA::saturate(20.0f), 1.0f, 1e-3f);
    // Negative values go beyond -1 before they settle: -exp(|o| E(-0.75 sqrt|o|)), about -2.14 at -20.
    EXPECT_NEAR(KwModelAmpA::saturate(-20.0f), -2.14f, 0.01f);
    for (float o : {0.25f, 0.5f, 1.0f, 2.0f, 20.0f})
    {
        EXPECT_GT(KwModelAmpA::saturate(o), 0.0f);
        EXPECT_GT(-KwModelAmpA::saturate(-o), KwModelAmpA::saturate(o)) << o;
    }
}

// A driven sine: odd and even harmonics (the curve is not symmetric), no DC, the right input ignored, and a
// constant input settling to 0.
TEST(KwModelAmpA, DistortsWithEvenHarmonicsAndPassesNoDc)
{
    KwDelayRig rig;
    KwModelAmpA amp(1, &rig.info, nullptr);
    std::vector<float> l = sine(66150, 0.3f), r(l.size(), 0.9f);
    for (std::size_t done = 0; done < l.size(); done += 200)
    {
        amp.update();
        amp.process(l.data() + done, r.data() + done, static_cast<int>(std::min<std::size_t>(200, l.size() - done)));
    }
    EXPECT_EQ(l, r);
    const double h1 = harmonic(l, 1);
    EXPECT_GT(h1, 0.05);
    EXPECT_GT(harmonic(l, 2), 0.01 * h1);
    EXPECT_GT(harmonic(l, 3), 0.01 * h1);
    EXPECT_LT(harmonic(l, 0), 1e-4 * h1);
    std::vector<float> dc(44100, 0.4f), dl, dr;
    KwModelAmpA still(1, &rig.info, nullptr);
    KwDelayRig::run(still, dc, dl, dr);
    EXPECT_LT(std::fabs(dl.back()), 1e-5f);
    // setMix changes nothing.
    still.setMix(0.0f);
    KwDelayRig::run(still, dc, dl, dr);
    EXPECT_LT(std::fabs(dl.back()), 1e-5f);
}

TEST(KwMetalAmp, GainFigures)
{
    KwDelayRig rig;
    KwMetalAmp amp(1, &rig.info, nullptr);
    // Defaults: +48 dB of drive; output 1.4 x 10^(-11.3588 / 20).
    EXPECT_NEAR(amp.driveTarget(), 251.19f, 0.01f);
    EXPECT_NEAR(amp.outputTarget(), 0.37861f, 1e-5f);
    EXPECT_NEAR(amp.trebleCorner(), 1400.0f * std::pow(1.05925f, 24.0f), 0.01f);
    amp.setParameter(0, 0.0f);
    EXPECT_NEAR(amp.driveTarget(), 0.2512f, 1e-4f);
    // Level base 10 dB less 0.4 x the low band's -6.603 dB.
    EXPECT_NEAR(amp.outputTarget(), 1.4f * std::pow(10.0f, (10.0f + 0.4f * 6.603f) / 20.0f), 1e-3f);
    amp.setParameter(0, 0.6f);
    EXPECT_NEAR(amp.outputTarget(), 1.4f * std::pow(10.0f, (-14.0f + 0.4f * 6.603f) / 20.0f), 1e-4f);
    // Treble 0: a flat shelf at 1400 Hz and no presence cut.
    amp.setParameter(3, 0.0f);
    EXPECT_FLOAT_EQ(amp.trebleCorner(), 1400.0f);
    EXPECT_EQ(amp.trebleGainSquaredMinusOne(), 0.0f);
    EXPECT_EQ(amp.presenceBand().feed, 0.0f);
    // A band at 0 dB feeds nothing; the mid band's width is 1 / sqrt 2 at 0 dB.
    amp.setParameter(2, 0.5f);
    EXPECT_EQ(amp.midBand().feed, 0.0f);
    EXPECT_NEAR(amp.midBand().k, 0.70710677f, 1e-6f);
    amp.setParameter(1, 1.0f);
    EXPECT_NEAR(amp.lowBand().feed, amp.lowBand().k * (std::pow(10.0f, 18.0f / 20.0f) - 1.0f), 2e-3f);
}

TEST(KwMetalAmp, ClipperStaysBelowOne)
{
    for (float u : {0.1f, 0.5f, 1.0f, 4.0f, 100.0f, 1e4f})
    {
        EXPECT_LT(KwMetalAmp::clip(u), 1.0f) << u;
        EXPECT_EQ(KwMetalAmp::clip(-u), -KwMetalAmp::clip(u));
    }
    EXPECT_NEAR(KwMetalAmp::clip(1.0f), std::pow(2.0f, -0.4f), 1e-6f);
}

// The clipper is odd: a sine gains odd harmonics only, and the output holds no DC.
TEST(KwMetalAmp, DistortsWithOddHarmonicsAndPassesNoDc)
{
    KwDelayRig rig;
    KwMetalAmp amp(1, &rig.info, nullptr);
    std::vector<float> l = sine(66150, 0.2f), r(l.size(), -0.7f);
    for (std::size_t done = 0; done < l.size(); done += 200)
    {
        amp.update();
        amp.process(l.data() + done, r.data() + done, static_cast<int>(std::min<std::size_t>(200, l.size() - done)));
    }
    EXPECT_EQ(l, r);
    const double h1 = harmonic(l, 1);
    EXPECT_GT(h1, 0.05);
    EXPECT_GT(harmonic(l, 3), 0.05 * h1);
    EXPECT_GT(harmonic(l, 5), 0.005 * h1);
    EXPECT_LT(harmonic(l, 2), 1e-3 * h1);
    EXPECT_LT(harmonic(l, 4), 1e-3 * h1);
    EXPECT_LT(harmonic(l, 0), 1e-3 * h1);
}

TEST(KwAmp, Displays)
{
    KwDelayRig rig;
    KwAmp amp(1, &rig.info);
    struct Case
    {
        int index;
        float v;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.5f, "0.00 db"}, {0, 0.25f, "-48.00 db"}, {0, 0.0f, "-96.00 db"}, {0, 1.0f, "6.00 db"},
        {1, 0.49f, "Center"}, {1, 0.48f, "L4"},        {1, 0.3f, "L39"},       {1, 0.0f, "L100"},
        {1, 1.0f, "R100"},    {1, 0.51f, "Center"},    {2, 0.5f, "50.00"},
    };
    for (const Case& c : cases)
    {
        char text[KwEffect::kDisplayTextSize] = "";
        amp.getParameterDisplay(c.index, c.v, text);
        EXPECT_STREQ(text, c.text) << c.index << " " << c.v;
    }
    EXPECT_EQ(amp.isBipolarParameter(1), 1);
    EXPECT_EQ(amp.isBipolarParameter(0), 0);
}

// The gain reaches "Amp" after one tick and stays there: set once, it does not run on past it.
TEST(KwAmp, GainRampEndsAtItsTarget)
{
    KwDelayRig rig;
    KwAmp amp(1, &rig.info);
    amp.setMix(1.0f);
    amp.setParameter(0, 0.5f);
    std::vector<float> in(2000, 0.25f), l, r;
    KwDelayRig::run(amp, in, l, r);
    EXPECT_FLOAT_EQ(amp.ampLevel(), 0.5f);
    // Pan 0.5: both sides at 2 x wet; 0.25 x 0.5 x 2.
    EXPECT_NEAR(l.back(), 0.25f, 1e-6f);
    EXPECT_NEAR(r.back(), 0.25f, 1e-6f);
    EXPECT_NEAR(l[100], 0.25f * 2.0f * 0.25f, 1e-3f);
    // Below 0.00001 while the level is below 0.0001: silent at once.
    amp.setParameter(0, 0.00005f);
    KwDelayRig::run(amp, in, l, r);
    amp.setParameter(0, 0.000001f);
    EXPECT_EQ(amp.ampLevel(), 0.0f);
}

// Pan values the display calls "L" favour the left channel.
TEST(KwAmp, PanFollowsTheDisplay)
{
    KwDelayRig rig;
    KwAmp amp(1, &rig.info);
    amp.setMix(1.0f);
    amp.setParameter(0, 1.0f);
    for (int i = 0; i < 40; ++i)
        amp.setParameter(1, 0.0f);
    EXPECT_NEAR(amp.panValue(), 0.0f, 1e-6f);
    std::vector<float> in(1000, 0.25f), l, r;
    KwDelayRig::run(amp, in, l, r);
    EXPECT_NEAR(l.back(), 0.25f * 2.828426f, 1e-4f);
    EXPECT_NEAR(r.back(), 0.0f, 1e-3f);
    for (int i = 0; i < 40; ++i)
        amp.setParameter(1, 1.0f);
    KwDelayRig::run(amp, in, l, r);
    EXPECT_NEAR(r.back(), 0.25f * 2.828426f, 1e-4f);
    EXPECT_NEAR(l.back(), 0.0f, 1e-3f);
}

TEST(KwAmp, GateThresholdWithTheConstantLevel)
{
    struct Case
    {
        float gate;
        bool open;
    };
    // The followed level tends to 1 / 94.9998: open up to "Gate" = sqrt(0.010526 / 0.8) = 0.1147.
    const Case cases[] = {{0.0f, true}, {0.11f, true}, {0.114f, true}, {0.116f, false}, {0.5f, false}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwAmp amp(1, &rig.info);
        std::vector<float> block(200, 0.0f), other(200, 0.0f);
        for (int i = 0; i < 200; ++i)
        {
            amp.setParameter(2, c.gate);
            amp.process(block.data(), other.data(), 200);
        }
        EXPECT_NEAR(amp.followedLevel(), 1.0f / 94.9998f, 1e-6f);
        EXPECT_EQ(amp.gateOpen(), c.open) << c.gate;
        if (c.open)
        {
            EXPECT_EQ(amp.gateGain(), 1.0f) << c.gate;
        }
        else
        {
            EXPECT_LT(amp.gateGain(), 1e-9f) << c.gate;
        }
    }
}

// Closing: 0.999999 squared down frame by frame; opening: from 0.005 in steps of 0.05, with a hold of four
// further calls after each change.
TEST(KwAmp, GateFadesAndHold)
{
    KwDelayRig rig;
    float level = 50.0f;
    KwAmp amp(1, &level, &rig.info);
    amp.setMix(1.0f);
    amp.setParameter(0, 1.0f);
    std::vector<float> quiet(200, 0.0f), copy(200, 0.0f);
    auto call = [&]
    {
        amp.setParameter(2, 0.5f);
        amp.update();
        amp.process(quiet.data(), copy.data(), 200);
    };
    call();
    EXPECT_TRUE(amp.gateOpen());
    level = 0.0f;
    // The follower falls by 0.811516 a call from where the first call left it; it passes 0.2 after `expected`.
    float follower = 50.0f / 94.9998f + (1.0f - 50.0f / 94.9998f) * 0.811516f;
    int expected = 0;
    while (!(0.2f + 1e-10f > follower))
    {
        follower *= 0.811516f;
        ++expected;
    }
    int calls = 0;
    while (amp.gateOpen() && calls < 50)
    {
        amp.setParameter(2, 0.5f);
        ++calls;
    }
    EXPECT_EQ(calls, expected);
    EXPECT_FLOAT_EQ(amp.gateGain(), 0.999999f);
    EXPECT_EQ(amp.holdCount(), 4);
    std::vector<float> ones(24, 1.0f), right(24, 1.0f);
    amp.process(ones.data(), right.data(), 24);
    EXPECT_LT(amp.gateGain(), 1e-6f);
    // Held closed while the level stays low: the hold counts down.
    for (int i = 3; i >= 0; --i)
    {
        amp.setParameter(2, 0.5f);
        EXPECT_EQ(amp.holdCount(), i);
        EXPECT_FALSE(amp.gateOpen());
    }
    level = 50.0f;
    for (int i = 0; i < 4 && !amp.gateOpen(); ++i)
        amp.setParameter(2, 0.5f);
    ASSERT_TRUE(amp.gateOpen());
    EXPECT_FLOAT_EQ(amp.gateGain(), 0.005f);
    amp.update();
    std::vector<float> l(25, 1.0f), r(25, 1.0f);
    amp.process(l.data(), r.data(), 25);
    for (int k = 0; k < 20; ++k)
        EXPECT_NEAR(l[static_cast<std::size_t>(k)], (0.005f + 0.05f * static_cast<float>(k)) * 2.0f, 1e-4f) << k;
    // Open and faded in, the gain holds at 1, with no step to 1.05 every other frame.
    EXPECT_NEAR(l[20], 2.0f, 2e-6f);
    EXPECT_NEAR(l[23], 2.0f, 2e-6f);
    EXPECT_NEAR(l[24], 2.0f, 2e-6f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
