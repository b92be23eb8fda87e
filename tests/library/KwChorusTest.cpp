// The shaped-LFO chorus: its 511-frame base delay and sweep, the free and synced rates, the shape change that
// keeps the LFO value, the one-block wet ramp and silent path, the sync list and the displays.
#include "framework/dsp/library/modulation/KwChorus.h"
#include "framework/dsp/library/modulation/KwSyncDivisions.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr float kTwoPi = 6.2831855f;

TEST(KwSyncDivisions, RowsNamesAndPeriods)
{
    struct Case
    {
        float v;
        const char* name;
        float beats;
    };
    const Case cases[] = {{0.0f, "OFF", 0.0f},
                          {1.0f / 15.0f, "4/1", 16.0f},
                          {5.0f / 15.0f, "1/1", 4.0f},
                          {6.0f / 15.0f, "1/1 T", 3.0f},
                          {9.0f / 15.0f, "1/4", 1.0f},
                          {10.0f / 15.0f, "1/4 T", 0.75f},
                          {14.0f / 15.0f, "1/16 T", 0.1875f},
                          {1.0f, "1/32", 0.125f}};
    for (const Case& c : cases)
    {
        char text[16] = "unchanged";
        formatSyncListEntry(c.v, text);
        EXPECT_STREQ(text, c.name) << c.v;
        const int row = KwSyncDivisions::row(c.v);
        EXPECT_EQ(KwSyncDivisions::kBeats[row], c.beats) << c.v;
        // 120 BPM at 44.1 kHz: 22050 frames per beat.
        EXPECT_EQ(KwSyncDivisions::periodFrames(row, 22050.0f), static_cast<int>(22050.0f * c.beats)) << c.v;
    }
    // A row past the list writes nothing.
    char text[16] = "unchanged";
    formatSyncListEntry(1.1f, text);
    EXPECT_STREQ(text, "unchanged");
    formatSyncListEntry(-0.5f, text);
    EXPECT_STREQ(text, "unchanged");
}

TEST(KwChorus, FreeRateIs40VCubedHertzAndSyncedRatesOneCyclePerRow)
{
    KwDelayRig rig; // 120 BPM, 44.1 kHz
    KwChorus c(1, &rig.info);
    c.setParameter(0, 0.5f);
    EXPECT_NEAR(c.lfoIncrement(), kTwoPi * 5.0f / 44100.0f, 1e-9f);
    c.setParameter(0, 1.0f);
    EXPECT_NEAR(c.lfoIncrement(), kTwoPi * 40.0f / 44100.0f, 1e-8f);
    // The option alone does not change the speed until Rate is set again.
    c.setOption(0, 1);
    EXPECT_EQ(c.getOption(0), 1);
    EXPECT_NEAR(c.lfoIncrement(), kTwoPi * 40.0f / 44100.0f, 1e-8f);
    c.setParameter(0, 9.0f / 15.0f); // "1/4": one beat
    EXPECT_FLOAT_EQ(c.lfoIncrement(), kTwoPi / 22050.0f);
    c.setParameter(0, 0.0f); // "OFF"
    EXPECT_EQ(c.lfoIncrement(), 0.0f);
    // The synced period follows the samples per beat at the moment Rate is set.
    rig.info.setTempo(60.0);
    c.setParameter(0, 9.0f / 15.0f);
    EXPECT_FLOAT_EQ(c.lfoIncrement(), kTwoPi / 44100.0f);
}

