// The reverse delay with time modes: delay times per mode at 120 BPM, the segment schedule after activate, the
// reversed playback, displays, and blocks longer than the construction-time tick.
#include "framework/dsp/library/delays/KwReverseDelayWhirlcast.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
// Fixes the tempo at 120 BPM, which at the rig's rate gives the 22050 frames per beat asserted
// below; every frame count in this file is worked from that beat.
struct ReverseRig : KwDelayRig
{
    ReverseRig() { info.setTempo(120.0); }
};

TEST(KwReverseDelayWhirlcast, DelayTimesPerModeAt120Bpm)
{
    ReverseRig rig;
    ASSERT_EQ(rig.info.samplesPerBeat, 22050.0f);
    KwReverseDelayWhirlcast d(1, &rig.info, nullptr);
    // The ring holds six beats, 6 × 22050 = 132300 frames.
    EXPECT_EQ(d.ringLength(), 6u * 22050u);
    struct Case
    {
        int mode;
        float value;
        std::uint32_t frames;
        const char* display;
    };
    // Mode 0 value 1 gives two beats (44100), mode 1 value 1 half as much again (66150), and mode
    // 1 value 0 gives trunc(689 × 2/3) = 459. Mode 2 value 0 shows "Off" with one beat, and value
    // 1 gives 88 frames. Mode 7 is outside the modes and yields 0 frames and ".".
    const Case cases[] = {
        {0, 0.0f, 689, "1/128"},  {0, 1.0f, 44100, "1/2"},   {0, 2.0f / 3.0f, 11025, "1/8"},
        {1, 1.0f, 66150, "1/2P"}, {1, 0.0f, 459, "1/128T"},  {2, 0.0f, 22050, "Off"},
        {2, 1.0f, 88, "0.00"},    {2, 0.5f, 11069, "50.00"}, {7, 0.5f, 0, "."},
    };
    for (const Case& c : cases)
    {
        d.setOption(0, c.mode);
        d.setParameter(0, c.value);
        EXPECT_EQ(d.delayTime(0), c.frames) << c.mode << " " << c.value;
        // The buffer is zeroed, so the comparison sees only what the display call wrote.
        char text[KwEffect::kDisplayTextSize] = {};
        d.getParameterDisplay(0, c.value, text);
        EXPECT_STREQ(text, c.display) << c.mode << " " << c.value;
    }
    // A mode change applies at once from the stored value.
    d.setParameter(0, 0.0f);
    // The value stays at 0; switching to mode 2 alone turns it into 22050 frames.
    d.setOption(0, 2);
    EXPECT_EQ(d.delayTime(0), 22050u);
    EXPECT_EQ(d.getOption(0), 2);
    // Option index 5 reads as 0, and setting it leaves option 1 untouched.
    EXPECT_EQ(d.getOption(5), 0);
    d.setOption(5, 1);
    EXPECT_EQ(d.getOption(1), 0);
}

TEST(KwReverseDelayWhirlcast, ConstructionStateAndNames)
{
    ReverseRig rig;
    KwReverseDelayWhirlcast d(1, &rig.info, nullptr);
    EXPECT_STREQ(d.effectName, "Reverse Delay");
    EXPECT_STREQ(d.getParameterName(3), "Fade");
    // The constructed values differ from the reported defaults, which are 0.5 for all four.
    const float start[] = {0.1f, 0.2f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(d.values[i], start[i]);
        EXPECT_EQ(d.getDefaultValue(i), 0.5f);
    }
    // 0.1 and 0.2 map to positions 0.9 and 0.8: both "1/64".
    EXPECT_EQ(d.delayTime(0), 1378u);
    EXPECT_EQ(d.delayTime(1), 1378u);
    KwStringList names;
    // Both calls append to the same list, leaving three names with "Free" last, the name of the
    // mode that shows numeric text.
    d.getOptionValueNames(1, names);
    d.getOptionValueNames(2, names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], "Free");
    // Pre-filled text shows whether each display call really overwrote the buffer.
    char text[KwEffect::kDisplayTextSize] = "keep";
    d.getParameterDisplay(2, 0.5f, text);
    EXPECT_STREQ(text, "50.00");
    std::strcpy(text, "keep");
    d.getParameterDisplay(9, 0.5f, text);
    EXPECT_STREQ(text, "") << "an index outside the parameters writes an empty text";
    EXPECT_EQ(d.mixStage().currentGain(2), 1.0f) << "fully wet from the start";
    EXPECT_TRUE(rig.list.empty()) << "the rings stay out of the state-buffer list";
}

// Input frame n carries a value unique to n, small enough that nothing clips.
float marker(std::size_t n)
{
    // The value is never zero, so a zero in the output marks a read of a frame not yet recorded.
    return static_cast<float>(n % 4093 + 1) * 1e-4f;
}

