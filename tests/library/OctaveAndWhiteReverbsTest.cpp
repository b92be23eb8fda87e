#include "framework/dsp/library/reverbs/KwOctaverb.h"
#include "framework/dsp/library/reverbs/KwWhiteVerb.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <random>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
std::string display(KwEffect& e, int index, float v)
{
    char text[KwEffect::kDisplayTextSize] = {};
    e.getParameterDisplay(index, v, text);
    return text;
}

std::size_t firstAudible(const std::vector<float>& l, const std::vector<float>& r, float level)
{
    std::size_t k = 0;
    while (k < l.size() && std::fabs(l[k]) <= level && std::fabs(r[k]) <= level)
        ++k;
    return k;
}

TEST(KwOctaverb, BanksAreOneSecondAndTheShiftLinesAPowerOfTwo)
{
    struct Case
    {
        float rate;
        std::int32_t second;
        std::uint32_t shift;
    };
    const Case cases[] = {{44100.0f, 44100, 262144}, {48000.0f, 48000, 262144}, {96000.0f, 96000, 524288}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwOctaverb e(1, &rig.info, nullptr);
        EXPECT_EQ(e.diffuserBankA.length, c.second) << c.rate;
        EXPECT_EQ(e.loopBankA.length, c.second) << c.rate;
        EXPECT_EQ(e.diffuserBankB.length, c.second) << c.rate;
        EXPECT_EQ(e.shiftLength, c.shift) << c.rate;
        EXPECT_EQ(e.shiftMask, c.shift - 1) << c.rate;
        // A second prepare at the same rate keeps blocks and contents.
        e.setMix(1.0f);
        std::vector<float> l = KwDelayRig::impulse(400), r = l;
        KwDelayRig::run(e, l, l, r);
        const float* block = e.loopBankA.lines[0].data;
        const float kept = block[e.loopBankA.writeIndex - 1];
        e.prepare();
        EXPECT_EQ(e.loopBankA.lines[0].data, block);
        EXPECT_EQ(block[e.loopBankA.writeIndex - 1], kept);
    }
    KwDelayRig rig;
    KwOctaverb e(1, &rig.info, nullptr);
    for (int j = 0; j < 8; ++j)
        EXPECT_FLOAT_EQ(e.diffuserFactors[j], 0.381966f * std::exp(-0.0802019f * static_cast<float>(7 - j))) << j;
    EXPECT_FLOAT_EQ(e.diffuserFactors[7], 0.381966f);
}

TEST(KwOctaverb, ParametersMapToRoomDecayIntervalAndShare)
{
    KwDelayRig rig;
    KwOctaverb e(1, &rig.info, nullptr);
    struct SizeCase
    {
        float size;
        float metres;
        float firstHz;
    };
    for (const SizeCase& c : {SizeCase{0.0f, 1.5849f, 210.7f}, SizeCase{1.0f, 15.849f, 21.07f}})
    {
        e.setParameter(0, c.size);
        EXPECT_NEAR(e.roomSize, c.metres, 1e-3f) << c.size;
        EXPECT_NEAR(1.0f / e.travelTime, c.firstHz, 0.05f) << c.size;
    }
    e.setParameter(1, 0.0f);
    EXPECT_NEAR(e.tailRatio, 0.5f, 1e-4f);
    e.setParameter(1, 1.0f);
    EXPECT_NEAR(e.tailRatio, 8.0f, 2e-3f);
    EXPECT_NEAR(e.decayTime, 15.19f, 0.01f);

    struct OctCase
    {
        float value;
        int whole;
        float ratio;
        const char* text;
    };
    const OctCase octs[] = {
        {0.5f, 0, 1.0f, "0"},   {0.0f, -12, 0.5f, "-12"}, {1.0f, 12, 1.99993f, "12"},
        {0.3f, -4, 0.0f, "-5"}, {0.95f, 10, 0.0f, "10"},
    };
    for (const OctCase& c : octs)
    {
        e.setParameter(2, c.value);
        EXPECT_EQ(e.octWholeSemitones, c.whole) << c.value;
        if (c.ratio > 0.0f)
        {
            EXPECT_NEAR(e.pitchRatio, c.ratio, 1e-4f) << c.value;
        }
        EXPECT_EQ(display(e, 2, c.value), c.text) << c.value;
    }
    EXPECT_EQ(display(e, 0, 0.5f), "50.0 %");
    EXPECT_EQ(display(e, 1, 1.0f), "100 %");
    EXPECT_EQ(display(e, 3, 0.05f), "5.00 %");
    e.setParameter(3, 0.0f);
    EXPECT_EQ(e.plainAmount, 1.0f);
    EXPECT_EQ(e.shiftAmount, 0.0f);
    e.setParameter(3, 1.0f);
    EXPECT_EQ(e.plainAmount, 0.0f);
    EXPECT_EQ(e.shiftAmount, 1.0f);
}

