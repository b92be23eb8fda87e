/*
 * Tests a two-channel gain effect that reads its L and R knobs as target gains and ramps toward
 * them across one control tick, plus the bare base-class test effect. setParameter only stores a
 * target (four times the knob value), update turns the gap between gain and target into a
 * per-frame step over the 64-frame tick, and process advances the gain by that step before scaling
 * each frame. The order update then process matters, since process only applies the step update
 * computed. Both effects are also entered as rows in the shared effect harness.
 */
#include "framework/dsp/KwBtest.h"
#include "framework/dsp/KwStereoPanAmp.h"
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
// Holds the state-buffer and effect lists the effects see through info, with a 64-frame control
// tick so each update spreads a ramp over 64 frames.
struct Context
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};
    Context() { info.setControlTick(64); }
};

// Distinct, non-zero samples, so that a pass-through leaves every frame exactly equal and any gain
// change shows up.
std::vector<float> ramp(int n, float start = 0.1f)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = start + 0.01f * static_cast<float>(i);
    return v;
}
// The gains follow L and R (0.5 rests at a gain of 2), so nothing is promised before the mix.
KwEffectRowRegistrar stereoPanAmpRow{{
    .name = "StereoPanAmp",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwStereoPanAmp(KwStereoPanAmp::kTypeId, info); },
    .parameterNames = {"L", "R"},
    .defaults = {0.5f, 0.5f},
    .effectName = "StereoPanAmp",
    .beforeMix = KwBeforeMix::Unchecked,
    .registeredBlocks = 0,
    .outputBound = 4.0f,
}};

// The base effect registers nothing and only passes the dry signal, so its harness output stays
// within 1.
KwEffectRowRegistrar testEffectRow{{
    .name = "TestEffect",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwBtest(300, 0, info); },
    .parameterNames = {"no name set", "no name set", "no name set"},
    .defaults = {0.5f, 0.5f, 0.5f},
    .effectName = "KwEffect unspecified",
    .beforeMix = KwBeforeMix::Dry,
    .registeredBlocks = 0,
    .outputBound = 1.0f,
}};
} // namespace

