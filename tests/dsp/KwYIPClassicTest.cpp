/*
 * Tests for KwYIPClassic, a stereo filter that crossfades between low-pass, band-pass and
 * high-pass chains of KwTableSvf stages. Parameter 0 sets the cutoff, parameter 1 the type
 * position 0..2 and parameter 2 the resonance. The type and mix values move from their current
 * values toward their targets, and shared holds the coefficients f and q that the stages read.
 * Every chain runs on each sample, so type and mix positions blend the chain outputs linearly.
 * Tests cover the cutoff map, the crossfades, the low-pass damping, stability at high rates and
 * clamping of out-of-range settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/dsp/KwYIPClassic.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

static KwEffectRowRegistrar yipClassicRow{{
    .name = "YIPClassic",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwYIPClassic(7, info, nullptr); },
    .parameterNames = {"f", "typ10", "res"},
    .defaults = {1.0f, 1.0f, 1.0f},
    .effectName = "yipclassic",
    .registeredBlocks = 0,
    .silenceFloor = 1e-6f,
    // Full resonance near the top of the grid rings hard and nothing saturates: about 220 for full-scale noise.
    .outputBound = 1000.0f,
    .silentAfterSuspendMs = -1.0f,
}};

TEST(KwYIPClassic, ConstructionDefaults)
{
    ToneContext ctx;
    KwYIPClassic f(7, ctx.info.get(), nullptr);
    EXPECT_STREQ(f.effectName, "yipclassic");
    EXPECT_STREQ(f.parameterNames[0], "f");
    EXPECT_STREQ(f.parameterNames[1], "typ10");
    EXPECT_STREQ(f.parameterNames[2], "res");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.defaultValues[i], 1.0f);
    EXPECT_EQ(f.cutoffHz, 20000.0f);
    // A type value of 1.0 maps to position 2.0, the high-pass end; the current values start at 0.
    EXPECT_EQ(f.typeTarget, 2.0f);
    EXPECT_EQ(f.typeCurrent, 0.0f);
    EXPECT_EQ(f.mixTarget, 1.0f);
    EXPECT_EQ(f.mixCurrent, 0.0f);
    EXPECT_EQ(f.resonance, 1.0f);
    EXPECT_EQ(f.shared.rowIndex, 8.0f);
    EXPECT_NEAR(f.shared.rowFraction, 1.4f, 1e-5);
    EXPECT_FLOAT_EQ(f.shared.columnScale, 20.0f / 44100.0f);
    EXPECT_TRUE(ctx.stateBuffers.empty());
    EXPECT_TRUE(ctx.effects.empty());
    EXPECT_EQ(f.auxFlag(), 1);
}

TEST(KwYIPClassic, CutoffMapAndZeroFrequency)
{
    ToneContext ctx;
    KwYIPClassic f(7, ctx.info.get());
    f.setParameter(0, 0.5f);
    // Cutoff 0.5 gives 2500 Hz, an eighth of the 20000 Hz at 1.0.
    EXPECT_EQ(f.cutoffHz, 2500.0f);
    f.setParameter(0, 0.0f);
    EXPECT_EQ(f.cutoffHz, 0.0f);
    EXPECT_EQ(f.shared.f, 0.0f);
    // f = 0: the low-pass and band-pass chains are silent, the high-pass chain passes the input.
    f.mixCurrent = 1.0f;
    f.mixTarget = 1.0f;
    f.update();
    // Type 0 is low-pass, 1 is band-pass and 2 is high-pass; 0.5 blends the first two.
    for (float type : {0.0f, 0.5f, 1.0f, 2.0f})
    {
        f.typeCurrent = f.typeTarget = type;
        f.update();
        std::vector<float> l = sine(300.0f, 44100.0f, 256), r = l, in = l;
        f.process(l.data(), r.data(), 256);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_NEAR(l[i], type >= 2.0f ? in[i] : type * 0.0f, 1e-6) << type << " " << i;
    }
}

TEST(KwYIPClassic, TypeAndMixPositionsCrossfade)
{
    ToneContext ctx;
    // Five filters fed the same input; all chains run in every one, so their states stay equal.
    std::unique_ptr<KwYIPClassic> at[5];
    const float positions[5] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    for (int k = 0; k < 5; ++k)
    {
        at[k] = std::make_unique<KwYIPClassic>(7, ctx.info.get());
        // Cutoff 0.4 and resonance 0.5 are the same in all five filters; only the type position
        // differs.
        at[k]->setParameter(0, 0.4f);
        at[k]->setParameter(2, 0.5f);
        at[k]->mixTarget = at[k]->mixCurrent = 1.0f;
        at[k]->typeTarget = at[k]->typeCurrent = positions[k];
        at[k]->update();
    }
    std::vector<float> in = sine(700.0f, 44100.0f, 512);
    std::vector<float> out[5];
    for (int k = 0; k < 5; ++k)
    {
        out[k] = in;
        std::vector<float> r = in;
        at[k]->process(out[k].data(), r.data(), 512);
    }
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Each halfway position equals the mean of its neighbours to within 1e-5, so the type
        // crossfade is linear.
        ASSERT_NEAR(out[1][i], 0.5f * (out[0][i] + out[2][i]), 1e-5) << i;
        ASSERT_NEAR(out[3][i], 0.5f * (out[2][i] + out[4][i]), 1e-5) << i;
    }
    // Mix position 0.5: half the channel's own input, half the filtered signal.
    KwYIPClassic half(7, ctx.info.get());
    half.setParameter(0, 0.4f);
    half.setParameter(2, 0.5f);
    half.mixTarget = half.mixCurrent = 0.5f;
    half.typeTarget = half.typeCurrent = 2.0f;
    half.update();
    std::vector<float> l = in, r = in;
    half.process(l.data(), r.data(), 512);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(l[i], 0.5f * (in[i] + out[4][i]), 1e-5) << i;
}

TEST(KwYIPClassic, LowpassFirstStageKeepsItsDamping)
{
    ToneContext ctx;
    KwYIPClassic f(7, ctx.info.get());
    f.setParameter(0, 0.3f);
    f.setParameter(2, 0.2f);
    f.mixTarget = f.mixCurrent = 1.0f;
    f.typeTarget = f.typeCurrent = 0.0f;
    f.update();
    // Fresh states a and b mirror the filter's own fresh left-channel states in its two low-pass
    // stages.
    KwTableSvf::ChannelState a, b;
    std::vector<float> in = sine(500.0f, 44100.0f, 256), l = in, r = in;
    f.process(l.data(), r.data(), 256);
    for (size_t i = 0; i < in.size(); ++i)
    {
        // The first stage always uses damping 0.45 and the second uses shared.q; the result must
        // match bit for bit.
        float x = KwTableSvf::run(b, f.shared.f, f.shared.q, KwTableSvf::run(a, f.shared.f, 0.45f, in[i]).low).low;
        ASSERT_EQ(l[i], x) << i;
    }
}

TEST(KwYIPClassic, RampsReachTheirTargetsAndResponseIsAFilter)
{
    ToneContext ctx;
    KwYIPClassic f(7, ctx.info.get());
    f.setParameter(0, 0.5f); // 2500 Hz
    f.setParameter(1, 0.0f); // low-pass
    f.setParameter(2, 0.0f);
    f.setMix(1.0f);
    // Two hundred silent ticks let the mix and type ramps finish.
    std::vector<float> warm(64 * 200, 0.0f), wr = warm;
    runTicks(f, warm, wr);
    EXPECT_EQ(f.mixCurrent, 1.0f);
    EXPECT_EQ(f.typeCurrent, 0.0f);
    auto gainAt = [&](float hz)
    {
        std::vector<float> l = sine(hz, 44100.0f, 8820), r = l, in = l;
        runTicks(f, l, r);
        return rms(l, 4410) / rms(in, 4410);
    };
    // With a 2500 Hz cutoff, a 100 Hz tone passes within 10 % and a 15 kHz tone is cut below 2 %.
    EXPECT_NEAR(gainAt(100.0f), 1.0, 0.1);
    EXPECT_LT(gainAt(15000.0f), 0.02);
}

TEST(KwYIPClassic, DefaultLowpassStaysStableAt48k)
{
    // At 48 kHz the defaults give f = 1.63; the low-pass chain's first stage (damping 0.45) diverged there.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 196000.0f})
    {
        ToneContext ctx(rate);
        KwYIPClassic f(7, ctx.info.get());
        f.setParameter(1, 0.0f);
        f.setMix(1.0f);
        // Runs 400 ticks of noise through the low-pass type at the default cutoff and resonance.
        std::vector<float> l(64 * 400), r;
        unsigned s = 1;
        for (float& x : l)
        {
            // A fixed-seed linear congruential generator gives repeatable noise. Its top 24 bits
            // divided by 2^23, minus 1, fall in [−1, 1).
            s = s * 1664525u + 1013904223u;
            x = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
        }
        r = l;
        runTicks(f, l, r);
        EXPECT_TRUE(allFinite(l)) << rate;
        // For full-scale noise input, the RMS must stay below 100.
        EXPECT_LT(rms(l), 100.0) << rate;
    }
}

TEST(KwYIPClassic, OutOfRangeTargetsStayInsideTheTables)
{
    // Targets past either end of the type and mix tables read the end entries (fraction 0), resonance is held to
    // 0..1 and a NaN or negative cutoff sits on column 0 like 0 Hz: each filter renders bit for bit what its
    // in-range twin renders. Mix below 0 is the dry input itself.
    struct Setting
    {
        float cutoff, type, res, mix;
    };
    const struct
    {
        Setting outside, inside;
        bool dry;
    } cases[] = {
        {{NAN, 0.25f, 40.0f, 7.0f}, {0.0f, 0.25f, 1.0f, 1.0f}, false},
        {{0.4f, 9.0f, 40.0f, 7.0f}, {0.4f, 1.0f, 1.0f, 1.0f}, false},
        {{0.4f, -2.0f, -1.0f, 1.0f}, {0.4f, 0.0f, 0.0f, 1.0f}, false},
        {{-0.4f, 0.25f, 0.5f, 1.0f}, {0.0f, 0.25f, 0.5f, 1.0f}, false},
        {{0.4f, 0.5f, 0.5f, -3.0f}, {0.4f, 0.5f, 0.5f, 0.0f}, true},
    };
    ToneContext ctx;
    const std::vector<float> in = sine(200.0f, 44100.0f, 64 * 50);
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        SCOPED_TRACE(n);
        const auto& c = cases[n];
        std::vector<float> out[2];
        const Setting* settings[2] = {&c.outside, &c.inside};
        for (int k = 0; k < 2; ++k)
        {
            KwYIPClassic f(7, ctx.info.get());
            f.setMix(settings[k]->mix);
            f.setParameter(1, settings[k]->type);
            f.setParameter(2, settings[k]->res);
            f.setParameter(0, settings[k]->cutoff);
            // Copying the targets into the current values skips the ramps, so the output depends
            // only on the settled positions.
            f.mixCurrent = f.mixTarget;
            f.typeCurrent = f.typeTarget;
            out[k] = in;
            std::vector<float> r = in;
            runTicks(f, out[k], r);
            // Left and right get the same input, so they must give the same output.
            EXPECT_EQ(out[k], r);
        }
        EXPECT_EQ(out[0], out[1]);
        // Only the negative-mix case returns the input itself.
        EXPECT_EQ(out[0] == in, c.dry);
    }
}

} // namespace KW_TEST_FILE_ID
