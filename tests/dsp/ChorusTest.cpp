#include "framework/dsp/KwChorusVorn2.h"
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
    explicit Context(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        info.setControlTick(64);
        info.setTempo(120.0);
    }
};

// Runs whole ticks of a quiet sine through the chorus.
void runTicks(KwChorusVorn2& c, int ticks, int& clock)
{
    std::vector<float> l(64), r(64);
    for (int t = 0; t < ticks; ++t)
    {
        for (int i = 0; i < 64; ++i, ++clock)
            l[i] = r[i] = 0.5f * std::sin(0.03f * static_cast<float>(clock));
        c.update();
        c.process(l.data(), r.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    }
}
// Two cascaded feedback lines at 0.8 can lift a resonant input up to 5 x 5 times.
KwEffectRowRegistrar chorusRow{{
    .name = "Chorus",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwChorusVorn2(KwChorusVorn2::kTypeId, info); },
    .parameterNames = {"rate", "depth", "feed", "width"},
    .defaults = {0.2899f, 0.0499f, 0.0f, 0.07f},
    .effectName = "kw_cr2",
    .beforeMix = KwBeforeMix::Dry,
    .joinsEffectList = true,
    .registeredBlocks = 14,
    .silenceFloor = 1e-12f,
    .outputBound = 32.0f,
}};
} // namespace

TEST(Chorus, ConstructionFigures)
{
    Context c(48000.0f);
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    // Names and defaults are the harness row's; the values start at the defaults.
    EXPECT_EQ(ch.typeId, 185u);
    ASSERT_EQ(ch.parameterCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ch.values[i], ch.getDefaultValue(i));
    EXPECT_EQ(ch.mixTarget, 0.0f);
    EXPECT_EQ(ch.auxFlag(), 0);
    // Four registered lines of trunc(2200 x 48000 / 44100) floats, and the chorus follows tempo and rate.
    EXPECT_EQ(ch.lineLengthInt, 2394);
    EXPECT_EQ(ch.lineLength, 2394.0f);
    // The four lines, then the ten filter states and taps that feed back into them.
    ASSERT_EQ(c.list.size(), 14u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.list[i].bytes, 2394u * 4u);
    for (int i = 4; i < 14; ++i)
        EXPECT_EQ(c.list[i].bytes, 4u);
    EXPECT_EQ(ch.lineLeft1.size, 2394u);
    ASSERT_EQ(c.effects.size(), 1u);
    char text[KwEffect::kDisplayTextSize];
    ch.getParameterDisplay(3, 0.5f, text);
    EXPECT_STREQ(text, "todo");
    ch.setMix(1.0f);
    EXPECT_FLOAT_EQ(ch.mixTarget, 0.99f);
}

TEST(Chorus, DestructionLeavesListsEmpty)
{
    Context c;
    {
        KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    }
    EXPECT_TRUE(c.list.empty());
    EXPECT_TRUE(c.effects.empty());
}

TEST(Chorus, RateStepsAreTempoSyncedPeriods)
{
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    struct Case
    {
        float value;
        int step;
        float beats;
    };
    const Case cases[] = {{0.0f, 0, 16.0f},
                          {1.0f, 26, 0.020833f},
                          {0.2899f, 8, 1.5f},
                          {0.5f, 13, 0.5f},
                          {3.0f, 26, 0.020833f},
                          {-1.0f, 0, 16.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0, 16.0f}};
    for (const Case& k : cases)
    {
        EXPECT_EQ(KwChorusVorn2::rateStepFor(k.value), k.step) << k.value;
        ch.setParameter(0, k.value);
        EXPECT_FLOAT_EQ(ch.lfoFrequency, 44100.0f / (k.beats * 22050.0f)) << k.value;
    }
    // The frequency follows the tempo through tempoChanged.
    ch.setParameter(0, 0.2899f);
    c.info.setTempo(60.0);
    ch.tempoChanged();
    EXPECT_FLOAT_EQ(ch.lfoFrequency, 44100.0f / (1.5f * 44100.0f));
}

TEST(Chorus, DepthSetsTheBaseDelayAtAnyRate)
{
    Context c(48000.0f);
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setParameter(1, 0.0f);
    EXPECT_EQ(ch.baseTarget, 32.0f);
    ch.setParameter(1, 1.0f);
    EXPECT_NEAR(ch.baseTarget, 32.0f + 512.0f * 48000.0f / 44100.0f, 1e-3f);
    ch.setParameter(1, 0.5f);
    EXPECT_NEAR(ch.depthSamples, 128.0f * 48000.0f / 44100.0f, 1e-3f);
    ch.setParameter(2, 0.5f);
    EXPECT_FLOAT_EQ(ch.feedbackTarget, 0.4f);
}

