#include "framework/dsp/KwScratchLooper.h"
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
void fullyWet(KwScratchLooper& e)
{
    e.setMix(1.0f);
    e.mixLevel = 1.0f;
    e.mixStep = 0.0f;
}

constexpr float kHalfPi = 1.5707964f;

// Frames from one wrap of the motion phase to the next.
int cycleFrames(float forwardSpin, float backwardSpin)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    e.setParameter(0, 0.0f); // "1/32T"
    e.setParameter(1, forwardSpin);
    e.setParameter(3, backwardSpin);
    fullyWet(e);
    e.setParameter(5, 1.0f);
    float l = 0.0f, r = 0.0f;
    int wraps = 0, first = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const float before = e.phase;
        e.process(&l, &r, 1);
        if (e.phase < before)
        {
            if (++wraps == 1)
                first = i;
            else
                return i - first;
        }
    }
    return -1;
}
} // namespace

// The equal-power ramp spans each process call (n + 1 steps per call), so a split block ramps differently while
// the mix moves. The buffers are sized for the slowest tempo in prepare: tempoChanged never allocates.
static KwEffectRowRegistrar scratchLoopRow{{
    .name = "ScratchLoop",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwScratchLooper(184, info, nullptr); },
    .parameterNames = {"Size", "Fwd Spin", "Fwd Slope", "Bwd Spin", "Bwd Slope", "Gate"},
    .defaults = {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f},
    .effectName = "ScratchLooper",
    .joinsEffectList = true,
    .registeredBlocks = 2,
    .silenceFloor = 0.0f,
    .silentAfterSuspendMs = 0.0f,
    .splitInvariant = false,
}};

TEST(KwScratchLooper, ConstructionAndIdlePassThrough)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    EXPECT_STREQ(e.effectName, "ScratchLooper");
    const char* names[] = {"Size", "Fwd Spin", "Fwd Slope", "Bwd Spin", "Bwd Slope", "Gate"};
    const float defaults[] = {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(e.parameterNames[i], names[i]);
        EXPECT_EQ(e.getDefaultValue(i), defaults[i]);
        EXPECT_EQ(e.values[i], defaults[i]);
    }
    EXPECT_EQ(e.timeTables, getTimeTableList2());
    EXPECT_EQ(e.ringLength, 44100);
    EXPECT_EQ(e.pendingSegment, 44100u); // "1/2"
    EXPECT_FALSE(e.running);
    EXPECT_EQ(ctx.list.size(), 2u); // the frozen copy is not registered
    EXPECT_EQ(ctx.effects.size(), 1u);

    fullyWet(e);
    Stereo s = Stereo::sine(640, 0.02f);
    const Stereo before = s;
    runBlocks(e, s, 0, 640);
    EXPECT_EQ(0, std::memcmp(s.left.data(), before.left.data(), 640 * sizeof(float)));
    EXPECT_EQ(e.inputPos, 640);
    EXPECT_EQ(e.inputRight.data[639], before.right[639]);
}

// Spins and slopes at 0.5 move the head at constant speed: backwards through the frozen beat at real time.
TEST(KwScratchLooper, StartBeginsSilentAtTheNewestFrameAndRunsBackwards)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    fullyWet(e);
    const int n = e.ringLength;
    const int total = n + 64 * 200;
    Stereo s = Stereo::ramp(total, 1.0f);
    runBlocks(e, s, 0, n);
    e.setParameter(5, 1.0f);
    EXPECT_TRUE(e.running);
    EXPECT_EQ(e.phase, kHalfPi);
    EXPECT_EQ(e.frozenLeft.data[n], 0.0f);
    EXPECT_EQ(e.frozenLeft.data[n - 1000], static_cast<float>(n - 1000 + 1));
    runBlocks(e, s, n, total);
    EXPECT_EQ(s.left[n], 0.0f);
    EXPECT_LT(std::fabs(s.left[n + 1]), static_cast<float>(n) / 700.0f); // faded newest end
    // Output frame j reads input frame n - j (value n - j + 1) once past the faded 800 frames.
    for (int j = 800; j < 8000; j += 97)
        EXPECT_NEAR(s.left[n + j], static_cast<float>(n - j + 1), 8.0f) << j;
}