TEST(KwOctaverb, LengthGlidesTake22And16MsOfTicks)
{
    // At 44100 Hz with 200-frame ticks: 22 ms is 4.851 ticks (four steps, the target on the fifth update),
    // 16 ms is 3.528 ticks (three steps, the target on the fourth).
    KwDelayRig rig;
    KwOctaverb e(1, &rig.info, nullptr);
    KwDelayRig::settle(e, 10);
    e.setParameter(0, 0.0f);
    const float targetA = e.loopLengths[0][0].target, targetB = e.loopLengths[1][0].target;
    ASSERT_NE(e.loopLengths[0][0].current, targetA);
    for (int t = 1; t <= 5; ++t)
    {
        e.update();
        EXPECT_EQ(e.loopLengths[0][0].current == targetA, t >= 5) << "group A, update " << t;
        EXPECT_EQ(e.loopLengths[1][0].current == targetB, t >= 4) << "group B, update " << t;
    }
    // The loop delay is the length less one millisecond of samples.
    KwDelayRig::settle(e, 10);
    EXPECT_NEAR(e.loopDelayA[0], targetA - 44.1f, 0.01f);
    // Settled pitch taps read the shift line backwards at the pitch ratio: their delay grows by ratio + 1 per frame.
    e.setParameter(2, 0.5f);
    KwDelayRig::settle(e, 10);
    EXPECT_NEAR(44100.0f * e.shiftDepth[0] * e.shiftPhaseStep[0], 2.0f, 1e-3f);
}

TEST(KwOctaverb, TheMixGlidesInWithinATickAndTheFirstReflectionFollowsTheShortestLoop)
{
    KwDelayRig rig;
    KwOctaverb e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    e.update();
    std::vector<float> a(200, 0.0f), b(200, 0.0f);
    e.process(a.data(), b.data(), 200);
    EXPECT_FLOAT_EQ(e.mixCurrent, 0.9999992f);
    e.update();
    EXPECT_EQ(e.mixCurrent, 1.0f);

    // Size 1: line 0 is half a period of 21.07 Hz, 1046.5 samples, made the prime 1039; the loop reads it one
    // millisecond short, 994.9 frames back, so the impulse first returns at frame 994.
    KwDelayRig rig2;
    KwOctaverb f(1, &rig2.info, nullptr);
    f.setParameter(3, 0.0f);
    f.setMix(1.0f);
    KwDelayRig::settle(f, 40);
    EXPECT_EQ(f.loopLengths[0][0].current, 1039.0f);
    std::vector<float> il = KwDelayRig::impulse(2000), l, r;
    KwDelayRig::run(f, il, l, r);
    EXPECT_EQ(firstAudible(l, r, 1e-9f), 994u);
}

TEST(KwOctaverb, AShiftWindowOfZeroLeavesThePhaseFinite)
{
    // A group B length passing exactly one millisecond of samples during its glide gives a shift window of 0;
    // its phase step would be infinite and the phase NaN for good.
    KwDelayRig rig;
    rig.info.setSampleRate(48000.0f);
    KwOctaverb e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    for (KwTickGlide& glide : e.loopLengths[1])
        glide.current = glide.target = e.samplesPerMs;
    e.update();
    ASSERT_EQ(e.shiftOffset[0], 0.0f);
    EXPECT_TRUE(std::isfinite(e.shiftPhaseStep[0]));
    std::vector<float> in = KwDelayRig::impulse(2000), l, r;
    KwDelayRig::run(e, in, l, r);
    for (float phase : e.frame.shiftPhase)
        EXPECT_TRUE(std::isfinite(phase));
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(KwWhiteVerb, BanksFactorsAndDefaults)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(rate);
        KwWhiteVerb e(1, &rig.info, nullptr);
        for (int g = 0; g < 2; ++g)
        {
            EXPECT_EQ(e.diffuserBanks[g].length, static_cast<std::int32_t>(rate));
            EXPECT_EQ(e.loopBanks[g].length, static_cast<std::int32_t>(rate));
        }
    }
    KwDelayRig rig;
    KwWhiteVerb e(1, &rig.info, nullptr);
    for (int k = 0; k < 4; ++k)
        for (int g = 0; g < 2; ++g)
        {
            const int line = 2 * k + g;
            EXPECT_FLOAT_EQ(e.shortFactors[g][k], 0.381966f * std::exp(-0.0802019f * static_cast<float>(7 - line)));
            EXPECT_FLOAT_EQ(e.noteOffsets[g][k], -0.80013496f * static_cast<float>(line));
        }
    EXPECT_NEAR(e.roomSize, 9.204f, 1e-3f);
    EXPECT_NEAR(e.travelMs, 27.56f, 0.01f);
    EXPECT_NEAR(e.decayTime, 0.70f, 0.005f);
    EXPECT_EQ(display(e, 0, 0.22f), "22.0 %");
    EXPECT_EQ(display(e, 3, 0.05f), "5.00 %");
    EXPECT_STREQ(e.effectName, "whiteverb");
}

