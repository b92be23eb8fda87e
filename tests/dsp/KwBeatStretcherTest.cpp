#include "framework/dsp/KwBeatStretcher.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/LaneEffectTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>

namespace KW_TEST_FILE_ID
{

namespace
{
void fullyWet(KwBeatStretcher& e)
{
    e.setMix(1.0f);
    e.mixLevel = 1.0f;
    e.mixStep = 0.0f;
}
} // namespace

// The equal-power ramp spans each process call (n + 1 steps per call), so a split block ramps differently while
// the mix moves. The buffers are sized for the slowest tempo in prepare: tempoChanged never allocates.
static KwEffectRowRegistrar stretchRow{{
    .name = "Stretch",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwBeatStretcher(177, info, nullptr); },
    .parameterNames = {"Amount", "Grainsize", "XFade", "Gate"},
    .defaults = {0.6f, 1.0f, 0.2f, 0.5f},
    .effectName = "Stretcher",
    .joinsEffectList = true,
    .registeredBlocks = 4,
    .silenceFloor = 0.0f,
    .silentAfterSuspendMs = 0.0f,
    .splitInvariant = false,
}};

TEST(KwBeatStretcher, ConstructionAndIdlePassThrough)
{
    LaneContext ctx;
    KwBeatStretcher e(177, &ctx.info, nullptr);
    EXPECT_STREQ(e.effectName, "Stretcher");
    const char* names[] = {"Amount", "Grainsize", "XFade", "Gate"};
    const float defaults[] = {0.6f, 1.0f, 0.2f, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(e.parameterNames[i], names[i]);
        EXPECT_EQ(e.getDefaultValue(i), defaults[i]);
    }
    EXPECT_EQ(e.values[3], 0.0f);
    EXPECT_EQ(e.timeTables, getTimeTableList0());
    EXPECT_EQ(e.historyLength, 5512u);
    EXPECT_EQ(e.span, 176400);
    EXPECT_EQ(e.grainSize, 5512u);
    EXPECT_EQ(e.amount, 0.6f);
    EXPECT_FLOAT_EQ(e.crossfade, 0.28f);
    EXPECT_EQ(e.startOffset, 5512u);
    EXPECT_EQ(e.captureSpan, 176400u);
    EXPECT_EQ(ctx.list.size(), 4u); // the work buffers are not registered
    EXPECT_EQ(ctx.effects.size(), 1u);

    fullyWet(e);
    Stereo s = Stereo::sine(640, 0.02f);
    const Stereo before = s;
    runBlocks(e, s, 0, 640);
    EXPECT_EQ(0, std::memcmp(s.left.data(), before.left.data(), 640 * sizeof(float)));
    EXPECT_EQ(e.historyPos, 640);
}

TEST(KwBeatStretcher, GrainSizeRunsFrom1760ToTheHistoryLength)
{
    struct Case
    {
        float rate;
        uint64_t history;
        uint32_t smallest;
        uint32_t largest;
    };
    const Case cases[] = {
        {44100.0f, 5512, 1760, 5512},
        {88200.0f, 11024, 1760, 11024},
        {48000.0f, 5999, 1760, 5999},
        {11050.0f, 1381, 1760, 1381}, // below 14 kHz the eighth of a second is shorter than the smallest grain
    };
    for (const Case& c : cases)
    {
        LaneContext ctx(c.rate, 120.0);
        KwBeatStretcher e(177, &ctx.info, nullptr);
        EXPECT_EQ(e.historyLength, c.history) << c.rate;
        e.setParameter(1, 0.0f);
        EXPECT_EQ(e.grainSize, c.smallest) << c.rate;
        e.setParameter(1, 1.0f);
        EXPECT_EQ(e.grainSize, c.largest) << c.rate;
    }
}

// The capture holds the H frames before the trigger, oldest first, then span - 1 frames from the trigger on.
TEST(KwBeatStretcher, CaptureHoldsTheEighthBeforeTheTriggerAndTwoBarsAfter)
{
    LaneContext ctx(11050.0f, 240.0); // H 1381, span 22100
    KwBeatStretcher e(177, &ctx.info, nullptr);
    ASSERT_EQ(e.historyLength, 1381u);
    ASSERT_EQ(e.span, 22100);
    fullyWet(e);
    const int t0 = 64 * 50;
    const int frames = t0 + 64 * 400;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    EXPECT_EQ(e.capturePos, 1381);
    runBlocks(e, s, t0, frames);
    EXPECT_EQ(e.capturing, 0);
    EXPECT_EQ(e.capturePos, 1381 + 22100 - 1);
    for (int k = 0; k < 1381; ++k)
        ASSERT_EQ(e.captureLeft.data[k], in.left[t0 - 1381 + k]) << k;
    for (int k = 0; k < 22099; ++k)
        ASSERT_EQ(e.captureRight.data[1381 + k], in.right[t0 + k]) << k;
}

