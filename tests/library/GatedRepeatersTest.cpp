// The two gated classes: the beat repeater (slice, repeats, feedback, gate) and the slice reverser (muted first
// slice, reversed playback, crossfades, fade-out, pending sizes, deferred messages).
#include "framework/dsp/library/delays/KwGatedReverser.h"
#include "framework/dsp/library/delays/KwRepeater.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/dsp/LaneEffectTestSupport.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Fixes the tempo at 120 BPM. The expectations below take 22050 frames per beat from it, so
// four-beat lines come to 88200 frames.
struct GateRig : KwDelayRig
{
    GateRig() { info.setTempo(120.0); }
};

// Runs blocks of `block` frames (update before each) over in, in place.
void runBlocks(KwEffect& e, std::vector<float>& l, std::vector<float>& r, std::size_t from, std::size_t to,
               std::size_t block)
{
    // Steps through [from, to) in whole blocks and lets the last block run short. For example,
    // from 0 to 250 with a block of 200 gives 200 frames, then 50.
    for (std::size_t at = from; at < to; at += block)
    {
        const std::size_t n = std::min(block, to - at);
        e.update();
        // Processing is in place, so afterwards the vectors hold the effect's output at the same
        // indices that later checks read.
        e.process(l.data() + at, r.data() + at, static_cast<int>(n));
    }
}

// Checks the defaults straight after construction, then the slice length that each Size value
// gives once the gate opens.
TEST(KwRepeater, ConstructionAndSliceLengths)
{
    GateRig rig;
    KwRepeater e(1, &rig.info, nullptr);
    EXPECT_STREQ(e.effectName, "KwRepeater");
    EXPECT_STREQ(e.getParameterName(4), "Gate");
    EXPECT_EQ(e.values[0], 0.6f);
    EXPECT_EQ(e.values[1], 1.0f);
    EXPECT_EQ(e.values[2], 0.2f);
    EXPECT_EQ(e.values[4], 0.0f);
    EXPECT_FALSE(e.running());
    // Four beats of 22050 frames at the rig's 120 BPM.
    EXPECT_EQ(e.lineSize(), 4u * 22050u);
    EXPECT_EQ(e.isBipolarParameter(1), 1);
    EXPECT_EQ(e.isBipolarParameter(0), 0);

    struct Case
    {
        float size;
        std::uint32_t frames;
    };
    // Group 1's table: "bar" first, "1/128T" last.
    const Case cases[] = {{0.0f, 88200}, {1.0f, 459}, {0.6f, 3674}};
    for (const Case& c : cases)
    {
        // The gate is closed first because an already open gate is not retriggered. Without this
        // step, the later sizes would not start a new capture.
        e.setParameter(4, 0.0f);
        e.setParameter(0, c.size);
        e.setParameter(4, 1.0f);
        EXPECT_TRUE(e.capturing());
        // Size 0 selects four beats, or 88200 frames; Size 1 selects the shortest entry, 459
        // frames.
        EXPECT_EQ(e.sliceFrames(), c.frames) << c.size;
    }
}

TEST(KwRepeater, ASliceLongerThanTheLinesIsHeldToThem)
{
    GateRig rig;
    KwRepeater e(1, &rig.info, getTimeTableList0());
    e.setParameter(0, 1.0f / 15.0f); // "4 bars": sixteen beats asked of four-beat lines
    e.setParameter(4, 1.0f);
    // Sixteen beats would need 352800 frames, more than the line's 88200, so the slice is cut to
    // the line size.
    EXPECT_EQ(e.sliceFrames(), e.lineSize());
    std::vector<float> l(100000, 0.5f), r(100000, 0.5f);
    // The 100000 frames cover the whole 88200-frame capture, so capturing has ended by the check.
    runBlocks(e, l, r, 0, l.size(), 200);
    EXPECT_FALSE(e.capturing());
}

