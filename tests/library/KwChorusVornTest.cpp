// The feedback chorus: its laws, beat-relative LFO rates, the line that must hold the deepest read at every rate,
// the wet clamp, and the wet path's delay around its base of 2k ms.
#include "framework/dsp/library/modulation/KwChorusVorn.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwChorusVorn, ConstructionAppliesItsValuesAndSetMixSquaresTheTarget)
{
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    EXPECT_STREQ(c.effectName, "chorus");
    EXPECT_FLOAT_EQ(c.feedbackGain(), 0.45f * 0.16f);
    EXPECT_FLOAT_EQ(c.tapOffsetFrames(), 128.0f);
    EXPECT_FLOAT_EQ(c.rightOffsetFrames(), 0.5f * 44.1f);
    EXPECT_EQ(c.getDefaultValue(0), 0.5f) << "the defaults array keeps the base 0.5";
    EXPECT_EQ(std::count(rig.effects.begin(), rig.effects.end(), &c), 1);
    c.setMix(0.5f);
    EXPECT_FLOAT_EQ(c.mixTargetValue(), 0.25f) << "the mix target is m squared";
}

TEST(KwChorusVorn, HighPassIsAPrewarpedOnePoleAt100Hertz)
{
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    const float w = 3.14159f / 44100.0f * 100.0f;
    const float t = w + w * w * w * (0.333333f + 1.333333f * w * w);
    EXPECT_FLOAT_EQ(c.highPassInput(), t / (1.0f + t));
    EXPECT_FLOAT_EQ(c.highPassFeedback(), (1.0f - t) / (1.0f + t));
}

TEST(KwChorusVorn, LfoRatesAreMultipliersOfHalfTheBeat)
{
    struct Case
    {
        double bpm;
        float v;
        float hz;
    };
    // 120 BPM: half a beat is 0.25 s, so the multipliers give 0.0625 .. 32 cycles per second; 60 BPM twice that.
    const Case cases[] = {
        {120.0, 0.0f, 0.0625f}, {120.0, 0.5f, 2.0f}, {120.0, 1.0f, 32.0f}, {60.0, 0.0f, 0.125f}, {60.0, 1.0f, 64.0f}};
    for (const Case& k : cases)
    {
        KwDelayRig rig;
        rig.info.setTempo(k.bpm);
        KwChorusVorn c(1, &rig.info);
        c.setParameter(0, k.v);
        EXPECT_NEAR(c.lfoRateHz(), k.hz, 1e-5f * k.hz) << k.bpm << " " << k.v;
    }
}

TEST(KwChorusVorn, TempoChangedAloneKeepsTheBeatLengthOfTheLastPrepare)
{
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    c.setParameter(0, 1.0f);
    EXPECT_NEAR(c.lfoRateHz(), 32.0f, 1e-4f);
    rig.info.setTempo(60.0);
    c.tempoChanged();
    EXPECT_NEAR(c.lfoRateHz(), 32.0f, 1e-4f) << "the beat factor is the prepared one";
    c.prepare();
    EXPECT_NEAR(c.lfoRateHz(), 64.0f, 1e-4f);
}

// A line of trunc(2000 x rate / 44100) frames is shorter than the deepest read at 11050 Hz (about 553 frames
// against 501); the line is sized for the read at every rate and keeps its designed length where that suffices.
TEST(KwChorusVorn, LineHoldsItsDeepestReadAtEveryRate)
{
    struct Case
    {
        float rate;
        int length;
    };
    const Case cases[] = {{11050.0f, 555},  {22050.0f, 1000}, {44100.0f, 2000},
                          {48000.0f, 2176}, {96000.0f, 4353}, {196000.0f, 8888}};
    for (const Case& k : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(k.rate);
        KwChorusVorn c(1, &rig.info);
        EXPECT_EQ(c.lineLength(), k.length) << k.rate;
        EXPECT_LT(c.deepestReadFrames() + 1.0f, static_cast<float>(c.lineLength())) << k.rate;
        // Full depth and width, an LFO of 0.25 Hz (slow enough for the 240 ms glide to follow): over a cycle the
        // reads reach their deepest and stay inside the line.
        c.setParameter(0, 3.0f / 15.0f);
        c.setParameter(1, 1.0f);
        c.setParameter(3, 1.0f);
        c.setMix(1.0f);
        float deepest = 0.0f;
        std::vector<float> l(200), r(200);
        const int ticks = static_cast<int>(4.5f * k.rate / 200.0f);
        for (int t = 0; t < ticks; ++t)
        {
            for (int i = 0; i < 200; ++i)
                l[i] = r[i] = (i % 7) * 0.1f - 0.3f;
            c.process(l.data(), r.data(), 200);
            deepest = std::max({deepest, c.leftChannel().delay.current + c.tapOffsetFrames(),
                                c.rightChannel().delay.current + c.tapOffsetFrames()});
            for (float x : l)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 4.0f);
        }
        EXPECT_GT(deepest, 0.95f * c.deepestReadFrames()) << k.rate;
        if (k.rate == 11050.0f)
        {
            EXPECT_GT(deepest, 501.0f) << "a line of trunc(2000 x rate / 44100) frames would be read past";
        }
        EXPECT_LT(deepest + 1.0f, static_cast<float>(c.lineLength())) << k.rate;
    }
}