TEST(KwBeatStretcher, AmountOnePlaysTheCaptureAtRealTime)
{
    LaneContext ctx(11050.0f, 240.0);
    KwBeatStretcher e(177, &ctx.info, nullptr);
    e.setParameter(0, 1.0f);
    fullyWet(e);
    const int t0 = 64 * 50;
    const int span = e.span;
    const int frames = t0 + span + 64 * 40;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, t0, frames);
    // Grains tile: each one's crossfade runs into the same frames the next one starts from.
    for (int k = 0; k < span - 1; ++k)
        ASSERT_NEAR(s.left[t0 + k], in.left[t0 + k], in.left[t0 + k] * 1e-6f) << k;
    // At the end of the span the player starts over from the trigger point.
    for (int k = 0; k < 1000; ++k)
        ASSERT_NEAR(s.left[t0 + span + k], in.left[t0 + k], in.left[t0 + k] * 1e-6f) << k;
}

TEST(KwBeatStretcher, AmountZeroRepeatsTheFirstGrainFadingIntoThePreTriggerAudio)
{
    LaneContext ctx;
    KwBeatStretcher e(177, &ctx.info, nullptr);
    e.setParameter(0, 0.0f);
    e.setParameter(1, 0.0f); // 1760-frame grains
    e.setParameter(2, 0.0f); // fade (1756 x 0.1 + 3) = 178 frames
    fullyWet(e);
    const int t0 = 64 * 100;
    const int grain = 1760;
    const int frames = t0 + 4 * grain;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    EXPECT_EQ(e.grainFade, 178u);
    runBlocks(e, s, t0, frames);
    for (int k = 0; k < grain; ++k)
    {
        ASSERT_EQ(s.left[t0 + grain + k], s.left[t0 + k]) << k;
        ASSERT_EQ(s.left[t0 + 2 * grain + k], s.left[t0 + k]) << k;
    }
    for (int k = 0; k < grain - 178; ++k)
        ASSERT_EQ(s.left[t0 + k], in.left[t0 + k]) << k;
    // The last frame of a grain is nearly all the frame just before the trigger.
    const float x = 177.0f / 178.0f;
    EXPECT_NEAR(s.left[t0 + grain - 1], in.left[t0 + grain - 1] * (1.0f - x) + in.left[t0 - 1] * x, 0.01f);
}

TEST(KwBeatStretcher, RetriggerBlendsFromTheLastOutputOver100Frames)
{
    LaneContext ctx;
    KwBeatStretcher e(177, &ctx.info, nullptr);
    e.setParameter(0, 1.0f);
    fullyWet(e);
    const int t0 = 64 * 100;
    const int t1 = t0 + 64 * 50;
    const int frames = t1 + 64 * 10;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, t0, t1);
    const float held = s.left[t1 - 1];
    e.setParameter(3, 0.6f);
    EXPECT_EQ(e.declickCount, 100);
    runBlocks(e, s, t1, frames);
    for (int k = 0; k < 100; ++k)
    {
        const float a = static_cast<float>(99 - k) / 100.0f;
        ASSERT_NEAR(s.left[t1 + k], in.left[t1 + k] * (1.0f - a) + held * a, 0.02f) << k;
    }
    EXPECT_NEAR(s.left[t1 + 150], in.left[t1 + 150], 0.01f);

    e.setParameter(3, 0.0f);
    EXPECT_FALSE(e.active);
    Stereo quiet = Stereo::sine(64, 0.1f);
    const Stereo before = quiet;
    runBlocks(e, quiet, 0, 64);
    EXPECT_EQ(0, std::memcmp(quiet.left.data(), before.left.data(), 64 * sizeof(float)));
}

