#include "framework/dsp/KwPhaser.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/dsp/EffectHarness.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct Context
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};
    explicit Context(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.setControlTick(64);
    }
};

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Puts the phaser into a fixed one-stage, fully wet state with coefficient a and no feedback.
void fixOneStage(KwPhaser& p, float a, float depth)
{
    p.setParameter(1, 0.0f);
    p.setParameter(2, depth);
    p.setParameter(3, 0.0f);
    ASSERT_EQ(p.stages, 1);
    p.coefLeft[0] = a;
    p.coefRight[0] = a;
    p.wetGain = 1.0f;
    p.mixCurrent = 1.0f;
    p.mixStep = 0.0f;
}
KwEffectRowRegistrar phaserRow{{
    .name = "Phaser",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwPhaser(KwPhaser::kTypeId, info); },
    .parameterNames = {"Rate", "Feedback", "Depth", "Stages", "Width"},
    .defaults = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    .effectName = "Phaser",
    .beforeMix = KwBeforeMix::Dry,
    .dryTolerance = 0.0f,
    .joinsEffectList = true,
    .registeredBlocks = 6,
    // The all-pass stages add a 1e-10 guard each, and the feedback gathers them.
    .silenceFloor = 1e-7f,
    .options = {{0, 2}},
}};
} // namespace

TEST(Phaser, ConstructionFigures)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    // Names and defaults are the harness row's; the values start elsewhere.
    EXPECT_EQ(p.typeId, 160u);
    ASSERT_EQ(p.parameterCount, 5);
    const float initial[] = {0.2f, 0.7f, 0.7f, 0.7f, 0.5f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p.values[i], initial[i]);
    EXPECT_EQ(p.timeTables, getTimeTableList0());
    EXPECT_FLOAT_EQ(p.feedback, 0.595f);
    EXPECT_FLOAT_EQ(p.depth, 0.7f);
    EXPECT_EQ(p.stages, 5);
    EXPECT_EQ(p.width, 0.0f);
    EXPECT_EQ(p.wetGain, 0.0f);
    EXPECT_EQ(p.syncMode, 0u);
    EXPECT_EQ(p.auxFlag(), 1);
    EXPECT_FLOAT_EQ(p.lowFreq, 440.0f / 24000.0f);
    EXPECT_FLOAT_EQ(p.highFreq, 1600.0f / 24000.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (0.8001f * 48000.0f / 64.0f));
    // Four stage arrays of 32 bytes and the two feedback outputs; the phaser follows tempo and rate.
    ASSERT_EQ(c.list.size(), 6u);
    const std::uint64_t bytes[] = {32, 32, 32, 32, 4, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c.list[i].bytes, bytes[i]);
    EXPECT_EQ(c.list[4].block, &p.lastLeft);
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_EQ(c.effects[0], &p);
}

TEST(Phaser, DestructionLeavesListsEmpty)
{
    Context c;
    {
        KwPhaser p(KwPhaser::kTypeId, &c.info);
    }
    EXPECT_TRUE(c.list.empty());
    EXPECT_TRUE(c.effects.empty());
}

TEST(Phaser, FreeRateIsOneCyclePerRemainingSecondClampedToHalfACycle)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    p.setParameter(0, 0.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (1.0001f * 48000.0f / 64.0f));
    p.setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (0.5001f * 750.0f));
    p.setParameter(0, 1.0f);
    EXPECT_EQ(p.lfoIncrement, kPi);
    // Out of range: held to the designed range instead of a negative period.
    p.setParameter(0, 3.0f);
    EXPECT_EQ(p.lfoIncrement, kPi);
    p.setParameter(0, -2.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (1.0001f * 750.0f));
    p.setParameter(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(p.lfoIncrement));
}

TEST(Phaser, SyncedRateIsOneCyclePerNoteLength)
{
    Context c;
    c.info.setTempo(120.0);
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    p.setOption(0, 1);
    p.setOption(3, 0); // other options are ignored
    EXPECT_EQ(p.syncMode, 1u);
    // Group 0, full table: v = 0 is "Off", which stops the LFO.
    p.setParameter(0, 0.0f);
    EXPECT_EQ(p.lfoIncrement, 0.0f);
    // v = 1 picks the last entry, "1//32" = 0.125 beats = 3000 samples at 120 bpm and 48 kHz.
    p.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (3000.0f / 64.0f));
    // Entry trunc(v x 15 + 0.5) = 5 is "bar", 4 beats.
    p.setParameter(0, 5.0f / 15.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (96000.0f / 64.0f));
    // A tempo change re-applies the rate.
    c.info.setTempo(60.0);
    for (KwEffect* e : c.effects)
        e->tempoChanged();
    EXPECT_FLOAT_EQ(p.lfoIncrement, kTwoPi / (192000.0f / 64.0f));

    char text[KwEffect::kDisplayTextSize];
    p.getParameterDisplay(0, 5.0f / 15.0f, text);
    EXPECT_STREQ(text, "bar");
    p.getParameterDisplay(0, 0.0f, text);
    EXPECT_STREQ(text, "Off");
    KwStringList names;
    p.getValueNames(0, names);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "Off");
    EXPECT_EQ(names.back(), "1//32");
    EXPECT_EQ(p.getValueCount(0), 16.0f);
    // The straight sub-table of group 0 has six entries.
    p.selectTimeTable(1);
    EXPECT_EQ(p.getValueCount(0), 6.0f);
}

