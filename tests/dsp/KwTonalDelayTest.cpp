/*
 * Tests for KwTonalDelay, a stereo delay whose length is set by a note, so its echoes ring at that
 * note's period, and for the formatMidiNoteName helper. Parameter 0 picks one of 127 notes; the
 * delay is the sample rate over the note's frequency, truncated, and halved until it fits the
 * line. A read head follows the write head at that distance. It either jumps there or glides,
 * depending on the option set with index -1. The wet signal goes through a soft clip. Tests cover
 * timing, folding, clipping, width, glide and missing buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/dsp/KwMidiNoteName.h"
#include "framework/dsp/KwTonalDelay.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

static KwEffectRowRegistrar tonalDelayRow{{
    .name = "TonalDelay",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwTonalDelay(188, info); },
    .parameterNames = {"Delay", "Feedback", "Width", "Cutoff", "Level"},
    .defaults = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    .effectName = "Delay",
    .registeredBlocks = 10,
    .silenceFloor = 1e-6f,
    .outputBound = 1.0f,
}};

namespace
{
// Maps note k in 0..126 to its parameter value; note 105 gives 0.8333.
float noteValue(int k)
{
    return static_cast<float>(k) / 126.0f;
}

// Fully wet, no dry, settled; the line restarts at the target distance.
void openWet(KwTonalDelay& d)
{
    // Parameter 4 at 0 leads to dryLevel 0 once the ramps have settled.
    d.setParameter(4, 0.0f);
    d.setMix(1.0f);
    // Three ticks let the mix and level ramps reach their targets before activate() resets the
    // line.
    std::vector<float> l(64 * 3, 0.0f), r = l;
    runTicks(d, l, r);
    ASSERT_EQ(d.mixLevel, 1.0f);
    ASSERT_EQ(d.dryLevel, 0.0f);
    d.activate();
}

// Gives the frames between the write head and the read head, wrapped into 0..lineLength−1. With
// writePos 10 and readPos 21570 on a 21576-frame line, 10 − 21570 = −21560 becomes 16.
int32_t distance(const KwTonalDelay& d)
{
    int32_t x = static_cast<int32_t>(static_cast<float>(d.writePos) - d.readPos);
    x %= static_cast<int32_t>(d.lineLength);
    return x < 0 ? x + static_cast<int32_t>(d.lineLength) : x;
}
} // namespace

TEST(FormatMidiNoteName, NamesAndOctaves)
{
    struct Case
    {
        float note;
        const char* text;
    };
    // Note 60 is C3, so note 0 is C-2. Fractions truncate: 61.7 is C#3 and 126.5 is F#8. Negative
    // notes read "Err", and NaN lands on C-2.
    const Case cases[] = {{60.0f, "C3"},  {61.7f, "C#3"},  {69.0f, "A3"},  {0.0f, "C-2"},   {5.0f, "F-1"},
                          {105.0f, "A6"}, {126.5f, "F#8"}, {-1.0f, "Err"}, {-13.0f, "Err"}, {NAN, "C-2"}};
    for (const Case& c : cases)
    {
        char text[kMidiNoteNameSize];
        formatMidiNoteName(c.note, text);
        EXPECT_STREQ(text, c.text) << c.note;
    }
}

TEST(KwTonalDelay, ConstructionState)
{
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    EXPECT_STREQ(d.effectName, "Delay");
    EXPECT_STREQ(d.parameterNames[1], "Feedback");
    EXPECT_STREQ(d.parameterNames[4], "Level");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.values[i], 0.0f);
    EXPECT_EQ(d.lineLength, 21576u);
    EXPECT_EQ(d.lineLeft.capacity, 21576u);
    EXPECT_EQ(d.feedback, 0.5f);
    // Glide is on by default; later tests turn it off with setOption(-1, 0).
    EXPECT_EQ(d.glide, 1);
    EXPECT_EQ(d.auxWord, 0u);
    // Ten state buffers are registered, and the effect joins no effect list.
    EXPECT_EQ(ctx.stateBuffers.size(), 10u);
    EXPECT_TRUE(ctx.effects.empty());
    EXPECT_EQ(d.getValueCount(0), 127.0f);
    EXPECT_EQ(d.getValueCount(1), 0.0f);
    char text[KwEffect::kDisplayTextSize];
    // Parameter 0 displays the note name; parameter 2 shows a percentage with two decimals.
    d.getParameterDisplay(0, noteValue(60), text);
    EXPECT_STREQ(text, "C3");
    d.getParameterDisplay(2, 0.25f, text);
    EXPECT_STREQ(text, "25.00 %");
}

TEST(KwTonalDelay, NoteToDelayAndFoldedLowNotes)
{
    struct Case
    {
        float rate;
        int note;
        int32_t expected; // -1: sampleRate / frequency, truncated
    };
    // An expected value of -2 marks notes whose period exceeds the line and must be folded.
    const Case cases[] = {{44100.0f, 105, -1}, {44100.0f, 69, -1}, {44100.0f, 12, -1},
                          {48000.0f, 126, -1}, {44100.0f, 0, -2},  {44100.0f, 11, -2},
                          {96000.0f, 0, -2},   {96000.0f, 24, -2}, {196000.0f, 3, -2}};
    for (const Case& c : cases)
    {
        ToneContext ctx(c.rate);
        KwTonalDelay d(188, ctx.info.get());
        d.setOption(-1, 0);
        d.setParameter(0, noteValue(c.note));
        const float hz = ctx.info->noteFrequencyTable[c.note].value;
        // The period truncates to whole frames.
        const int32_t period = static_cast<int32_t>(c.rate / hz);
        if (c.expected == -1)
        {
            EXPECT_EQ(d.targetDelay, period) << c.rate << " note " << c.note;
        }
        else
        {
            // Longer than the line: an octave (or more) up, halving the period until it fits.
            int32_t folded = period;
            // 21575 is the longest delay the 21576-frame line can hold, so halving stops at or
            // below it. Each halving moves the note up one octave.
            while (folded > 21575)
                folded /= 2;
            EXPECT_GT(period, 21575);
            EXPECT_EQ(d.targetDelay, folded) << c.rate << " note " << c.note;
        }
        EXPECT_LT(d.targetDelay, 21576);
        // Jump mode: the read head starts the target behind the write head, inside the line.
        EXPECT_GE(d.readPos, 0.0f);
        EXPECT_LT(d.readPos, 21576.0f);
        // In jump mode the read head advances one frame per frame.
        EXPECT_EQ(d.readStep, 1.0f);
    }
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    d.setParameter(0, noteValue(105));
    EXPECT_EQ(d.targetDelay, 100); // 440 Hz at 44.1 kHz
}

TEST(KwTonalDelay, ImpulseRingsAtTheNotePeriod)
{
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    d.setOption(-1, 0);
    d.setParameter(0, noteValue(105));
    d.setParameter(1, 1.0f); // 0.97
    d.setParameter(2, 0.0f);
    EXPECT_FLOAT_EQ(d.feedback, 0.97f);
    openWet(d);
    std::vector<float> l(640, 0.0f), r = l;
    l[0] = 1.0f;
    runTicks(d, l, r);
    // Nothing reaches the output before frame 100, which is the note's period.
    for (int i = 0; i < 100; ++i)
        ASSERT_LT(std::fabs(l[i]), 1e-6f) << i;
    EXPECT_NEAR(l[100], 0.75f, 1e-4); // 1.0 through the soft clip
    // Frame 101 stays near zero: the echo is one frame wide.
    EXPECT_LT(std::fabs(l[101]), 1e-4f);
    // second pass: 0.97 fed back
    float y = 0.97f;
    // The expected values follow x·(1 − |x|/4). An input of 1.0 gives 0.75, and the fed-back 0.97
    // gives 0.97·0.7575 ≈ 0.7348.
    EXPECT_NEAR(l[200], y * (1.0f - y * 0.25f), 1e-3);
    // At width 0, the left input stays on the left and nothing appears on the right.
    EXPECT_LT(std::fabs(r[100]), 1e-6f);
}

TEST(KwTonalDelay, WidthSpreadsAndSwaps)
{
    for (float width : {0.5f, 1.0f})
    {
        ToneContext ctx;
        KwTonalDelay d(188, ctx.info.get());
        d.setOption(-1, 0);
        d.setParameter(0, noteValue(105));
        d.setParameter(1, 0.0f);
        d.setParameter(2, width);
        openWet(d);
        std::vector<float> l(256, 0.0f), r = l;
        l[0] = 0.5f;
        runTicks(d, l, r);
        // Width 0.5 sends the same echo to both sides.
        if (width == 0.5f)
        {
            EXPECT_NE(l[100], 0.0f);
            EXPECT_EQ(l[100], r[100]);
        }
        else
        {
            EXPECT_LT(std::fabs(l[100]), 1e-6f);
            EXPECT_NEAR(r[100], 0.5f * (1.0f - 0.125f), 1e-4);
        }
    }
}

TEST(KwTonalDelay, SoftClipAndClosedLane)
{
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    // Closed lane: mix 0 and level 1, both still -> untouched, and the line is not fed. (Until setMix the wet
    // target is the base's sqrt(0.5).)
    d.setMix(0.0f);
    // An amplitude of 1.7 would be clipped on the wet path, so an exact match shows the signal did
    // not take it.
    std::vector<float> l = sine(200.0f, 44100.0f, 256, 1.7f), r = l, ref = l;
    runTicks(d, l, r);
    EXPECT_EQ(l, ref);
    for (uint32_t i = 0; i < d.lineLength; ++i)
        ASSERT_EQ(d.lineLeft.data[i], 0.0f);
    // Open a crack: everything passes the clip.
    d.setMix(1e-6f);
    d.setParameter(4, 1.0f);
    d.update();
    struct Case
    {
        float in;
        float out;
    };
    // Inputs beyond ±2 clip to ±1, and an input of 1 becomes 0.75.
    const Case cases[] = {{2.0f, 1.0f}, {5.0f, 1.0f}, {1.0f, 0.75f}, {-1.0f, -0.75f}, {-3.0f, -1.0f}};
    for (const Case& c : cases)
    {
        float a = c.in, b = c.in;
        d.process(&a, &b, 1);
        EXPECT_NEAR(a, c.out, 1e-5) << c.in;
    }
}

TEST(KwTonalDelay, GlideMovesTheReadHeadToTheNewNote)
{
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    d.setParameter(0, noteValue(105));
    openWet(d);
    // openWet leaves the heads exactly 100 frames apart for note 105.
    EXPECT_EQ(distance(d), 100);
    for (int target : {93, 110, 70, 5})
    {
        // Targets lie both above and below the current note. Note 5 has a period longer than the
        // line and is folded.
        d.setParameter(0, noteValue(target));
        std::vector<float> l = sine(300.0f, 44100.0f, 64 * 1000, 0.2f), r = l;
        runTicks(d, l, r);
        // A thousand ticks of glide must bring the distance within 1 % plus 2 frames of the
        // target.
        EXPECT_NEAR(distance(d), d.targetDelay, 0.01 * d.targetDelay + 2) << target;
        EXPECT_TRUE(allFinite(l));
        ASSERT_GE(d.readPos, 0.0f);
        ASSERT_LT(d.readPos, 21576.0f + 2.0f * 21576.0f);
    }
}

TEST(KwTonalDelay, LowNotesAtHighRatesStayInsideTheLine)
{
    for (int glide : {0, 1})
    {
        // At 196 kHz, low-note periods exceed the line by several octaves. Jumping between extreme
        // notes in both glide and jump mode must keep every sample finite.
        ToneContext ctx(196000.0f);
        KwTonalDelay d(188, ctx.info.get());
        d.setOption(-1, glide);
        openWet(d);
        for (int note : {0, 30, 1, 126, 0})
        {
            d.setParameter(0, noteValue(note));
            std::vector<float> l = sine(100.0f, 196000.0f, 64 * 200, 0.3f), r = l;
            runTicks(d, l, r);
            EXPECT_TRUE(allFinite(l) && allFinite(r));
        }
    }
}

TEST(KwTonalDelay, MissingLinesOrFiltersPassTheAudio)
{
    ToneContext ctx;
    KwTonalDelay d(188, ctx.info.get());
    d.setParameter(0, noteValue(80));
    openWet(d);
    // With one line buffer released, the left channel comes back unchanged.
    d.lineRight.release();
    std::vector<float> l = sine(300.0f, 44100.0f, 256), r = l, ref = l;
    runTicks(d, l, r);
    EXPECT_EQ(l, ref);
}

} // namespace KW_TEST_FILE_ID
