#include "framework/dsp/KwReverserX.h"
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
void fullyWet(KwReverserX& e)
{
    e.setMix(1.0f);
    e.mixLevel = 1.0f;
    e.mixStep = 0.0f;
}

// Short passes, hard edges, no decay.
void plain(KwReverserX& e)
{
    e.setParameter(0, 0.0f); // "1/128T": 459 frames at 22050 frames per beat
    e.setParameter(1, 0.0f);
    e.setParameter(2, 1.0f);
    fullyWet(e);
}
} // namespace

// The equal-power ramp spans each process call (n + 1 steps per call), so a split block ramps differently while
// the mix moves. The buffers are sized for the slowest tempo in prepare: tempoChanged never allocates.
static KwEffectRowRegistrar reverseRow{{
    .name = "Reverse",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwReverserX(181, info, nullptr); },
    .parameterNames = {"Size", "XFade", "dec", "trig"},
    .defaults = {0.5f, 0.5f, 0.5f, 0.5f},
    .effectName = "Reverser",
    .joinsEffectList = true,
    .registeredBlocks = 2,
    .silenceFloor = 0.0f,
    .silentAfterSuspendMs = 0.0f,
    .splitInvariant = false,
}};

TEST(KwReverserX, ConstructionAppliesNoParameters)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    EXPECT_STREQ(e.effectName, "Reverser");
    const char* names[] = {"Size", "XFade", "dec", "trig"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(e.parameterNames[i], names[i]);
        EXPECT_EQ(e.values[i], 0.0f);
    }
    EXPECT_EQ(e.passLength, 100u);
    EXPECT_EQ(e.pendingLength, 100u);
    EXPECT_EQ(e.ringLength, 88200u);
    EXPECT_GE(e.ringLeft.capacity, 88201u);
    EXPECT_EQ(ctx.list.size(), 2u);
    EXPECT_EQ(ctx.effects.size(), 1u);
    EXPECT_FALSE(e.running);

    fullyWet(e);
    Stereo s = Stereo::sine(640, 0.02f);
    const Stereo before = s;
    runBlocks(e, s, 0, 640);
    EXPECT_EQ(0, std::memcmp(s.left.data(), before.left.data(), 640 * sizeof(float)));
    EXPECT_EQ(e.writePos, 640u);
    EXPECT_EQ(e.ringLeft.data[639], before.left[639]);
}

// Each pass plays backwards the audio that arrived during the one before: output frame t0 + mL + j is input frame
// t0 + mL - 2 - j.
TEST(KwReverserX, PassesPlayThePreviousPassBackwards)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    plain(e);
    const int t0 = 64 * 20;
    const int length = 459;
    const int frames = t0 + 6 * length;
    Stereo s = Stereo::ramp(frames);
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    ASSERT_EQ(e.passLength, 459u);
    runBlocks(e, s, t0, frames);
    for (int m = 0; m < 6; ++m)
        for (int j = 0; j < length; ++j)
        {
            const int at = t0 + m * length + j;
            ASSERT_EQ(s.left[at], static_cast<float>(1 + at - 2 - 2 * j)) << "pass " << m << " frame " << j;
            ASSERT_EQ(s.right[at], -s.left[at]);
        }
}

TEST(KwReverserX, CrossfadeOneIsATriangleOverThePass)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    plain(e);
    e.setParameter(1, 1.0f);
    Stereo s = Stereo::constant(64 * 40, 1.0f);
    runBlocks(e, s, 0, 640);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, 640, 64 * 40);
    // Pass length 459: fade length 229.5, fade start 229.
    const int pass = 640 + 459;
    struct Point
    {
        int passPos;
        float gain;
    };
    const Point points[] = {{0, 0.0f},   {100, 100.0f / 229.5f},      {228, 228.0f / 229.5f},
                            {229, 1.0f}, {230, 1.0f - 1.0f / 229.5f}, {458, 1.0f - 229.0f / 229.5f}};
    for (const Point& p : points)
        EXPECT_NEAR(s.left[pass + p.passPos], p.gain, 1e-6f) << p.passPos;

    // "XFade" 0: hard edges.
    KwReverserX hard(181, &ctx.info, nullptr);
    plain(hard);
    Stereo h = Stereo::constant(64 * 40, 1.0f);
    runBlocks(hard, h, 0, 640);
    hard.setParameter(3, 1.0f);
    runBlocks(hard, h, 640, 64 * 40);
    for (int i = 640; i < 64 * 40; ++i)
        ASSERT_EQ(h.left[i], 1.0f) << i;
}

TEST(KwReverserX, DecaySilencesUntilARetriggerRestoresItAtAPassEnd)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    e.setParameter(0, 0.6f); // "1/8": 11025-frame passes
    e.setParameter(2, 0.0f); // d = 0.03: silent after 45 ms
    fullyWet(e);
    const int t0 = 64 * 200; // the ring holds more than a pass of input before the start
    const int frames = t0 + 64 * 400;
    Stereo s = Stereo::constant(frames, 1.0f);
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, t0, t0 + 64 * 50);
    EXPECT_GT(s.left[t0 + 1980], 0.0f);
    for (int i = t0 + 1986; i < t0 + 64 * 50; ++i)
        ASSERT_EQ(s.left[i], 0.0f) << i;
    e.setParameter(3, 0.5f); // a further change only asks for the gain back at the pass end
    EXPECT_TRUE(e.restartRequest);
    runBlocks(e, s, t0 + 64 * 50, frames);
    const int passEnd = t0 + 11025;
    EXPECT_EQ(s.left[passEnd - 1], 0.0f);
    EXPECT_GT(s.left[passEnd + 10], 0.9f);
    EXPECT_EQ(s.left[passEnd + 3000], 0.0f);

    e.setParameter(3, 0.0f);
    EXPECT_FALSE(e.running);
}