TEST(KwRepeater, RepeatsFallByTheFeedbackAndStopAfterTheirCount)
{
    GateRig rig;
    KwRepeater e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f); // 459 frames
    e.setParameter(1, 0.0f); // two repeats... one: repeatsFor(0) is 1
    EXPECT_EQ(KwRepeater::repeatsFor(0.0f), 1u);
    EXPECT_EQ(KwRepeater::repeatsFor(1.0f), 16u);
    e.setParameter(1, 2.0f / 15.0f); // three repeats
    EXPECT_EQ(KwRepeater::repeatsFor(2.0f / 15.0f), 3u);
    e.setParameter(3, 0.0f); // no dry signal while running
    e.setParameter(4, 1.0f);
    const std::size_t s = 459;
    // Six slices: one for the capture, three for the repeats and two that must stay silent.
    std::vector<float> l(6 * s, 0.0f), r(6 * s, 0.0f);
    // Only the first slice carries signal, so anything heard later comes from the captured copy.
    for (std::size_t n = 0; n < s; ++n)
        l[n] = r[n] = 0.5f;
    // Blocks of exactly one slice put the capture and each repeat in a block of its own.
    runBlocks(e, l, r, 0, l.size(), s);
    for (std::size_t n = 0; n < s; ++n)
        ASSERT_EQ(l[n], 0.0f) << "the capture block carries only the dry-scaled input";
    // The first repeat plays at full level and each later one is scaled by the feedback, left at
    // its default 0.2. That gives 1, 0.2 and 0.04, then silence once the three repeats are spent.
    const float gains[] = {1.0f, 0.2f, 0.2f * 0.2f, 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k)
    {
        // Frame 10 of each slice on the left and its last frame on the right are checked, so both
        // channels and the whole slice length carry the same gain.
        EXPECT_FLOAT_EQ(l[s * (k + 1) + 10], 0.5f * gains[k]) << "repeat " << k;
        EXPECT_FLOAT_EQ(r[s * (k + 1) + s - 1], 0.5f * gains[k]) << "repeat " << k;
    }
    EXPECT_EQ(e.repeatsLeft(), 0u);
}

TEST(KwRepeater, TheGateStartsAndStopsEverythingAtOnce)
{
    GateRig rig;
    KwRepeater e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f); // 459 frames
    // Dry at 0.5 halves the 0.25 input to 0.125 while the repeater runs.
    e.setParameter(3, 0.5f);
    std::vector<float> l(1200, 0.25f), r(1200, 0.25f);
    runBlocks(e, l, r, 0, 200, 200);
    EXPECT_EQ(l[100], 0.25f) << "closed: the input passes";
    e.setParameter(4, 1.0f);
    // The capture starts at frame 200 and takes 459 frames, ending at 658 inside the 600–800
    // block. The repeat first sounds in the 800–1000 block.
    runBlocks(e, l, r, 200, 1000, 200);
    EXPECT_EQ(l[300], 0.125f) << "capturing: dry-scaled";
    EXPECT_EQ(l[700], 0.125f) << "the block that ends the capture plays nothing yet";
    EXPECT_FLOAT_EQ(l[900], 0.125f + 0.25f) << "then dry plus the repeat";
    // The position is kept to show that raising the gate again while it is open leaves playback
    // where it was.
    const std::uint32_t position = e.playbackPosition();
    e.setParameter(4, 1.0f);
    EXPECT_EQ(e.playbackPosition(), position) << "a held gate does not retrigger";
    // Closing the gate ends running at once, without waiting for a block, and the next blocks pass
    // the input unchanged.
    e.setParameter(4, 0.0f);
    EXPECT_FALSE(e.running());
    runBlocks(e, l, r, 1000, 1200, 200);
    EXPECT_EQ(l[1100], 0.25f);
}

