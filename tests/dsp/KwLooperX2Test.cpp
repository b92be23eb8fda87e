#include "framework/dsp/KwLooperX2.h"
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
class CountingLooper : public KwLooperX2
{
  public:
    using KwLooperX2::KwLooperX2;
    int trigger() override
    {
        ++triggers;
        return KwLooperX2::trigger();
    }
    void release() override
    {
        ++releases;
        KwLooperX2::release();
    }
    int triggers = 0;
    int releases = 0;
};

void fullyWet(KwLooperX2& e)
{
    e.setMix(1.0f);
    e.mixLevel = 1.0f;
    e.mixStep = 0.0f;
}
} // namespace

// The equal-power ramp spans each process call (n + 1 steps per call), so a split block ramps differently while
// the mix moves. The buffers are sized for the slowest tempo in prepare: tempoChanged never allocates.
static KwEffectRowRegistrar xLoopRow{{
    .name = "XLoop",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwLooperX2(182, info, nullptr); },
    .parameterNames = {"Size", "Env", "S.Chng", "P.Chng", "Gate"},
    .defaults = {0.6f, 1.0f, 0.5f, 0.5f, 0.5f},
    .effectName = "Looper",
    .joinsEffectList = true,
    .registeredBlocks = 2,
    .silenceFloor = 0.0f,
    .silentAfterSuspendMs = 0.0f,
    .splitInvariant = false,
}};

TEST(KwLooperX2, ConstructionStartsALoopWithTheDefaults)
{
    LaneContext ctx; // 44100 Hz, 120 bpm: 22050 frames per beat
    KwLooperX2 e(182, &ctx.info, nullptr);
    EXPECT_STREQ(e.effectName, "Looper");
    const char* names[] = {"Size", "Env", "S.Chng", "P.Chng", "Gate"};
    const float defaults[] = {0.6f, 1.0f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(e.parameterNames[i], names[i]);
        EXPECT_EQ(e.getDefaultValue(i), defaults[i]);
    }
    EXPECT_EQ(e.values[4], 0.0f); // the gate default is not applied
    EXPECT_EQ(e.timeTables, getTimeTableList1());
    EXPECT_EQ(e.capacity, 88200u);
    EXPECT_EQ(e.baseLength, 11025u); // "1/8"
    EXPECT_TRUE(e.started && e.playing);
    EXPECT_EQ(e.recording, 1);
    EXPECT_EQ(e.loopLength, 11025u);
    EXPECT_EQ(e.playEnd, 11024u); // (int)((11025 - 40) x 0.999999) + 40
    EXPECT_EQ(e.auxFlag(), 1);
    ASSERT_EQ(ctx.effects.size(), 1u);
    EXPECT_EQ(ctx.effects[0], &e);
    EXPECT_EQ(ctx.list.countOf(e.loopLeft.data), 1u);
    EXPECT_GE(e.loopLeft.capacity, 2u * 88200u);
}

// The capture runs from the trigger until one bar is full; a loop is never shorter than 322 frames.
TEST(KwLooperX2, CaptureFillsOneBarAndLoopsKeepTheirMinimum)
{
    LaneContext ctx(11050.0f, 499.0); // a bar of 5314 frames; "1/128T" is 27 frames
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setParameter(0, 0.0f);
    EXPECT_EQ(e.baseLength, 27u);
    e.release();
    e.trigger();
    EXPECT_EQ(e.loopLength, 322u);
    fullyWet(e);
    const int bar = static_cast<int>(e.capacity);
    ASSERT_EQ(bar, 5314);
    Stereo s = Stereo::ramp(bar + 640);
    const Stereo in = s;
    runBlocks(e, s, 0, bar + 640);
    EXPECT_EQ(e.recording, 0);
    EXPECT_EQ(e.recordPos, static_cast<uint32_t>(bar));
    for (int k = 0; k < bar; k += 13)
        ASSERT_EQ(e.loopLeft.data[k], in.left[k]) << k;
    EXPECT_EQ(e.loopLeft.data[bar], 0.0f);
}

