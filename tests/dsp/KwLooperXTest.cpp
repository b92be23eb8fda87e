#include "framework/dsp/KwLooperX.h"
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
void fullyWet(KwLooperX& e)
{
    e.setMix(1.0f);
    e.mixLevel = 1.0f;
    e.mixStep = 0.0f;
}
} // namespace

// The equal-power ramp spans each process call (n + 1 steps per call), so a split block ramps differently while
// the mix moves. The buffers are sized for the slowest tempo in prepare: tempoChanged never allocates.
static KwEffectRowRegistrar loopRow{{
    .name = "Loop",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwLooperX(176, info, nullptr); },
    .parameterNames = {"Size", "Direction", "XFade", "Decay", "Gate"},
    .defaults = {0.6f, 1.0f, 0.2f, 0.5f, 0.5f},
    .effectName = "Looper",
    .joinsEffectList = true,
    .registeredBlocks = 6,
    .silenceFloor = 1e-12f,
    .silentAfterSuspendMs = 20.0f,
    .splitInvariant = false,
}};

TEST(KwLooperX, ConstructionWaitsForTheFirstTrigger)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    EXPECT_STREQ(e.effectName, "Looper");
    const char* names[] = {"Size", "Direction", "XFade", "Decay", "Gate"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(e.parameterNames[i], names[i]);
    EXPECT_EQ(e.values[0], 0.6f);
    EXPECT_EQ(e.values[2], 0.2f);
    EXPECT_EQ(e.values[3], 0.0f); // Decay and Gate are not applied
    EXPECT_EQ(e.capacity, 88200);
    EXPECT_EQ(e.pendingLength, 11025);
    EXPECT_EQ(e.readSpeed, 1.0f);
    EXPECT_FALSE(e.running);
    EXPECT_EQ(ctx.effects.size(), 1u);
    EXPECT_EQ(ctx.list.countOf(e.tailRight.data), 1u);

    // Not running: the block passes unchanged, while capture and history are fed.
    fullyWet(e);
    e.trigger();
    e.release();
    Stereo s = Stereo::sine(640, 0.01f);
    const Stereo before = s;
    runBlocks(e, s, 0, 640);
    EXPECT_EQ(0, std::memcmp(s.left.data(), before.left.data(), 640 * sizeof(float)));
    EXPECT_EQ(e.capturePos, 640);
    EXPECT_EQ(e.historyPos, 640);
    EXPECT_EQ(e.historyLeft.data[639], before.left[639]);
}

// The capture keeps the 2 x bar - 2 frames after the trigger; the tail the bar before it, oldest first.
TEST(KwLooperX, CaptureAndTailAroundTheTrigger)
{
    LaneContext ctx(11050.0f, 240.0); // a bar of 11050 frames
    KwLooperX e(176, &ctx.info, nullptr);
    ASSERT_EQ(e.capacity, 11050);
    const int t0 = 64 * 200;
    const int frames = t0 + 64 * 400;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, t0);
    e.setParameter(4, 1.0f);
    for (int k = 0; k < 11050; ++k)
        ASSERT_EQ(e.tailLeft.data[k], in.left[t0 - 11050 + k]) << k;
    runBlocks(e, s, t0, frames);
    EXPECT_EQ(e.capturing, 0);
    EXPECT_EQ(e.capturePos, 2 * 11050 - 2);
    for (int k = 0; k < 2 * 11050 - 2; ++k)
        ASSERT_EQ(e.loopRight.data[k], in.right[t0 + k]) << k;
    EXPECT_EQ(e.loopRight.data[2 * 11050 - 2], 0.0f);
}