TEST(KwScratchLooper, SpinsSetTheCycleLength)
{
    const int half = 1837 / 2; // "1/32T" at 22050 frames per beat is 1837 frames
    const double base = 1.5707964 / half;
    struct Case
    {
        float forward;
        float backward;
        double expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2.0 * 3.1415927 / (base / 2.0)},                                    // 4 L
        {0.5f, 0.5f, 2.0 * 3.1415927 / base},                                            // 2 L
        {0.51f, 0.5f, 3.1415927 / (0.51 * 3.75 * base + base / 2.0) + 3.1415927 / base}, // a jump past 0.5
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cycleFrames(c.forward, c.backward), c.expected, 2.0) << c.forward;
}

TEST(KwScratchLooper, GateRefreezesOnlyOnAChangeAndBlendsInTheNewMotion)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    fullyWet(e);
    Stereo s = Stereo::ramp(64 * 100);
    runBlocks(e, s, 0, 640);
    e.setParameter(5, 1.0f);
    runBlocks(e, s, 640, 1280);
    const float phase = e.phase;
    const float frozen = e.frozenLeft.data[e.ringLength - 900];
    e.setParameter(5, 1.0f);
    EXPECT_EQ(e.phase, phase);
    EXPECT_EQ(e.frozenLeft.data[e.ringLength - 900], frozen);

    e.setParameter(1, 0.2f);
    e.setParameter(5, 2.0f); // the next zone: re-freeze now, take the motion over with a blend
    EXPECT_EQ(e.phase, kHalfPi);
    EXPECT_NE(e.frozenLeft.data[e.ringLength - 900], frozen);
    runBlocks(e, s, 1280, 1344);
    EXPECT_FALSE(e.changed);
    EXPECT_EQ(e.blendCount, 1024 - 64);
    EXPECT_EQ(e.motion[0], 0.2f);
    runBlocks(e, s, 1344, 64 * 100);
    EXPECT_EQ(e.blendCount, 0);
    EXPECT_TRUE(allFinite(s));

    e.setParameter(5, 0.0f);
    EXPECT_FALSE(e.running);
}

TEST(KwScratchLooper, UnknownIndexIsReportedAndChangesNothing)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    drainedMessages();
    const std::vector<float> before(e.values, e.values + 6);
    const bool changed = e.changed;
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwEffect::UnknownParameterAllowance allowed;
        KwAllocationGuard guard;
        e.setParameter(6, 0.3f);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(std::vector<float>(e.values, e.values + 6), before);
    EXPECT_EQ(e.changed, changed);
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 1);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwScratchLooper");
    EXPECT_TRUE(drainedMessages().empty()) << "a caller's error, not a message";
}

// The read position is limited: a tempo change during a blend keeps a segment longer than the new ring in use,
// and a size longer than the ring does not reach before its start; reads stay inside.
TEST(KwScratchLooper, SegmentsLongerThanTheRingStayInside)
{
    LaneContext ctx(44100.0f, 60.0);
    KwScratchLooper e(184, &ctx.info, nullptr);
    fullyWet(e);
    Stereo s = Stereo::sine(64 * 2000, 0.01f);
    e.setParameter(5, 1.0f);
    ASSERT_EQ(e.segmentLength, 88200u);
    runBlocks(e, s, 0, 64 * 1300); // the head is near the oldest end of the segment now
    e.setParameter(2, 0.3f);       // a motion change: taken over with a blend, the phase runs on
    runBlocks(e, s, 64 * 1300, 64 * 1301);
    ASSERT_GT(e.blendCount, 0);
    ctx.info.setTempo(180.0);
    e.tempoChanged();
    EXPECT_EQ(e.ringLength, 29400);
    EXPECT_EQ(e.segmentLength, 88200u); // still in use until the blend ends
    runBlocks(e, s, 64 * 1301, 64 * 2000);
    EXPECT_TRUE(allFinite(s));

    // A size longer than the ring (one frame of rounding in the segment length) is taken over only up to the ring.
    e.setParameter(5, 0.0f);
    e.pendingSegment = static_cast<uint32_t>(e.ringLength) + 1;
    e.setParameter(5, 1.0f);
    EXPECT_LE(e.segmentLength, static_cast<uint32_t>(e.ringLength));
    runBlocks(e, s, 0, 64 * 800);
    EXPECT_TRUE(allFinite(s));
}