TEST(KwLooperX2, ZeroMixLeavesTheBlockAndTheCaptureUntouched)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setMix(0.0f);
    Stereo s = Stereo::sine(640, 0.01f);
    const Stereo before = s;
    runBlocks(e, s, 0, 640);
    EXPECT_EQ(0, std::memcmp(s.left.data(), before.left.data(), 640 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(s.right.data(), before.right.data(), 640 * sizeof(float)));
    EXPECT_EQ(e.recordPos, 0u);
    EXPECT_EQ(e.readPos, 0.0f);
}

TEST(KwLooperX2, FirstPassIsLiveThenEveryRepetitionRereadsTheCaptureOneLoopApart)
{
    LaneContext ctx(48000.0f, 120.0);
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setParameter(1, 0.5f); // Env: envelope 0.5499995
    e.release();
    e.trigger();
    fullyWet(e);
    const int length = static_cast<int>(e.loopLength); // "1/8" at 24000 frames per beat
    ASSERT_EQ(length, 12000);
    const int frames = 5 * length;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, frames);
    ASSERT_TRUE(allFinite(s));

    const int played = static_cast<int>(e.playEnd) - 40; // later passes' value; the first pass differs
    (void)played;
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(s.left[i], in.left[i]) << i;
    // The first pass ends one frame short of the loop; later ones start exactly one loop apart.
    const int first = length - 1;
    EXPECT_EQ(s.left[first], 0.0f); // fade-in starts at gain 0
    EXPECT_GT(std::fabs(s.left[first + 1]), 0.0f);
    EXPECT_EQ(s.left[first - 1], 0.0f); // the gap before it
    for (int k = 1; k < 3; ++k)
        for (int j = 0; j < length; ++j)
            ASSERT_EQ(s.left[first + k * length + j], s.left[first + j]) << "repetition " << k << " frame " << j;
    // Inside the play phase the capture plays at its own speed: capture frame j is input frame j.
    for (int j = 41; j < 3000; ++j)
        ASSERT_EQ(s.left[first + j], in.left[j]) << j;
}

TEST(KwLooperX2, FadeInTakes41FramesAndFadeOut40)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setParameter(0, 0.0f); // 459-frame loops, so that frame 640 plays the second repetition from the capture
    e.release();
    e.trigger();
    fullyWet(e);
    Stereo s = Stereo::constant(64 * 200, 1.0f);
    runBlocks(e, s, 0, 640);
    ASSERT_TRUE(e.playing);
    e.setParameter(4, 1.0f); // retrigger while playing
    ASSERT_TRUE(e.fadingOut && e.restartPending);
    runBlocks(e, s, 640, 64 * 200);
    // Fade-out from 0.999 in steps of 0.025: 40 frames, then the fade-in from 0.
    for (int j = 0; j < 40; ++j)
        EXPECT_NEAR(s.left[640 + j], 0.999f - 0.025f * j, 1e-5f) << j;
    for (int j = 0; j < 41; ++j)
        EXPECT_NEAR(s.left[680 + j], 0.025f * j, 1e-5f) << j;
    EXPECT_EQ(s.left[680 + 41], 1.0f);
}

TEST(KwLooperX2, RetriggerRestartsAtTheCaptureHead)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    fullyWet(e);
    const int frames = 64 * 100;
    Stereo s = Stereo::ramp(frames);
    const Stereo in = s;
    runBlocks(e, s, 0, 1280);
    e.setParameter(4, 0.8f);
    runBlocks(e, s, 1280, frames);
    // The new capture starts at the retrigger; 40 frames later the fade-in reads exactly the live frame.
    for (int j = 0; j < 41; ++j)
        EXPECT_NEAR(s.left[1320 + j], in.left[1320 + j] * (0.025f * j), in.left[1320 + j] * 1e-5f) << j;
    for (int j = 41; j < 2000; ++j)
        ASSERT_EQ(s.left[1320 + j], in.left[1320 + j]) << j;
    EXPECT_EQ(e.recordPos, static_cast<uint32_t>(frames - 1280));
}