TEST(KwReverserX, SizeChangeWaitsForThePassEnd)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    plain(e);
    const int t0 = 640;
    const int frames = t0 + 459 + 11025 * 2;
    Stereo s = Stereo::ramp(frames);
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, t0, t0 + 128);
    e.setParameter(0, 0.6f);
    EXPECT_TRUE(e.changed);
    EXPECT_EQ(e.passLength, 459u);
    runBlocks(e, s, t0 + 128, frames);
    EXPECT_EQ(e.passLength, 11025u);
    EXPECT_FALSE(e.changed);
    // From the pass end on, the head re-aligned with the input: output F + 1 + j is input F - 1 - j.
    const int end = t0 + 459 - 1;
    for (int j = 0; j < end - 1; ++j)
        ASSERT_EQ(s.left[end + 1 + j], static_cast<float>(1 + end - 1 - j)) << j;
}

TEST(KwReverserX, TwinMutesItsFirstPassAndRestartsTheDecayEachPass)
{
    LaneContext ctx;
    KwReverserX2 e(181, &ctx.info, nullptr);
    plain(e);
    e.setParameter(2, 0.5f); // a decay that does not reach zero within one short pass
    const int t0 = 640;
    const int length = 459;
    const int frames = t0 + 4 * length;
    Stereo s = Stereo::ramp(frames);
    runBlocks(e, s, 0, t0);
    e.setParameter(3, 1.0f);
    EXPECT_TRUE(e.isMutingFirstPass());
    runBlocks(e, s, t0, frames);
    for (int j = 0; j < length; ++j)
        ASSERT_EQ(s.left[t0 + j], 0.0f) << j;
    EXPECT_FALSE(e.isMutingFirstPass());
    // Every later pass starts at full gain with the first pass's audio, reversed.
    // Every later pass starts at full gain (less the one step taken at the end of the pass-end frame) with the
    // previous pass's audio, reversed.
    const float step = 1.0f / (44.1f * 0.515f * 1500.0f);
    for (int m = 1; m < 4; ++m)
    {
        const int at = t0 + m * length;
        EXPECT_NEAR(s.left[at], static_cast<float>(1 + at - 2) * (1.0f - step), 0.01f) << m;
        const int last = at + length - 1;
        EXPECT_NEAR(s.left[last], static_cast<float>(1 + last - 2 - 2 * (length - 1)) * (1.0f - length * step), 0.05f)
            << m;
    }
}

TEST(KwReverserX, UnknownIndexIsReportedAndChangesNothing)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    drainedMessages();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwEffect::UnknownParameterAllowance allowed;
        e.setParameter(4, 0.9f);
        e.setParameter(-1, 0.9f);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 2);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwReverserX");
    EXPECT_TRUE(drainedMessages().empty());
    EXPECT_EQ(e.pendingLength, 100u);
    EXPECT_FALSE(e.changed);
}

TEST(KwReverserX, TempoChangesWhileRunningStayInsideTheRing)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    e.setParameter(0, 1.0f); // a bar
    e.setParameter(1, 0.5f);
    fullyWet(e);
    Stereo s = Stereo::sine(64 * 6000, 0.007f);
    runBlocks(e, s, 0, 64 * 1500);
    e.setParameter(3, 1.0f);
    runBlocks(e, s, 64 * 1500, 64 * 2000);
    ctx.info.setTempo(200.0);
    e.tempoChanged();
    EXPECT_EQ(e.ringLength, 52920u);
    EXPECT_LT(e.writePos, e.ringLength);
    EXPECT_LT(e.readPos, e.ringLength);
    runBlocks(e, s, 64 * 2000, 64 * 4000);
    ctx.info.setTempo(50.0);
    e.tempoChanged();
    EXPECT_EQ(e.ringLength, 211680u);
    runBlocks(e, s, 64 * 4000, 64 * 6000);
    EXPECT_TRUE(allFinite(s));
    EXPECT_EQ(e.passLength, 211680u);
}

TEST(KwReverserX, Displays)
{
    LaneContext ctx;
    KwReverserX e(181, &ctx.info, nullptr);
    char text[KwEffect::kDisplayTextSize] = "";
    e.getParameterDisplay(0, 1.0f, text);
    EXPECT_STREQ(text, "bar");
    e.getParameterDisplay(1, 0.5f, text);
    EXPECT_STREQ(text, "50.00 %");
    EXPECT_EQ(e.getValueCount(0), 16.0f);
    EXPECT_EQ(e.activate(), 1);
    EXPECT_FALSE(e.running); // activate keeps the base body
}

} // namespace KW_TEST_FILE_ID