TEST(KwChorus, DepthZeroDelaysTheWetPathBy511FramesAndDepthOneSweeps24_6To485_4)
{
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    c.setMix(1.0f);
    c.setParameter(1, 0.0f);
    KwDelayRig::settle(c, 2); // the wet ramp and the input fade-in
    std::vector<float> l, r;
    KwDelayRig::run(c, KwDelayRig::impulse(1200), l, r);
    EXPECT_EQ(KwDelayRig::peakIndex(l, 0), 511u);
    EXPECT_FLOAT_EQ(l[511], 1.0f);
    EXPECT_FLOAT_EQ(r[511], 1.0f);
    EXPECT_EQ(l[0], 0.0f) << "mix 1 leaves no dry signal";

    c.setParameter(0, 1.0f); // 40 Hz
    c.setParameter(1, 1.0f);
    float lo = 1e9f, hi = -1e9f;
    for (int t = 0; t < 40; ++t)
    {
        float a[200] = {}, b[200] = {};
        for (int i = 0; i < 200; ++i)
        {
            c.process(a + i, b + i, 1);
            lo = std::min(lo, c.leftReadDelay());
            hi = std::max(hi, c.leftReadDelay());
        }
    }
    EXPECT_NEAR(lo, 24.6f, 0.05f);
    EXPECT_NEAR(hi, 485.4f, 0.05f);
}

TEST(KwChorus, WidthOnePutsTheRightReadHalfACycleFromTheLeft)
{
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    c.setMix(1.0f);
    c.setParameter(0, 0.25f); // 0.625 Hz
    c.setParameter(1, 1.0f);
    c.setParameter(3, 1.0f);
    KwDelayRig::settle(c, 3);
    // A constant input: the lines hold the same value everywhere but differ where they were written, so feed
    // left and right with different ramps and compare where each read lands.
    std::vector<float> l(2000), r(2000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(i) * 1e-4f;
        r[i] = static_cast<float>(i) * 1e-4f;
    }
    for (std::size_t done = 0; done < l.size(); done += 200)
        c.process(l.data() + done, r.data() + done, 200);
    // With equal inputs, reads half a cycle apart sit at 511 - (1 + 0.9 s) 256 and 511 - (1 - 0.9 s) 256: their
    // delays sum to 2 x (511 - 256) = 510 frames, so the two ramps' outputs sum to twice the value 255 frames back.
    const std::size_t i = 1999;
    const float expected = 2.0f * (static_cast<float>(i) - 255.0f) * 1e-4f;
    EXPECT_NEAR(l[i] + r[i], expected, 2e-4f);
}

TEST(KwChorus, ShapeChangesKeepTheLfoValue)
{
    const char* names[] = {"sine", "triangle", "cubic", "cubic1"};
    const float values[] = {0.1f, 0.4f, 0.6f, 0.9f};
    const KwLfoShape shapes[] = {lfoShapeSine, lfoShapeTriangle, lfoShapeCubic, lfoShapeCubic1};
    for (int from = 0; from < 4; ++from)
    {
        for (int to = 0; to < 4; ++to)
        {
            if (from == to)
                continue;
            for (int step = 1; step < 16; ++step)
            {
                KwDelayRig rig;
                KwChorus c(1, &rig.info);
                c.setParameter(2, values[from]);
                c.setParameter(0, 0.05f);
                // Advance the phase to somewhere in the cycle.
                float a[1] = {0.0f}, b[1] = {0.0f};
                c.setMix(1.0f);
                const int frames = step * 1000;
                for (int i = 0; i < frames; ++i)
                    c.processAlternate(a, b, 1);
                const float before = shapes[from](c.lfoPhase());
                c.setParameter(2, values[to]);
                ASSERT_EQ(c.shape(), shapes[to]);
                EXPECT_NEAR(shapes[to](c.lfoPhase()), before, 2e-3f)
                    << names[from] << " to " << names[to] << " at phase " << c.lfoPhase();
            }
        }
    }
    // An unchanged selection keeps the phase.
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    c.setParameter(0, 0.5f);
    float a[1] = {0.0f}, b[1] = {0.0f};
    for (int i = 0; i < 777; ++i)
        c.processAlternate(a, b, 1);
    const float phase = c.lfoPhase();
    c.setParameter(2, 0.2f);
    EXPECT_EQ(c.lfoPhase(), phase);
}