TEST(KwLooperX2, GateTriggersOnlyOnChange)
{
    LaneContext ctx;
    CountingLooper e(182, &ctx.info, nullptr);
    e.triggers = 0;
    const struct
    {
        float gate;
        int triggers;
        int releases;
    } steps[] = {{0.7f, 1, 0}, {0.7f, 1, 0}, {0.0f, 1, 1}, {0.0f, 1, 1}, {0.7f, 2, 1}, {1.0f, 3, 1}};
    for (const auto& st : steps)
    {
        e.setParameter(4, st.gate);
        EXPECT_EQ(e.triggers, st.triggers) << st.gate;
        EXPECT_EQ(e.releases, st.releases) << st.gate;
    }
    e.release();
    EXPECT_FALSE(e.started);
    EXPECT_EQ(e.activate(), 1);
    EXPECT_TRUE(e.started);
}

TEST(KwLooperX2, PitchChangeSpeedsEachRepetitionBy115UpTo4)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setParameter(0, 0.0f); // "1/128T": 459 frames
    e.setParameter(1, 0.5f);
    e.setParameter(3, 1.0f);
    e.release();
    e.trigger();
    fullyWet(e);
    Stereo s = Stereo::sine(64 * 400, 0.003f);
    std::vector<float> speeds;
    for (int b = 0; b < 400; ++b)
    {
        const float before = e.readSpeed;
        runBlocks(e, s, b * 64, b * 64 + 64);
        if (e.readSpeed != before)
            speeds.push_back(e.readSpeed);
    }
    ASSERT_TRUE(allFinite(s));
    float expected = 1.0f;
    size_t k = 0;
    while (expected < 4.0f)
    {
        expected = expected * 1.15f;
        if (expected > 4.0f)
            expected = 4.0f;
        ASSERT_LT(k, speeds.size());
        EXPECT_EQ(speeds[k], expected) << k;
        ++k;
    }
    EXPECT_EQ(k, speeds.size()); // it stays at 4.0
    EXPECT_EQ(e.readSpeed, 4.0f);
    EXPECT_EQ(e.loopLength, 459u);
}

TEST(KwLooperX2, SizeChangeRules)
{
    struct Case
    {
        float sizeChange;
        uint32_t from;
        uint32_t to;
    };
    const Case cases[] = {
        {0.0f, 1000, 750},                           // softened below 1932
        {0.0f, 4000, 2000},                          // plain factor above
        {0.0f, 400, 322},                            // never below the minimum
        {1.0f, 80000, 88200},                        // never above the capacity
        {0.75f, 1000, 1250},  {0.505f, 1000, 11025}, // neutral: back to the size
    };
    for (const Case& c : cases)
    {
        LaneContext ctx;
        KwLooperX2 e(182, &ctx.info, nullptr);
        e.setParameter(2, c.sizeChange);
        fullyWet(e);
        e.playing = e.fadingIn = e.fadingOut = false;
        e.waiting = true;
        e.loopLength = c.from;
        e.repeatCounter = c.from - 2;
        float l = 0.0f, r = 0.0f;
        e.process(&l, &r, 1);
        EXPECT_TRUE(e.fadingIn);
        EXPECT_EQ(e.loopLength, c.to) << c.sizeChange << " from " << c.from;
    }
}

TEST(KwLooperX2, TempoChangeClipsTheLoopAndItsReadPosition)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    e.setParameter(0, 1.0f);
    e.release();
    e.trigger();
    ASSERT_EQ(e.loopLength, 88200u);
    e.readPos = 80000.0f;
    ctx.info.setTempo(150.0);
    e.tempoChanged();
    EXPECT_EQ(e.capacity, 70560u);
    EXPECT_EQ(e.loopLength, 70559u);
    EXPECT_EQ(e.readPos, 0.0f);
    EXPECT_EQ(e.baseLength, 70560u);
    EXPECT_EQ(e.auxWord, 0u);
}

