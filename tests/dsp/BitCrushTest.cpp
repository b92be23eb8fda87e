/*
 * Exercises the bit-crush effect through its public fields: construction values and state
 * registration, how often the held output may change for a given srate and host rate, truncating
 * amplitude steps, the drive blend, clear and destruction. Context supplies the state-buffer list,
 * effect list and system info the effect registers into. plainHold makes the effect fully wet with
 * no drive and lets its levels settle. holdFrames then feeds a rising ramp and reports where the
 * output changes, which is how the hold spacing is measured. The registrar row hands the same
 * effect to the shared effect harness.
 */
#include "framework/dsp/KwBitCrushVorn2.h"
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
// Members initialise in declaration order, so list and effects exist before info takes their
// addresses.
struct Context
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};
    explicit Context(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        info.setControlTick(64);
    }
};

// Fully wet, no drive blend, the finest or a given amplitude step, the given hold rate.
void plainHold(KwBitCrushVorn2& b, float srate, float bit = 0.0f)
{
    // Indices follow the registrar names: 0 is bit, 1 srate, 2 dist; dist 0 keeps the drive out of
    // the path.
    b.setParameter(0, bit);
    b.setParameter(1, srate);
    b.setParameter(2, 0.0f);
    b.setMix(1.0f);
    // Four silent ticks give the mix and dist levels time to reach their targets, which the
    // asserts below require exactly.
    for (int t = 0; t < 4; ++t)
    {
        b.update();
        std::vector<float> l(64, 0.0f), r(64, 0.0f);
        b.process(l.data(), r.data(), 64);
    }
    ASSERT_EQ(b.mixLevel, 1.0f);
    ASSERT_EQ(b.distLevel, 0.0f);
}

// Frames at which the held output changes for a rising input (each frame a new value).
std::vector<int> holdFrames(KwBitCrushVorn2& b, int frames)
{
    // The ramp runs 0.001, 0.002 and so on, so neighbouring inputs always differ and an unchanged
    // output frame can only come from the hold.
    std::vector<float> l(frames), r(frames);
    for (int i = 0; i < frames; ++i)
        l[i] = r[i] = 0.001f * static_cast<float>(i + 1);
    std::vector<int> changes;
    for (int at = 0; at < frames; at += 64)
    {
        const int n = std::min(64, frames - at);
        b.update();
        b.process(l.data() + at, r.data() + at, n);
    }
    // Index i is recorded when frame i differs from frame i - 1, so a two-frame hold yields
    // indices two apart.
    for (int i = 1; i < frames; ++i)
        if (l[i] != l[i - 1])
            changes.push_back(i);
    return changes;
}
KwEffectRowRegistrar crushRow{{
    .name = "Crush",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwBitCrushVorn2(KwBitCrushVorn2::kTypeId, info); },
    .parameterNames = {"bit", "srate", "dist"},
    .defaults = {0.5f, 0.5f, 0.5f},
    .effectName = "bitchcrush_c",
    .beforeMix = KwBeforeMix::Dry,
    .dryTolerance = 0.0f,
    .registeredBlocks = 20,
    .silenceFloor = 1e-6f,
    .outputBound = 2.0f,
}};
} // namespace

TEST(BitCrush, ConstructionFigures)
{
    Context c;
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    // Names are the harness row's.
    EXPECT_EQ(b.typeId, 187u);
    ASSERT_EQ(b.parameterCount, 3);
    EXPECT_EQ(b.timeTables, nullptr);
    EXPECT_TRUE(c.effects.empty());
    EXPECT_EQ(b.auxFlag(), 1);
    EXPECT_EQ(b.rateValue, 0.2125f);
    EXPECT_EQ(b.quantStep, 0.000001f);
    EXPECT_EQ(b.distTarget, 0.22f);
    EXPECT_EQ(b.wetGain, 0.0f);
    // Four state-variable filters of four state words each, and the four held samples.
    EXPECT_EQ(c.list.size(), 20u);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(b.driveHighPass[ch]->coefficient, static_cast<double>(0.011859f));
        EXPECT_EQ(b.driveHighPass[ch]->damping, 1.0);
        EXPECT_EQ(b.driveHighPass[ch]->output, &b.driveHighPass[ch]->high);
        EXPECT_EQ(b.driveLowPass[ch]->coefficient, static_cast<double>(0.38f));
        EXPECT_EQ(b.driveLowPass[ch]->output, &b.driveLowPass[ch]->low);
    }
    // Pre-filled so the check shows getParameterDisplay leaves the buffer for parameter 0 as it
    // was.
    char text[KwEffect::kDisplayTextSize] = "keep";
    b.getParameterDisplay(0, 0.5f, text);
    EXPECT_STREQ(text, "keep");
}

