// The two delays with grid-interpolated filters: the filter delay (tone fade, sizes with and without a time
// table) and the Iceberg delay (follower-swept cutoff, slow resonance, option limits).
#include "framework/dsp/library/delays/KwFilterDelayVorn.h"
#include "framework/dsp/library/delays/KwIcebergDelay.h"
#include "framework/dsp/library/shared/KwDirectFilter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Sets the tempo to 120 so a beat is half a second: the expectations below count it as 22050
// frames at the rig's rate.
struct FilterRig : KwDelayRig
{
    FilterRig() { info.setTempo(120.0); }
};

// Returns the first index at or after from whose magnitude exceeds level, or v.size() when none
// does, so a missing echo fails the index check instead of matching an early frame.
std::size_t firstAbove(const std::vector<float>& v, std::size_t from, float level)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > level)
            return i;
    return v.size();
}

TEST(KwFilterDelayVorn, SizesWithAndWithoutATimeTable)
{
    FilterRig rig;
    KwFilterDelayVorn bare(1, &rig.info, nullptr);
    EXPECT_STREQ(bare.effectName, "filterdelay");
    EXPECT_EQ(bare.lineFrames(), 641456u);
    EXPECT_EQ(bare.getDefaultValue(0), 0.5f);
    EXPECT_TRUE(rig.effects.empty()) << "the class does not join the effect list";
    // 0.4799: entry 7 of the divisions (6): four sixths of a beat.
    EXPECT_EQ(bare.division(), 6.0f);
    // Four beats divided by the division: 22050 × 4 / 6 = 14700 frames, the arrival frame the mix
    // test expects.
    EXPECT_FLOAT_EQ(bare.delayTarget(), 22050.0f * 4.0f / 6.0f);
    struct Case
    {
        float size;
        float division;
    };
    // Size 0 gives the longest delay, 22050 × 4 / 0.25 = 352800 frames, which still fits inside
    // the 641456-frame line.
    const Case cases[] = {{0.0f, 0.25f}, {1.0f / 15.0f, 0.3f}, {1.0f, 128.0f}, {0.5f, 8.0f}};
    for (const Case& c : cases)
    {
        bare.setParameter(0, c.size);
        EXPECT_EQ(bare.division(), c.division) << c.size;
        EXPECT_FLOAT_EQ(bare.delayTarget(), 22050.0f * 4.0f / c.division) << c.size;
    }
    // Without a list the displays and value lists still answer.
    char text[KwEffect::kDisplayTextSize] = {};
    // With no table the display is built from the division itself.
    bare.getParameterDisplay(0, 0.4799f, text);
    EXPECT_STREQ(text, "1/6 bar");
    KwStringList names;
    bare.getValueNames(0, names);
    EXPECT_TRUE(names.empty());
    // The count stays 16 even though no names come back.
    EXPECT_EQ(bare.getValueCount(0), 16.0f);

    KwFilterDelayVorn listed(1, &rig.info, getTimeTableList1());
    // With a table, the delay comes from the beats of its entry 7 instead of from the built-in
    // division.
    EXPECT_FLOAT_EQ(listed.delayTarget(), static_cast<float>(getTimeTableList1()->select(0)->beatsAt(7) * 22050.0));
    // The same value now shows the table entry's name instead of a fraction of a bar.
    listed.getParameterDisplay(0, 0.4799f, text);
    EXPECT_STREQ(text, "1/8T");
    listed.getParameterDisplay(2, 0.37f, text);
    EXPECT_STREQ(text, "37.00 %");
    listed.getValueNames(0, names);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[0], "bar") << "first entry first";
}