// Fades read past the capacity (a full-bar repetition's fade-out runs ~40 frames beyond it) and stay inside
// buffers of exactly capacity + 1 frames (a bar at the slowest tempo).
TEST(KwLooperX2, FadesPastTheCapacityStayInsideGrownBuffers)
{
    LaneContext ctx(11050.0f, 120.0);
    KwLooperX2 e(182, &ctx.info, nullptr);
    ctx.info.setTempo(45.0);
    e.tempoChanged();
    ASSERT_EQ(e.loopLeft.capacity, e.capacity + 1ull); // exactly what the bar needs
    e.setParameter(0, 1.0f);
    e.release();
    e.trigger();
    ASSERT_EQ(e.loopLength, e.capacity);
    fullyWet(e);
    const int frames = static_cast<int>(e.capacity) * 2 + 2000;
    Stereo s = Stereo::sine(frames, 0.01f);
    float furthest = 0.0f;
    for (int at = 0; at < frames; at += 64)
    {
        runBlocks(e, s, at, at + 64 < frames ? at + 64 : frames);
        furthest = e.readPos > furthest ? e.readPos : furthest;
    }
    EXPECT_TRUE(allFinite(s));
    EXPECT_GT(furthest, static_cast<float>(e.capacity) + 1.0f); // the second pass's fade-out really went past
}

TEST(KwLooperX2, DisplaysAndValueNames)
{
    LaneContext ctx;
    KwLooperX2 e(182, &ctx.info, nullptr);
    char text[KwEffect::kDisplayTextSize] = "x";
    e.getParameterDisplay(0, 1.0f, text);
    EXPECT_STREQ(text, "bar");
    e.getParameterDisplay(1, 0.5f, text);
    EXPECT_STREQ(text, "50.0 %");
    e.getParameterDisplay(3, 0.0f, text);
    EXPECT_STREQ(text, "-100 %");
    EXPECT_EQ(e.isBipolarParameter(2), 1);
    EXPECT_EQ(e.isBipolarParameter(1), 0);
    EXPECT_EQ(e.getValueCount(0), 16.0f);
    EXPECT_EQ(e.getValueCount(1), 0.0f);
    KwStringList names;
    e.getValueNames(0, names);
    EXPECT_EQ(names.size(), 16u);
}

// The steady part of each repetition runs on its own loop until the fade-out: at a steady mix, blocks of 256 and
// blocks of 3 give the same bits through many repetitions (fade-in, play, fade-out, the wait, a faster next pass),
// whichever frame of a block each phase change falls on.
TEST(KwLooperX2, SteadyPlayAndFrameByFramePhasesGiveTheSameBitsAtAnyBlockSize)
{
    Stereo out[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        LaneContext ctx;
        KwLooperX2 e(182, &ctx.info, nullptr);
        e.setParameter(0, 0.0f); // "1/128T": 459 frames
        e.setParameter(1, 0.5f);
        e.setParameter(3, 0.8f);
        e.release();
        e.trigger();
        fullyWet(e);
        Stereo s = Stereo::sine(768 * 12, 0.003f);
        runBlocks(e, s, 0, 768 * 12, pass == 0 ? 256 : 3, false);
        EXPECT_GT(e.readSpeed, 1.0f);
        out[pass] = s;
    }
    for (size_t i = 0; i < out[0].left.size(); ++i)
    {
        ASSERT_EQ(std::memcmp(&out[0].left[i], &out[1].left[i], sizeof(float)), 0) << "frame " << i;
        ASSERT_EQ(std::memcmp(&out[0].right[i], &out[1].right[i], sizeof(float)), 0) << "frame " << i;
    }
}

// One buffer passed as both channels: every frame reads both inputs before it writes either output, so blocks of
// 256 (four frames side by side in the steady part) and blocks of 3 (frame by frame) give the same bits.
TEST(KwLooperX2, OneBufferForBothChannelsGivesTheSameBitsAtAnyBlockSize)
{
    std::vector<float> out[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        LaneContext ctx;
        KwLooperX2 e(182, &ctx.info, nullptr);
        e.setParameter(0, 0.0f);
        e.setParameter(1, 0.5f);
        e.setParameter(3, 0.8f);
        e.release();
        e.trigger();
        // A steady half mix: the dry part carries the input into the output.
        e.setMix(0.5f);
        e.mixLevel = 0.5f;
        e.mixStep = 0.0f;
        Stereo s = Stereo::sine(768 * 12, 0.003f);
        const int block = pass == 0 ? 256 : 3;
        const int frames = static_cast<int>(s.left.size());
        for (int at = 0; at < frames; at += block)
            e.process(s.left.data() + at, s.left.data() + at, frames - at < block ? frames - at : block);
        out[pass] = s.left;
    }
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(float)), 0) << "frame " << i;
}

} // namespace KW_TEST_FILE_ID