TEST(KwChorusVorn, WetOutputsAreClampedToThreeWhichBoundsTheFeedback)
{
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    c.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(c.feedbackGain(), 0.45f);
    c.setMix(1.0f);
    std::vector<float> in(44100, 1.0f), l, r;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 50) % 2 ? 1.0f : -1.0f;
    KwDelayRig::run(c, in, l, r);
    float peak = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i)
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    EXPECT_LE(peak, 3.0f);
    EXPECT_LE(std::fabs(c.leftChannel().wet), 3.0f);
}

TEST(KwChorusVorn, DepthZeroDelaysTheWetPathAroundTwoMilliseconds)
{
    // dpth 0 gives k = 1: the delay is 2 ms plus the rounded triangle (peak 0.919 ms); both taps coincide (no
    // offset), so an impulse comes back once, doubled, at the smoothed delay.
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    c.setParameter(0, 0.0f); // 0.0625 Hz
    c.setParameter(1, 0.0f);
    c.setParameter(2, 0.0f);
    c.setParameter(3, 0.0f);
    c.setMix(1.0f);
    KwDelayRig::settle(c, 100); // the 240 ms glide from 0
    const float delay = c.leftChannel().delay.current;
    const float lfoMs = delay / 44.1f - 2.0f;
    EXPECT_LT(std::fabs(lfoMs), 0.92f);
    std::vector<float> l, r;
    KwDelayRig::run(c, KwDelayRig::impulse(400), l, r);
    const std::size_t peak = KwDelayRig::peakIndex(l, 1);
    EXPECT_NEAR(static_cast<float>(peak), delay, 1.0f);
    // The high-pass at 100 Hz passes an impulse at about 0.993 of its height.
    EXPECT_NEAR(l[peak] + l[peak + (peak < delay ? 1 : -1)], 2.0f * 0.993f, 0.02f);
    // Over a whole LFO cycle (16 s) the delay sweeps 2 -/+ 0.919 ms.
    c.setParameter(0, 1.0f); // 32 Hz
    float lo = 1e9f, hi = -1e9f;
    for (int t = 0; t < 400; ++t)
    {
        float a[200] = {}, b[200] = {};
        c.process(a, b, 200);
        const float target = c.leftChannel().targetMs;
        lo = std::min(lo, target);
        hi = std::max(hi, target);
    }
    EXPECT_NEAR(lo, 2.0f - 0.919f, 0.01f);
    EXPECT_NEAR(hi, 2.0f + 0.919f, 0.01f);
}

TEST(KwChorusVorn, DelayTargetsAndTheirGlide)
{
    KwDelayRig rig;
    KwChorusVorn c(1, &rig.info);
    c.setParameter(1, 1.0f); // k = 13
    c.setParameter(3, 1.0f);
    float a[1] = {0.0f}, b[1] = {0.0f};
    c.process(a, b, 1); // the first frame runs the tick work
    const float lfo = kwLfoWaveTables().lookup(KwLfoWaveTables::roundedTriangle, 200.0f / 44100.0f * 0.0625f) * 13.0f;
    EXPECT_NEAR(c.leftChannel().targetFrames, (26.0f + lfo) * 44.1f, 1e-3f);
    EXPECT_NEAR(c.rightChannel().targetFrames, (26.0f - lfo) * 44.1f + 0.5f * 44.1f, 1e-3f);
    // 240 ms of 200-frame ticks is 52.92 ticks: one tick of the glide moves 1 / 52.92 of the way from 0.
    EXPECT_NEAR(c.leftChannel().glide.current, c.leftChannel().targetFrames / 52.92f, 1e-2f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