TEST(BitCrush, DestructionUnregistersTheFilters)
{
    Context c;
    {
        // The inner scope ends the effect before the check, so its destructor has to take all 20
        // entries out of the list.
        KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    }
    EXPECT_TRUE(c.list.empty());
}

TEST(BitCrush, HoldRateFollows44100WhateverTheHostRate)
{
    struct Case
    {
        float rate;
        float srate;
        int every;
    };
    // srate 1 spaces changes 1 frame apart at 44100 and 2 apart at 88200, so the spacing in host
    // frames grows with the host rate; 7 acts like 1, and 0 and -1 both give the widest spacing of
    // 80.
    const Case cases[] = {{44100.0f, 1.0f, 1},  {88200.0f, 1.0f, 2}, {44100.0f, 0.0f, 80}, {44100.0f, 0.5f, 2},
                          {22050.0f, 0.25f, 2}, {44100.0f, 7.0f, 1}, {44100.0f, -1.0f, 80}};
    for (const Case& k : cases)
    {
        Context c(k.rate);
        KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
        plainHold(b, k.srate);
        const std::vector<int> changes = holdFrames(b, 1600);
        ASSERT_GE(changes.size(), 10u) << k.rate << " " << k.srate;
        // The single-precision phase makes slow holds jitter by a frame; on average they keep the rate.
        const int jitter = k.every > 2 ? 1 : 0;
        for (size_t i = 1; i < changes.size(); ++i)
            EXPECT_NEAR(changes[i] - changes[i - 1], k.every, jitter)
                << k.rate << " " << k.srate << " at " << changes[i];
        // Average spacing from first to last change: changes at 2, 4, ..., 1598 give (1598 - 2) /
        // 798 = 2.
        const double mean = static_cast<double>(changes.back() - changes.front()) / (changes.size() - 1);
        EXPECT_NEAR(mean, k.every, 0.05) << k.rate << " " << k.srate;
    }
}

TEST(BitCrush, SampleRateChangeKeepsTheHoldStepUntilSrateIsSetAgain)
{
    Context c(44100.0f);
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    plainHold(b, 0.5f);
    // Doubling the rate and calling prepare sets rateFactor to 2 but leaves the 2-frame hold that
    // srate 0.5 gave at 44100 in place.
    c.info.setSampleRate(88200.0f);
    b.prepare();
    EXPECT_FLOAT_EQ(b.rateFactor, 2.0f);
    std::vector<int> changes = holdFrames(b, 640);
    EXPECT_EQ(changes[2] - changes[1], 2);
    // Setting srate again applies the factor, so 0.5 now spaces changes 4 frames apart at 88200.
    b.setParameter(1, 0.5f);
    changes = holdFrames(b, 640);
    EXPECT_EQ(changes[2] - changes[1], 4);
}

