/*
 * Tests KwYIPFilter by building it with id 179 on a ToneContext and reading its public fields
 * right after setParameter, setMix, update and process calls. setParameter only stores a control,
 * and each update() is one control tick that moves the cutoff glide, so cutoff checks first call
 * settleCutoff. The tests cover filter type and formant bank selection, the cubic cutoff mapping
 * with its input gain and formant pairs, and the silent-lane shortcut. They also cover the
 * saturator, sine responses, comb delays, state kept across type switches, rate changes, missing
 * comb lines, allocation-free processing, and bit-equality between the comb's grouped paths and
 * its frame loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/dsp/KwYIPFilter.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

// Hands the shared effect harness the factory, the four parameter names with their defaults, and
// the limits it checks. registeredBlocks 6 is the same count ConstructionDefaults reads back from
// ctx.stateBuffers.
static KwEffectRowRegistrar filterRow{{
    .name = "Filter",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwYIPFilter(179, info); },
    .parameterNames = {"cut", "res", "ft10", "vm"},
    .defaults = {0.0f, 1.0f, 0.11f, 0.1499f},
    .effectName = "filter",
    .registeredBlocks = 6,
    .silenceFloor = 1e-6f,
    .outputBound = 1.0f,
    .silentAfterSuspendMs = -1.0f,
}};

namespace
{
// Moves the cutoff control and lets the 24 ms glide arrive (17 ticks at 44.1 kHz, a few more to be sure).
void settleCutoff(KwYIPFilter& f, float c, int ticks = 24)
{
    f.setParameter(0, c);
    // Tests that run at higher rates or jump further pass more ticks, for example 150 at 96 kHz,
    // because the glide length depends on the rate.
    for (int i = 0; i < ticks; ++i)
        f.update();
}

float expectedCutoffHz(float c)
{
    // The mapping is cubic in a shifted, scaled control. For c = 0.5, k = 0.63 * 0.87 = 0.5481 and
    // 16011 * k^3 ≈ 2636 Hz. For c = 0, k = 0.1131 gives about 23.2 Hz. For c = 1, k = 0.9831
    // gives about 15213 Hz, which matches the table in CutoffInputGainAndFormantMappings.
    float k = (c + 0.13f) * 0.87f;
    return 16011.0f * (k * k * k);
}
} // namespace

TEST(KwYIPFilter, ConstructionDefaults)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    EXPECT_STREQ(f.effectName, "filter");
    EXPECT_EQ(f.parameterCount, 4);
    EXPECT_STREQ(f.parameterNames[0], "cut");
    EXPECT_STREQ(f.parameterNames[3], "vm");
    EXPECT_FLOAT_EQ(f.defaultValues[2], 0.11f);
    // The ft10 default 0.11 lands on type 1 and the vm default 0.1499 on bank 0, by the same
    // mapping TypeAndBankSelection walks through.
    EXPECT_EQ(f.filterType, 1);
    EXPECT_EQ(f.formantBank, 0);
    EXPECT_EQ(f.resonance, 1.0f);
    EXPECT_EQ(f.plainComb.feedback, -1.0f);
    EXPECT_EQ(f.mixTarget, 1.0f);
    EXPECT_EQ(f.mixCurrent, 0.0f);
    EXPECT_EQ(f.auxFlag(), 1);
    // R = 9.4; the cascade's first stage 4.512
    EXPECT_EQ(f.plainStages[1].stage[1].rowIndex, 8.0f);
    EXPECT_NEAR(f.plainStages[1].stage[1].rowFraction, 1.4f, 1e-5);
    EXPECT_EQ(f.plainStages[1].stage[0].rowIndex, 4.0f);
    EXPECT_NEAR(f.plainStages[1].stage[0].rowFraction, 0.512f, 1e-5);
    // formant bank: R = 9.8
    EXPECT_EQ(f.formantStages[0].stage[0].rowIndex, 9.0f);
    EXPECT_NEAR(f.formantStages[0].stage[0].rowFraction, 0.8f, 1e-5);
    // the three combs' lines are the only registered blocks
    EXPECT_EQ(ctx.stateBuffers.size(), 6u);
    // Construction adds comb line blocks to the state buffer list but puts nothing in the effect
    // list.
    EXPECT_TRUE(ctx.effects.empty());
}

TEST(KwYIPFilter, TypeAndBankSelection)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    struct Case
    {
        float value;
        int type;
    };
    // The out-of-range rows show the clamping: -3 gives type 0, while 7 and NaN both give the top
    // type 9.
    const Case types[] = {{0.1f, 1},  {0.3f, 3}, {0.5f, 5},  {0.6f, 6}, {1.0f, 9},
                          {0.25f, 2}, {0.0f, 0}, {-3.0f, 0}, {7.0f, 9}, {NAN, 9}};
    for (const Case& c : types)
    {
        f.setParameter(2, c.value);
        EXPECT_EQ(f.filterType, c.type) << c.value;
    }
    // The bank switches between 0.4994 and 0.4995. Values past either end stay at bank 0 below and
    // bank 1 above.
    const Case banks[] = {{0.4994f, 0}, {0.4995f, 1}, {1.0f, 1}, {0.0f, 0}, {-1.0f, 0}, {5.0f, 1}};
    for (const Case& c : banks)
    {
        f.setParameter(3, c.value);
        EXPECT_EQ(f.formantBank, c.type) << c.value;
    }
    f.setParameter(9, 0.3f); // ignored
    // No expectation follows either call, so indices outside 0..3 only have to return without
    // touching the checked fields.
    f.setParameter(-1, 0.3f);
}

TEST(KwYIPFilter, CutoffInputGainAndFormantMappings)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    struct Case
    {
        float c;
        float approxHz;
        float gain;
        float f1;
        float f2;
    };
    // A zero approxHz or f1 turns off that check for the row. The gain column is skipped for c =
    // 0.5 and 0.75 inside the loop.
    const Case cases[] = {
        {0.0625f, 0.0f, 1.0f, 410.0f, 900.0f},    {0.25f, 580.0f, 1.0f, 700.0f, 1150.0f},
        {0.3333f, 0.0f, 1.0f, 0.0f, 0.0f},        {0.4f, 0.0f, 0.76f, 0.0f, 0.0f},
        {0.5f, 2640.0f, 0.5f, 1500.0f, 500.0f},   {0.75f, 7190.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 15213.0f, 0.05f, 3200.0f, 320.0f}, {0.0f, 23.2f, 1.0f, 320.0f, 800.0f},
    };
    for (const Case& c : cases)
    {
        settleCutoff(f, c.c);
        // EXPECT_EQ rather than a tolerance: once the glide has arrived, current holds the control
        // value exactly.
        EXPECT_EQ(f.cutoff.current, c.c);
        EXPECT_FLOAT_EQ(f.cutoffHz, expectedCutoffHz(c.c)) << c.c;
        if (c.approxHz > 0.0f)
        {
            EXPECT_NEAR(f.cutoffHz, c.approxHz, c.approxHz * 0.01f) << c.c;
        }
        // The 0.5 gain is checked again below with a tighter 1e-6 tolerance. The 0.75 row's gain
        // is not checked.
        if (c.c != 0.5f && c.c != 0.75f)
        {
            EXPECT_NEAR(f.inputGainTarget, c.gain, 1e-5) << c.c;
        }
        if (c.f1 > 0.0f)
        {
            EXPECT_FLOAT_EQ(f.formant1Hz, c.f1) << c.c;
            EXPECT_FLOAT_EQ(f.formant2Hz, c.f2) << c.c;
        }
    }
    // gain at c = 0.5: 9c = 4.5, halfway from 0.6 to 0.4
    settleCutoff(f, 0.5f);
    EXPECT_NEAR(f.inputGainTarget, 0.5f, 1e-6);
    // out-of-range controls are clamped after the glide
    settleCutoff(f, 3.0f);
    // A control of 3.0 clamps to 1, so cutoffHz equals the c = 1 value of about 15213 Hz rather
    // than the cube of a larger k.
    EXPECT_FLOAT_EQ(f.cutoffHz, expectedCutoffHz(1.0f));
    settleCutoff(f, -2.0f);
    EXPECT_FLOAT_EQ(f.cutoffHz, expectedCutoffHz(0.0f));
}

TEST(KwYIPFilter, CutoffGlidesOverSeventeenTicks)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    f.setParameter(0, 1.0f);
    for (int tick = 1; tick <= 16; ++tick)
    {
        f.update();
        // Ticks 1 to 16 stay short of the target, so the glide really takes 17 ticks at the
        // default 44.1 kHz.
        EXPECT_LT(f.cutoff.current, 1.0f) << tick;
    }
    float before = f.cutoffHz;
    f.update();
    EXPECT_EQ(f.cutoff.current, 1.0f);
    // cutoffHz is recomputed on the tick that completes the glide, not one tick later.
    EXPECT_GT(f.cutoffHz, before);
    EXPECT_FLOAT_EQ(f.cutoffHz, expectedCutoffHz(1.0f));
}

TEST(KwYIPFilter, UntunedStagesAndSilentLaneStayFrozen)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    // Until the control moves, every frequency is 0: the stages have f = 0.
    f.setParameter(2, 0.4f); // type 4, 12 dB low-pass
    f.update();
    // A zero coefficient leaves this stage's state unmoved, whatever audio passes through.
    EXPECT_EQ(f.plainStages[4].stage[0].f, 0.0f);

    // A silent lane: mix 0 and settled -> process leaves the audio bit for bit, update returns at once.
    f.setMix(0.0f);
    // Two hundred ticks give the mix crossfade time to reach 0 and to clear its step, which is
    // what marks the lane as settled.
    for (int i = 0; i < 200; ++i)
        f.update();
    EXPECT_EQ(f.mixCurrent, 0.0f);
    EXPECT_EQ(f.mixStep, 0.0f);
    f.setParameter(0, 0.7f);
    f.update();
    // With the lane silent, update returns before moving the glide, so the new 0.7 control is not
    // taken up yet.
    EXPECT_EQ(f.cutoff.current, 0.0f);
    std::vector<float> l = sine(440.0f, 44100.0f, 256, 1.5f), r = l;
    std::vector<float> l0 = l;
    f.process(l.data(), r.data(), 256);
    // The input peaks at 1.5, so any pass through the saturator or a filter stage would change
    // bits. memcmp shows the lane returned its input untouched.
    EXPECT_EQ(0, std::memcmp(l.data(), l0.data(), 256 * sizeof(float)));
}

TEST(KwYIPFilter, SaturatorShapesTheDryPartWhileTheCrossfadeIsOpen)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    f.setMix(1e-5f);
    // Writing both fields directly keeps the crossfade open at a near-zero wet share without any
    // ticks. The output is then almost all saturated dry signal: 1.0 comes out as about 0.75.
    f.mixCurrent = 1e-6f;
    f.mixTarget = 1e-6f;
    float l = 1.0f, r = -1.0f;
    f.process(&l, &r, 1);
    EXPECT_NEAR(l, 0.75f, 1e-5);
    EXPECT_NEAR(r, -0.75f, 1e-5);
}

TEST(KwYIPFilter, SineResponsesOfPlainTypes)
{
    const float rate = 44100.0f;
    struct Case
    {
        float type;
        float freq;
        double minGain;
        double maxGain;
    };
    // cutoff control 0.5 (about 2.64 kHz), resonance 0, fully wet; input 0.1 keeps the saturator nearly linear.
    const Case cases[] = {
        {0.4f, 150.0f, 0.85, 1.1}, {0.4f, 15000.0f, 0.0, 0.08}, {0.5f, 15000.0f, 0.0, 0.01},
        {0.0f, 150.0f, 0.0, 0.05}, {0.0f, 15000.0f, 0.6, 1.2},  {0.2f, 2640.0f, 0.3, 1.3},
        {0.2f, 100.0f, 0.0, 0.15}, {0.7f, 2640.0f, 0.0, 0.5},   {0.7f, 100.0f, 0.8, 1.2},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh context and filter, so no stage state carries over from the
        // previous type or frequency.
        ToneContext ctx(rate);
        KwYIPFilter f(179, ctx.info.get());
        f.setParameter(1, 0.0f);
        f.setParameter(2, c.type);
        f.setMix(1.0f);
        settleCutoff(f, 0.5f);
        std::vector<float> l = sine(c.freq, rate, 17640, 0.1f), r = l;
        std::vector<float> in = l;
        runTicks(f, l, r);
        // The gain is the ratio of output to input RMS, measured with 8820 passed as rms's second
        // argument. 8820 frames is 0.2 s at 44.1 kHz.
        double gain = rms(l, 8820) / rms(in, 8820);
        EXPECT_GE(gain, c.minGain) << "type " << f.filterType << " at " << c.freq;
        EXPECT_LE(gain, c.maxGain) << "type " << f.filterType << " at " << c.freq;
        EXPECT_TRUE(allFinite(r));
    }
}

TEST(KwYIPFilter, FormantBankRespondsAtItsPair)
{
    const float rate = 44100.0f;
    ToneContext ctx(rate);
    KwYIPFilter f(179, ctx.info.get());
    f.setParameter(1, 0.3f);
    f.setParameter(2, 0.2f); // band-pass pair
    f.setParameter(3, 1.0f);
    f.setMix(1.0f);
    settleCutoff(f, 0.5f); // F1 1500, F2 500
    // Every call reuses the same filter, so state from the previous measurement carries into the
    // next.
    auto gainAt = [&](float hz)
    {
        std::vector<float> l = sine(hz, rate, 17640, 0.1f), r = l, in = l;
        runTicks(f, l, r);
        return rms(l, 8820) / rms(in, 8820);
    };
    double atF1 = gainAt(1500.0f);
    double atF2 = gainAt(500.0f);
    double between = gainAt(8000.0f);
    // Both formant frequencies must come through at more than three times the level of an 8 kHz
    // tone that lies away from the pair.
    EXPECT_GT(atF1, 3.0 * between);
    EXPECT_GT(atF2, 3.0 * between);
}

TEST(KwYIPFilter, CombDelaysAndResonanceZero)
{
    ToneContext ctx(44100.0f);
    KwYIPFilter f(179, ctx.info.get());
    f.setParameter(2, 0.6f); // comb
    f.setMix(1.0f);
    settleCutoff(f, 0.5f);
    // Forty ticks let the comb's delay glide finish at the new control. At cutoff 0, that gives
    // 490 frames inside a 500-frame line at 44.1 kHz.
    settleCutoff(f, 0.0f, 40);
    EXPECT_EQ(f.plainComb.length, 500u);
    EXPECT_FLOAT_EQ(f.plainComb.delay.current, 490.0f);
    settleCutoff(f, 1.0f, 40);
    // At the top cutoff the delay shrinks to about 1.45 frames.
    EXPECT_NEAR(f.plainComb.delay.current, 1.45f, 0.01f);
    f.setParameter(1, 0.0f);
    EXPECT_EQ(f.plainComb.feedback, 0.0f);
    EXPECT_EQ(f.formantComb[1].feedback, 0.0f);
    EXPECT_EQ(f.plainStages[0].stage[0].rowIndex, 0.0f);
    // Resonance 0 sets both combs' feedback to 0 and moves stage 0 of the plain type 0 cascade to
    // row 0 with no fraction.
    EXPECT_EQ(f.plainStages[0].stage[0].rowFraction, 0.0f);
    // a short comb wraps its read position every cycle
    std::vector<float> l = sine(300.0f, 44100.0f, 4096, 0.5f), r = l;
    runTicks(f, l, r);
    EXPECT_TRUE(allFinite(l));
}

TEST(KwYIPFilter, TypeSwitchResumesTheOldStates)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    f.setMix(1.0f);
    f.setParameter(2, 0.5f);
    settleCutoff(f, 0.4f);
    std::vector<float> l = sine(300.0f, 44100.0f, 640), r = l;
    runTicks(f, l, r);
    // Type 5's second stage, left channel, is copied after 640 frames of type 5 processing so it
    // can be compared after the switch.
    KwTableSvf::ChannelState saved = f.plainStages[5].stage[1].state[0];
    EXPECT_NE(saved.low, 0.0f);
    f.setParameter(2, 0.1f);
    l = sine(300.0f, 44100.0f, 640), r = l;
    runTicks(f, l, r);
    // Type 1 ran afterwards, yet type 5's stage holds the very same low value. Only the selected
    // type's stages are processed.
    EXPECT_EQ(f.plainStages[5].stage[1].state[0].low, saved.low);
    EXPECT_NE(f.plainStages[1].stage[1].state[0].high, 0.0f);
}

TEST(KwYIPFilter, RateDropKeepsCombReadsInsideTheLines)
{
    ToneContext ctx(96000.0f);
    KwYIPFilter f(179, ctx.info.get());
    f.setMix(1.0f);
    f.setParameter(2, 0.6f);
    settleCutoff(f, 0.3f);
    // At 96 kHz the glide needs far more ticks. The delay ends above 1000 frames, longer than the
    // plain line will be after the rate drop.
    settleCutoff(f, 0.0f, 150);
    EXPECT_GT(f.plainComb.delay.current, 1000.0f);
    std::vector<float> l = sine(200.0f, 96000.0f, 2000), r = l;
    runTicks(f, l, r);
    // 96 kHz -> 22.05 kHz: lines of 128 frames, glide and hold steps still at the old rate.
    ctx.changeRate(22050.0f, f);
    // At 22.05 kHz the plain line is 250 frames, the same duration as 500 at 44.1 kHz, and the
    // formant lines are 256 frames.
    EXPECT_EQ(f.formantComb[0].length, 256u);
    EXPECT_EQ(f.plainComb.length, 250u);
    for (float bank : {0.0f, 1.0f})
    {
        // Both banks are run, so the plain comb and the formant combs each read from shortened
        // lines while their delays are still long.
        f.setParameter(3, bank);
        l = sine(200.0f, 22050.0f, 4000), r = l;
        runTicks(f, l, r);
        EXPECT_TRUE(allFinite(l));
    }
}

TEST(KwYIPFilter, MissingCombLinesAreSkipped)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    f.setMix(1.0f);
    f.setParameter(2, 0.6f);
    settleCutoff(f, 0.5f);
    f.plainComb.lineLeft.release(); // as after a failed allocation
    f.formantComb[1].lineRight.release();
    // Each bank hits one released line: bank 0 the plain comb's left line, bank 1 a formant comb's
    // right line.
    for (float bank : {0.0f, 1.0f})
    {
        f.setParameter(3, bank);
        std::vector<float> l = sine(200.0f, 44100.0f, 1024), r = l;
        runTicks(f, l, r);
        EXPECT_TRUE(allFinite(l));
    }
}

TEST(KwYIPFilter, AudioPathDoesNotAllocate)
{
    ToneContext ctx;
    KwYIPFilter f(179, ctx.info.get());
    std::vector<float> l = sine(200.0f, 44100.0f, 64), r = l;
    KwAllocationGuard guard;
    for (int bank = 0; bank < 2; ++bank)
        for (int type = 0; type < 10; ++type)
        {
            f.setParameter(3, static_cast<float>(bank));
            // The extra 0.01 keeps each product inside its own type despite float rounding at the
            // tenth boundaries, so all ten types and both banks are visited under the guard.
            f.setParameter(2, type * 0.1f + 0.01f);
            f.setParameter(1, 0.7f);
            f.setParameter(0, type * 0.1f);
            f.setMix(1.0f);
            f.update();
            f.process(l.data(), r.data(), 64);
        }
    EXPECT_EQ(guard.count(), 0u);
}

// The comb type takes its grouped paths (four frames at a time, or both channels side by side at a zero delay)
// over whole ticks, and the frame loop over blocks of 3: both give the same bits for each bank at an untouched
// cutoff (zero delay), a low one (long delay) and the top one (a delay under five frames, frame loop only).
TEST(KwYIPFilter, CombGroupedPathsMatchTheFrameLoop)
{
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        // Every NaN maps to one marker, so NaNs with different payloads still count as equal. Any
        // other value is compared by its raw bits.
        return std::isnan(v) ? ~0u : b;
    };
    for (float bank : {0.0f, 1.0f})
        for (float cutoff : {-1.0f, 0.3f, 1.0f})
        {
            std::vector<float> out[2][2];
            for (int pass = 0; pass < 2; ++pass)
            {
                ToneContext ctx(48000.0f);
                KwYIPFilter f(179, ctx.info.get());
                f.setParameter(2, 0.6f); // comb
                f.setParameter(3, bank);
                f.setParameter(1, 0.9f);
                // A cutoff of -1 means the control is never moved, which keeps the comb at a zero
                // delay.
                if (cutoff >= 0.0f)
                    settleCutoff(f, cutoff, 40);
                f.setMix(1.0f);
                // The two channels get different frequencies and levels, so swapping or mixing the
                // channels would change the bits.
                std::vector<float> l = sine(300.0f, 48000.0f, 64 * 96, 0.9f), r = sine(470.0f, 48000.0f, 64 * 96, 0.6f);
                for (size_t at = 0; at < l.size(); at += 64)
                {
                    f.update();
                    // Pass 0 processes whole 64-frame ticks. Pass 1 splits each tick into 21
                    // blocks of 3 frames and a final block of 1.
                    if (pass == 0)
                        f.process(l.data() + at, r.data() + at, 64);
                    else
                        for (int k = 0; k < 64; k += 3)
                            f.process(l.data() + at + k, r.data() + at + k, 64 - k < 3 ? 64 - k : 3);
                }
                out[pass][0] = l;
                out[pass][1] = r;
            }
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < out[0][c].size(); ++i)
                    ASSERT_EQ(bits(out[0][c][i]), bits(out[1][c][i]))
                        << "bank " << bank << " cutoff " << cutoff << " channel " << c << " frame " << i;
        }
}

} // namespace KW_TEST_FILE_ID