TEST(Phaser, StageCountTableAndClearing)
{
    struct Case
    {
        float value;
        int stages;
    };
    const Case cases[] = {{0.0f, 1},
                          {0.25f, 3},
                          {0.5f, 4},
                          {0.75f, 6},
                          {1.0f, 7},
                          // Beyond the designed range the count is held to the eight stages the arrays have.
                          {5.0f, 8},
                          {-3.0f, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 1}};
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    for (const Case& k : cases)
    {
        p.setParameter(3, k.value);
        EXPECT_EQ(p.stages, k.stages) << k.value;
    }
    // Changing the count clears the states; setting the same count keeps them.
    p.setParameter(3, 0.5f);
    p.stateLeft[2] = 0.3f;
    p.lastRight = 0.2f;
    p.setParameter(3, 0.55f); // still 4
    EXPECT_EQ(p.stateLeft[2], 0.3f);
    p.setParameter(3, 0.75f);
    EXPECT_EQ(p.stateLeft[2], 0.0f);
    EXPECT_EQ(p.lastRight, 0.0f);

    char text[KwEffect::kDisplayTextSize];
    p.getParameterDisplay(3, 0.75f, text);
    EXPECT_STREQ(text, "6 Stages");
    KwStringList names;
    p.getValueNames(3, names);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "1 Stage");
    EXPECT_EQ(names[7], "8 Stage");
    EXPECT_EQ(p.getValueCount(3), 8.0f);
}

TEST(Phaser, EightStagesRunInsideTheArrays)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    p.setParameter(3, 2.0f);
    ASSERT_EQ(p.stages, 8);
    p.setMix(1.0f);
    std::vector<float> l(64), r(64);
    for (int t = 0; t < 50; ++t)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = std::sin(0.05f * static_cast<float>(t * 64 + i));
        p.update();
        p.process(l.data(), r.data(), 64);
    }
    for (float x : l)
        EXPECT_TRUE(std::isfinite(x));
}

TEST(Phaser, ImpulseResponseOfOneStageIsTheAllPass)
{
    // One stage, no feedback, fully wet: out = 0.75 x + depth x allpass(x), and the all-pass
    // (-a + z^-1) / (1 - a z^-1) answers an impulse with -a, then (1 - a^2) a^(n-1).
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    const float a = 0.6f;
    fixOneStage(p, a, 1.0f);
    std::vector<float> l(16, 0.0f), r(16, 0.0f);
    l[0] = 1.0f;
    p.process(l.data(), r.data(), 16);
    EXPECT_NEAR(l[0], 0.75f - a, 1e-6f);
    for (int n = 1; n < 16; ++n)
        EXPECT_NEAR(l[n], (1.0f - a * a) * std::pow(a, static_cast<float>(n - 1)), 1e-6f) << n;
    for (int n = 0; n < 16; ++n)
        EXPECT_NEAR(r[n], 0.0f, 1e-6f) << n;
}

