/*
 * Checks the stereo comb-and-all-pass reverb. The tests cover line lengths fixed in samples at any
 * rate, the state the constructor leaves, how each parameter maps to its scaled fields, and where
 * an impulse first comes back. They also cover the flush of the lines during fully dry blocks, the
 * fully wet alternate entry, and the display and unknown-parameter paths. fillLines loads every
 * line with seeded noise through processAlternate, and nonZeroSamples counts what a flush left in
 * a line's first length samples.
 */
#include "framework/dsp/library/reverbs/KwReverb.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
void applyDefaults(KwEffect& e)
{
    // Pushes each parameter's default through setParameter, since the constructor applies none.
    for (int i = 0; i < e.parameterCount; ++i)
        e.setParameter(i, e.getDefaultValue(i));
}

// Fills every line with noise through the fully wet block entry.
void fillLines(KwReverb& r)
{
    // A fixed seed makes the noise the same on every run.
    std::minstd_rand random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> l(4000), rr(4000);
    for (std::size_t k = 0; k < l.size(); ++k)
        l[k] = rr[k] = unit(random);
    r.processAlternate(l.data(), rr.data(), static_cast<int>(l.size()));
}

int nonZeroSamples(const KwReverb::Line& line)
{
    int n = 0;
    // Only the first length entries of the buffer are counted.
    for (std::int32_t i = 0; i < line.length; ++i)
        n += line.buffer.data[i] != 0.0f ? 1 : 0;
    return n;
}

TEST(KwReverb, LineLengthsAreFixedSampleCountsAtEveryRate)
{
    // The left lengths do not scale with the rate, and every right line is 23 samples longer.
    const std::int32_t combsL[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const std::int32_t allpassesL[] = {556, 441, 341, 225};
    for (float rate : {11050.0f, 44100.0f, 96000.0f, 196000.0f})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(rate);
        KwReverb r(1, &rig.info);
        r.prepare();
        for (int i = 0; i < KwReverb::kCombs; ++i)
        {
            EXPECT_EQ(r.combL[i].length, combsL[i]) << rate;
            EXPECT_EQ(r.combR[i].length, combsL[i] + 23) << rate;
            EXPECT_EQ(r.combL[i].buffer.size, static_cast<std::uint64_t>(combsL[i])) << rate;
        }
        for (int i = 0; i < KwReverb::kAllpasses; ++i)
        {
            EXPECT_EQ(r.allpassL[i].length, allpassesL[i]) << rate;
            EXPECT_EQ(r.allpassR[i].length, allpassesL[i] + 23) << rate;
        }
        // 24 lines, two memory blocks and four words of each filter.
        EXPECT_EQ(rig.list.size(), 24u + 2u + 8u);
    }
}

TEST(KwReverb, StateAfterConstructionIsUndampedWithoutCrossFeed)
{
    KwDelayRig rig;
    KwReverb r(1, &rig.info);
    EXPECT_EQ(r.damping, 0.0f);
    EXPECT_EQ(r.dampingComplement, 1.0f);
    // 0.84 with Size still at 0; Size 1 gives 0.98 further down.
    EXPECT_FLOAT_EQ(r.roomFeedback, 0.84f);
    EXPECT_FLOAT_EQ(r.wetDirect, 1.0f / 3.0f);
    EXPECT_EQ(r.wetCross, 0.0f);
    EXPECT_EQ(r.wetFilterL.coefficient, 0.0);
    EXPECT_EQ(r.flushCountdown, 0);
    EXPECT_STREQ(r.effectName, "Reverb");
    EXPECT_EQ(rig.effects.size(), 0u);
    const float defaults[] = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(r.getDefaultValue(i), defaults[i]);
        EXPECT_EQ(r.values[i], 0.0f) << "the constructor applies no parameter";
    }
}

