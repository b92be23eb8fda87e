/*
 * Checks KwSpringTime's derived figures: the Len parameter (index 1) sets the prime loop length
 * and the delays B, C and D, while construction alone fixes the decay, the filter cuts and the
 * dispersion. It also checks the mix paths, where index 4 goes, and how prepare treats the lines.
 * Each test builds a KwDelayRig and sets its sample rate before constructing the effect, because
 * the effect takes its rate-dependent figures from rig.info when it is built.
 */
#include "framework/dsp/library/reverbs/KwSpringTime.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwSpringTime, LenGivesPrimeLoopAndScaledPrimeDelays)
{
    struct Case
    {
        float rate;
        float len;
        // A zero skips the near-check, so only the 44.1 kHz cases check lenSamples and delayD.
        float lenSamples; // 0: not checked
        float loop;
        float b;
        float c;
        float d; // 0: not checked
    };
    const Case cases[] = {
        {44100.0f, 0.0f, 1107.742f, 1103.0f, 577.0f, 409.0f, 687.8385f},
        {44100.0f, 1.0f, 2782.522f, 2777.0f, 1453.0f, 1051.0f, 1731.7566f},
        {48000.0f, 0.0f, 0.0f, 1201.0f, 619.0f, 449.0f, 0.0f},
        {96000.0f, 0.0f, 0.0f, 2411.0f, 1259.0f, 911.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        // The effect is built after setSampleRate, so its lines and delays follow the new rate.
        KwSpringTime e(1, &rig.info, nullptr);
        e.setParameter(1, c.len);
        if (c.lenSamples > 0.0f)
        {
            EXPECT_NEAR(e.lenSamples, c.lenSamples, 2e-3f) << c.rate << " " << c.len;
        }
        // These are exact comparisons: the loop, B and C hold whole numbers, such as 1103, 577 and
        // 409 at 44.1 kHz.
        EXPECT_EQ(e.loopPrime, c.loop) << c.rate << " " << c.len;
        EXPECT_EQ(e.delayB, c.b) << c.rate << " " << c.len;
        EXPECT_EQ(e.delayC, c.c) << c.rate << " " << c.len;
        if (c.d > 0.0f)
        {
            EXPECT_NEAR(e.delayD, c.d, 1e-3f) << c.rate << " " << c.len;
        }
        // One second of lines at every rate.
        EXPECT_EQ(e.lengthD, static_cast<std::int32_t>(44100.0f * rig.info.sampleRateRatio));
        EXPECT_EQ(e.lineA.length, e.lengthD);
    }
}

TEST(KwSpringTime, DecayCutsAndDispersionAtTheDefaults)
{
    KwDelayRig rig;
    KwSpringTime e(1, &rig.info, nullptr);
    // These are the construction defaults at 44.1 kHz with a loop of 1103. The gain comes from
    // -6.91 × (1103/44100) / 2.1313 ≈ -0.0811, and 2.718^-0.0811 ≈ 0.9221.
    EXPECT_NEAR(e.decayTime, 2.1313f, 1e-4f);
    EXPECT_NEAR(e.decayGain, 0.9221f, 1e-4f);
    // 2.718 (not e) raised to -6.91 P / fs / decayTime.
    EXPECT_FLOAT_EQ(e.decayGain, std::pow(2.718f, -6.91f * (1103.0f / 44100.0f) / e.decayTime));
    EXPECT_NEAR(e.loCutFrequency, 137.0f, 0.05f);
    EXPECT_NEAR(e.loCutCoefficient, 0.01933f, 2e-5f);
    EXPECT_NEAR(e.hiCutFrequency, 5803.0f, 1.0f);
    EXPECT_NEAR(e.hiCutCoefficient, 0.5431f, 2e-4f);
    struct Case
    {
        float rate;
        float coefficient;
    };
    // The dispersion coefficient grows in magnitude with the rate, from -0.733 at 44.1 kHz to
    // -0.868 at 96 kHz.
    for (const Case& c : {Case{44100.0f, -0.73255f}, Case{48000.0f, -0.75185f}, Case{96000.0f, -0.86833f}})
    {
        KwDelayRig r;
        r.info.setSampleRate(c.rate);
        KwSpringTime s(1, &r.info, nullptr);
        EXPECT_NEAR(s.dispersionCoefficient, c.coefficient, 2e-5f) << c.rate;
    }
    // The decay alone: the loop prime stays, the gain follows.
    e.setParameter(0, 0.0f);
    EXPECT_NEAR(e.decayTime, 0.31623f, 1e-4f);
    // The gain is recomputed with the unchanged 1103 loop: -6.91 × 0.02501 / 0.31623 ≈ -0.547, so
    // the gain is about 0.579.
    EXPECT_FLOAT_EQ(e.decayGain, std::pow(2.718f, -6.91f * (1103.0f / 44100.0f) / e.decayTime));
    EXPECT_EQ(e.loopPrime, 1103.0f);
}

TEST(KwSpringTime, MixZeroIsTheLeftOnlyAndTheRightSilent)
{
    KwDelayRig rig;
    KwSpringTime e(1, &rig.info, nullptr);
    std::vector<float> in(4000), l, r;
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = std::sin(0.05f * static_cast<float>(k));
    // At mix 0 the left output must equal the input exactly and the right must be zero.
    e.setMix(0.0f);
    KwDelayRig::run(e, in, l, r);
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        ASSERT_EQ(l[k], in[k]) << k;
        ASSERT_EQ(r[k], 0.0f) << k;
    }

    // Wet only: the diffusers pass -0.61803 of their input at once, so the impulse first arrives through line D
    // (687.8 frames); only the 1e-18 guards reach the output before it.
    KwSpringTime w(1, &rig.info, nullptr);
    w.setMix(1.0f);
    std::vector<float> imp = KwDelayRig::impulse(6000);
    KwDelayRig::run(w, imp, l, r);
    // Frame 0 of the wet-only output holds no trace of the dry impulse.
    EXPECT_LT(std::fabs(l[0]), 1e-12f) << "the dry impulse leaks";
    std::size_t first = 0;
    // The first sample above 1e-9 is taken as the arrival of the impulse.
    while (first < l.size() && std::fabs(l[first]) < 1e-9f)
        ++first;
    EXPECT_GE(first, 687u);
    EXPECT_LT(first, l.size());
    // The right channel stays silent even when the mix is fully wet.
    for (float x : r)
        ASSERT_EQ(x, 0.0f);
}

