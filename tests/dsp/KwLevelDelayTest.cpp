/*
 * Tests for KwLevelDelay, a stereo tempo-synced delay. A registrar row hands its factory,
 * parameter table and limits to the shared effect harness, and each TEST builds its own
 * ToneContext and delay to check one behaviour. Parameters are set through setParameter by index
 * (0 time, 1 cross-feed, 2 feedback, 3 width, 4 dry), then openWet settles the mix ramps before
 * audio goes through runTicks or process. Several tests read the delay's internal fields (line
 * buffers, delay targets, glide and smoothing state, write index) to check lengths, reallocation
 * and bit-exact equality across block sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/dsp/KwLevelDelay.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

// registeredBlocks = 2 matches the two line buffers, and tempoChangedAllocates matches the
// regrowth checked in the tempo-drop test below.
static KwEffectRowRegistrar delayRow{{
    .name = "Delay",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwLevelDelay(189, info); },
    .parameterNames = {"Time_Le", "diff", "Feedbac", "width", "dry"},
    .defaults = {0.0f, 0.2699f, 0.1499f, 0.7198f, 0.0f},
    .effectName = "Vorndelay",
    .joinsEffectList = true,
    .registeredBlocks = 2,
    .silenceFloor = 1e-6f,
    .outputBound = 4.0f,
    .tempoChangedAllocates = true,
}};

namespace
{
// Fully wet, no dry, delays settled on their targets.
void openWet(KwLevelDelay& d)
{
    // Dry off and mix fully on; prepare comes after, and four 64-frame ticks of silence let both
    // gain ramps reach their ends, which the asserts confirm.
    d.setParameter(4, 0.0f);
    d.setMix(1.0f);
    d.prepare();
    std::vector<float> l(64 * 4, 0.0f), r = l;
    runTicks(d, l, r);
    ASSERT_EQ(d.wetCurrent, 1.0f);
    ASSERT_EQ(d.dryCurrent, 0.0f);
}
} // namespace

TEST(KwLevelDelay, ConstructionAndLines)
{
    ToneContext ctx(44100.0f, 120.0);
    KwLevelDelay d(189, ctx.info.get());
    EXPECT_STREQ(d.effectName, "Vorndelay");
    EXPECT_STREQ(d.parameterNames[0], "Time_Le");
    EXPECT_STREQ(d.parameterNames[2], "Feedbac");
    EXPECT_FLOAT_EQ(d.defaultValues[3], 0.7198f);
    EXPECT_EQ(d.defaultValues[4], 0.0f);
    // Four beats at 44100 Hz and 120 bpm (4 x 22050 = 88200) plus 65 frames of headroom.
    EXPECT_EQ(d.lineLength, 88200 + 65);
    // Capacity is six beats (6 x 22050), more than the line in use, so a tempo rise can shrink the
    // line without reallocating.
    EXPECT_EQ(d.leftLine.capacity, 132300u); // allocated for six beats
    EXPECT_EQ(d.rightLine.size, 88265u);
    EXPECT_EQ(ctx.stateBuffers.size(), 2u);
    ASSERT_EQ(ctx.effects.size(), 1u);
    EXPECT_EQ(ctx.effects[0], &d);
    // bypass state: wet 0, dry 1
    EXPECT_EQ(d.wetCurrent, 0.0f);
    EXPECT_EQ(d.dryCurrent, 1.0f);
    char text[KwEffect::kDisplayTextSize];
    d.getParameterDisplay(0, 0.3f, text);
    EXPECT_STREQ(text, "todo");
}

TEST(KwLevelDelay, DelayLengthsInSamples)
{
    struct Case
    {
        float rate;
        double tempo;
        float time;
        float width;
        float left;
        float right;
    };
    // Time 0 gives four beats, 0.3 one beat and 1.0 a beat divided by 42.666668, for example 22050
    // / 42.666668 = 516.8 samples. Width only lengthens the right delay, by an amount that the
    // cases show also depends on time (0.55 x 64 at time 0.5, 6.4 at time 1.0 with full width).
    const Case cases[] = {
        {44100.0f, 120.0, 0.0f, 0.0f, 88200.0f, 88200.0f},
        {44100.0f, 120.0, 1.0f, 0.0f, 22050.0f / 42.666668f, 22050.0f / 42.666668f},
        {44100.0f, 120.0, 0.3f, 0.0f, 22050.0f, 22050.0f},
        {44100.0f, 120.0, 0.5f, 1.0f, 22050.0f / 2.666667f, 22050.0f / 2.666667f + 64.0f * 0.55f},
        {48000.0f, 120.0, 0.0f, 0.7198f, 96000.0f, 96000.0f + 0.7198f * 64.0f},
        {48000.0f, 90.0, 1.0f, 1.0f, 32000.0f / 42.666668f, 32000.0f / 42.666668f + 6.4f},
    };
    for (const Case& c : cases)
    {
        ToneContext ctx(c.rate, c.tempo);
        KwLevelDelay d(189, ctx.info.get());
        d.setParameter(3, c.width);
        d.setParameter(0, c.time);
        EXPECT_FLOAT_EQ(d.leftDelay.target, c.left) << c.time;
        EXPECT_NEAR(d.rightDelay.target, c.right, 1e-3) << c.time;
        d.setParameter(1, 1.0f);
        d.setParameter(2, 1.0f);
        // At full setting the cross-feed tops out at 0.19 and the feedback at 0.79.
        EXPECT_FLOAT_EQ(d.crossFeed, 0.19f);
        EXPECT_FLOAT_EQ(d.feedback, 0.79f);
    }
}

TEST(KwLevelDelay, TimeChangeGlidesOverThirtyTwoMilliseconds)
{
    ToneContext ctx(44100.0f, 120.0);
    KwLevelDelay d(189, ctx.info.get());
    d.prepare();
    const float from = d.leftDelay.smoothed;
    d.setParameter(0, 0.3f);
    const float to = d.leftDelay.target;
    // 32 ms = 22.05 ticks: 22 linear steps, the 23rd tick lands on the target.
    const float step = (from - to) / (32.0f * ctx.info->ticksPerMs);
    for (int tick = 1; tick <= 22; ++tick)
    {
        d.update();
        EXPECT_NEAR(d.leftDelay.glideValue, from - step * tick, 1.0f) << tick;
        EXPECT_NE(d.leftDelay.glideValue, to);
    }
    // The fractional 0.05 tick makes the 23rd update snap exactly onto the target rather than
    // overshoot.
    d.update();
    EXPECT_EQ(d.leftDelay.glideValue, to);
    // The per-frame smoothing then settles on the glided value.
    std::vector<float> l(64 * 3, 0.0f), r = l;
    runTicks(d, l, r);
    EXPECT_EQ(d.leftDelay.smoothed, to);
    EXPECT_EQ(d.leftDelay.frameStep, 0.0f);
}

TEST(KwLevelDelay, ImpulseEchoesThroughTheSaturator)
{
    struct Case
    {
        float in;
        float echo;
    };
    // Input impulse against its echo after the saturator; 2.0 comes out capped at 1.0, and the
    // sign is kept for negative input.
    const Case cases[] = {{1.0f, 0.75f}, {2.0f, 1.0f}, {0.5f, 0.4375f}, {-1.0f, -0.75f}};
    for (const Case& c : cases)
    {
        ToneContext ctx(44100.0f, 120.0);
        KwLevelDelay d(189, ctx.info.get());
        d.setParameter(0, 0.3f); // one beat: 22050 samples
        d.setParameter(3, 0.0f);
        d.setParameter(1, 0.0f);
        d.setParameter(2, 0.0f);
        openWet(d);
        // Enough frames for the one-beat echo at 22050 plus four ticks of margin.
        std::vector<float> l(22050 + 64 * 4, 0.0f), r = l;
        l[0] = c.in;
        runTicks(d, l, r);
        // With feedback and cross-feed at zero, only frame 22050 of the left channel may carry
        // signal, and the right channel stays silent.
        for (int i = 0; i < 22050; ++i)
            ASSERT_LT(std::fabs(l[i]), 1e-12f) << i;
        EXPECT_FLOAT_EQ(l[22050], c.echo);
        EXPECT_LT(std::fabs(l[22051]), 1e-12f);
        EXPECT_LT(std::fabs(r[22050]), 1e-12f);
    }
}

TEST(KwLevelDelay, FeedbackAndCrossFeed)
{
    ToneContext ctx(44100.0f, 120.0);
    KwLevelDelay d(189, ctx.info.get());
    d.setParameter(0, 1.0f);
    d.setParameter(3, 0.0f);
    d.setParameter(1, 1.0f);
    d.setParameter(2, 0.5f);
    openWet(d);
    std::vector<float> l(64 * 200, 0.0f), r = l;
    l[0] = 0.5f;
    runTicks(d, l, r);
    // The left impulse reaches the right channel through the cross-feed and both keep ringing, decaying.
    double rightEnergy = rms(r);
    EXPECT_GT(rightEnergy, 1e-4);
    float lastPeak =
        *std::max_element(l.end() - 2000, l.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(std::fabs(lastPeak), 0.4f);
    EXPECT_TRUE(allFinite(l) && allFinite(r));
}

TEST(KwLevelDelay, BypassEmptiesTheLines)
{
    ToneContext ctx(44100.0f, 120.0);
    KwLevelDelay d(189, ctx.info.get());
    d.setParameter(0, 1.0f); // 516.8 samples
    d.setParameter(2, 0.8f);
    openWet(d);
    std::vector<float> l = sine(300.0f, 44100.0f, 64 * 40), r = l;
    runTicks(d, l, r);
    // Close: wet 0, dry 1 -> bypass after the ramps; the audio passes untouched.
    d.setMix(0.0f);
    d.setParameter(4, 1.0f);
    std::vector<float> z(64 * 4, 0.0f), zr = z;
    runTicks(d, z, zr);
    ASSERT_EQ(d.wetCurrent, 0.0f);
    ASSERT_EQ(d.dryCurrent, 1.0f);
    std::vector<float> pass = sine(500.0f, 44100.0f, 64 * 20), pr = pass, ref = pass;
    runTicks(d, pass, pr);
    // In bypass the output must equal the input bit for bit.
    EXPECT_EQ(pass, ref);
    // Fade in again with silent input: no old echo comes back.
    d.setMix(1.0f);
    d.setParameter(4, 0.0f);
    std::vector<float> s(64 * 40, 0.0f), sr = s;
    runTicks(d, s, sr);
    // Silence after fading back in shows the lines were cleared on bypass, so nothing from the
    // earlier sine is replayed.
    EXPECT_LT(rms(s), 1e-12);
    EXPECT_LT(rms(sr), 1e-12);
}

TEST(KwLevelDelay, TempoDropReallocatesEmptyTempoRiseKeepsTheBlocks)
{
    ToneContext ctx(44100.0f, 120.0);
    KwLevelDelay d(189, ctx.info.get());
    d.leftLine.data[100] = 0.25f;
    const float* block = d.leftLine.data;
    // A faster tempo needs a shorter line (four beats of 14700 plus 65), which fits the existing
    // capacity, so the block and its contents stay.
    ctx.info->setTempo(180.0);
    d.tempoChanged();
    EXPECT_EQ(d.lineLength, static_cast<int32_t>(14700.0f * 4.0f) + 65);
    EXPECT_EQ(d.leftLine.data, block);
    EXPECT_EQ(d.leftLine.capacity, 132300u);
    EXPECT_EQ(d.leftLine.data[100], 0.25f);
    // At 60 bpm four beats need 176465 frames, more than the capacity, so the line is reallocated
    // and starts zeroed.
    ctx.info->setTempo(60.0);
    d.tempoChanged();
    EXPECT_EQ(d.lineLength, 176400 + 65);
    EXPECT_EQ(d.leftLine.capacity, 176465u);
    // The count is still two, so the new blocks take the place of the old ones in the state-buffer
    // list.
    EXPECT_EQ(d.leftLine.data[100], 0.0f);
    EXPECT_EQ(ctx.stateBuffers.size(), 2u);
    EXPECT_EQ(d.leftDelay.target, 176400.0f);
}

TEST(KwLevelDelay, TempoRiseWhileALongDelayGlidesStaysInsideTheLine)
{
    ToneContext ctx(44100.0f, 60.0);
    KwLevelDelay d(189, ctx.info.get());
    // Time 0 selects the longest delay, four beats.
    d.setParameter(0, 0.0f); // four beats at 60 bpm: 176400 samples
    openWet(d);
    std::vector<float> l = sine(200.0f, 44100.0f, 64 * 100), r = l;
    runTicks(d, l, r);
    // 192000 frames pushes the write index through the line more than once.
    for (int i = 0; i < 3000; ++i)
        d.process(l.data(), r.data(), 64); // move the write index far along
    // 240 bpm: the line shrinks to 44165 while the glide still starts from 176400.
    ctx.info->setTempo(240.0);
    d.tempoChanged();
    EXPECT_EQ(d.lineLength, 44165);
    EXPECT_LT(d.writeIndex, d.lineLength);
    // The smoothed delay still exceeds the new line length, so this checks that reads stay inside
    // the shrunken line.
    EXPECT_GT(d.leftDelay.smoothed, 44165.0f);
    l = sine(200.0f, 44100.0f, 64 * 60), r = l;
    runTicks(d, l, r);
    EXPECT_TRUE(allFinite(l) && allFinite(r));
}

TEST(KwLevelDelay, MissingLinesPassTheAudio)
{
    ToneContext ctx;
    KwLevelDelay d(189, ctx.info.get());
    openWet(d);
    // Only the left line is released; the output must still equal the input unchanged.
    d.leftLine.release();
    std::vector<float> l = sine(200.0f, 44100.0f, 256), r = l, ref = l;
    runTicks(d, l, r);
    EXPECT_EQ(l, ref);
}

// A run whose delays all reach past its own length reads its taps first and feeds back four frames at a time; a
// shorter delay, or a block under four frames, goes frame by frame. Through a glide that crosses from one to the
// other (with feedback, cross-feed and a line wrap), blocks of 64 and blocks of 3 give the same bits.
TEST(KwLevelDelay, FourFrameRunsAndSingleFramesGiveTheSameBits)
{
    std::vector<float> out[2][2];
    for (int pass = 0; pass < 2; ++pass)
    {
        ToneContext ctx(44100.0f, 120.0);
        KwLevelDelay d(189, ctx.info.get());
        d.setParameter(0, 1.0f);
        d.setParameter(1, 0.6f);
        d.setParameter(2, 0.8f);
        d.setParameter(3, 0.5f);
        openWet(d);
        // Short starting delays that rise each frame make the glide cross from delays under 64
        // frames to delays over it, so the 64-frame run switches between the frame-by-frame path
        // and the four-frame path.
        d.leftDelay.smoothed = 20.0f;
        d.leftDelay.frameStep = 0.05f;
        d.rightDelay.smoothed = 40.0f;
        d.rightDelay.frameStep = 0.03f;
        // Starting 700 frames before the end forces a wrap of the write index within the run.
        d.writeIndex = d.lineLength - 700;
        std::vector<float> l(64 * 60), r(64 * 60);
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = 0.6f * std::sin(0.011f * static_cast<float>(i));
            r[i] = 0.5f * std::sin(0.017f * static_cast<float>(i));
        }
        // Blocks of 3 are under four frames, so pass 1 always goes frame by frame.
        const size_t block = pass == 0 ? 64 : 3;
        for (size_t at = 0; at < l.size(); at += block)
            d.process(l.data() + at, r.data() + at, static_cast<int>(std::min(block, l.size() - at)));
        out[pass][0] = l;
        out[pass][1] = r;
        // 140 frames is past the 64-frame block length, so the glide really reached the four-frame
        // path.
        EXPECT_GT(d.leftDelay.smoothed, 140.0f);
    }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[0][c].size(); ++i)
            ASSERT_EQ(std::memcmp(&out[0][c][i], &out[1][c][i], sizeof(float)), 0) << "channel " << c << " frame " << i;
}

} // namespace KW_TEST_FILE_ID