TEST(KwFilterDelayVorn, ToneAndResonancePickGridCells)
{
    FilterRig rig;
    KwFilterDelayVorn d(1, &rig.info, nullptr);
    d.setParameter(2, 0.0f);
    EXPECT_EQ(d.toneCurve(), 0.0f);
    EXPECT_EQ(d.column(), 0);
    EXPECT_NEAR(d.columnFraction(), 0.1f, 1e-6f);
    d.setParameter(3, 1.0f);
    EXPECT_EQ(d.row(), 7);
    EXPECT_EQ(d.rowFraction(), 1.0f) << "the weights fall on row 8";
    const float* g = KwDirectFilter::kCutoffGrid;
    const float* r = KwDirectFilter::kDampingGrid;
    // The weights 0.9 and 0.1 are 1 − columnFraction and columnFraction, blending two neighbouring
    // cells.
    EXPECT_NEAR(d.frequencyCoefficient(), 0.9f * g[88] + 0.1f * g[89], 1e-6f);
    EXPECT_NEAR(d.dampingCoefficient(), 0.9f * r[88] + 0.1f * r[89], 1e-6f);

    rig.info.setSampleRate(88200.0f);
    // prepare must run before the new rate shows in the column position and the line length.
    d.prepare();
    EXPECT_NEAR(d.columnFraction(), 0.2f, 1e-6f) << "the rate factor doubles the column position";
    EXPECT_EQ(d.lineFrames(), 2u * 641456u);
}

TEST(KwFilterDelayVorn, MixFadesFromDryToTheToneOutput)
{
    struct Case
    {
        float mix;
        float tone;
        float atArrival; // output at the echo's first frame for a unit impulse
    };
    // At the arrival frame the filter's high output is the tap itself and its low output still 0: the tone fade
    // gives t = 0.8 x Tone^3 of it.
    const Case cases[] = {{1.0f, 1.0f, 0.8f}, {1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.4f}};
    for (const Case& c : cases)
    {
        FilterRig rig;
        KwFilterDelayVorn d(1, &rig.info, nullptr);
        d.setParameter(1, 0.0f);
        d.setParameter(2, c.tone);
        d.setMix(c.mix);
        // Three silent ticks let the mix and tone ramps reach their targets before the impulse.
        KwDelayRig::settle(d, 3);
        std::vector<float> l, r;
        KwDelayRig::run(d, KwDelayRig::impulse(16000), l, r);
        // Frame 0 carries only the dry share, 1 − mix: 0 at mix 1 and 0.5 at mix 0.5.
        EXPECT_NEAR(l[0], 1.0f - c.mix, 1e-12f);
        // With tone 0 nothing of the high output passes, so the first non-zero frame is the next
        // one, where the low output starts.
        EXPECT_EQ(firstAbove(l, 1, 1e-9f), c.tone > 0.0f ? 14700u : 14701u);
        // Worked case: mix 0.5 and tone 1 give 0.5 × 0.8 = 0.4.
        EXPECT_NEAR(l[14700], c.atArrival, 1e-6f) << c.mix << " " << c.tone;
    }
}

TEST(KwIcebergDelay, ConstructionOptionsAndLimits)
{
    FilterRig rig;
    KwIcebergDelay d(1, &rig.info, nullptr);
    EXPECT_STREQ(d.effectName, "Iceberg_Delay");
    EXPECT_EQ(d.getDefaultValue(0), 0.0696f);
    EXPECT_EQ(d.lineFrames(), 2097152u) << "the power of two above 1920000";
    EXPECT_EQ(d.getOption(2), 2);
    EXPECT_EQ(d.getOption(3), 0);
    // Parameter 0 maps linearly from 0.0125 to 4 beats: 0.0696 gives about 0.29 beats, about 6395
    // frames.
    EXPECT_FLOAT_EQ(d.delayTargetFrames(), (3.9875f * 0.0696f + 0.0125f) * 22050.0f);
    struct Case
    {
        int which, value, stored;
    };
    // Out-of-range values are clamped: option 2 to 0..3 and option 3 to 0..2.
    const Case cases[] = {{2, 9, 3}, {2, -3, 0}, {3, 5, 2}, {3, -1, 0}, {2, 1, 1}, {3, 1, 1}};
    for (const Case& c : cases)
    {
        d.setOption(c.which, c.value);
        EXPECT_EQ(d.getOption(c.which), c.stored) << c.which << " " << c.value;
    }
    d.setOption(2, 3);
    d.setParameter(1, 1.0f);
    // With option 2 at 3 and parameter 1 at 1, the target is 0.989 / 1.402, about 0.705.
    EXPECT_NEAR(d.feedbackTarget(), 0.989f / 1.402f, 1e-6f);
    EXPECT_EQ(d.resonanceFactor(), 0.75f);
    d.setOption(3, 2);
    EXPECT_EQ(d.noteScale(), 126.0f);
    EXPECT_EQ(d.noteOffset(), 0.0f);
    d.setOption(3, 0);
    EXPECT_EQ(d.noteOffset(), 62.0f);
    KwStringList names;
    d.getOptionValueNames(2, names);
    d.getOptionValueNames(3, names);
    d.getOptionValueNames(1, names);
    // The count is taken after all three calls.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[3], "Max");
    EXPECT_EQ(names[6], "HP");
}