TEST(Chorus, DepthChangeGlidesLinearlyOver36Milliseconds)
{
    Context c(48000.0f);
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setMix(1.0f);
    int clock = 0;
    runTicks(ch, 40, clock);
    ch.setParameter(1, 0.0f);
    runTicks(ch, 40, clock);
    ASSERT_EQ(ch.base.current, 32.0f);
    ch.setParameter(1, 1.0f);
    const float target = ch.baseTarget;
    // 36 ms of 64-frame ticks at 48 kHz: 27 ticks, equal steps.
    const float ticks = 36.0f * c.info.ticksPerMs;
    EXPECT_FLOAT_EQ(ticks, 27.0f);
    std::vector<float> seen;
    for (int t = 0; t < 30; ++t)
    {
        runTicks(ch, 1, clock);
        seen.push_back(ch.base.current);
    }
    const float step = (target - 32.0f) / 27.0f;
    for (int t = 0; t < 26; ++t)
        EXPECT_NEAR(seen[t], 32.0f + step * static_cast<float>(t + 1), 1e-2f) << t;
    EXPECT_EQ(seen[26], target);
    EXPECT_EQ(seen[29], target);
}

TEST(Chorus, WidthBlendsTheRightLfoToItsInverseAndLengthensTheFirstDelay)
{
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setMix(1.0f);
    ch.setParameter(3, 0.0f);
    int clock = 0;
    runTicks(ch, 60, clock);
    EXPECT_EQ(ch.widthOffset, 0.0f);
    EXPECT_EQ(ch.rightLfo, ch.lfoValue);
    EXPECT_EQ(ch.delayRight1Target, ch.delayLeft1Target);
    ch.setParameter(3, 1.0f);
    runTicks(ch, 60, clock);
    EXPECT_EQ(ch.widthGlide.current, 1.0f);
    EXPECT_EQ(ch.widthOffset, 16.0f);
    EXPECT_EQ(ch.rightLfo, -ch.lfoValue);
    const float b = ch.base.current;
    EXPECT_FLOAT_EQ(ch.delayRight1Target, 16.0f + (2.0f - ch.lfoValue) * b);
    EXPECT_FLOAT_EQ(ch.delayRight2Target, b + (2.0f - ch.lfoValue) * b);
    EXPECT_FLOAT_EQ(ch.delayLeft2Target, (2.0f + ch.lfoValue) * b + b);
}

TEST(Chorus, SilentUntilMixedAndAfterTheMixReturnsToZero)
{
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    std::vector<float> l(64), r(64);
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.25f * static_cast<float>(i % 5) - 0.5f;
    std::vector<float> l0 = l, r0 = r;
    ch.process(l.data(), r.data(), 64);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);

    ch.setMix(0.8f);
    int clock = 0;
    runTicks(ch, 10, clock);
    EXPECT_FLOAT_EQ(ch.mixCurrent, 0.8f * 0.99f);
    ch.setMix(0.0f);
    runTicks(ch, 10, clock);
    EXPECT_EQ(ch.mixCurrent, 0.0f);
    ch.process(l.data(), r.data(), 64);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
    // Fading in again runs the internal update at the first frame, from phase 0.
    ch.setMix(0.5f);
    ch.process(l.data(), r.data(), 1);
    EXPECT_EQ(ch.tickCounter, 0u);
    EXPECT_GT(ch.mixCurrent, 0.0f);
    EXPECT_FLOAT_EQ(ch.lfoPhase, c.info.tickSeconds * ch.lfoFrequency);
}

