/*
 * Tests for KwVinyl, a modulated delay whose read distance swings between one frame and a depth
 * set by parameter 1. Its LFO runs one cycle per tempo division, picked with parameter 0.
 * Parameter 2 sets the exponent of the swing curve, and parameter 3 is a gate whose rise restarts
 * the LFO at its peak. The line is written on every frame, even while the lane is closed, and the
 * wet level tops out at 0.99. Tests cover the mappings, the gate, the depth range, sample-rate
 * changes and missing buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/dsp/KwVinyl.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

static KwEffectRowRegistrar vinylRow{{
    .name = "Vinyl",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwVinyl(190, info, nullptr); },
    .parameterNames = {"speed", "size", "slope", "g"},
    .defaults = {0.8499f, 1.0f, 0.9799f, 1.0f},
    .effectName = "vinyl",
    .beforeMix = KwBeforeMix::Dry,
    .joinsEffectList = true,
    .registeredBlocks = 2,
    // The read position between -1 and 0 extrapolates from frames 0 and 1, slightly past full scale.
    .outputBound = 4.0f,
}};

namespace
{
// Opens the mix and runs silent ticks, 40 by default, until mixLevel reaches its ceiling of 0.99.
void openWet(KwVinyl& v, int ticks = 40)
{
    v.setMix(1.0f);
    std::vector<float> l(64 * ticks, 0.0f), r = l;
    runTicks(v, l, r);
    ASSERT_FLOAT_EQ(v.mixLevel, 0.99f);
}
} // namespace

TEST(KwVinyl, ConstructionAndMappings)
{
    ToneContext ctx(44100.0f, 120.0);
    KwVinyl v(190, ctx.info.get());
    EXPECT_STREQ(v.effectName, "vinyl");
    EXPECT_EQ(v.wetGain, 0.0f);
    EXPECT_EQ(v.lineLength, 8000u);
    // maxDepth is 0.175 s of audio: 0.175 · 44100 = 7717.5 frames. At 96 kHz it is 16800 frames.
    EXPECT_FLOAT_EQ(v.maxDepth, 7717.5f);
    EXPECT_FLOAT_EQ(v.depthTarget, 7717.5f);
    // slopeTarget = 3.5·slope + 0.5, giving exponents from 0.5 to 4.0.
    EXPECT_FLOAT_EQ(v.slopeTarget, 3.5f * 0.9799f + 0.5f);
    EXPECT_EQ(v.gateState, 1.0f);
    ASSERT_EQ(ctx.effects.size(), 1u);
    EXPECT_EQ(ctx.stateBuffers.size(), 2u);
    // speed 0.8499 picks entry 13 of group 1 ("1/64T", 0.04166664 beats = 918.75 samples): 48 Hz
    EXPECT_NEAR(v.lfoRate, 48.0f, 1e-3);
    struct Case
    {
        float speed;
        float hz;
    };
    // The rate is one cycle per division. Speed 0 picks a 4-beat bar, 2 s at 120 bpm, so 0.5 Hz.
    // Speed 0.5 picks 1/16, 0.125 s, so 8 Hz. Negative and NaN speeds fall to the first entry.
    const Case speeds[] = {{0.0f, 0.5f}, {1.0f, 96.0f}, {0.5f, 8.0f}, {-4.0f, 0.5f}, {NAN, 0.5f}};
    for (const Case& c : speeds)
    {
        v.setParameter(0, c.speed);
        EXPECT_NEAR(v.lfoRate, c.hz, c.hz * 1e-5) << c.speed;
    }
    v.setParameter(2, 0.0f);
    EXPECT_EQ(v.slopeTarget, 0.5f);
    v.setParameter(2, 1.0f);
    EXPECT_EQ(v.slopeTarget, 4.0f);
    v.setMix(1.0f);
    // The wet gain tops out at 0.99, not 1.
    EXPECT_FLOAT_EQ(v.wetGain, 0.99f);
    // tempo follows through the effect list
    ctx.info->setTempo(60.0);
    v.setParameter(0, 0.0f);
    // At 60 bpm the bar lasts 4 s, so the rate halves to 0.25 Hz.
    EXPECT_NEAR(v.lfoRate, 0.25f, 1e-6);
}

TEST(KwVinyl, OffEntryGivesAStillModulation)
{
    // Group 0 starts with "Off" (0 beats): one cycle per division would be an infinite rate.
    ToneContext ctx;
    // Passing group 0's list selects its tables, whose first entry is "Off".
    KwVinyl v(190, ctx.info.get(), getTimeTableList0());
    v.setParameter(0, 0.0f);
    EXPECT_EQ(v.lfoRate, 0.0f);
    openWet(v);
    std::vector<float> l = sine(300.0f, 44100.0f, 640), r = l;
    runTicks(v, l, r);
    EXPECT_TRUE(allFinite(l));
}

TEST(KwVinyl, GateRestartsAtThePeak)
{
    ToneContext ctx;
    KwVinyl v(190, ctx.info.get());
    // Setting the phase to 0.6 before any gate change shows whether a call moves it.
    v.lfoPhase = 0.6f;
    // gateState starts at 1, so setting the gate to 1 again is no rise and leaves the phase alone.
    v.setParameter(3, 1.0f);
    EXPECT_EQ(v.lfoPhase, 0.6f); // no rise
    v.setParameter(3, 0.0f);
    EXPECT_EQ(v.gateState, -1.0f);
    v.setParameter(3, 1.0f);
    // A rise from the low state restarts the phase at 0.25, the LFO peak.
    EXPECT_EQ(v.lfoPhase, 0.25f);
    // a gate held between 0 and 0.9 restarts every tick
    v.lfoPhase = 0.7f;
    v.setParameter(3, 0.5f);
    v.lfoPhase = 0.7f;
    v.setParameter(3, 0.5f);
    EXPECT_EQ(v.lfoPhase, 0.25f);
}

TEST(KwVinyl, ClosedLaneKeepsFillingTheLine)
{
    ToneContext ctx;
    KwVinyl v(190, ctx.info.get());
    std::vector<float> l = sine(300.0f, 44100.0f, 640), r = l, ref = l;
    runTicks(v, l, r);
    EXPECT_EQ(l, ref);
    // The write head advanced one frame per input frame, and the line holds the dry input.
    EXPECT_EQ(v.writePos, 640u);
    EXPECT_EQ(v.lineLeft.data[639], ref[639]);
    EXPECT_EQ(v.lineRight.data[100], ref[100]);
}

TEST(KwVinyl, SizeZeroIsAOneFrameDelay)
{
    ToneContext ctx;
    KwVinyl v(190, ctx.info.get());
    // Size 0 gives depth 0, so the read distance stays at its one-frame minimum. The output is
    // 0.01 of the input plus 0.99 of the previous frame.
    v.setParameter(1, 0.0f);
    openWet(v);
    std::vector<float> in = sine(500.0f, 44100.0f, 640), l = in, r = in;
    runTicks(v, l, r);
    EXPECT_EQ(v.depthCurrent, 0.0f);
    for (size_t i = 1; i < in.size(); ++i)
        ASSERT_NEAR(l[i], in[i] * (1.0f - 0.99f) + in[i - 1] * 0.99f, 1e-6) << i;
}

TEST(KwVinyl, ReadDistanceSwingsBetweenOneFrameAndTheDepth)
{
    for (float slope : {0.0f, 1.0f})
    {
        ToneContext ctx;
        KwVinyl v(190, ctx.info.get());
        v.setParameter(0, 1.0f); // 96 Hz: 459.4 frames per cycle
        v.setParameter(1, 0.1f); // 771.75 frames
        v.setParameter(2, slope);
        openWet(v, 60);
        // A ramp input shows the read distance: out = n - 0.99 D.
        const int n0 = 64 * 60;
        std::vector<float> l(64 * 40), r;
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = static_cast<float>(n0 + static_cast<int>(i)) * 0.001f;
        std::vector<float> in = l;
        r = l;
        runTicks(v, l, r);
        float dMin = 1e9f, dMax = 0.0f, above = 0.0f;
        const size_t from = 1000; // the line holds the ramp from here on
        for (size_t i = from; i < l.size(); ++i)
        {
            // With D = 771.75, the output trails the input by 0.99·0.001·771.75 ≈ 0.764.
            float d = (in[i] - l[i]) / 0.99f / 0.001f;
            dMin = std::min(dMin, d);
            dMax = std::max(dMax, d);
            // 385 frames is about half of the 771.75 maximum, so share counts the frames read from
            // the far half.
            above += d > 385.0f ? 1.0f : 0.0f;
        }
        EXPECT_NEAR(dMax, 771.75f, 8.0f) << slope;
        EXPECT_NEAR(dMin, 1.0f, 1.5f) << slope;
        // exponent 0.5 lingers near the maximum; 4.0 makes short excursions
        float share = above / static_cast<float>(l.size() - from);
        if (slope == 0.0f)
        {
            EXPECT_GT(share, 0.6f);
        }
        else
        {
            EXPECT_LT(share, 0.3f);
        }
    }
}

TEST(KwVinyl, RateDropKeepsTheDepthInsideTheLine)
{
    // At 96 kHz the line is 17414 frames and the full depth is 16800 frames.
    ToneContext ctx(96000.0f);
    KwVinyl v(190, ctx.info.get());
    EXPECT_EQ(v.lineLength, 17414u);
    v.setParameter(0, 0.0f);
    openWet(v, 80);
    v.setParameter(3, 0.0f);
    v.setParameter(3, 1.0f); // restart at the peak: the full depth of 16800 frames
    std::vector<float> l = sine(200.0f, 96000.0f, 64 * 200), r = l;
    runTicks(v, l, r);
    EXPECT_GT(v.depthCurrent, 16000.0f);
    // Dropping to 44.1 kHz shrinks the line to 8000 frames and the depth target to 7717.5 while
    // the current depth is still above 16000. The output that follows must stay finite.
    ctx.changeRate(44100.0f, v);
    EXPECT_EQ(v.lineLength, 8000u);
    EXPECT_FLOAT_EQ(v.depthTarget, 7717.5f);
    EXPECT_LT(v.writePos, 8000u);
    l = sine(200.0f, 44100.0f, 64 * 100), r = l;
    runTicks(v, l, r);
    EXPECT_TRUE(allFinite(l) && allFinite(r));
}

TEST(KwVinyl, MissingLinesPassTheAudio)
{
    ToneContext ctx;
    KwVinyl v(190, ctx.info.get());
    openWet(v);
    // With the left line released, the input comes back unchanged.
    v.lineLeft.release();
    std::vector<float> l = sine(300.0f, 44100.0f, 256), r = l, ref = l;
    runTicks(v, l, r);
    EXPECT_EQ(l, ref);
}

} // namespace KW_TEST_FILE_ID