TEST(BitCrush, AmplitudeStepsTruncateTowardZero)
{
    Context c;
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    plainHold(b, 1.0f, 1.0f);
    EXPECT_EQ(b.quantStep, 0.125f);
    std::vector<float> l(8, 0.3f), r(8, -0.3f);
    b.update();
    b.process(l.data(), r.data(), 8);
    // Bit 1 gives a step of 0.125; 0.3 is 2.4 steps, cut to 2, giving 0.25, and -0.3 gives -0.25
    // rather than -0.375, so the cut is toward zero.
    EXPECT_EQ(l[7], 0.25f);
    EXPECT_EQ(r[7], -0.25f);
    EXPECT_EQ(b.heldLeft, 0.3f);
    // A new step re-quantises the held outputs at once.
    b.setParameter(0, 0.4f);
    // 0.3 is exactly six steps of 0.05, so the re-quantised output stays 0.3.
    EXPECT_FLOAT_EQ(b.quantStep, 0.05f);
    EXPECT_FLOAT_EQ(b.outLeft, 0.3f);
    b.setParameter(0, 0.0f);
    EXPECT_EQ(b.quantStep, 0.000001f);
    // A huge input or step cannot overflow an integer conversion.
    b.setParameter(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(b.quantStep, 0.000001f);
    std::vector<float> big(8, 1e12f), small(8, -1e12f);
    b.update();
    b.process(big.data(), small.data(), 8);
    EXPECT_TRUE(std::isfinite(big[7]));
    // At a step of 0.000001 the input is 1e18 steps, past any 32-bit integer, yet the output stays
    // finite and within 1e6 of it.
    EXPECT_NEAR(big[7], 1e12f, 1e6f);
}

TEST(BitCrush, NoDistPassesTheInputToTheHold)
{
    Context c;
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    // Holding every frame with no drive and the finest step, the output must match the input to
    // within 1e-6.
    plainHold(b, 1.0f);
    std::vector<float> l(64), r(64);
    for (int i = 0; i < 64; ++i)
    {
        l[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
        r[i] = -l[i];
    }
    const std::vector<float> in = l;
    b.update();
    b.process(l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR(l[i], in[i], 1e-6f) << i;
        EXPECT_NEAR(r[i], -in[i], 1e-6f) << i;
    }
}

TEST(BitCrush, DriveBlendClipsAndBandLimits)
{
    // Fully driven: 50 x input through the 83 Hz high-pass, soft-clipped at 2.5, low-passed and scaled by 0.1.
    Context c;
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    b.setParameter(1, 1.0f);
    b.setParameter(2, 1.0f);
    b.setMix(1.0f);
    float peak = 0.0f;
    double dcSum = 0.0;
    for (int t = 0; t < 200; ++t)
    {
        std::vector<float> l(64), r(64);
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] =
                0.5f + 0.5f * std::sin(2.0f * 3.1415927f * 1000.0f * static_cast<float>(t * 64 + i) / 44100.0f);
        b.update();
        b.process(l.data(), r.data(), 64);
        if (t >= 100)
            for (float x : l)
            {
                peak = std::max(peak, std::fabs(x));
                dcSum += x;
            }
    }
    EXPECT_EQ(b.distLevel, 1.0f);
    // The clipped drive is at most 2.5; the resonant low-pass lifts it a little before the 0.1 scale.
    EXPECT_LE(peak, 0.4f);
    EXPECT_GT(peak, 0.15f);
    // The high-pass took the offset out.
    EXPECT_NEAR(dcSum / (100.0 * 64.0), 0.0, 0.01);
}

TEST(BitCrush, ClearResetsTheFiltersAndIgnoredIndicesChangeNothing)
{
    Context c;
    KwBitCrushVorn2 b(KwBitCrushVorn2::kTypeId, &c.info);
    b.driveHighPass[0]->coefficient = 0.5;
    b.driveLowPass[1]->band = 0.7;
    // clear restores both filters' coefficients to their construction values and zeroes their
    // state.
    b.clear();
    EXPECT_EQ(b.driveHighPass[0]->coefficient, static_cast<double>(0.011859f));
    EXPECT_EQ(b.driveLowPass[1]->band, 0.0);
    EXPECT_EQ(b.driveLowPass[1]->coefficient, static_cast<double>(0.38f));
    // Indices 3 and -1 lie outside the three parameters; the asserts show no field moves.
    b.setParameter(3, 1.0f);
    b.setParameter(-1, 1.0f);
    EXPECT_EQ(b.rateValue, 0.2125f);
    EXPECT_EQ(b.quantStep, 0.000001f);
    EXPECT_EQ(b.distTarget, 0.22f);
}

} // namespace KW_TEST_FILE_ID