TEST(KwLooperX, DirectionZeroHoldsTheFirstCapturedFrame)
{
    LaneContext ctx(48000.0f, 120.0);
    KwLooperX e(176, &ctx.info, nullptr);
    e.setParameter(1, 0.0f);
    fullyWet(e);
    Stereo s = Stereo::ramp(64 * 200, 10.0f);
    runBlocks(e, s, 0, 640);
    e.setParameter(4, 1.0f);
    runBlocks(e, s, 640, 64 * 200);
    EXPECT_EQ(e.readPos, 0.0f);
    // The low-pass (f = 0.1 at rate 0) settles on the held frame: input frame 640, value 650.
    EXPECT_NEAR(s.left.back(), 650.0f, 0.01f);
    EXPECT_NEAR(s.right.back(), -650.0f, 0.01f);
}

TEST(KwLooperX, PassesRepeatEveryLoopLength)
{
    LaneContext ctx(48000.0f, 120.0);
    KwLooperX e(176, &ctx.info, nullptr);
    e.setParameter(0, 0.0f); // "1/128T": 499 frames
    e.setParameter(2, 0.0f);
    e.setParameter(3, 1.0f); // d = 1.0: no decay
    fullyWet(e);
    e.trigger();
    const int length = e.loopLength;
    ASSERT_EQ(length, 499);
    const int frames = 8 * length;
    Stereo s = Stereo::sine(frames, 0.0123f);
    runBlocks(e, s, 0, frames);
    ASSERT_TRUE(allFinite(s));
    EXPECT_EQ(e.decayGain, 1.0f);
    for (int n = 4 * length; n < 5 * length; ++n)
        ASSERT_NEAR(s.left[n + length], s.left[n], 1e-4f) << n;
}

// The pass end crossfades into the audio that preceded the capture: with a different history only the frames
// inside the crossfade change, and with "XFade" 0 nothing does.
TEST(KwLooperX, PassEndCrossfadesIntoTheAudioBeforeTheTrigger)
{
    for (float xfade : {0.2f, 0.0f})
    {
        LaneContext ctxA, ctxB;
        KwLooperX a(176, &ctxA.info, nullptr), b(176, &ctxB.info, nullptr);
        const int length = 11025;
        const int frames = 3 * length;
        Stereo sa = Stereo::constant(640 + frames, 0.0f);
        Stereo sb = Stereo::constant(640 + frames, 0.5f);
        const Stereo after = Stereo::sine(frames, 0.005f);
        for (int i = 0; i < frames; ++i)
        {
            sa.left[640 + i] = sb.left[640 + i] = after.left[i];
            sa.right[640 + i] = sb.right[640 + i] = after.right[i];
        }
        for (KwLooperX* e : {&a, &b})
        {
            e->setParameter(2, xfade);
            e->setParameter(3, 1.0f);
            fullyWet(*e);
        }
        runBlocks(a, sa, 0, 640);
        runBlocks(b, sb, 0, 640);
        a.setParameter(4, 1.0f);
        b.setParameter(4, 1.0f);
        ASSERT_EQ(a.loopLength, length);
        runBlocks(a, sa, 640, 640 + frames);
        runBlocks(b, sb, 640, 640 + frames);
        const int fadeStart = 8821; // first index >= 11025 - 11024 x 0.2
        float largest = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            const float d = std::fabs(sa.left[640 + i] - sb.left[640 + i]);
            if (xfade == 0.0f || i < fadeStart)
            {
                ASSERT_EQ(d, 0.0f) << "xfade " << xfade << " frame " << i;
            }
            largest = d > largest ? d : largest;
        }
        if (xfade > 0.0f)
        {
            EXPECT_GT(largest, 0.1f);
        }
    }
}

TEST(KwLooperX, SizeChangesOfAtMost32FramesAreIgnored)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    e.trigger();
    ASSERT_EQ(e.loopLength, 11025);
    ctx.info.setTempo(120.03); // the "1/8" now 11022 frames: within 32 of the loop
    e.tempoChanged();
    EXPECT_EQ(e.pendingLength, 11025);
    ctx.info.setTempo(125.0);
    e.tempoChanged();
    EXPECT_EQ(e.pendingLength, 10584);
    e.setParameter(0, 0.0f);
    EXPECT_EQ(e.pendingLength, 440); // "1/128T" at 125 bpm; taken up at the next wrap
    EXPECT_EQ(e.loopLength, 11025);
}

