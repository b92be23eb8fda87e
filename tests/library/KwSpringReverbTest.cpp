/*
 * Checks the spring reverb's public state after construction, parameter and option changes, and
 * settling. It covers line and buffer sizes per sample rate, and memory kept when prepare lowers
 * the rate. It also covers lane delay targets from the options, section lengths and loop gain,
 * emphasis, stepped glides, the squared-mix crossfade, the impulse arrival time, and stability at
 * low rates. Values settle through repeated update ticks driven by the rig, so most tests call
 * settle before reading the smoothed current values.
 */
#include "framework/dsp/library/reverbs/KwSpringReverb.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

namespace
{
// The shared settling count; the highest-rate test settles for 80 instead.
void settle(KwSpringReverb& e)
{
    KwDelayRig::settle(e, 20);
}

TEST(KwSpringReverb, LinesFollowTheRateAndNeverShrinkTheirMemory)
{
    struct Case
    {
        float rate;
        std::int32_t bank, line, longSection;
    };
    for (const Case& c : {Case{44100.0f, 4410, 44100, 192000}, Case{96000.0f, 9600, 96000, 417959}})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwSpringReverb e(1, &rig.info, nullptr);
        EXPECT_EQ(e.dispersionA.lines.length, c.bank) << c.rate;
        EXPECT_EQ(e.dispersionB.lines.length, c.bank) << c.rate;
        EXPECT_EQ(e.delayA1.length, c.line) << c.rate;
        EXPECT_EQ(e.allpassB2.length, c.line) << c.rate;
        EXPECT_EQ(e.delayB5.length, c.line) << c.rate;
        EXPECT_EQ(e.allpassA3.length, c.longSection) << c.rate;
        EXPECT_EQ(e.allpassB4.length, c.longSection) << c.rate;
    }
    KwDelayRig rig;
    rig.info.setSampleRate(96000.0f);
    // Construction adds 18 records to the rig's list, and destruction at the end of the block
    // removes them again.
    const std::size_t records = rig.list.size();
    {
        KwSpringReverb e(1, &rig.info, nullptr);
        EXPECT_EQ(rig.list.size(), records + 18);
        e.setMix(1.0f);
        std::vector<float> noise(60000), l, r;
        for (std::size_t k = 0; k < noise.size(); ++k)
            noise[k] = std::sin(0.3f * static_cast<float>(k * k % 1000));
        KwDelayRig::run(e, noise, l, r);
        // The write index must have passed 44100 so that its reset to 0 by prepare is visible.
        ASSERT_GE(e.delayA1.writeIndex, 44100);
        const float* block = e.delayA1.buffer.data;
        const float kept = block[10];
        // Preparing at a lower rate keeps the same block and its 96000 capacity. It only shortens
        // the length to 44100 and rewinds the write index, leaving the stored samples untouched.
        rig.info.setSampleRate(44100.0f);
        e.prepare();
        EXPECT_EQ(e.delayA1.buffer.data, block);
        EXPECT_EQ(e.delayA1.buffer.capacity, 96000u);
        EXPECT_EQ(e.delayA1.length, 44100);
        EXPECT_EQ(e.delayA1.writeIndex, 0);
        EXPECT_EQ(block[10], kept);
    }
    EXPECT_EQ(rig.list.size(), records);
}

TEST(KwSpringReverb, OptionNamesAndLaneGoals)
{
    KwDelayRig rig;
    KwSpringReverb e(1, &rig.info, nullptr);
    // The list is preloaded with "x": index 1 adds no names and keeps what is there.
    KwStringList names{"x"};
    e.getOptionValueNames(1, names);
    EXPECT_EQ(names, KwStringList{"x"});
    names.clear();
    e.getOptionValueNames(0, names);
    EXPECT_EQ(names, (KwStringList{"Low", "Medium", "High", "Higher"}));
    names.clear();
    e.getOptionValueNames(2, names);
    EXPECT_EQ(names, (KwStringList{"32Hz", "68Hz", "140Hz", "300Hz"}));

    struct Case
    {
        int value;
        float a[4];
        float b[4];
    };
    // Value 7 gives the same targets as 3, so values past the last entry act as the highest.
    // Spring B's last two lanes use longer delays than A's.
    const Case cases[] = {
        {0, {168.56f, 206.45f, 252.85f, 309.68f}, {168.56f, 206.45f, 309.68f, 568.94f}},
        {3, {7.45f, 9.12f, 11.17f, 13.69f}, {7.45f, 9.12f, 13.69f, 25.14f}},
        {7, {7.45f, 9.12f, 11.17f, 13.69f}, {7.45f, 9.12f, 13.69f, 25.14f}},
    };
    for (const Case& c : cases)
    {
        // Resetting to 0 first makes each case start from the same targets.
        e.setOption(0, 0);
        e.setOption(0, c.value);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(e.laneDelaysA[k].target, c.a[k], 0.006f) << c.value << " lane " << k;
            EXPECT_NEAR(e.laneDelaysB[k].target, c.b[k], 0.006f) << c.value << " lane " << k;
        }
    }
    // The stored option value is 3 after setting 7, the held value rather than the one passed.
    EXPECT_EQ(e.dispersionOptionValue, 3.0f);
    // The exact cut frequencies behind the rounded "32Hz" … "300Hz" names.
    const float lowCut[] = {32.70f, 68.30f, 142.65f, 297.94f};
    for (int v = 0; v < 4; ++v)
    {
        e.setOption(2, v);
        EXPECT_NEAR(e.lowCutFrequency, lowCut[v], 0.01f) << v;
    }
    // Option 1 does not exist.
    const float before = e.lowCutFrequency;
    // Setting option 1 changes neither the low cut nor option 0.
    e.setOption(1, 0);
    EXPECT_EQ(e.lowCutFrequency, before);
    EXPECT_EQ(e.getOption(0), 0);
}

