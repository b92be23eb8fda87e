// The four-tap choruses: rates and depths in frames, the tilt filter, line lengths per rate, the mix edges and the
// taps' sweep around their centre delay.
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/modulation/KwChorusX.h"
#include "framework/dsp/library/modulation/KwChorusXStereo.h"
#include "framework/dsp/library/modulation/KwChorusYStereo.h"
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
std::vector<float> noise(std::size_t frames, unsigned seed)
{
    std::minstd_rand r(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (float& x : v)
        x = d(r);
    return v;
}

TEST(KwFourTapChorusCore, TiltFilterLiftsTheHighsFrom1_1396To2_3669)
{
    // DC settles at 1.53846 / 1.35; an alternating input at 1.53846 / 0.65.
    float state = 0.0f, y = 0.0f;
    for (int k = 0; k < 200; ++k)
        y = KwFourTapChorusCore::tilt(1.0f, state);
    EXPECT_NEAR(y, 1.1396f, 1e-4f);
    state = 0.0f;
    for (int k = 0; k < 200; ++k)
        y = KwFourTapChorusCore::tilt((k % 2) ? -1.0f : 1.0f, state);
    EXPECT_NEAR(std::fabs(y), 2.3669f, 1e-4f);
}

TEST(KwFourTapChorusCore, RatesAndDepthsFollowTheirLawsInFrames)
{
    struct Case
    {
        float v;
        float rate1;
        float depthMs;
    };
    const Case cases[] = {{0.0f, 0.16f, 0.2f}, {0.5f, 2.16f, 2.2f}, {1.0f, 4.16f, 4.2f}};
    for (const Case& c : cases)
    {
        KwFourTapChorusCore core;
        core.setRate(c.v);
        core.setDepth(c.v, 44.1f);
        EXPECT_FLOAT_EQ(core.rate1, c.rate1);
        EXPECT_FLOAT_EQ(core.rate2, 0.809017f * c.rate1);
        EXPECT_FLOAT_EQ(core.depth1, c.depthMs);
        EXPECT_FLOAT_EQ(core.depth2, 1.190985f * c.depthMs);
        EXPECT_FLOAT_EQ(core.centre1, c.depthMs * 44.1f);
        EXPECT_FLOAT_EQ(core.centre2, 1.190985f * c.depthMs * 44.1f);
        EXPECT_FLOAT_EQ(core.half2, core.centre2 / 2.0f);
    }
    // The longest tap at depth 1: 1.5 x D2 = 7.5 ms, 331 frames at 44.1 kHz.
    KwFourTapChorusCore core;
    core.setDepth(1.0f, 44.1f);
    EXPECT_NEAR(1.5f * core.centre2, 331.0f, 0.5f);
}

TEST(KwFourTapChorus, LineLengthFollowsTheRateRatio)
{
    struct Case
    {
        float rate;
        int length;
    };
    const Case cases[] = {{44100.0f, 1000}, {48000.0f, 1088}, {96000.0f, 2176}, {192000.0f, 4353}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwChorusX x(1, &rig.info, nullptr);
        KwChorusXStereo xs(1, &rig.info, nullptr);
        KwChorusYStereo y(1, &rig.info, nullptr);
        EXPECT_EQ(x.lineLength(), c.length) << c.rate;
        EXPECT_EQ(xs.lineLength(), c.length) << c.rate;
        EXPECT_EQ(y.lineLength(), c.length) << c.rate;
    }
}

TEST(KwFourTapChorus, NamesDefaultsAndStartingMix)
{
    KwDelayRig rig;
    KwChorusX x(1, &rig.info, nullptr);
    KwChorusYStereo y(1, &rig.info, nullptr);
    EXPECT_EQ(x.auxFlag(), 1);
    EXPECT_EQ(std::count(rig.effects.begin(), rig.effects.end(), &x), 1) << "KwChorusX alone joins the list";
    EXPECT_EQ(std::count(rig.effects.begin(), rig.effects.end(), &y), 0);
    char text[KwEffect::kDisplayTextSize] = {};
    x.getParameterDisplay(7, 0.5f, text);
    EXPECT_STREQ(text, "todo");
    y.getParameterDisplay(1, 0.47f, text);
    EXPECT_STREQ(text, "47.0 %");
}

TEST(KwFourTapChorus, MixStartsAtItsConstructionTargetWithinTheFirstTick)
{
    KwDelayRig rig;
    KwChorusX x(1, &rig.info, nullptr);
    KwChorusXStereo xs(1, &rig.info, nullptr);
    KwChorusYStereo y(1, &rig.info, nullptr);
    const std::vector<float> in = noise(200, 9);
    std::vector<float> l, r;
    // KwChorusX: from the dry signal (the left input x 1.414214 on both sides) toward the full chorus.
    KwDelayRig::run(x, in, l, r);
    EXPECT_NEAR(l[0], in[0] * 1.414214f, 0.02f);
    KwDelayRig::run(xs, in, l, r);
    KwDelayRig::run(y, in, l, r);
    // 200 frames of the per-frame increment land on the target to float rounding.
    EXPECT_NEAR(x.mixCurrent(), 1.0f, 1e-5f);
    EXPECT_NEAR(xs.mixCurrent(), 1.0f, 1e-5f);
    EXPECT_NEAR(y.mixCurrent(), 0.5198f, 1e-5f);
}

TEST(KwFourTapChorus, MixZeroGivesTheDocumentedDryOutputs)
{
    const std::vector<float> inL = noise(2000, 1), inR = noise(2000, 2);
    auto runStereo = [&](KwEffect& e, std::vector<float>& l, std::vector<float>& r)
    {
        l = inL;
        r = inR;
        for (std::size_t done = 0; done < l.size(); done += 200)
        {
            e.update();
            e.process(l.data() + done, r.data() + done, 200);
        }
    };
    KwDelayRig rig;
    std::vector<float> l, r;
    {
        // Width 0: both outputs are the left input x 1.414214; the right input never reaches the output.
        KwChorusX x(1, &rig.info, nullptr);
        x.setMix(0.0f);
        x.setParameter(2, 0.0f);
        runStereo(x, l, r);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR(l[i], inL[i] * 1.414214f, 1e-6f) << i;
            ASSERT_NEAR(r[i], inL[i] * 1.414214f, 1e-6f) << i;
        }
    }
    {
        // Width 1 (after its ramp from 0 over the first tick): the left input on both outputs.
        KwChorusX x(1, &rig.info, nullptr);
        x.setMix(0.0f);
        runStereo(x, l, r);
        for (std::size_t i = 200; i < l.size(); ++i)
        {
            ASSERT_NEAR(l[i], inL[i], 1e-6f) << i;
            ASSERT_NEAR(r[i], inL[i], 1e-6f) << i;
        }
    }
    {
        KwChorusXStereo xs(1, &rig.info, nullptr);
        xs.setMix(0.0f);
        runStereo(xs, l, r);
        EXPECT_EQ(l, inL);
        EXPECT_EQ(r, inR);
        KwChorusYStereo y(1, &rig.info, nullptr);
        y.setMix(0.0f);
        runStereo(y, l, r);
        EXPECT_EQ(l, inL);
        EXPECT_EQ(r, inR);
    }
}