TEST(KwLooperX, DecayFadesToSilenceAndARetriggerRestoresTheGainWithin64Frames)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    e.setParameter(3, 0.0f); // d = 0.03: silent after 45 ms
    fullyWet(e);
    e.trigger();
    Stereo s = Stereo::constant(64 * 40, 1.0f);
    runBlocks(e, s, 0, 64 * 32);
    EXPECT_EQ(e.decayGain, 0.0f);
    // 45 ms at 44.1 frames per ms is 1984.5 frames.
    EXPECT_GT(std::fabs(s.left[1980]), 0.0f);
    for (int i = 1986; i < 64 * 32; ++i)
        ASSERT_EQ(s.left[i], 0.0f) << i;
    e.setParameter(4, 1.0f);
    e.setParameter(3, 1.0f); // no further decay, so the blend's rise shows alone
    runBlocks(e, s, 64 * 32, 64 * 33);
    EXPECT_EQ(e.decayGain, 1.0f);
    EXPECT_EQ(e.declickCount, 0.0f);

    e.setParameter(4, 0.0f);
    EXPECT_FALSE(e.running);
}

// A tempo change can leave a loop longer than the bar playing (the pending length is kept while the re-mapped
// size lies within 32 frames of the clipped loop); the crossfade still stays inside the loop's tail.
TEST(KwLooperX, TailReadsStayInsideAfterATempoChange)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    e.setParameter(0, 1.0f);
    e.setParameter(2, 1.0f);
    e.setParameter(3, 1.0f);
    fullyWet(e);
    e.trigger();
    ASSERT_EQ(e.loopLength, 88200);
    Stereo s = Stereo::sine(200000, 0.003f);
    runBlocks(e, s, 0, 6400);
    ctx.info.setTempo(130.0);
    e.tempoChanged();
    EXPECT_EQ(e.loopLength, e.capacity - 1);
    EXPECT_EQ(e.pendingLength, 88200); // longer than the new bar
    bool longerThanBar = false;
    for (int at = 6400; at < 200000; at += 64)
    {
        runBlocks(e, s, at, at + 64 < 200000 ? at + 64 : 200000);
        longerThanBar = longerThanBar || e.loopLength > e.capacity;
    }
    EXPECT_TRUE(longerThanBar);
    EXPECT_TRUE(allFinite(s));
}

// With "XFade" 0 a read index at or past the loop end (left there by a tempo change) gives finite output: no
// 0 / 0 reaches the filter.
TEST(KwLooperX, ZeroCrossfadeAtTheLoopEndStaysFinite)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    e.setParameter(0, 1.0f);
    e.setParameter(2, 0.0f);
    fullyWet(e);
    e.trigger();
    ctx.info.setTempo(150.0);
    e.tempoChanged();
    ASSERT_EQ(e.loopLength, 70559);
    e.readPos = 70559.0f;
    Stereo s = Stereo::sine(6400, 0.01f);
    runBlocks(e, s, 0, 6400);
    EXPECT_TRUE(allFinite(s));
}

TEST(KwLooperX, Displays)
{
    LaneContext ctx;
    KwLooperX e(176, &ctx.info, nullptr);
    char text[KwEffect::kDisplayTextSize];
    e.getParameterDisplay(0, 0.6f, text);
    EXPECT_STREQ(text, "1/8");
    e.getParameterDisplay(1, 1.0f, text);
    EXPECT_STREQ(text, "100 %");
    e.getParameterDisplay(2, 0.2f, text);
    EXPECT_STREQ(text, "20.0 %");
    EXPECT_EQ(e.isBipolarParameter(1), 1);
    EXPECT_EQ(e.isBipolarParameter(2), 0);
    EXPECT_EQ(e.getValueCount(0), 16.0f);
    EXPECT_EQ(e.activate(), 1);
    EXPECT_TRUE(e.running);
}

} // namespace KW_TEST_FILE_ID