TEST(Chorus, WetPathDelaysTheHighPassedInput)
{
    // Fully wet, no feedback, no depth: the first tap carries the input (2 + LFO) x 32 samples late.
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setParameter(1, 0.0f);
    ch.setParameter(0, 0.0f); // the slowest LFO: 16 beats
    ch.setMix(1.0f);
    std::vector<float> silence(64, 0.0f), r(64, 0.0f);
    for (int t = 0; t < 200; ++t)
    {
        std::vector<float> l = silence;
        ch.update();
        ch.process(l.data(), r.data(), 64);
    }
    ASSERT_EQ(ch.base.current, 32.0f);
    const float delay1 = ch.delayLeft1;
    EXPECT_NEAR(delay1, (2.0f + ch.lfoValue) * 32.0f, 0.01f);
    std::vector<float> l(256, 0.0f), rr(256, 0.0f);
    l[0] = 1.0f;
    ch.process(l.data(), rr.data(), 256);
    // Output = taps x 0.99 + input x 0.01; the impulse's echo arrives around delay1 samples later.
    int peak = 1;
    for (int i = 1; i < 256; ++i)
        if (std::fabs(l[i]) > std::fabs(l[peak]))
            peak = i;
    EXPECT_NEAR(peak, delay1, 2.0f);
    EXPECT_NEAR(l[0], 0.01f + 0.99f * 0.0f, 0.02f);
}

TEST(Chorus, PrepareKeepsLineContentsWhenGrowing)
{
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    for (int i = 0; i < 2200; ++i)
        ch.lineLeft1.data[i] = static_cast<float>(i);
    ch.writeIndex = 2100;
    c.info.setSampleRate(96000.0f);
    ch.prepare();
    EXPECT_EQ(ch.lineLengthInt, 4789);
    EXPECT_EQ(ch.lineLengthRight2, 4789.0f);
    ASSERT_EQ(ch.lineLeft1.size, 4789u);
    for (int i = 0; i < 2200; ++i)
        ASSERT_EQ(ch.lineLeft1.data[i], static_cast<float>(i));
    for (int i = 2200; i < 4789; ++i)
        ASSERT_EQ(ch.lineLeft1.data[i], 0.0f);
    EXPECT_EQ(ch.writeIndex, 2100);
    EXPECT_EQ(c.list.size(), 14u);
    // Shrinking only lowers the size; the write index returns to 0 when it falls outside.
    c.info.setSampleRate(22050.0f);
    ch.prepare();
    EXPECT_EQ(ch.lineLengthInt, 1100);
    EXPECT_EQ(ch.lineLeft1.size, 1100u);
    EXPECT_EQ(ch.lineLeft1.data[1000], 1000.0f);
    EXPECT_EQ(ch.writeIndex, 0);
}

TEST(Chorus, DeepDelaysStayInsideShortLines)
{
    // At 22050 Hz full depth asks for up to 4 x 288 samples from lines of 1100; after a high-rate depth setting
    // and a prepare at a lower rate the delays are longer still. Reads stay inside the lines (ASan checks).
    Context c(22050.0f);
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setParameter(1, 1.0f);
    ch.setParameter(0, 1.0f);
    ch.setParameter(2, 1.0f);
    ch.setParameter(3, 1.0f);
    ch.setMix(1.0f);
    int clock = 0;
    float longest = 0.0f;
    for (int t = 0; t < 300; ++t)
    {
        runTicks(ch, 1, clock);
        longest = std::max(longest, ch.delayLeft2);
    }
    EXPECT_GT(longest, ch.lineLength);

    Context hi(192000.0f);
    KwChorusVorn2 deep(KwChorusVorn2::kTypeId, &hi.info);
    deep.setParameter(1, 1.0f);
    deep.setMix(1.0f);
    runTicks(deep, 100, clock);
    hi.info.setSampleRate(11050.0f);
    deep.prepare();
    runTicks(deep, 100, clock);
}

TEST(Chorus, LfoFollowsSinOfItsPhase)
{
    Context c;
    KwChorusVorn2 ch(KwChorusVorn2::kTypeId, &c.info);
    ch.setParameter(0, 1.0f); // the fastest rate: many cycles in a short run
    ch.setMix(1.0f);
    int clock = 0;
    float previousPhase = 0.0f;
    int wraps = 0;
    for (int t = 0; t < 400; ++t)
    {
        runTicks(ch, 1, clock);
        ASSERT_NEAR(ch.lfoValue, std::sin(2.0 * M_PI * ch.lfoPhase), 2e-5) << "tick " << t;
        ASSERT_GE(ch.lfoPhase, 0.0f);
        ASSERT_LE(ch.lfoPhase, 1.0f);
        wraps += ch.lfoPhase < previousPhase ? 1 : 0;
        previousPhase = ch.lfoPhase;
    }
    // 400 ticks of 64 frames at 44.1 kHz and 120 bpm with a period of 0.020833 beats: about 55 cycles.
    const double cycles = 400.0 * 64.0 / (0.020833 * 22050.0);
    EXPECT_NEAR(wraps, cycles, 1.0);
}

} // namespace KW_TEST_FILE_ID