// A block longer than a control tick, and longer than the history ring's two write runs, gives what 64-frame
// blocks give: the wet signal and the ring writes go tick by tick.
TEST(KwBeatStretcher, BlocksLongerThanATickOrTheHistoryStayInside)
{
    LaneContext ctxA, ctxB;
    KwBeatStretcher a(177, &ctxA.info, nullptr), b(177, &ctxB.info, nullptr);
    const int frames = 20000;
    Stereo sa = Stereo::sine(frames, 0.0031f), sb = sa;
    const Stereo in = sa;
    for (KwBeatStretcher* e : {&a, &b})
    {
        fullyWet(*e);
        e->setParameter(3, 1.0f);
    }
    {
        KwAllocationGuard guard;
        a.process(sa.left.data(), sa.right.data(), frames);
        EXPECT_EQ(guard.count(), 0u);
    }
    runBlocks(b, sb, 0, frames, 64, false);
    EXPECT_EQ(0, std::memcmp(sa.left.data(), sb.left.data(), frames * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(sa.right.data(), sb.right.data(), frames * sizeof(float)));
    // The ring holds the last H frames, oldest at the write position.
    const int h = static_cast<int>(a.historyLength);
    for (int k = 0; k < h; ++k)
        ASSERT_EQ(a.historyLeft.data[(a.historyPos + k) % h], in.left[frames - h + k]) << k;
}

// A tempo change during a capture leaves the capture index past the new bound: one more frame is stored inside
// the (never shrinking) buffers and the capture ends; the grains start over inside the new span.
TEST(KwBeatStretcher, TempoChangesDuringACaptureStayInside)
{
    LaneContext ctx;
    KwBeatStretcher e(177, &ctx.info, nullptr);
    fullyWet(e);
    Stereo s = Stereo::sine(64 * 4000, 0.004f);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, 0, 64 * 2400);
    ctx.info.setTempo(200.0);
    e.tempoChanged();
    EXPECT_EQ(e.span, 105840);
    EXPECT_GT(e.capturePos, 5512 + 105840);
    runBlocks(e, s, 64 * 2400, 64 * 2600);
    EXPECT_EQ(e.capturing, 0);
    ctx.info.setSampleRate(96000.0f);
    e.prepare();
    EXPECT_EQ(e.historyLength, 11998u);
    runBlocks(e, s, 64 * 2600, 64 * 4000);
    EXPECT_TRUE(allFinite(s));
}

TEST(KwBeatStretcher, UnknownIndexDisplaysAndActivate)
{
    LaneContext ctx;
    KwBeatStretcher e(177, &ctx.info, nullptr);
    drainedMessages();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwEffect::UnknownParameterAllowance allowed;
        e.setParameter(4, 0.1f);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 1);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwBeatStretcher");
    EXPECT_TRUE(drainedMessages().empty());
    EXPECT_EQ(e.amount, 0.6f);

    char text[KwEffect::kDisplayTextSize];
    e.getParameterDisplay(0, 0.6f, text);
    EXPECT_STREQ(text, "60.0 %");
    e.getParameterDisplay(1, 1.0f, text);
    EXPECT_STREQ(text, "100 %");
    EXPECT_EQ(e.activate(), 1);
    EXPECT_TRUE(e.active);
    EXPECT_EQ(e.capturing, 1);
}

// The engine closes the lane by its mix alone: the grains must keep moving and the held frame a retrigger blends
// from must stay the one it would be, so that the lane sounds as if it had played all along from the tick after
// it reopened.
TEST(KwBeatStretcher, ClosedLaneKeepsTheGrainsInStep)
{
    for (float amount : {0.3f, 1.0f})
        for (bool retrigger : {false, true})
        {
            SCOPED_TRACE(testing::Message() << amount << " " << retrigger);
            expectClosedLaneKeepsInStep(
                [amount](KwSystemInfo* info) -> KwEffect*
                {
                    auto* e = new KwBeatStretcher(177, info, nullptr);
                    e->setParameter(0, amount);
                    e->setParameter(1, 0.2f);
                    return e;
                },
                3, 2, 150, 1, retrigger);
        }
}

// Closed, frames that only move a grain on go in one step: long closed blocks must leave the grains, the capture
// and the held frame where single frames leave them, for short and long grains, slow and full stretch.
TEST(KwBeatStretcher, ClosedBlocksMoveTheGrainsAsSingleFramesDo)
{
    struct Case
    {
        float amount;
        float grainSize;
        float crossfade;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.28f}, {1.0f, 0.5f, 1.0f}, {0.6f, 1.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.grainSize << " " << c.crossfade);
        expectClosedBlocksMatchSingleFrames(
            [c](KwSystemInfo* info) -> KwEffect*
            {
                auto* e = new KwBeatStretcher(177, info, nullptr);
                e->setParameter(0, c.amount);
                e->setParameter(1, c.grainSize);
                e->setParameter(2, c.crossfade);
                return e;
            },
            3, 509, 509 * 40);
    }
}

} // namespace KW_TEST_FILE_ID