TEST(KwRepeater, ATempoChangeThatLengthensTheLinesKeepsTheSlice)
{
    GateRig rig;
    KwRepeater e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    e.setParameter(4, 1.0f);
    std::vector<float> l(600, 0.75f), r(600, 0.75f);
    runBlocks(e, l, r, 0, 600, 200);
    // Halving the tempo doubles the frames per beat, so the lines grow to 176400 frames.
    rig.info.setTempo(60.0);
    {
        // The guard counts heap allocations, and the expectation requires tempoChanged to lengthen
        // the lines without any.
        KwAllocationGuard guard;
        e.tempoChanged();
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(e.lineSize(), 4u * 44100u);
    // Frame 100 still holds the captured 0.75, so lengthening the lines keeps their recorded
    // content.
    EXPECT_EQ(e.leftData()[100], 0.75f);
}

// Builds a reverser with full mix and a ramp input for the reverser tests. The l and r buffers are
// processed in place, while in keeps the original for comparison.
struct ReverserRun
{
    explicit ReverserRun(GateRig& rig, float size, float xfade, float dec)
        : e(1, &rig.info, nullptr), in(8000), l(8000), r(8000)
    {
        e.setParameter(0, size);
        e.setParameter(1, xfade);
        e.setParameter(2, dec);
        e.setMix(1.0f);
        for (int k = 0; k < 40; ++k)
            e.update(); // the mix reaches 1
        for (std::size_t n = 0; n < in.size(); ++n)
            in[n] = static_cast<float>(n % 3001 + 1) * 1e-4f;
        l = in;
        r = in;
    }
    KwGatedReverser e;
    std::vector<float> in, l, r;
};

TEST(KwGatedReverser, NamesDisplaysAndValueLists)
{
    GateRig rig;
    KwGatedReverser e(1, &rig.info, nullptr);
    EXPECT_STREQ(e.effectName, "Reverser");
    EXPECT_STREQ(e.getParameterName(2), "dec");
    // Before any Size is set, the slice is 100 frames and the reverser starts muted.
    EXPECT_EQ(e.sliceFrames(), 100u);
    EXPECT_EQ(e.lineFrames(), 4u * 22050u);
    EXPECT_TRUE(e.muted());
    EXPECT_EQ(e.getValueCount(0), 16.0f);
    KwStringList names{"kept"};
    e.getValueNames(0, names);
    // getValueNames appends: its 16 names follow the pre-seeded entry, making 17.
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[1], "1/128T") << "last entry first";
    EXPECT_EQ(names[16], "bar");
    char text[KwEffect::kDisplayTextSize] = {};
    e.getParameterDisplay(0, 1.0f, text);
    EXPECT_STREQ(text, "bar");
    e.getParameterDisplay(1, 0.5f, text);
    EXPECT_STREQ(text, "50.00 %");
    // Parameter 2 writes no display text, so the seeded string survives.
    std::strcpy(text, "keep");
    e.getParameterDisplay(2, 0.5f, text);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(e.bufferState.load(), 0);
}

TEST(KwGatedReverser, DecayFadesOverItsTime)
{
    GateRig rig;
    KwGatedReverser e(1, &rig.info, nullptr);
    struct Case
    {
        float dec;
        float step;
    };
    // The step is -1 / (44.1 x (0.97 dec + 0.03) x 1500). For dec 0.5 that is 44.1 x 0.515 x 1500
    // = 34067.25 frames, a step of about -2.935e-5; dec 0 gives about -5.04e-4. Values from 0.99
    // up give no fade.
    const Case cases[] = {
        {1.0f, 0.0f},
        {0.99f, 0.0f}, // 0.9903: at least 0.99
        {0.0f, -1.0f / (44.1f * 0.03f * 1500.0f)},
        {0.5f, -1.0f / (44.1f * (0.97f * 0.5f + 0.03f) * 1500.0f)},
    };
    for (const Case& c : cases)
    {
        e.setParameter(2, c.dec);
        EXPECT_FLOAT_EQ(e.fadeStep(), c.step) << c.dec;
    }
}

TEST(KwGatedReverser, TheFirstSliceIsMutedThenEachSlicePlaysThePreviousBackwards)
{
    GateRig rig;
    ReverserRun run(rig, 0.0f, 0.0f, 1.0f); // "1/128T": 459 frames, hard edges, no fade
    const std::size_t s = 459;
    // The gate is still closed, so frames 0–999 only record and leave the input as it was.
    runBlocks(run.e, run.l, run.r, 0, 1000, 200); // recording while idle: input passes
    EXPECT_EQ(run.l[500], run.in[500]);
    run.e.setParameter(3, 1.0f);
    EXPECT_EQ(run.e.sliceFrames(), s);
    runBlocks(run.e, run.l, run.r, 1000, 4000, 200);
    // The mix moves to 1 over the first block after the gate (it stands still while idle); from then on the dry
    // part is gone. The muted slice is silent.
    for (std::size_t j = 200; j < s; ++j)
        ASSERT_EQ(run.l[1000 + j], 0.0f) << j;
    // The next slice reads backwards from the write position of the muted slice's last frame.
    for (std::size_t j = 0; j < s; ++j)
        ASSERT_FLOAT_EQ(run.l[1000 + s + j], run.in[1000 + s - 2 - j]) << j;
    // Later slices play the slice just recorded, from its end.
    for (std::size_t j = 0; j < s; ++j)
        ASSERT_FLOAT_EQ(run.r[1000 + 2 * s + j], run.in[1000 + 2 * s - 2 - j]) << j;
}