TEST(Phaser, AllPassChainKeepsSineAmplitudeInTheAlternateProcess)
{
    // Depth 0 leaves 0.75 of the input; the all-pass alone (checked through its output state) has unit gain.
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    fixOneStage(p, -0.3f, 0.0f);
    const int n = 4096;
    std::vector<float> l(n), r(n);
    for (int i = 0; i < n; ++i)
        l[i] = r[i] = std::sin(2.0f * kPi * 1000.0f * static_cast<float>(i) / 48000.0f);
    std::vector<float> in = l;
    p.processAlternate(l.data(), r.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(l[i], 0.75f * in[i], 1e-6f);
    // With depth 1 the all-pass part has the input's amplitude: a full cycle's peak of out - 0.75 in is 1.
    KwPhaser q(KwPhaser::kTypeId, &c.info);
    fixOneStage(q, -0.3f, 1.0f);
    std::vector<float> l2 = in, r2 = in;
    q.processAlternate(l2.data(), r2.data(), n);
    float peak = 0.0f;
    for (int i = n / 2; i < n; ++i)
        peak = std::max(peak, std::fabs(l2[i] - 0.75f * in[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
}

TEST(Phaser, WidthPutsTheRightLfoAQuarterCycleAhead)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    // A synced "Off" rate freezes the LFO at phase 0.
    p.setOption(0, 1);
    p.setParameter(0, 0.0f);
    p.setParameter(4, 1.0f);
    EXPECT_EQ(p.width, 0.5f);
    p.setMix(1.0f);
    p.update();
    EXPECT_EQ(p.lfoPhase, 0.0f);
    // Left at phase 0: the middle of the sweep; right at pi/2: the top of the sweep (the parabola gives 1.0).
    const float mid = 0.5f * (p.highFreq - p.lowFreq) + p.lowFreq;
    EXPECT_FLOAT_EQ(p.coefLeft[0], (1.0f - mid) / (1.0f + mid));
    EXPECT_NEAR(p.coefRight[0], (1.0f - p.highFreq) / (1.0f + p.highFreq), 1e-5f);
    for (int k = 1; k < p.stages; ++k)
        EXPECT_EQ(p.coefLeft[k], p.coefLeft[0]);
    // The LFO stays frozen: coefficients keep the value of the frozen phase.
    const float before = p.coefLeft[0];
    for (int t = 0; t < 10; ++t)
        p.update();
    EXPECT_EQ(p.coefLeft[0], before);
}

TEST(Phaser, SilentOnceTheMixReachesZeroAndRestartsFresh)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    std::vector<float> l(64), r(64);
    auto fill = [&](int t)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.5f * std::sin(0.01f * static_cast<float>(t * 64 + i));
    };
    // Before any mix the LFO does not move.
    fill(0);
    p.update();
    p.process(l.data(), r.data(), 64);
    EXPECT_EQ(p.lfoPhase, 0.0f);

    p.setMix(1.0f);
    for (int t = 0; t < 20; ++t)
    {
        fill(t);
        p.update();
        p.process(l.data(), r.data(), 64);
    }
    EXPECT_EQ(p.mixCurrent, 1.0f);
    EXPECT_NE(p.lfoPhase, 0.0f);
    p.setMix(0.0f);
    for (int t = 0; t < 3; ++t)
    {
        fill(t);
        p.update();
        p.process(l.data(), r.data(), 64);
    }
    EXPECT_EQ(p.mixCurrent, 0.0f);
    EXPECT_EQ(p.mixStep, 0.0f);
    const float phase = p.lfoPhase;
    for (int t = 0; t < 5; ++t)
    {
        fill(t);
        const std::vector<float> l0 = l;
        p.update();
        p.process(l.data(), r.data(), 64);
        EXPECT_EQ(l, l0);
    }
    EXPECT_EQ(p.lfoPhase, phase);
    // Fading in again starts from zeroed states and phase 0 (the update's step is taken before the reset).
    p.stateLeft[0] = 0.4f;
    p.setMix(0.5f);
    p.update();
    fill(0);
    p.process(l.data(), r.data(), 1);
    EXPECT_EQ(p.lfoPhase, 0.0f);
    EXPECT_GT(p.mixCurrent, 0.0f);
}

TEST(Phaser, PrepareFollowsTheSampleRateAndClears)
{
    Context c(44100.0f);
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    p.stateRight[3] = 0.5f;
    p.coefLeft[0] = 0.2f;
    c.info.setSampleRate(96000.0f);
    p.prepare();
    EXPECT_FLOAT_EQ(p.lowFreq, 440.0f / 48000.0f);
    EXPECT_FLOAT_EQ(p.highFreq, 1600.0f / 48000.0f);
    EXPECT_EQ(p.stateRight[3], 0.0f);
    EXPECT_EQ(p.coefLeft[0], 0.0f);
    EXPECT_FLOAT_EQ(p.lfoIncrement, 6.2831855f / (0.8001f * 96000.0f / 64.0f));
    EXPECT_EQ(p.activate(), 1);
    EXPECT_EQ(p.lfoPhase, 0.0f);
}

TEST(Phaser, DisplaysAndIgnoredIndices)
{
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    char text[KwEffect::kDisplayTextSize];
    p.getParameterDisplay(0, 0.2f, text);
    EXPECT_STREQ(text, "20.00");
    p.getParameterDisplay(1, 0.7f, text);
    EXPECT_STREQ(text, "70.00 %");
    p.getParameterDisplay(4, 0.5f, text);
    EXPECT_STREQ(text, "50.00 %");
    std::snprintf(text, sizeof text, "keep");
    p.getParameterDisplay(5, 0.5f, text);
    EXPECT_STREQ(text, "keep");
    KwStringList names;
    p.getValueNames(2, names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(p.getValueCount(1), 0.0f);
    // Indices outside 0..4 change nothing.
    p.setParameter(5, 0.9f);
    p.setParameter(-1, 0.9f);
    EXPECT_FLOAT_EQ(p.feedback, 0.595f);
    EXPECT_EQ(p.values[4], 0.5f);
}

TEST(Phaser, SweepFollowsASineOfTheLfoPhase)
{
    // Inverting the all-pass coefficient gives back the parabolic sine, which stays within 0.002 of sin.
    Context c;
    KwPhaser p(KwPhaser::kTypeId, &c.info);
    p.setParameter(0, 0.9f);
    p.setMix(1.0f);
    p.activate();
    for (int t = 0; t < 200; ++t)
    {
        p.update();
        const float a = p.coefLeft[0];
        const float f = (1.0f - a) / (1.0f + a);
        const float y = 2.0f * (f - p.lowFreq) / (p.highFreq - p.lowFreq) - 1.0f;
        ASSERT_NEAR(y, std::sin(p.lfoPhase), 0.002f) << "tick " << t;
        ASSERT_GE(p.lfoPhase, -kPi);
        ASSERT_LT(p.lfoPhase, kPi);
    }
}

} // namespace KW_TEST_FILE_ID