TEST(KwIcebergDelay, RateSetsReleaseAndFollowerFrequency)
{
    FilterRig rig;
    KwIcebergDelay d(1, &rig.info, nullptr);
    struct Case
    {
        float rate, releaseMs, hz;
    };
    // The release falls by a factor of 100 across the range, so 0.5 lands on the geometric middle,
    // 158.49 ms; the follower frequency runs linearly from −12 to 48.
    const Case cases[] = {{0.0f, 1584.893f, -12.0f}, {1.0f, 15.84893f, 48.0f}, {0.5f, 158.4893f, 18.0f}};
    for (const Case& c : cases)
    {
        d.setParameter(3, c.rate);
        EXPECT_NEAR(d.releaseMs(), c.releaseMs, c.releaseMs * 1e-5f) << c.rate;
        EXPECT_FLOAT_EQ(d.followerFrequency(), c.hz) << c.rate;
    }
}

TEST(KwIcebergDelay, TheDelayGlidesOver16MillisecondsToTheTimeLength)
{
    FilterRig rig;
    KwIcebergDelay d(1, &rig.info, nullptr);
    d.setParameter(0, 0.0f); // 0.0125 beats: 275.625 frames
    const float ticks = 16.0f * rig.info.ticksPerMs;
    int updates = 0;
    // The cap of 100 updates makes a glide that never lands fail instead of hanging.
    while (d.delayGlide().current != d.delayTargetFrames() && updates < 100)
    {
        d.update();
        ++updates;
    }
    // The glide takes 16 ms of ticks rounded up to a whole tick.
    EXPECT_EQ(updates, static_cast<int>(std::ceil(ticks)));
    std::vector<float> silence(400, 0.0f), l, r;
    KwDelayRig::run(d, silence, l, r);
    // After 400 frames the read position sits at 0.0125 × 22050 = 275.625 frames.
    EXPECT_NEAR(d.delayNow(), 0.0125f * 22050.0f, 1e-3f);
}

TEST(KwIcebergDelay, AnEchoArrivesAfterTheDelayAndTheResonanceSinksSlowly)
{
    FilterRig rig;
    KwIcebergDelay d(1, &rig.info, nullptr);
    d.setParameter(0, 0.0f);
    d.setParameter(1, 0.0f);
    d.setMix(1.0f);
    KwDelayRig::settle(d, 30);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(2000), l, r);
    const std::size_t peak = KwDelayRig::peakIndex(l, 1);
    // The fractional delay spreads the echo over neighbouring frames, hence the 1.5-frame
    // tolerance.
    EXPECT_NEAR(static_cast<double>(peak), 275.625, 1.5);
    // Saturated to about 0.755 (1 / 2^0.4) and spread by the cubic read at fraction 0.375.
    EXPECT_GT(std::fabs(l[peak]), 0.35f);
    EXPECT_LT(std::fabs(l[peak]), 0.76f);

    // Loud input lifts the slow envelope; a second of silence lowers it by about a hundredth.
    std::vector<float> loud(4410, 0.5f);
    KwDelayRig::run(d, loud, l, r);
    // A tenth of a second at 0.5 drives the slow envelope to its ceiling of 1.
    EXPECT_FLOAT_EQ(d.slowEnvelope(), 1.0f);
    std::vector<float> quiet(44100, 0.0f);
    KwDelayRig::run(d, quiet, l, r);
    // Worked value: 1 − 0.8 / 99.999875, about 0.992 after 44100 silent frames.
    EXPECT_NEAR(d.slowEnvelope(), 1.0f - (1.0f - 0.2f) / 99.999875f, 2e-3f);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}
} // namespace

} // namespace KW_TEST_FILE_ID