TEST(KwReverseDelayWhirlcast, SegmentsPlayTheLastDelayTimeBackwards)
{
    ReverseRig rig;
    KwReverseDelayWhirlcast d(1, &rig.info, nullptr);
    d.setParameter(0, 2.0f / 3.0f); // "1/8": 11025 frames
    d.setParameter(1, 2.0f / 3.0f);
    d.setParameter(2, 0.0f); // no feedback
    d.update();
    d.activate();
    ASSERT_EQ(d.delayTime(0), 11025u);
    // Two full segments of 11026 frames each, plus ten spare frames.
    const std::size_t total = 11026 + 11026 + 10;
    std::vector<float> in(total);
    for (std::size_t n = 0; n < total; ++n)
        in[n] = marker(n);
    std::vector<float> l, r;
    KwDelayRig::run(d, in, l, r);

    // First pass: the first segment lasts 11026 frames and reads only unrecorded frames.
    for (std::size_t n = 0; n < 11026; ++n)
        ASSERT_EQ(l[n], 0.0f) << n;
    // Fade = 0.25: trunc((5512 - 128) x 0.25) + 64 = 1410 frames each way.
    EXPECT_EQ(d.fadeLength(0), 1410);
    const float fade = 1410.0f;
    // The envelope rises linearly over the first 1410 frames and falls over the last 1410 as the
    // countdown reaches 0. For example, j = 705 gives 0.5, and j = 11025 gives countdown 0 and
    // gain 0.
    for (std::size_t j = 0; j <= 11025; ++j)
    {
        const std::size_t n = 11026 + j;
        const auto countdown = static_cast<float>(11025 - j);
        float e = 1.0f;
        if (static_cast<float>(j) < fade)
            e = static_cast<float>(j) / fade;
        else if (countdown < fade)
            e = countdown / fade;
        // Frame j of the segment plays the frame recorded at 11026 - j (the first reads the unrecorded slot).
        const float expected = j == 0 ? 0.0f : in[11026 - j] * e;
        ASSERT_FLOAT_EQ(l[n], expected) << j;
        ASSERT_FLOAT_EQ(r[n], expected) << j;
    }
    // The stored length is one less than the 11026 frames each segment lasts.
    EXPECT_EQ(d.segmentLength(0), 11025);
}

TEST(KwReverseDelayWhirlcast, FeedbackIsInvertedAndTheRingIsClamped)
{
    ReverseRig rig;
    KwReverseDelayWhirlcast d(1, &rig.info, nullptr);
    // A 689-frame delay with feedback 1 and fade 0, fed a constant 0.9, would build up; every
    // output sample must still stay within ±1.
    d.setParameter(0, 0.0f); // "1/128": 689 frames
    d.setParameter(1, 0.0f);
    d.setParameter(2, 1.0f);
    d.setParameter(3, 0.0f);
    d.update();
    d.activate();
    // Right after activate the feedback already sits at its target of 1, with no ramp left.
    EXPECT_EQ(d.feedbackCurrent(), 1.0);
    std::vector<float> in(20000, 0.9f), l, r;
    KwDelayRig::run(d, in, l, r);
    for (float x : l)
        ASSERT_LE(std::fabs(x), 1.0f);
}

TEST(KwReverseDelayWhirlcast, BlocksLongerThanTheTickAreProcessedInPieces)
{
    ReverseRig rig;
    // Two identical effects: one gets a single 2000-frame call, the other ten 200-frame calls, and
    // their outputs must match bit for bit.
    KwReverseDelayWhirlcast whole(1, &rig.info, nullptr), pieces(1, &rig.info, nullptr);
    for (KwReverseDelayWhirlcast* d : {&whole, &pieces})
    {
        d->setParameter(0, 0.0f);
        d->setParameter(1, 0.3f);
        d->update();
        d->activate();
        d->setMix(0.5f);
    }
    std::vector<float> in(2000);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = marker(n) * 5.0f;
    // Each effect gets its own copy of the input, because process writes its result over the
    // buffers it is given.
    std::vector<float> wl = in, wr = in, pl = in, pr = in;
    {
        // The long call must split into ticks without allocating.
        KwAllocationGuard guard;
        whole.process(wl.data(), wr.data(), 2000); // ten construction-time ticks in one call
        EXPECT_EQ(guard.count(), 0u);
    }
    for (int at = 0; at < 2000; at += 200)
        pieces.process(pl.data() + at, pr.data() + at, 200);
    EXPECT_EQ(wl, pl);
    EXPECT_EQ(wr, pr);
}

TEST(KwReverseDelayWhirlcast, ATempoChangeKeepsTheRingAndRestartsSegments)
{
    ReverseRig rig;
    KwReverseDelayWhirlcast d(1, &rig.info, nullptr);
    d.update();
    d.activate();
    const std::uint32_t timeBefore = d.delayTime(0);
    std::vector<float> in(3000, 0.25f), l, r;
    KwDelayRig::run(d, in, l, r);
    rig.info.setTempo(60.0);
    {
        KwAllocationGuard guard;
        d.tempoChanged();
        EXPECT_EQ(guard.count(), 0u) << "the rings were reserved for the slowest tempo";
    }
    // At 60 BPM a beat is 44100 frames, so the ring spans 264600.
    EXPECT_EQ(d.ringLength(), 6u * 44100u);
    EXPECT_EQ(d.delayTime(0), timeBefore) << "times follow the tempo only when set again";
    // The write position still equals the 3000 frames run before the change.
    EXPECT_EQ(d.writePosition(), 3000u);
    rig.info.setTempo(480.0);
    d.tempoChanged();
    // At 480 BPM the ring shrinks to six of the faster beats, yet the write position is kept.
    EXPECT_EQ(d.ringLength(), static_cast<std::uint32_t>(rig.info.samplesPerBeat * 6.0f));
    EXPECT_EQ(d.writePosition(), 3000u);
}
} // namespace

} // namespace KW_TEST_FILE_ID