// The section delays multiply a length in samples by samples per millisecond, so they grow with the square of
// the rate; these are the 44.1 kHz figures.
TEST(KwSpringReverb, SpringLengthsSectionsAndLoopGainAtTheDefaults)
{
    KwDelayRig rig;
    KwSpringReverb e(1, &rig.info, nullptr);
    settle(e);
    // The sections step down by about 1.618 each (4116.7 → 2544.3 → 1572.5), and A4 and B3 share a
    // length.
    EXPECT_NEAR(e.lengthA.current, 488.8f, 0.05f);
    EXPECT_NEAR(e.lengthB.current, 302.1f, 0.05f);
    EXPECT_NEAR(e.lengthA3.current, 4116.7f, 0.2f);
    EXPECT_NEAR(e.lengthA4.current, 2544.3f, 0.2f);
    EXPECT_NEAR(e.lengthB3.current, 2544.3f, 0.2f);
    EXPECT_NEAR(e.lengthB4.current, 1572.5f, 0.2f);
    // The per-frame ramps land on them (up to the rounding of 200 increments).
    EXPECT_NEAR(e.rampDelayA.current, e.lengthA.current, 0.01f);
    EXPECT_NEAR(e.rampA2.current, 0.5f * e.lengthA.current, 0.01f);
    EXPECT_NEAR(e.rampA3.current, e.lengthA3.current, 0.01f);
    EXPECT_NEAR(e.rampB4.current, e.lengthB4.current, 0.01f);
    EXPECT_NEAR(e.loopGain, 0.9645f, 1e-4f);

    // Tail 0.5 is the neutral point, with a ratio of 1.
    e.setParameter(1, 0.5f);
    EXPECT_NEAR(e.tailRatio, 1.0f, 1e-4f);
    // Size 1 with tail 0: the spring time roughly doubles from size 0 (0.01153 → 0.0230), and the
    // loop gain drops to 0.749.
    e.setParameter(0, 1.0f);
    e.setParameter(1, 0.0f);
    settle(e);
    EXPECT_NEAR(e.springTime, 0.0230f, 1e-4f);
    EXPECT_NEAR(e.loopGain, 0.7490f, 1e-4f);
    e.setParameter(0, 0.0f);
    settle(e);
    EXPECT_NEAR(e.springTime, 0.01153f, 1e-5f);
}

TEST(KwSpringReverb, AtTheHighestRateTheLongestSectionsStayInsideTheirLines)
{
    KwDelayRig rig;
    rig.info.setSampleRate(196000.0f);
    KwSpringReverb e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    // 32 ms and 16 ms of ticks at 0.98 ticks per ms.
    KwDelayRig::settle(e, 80);
    // About 104000 samples: 0.381966 x half the A length x 196 samples per ms.
    EXPECT_NEAR(e.lengthA3.current, 0.381966f * 0.5f * e.lengthA.current * 196.0f, 1.0f);
    // Even at the longest settings, the moving section lengths stay shorter than the lines that
    // hold them.
    EXPECT_LT(e.lengthA3.current, static_cast<float>(e.allpassA3.length));
    EXPECT_LT(e.lengthB3.current, static_cast<float>(e.allpassB3.length));
}

TEST(KwSpringReverb, EmphasisEnds)
{
    struct Case
    {
        float emph;
        float db;
        float level;
        float gain;
    };
    // Emphasis 0 gives 3 dB with level 10^(-3/20) = 0.7079, and emphasis 1 gives 21 dB with level
    // 10^(-21/20) = 0.0891.
    for (const Case& c : {Case{0.0f, 3.0f, 0.7079f, 0.5182f}, Case{1.0f, 21.0f, 0.0891f, 4.5469f}})
    {
        KwDelayRig rig;
        KwSpringReverb e(1, &rig.info, nullptr);
        e.setParameter(3, c.emph);
        settle(e);
        EXPECT_FLOAT_EQ(e.emphDb, c.db);
        EXPECT_NEAR(e.rampWet.current, c.level, 1e-4f);
        EXPECT_NEAR(e.emphGain, c.gain, 2e-4f);
    }
}