TEST(StereoPanAmp, ConstructionAndUntouchedAtUnity)
{
    Context c;
    KwStereoPanAmp amp(KwStereoPanAmp::kTypeId, &c.info);
    EXPECT_STREQ(amp.effectName, "StereoPanAmp");
    EXPECT_EQ(amp.typeId, 183u);
    ASSERT_EQ(amp.parameterCount, 2);
    EXPECT_STREQ(amp.getParameterName(0), "L");
    EXPECT_STREQ(amp.getParameterName(1), "R");
    EXPECT_EQ(amp.getDefaultValue(0), 0.5f);
    // At the default gain of 1 the process call must leave both channels bit-identical, as the
    // comparisons below check.
    EXPECT_EQ(amp.values[0], 0.0f);
    EXPECT_EQ(amp.timeTables, nullptr);
    EXPECT_EQ(amp.auxFlag(), 1);
    EXPECT_TRUE(c.effects.empty());
    EXPECT_TRUE(c.list.empty());

    std::vector<float> l = ramp(64), r = ramp(64, -0.3f);
    const std::vector<float> l0 = l, r0 = r;
    amp.update();
    amp.process(l.data(), r.data(), 64);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

TEST(StereoPanAmp, GainRampsOverOneTickThenSnapsToSilence)
{
    Context c;
    KwStereoPanAmp amp(KwStereoPanAmp::kTypeId, &c.info);
    amp.setParameter(0, 0.0f);
    EXPECT_EQ(amp.targetLeft, 0.0f);
    EXPECT_EQ(amp.values[0], 0.0f); // the value array is not written

    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    amp.update();
    // Step is (target - gain) / 64: starting from a gain of 1 toward 0 gives -1/64 per frame.
    EXPECT_FLOAT_EQ(amp.stepLeft, -1.0f / 64.0f);
    amp.process(l.data(), r.data(), 64);
    // The increment comes before the multiplication: the first frame already uses the advanced gain.
    EXPECT_FLOAT_EQ(l[0], 1.0f - 1.0f / 64.0f);
    // Frame 31 has had 32 increments: 1 - 32/64 = 0.5.
    EXPECT_FLOAT_EQ(l[31], 0.5f);
    EXPECT_NEAR(l[63], 0.0f, 1e-6f);
    EXPECT_EQ(r, std::vector<float>(64, 1.0f));

    // The remaining step is inside the window: the gain snaps to exactly 0 and the channel is written as silence.
    amp.update();
    EXPECT_EQ(amp.gainLeft, 0.0f);
    EXPECT_EQ(amp.stepLeft, 0.0f);
    std::vector<float> l2(64, 0.7f), r2(64, 0.7f);
    amp.process(l2.data(), r2.data(), 64);
    EXPECT_EQ(l2, std::vector<float>(64, 0.0f));
    EXPECT_EQ(r2, std::vector<float>(64, 0.7f));
}

// Checks that the snap window is not symmetric: a small upward step on the right channel still
// ramps instead of jumping to its target.
TEST(StereoPanAmp, RightWindowIsNarrowerAboveZero)
{
    Context c;
    KwStereoPanAmp amp(KwStereoPanAmp::kTypeId, &c.info);
    // Targets that give a step of about +5e-8: inside the left window, outside the right one.
    amp.targetLeft = 1.0f + 64.0f * 5e-8f;
    amp.targetRight = 1.0f + 64.0f * 5e-8f;
    amp.update();
    EXPECT_EQ(amp.stepLeft, 0.0f);
    EXPECT_EQ(amp.gainLeft, amp.targetLeft);
    EXPECT_GT(amp.stepRight, 0.0f);
    EXPECT_EQ(amp.gainRight, 1.0f);
    // A falling step of the same size snaps on both sides.
    amp.targetLeft = amp.gainLeft - 64.0f * 5e-8f;
    amp.gainRight = 1.0f;
    amp.targetRight = 1.0f - 64.0f * 5e-8f;
    amp.update();
    EXPECT_EQ(amp.stepLeft, 0.0f);
    EXPECT_EQ(amp.stepRight, 0.0f);
    EXPECT_EQ(amp.gainRight, amp.targetRight);
}

TEST(StereoPanAmp, ParameterIndexAndValueHandling)
{
    Context c;
    KwStereoPanAmp amp(KwStereoPanAmp::kTypeId, &c.info);
    amp.setParameter(1, 0.25f);
    // Knob 0.25 gives a target of 1.0, knob 1.0 gives 4.0 and knob 0.5 gives 2.0.
    EXPECT_EQ(amp.targetRight, 1.0f);
    amp.setParameter(1, 1.0f);
    EXPECT_EQ(amp.targetRight, 4.0f);
    // Any index but 0 is the right channel.
    amp.setParameter(7, 0.25f);
    EXPECT_EQ(amp.targetRight, 1.0f);
    amp.setParameter(-3, 0.5f);
    EXPECT_EQ(amp.targetRight, 2.0f);
    EXPECT_EQ(amp.targetLeft, 1.0f);
    // A NaN value is taken as 0 instead of leaving the gain NaN for good.
    amp.setParameter(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(amp.targetLeft, 0.0f);
    for (int t = 0; t < 3; ++t)
        amp.update();
    // After three ticks toward 0 the gain has snapped to exactly 0; ramping back up from there
    // must stay finite.
    amp.setParameter(0, 0.25f);
    for (int t = 0; t < 3; ++t)
    {
        amp.update();
        std::vector<float> l(64, 1.0f), r(64, 1.0f);
        amp.process(l.data(), r.data(), 64);
        EXPECT_TRUE(std::isfinite(l[63]));
    }
    // No frames, nothing written.
    float x = 3.0f;
    amp.process(&x, &x, 0);
    amp.process(&x, &x, -5);
    EXPECT_EQ(x, 3.0f);
}

TEST(TestEffect, BaseBehaviourOnly)
{
    Context c;
    KwBtest effect(300, 12345, &c.info);
    EXPECT_STREQ(effect.effectName, "KwEffect unspecified");
    ASSERT_EQ(effect.parameterCount, 3);
    EXPECT_EQ(effect.stateBuffers, &c.list);
    EXPECT_EQ(effect.timeTables, nullptr);
    EXPECT_EQ(effect.mix, 0.5f);
    // At the 0.5 default mix the wet and dry gains are equal.
    EXPECT_EQ(effect.wetGain, 0.70710677f);
    EXPECT_EQ(effect.dryGain, 0.70710677f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(effect.getParameterName(i), "no name set");
        EXPECT_EQ(effect.values[i], 0.0f);
    }
    effect.setParameter(0, 0.1f);
    effect.setParameter(1, 0.2f);
    effect.setParameter(2, 0.3f);
    EXPECT_EQ(effect.values[0], 0.1f);
    EXPECT_EQ(effect.values[1], 0.2f);
    EXPECT_EQ(effect.values[2], 0.3f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(effect.getDefaultValue(i), 0.5f);
    std::vector<float> l = ramp(64), r = ramp(64, -0.5f);
    const std::vector<float> l0 = l, r0 = r;
    effect.update();
    effect.process(l.data(), r.data(), 64);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
    char text[KwEffect::kDisplayTextSize];
    effect.getParameterDisplay(1, 0.25f, text);
    // The base display formats the raw value with six decimals.
    EXPECT_STREQ(text, "0.250000");
    EXPECT_TRUE(c.effects.empty());
    EXPECT_TRUE(c.list.empty());
}

} // namespace KW_TEST_FILE_ID
