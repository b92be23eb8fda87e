#include "framework/dsp/library/delays/KwDelay.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

namespace
{
// Fully wet, no feedback, no width, cutoff 0 (the high-pass then passes the delayed signal unchanged).
void plainWet(KwDelay& d, int mode, float time)
{
    d.setOption(KwDelay::kOptionGlide, 0);
    d.setOption(KwDelay::kOptionTimeMode, mode);
    d.setMix(1.0f);
    d.setParameter(1, 0.0f);
    d.setParameter(2, 0.0f);
    d.setParameter(3, 0.0f);
    d.setParameter(0, time);
}

TEST(KwDelay, FreeAndSyncedEchoesLandOnTheirFrames)
{
    struct Case
    {
        int mode;
        float value;
        double beats; // 0: free-mode length from the line
        int frames;   // free mode: expected delay
    };
    // 120 BPM at 44100 Hz: 22050 frames per beat, lines of n = 88200.
    const Case cases[] = {
        {KwDelay::kFree, 0.0f, 0.0, 128},        // at least 128 frames
        {KwDelay::kFree, 1.0f, 0.0, 88199},      // n - 1
        {KwDelay::kFree, 0.5f, 0.0, 44099},      // (int)(0.5 x 88199)
        {KwDelay::kSynced, 0.0f, 1.0 / 32.0, 0}, // step 0
        {KwDelay::kSynced, 1.0f / 14.0f, 3.0 / 64.0, 0},
        {KwDelay::kSynced, 6.0f / 14.0f, 0.25, 0},
        {KwDelay::kSynced, 10.0f / 14.0f, 1.0, 0}, // one beat
        {KwDelay::kSynced, 13.0f / 14.0f, 3.0, 0},
        {KwDelay::kSynced, 1.0f, 4.0, 0}, // four beats, capped to n - 1
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwDelay d(1, &rig.info);
        ASSERT_EQ(d.lineLength(), 88200u);
        plainWet(d, c.mode, c.value);
        int expected = c.frames;
        if (c.beats > 0.0)
            expected = std::min(static_cast<int>(c.beats * 22050.0), 88199);
        EXPECT_EQ(d.delayFrames(), expected) << c.value;
        std::vector<float> l, r;
        KwDelayRig::run(d, KwDelayRig::impulse(static_cast<std::size_t>(expected) + 400), l, r);
        EXPECT_EQ(KwDelayRig::peakIndex(l, 0), static_cast<std::size_t>(expected)) << c.value;
        EXPECT_FLOAT_EQ(l[static_cast<std::size_t>(expected)], 1.0f) << c.value;
        EXPECT_FLOAT_EQ(r[static_cast<std::size_t>(expected)], 1.0f) << c.value;
    }
}

TEST(KwDelay, NoteModeDelaysOnePeriodOfTheInterpolatedNote)
{
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kNoteTuned, 0.0f);
    // Halfway between MIDI notes 0 (8.1758 Hz) and 1 (8.6620 Hz): 44100 / 8.4189 = 5238.2.
    EXPECT_EQ(d.delayFrames(), 5238);
    EXPECT_EQ(d.getValueCount(0), 127.0f);
    d.setOption(KwDelay::kOptionTimeMode, KwDelay::kFree);
    EXPECT_EQ(d.getValueCount(0), 0.0f);
}

TEST(KwDelay, GlideSpeedsFollowTheTickLength)
{
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kFree, 1000.5f / 88199.0f);
    const int from = d.delayFrames();
    ASSERT_NEAR(from, 1000, 1);
    d.setOption(KwDelay::kOptionGlide, 1);
    d.setParameter(0, 5000.5f / 88199.0f);
    const int to = d.delayFrames();
    ASSERT_NEAR(to, 5000, 1);
    // At the change: (gap + 200.0) / (delay + 200).
    EXPECT_FLOAT_EQ(d.readSpeedValue(), static_cast<float>(from + 200) / static_cast<float>(to + 200));
    // At the next tick the gap still lies more than a tick below the delay: the speed is squared.
    d.update();
    const float ratio = static_cast<float>(from + 200) / static_cast<float>(to + 200);
    EXPECT_FLOAT_EQ(d.readSpeedValue(), ratio * ratio);
    // Switching to synced time while gliding resets the speed.
    d.setOption(KwDelay::kOptionTimeMode, KwDelay::kSynced);
    EXPECT_EQ(d.readSpeedValue(), 1.0f);
}

TEST(KwDelay, GlidingSyncedChangeRemapsTheLines)
{
    // An impulse one beat old re-mapped to half a beat is found half a beat behind the write head.
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kSynced, 10.0f / 14.0f);
    ASSERT_EQ(d.delayFrames(), 22050);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(11025), l, r);
    d.setOption(KwDelay::kOptionGlide, 1);
    d.setParameter(0, 8.0f / 14.0f);
    ASSERT_EQ(d.delayFrames(), 11025);
    const float* line = d.leftLineData();
    // The impulse was written at frame 0 and the write head stands at 11025: the newest 11025 frames now hold
    // the last 22050 squeezed by two.
    int found = -1;
    for (int k = 0; k < 11025; ++k)
        if (line[k] > 0.5f)
            found = k;
    // Destination 11024 - s takes source trunc(11024.5 - 2 s): frame 0 lands at s = 5512.
    EXPECT_EQ(found, 5512);
}

