// The reverse delay over sample tables: segment lengths, the table limit at slow tempos, reversed playback once
// the output position is driven, the untouched block at wet gain 0, and the unknown-index report.
#include "framework/dsp/library/delays/KwReverseDelay.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/dsp/LaneEffectTestSupport.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct TableRig : KwDelayRig
{
    TableRig() { info.setTempo(120.0); }
};

TEST(KwReverseDelay, SegmentLengthsFollowTheParameterAndTheTempo)
{
    TableRig rig;
    KwReverseDelay d(1, &rig.info);
    EXPECT_STREQ(d.effectName, "KwEffect unspecified");
    EXPECT_STREQ(d.getParameterName(0), "no name set");
    EXPECT_EQ(d.tableValues(), 192000u);
    struct Case
    {
        float value;
        float frames;
    };
    const Case cases[] = {{0.5f, 44100.0f}, {1.0f, 88200.0f}, {2.0f, 88200.0f}, {-1.0f, 0.0f}, {0.25f, 22050.0f}};
    for (const Case& c : cases)
    {
        d.setParameter(0, c.value);
        EXPECT_EQ(d.segmentFrames(), c.frames) << c.value;
        EXPECT_EQ(d.limitFrames(), c.frames) << c.value;
        EXPECT_EQ(d.dipStartFrame(), c.frames - 32.0f) << c.value;
        EXPECT_EQ(d.values[0], c.value);
    }
    d.setParameter(0, 1.0f);
    rig.info.setTempo(240.0);
    d.tempoChanged();
    EXPECT_EQ(d.segmentFrames(), 44100.0f);
}

TEST(KwReverseDelay, SegmentsAreHeldToTheTablesAtSlowTempos)
{
    TableRig rig;
    rig.info.setTempo(45.0); // four beats: 235200 frames, longer than the 192000-value tables
    KwReverseDelay d(1, &rig.info);
    d.setParameter(0, 1.0f);
    EXPECT_EQ(d.segmentFrames(), 191999.0f);
    d.setMix(1.0f);
    std::vector<float> in(200000), l, r;
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = std::sin(static_cast<float>(n) * 0.01f) * 0.5f;
    KwDelayRig::run(d, in, l, r);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f);
    EXPECT_EQ(d.half(), 1.0f) << "the first segment ended inside the tables";
}

TEST(KwReverseDelay, EachSegmentPlaysThePreviousOneBackwards)
{
    TableRig rig;
    KwReverseDelay d(1, &rig.info);
    d.setParameter(0, 0.25f); // one beat
    d.setMix(1.0f);           // wet 1, dry 0
    const std::size_t s = 22050;
    std::vector<float> in(4 * s), l, r;
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(n % 30000 + 1) * 2e-5f;
    {
        std::vector<float> block(200, 0.0f), other(200, 0.0f);
        KwAllocationGuard guard;
        d.process(block.data(), other.data(), 200);
        EXPECT_EQ(guard.count(), 0u);
    }
    d.clear();
    d.prepare();
    d.setParameter(0, 0.25f);
    KwDelayRig::run(d, in, l, r);
    EXPECT_NEAR(d.outputPosition(), 1.0f, 1e-4f) << "the output stage reached the reversed signal";
    // Well inside the third segment, frame j plays the frame recorded j frames before the end of the previous
    // one (the follower's two-frame recursion settles over some 6000 frames; the dip comes at the end).
    for (std::size_t j : {8000u, 12000u, 18000u})
    {
        const std::size_t n = 2 * s + j;
        const float expected = in[2 * s - j];
        EXPECT_NEAR(l[n], expected, 1e-3f * expected + 1e-5f) << j;
        EXPECT_NEAR(r[n], expected, 1e-3f * expected + 1e-5f) << j;
    }
}

TEST(KwReverseDelay, BeforePrepareTheSmoothersStayAtZeroAndTheInputPasses)
{
    TableRig rig;
    KwReverseDelay d(1, &rig.info);
    d.clear();
    // Base mix 0.5: each gain is sqrt(0.5); with the position at 0 the output is the input x 1.414.
    std::vector<float> in(400, 0.5f), l, r;
    KwDelayRig::run(d, in, l, r);
    EXPECT_FLOAT_EQ(l[399], 0.5f * 2.0f * std::sqrt(0.5f));
    EXPECT_EQ(d.outputPosition(), 0.0f);
}

TEST(KwReverseDelay, WetGainZeroLeavesBlockAndStateAlone)
{
    TableRig rig;
    KwReverseDelay d(1, &rig.info);
    d.setMix(0.0f);
    std::vector<float> in(400, 0.3f), l, r;
    KwDelayRig::run(d, in, l, r);
    EXPECT_EQ(l, in);
    EXPECT_EQ(d.counter(), 0.0f);
    EXPECT_EQ(d.outputPosition(), 0.0f);
}

TEST(KwReverseDelay, OnlyIndicesPastFourAreReported)
{
    TableRig rig;
    KwReverseDelay d(1, &rig.info);
    drainedMessages();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwAudioThreadScope audio;
        for (int i = 1; i <= 4; ++i)
            d.setParameter(i, 0.5f);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports);
    {
        KwEffect::UnknownParameterAllowance allowed;
        KwAudioThreadScope audio;
        d.setParameter(5, 0.5f);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 1);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwReverseDelay");
    EXPECT_TRUE(drainedMessages().empty()) << "a caller's error, not a message";
}
} // namespace

} // namespace KW_TEST_FILE_ID