TEST(KwFourTapChorus, TapsSweepHalfToOneAndAHalfTimesTheirCentreDelay)
{
    struct Case
    {
        float depth;
        float centre1;
    };
    // Depth 0 is 0.2 ms (8.82 frames), depth 1 is 4.2 ms (185.22 frames) at 44.1 kHz.
    const Case cases[] = {{0.0f, 8.82f}, {1.0f, 185.22f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwChorusXStereo xs(1, &rig.info, nullptr);
        xs.setParameter(0, 1.0f); // 4.16 Hz: a cycle in 53 ticks
        xs.setParameter(1, c.depth);
        EXPECT_NEAR(xs.chorusCore().centre1, c.centre1, 1e-3f);
        float lo = 1e9f, hi = -1e9f;
        for (int t = 0; t < 400; ++t)
        {
            xs.update();
            float l[200] = {}, r[200] = {};
            xs.process(l, r, 200);
            if (t < 2)
                continue;
            lo = std::min({lo, xs.chorusCore().position[0], xs.chorusCore().position[1]});
            hi = std::max({hi, xs.chorusCore().position[0], xs.chorusCore().position[1]});
        }
        EXPECT_NEAR(lo, 0.5f * c.centre1, 0.01f * c.centre1) << c.depth;
        EXPECT_NEAR(hi, 1.5f * c.centre1, 0.01f * c.centre1) << c.depth;
    }
}

TEST(KwFourTapChorus, AnImpulseIsHeardAtTheTapsCentreDelay)
{
    // Depth 0 and the slowest LFO: right after the first ticks the LFO phase is near 0, so the two taps of the
    // first LFO sit at its centre delay of 8.82 frames, one either side by under a frame.
    KwDelayRig rig;
    KwChorusXStereo xs(1, &rig.info, nullptr);
    xs.setParameter(0, 0.0f);
    xs.setParameter(1, 0.0f);
    xs.setMix(1.0f);
    KwDelayRig::settle(xs, 2);
    std::vector<float> l, r;
    KwDelayRig::run(xs, KwDelayRig::impulse(200), l, r);
    // Left: the direct x g, then the tilt-filtered impulse (1.53846 g) split over the taps around frame 8.8.
    const float g = KwChorusXStereo::kInputGain;
    EXPECT_NEAR(l[0], g, 1e-6f);
    double weighted = 0.0, total = 0.0;
    for (std::size_t i = 4; i < 20; ++i)
    {
        // The tilt filter's own tail alternates in sign; take the first-order moment of the positive part.
        if (l[i] > 0.0f)
        {
            weighted += static_cast<double>(i) * l[i];
            total += l[i];
        }
    }
    ASSERT_GT(total, 0.0);
    EXPECT_NEAR(weighted / total, 8.82, 0.6);
    const std::size_t peak = KwDelayRig::peakIndex(l, 2);
    EXPECT_TRUE(peak == 8 || peak == 9) << peak;
}

TEST(KwFourTapChorus, ALowerRateKeepsTapDelaysInFramesAndStaysInsideTheShorterLine)
{
    // Depth set at 192 kHz puts the far tap near 1440 frames; after prepare at 44.1 kHz the line holds 1000.
    // The taps keep their frames (as designed) and are held inside the line, so nothing is read past it.
    KwDelayRig rig;
    rig.info.setSampleRate(192000.0f);
    KwChorusYStereo y(1, &rig.info, nullptr);
    y.setParameter(1, 1.0f);
    const float centre = y.leftCore().centre2;
    rig.info.setSampleRate(44100.0f);
    y.prepare();
    EXPECT_EQ(y.lineLength(), 1000);
    EXPECT_EQ(y.leftCore().centre2, centre);
    y.setMix(1.0f);
    std::vector<float> in = noise(44100, 3), l, r;
    KwDelayRig::run(y, in, l, r);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 8.0f);
    // A new depth takes the new rate.
    y.setParameter(1, 1.0f);
    EXPECT_NEAR(y.leftCore().centre2, 1.190985f * 4.2f * 44.1f, 1e-3f);
}

TEST(KwFourTapChorus, EmptyBlocksChangeNothing)
{
    KwDelayRig rig;
    KwChorusYStereo a(1, &rig.info, nullptr), b(1, &rig.info, nullptr);
    std::vector<float> in = noise(1000, 4), la, ra, lb, rb;
    float dummy[1] = {3.0f};
    b.process(dummy, dummy, 0);
    EXPECT_EQ(dummy[0], 3.0f);
    KwDelayRig::run(a, in, la, ra);
    KwDelayRig::run(b, in, lb, rb);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
}
} // namespace

} // namespace KW_TEST_FILE_ID