TEST(KwDelay, ATempoChangeKeepsTheLinesAndDoesNotAllocate)
{
    // The lines are allocated with their capacity set, so the first tempo change neither reallocates nor clears
    // them on the audio thread.
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kFree, 0.0f);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(50), l, r);
    const float* block = d.leftLineData();
    ASSERT_EQ(block[0], 1.0f + 1e-10f);
    for (double bpm : {45.0, 499.0, 90.0})
    {
        rig.info.setTempo(bpm);
        KwAllocationGuard guard;
        d.tempoChanged();
        EXPECT_EQ(guard.count(), 0u) << bpm;
        EXPECT_EQ(d.lineLength(), static_cast<std::uint32_t>(4.0 * rig.info.samplesPerBeat)) << bpm;
    }
    EXPECT_EQ(d.leftLineData(), block);
    EXPECT_EQ(block[0], 1.0f + 1e-10f) << "the recorded audio stays";
    EXPECT_GE(d.lineCapacity(), static_cast<std::uint64_t>(4.0f * rig.info.maxSamplesPerBeat()));
}

TEST(KwDelay, ShorterLinesWrapThePositionsWithoutClearing)
{
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kFree, 0.0f);
    std::vector<float> l, r;
    KwDelayRig::run(d, std::vector<float>(80000, 0.25f), l, r);
    ASSERT_EQ(d.writePositionFrames(), 80000);
    rig.info.setTempo(240.0);
    d.tempoChanged();
    EXPECT_EQ(d.lineLength(), 44100u);
    EXPECT_EQ(d.writePositionFrames(), 80000 % 44100);
    EXPECT_LT(d.readPositionFrames(), 44100.0f);
    EXPECT_FLOAT_EQ(d.leftLineData()[100], 0.25f + 1e-10f);
}

TEST(KwDelay, PrepareKeepsTheValuesTheOwnerSet)
{
    // prepare ends in clear, which resets feedback, width and the filters; the engine sends a value again only
    // when it changes, so prepare re-applies every value the owner has set.
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    d.setOption(KwDelay::kOptionGlide, 0);
    d.setParameter(0, 0.25f);
    d.setParameter(1, 0.5f);
    d.prepare();
    EXPECT_FLOAT_EQ(d.feedbackValue(), 0.98f * 0.5f);
    EXPECT_EQ(d.delayFrames(), static_cast<int>(0.25f * 88199.0f));
    // A value never set keeps clear's own.
    KwDelay fresh(2, &rig.info);
    fresh.prepare();
    EXPECT_FLOAT_EQ(fresh.feedbackValue(), 0.5f);
    EXPECT_EQ(fresh.delayFrames(), 0);
}

TEST(KwDelay, DisplaysFollowTheTimeMode)
{
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    char text[KwEffect::kDisplayTextSize] = "untouched";
    struct Case
    {
        int mode;
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {KwDelay::kFree, 0, 0.5f, "50.00 %"},           {KwDelay::kFree, 3, 0.125f, "12.50 %"},
        {KwDelay::kSynced, 0, 10.0f / 14.0f, "1/4"},    {KwDelay::kSynced, 1, 1.0f, "100.00 %"},
        {KwDelay::kNoteTuned, 0, 60.0f / 126.0f, "C3"},
    };
    for (const Case& c : cases)
    {
        d.setOption(KwDelay::kOptionTimeMode, c.mode);
        d.getParameterDisplay(c.index, c.value, text);
        EXPECT_STREQ(text, c.text) << c.mode << " " << c.index;
    }
    std::snprintf(text, sizeof(text), "untouched");
    d.getParameterDisplay(4, 0.5f, text);
    EXPECT_STREQ(text, "") << "an index outside the parameters writes an empty text";
}
} // namespace

namespace
{
TEST(KwDelay, AlternateProcessIsFullyWetWithoutFiltersAndActivateRestartsTheHeads)
{
    KwDelayRig rig;
    KwDelay d(1, &rig.info);
    plainWet(d, KwDelay::kFree, 0.0f); // 128 frames
    d.setParameter(2, 0.25f);          // a quarter crosses to the other side
    d.setParameter(3, 1.0f);           // a high-pass that would change the echo in process
    d.setMix(0.0f);                    // dry only in process; processAlternate ignores the gains
    std::vector<float> left(300, 0.0f), right(300, 0.0f);
    left[0] = 1.0f;
    d.processAlternate(left.data(), right.data(), 300);
    EXPECT_FLOAT_EQ(left[128], 0.75f);
    EXPECT_FLOAT_EQ(right[128], 0.25f);
    EXPECT_EQ(left[0], 0.0f) << "no dry path";

    // activate: the heads restart a delay apart, the first delay frames of the lines cleared.
    EXPECT_EQ(d.activate(), 1);
    EXPECT_EQ(d.writePositionFrames(), 128);
    EXPECT_EQ(d.readPositionFrames(), 0.0f);
    EXPECT_EQ(d.readSpeedValue(), 1.0f);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(d.leftLineData()[k], 0.0f) << k;
}
} // namespace

} // namespace KW_TEST_FILE_ID