TEST(KwReverb, ParametersMapToTheirScalings)
{
    struct Case
    {
        float width;
        float strength;
        float direct;
        float cross;
    };
    // The total wet gain is three times Strength, split by Width into direct (1 + width) / 2 and
    // cross (1 − width) / 2. For example, Width 0.5 and Strength 1 give 3 × 0.75 = 2.25 and 3 ×
    // 0.25 = 0.75.
    const Case cases[] = {
        {1.0f, 0.5f, 1.5f, 0.0f},
        {0.0f, 0.5f, 0.75f, 0.75f},
        {0.5f, 1.0f, 2.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwReverb r(1, &rig.info);
        r.setParameter(3, c.width);
        r.setParameter(1, c.strength);
        EXPECT_FLOAT_EQ(r.wetDirect, c.direct) << c.width;
        EXPECT_FLOAT_EQ(r.wetCross, c.cross) << c.width;
    }
    KwDelayRig rig;
    KwReverb r(1, &rig.info);
    r.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(r.roomFeedback, 0.98f);
    r.setParameter(2, 1.0f);
    // Damping at 1 gives 0.4, and the complement is 1 − 0.4.
    EXPECT_FLOAT_EQ(r.damping, 0.4f);
    EXPECT_FLOAT_EQ(r.dampingComplement, 0.6f);

    // Cutoff: the fourth power when it is at most 1; anything else leaves both filters alone.
    r.setParameter(4, 0.5f);
    // 0.5 to the fourth power is 0.0625, held as a double in both filters.
    EXPECT_EQ(r.wetFilterL.coefficient, static_cast<double>(0.0625f));
    EXPECT_EQ(r.wetFilterR.coefficient, static_cast<double>(0.0625f));
    // Values above 1, negative values and NaN all leave the coefficient at 0.0625.
    for (float hostile : {1.5f, -2.0f, std::nanf("")})
    {
        r.setParameter(4, hostile);
        EXPECT_EQ(r.wetFilterL.coefficient, static_cast<double>(0.0625f)) << hostile;
    }
    r.setParameter(4, 1.0f);
    EXPECT_EQ(r.wetFilterL.coefficient, 1.0);
    r.clear();
    EXPECT_EQ(r.wetFilterL.coefficient, 0.0) << "clear loses the Cutoff setting";
    EXPECT_EQ(r.wetFilterR.coefficient, 0.0);

    r.setMix(0.5f);
    // Mix 0.5 splits evenly into wet and dry gains of 0.5.
    EXPECT_EQ(r.wetGain, 0.5f);
    EXPECT_EQ(r.dryGain, 0.5f);
    EXPECT_EQ(r.mix, 0.125f);
}

TEST(KwReverb, ImpulseReturnsFirstAfterTheShortestCombOnEachSide)
{
    // Width 1: no cross-feed, so the left side first hears its 1116-sample comb and the right its 1139-sample
    // comb; the four all-passes pass the comb sum at once (each gives -x from an empty line).
    KwDelayRig rig;
    KwReverb r(1, &rig.info);
    applyDefaults(r);
    r.setMix(1.0f);
    std::vector<float> l = KwDelayRig::impulse(1200), rr = KwDelayRig::impulse(1200);
    r.process(l.data(), rr.data(), 1200);
    // x0 is both inputs summed, scaled by 0.015 and offset by 1e-10; at Width 1 and default
    // Strength the output is 1.5 times it.
    const float x0 = (1.0f + 1.0f) * 0.015f + 1e-10f;
    for (std::size_t k = 0; k < 1116; ++k)
        ASSERT_EQ(l[k], 0.0f) << k;
    for (std::size_t k = 0; k < 1139; ++k)
        ASSERT_EQ(rr[k], 0.0f) << k;
    EXPECT_FLOAT_EQ(l[1116], 1.5f * x0);
    // The right comb is 1116 + 23 = 1139 samples long.
    EXPECT_FLOAT_EQ(rr[1139], 1.5f * x0);

    // The per-frame entry uses a position before moving it: the same frames, added onto the input, no offset.
    KwDelayRig rig2;
    KwReverb s(1, &rig2.info);
    applyDefaults(s);
    s.setMix(1.0f);
    std::vector<float> out(1200);
    for (std::size_t k = 0; k < out.size(); ++k)
    {
        float a = k == 0 ? 1.0f : 0.0f, b = a;
        // processSample works on one frame in place.
        s.processSample(&a, &b);
        out[k] = a;
    }
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1115], 0.0f);
    // The output at 1116 is 1.5 × 0.03 with no 1e-10 offset, and out[0] keeps the impulse because
    // the wet signal is added onto the input.
    EXPECT_FLOAT_EQ(out[1116], 1.5f * 0.03f);
}

TEST(KwReverb, FullyDryBlocksPassTheInputAndFlushTheLines)
{
    KwDelayRig rig;
    KwReverb r(1, &rig.info);
    applyDefaults(r);
    r.setMix(1.0f);
    fillLines(r);
    // Mix 0 makes the following blocks fully dry.
    r.setMix(0.0f);
    ASSERT_EQ(r.dryGain, 1.0f);
    std::minstd_rand random(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int block = 0; block < 30; ++block)
    {
        float l[64], rr[64], inL[64], inR[64];
        for (int k = 0; k < 64; ++k)
        {
            inL[k] = l[k] = unit(random);
            inR[k] = rr[k] = unit(random);
        }
        KwAllocationGuard guard;
        r.process(l, rr, 64);
        ASSERT_EQ(guard.count(), 0u);
        // The dry output stays bit-identical to the input while the lines are flushed.
        ASSERT_EQ(std::memcmp(l, inL, sizeof l), 0) << block;
        ASSERT_EQ(std::memcmp(rr, inR, sizeof rr), 0) << block;
        // 25 blocks of 64 count 1600 frames down; the 26th finds nothing left and finishes.
        if (block < 25)
            EXPECT_EQ(r.flushCountdown, 1617 - 64 * (block + 1)) << block;
        else
            EXPECT_EQ(r.flushCountdown, -1) << block;
    }
    // 1600 positions were zeroed in every line: the two longest combs keep 17 and 40 old samples.
    for (int i = 0; i < KwReverb::kCombs; ++i)
    {
        EXPECT_EQ(nonZeroSamples(r.combL[i]), i == 7 ? 17 : 0) << "left comb " << i;
        EXPECT_EQ(nonZeroSamples(r.combR[i]), i == 7 ? 40 : 0) << "right comb " << i;
    }
    for (int i = 0; i < KwReverb::kAllpasses; ++i)
    {
        EXPECT_EQ(nonZeroSamples(r.allpassL[i]), 0) << i;
        EXPECT_EQ(nonZeroSamples(r.allpassR[i]), 0) << i;
    }
    // A block that is not fully dry returns the flush to idle.
    float l[64] = {}, rr[64] = {};
    r.setMix(0.5f);
    r.process(l, rr, 64);
    EXPECT_EQ(r.flushCountdown, 0);
}