TEST(KwSpringReverb, SixteenMillisecondGlidesTakeThreeStepsAndLandOnTheFourth)
{
    KwDelayRig rig;
    KwSpringReverb e(1, &rig.info, nullptr);
    settle(e);
    // The change of option 0 sets a new target. The glide spans 16 ms × 44.1 frames per ms ÷ 200
    // frames per tick = 3.528 ticks: each of the first three steps moves (from - to) / 3.528, and
    // the fourth lands exactly on the target.
    e.setOption(0, 0);
    const float from = e.laneDelaysA[0].current;
    const float to = e.laneDelaysA[0].target;
    for (int t = 1; t <= 3; ++t)
    {
        e.update();
        EXPECT_NEAR(e.laneDelaysA[0].current, from - static_cast<float>(t) * (from - to) / 3.528f, 1e-3f) << t;
    }
    e.update();
    EXPECT_EQ(e.laneDelaysA[0].current, to);
}

TEST(KwSpringReverb, MixGlidesItsSquareAndIsDryBeforeTheFirstUpdate)
{
    KwDelayRig rig;
    KwSpringReverb e(1, &rig.info, nullptr);
    std::vector<float> l(200), r(200);
    for (std::size_t k = 0; k < 200; ++k)
    {
        l[k] = std::sin(0.05f * static_cast<float>(k));
        r[k] = std::cos(0.05f * static_cast<float>(k));
    }
    const std::vector<float> inL = l, inR = r;
    // Before any update has run, processing leaves both channels exactly as input.
    e.process(l.data(), r.data(), 200);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    settle(e);
    // After settling at the default mix, the wet gain sin(mix × π/2) is effectively zero.
    EXPECT_LT(std::sin(e.rampMix.current * 1.5707964f), 3e-8f);

    struct Case
    {
        float mix;
        float dry;
        float wet;
    };
    // Mix 0.5 squares to 0.25, so dry = sin(0.75 × π/2) = 0.9239 and wet = sin(0.25 × π/2) =
    // 0.3827.
    for (const Case& c : {Case{0.5f, 0.9239f, 0.3827f}, Case{1.0f, 0.0f, 1.0f}, Case{0.0f, 1.0f, 0.0f}})
    {
        e.setMix(c.mix);
        settle(e);
        EXPECT_FLOAT_EQ(e.squaredMix, c.mix * c.mix);
        EXPECT_NEAR(std::sin((1.0f - e.rampMix.current) * 1.5707964f), c.dry, 1e-4f) << c.mix;
        EXPECT_NEAR(std::sin(e.rampMix.current * 1.5707964f), c.wet, 1e-4f) << c.mix;
    }
}

// Spring A's delay, one frame of the junction, spring B's delay and two frames of each bank's pipelined lanes:
// the wet impulse response starts there.
TEST(KwSpringReverb, ImpulseArrivesAfterBothSpringDelays)
{
    KwDelayRig rig;
    KwSpringReverb e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    settle(e);
    const float expected = e.lengthA.current + 1.0f + e.lengthB.current + 4.0f;
    std::vector<float> imp = KwDelayRig::impulse(3000), l, r;
    KwDelayRig::run(e, imp, l, r);
    std::size_t first = 0;
    // The first frame where either channel reaches 1e-6.
    while (first < l.size() && std::fabs(l[first]) < 1e-6f && std::fabs(r[first]) < 1e-6f)
        ++first;
    EXPECT_NEAR(static_cast<float>(first), expected, 2.0f);
}

// At 22050 Hz Color 1 (14917 Hz) lies beyond half the rate: the emphasis centre is held below it, so the
// band-pass keeps its poles inside the unit circle and the output stays bounded.
TEST(KwSpringReverb, ColorAboveHalfTheRateKeepsTheEmphasisStable)
{
    for (float rate : {11050.0f, 22050.0f})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(rate);
        KwSpringReverb e(1, &rig.info, nullptr);
        // Color 1 requests a centre above half of either rate.
        e.setParameter(2, 1.0f);
        EXPECT_GT(e.emphK, 0.0f) << rate;
        // A value of |a2 / a0| below 1 means the pole radius stays under 1.
        EXPECT_LT(std::fabs(e.emphA2 * e.emphInverseA0), 1.0f) << rate;
        e.setMix(1.0f);
        std::vector<float> in(static_cast<std::size_t>(rate)), l, r;
        for (std::size_t k = 0; k < in.size(); ++k)
            in[k] = (k / 30) % 2 ? 0.9f : -0.9f;
        KwDelayRig::run(e, in, l, r);
        for (std::size_t k = 0; k < l.size(); ++k)
            ASSERT_TRUE(std::isfinite(l[k]) && std::fabs(l[k]) < 64.0f) << rate << " frame " << k << " " << l[k];
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
