// The ramped dry/wet mix stage: its seven laws, the 32-frame ramp across blocks, the copy path and the deferred
// mix value.
#include "framework/dsp/library/shared/KwCrossfadeMixer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <vector>

// The mixer's friend, so outside the file's namespace.
struct KwCrossfadeMixerTestAccess
{
    // Sets the mixer's busy flag directly, so the process run setMix sees counts as under way and
    // the new value is deferred.
    static void setBusy(KwCrossfadeMixer& m, bool on) { m.busy.store(on ? 1 : 0); }
};

namespace KW_TEST_FILE_ID
{

namespace
{
// Four n-frame buffers: dry ones filled with `dry`, wet ones with `wet`. process passes the slice
// starting at `from` to the mixer, which writes the mix into the dry buffers.
struct Blocks
{
    explicit Blocks(std::size_t n, float dry = 1.0f, float wet = 0.0f) : dl(n, dry), dr(n, dry), wl(n, wet), wr(n, wet)
    {
    }
    void process(KwCrossfadeMixer& m, std::size_t from, std::size_t n)
    {
        m.process(dl.data() + from, dr.data() + from, wl.data() + from, wr.data() + from,
                  static_cast<std::uint32_t>(n));
    }
    std::vector<float> dl, dr, wl, wr;
};

TEST(KwCrossfadeMixer, LawsGiveTheirGains)
{
    struct Case
    {
        std::uint32_t law;
        float m;
        float gains[4];
    };
    // Gains are dry L, dry R, wet L, wet R. Law 0 is linear (1 − m, m), law 1 at 0.5 gives √0.5 on
    // every path, and law 5 at 0.25 and 0.75 mirror the wet sides.
    const Case cases[] = {
        {0, 0.25f, {0.75f, 0.75f, 0.25f, 0.25f}}, {1, 0.5f, {0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f}},
        {2, 0.3f, {1.0f, 1.0f, 0.3f, 0.3f}},      {3, 0.3f, {0.3f, 0.3f, 1.0f, 1.0f}},
        {4, 0.6f, {0.0f, 0.0f, 0.6f, 0.6f}},      {5, 0.25f, {0.0f, 0.0f, 1.0f, 0.5f}},
        {5, 0.75f, {0.0f, 0.0f, 0.5f, 1.0f}},     {5, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {6, 0.2f, {0.5f, 0.5f, 0.8f, 0.2f}},
    };
    for (const Case& c : cases)
    {
        KwCrossfadeMixer m;
        m.init(c.m, c.law);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(m.currentGain(k), c.gains[k]) << "law " << c.law << " m " << c.m << " lane " << k;
            EXPECT_EQ(m.targetGainOf(k), m.currentGain(k));
        }
        // init sets the current gains to the targets at once, so no ramp is left.
        EXPECT_EQ(m.rampFrames(), 0u);
    }
    float out[4] = {9, 9, 9, 9};
    // lawGains rejects law 7 by returning false and leaves the output array as it was.
    EXPECT_FALSE(KwCrossfadeMixer::lawGains(7, 0.5f, out));
    EXPECT_EQ(out[0], 9.0f) << "a law above 6 leaves the gains";
}

TEST(KwCrossfadeMixer, ARampCoversExactly32FramesAcrossBlocks)
{
    KwCrossfadeMixer m;
    m.init(1.0f);
    Blocks b(40, 1.0f, 0.0f); // dry 1, wet 0: the output is the dry gain
    m.setMix(0.0f);
    // Four 10-frame blocks, so the ramp crosses three block boundaries.
    for (std::size_t at = 0; at < 40; at += 10)
        b.process(m, at, 10);
    for (std::size_t j = 0; j < 32; ++j)
    {
        // Starting fully wet with wet 0 and dry 1, frame j outputs the dry gain j/32.
        EXPECT_NEAR(b.dl[j], static_cast<float>(j) / 32.0f, 1e-6f) << j;
        EXPECT_NEAR(b.dr[j], static_cast<float>(j) / 32.0f, 1e-6f) << j;
    }
    for (std::size_t j = 32; j < 40; ++j)
        EXPECT_EQ(b.dl[j], 1.0f) << "pure dry after the ramp, frame " << j;
    EXPECT_EQ(m.rampFrames(), 0u);
    EXPECT_EQ(m.currentGain(0), 1.0f);
    EXPECT_EQ(m.currentGain(2), 0.0f);
}

TEST(KwCrossfadeMixer, ARampEndingInsideABlockLeavesTheRestAtTheTarget)
{
    KwCrossfadeMixer m;
    m.init(0.0f); // all dry, no copy path
    Blocks b(48, 0.0f, 2.0f);
    m.setMix(0.5f);
    b.process(m, 0, 20);
    b.process(m, 20, 28);
    for (std::size_t j = 0; j < 32; ++j)
        EXPECT_NEAR(b.dl[j], 2.0f * 0.5f * static_cast<float>(j) / 32.0f, 1e-6f) << j;
    for (std::size_t j = 32; j < 48; ++j)
        EXPECT_EQ(b.dl[j], 1.0f) << j;
}

TEST(KwCrossfadeMixer, FullyWetCopiesTheWetBlockUnscaled)
{
    KwCrossfadeMixer m;
    m.init(1.0f);
    Blocks b(8, 5.0f, 0.25f);
    b.wl[3] = -0.75f;
    b.process(m, 0, 8);
    EXPECT_EQ(b.dl, b.wl);
    EXPECT_EQ(b.dr, b.wr);
    EXPECT_EQ(b.wl[3], -0.75f) << "the copy path leaves the wet block as it was";

    // Law 2 never copies: the wet block is scaled in place.
    m.init(0.5f, 2);
    Blocks c(4, 1.0f, 1.0f);
    c.process(m, 0, 4);
    // Law 2 at 0.5 keeps dry at 1 and scales wet by 0.5 in place, so the output is 1 + 0.5.
    EXPECT_EQ(c.wl[0], 0.5f);
    EXPECT_EQ(c.dl[0], 1.5f);
}

TEST(KwCrossfadeMixer, ForcedDryAimsEveryValueAtTheDrySignal)
{
    KwCrossfadeMixer m;
    m.init(1.0f);
    m.setForceDry(true);
    m.setMix(0.7f);
    Blocks b(64, 0.5f, 3.0f);
    b.process(m, 0, 64);
    // Once the 32-frame ramp is over, the wet value of 3 and the mix of 0.7 are both ignored.
    for (std::size_t j = 32; j < 64; ++j)
        EXPECT_EQ(b.dl[j], 0.5f) << j;
}

TEST(KwCrossfadeMixer, AnUnchangedValueStartsNoRamp)
{
    KwCrossfadeMixer m;
    m.init(0.25f);
    m.setMix(0.25f);
    Blocks b(4);
    b.process(m, 0, 4);
    EXPECT_EQ(m.rampFrames(), 0u);
}

TEST(KwCrossfadeMixer, AValueGivenWhileBusyWaitsForTheNextRunWithoutARamp)
{
    KwCrossfadeMixer m;
    m.init(1.0f);
    m.setMix(0.0f);
    Blocks b(200, 1.0f, 0.0f);
    b.process(m, 0, 16);
    ASSERT_EQ(m.rampFrames(), 16u);

    // A value that arrives while a run is under way.
    KwCrossfadeMixerTestAccess::setBusy(m, true);
    m.setMix(0.5f);
    m.setMix(0.75f); // a later value replaces an earlier one
    KwCrossfadeMixerTestAccess::setBusy(m, false);
    EXPECT_EQ(m.pending(), 0.75f);
    EXPECT_EQ(m.targetGainOf(0), 1.0f) << "the waiting value leaves the targets alone";

    b.process(m, 16, 16); // finishes the ramp to dry; the value waits through it
    EXPECT_EQ(m.pending(), 0.75f);
    EXPECT_EQ(m.currentGain(0), 1.0f);
    // The new ramp starts with the next run, at frame 40.
    b.process(m, 32, 8); // no ramp: applies the value, keeps the present gains for this run
    EXPECT_EQ(m.pending(), -1.0f);
    EXPECT_EQ(m.rampFrames(), 32u);
    for (std::size_t j = 32; j < 40; ++j)
        EXPECT_EQ(b.dl[j], 1.0f) << j;
    b.process(m, 40, 40);
    // Frame 56 is 16 of 32 frames into the ramp from 1 down to 0.25, so the gain is 1 − 0.75·0.5.
    EXPECT_NEAR(b.dl[40 + 16], 1.0f - 0.75f * 0.5f, 1e-6f) << "halfway down the new ramp";
    // Frame 79 is well past frame 72, where the ramp ends, so the gain holds at the target.
    EXPECT_FLOAT_EQ(b.dl[79], 0.25f);
}

TEST(KwCrossfadeMixer, ZeroFramesTouchNoBlock)
{
    KwCrossfadeMixer m;
    m.init(0.5f);
    m.setMix(0.0f);
    float dl = 7.0f, dr = 8.0f, wl = 9.0f, wr = 10.0f;
    m.process(&dl, &dr, &wl, &wr, 0);
    EXPECT_EQ(dl, 7.0f);
    EXPECT_EQ(wr, 10.0f);
    // With zero frames the value is taken and a 32-frame ramp is armed, but no gain moves yet.
    EXPECT_EQ(m.rampFrames(), 32u) << "the value is applied, the ramp waits for frames";
    EXPECT_EQ(m.currentGain(0), 0.5f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