TEST(KwReverb, ALongFullyDryBlockFlushesEverythingAndFinishesWithTheNext)
{
    // 1617 exactly covers the longest left comb. The right side's longest, 1640, keeps 1640 −
    // frames old samples when the block is shorter: 23 for a block of 1617.
    for (int frames : {1617, 1700, 4096})
    {
        KwDelayRig rig;
        KwReverb r(1, &rig.info);
        applyDefaults(r);
        r.setMix(1.0f);
        fillLines(r);
        r.setMix(0.0f);
        std::vector<float> l(static_cast<std::size_t>(frames), 0.25f), rr = l;
        r.process(l.data(), rr.data(), frames);
        for (int i = 0; i < KwReverb::kCombs; ++i)
        {
            EXPECT_EQ(nonZeroSamples(r.combL[i]), 0) << frames;
            EXPECT_EQ(nonZeroSamples(r.combR[i]), i == 7 ? std::max(0, 1640 - frames) : 0) << frames;
        }
        // The fully dry block passes its input through.
        EXPECT_EQ(l[0], 0.25f);
        std::vector<float> l2(64, 0.5f), r2 = l2;
        r.process(l2.data(), r2.data(), 64);
        EXPECT_EQ(r.flushCountdown, -1) << frames << ": the flush must not start again";
    }
}

TEST(KwReverb, AlternateEntryIsFullyWetAndSkipsOpenFilters)
{
    KwDelayRig rig;
    KwReverb a(1, &rig.info), b(2, &rig.info);
    applyDefaults(a);
    applyDefaults(b);
    b.setParameter(4, 0.5f);
    std::vector<float> la = KwDelayRig::impulse(1200), ra = la, lb = la, rb = la;
    a.processAlternate(la.data(), ra.data(), 1200);
    b.processAlternate(lb.data(), rb.data(), 1200);
    // The alternate entry replaces the input with the wet signal, so the impulse's own frame
    // becomes 0.
    EXPECT_EQ(la[0], 0.0f) << "the input is replaced";
    // Same first return as the block entry, with the 1e-10 offset inside the scaled sum: 1.5 ×
    // (0.03 + 1e-10).
    EXPECT_FLOAT_EQ(la[1116], 1.5f * (0.03f + 1e-10f));
    // The high-pass passes the first frame whole and takes the low end out of the frames after it.
    EXPECT_EQ(lb[1116], la[1116]);
    // The high-passed wet signal differs from the unfiltered one from the second returned frame
    // on.
    EXPECT_NE(lb[1117], la[1117]) << "a set Cutoff filters the wet signal";
}

TEST(KwReverb, DisplaysAndUnknownParametersStayOffTheAudioThread)
{
    KwDelayRig rig;
    KwReverb r(1, &rig.info);
    char text[KwEffect::kDisplayTextSize] = "untouched";
    // Parameter 0 at 0.5 shows as a percentage.
    r.getParameterDisplay(0, 0.5f, text);
    EXPECT_STREQ(text, "50.00 %");
    r.getParameterDisplay(4, 1.0f, text);
    EXPECT_STREQ(text, "100.00 %");
    std::strcpy(text, "untouched");
    r.getParameterDisplay(5, 0.5f, text);
    EXPECT_STREQ(text, "") << "an index outside the parameters writes an empty text";

    // An unknown index is the caller's error: counted under the class's own name, never a message.
    KwRecordingMessageSink sink;
    // Pending deferred messages are drained and the sink cleared, so only messages from this call
    // would be counted.
    drainDeferredMessages();
    sink.clear();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        // The allowance scope permits an unknown index, and the guard checks that the call
        // allocates nothing.
        KwEffect::UnknownParameterAllowance allowed;
        KwAllocationGuard guard;
        r.setParameter(5, 0.5f);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 1);
    // The counter also records the class that received the index.
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwReverb");
    drainDeferredMessages();
    // Draining again delivers no message to the sink.
    EXPECT_EQ(sink.count(), 0u);
}
} // namespace

} // namespace KW_TEST_FILE_ID