TEST(KwWhiteVerb, SizeSetsLengthsHighPassAndDecay)
{
    struct Case
    {
        float size;
        float corner;
    };
    for (const Case& c : {Case{0.0f, 29.34f}, Case{0.22f, 18.81f}, Case{0.5f, 5.41f}, Case{0.62f, 0.0f}})
    {
        KwDelayRig rig;
        KwWhiteVerb e(1, &rig.info, nullptr);
        e.setParameter(0, c.size);
        EXPECT_NEAR(e.highPassCorner, c.corner, 0.02f) << c.size;
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_LT(e.shortLengths[g][k], e.mainLengths[g][k]);
                EXPECT_GE(e.mainLengths[g][k], e.mainLengths[0][0]) << "line 0 is the shortest";
            }
    }
    KwDelayRig rig;
    KwWhiteVerb e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    EXPECT_NEAR(e.roomSize, 79.43f, 0.01f);
    EXPECT_EQ(e.clampedRoomSize, 65.0f);
    EXPECT_NEAR(1.0f / e.travelTime, 5.138f, 1e-3f);
    EXPECT_NEAR(e.decayTime, 2.0f * 9.51f, 0.02f);
    EXPECT_EQ(e.highPassGain, 1.0f) << "corner 0: the high-pass passes everything";
    EXPECT_EQ(e.highPassFeedback, -1.0f);

    e.setParameter(1, 0.5f);
    EXPECT_NEAR(e.tailRatio, 1.0f, 1e-4f);
    e.setParameter(1, 0.0f);
    EXPECT_NEAR(e.tailRatio, 0.5f, 1e-4f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(e.dampingPole[0][k], 0.0f) << "locut 0: a plain gain";
        EXPECT_EQ(e.dampingGain[0][k], e.passGain[0][k]);
    }
    e.setParameter(2, 0.0f);
    EXPECT_EQ(e.shelfRatio, 1.0f);
    EXPECT_EQ(e.shelfDepth, 0.0f);
    e.setParameter(2, 1.0f);
    EXPECT_NEAR(e.shelfRatio * e.shelfRatio, 0.5026f, 1e-4f);
    e.setParameter(3, 1.0f);
    EXPECT_GT(e.dampingPole[0][0], 0.0f) << "locut makes the damping depend on frequency";
}

TEST(KwWhiteVerb, TheMixGlidesInWithinATickAndTheFirstReflectionFollowsTheShortestLoop)
{
    KwDelayRig rig;
    KwWhiteVerb e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    e.update();
    std::vector<float> a(200, 0.0f), b(200, 0.0f);
    e.process(a.data(), b.data(), 200);
    EXPECT_FLOAT_EQ(e.mixCurrent, 0.9999992f);
    e.update();
    EXPECT_EQ(e.mixCurrent, 1.0f);

    // The loop lines are read at the short lengths; line 0's is the shortest (263 samples at the default room).
    KwDelayRig rig2;
    KwWhiteVerb f(1, &rig2.info, nullptr);
    f.setMix(1.0f);
    KwDelayRig::settle(f, 20);
    EXPECT_EQ(f.shortLengths[0][0], 263.0f);
    std::vector<float> il = KwDelayRig::impulse(1000), l, r;
    KwDelayRig::run(f, il, l, r);
    // The delay ramp settles within a hundredth of a sample, so the frame before carries a sliver of the echo.
    EXPECT_NEAR(f.loopDelay[0][0], 263.0f, 0.01f);
    EXPECT_EQ(firstAudible(l, r, 0.01f), 263u);
}
} // namespace

namespace
{
// Lengths keep the rate of the last Size until Size is set again; at a much lower rate they exceed the shorter
// lines, and every read must stay inside them (the sanitizer build checks the memory).
template <typename Reverb> void runAfterDroppingTheRate(float sizeValue)
{
    KwDelayRig rig;
    rig.info.setSampleRate(196000.0f);
    Reverb e(1, &rig.info, nullptr);
    e.setParameter(0, sizeValue);
    e.setMix(1.0f);
    KwDelayRig::settle(e, 40);
    rig.info.setSampleRate(11050.0f);
    e.prepare();
    std::minstd_rand random(6);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> in(22100), l, r;
    for (float& x : in)
        x = unit(random);
    KwDelayRig::run(e, in, l, r);
    for (std::size_t k = 0; k < l.size(); ++k)
        ASSERT_TRUE(std::isfinite(l[k]) && std::isfinite(r[k])) << k;
}

TEST(OctaveAndWhiteReverbs, ADroppedRateKeepsEveryReadInsideTheLines)
{
    runAfterDroppingTheRate<KwWhiteVerb>(1.0f);
    runAfterDroppingTheRate<KwOctaverb>(1.0f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