TEST(KwSpringTime, IndexFourIsTheMixAndKeepsOutOfTheValuesArray)
{
    KwDelayRig rig;
    KwSpringTime viaIndex(1, &rig.info, nullptr);
    KwSpringTime viaMix(1, &rig.info, nullptr);
    // The first four values are saved so the test can confirm that index 4 changes only the mix.
    const std::vector<float> before(viaIndex.values, viaIndex.values + 4);
    viaIndex.setParameter(4, 0.3f);
    viaMix.setMix(0.3f);
    EXPECT_EQ(viaIndex.mixValue, 0.3f);
    EXPECT_EQ(viaIndex.dryGain, viaMix.dryGain);
    EXPECT_EQ(viaIndex.wetGain, viaMix.wetGain);
    EXPECT_EQ(std::vector<float>(viaIndex.values, viaIndex.values + 4), before);
    // Index 5 is outside the parameters and leaves both the mix and the values untouched.
    viaIndex.setParameter(5, 0.9f);
    EXPECT_EQ(viaIndex.mixValue, 0.3f);
    EXPECT_EQ(std::vector<float>(viaIndex.values, viaIndex.values + 4), before);
    char text[KwEffect::kDisplayTextSize] = {};
    viaIndex.getParameterDisplay(0, 0.5f, text);
    EXPECT_EQ(std::string(text), "todo");
}

TEST(KwSpringTime, PrepareKeepsLinesAtTheSameRateAndGrowsThemZeroedAtAHigherOne)
{
    KwDelayRig rig;
    KwSpringTime e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    std::vector<float> imp = KwDelayRig::impulse(3000), l, r;
    KwDelayRig::run(e, imp, l, r);
    // The line's block and the sample just before the write index are saved to compare after
    // prepare.
    const float* block = e.lineD.data;
    const std::int32_t w = e.writeIndexD;
    const float kept = block[w - 1];
    // At an unchanged rate, prepare keeps the same block, its contents and the write index.
    e.prepare();
    EXPECT_EQ(e.lineD.data, block);
    EXPECT_EQ(e.lineD.data[w - 1], kept);
    EXPECT_EQ(e.writeIndexD, w);
    rig.info.setSampleRate(96000.0f);
    e.prepare();
    // At 96 kHz the line grows to 44100 × (96000/44100) = 96000 frames, all of them zeroed.
    EXPECT_EQ(e.lengthD, 96000);
    for (std::int32_t k = 0; k < e.lengthD; ++k)
        ASSERT_EQ(e.lineD.data[k], 0.0f) << k;
    // The delays keep their 44.1 kHz values until Len is set again.
    EXPECT_EQ(e.loopPrime, 1103.0f);
    // Setting Len again recomputes the loop at the new rate, giving 2411 as in the 96 kHz case.
    e.setParameter(1, 0.0f);
    EXPECT_EQ(e.loopPrime, 2411.0f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