TEST(KwChorus, ShapesReachTheirPeaksWhereDescribed)
{
    const float halfPi = 1.5707964f, pi = 3.1415927f;
    EXPECT_NEAR(lfoShapeTriangle(halfPi), 1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeTriangle(pi), 0.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeTriangle(3.0f * halfPi), -1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeCubic(halfPi / 2.0f), 0.125f, 1e-6f);
    EXPECT_NEAR(lfoShapeCubic1(halfPi), 1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeCubic1(3.0f * halfPi), -1.0f, 1e-6f);
}

TEST(KwChorus, MixFadesTheLineInputOverOneTickAndTheSilentPathPassesTheInput)
{
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    c.setParameter(1, 0.0f);
    c.setMix(1.0f);
    // Rising from 0: the line input fades in from 0 by 0.005 per frame; the wet gain ramps the same way.
    std::vector<float> ones(200, 1.0f), l = ones, r = ones;
    c.process(l.data(), r.data(), 200);
    EXPECT_NEAR(l[0], 1.0f - 0.005f, 1e-6f) << "dry share while the wet gain starts";
    // 511 frames later the faded-in input is heard: the frame written at k carries (k + 1) x 0.005.
    std::vector<float> zeros(600, 0.0f);
    l = zeros;
    r = zeros;
    for (std::size_t done = 0; done < 600; done += 200)
        c.process(l.data() + done, r.data() + done, 200);
    EXPECT_NEAR(l[511 - 200], 0.005f, 1e-6f);
    EXPECT_NEAR(l[511 - 200 + 99], 0.5f, 1e-6f);

    // Falling to 0: one block of crossfade, then the input passes untouched and the lines are cleared.
    c.setMix(0.0f);
    std::vector<float> in(200, 0.25f);
    l = in;
    r = in;
    c.process(l.data(), r.data(), 200);
    EXPECT_NE(l[0], 0.25f);
    for (int b = 0; b < 5; ++b)
    {
        l = in;
        r = in;
        c.process(l.data(), r.data(), 200);
        EXPECT_EQ(l, in);
        EXPECT_EQ(r, in);
    }
    c.setMix(1.0f);
    l = zeros;
    r = zeros;
    for (std::size_t done = 0; done < 600; done += 200)
        c.process(l.data() + done, r.data() + done, 200);
    for (float x : l)
        ASSERT_EQ(x, 0.0f) << "the silent path wrote zeros into the lines";
}

TEST(KwChorus, ClearAndActivate)
{
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    c.setParameter(0, 0.5f);
    c.setParameter(1, 0.5f);
    float a[1] = {1.0f}, b[1] = {1.0f};
    for (int i = 0; i < 100; ++i)
        c.processAlternate(a, b, 1);
    const float phase = c.lfoPhase();
    EXPECT_EQ(c.activate(), 1);
    EXPECT_EQ(c.lfoPhase(), phase) << "activate keeps the LFO";
    c.clear();
    EXPECT_EQ(c.lfoPhase(), 0.0f);
    EXPECT_EQ(c.lfoIncrement(), 0.0f);
}

TEST(KwChorus, Displays)
{
    KwDelayRig rig;
    KwChorus c(1, &rig.info);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {{0, 0.5f, "50.00"}, {1, 0.257f, "25.70"}, {2, 0.25f, "SINE"},     {2, 0.26f, "TRI"},
                          {2, 0.6f, "CUBIC"}, {2, 0.8f, "CUBIC1"},  {3, 0.5f, "90.000000"}, {4, 0.5f, ""}};
    for (const Case& k : cases)
    {
        char text[KwEffect::kDisplayTextSize] = {};
        c.getParameterDisplay(k.index, k.value, text);
        EXPECT_STREQ(text, k.text) << k.index << " " << k.value;
    }
    c.setOption(0, 1);
    char text[KwEffect::kDisplayTextSize] = {};
    c.getParameterDisplay(0, 9.0f / 15.0f, text);
    EXPECT_STREQ(text, "1/4");
}
} // namespace

} // namespace KW_TEST_FILE_ID