TEST(KwScratchLooper, Displays)
{
    LaneContext ctx;
    KwScratchLooper e(184, &ctx.info, nullptr);
    char text[KwEffect::kDisplayTextSize];
    e.getParameterDisplay(0, 1.0f, text);
    EXPECT_STREQ(text, "1/2");
    e.getParameterDisplay(1, 0.5f, text);
    EXPECT_STREQ(text, "0.0 %");
    e.getParameterDisplay(2, 0.5f, text);
    EXPECT_STREQ(text, "50.0 %");
    e.getParameterDisplay(5, 1.0f, text);
    EXPECT_STREQ(text, "TODO");
    EXPECT_EQ(e.isBipolarParameter(3), 1);
    EXPECT_EQ(e.isBipolarParameter(4), 0);
    EXPECT_EQ(e.getValueCount(0), 10.0f);
    EXPECT_EQ(e.activate(), 1);
    EXPECT_TRUE(e.running);
}

// The engine closes the lane by its mix alone: the swing must keep its phase and blends, so that the lane sounds
// as if it had played all along once it reopens (after the change blend a new zone's gate starts).
TEST(KwScratchLooper, ClosedLaneKeepsTheSwingInStep)
{
    for (float spin : {0.2f, 0.9f})
        for (bool retrigger : {false, true})
        {
            SCOPED_TRACE(testing::Message() << spin << " " << retrigger);
            expectClosedLaneKeepsInStep(
                [spin](KwSystemInfo* info) -> KwEffect*
                {
                    auto* e = new KwScratchLooper(184, info, nullptr);
                    e->setParameter(0, 0.6f);
                    e->setParameter(1, spin);
                    e->setParameter(3, 1.0f - spin);
                    return e;
                },
                5, 2, 150, retrigger ? KwScratchLooper::kChangeBlend / 64 + 1 : 1, retrigger);
        }
}

// Outside a change blend the swing goes four frames at a time, inside it and in a block's last frames one at a
// time: at a steady mix, blocks of 256 and blocks of 3 give the same bits through a start, a change blend and the
// swing running on after it.
TEST(KwScratchLooper, FourFrameGroupsAndSingleFramesGiveTheSameBits)
{
    Stereo out[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        LaneContext ctx;
        KwScratchLooper e(184, &ctx.info, nullptr);
        e.setParameter(0, 0.0f);
        e.setParameter(1, 0.7f);
        e.setParameter(3, 0.4f);
        fullyWet(e);
        Stereo s = Stereo::sine(768 * 8, 0.013f);
        const int block = pass == 0 ? 256 : 3;
        runBlocks(e, s, 0, 768, block, false);
        e.setParameter(5, 1.0f);
        runBlocks(e, s, 768, 768 * 3, block, false);
        e.setParameter(2, 0.9f);
        e.setParameter(5, 2.0f); // a change: re-freeze and blend in the new motion
        runBlocks(e, s, 768 * 3, 768 * 8, block, false);
        EXPECT_EQ(e.blendCount, 0);
        out[pass] = s;
    }
    for (size_t i = 0; i < out[0].left.size(); ++i)
    {
        ASSERT_EQ(std::memcmp(&out[0].left[i], &out[1].left[i], sizeof(float)), 0) << "frame " << i;
        ASSERT_EQ(std::memcmp(&out[0].right[i], &out[1].right[i], sizeof(float)), 0) << "frame " << i;
    }
}

// Closed, the swing's phase runs in stretches up to each quarter mark: long closed blocks must leave the phase, the
// held frames and the blend where single frames leave them, from the shortest size (several quarter marks crossed
// in one frame) to the longest, with and without a change blend running into the closed stretch.
TEST(KwScratchLooper, ClosedBlocksMoveThePhaseAsSingleFramesDo)
{
    struct Case
    {
        float size;
        float forwardSpin;
        float backwardSpin;
        bool changeBlend;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, false}, {0.0f, 0.2f, 0.9f, true},  {0.3f, 0.7f, 0.1f, false},
        {0.6f, 0.2f, 0.8f, true},  {1.0f, 0.5f, 0.5f, false}, {1.0f, 0.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.forwardSpin << " " << c.backwardSpin << " "
                                        << c.changeBlend);
        expectClosedBlocksMatchSingleFrames(
            [c](KwSystemInfo* info) -> KwEffect*
            {
                auto* e = new KwScratchLooper(184, info, nullptr);
                e->setParameter(0, c.size);
                e->setParameter(1, c.forwardSpin);
                e->setParameter(3, c.backwardSpin);
                if (c.changeBlend)
                    e->changed = true;
                return e;
            },
            5, 509, 509 * 12);
    }
}

} // namespace KW_TEST_FILE_ID