TEST(KwGatedReverser, FullCrossfadeShapesEachSliceAsATriangle)
{
    GateRig rig;
    ReverserRun run(rig, 0.0f, 1.0f, 1.0f);
    const std::size_t s = 459;
    // The input is 0.5 for the first 2000 frames and zero after, so the crossfade envelope shows
    // directly in the output level.
    run.l.assign(run.l.size(), 0.0f);
    std::fill(run.l.begin(), run.l.begin() + 2000, 0.5f);
    run.r = run.l;
    run.e.setParameter(3, 1.0f);
    runBlocks(run.e, run.l, run.r, 0, 2000, 200);
    // X = 229.5, e = trunc(459 - 229.5) = 229: rising over p < 229, falling after.
    EXPECT_FLOAT_EQ(run.l[s + 0], 0.0f);
    EXPECT_FLOAT_EQ(run.l[s + 100], 0.5f * 100.0f / 229.5f);
    EXPECT_FLOAT_EQ(run.l[s + 229], 0.5f);
    // At p = 400 the falling edge gives 0.5 x (1 - 171 / 229.5), about 0.127. At p = 100 the
    // rising edge gave about 0.218.
    EXPECT_FLOAT_EQ(run.l[s + 400], 0.5f * (1.0f - (400.0f - 229.0f) / 229.5f));
}

TEST(KwGatedReverser, ASizeChangeWaitsForTheSliceBoundaryAndRestartsAtTheWritePosition)
{
    GateRig rig;
    ReverserRun run(rig, 0.0f, 0.0f, 1.0f);
    run.e.setParameter(3, 1.0f);
    // The 600 frames carry the run past the first 459-frame boundary and into the second slice.
    runBlocks(run.e, run.l, run.r, 0, 600, 200);
    run.e.setParameter(0, 1.0f / 15.0f); // counted from the end: entry 14, "1/128"
    EXPECT_EQ(run.e.sliceFrames(), 459u) << "the running slice keeps its size";
    // The new length waits as pending until the running slice ends; 689 is about 1.5 times 459.
    EXPECT_EQ(run.e.pendingSliceFrames(), 689u);
    runBlocks(run.e, run.l, run.r, 600, 1000, 200);
    EXPECT_EQ(run.e.sliceFrames(), 689u);
    // The boundary at frame 917 restarted at the write position of that frame: the next frame reads 916.
    EXPECT_FLOAT_EQ(run.l[918], run.in[916]);
    EXPECT_FLOAT_EQ(run.l[919], run.in[915]);
}

TEST(KwGatedReverser, TheTrigGateIgnoresRepeatsAndUnknownIndicesAreCounted)
{
    GateRig rig;
    KwGatedReverser e(1, &rig.info, nullptr);
    // Empties any earlier messages so the final check sees only what this test posts.
    drainedMessages();
    e.setParameter(3, 1.0f);
    EXPECT_TRUE(e.running());
    EXPECT_EQ(e.sliceFrames(), 459u) << "the stored Size (0) counts from the last entry";
    std::vector<float> l(600, 0.1f), r(600, 0.1f);
    runBlocks(e, l, r, 0, 600, 200);
    const std::uint32_t written = e.writePosition();
    e.setParameter(3, 0.7f); // a trigger while running does not restart the slice
    EXPECT_FALSE(e.muted());
    // Closing the gate stops the reverser but leaves the write position untouched.
    e.setParameter(3, 0.0f);
    EXPECT_FALSE(e.running());
    EXPECT_EQ(e.writePosition(), written);
    // Baseline for the counter: setting index 9, which the reverser does not have, must raise it
    // by exactly one.
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwEffect::UnknownParameterAllowance allowed;
        // The allowance and the audio-thread scope are both in force while the unknown index is
        // set. The index must be counted and named by class, with no message queued.
        KwAudioThreadScope audio;
        e.setParameter(9, 0.5f);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 1);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwGatedReverser");
    EXPECT_TRUE(drainedMessages().empty());
}
} // namespace

} // namespace KW_TEST_FILE_ID
