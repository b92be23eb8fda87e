// The three flangers: the mid/side comb tuned to a note, the routed feedback flanger and the 256-frame comb
// flanger, with their constants, delays in frames and LFO rates.
#include "framework/dsp/library/modulation/KwFlanger.h"
#include "framework/dsp/library/modulation/KwFlangerVorn.h"
#include "framework/dsp/library/modulation/KwStereoFlanger.h"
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
constexpr float kTwoPi = 6.2831855f;

std::vector<float> noise(std::size_t frames, unsigned seed)
{
    std::minstd_rand r(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (float& x : v)
        x = d(r);
    return v;
}

// Stereo run with separate inputs, tick by tick.
void runStereo(KwEffect& e, std::vector<float>& l, std::vector<float>& r)
{
    for (std::size_t done = 0; done < l.size(); done += 200)
    {
        const int n = static_cast<int>(std::min<std::size_t>(200, l.size() - done));
        e.update();
        e.process(l.data() + done, r.data() + done, n);
    }
}

TEST(KwStereoFlanger, FeedbackFollowsQ)
{
    struct Case
    {
        float q;
        float gain;
    };
    const Case cases[] = {{0.0f, -0.81283f}, {0.4799f, -0.86933f}, {1.0f, -0.90157f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwStereoFlanger f(1, &rig.info, nullptr);
        f.setParameter(3, c.q);
        EXPECT_NEAR(f.feedbackTarget(), c.gain, 1e-5f) << c.q;
        KwDelayRig::settle(f, 2);
        EXPECT_NEAR(f.feedbackGain(), c.gain, 1e-5f) << "immediate, then one tick of ramp";
    }
}

TEST(KwStereoFlanger, PitchPutsTheCombOnANotePeriod)
{
    struct Case
    {
        float pitch;
        float note;
        float period;
    };
    // Note 48 is 130.81 Hz (337.1 frames at 44.1 kHz), note 108 is 4186 Hz (10.5 frames).
    const Case cases[] = {{0.0f, 48.0f, 337.1f}, {0.5f, 78.0f, 44100.0f / 739.99f}, {1.0f, 108.0f, 10.535f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwStereoFlanger f(1, &rig.info, nullptr);
        f.setParameter(2, c.pitch);
        // 8 ms of ticks is 1.764 ticks: the glide lands at the second.
        KwDelayRig::settle(f, 3);
        EXPECT_NEAR(f.noteNumber(), c.note, 1e-3f) << c.pitch;
        EXPECT_NEAR(f.periodTarget(), c.period, 0.01f * c.period + 0.01f) << c.pitch;
        EXPECT_NEAR(f.period(), f.periodTarget(), 5e-3f);
        // Far shorter than the one-second lines.
        EXPECT_LT(2.0f * f.periodTarget(), static_cast<float>(f.lineLength()));
    }
}

TEST(KwStereoFlanger, RateAmountAndARepeatedValue)
{
    KwDelayRig rig;
    KwStereoFlanger f(1, &rig.info, nullptr);
    f.setParameter(0, 1.0f);
    KwDelayRig::settle(f, 3);
    EXPECT_NEAR(f.lfoRateHz(), 5.0f, 1e-5f);
    EXPECT_NEAR(f.lfoIncrement(), 5.0f / 44100.0f, 1e-9f);
    f.setParameter(0, 0.0f);
    KwDelayRig::settle(f, 3);
    EXPECT_NEAR(f.lfoRateHz(), 0.03f, 1e-6f);
    // Amount 1 sweeps between 0 and twice the period.
    f.setParameter(1, 1.0f);
    KwDelayRig::settle(f, 3);
    EXPECT_NEAR(f.depthTarget(), f.periodTarget(), 1e-3f);
    // The same value again restarts nothing.
    const float depth = f.depthTarget();
    f.setParameter(1, 1.0f);
    f.update();
    EXPECT_EQ(f.depthTarget(), depth);
}

TEST(KwStereoFlanger, BeforeSetMixTheMixSquareSettlesNearZero)
{
    KwDelayRig rig;
    KwStereoFlanger f(1, &rig.info, nullptr);
    std::vector<float> inL = noise(44100, 1), inR = noise(44100, 2), l = inL, r = inR;
    runStereo(f, l, r);
    EXPECT_NEAR(f.mixSquare(), 0.000123f * 0.000123f, 1e-9f);
    // The mix square glides down from 0.000123: exactly dry once it has settled.
    for (std::size_t i = 2000; i < l.size(); ++i)
        ASSERT_NEAR(l[i], inL[i], 1e-6f) << i;
}

TEST(KwStereoFlanger, AmountZeroDelaysTheWetPathByOnePeriod)
{
    KwDelayRig rig;
    KwStereoFlanger f(1, &rig.info, nullptr);
    f.setParameter(1, 0.0f); // a static comb
    f.setParameter(2, 0.0f); // note 48: 337.1 frames
    f.setMix(1.0f);
    KwDelayRig::settle(f, 30); // the 22 ms mix-square glide and the ramps
    // An impulse on the left only: mid and side both carry it, and the left output is -0.5 (mid + side).
    std::vector<float> l(1200, 0.0f), r(1200, 0.0f);
    l[0] = 1.0f;
    runStereo(f, l, r);
    const float period = f.period();
    EXPECT_NEAR(period, 337.1f, 0.05f);
    const auto n = static_cast<std::size_t>(period);
    const float frac = period - static_cast<float>(n);
    EXPECT_NEAR(l[n], -(1.0f - frac), 1e-4f);
    EXPECT_NEAR(l[n + 1], -frac, 1e-4f);
    EXPECT_NEAR(r[n] + r[n + 1], 0.0f, 1e-6f) << "the side cancels the mid on the right";
    // The next pass comes one period and one frame later (the tap re-enters the line on the next frame), scaled by
    // the (negative) feedback.
    const float fb = f.feedbackGain();
    const float second = l[2 * n] + l[2 * n + 1] + l[2 * n + 2] + l[2 * n + 3];
    EXPECT_NEAR(l[2 * n], 0.0f, 1e-6f);
    EXPECT_NEAR(second, -fb, 2e-3f);
}

TEST(KwStereoFlanger, MidAndSideDelaysMoveInOppositeDirections)
{
    KwDelayRig rig;
    KwStereoFlanger f(1, &rig.info, nullptr);
    f.setParameter(0, 1.0f);
    f.setParameter(1, 1.0f);
    f.setParameter(2, 0.0f);
    f.setParameter(3, 0.0f);
    f.setMix(1.0f);
    KwDelayRig::settle(f, 40);
    // The triangle is 1 at phase 0: the mid reads period + depth, the side period - depth. With equal inputs the
    // side is silent; with opposite inputs the mid is; the first echo of each lands at its own delay.
    const float period = f.period();
    for (int sign : {1, -1})
    {
        KwStereoFlanger g(1, &rig.info, nullptr);
        g.setParameter(0, 0.0f); // slowest LFO
        g.setParameter(1, 0.5f);
        g.setParameter(2, 0.0f);
        g.setMix(1.0f);
        KwDelayRig::settle(g, 40);
        std::vector<float> l(1200, 0.0f), r(1200, 0.0f);
        l[0] = 1.0f;
        r[0] = static_cast<float>(sign);
        runStereo(g, l, r);
        const std::size_t peak = KwDelayRig::peakIndex(l, 1);
        // amt 0.5: depth = 0.25 x the period; the triangle is near its end value at the slow rate.
        if (sign > 0)
        {
            EXPECT_GT(static_cast<float>(peak), period * 1.1f) << "mid: longer than the period";
        }
        else
        {
            EXPECT_LT(static_cast<float>(peak), period * 0.9f) << "side: shorter than the period";
        }
    }
}

TEST(KwFlangerVorn, LawsInFramesAndTheSwappedNames)
{
    KwDelayRig rig;
    KwFlangerVorn f(1, &rig.info);
    EXPECT_STREQ(f.getParameterName(0), "dpth");
    // Construction: offs 0.32 is 0.42 x 4 ms = 74.088 frames; "feed" 0.5198 sweeps 0.9 x that x 0.5198.
    EXPECT_NEAR(f.baseOffsetFrames(), 0.42f * 176.4f, 1e-3f);
    EXPECT_NEAR(f.sweepDepthFrames(), 0.42f * 176.4f * 0.5198f * 0.9f, 1e-3f);
    EXPECT_NEAR(f.feedbackTarget(), 0.97f * 0.7798f, 1e-6f);
    EXPECT_NEAR(f.rightOffsetFrames(), 0.5f * 0.4899f * 44.1f, 1e-4f);
    struct Case
    {
        int index;
        float v;
        float base;
        float feedback;
    };
    const Case cases[] = {
        {3, 0.0f, 17.64f, -1.0f}, {3, 1.0f, 194.04f, -1.0f}, {0, 1.0f, -1.0f, 0.97f}, {0, 0.0f, -1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        f.setParameter(c.index, c.v);
        if (c.base >= 0.0f)
        {
            EXPECT_NEAR(f.baseOffsetFrames(), c.base, 1e-3f);
            EXPECT_NEAR(f.sweepDepthFrames(), c.base * 0.5198f * 0.9f, 1e-3f) << "recomputed with the feed";
        }
        if (c.feedback >= 0.0f)
        {
            EXPECT_NEAR(f.feedbackTarget(), c.feedback, 1e-6f);
        }
    }
}

TEST(KwFlangerVorn, TempoChangedFollowsTheTempoAtOnce)
{
    KwDelayRig rig;
    KwFlangerVorn f(1, &rig.info);
    f.setParameter(2, 1.0f);
    EXPECT_NEAR(f.lfoRateHz(), 32.0f, 1e-4f);
    f.setParameter(2, 0.0f);
    EXPECT_NEAR(f.lfoRateHz(), 0.0625f, 1e-6f);
    // Unlike the feedback chorus, the beat factor is worked out again in tempoChanged.
    rig.info.setTempo(60.0);
    f.tempoChanged();
    EXPECT_NEAR(f.beatLengthFactor(), 0.5f, 1e-6f);
    EXPECT_NEAR(f.lfoRateHz(), 0.125f, 1e-6f);
}

TEST(KwFlangerVorn, RoutingGivesDryTapOrTheirCrossfadeWithoutLeaks)
{
    struct Case
    {
        float mix;
        float tapShare;
    };
    const Case cases[] = {{0.0f, 0.0f}, {5e-7f, 0.0f}, {0.25f, 0.25f}, {0.9999995f, 1.0f},
                          {1.0f, 1.0f}, {1.7f, 1.0f},  {5.0f, 1.0f},   {-2.0f, 0.0f}};
    const std::vector<float> in = noise(4000, 3);
    // The tap alone, for reference.
    KwDelayRig rig;
    KwFlangerVorn tapOnly(1, &rig.info);
    tapOnly.setMix(1.0f);
    std::vector<float> tl = in, tr = in;
    runStereo(tapOnly, tl, tr);
    for (const Case& c : cases)
    {
        KwFlangerVorn f(1, &rig.info);
        f.setMix(c.mix);
        std::vector<float> l = in, r = in;
        runStereo(f, l, r);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            const float expected = in[i] + (tl[i] - in[i]) * c.tapShare;
            if (c.tapShare == 0.0f || c.tapShare == 1.0f)
            {
                ASSERT_EQ(l[i], c.tapShare == 0.0f ? in[i] : tl[i]) << c.mix << " frame " << i;
            }
            else
            {
                ASSERT_NEAR(l[i], expected, 1e-5f) << c.mix << " frame " << i;
            }
        }
    }
}

TEST(KwFlangerVorn, NoSweepDelaysTheTapByTheBaseOffset)
{
    KwDelayRig rig;
    KwFlangerVorn f(1, &rig.info);
    f.setParameter(0, 0.0f); // no feedback
    f.setParameter(1, 0.0f); // no sweep
    f.setParameter(4, 0.0f);
    f.setMix(1.0f);
    KwDelayRig::settle(f, 10);
    std::vector<float> l = KwDelayRig::impulse(400), r = l;
    runStereo(f, l, r);
    // 74.088 frames: the impulse lands on frames 74 and 75 with weights 0.912 and 0.088.
    EXPECT_NEAR(l[74], 0.912f, 1e-3f);
    EXPECT_NEAR(l[75], 0.088f, 1e-3f);
    EXPECT_NEAR(r[74], 0.912f, 1e-3f);
    // With a sweep the delay moves around the base offset by up to 0.919 x the sweep depth.
    f.setParameter(1, 1.0f);
    f.setParameter(2, 1.0f); // 32 Hz
    float lo = 1e9f, hi = -1e9f;
    for (int t = 0; t < 200; ++t)
    {
        float a[200] = {}, b[200] = {};
        f.update();
        f.process(a, b, 200);
        lo = std::min(lo, f.leftChannel().delay.current);
        hi = std::max(hi, f.leftChannel().delay.current);
    }
    const float base = f.baseOffsetFrames(), sweep = f.sweepDepthFrames();
    EXPECT_NEAR(lo, base - 0.919f * sweep, 0.02f * sweep);
    EXPECT_NEAR(hi, base + 0.919f * sweep, 0.02f * sweep);
}

TEST(KwFlangerVorn, EveryPrepareMovesTheWritePositionsOnByOne)
{
    KwDelayRig rig;
    KwFlangerVorn f(1, &rig.info);
    const std::int32_t left = f.leftChannel().writePosition, right = f.rightChannel().writePosition;
    f.prepare();
    EXPECT_EQ(f.leftChannel().writePosition, left + 1);
    EXPECT_EQ(f.rightChannel().writePosition, right + 1);
    rig.info.setSampleRate(96000.0f);
    f.prepare();
    EXPECT_EQ(f.leftChannel().line.size, 96000u);
    EXPECT_NEAR(f.baseOffsetFrames(), (0.1f + 0.32f) * 384.0f, 1e-3f);
}

// At 196000 Hz the line length (the rate ratio x 44100) is 196000.016 frames in single precision while the block
// holds 196000: a position in that last fraction would index one frame past the block, so the reads wrap with
// the block's whole frames.
TEST(KwFlangerVorn, ReadsWrapWithTheLinesWholeFrames)
{
    KwDelayRig rig;
    rig.info.setSampleRate(196000.0f);
    KwFlangerVorn f(1, &rig.info);
    EXPECT_GT(f.leftChannel().length, static_cast<float>(f.leftChannel().line.size));
    EXPECT_EQ(f.leftChannel().line.size, 196000u);
    f.setParameter(1, 1.0f);
    f.setParameter(2, 1.0f);
    f.setMix(1.0f);
    std::vector<float> l = noise(196000, 5), r = l;
    runStereo(f, l, r);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 40.0f);
}

TEST(KwFlanger, WetPathLags255To256FramesAndDelaysFollowTheOffset)
{
    KwDelayRig rig;
    KwFlanger f(1, &rig.info);
    f.setMix(1.0f); // wet gain 1 (halved), dry 0
    f.setParameter(1, 0.0f);
    std::vector<float> l = KwDelayRig::impulse(600), r = l;
    runStereo(f, l, r);
    EXPECT_NEAR(l[255], 0.5f, 1e-6f);
    EXPECT_NEAR(l[256], 0.5f, 1e-6f);
    EXPECT_NEAR(l[254], 0.0f, 1e-6f);
    EXPECT_NEAR(l[257], 0.0f, 1e-6f);

    struct Case
    {
        float v;
        int offset;
    };
    const Case cases[] = {{0.0f, 8}, {0.5f, 131}, {1.0f, 255}};
    for (const Case& c : cases)
    {
        f.setParameter(3, c.v);
        EXPECT_EQ(f.offsetFrames(), c.offset) << c.v;
    }
}

TEST(KwFlanger, DepthZeroCombsAtTheOffsetAndDepthOneSweepsToTheLineEnd)
{
    KwDelayRig rig;
    KwFlanger f(1, &rig.info);
    f.setMix(1.0f);
    f.setParameter(2, 0.0f);
    f.setParameter(3, 0.2f); // offset trunc(57.4) = 57
    f.setParameter(1, 0.5f); // feedback 0.495
    f.activate();
    std::vector<float> l = KwDelayRig::impulse(1000), r = l;
    runStereo(f, l, r);
    EXPECT_EQ(f.leftDelay(), 57);
    // The echo written 57 frames after the impulse is heard 255 and 256 frames after that.
    EXPECT_NEAR(l[57 + 255] + l[57 + 256], 0.495f, 1e-4f);

    f.setParameter(2, 1.0f);
    f.setParameter(0, 1.0f); // 16 Hz
    int lo = 1000, hi = -1;
    float a[16] = {}, b[16] = {};
    for (int s = 0; s < 400; ++s)
    {
        f.process(a, b, 16);
        lo = std::min(lo, f.leftDelay());
        hi = std::max(hi, f.leftDelay());
    }
    EXPECT_EQ(lo, 57);
    // The refined parabola peaks a hair under 1, so the sweep tops out at 255 or 256 (a delay of 256 reads the
    // frame just before it is overwritten).
    EXPECT_GE(hi, 255);
    EXPECT_LE(hi, 256);
}

TEST(KwFlanger, RatesFreeAndSynced)
{
    KwDelayRig rig;
    KwFlanger f(1, &rig.info);
    // Construction applies Rate 0.2: 3.2 Hz, stepped every 16 frames.
    EXPECT_NEAR(f.lfoIncrement(), kTwoPi * 3.2f * 16.0f / 44100.0f, 1e-7f);
    f.setParameter(0, 1.0f);
    EXPECT_NEAR(f.lfoIncrement(), kTwoPi * 16.0f * 16.0f / 44100.0f, 1e-6f);
    f.setOption(0, 1);
    EXPECT_NEAR(f.lfoIncrement(), kTwoPi * 16.0f * 16.0f / 44100.0f, 1e-6f) << "the option alone changes nothing";
    f.setParameter(0, 9.0f / 15.0f); // "1/4": 22050 frames
    EXPECT_FLOAT_EQ(f.lfoIncrement(), kTwoPi / (22050.0f * 0.0625f));
    f.setParameter(0, 0.0f);
    EXPECT_EQ(f.lfoIncrement(), 0.0f) << "OFF";
    char text[KwEffect::kDisplayTextSize] = {};
    f.getParameterDisplay(0, 9.0f / 15.0f, text);
    EXPECT_STREQ(text, "1/4");
    f.getParameterDisplay(1, 0.7f, text);
    EXPECT_STREQ(text, "70.00");
}

TEST(KwFlanger, WidthOnePutsTheRightLfoHalfACycleAway)
{
    KwDelayRig rig;
    KwFlanger f(1, &rig.info);
    f.setParameter(4, 1.0f);
    EXPECT_EQ(f.rightPhase(), 3.1415927f) << "pi is not above pi: kept";
    f.setParameter(0, 0.3f);
    float a[16] = {}, b[16] = {};
    for (int s = 0; s < 37; ++s)
        f.process(a, b, 16);
    f.setParameter(4, 1.0f);
    float d = f.rightPhase() - f.leftPhase();
    if (d < 0.0f)
        d += 6.2831855f;
    EXPECT_NEAR(d, 3.1415927f, 1e-5f);
    EXPECT_GE(f.rightPhase(), -3.1415927f);
    EXPECT_LE(f.rightPhase(), 3.1415927f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
