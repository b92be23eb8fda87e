/*
 * Tests the note detector and the wave-segment cutters. setupAnalysisFrameState must fill an
 * AnalysisFrameState from a KwSystemInfo before setAnalysisParameter or analyseSamples can use it.
 * analyseSamples then makes one note decision per 32 samples, picking among per-lane smoothed
 * levels. extractSingleCycles and splitHalfWaves return 1 and append heap-allocated WaveSegments.
 * The caller frees each segment's samples with delete[] and then the segment itself.
 */
#include "framework/samples/AnalysisFrameState.h"
#include "framework/samples/WaveSegment.h"

#include "framework/core/KwSystemInfo.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Makes n samples of a sine at hz for the given rate; at 44100 a 220 Hz tone has a period of about
// 200.45 samples.
std::vector<float> tone(std::size_t n, double hz, double amplitude = 0.5, double rate = 44100.0)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return x;
}

// Each table holds 121 points as (value, step) pairs, then six zero floats up to index 247. The
// 121 points form 11 curves of 11 points each.
TEST(NoteDetectorTest, TablesHoldTheirIdentities)
{
    for (const auto* table : {&kAnalysisFrequencyTable, &kAnalysisDampingTable})
    {
        const auto& t = *table;
        for (int p = 0; p < 121; ++p)
        {
            // Past the last point the following value counts as 0, so point 120's step must be 0.
            const float next = p + 1 < 121 ? t[2 * (p + 1)] : 0.0f;
            // The stored step of a point is the following point's value minus its own, so a lookup
            // can interpolate with value plus step times weight.
            EXPECT_FLOAT_EQ(t[2 * p + 1], p + 1 < 121 ? next - t[2 * p] : 0.0f) << "step of point " << p;
            // Points 10, 21, ..., 120 close each 11-point curve, and each of them must be exactly
            // 1.
            if (p % 11 == 10)
            {
                EXPECT_EQ(t[2 * p], 1.0f) << "last point of curve " << p / 11;
            }
        }
        // Point 120 is the last point of the last curve: value 1, step 0, followed by zeroed
        // padding.
        EXPECT_EQ(t[240], 1.0f);
        EXPECT_EQ(t[241], 0.0f);
        for (int i = 242; i < 248; ++i)
            EXPECT_EQ(t[i], 0.0f);
    }
    // Curve 10 of the tuning table is 2 sin(j * 9 degrees); curve 0 of the damping table starts at 2.
    for (int j = 0; j < 10; ++j)
        EXPECT_NEAR(kAnalysisFrequencyTable[2 * (110 + j)], 2.0 * std::sin(j * 9.0 * kPi / 180.0), 1e-5) << j;
    EXPECT_EQ(kAnalysisDampingTable[0], 2.0f);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(kAnalysisDampingTable[2 * (110 + j)], 0.0f);
}

// Owns the system info and the state it is set up from. info is declared first, so it already
// exists when setupAnalysisFrameState reads it in the constructor body.
struct Detector
{
    // lowest becomes both lowestNote and the starting currentNote, so lane i stands for note
    // lowest + i.
    Detector(std::int32_t lowest = 12) : state(std::make_unique<AnalysisFrameState>())
    {
        setupAnalysisFrameState(*state, info, lowest);
    }
    KwSystemInfo info;
    std::unique_ptr<AnalysisFrameState> state;
};

// With the default lowest note of 12, lane 63 is note 75 and lane 45 is note 57, whose frequency
// is 220 Hz.
TEST(NoteDetectorTest, SetupGivesTheDefaultFigures)
{
    Detector d;
    const AnalysisFrameState& s = *d.state;
    EXPECT_FLOAT_EQ(s.sharpness, 0.9964f);
    EXPECT_FLOAT_EQ(s.release, 0.05f);
    // 1990 x 0.05 + 10 = 109.5 ms.
    EXPECT_FLOAT_EQ(s.releaseMs, 1990.0f * 0.05f + 10.0f);
    EXPECT_EQ(s.threshold, 1.0f);
    EXPECT_EQ(s.curveIndex, 9.0f);
    EXPECT_NEAR(s.curveWeight, 0.964f, 1e-5f);
    // 99 is curve 9 times the 11 points per curve.
    EXPECT_EQ(s.curveOffset, 99.0f);
    EXPECT_EQ(s.selectionMode, 2);
    EXPECT_EQ(s.currentNote, 12);
    EXPECT_EQ(s.lowestNote, 12);
    EXPECT_EQ(s.laneNote[63], 75.0f);
    EXPECT_NEAR(s.laneFrequency[45], 220.0f, 0.01f) << "lane 45 is note 57";
    // 109.5 ms x 44.1 samples per ms = 4828.95 samples, so the rate is about 2.07e-4 per sample.
    EXPECT_NEAR(s.releaseRate[0], 1.0f / (s.releaseMs * 44.1f), 1e-9f);
    EXPECT_EQ(s.sampleRate, 44100.0f);
    // The table position of lane 45: x = 20 * 220 / 44100 = 0.0998, i0 = 0, w = x.
    EXPECT_EQ(s.tablePoint[45], 0.0f);
    EXPECT_NEAR(s.pointWeight[45], 20.0f * 220.0f / 44100.0f, 1e-4f);
    // Bilinear lookup near curve 10 gives almost the exact tuning coefficient 2 sin(pi f / rate).
    EXPECT_NEAR(s.frequencyCoefficient[45], 2.0 * std::sin(kPi * 220.0 / 44100.0), 2e-4);
}

// Out-of-range and NaN values for parameter 0 are clamped into [0, 1], and every lane's tuning
// coefficient stays finite afterwards.
TEST(NoteDetectorTest, SharpnessIsHeldToItsTable)
{
    Detector d;
    const float values[] = {-3.0f, 7.0f, std::nanf("")};
    for (float v : values)
    {
        setAnalysisParameter(*d.state, 0, v);
        EXPECT_GE(d.state->sharpness, 0.0f) << v;
        EXPECT_LE(d.state->sharpness, 1.0f) << v;
        for (int i = 0; i < AnalysisFrameState::kLanes; ++i)
            ASSERT_TRUE(std::isfinite(d.state->frequencyCoefficient[i]));
    }
    // Sharpness 0 selects damping near the value 2 that starts curve 0 of the damping table.
    setAnalysisParameter(*d.state, 0, 0.0f);
    EXPECT_NEAR(d.state->dampingCoefficient[0], 2.0f, 0.05f) << "broad bands with damping near 2";
}

// Unknown parameter indexes 4 and -1, and sample counts of 0 and -5, must leave every byte of the
// state unchanged.
TEST(NoteDetectorTest, UnknownParametersAndEmptyBlocksChangeNothing)
{
    Detector d;
    // The copy is kept on the heap, like the detector's own state, so that the whole structure can
    // be compared with memcmp.
    const auto before = std::make_unique<AnalysisFrameState>(*d.state);
    setAnalysisParameter(*d.state, 4, 0.5f);
    setAnalysisParameter(*d.state, -1, 0.5f);
    const float x[1] = {1.0f};
    analyseSamples(*d.state, x, 0);
    analyseSamples(*d.state, x, -5);
    EXPECT_EQ(std::memcmp(before.get(), d.state.get(), sizeof(AnalysisFrameState)), 0);
}

// One second of 220 Hz must make lane 45 (note 45 + 12 = 57) the loudest lane and the current
// note.
TEST(NoteDetectorTest, A220HzSineIsNote57)
{
    Detector d;
    const auto x = tone(44100, 220.0);
    analyseSamples(*d.state, x.data(), static_cast<std::int32_t>(x.size()));
    EXPECT_EQ(d.state->currentNote, 57);
    for (int i = 0; i < AnalysisFrameState::kLanes; ++i)
    {
        if (i != 45)
        {
            EXPECT_LT(d.state->smoothedLevel[i], d.state->smoothedLevel[45]) << "lane " << i;
        }
    }
}

// 61 x 32 = 1952 samples give exactly 61 decisions, and all of them keep the start note 12.
TEST(NoteDetectorTest, NoteHoldsForTheFirst61Decisions)
{
    Detector d;
    const auto x = tone(44100, 440.0);
    analyseSamples(*d.state, x.data(), 61 * 32);
    EXPECT_EQ(d.state->currentNote, 12);
    EXPECT_EQ(d.state->decisionsSinceChange, 61u);
    // The 62nd decision may change it: blocks of any length keep the 32-sample clock.
    for (int i = 0; i < 32 * 200; i += 7)
        analyseSamples(*d.state, x.data() + 61 * 32 + i, 7);
    EXPECT_EQ(d.state->currentNote, 69);
}

// In silence the held level is multiplied by 0.8 once per 32-sample decision: 1 becomes 0.8, then
// 0.64.
TEST(NoteDetectorTest, HeldLevelDecaysInSilence)
{
    Detector d;
    d.state->heldLevel = 1.0f;
    const std::vector<float> silence(64, 0.0f);
    analyseSamples(*d.state, silence.data(), 32);
    EXPECT_FLOAT_EQ(d.state->heldLevel, 0.8f);
    analyseSamples(*d.state, silence.data(), 32);
    EXPECT_FLOAT_EQ(d.state->heldLevel, 0.64f);
    // 0.00009 x 0.8 would be 0.000072, but the result is exactly 0, so tiny held levels are
    // flushed.
    d.state->heldLevel = 0.00009f;
    analyseSamples(*d.state, silence.data(), 32);
    EXPECT_EQ(d.state->heldLevel, 0.0f);
}

// decisionsSinceChange is set to 100 so that the 61-decision hold does not block a change.
TEST(NoteDetectorTest, TiesGoToTheLowerLaneAndSmallLeadsDoNotTakeOver)
{
    Detector d;
    AnalysisFrameState& s = *d.state;
    s.decisionsSinceChange = 100;
    s.smoothedLevel[10] = 3.0f;
    s.smoothedLevel[20] = 3.0f;
    const std::vector<float> silence(32, 0.0f);
    analyseSamples(s, silence.data(), 32);
    // Lanes 10 and 20 tie at 3.0; the lower lane wins, which gives note 10 + 12 = 22.
    EXPECT_EQ(s.currentNote, 22);

    // A louder lane within 0.1 of the current note's level does not take over.
    s.decisionsSinceChange = 100;
    s.heldLevel = 0.0f;
    s.smoothedLevel[30] = 3.05f;
    analyseSamples(s, silence.data(), 32);
    EXPECT_EQ(s.currentNote, 22);
    s.decisionsSinceChange = 100;
    s.heldLevel = 0.0f;
    s.smoothedLevel[30] = 3.2f;
    analyseSamples(s, silence.data(), 32);
    // A lead of 0.2 is enough, so lane 30 takes over as note 42.
    EXPECT_EQ(s.currentNote, 42);
}

// One second of 220 Hz yields between 1 and 16 segments; each is freed by the test.
TEST(WaveSegmentTest, A220HzToneGivesCyclesOf200Samples)
{
    KwSystemInfo info;
    const auto x = tone(44100, 220.0);
    std::vector<WaveSegment*> out;
    EXPECT_EQ(extractSingleCycles(x.data(), x.size(), &info, out), 1);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), 16u);
    // Early cuts may still see the detector's start note; the later ones are one period of note 57.
    const WaveSegment* last = out.back();
    // 200 samples is the period of about 200.45 samples cut to a whole number.
    EXPECT_EQ(last->length, 200u);
    EXPECT_EQ(last->level, 1.0f);
    EXPECT_EQ(last->polarity, 1.0f);
    // The stored samples end with two equal values, so the last sample appears twice.
    EXPECT_EQ(last->samples[199], last->samples[198]);
    for (WaveSegment* s : out)
    {
        delete[] s->samples;
        delete s;
    }
}

TEST(WaveSegmentTest, ShortRecordingsGiveNoCycles)
{
    KwSystemInfo info;
    std::vector<WaveSegment*> out;
    // 12789 samples after collapsing: 2000 silent samples become one, so 14788 samples are not enough.
    std::vector<float> x(2000, 0.0f);
    // The tone supplies 12788 samples and the silence collapses to a single sample, which gives
    // the 12789 samples named above.
    const auto t = tone(12788, 220.0, 0.5);
    std::vector<float> toneAfter(t);
    // Samples of the tone near zero, such as the exact 0 at its start, are raised to 0.01 so that
    // only the leading 2000 samples count as silence.
    for (float& v : toneAfter)
        if (std::fabs(v) < 0.0002f)
            v = 0.01f;
    x.insert(x.end(), toneAfter.begin(), toneAfter.end());
    EXPECT_EQ(extractSingleCycles(x.data(), x.size(), &info, out), 1);
    EXPECT_TRUE(out.empty());
    // One more sample makes n = 12790, which is enough for exactly one cut.
    x.push_back(0.3f);
    extractSingleCycles(x.data(), x.size(), &info, out);
    EXPECT_EQ(out.size(), 1u) << "n = 12790: one cut at 0";
    for (WaveSegment* s : out)
    {
        delete[] s->samples;
        delete s;
    }
    // A null input still returns 1.
    EXPECT_EQ(extractSingleCycles(nullptr, 100, &info, out), 1);
}

// Cuts x into half-wave segments and requires the return value 1.
std::vector<WaveSegment*> halfWaves(const std::vector<float>& x)
{
    std::vector<WaveSegment*> out;
    EXPECT_EQ(splitHalfWaves(x.data(), x.size(), out), 1);
    return out;
}

// Frees each segment's sample array and the segment, then empties the vector so it can be filled
// again.
void release(std::vector<WaveSegment*>& out)
{
    for (WaveSegment* s : out)
    {
        delete[] s->samples;
        delete s;
    }
    out.clear();
}

TEST(WaveSegmentTest, HalfWavesHaveTheirRealLength)
{
    // -1, then 5 positive samples, then negative, then 4 positive, then negative: one record of 5 samples.
    const std::vector<float> x = {-1, 1, 2, 3, 2, 1, -1, -2, 1, 1, 1, 1, -1, -1};
    auto out = halfWaves(x);
    // Crossings at 0/1, 5/6, 7/8 and 11/12: half-waves of 5 (positive), 2 (negative) and 4 (positive).
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->length, 5u);
    // The level is the mean magnitude of the half-wave: (1 + 2 + 3 + 2 + 1) / 5 = 1.8.
    EXPECT_FLOAT_EQ(out[0]->level, 9.0f / 5.0f);
    EXPECT_EQ(out[0]->polarity, -1.0f) << "the sample after a positive half-wave is negative";
    EXPECT_EQ(out[0]->samples[0], 1.0f);
    EXPECT_EQ(out[0]->samples[4], 1.0f);
    EXPECT_EQ(out[0]->samples[5], 1.0f) << "copy of the last sample";
    release(out);
}

// Each case gives an input and how many segments it must yield. The edge cases are empty input, a
// single sample, a half-wave that is never closed, 4-sample versus 5-sample half-waves, an exact
// zero, and a negative half-wave.
TEST(WaveSegmentTest, HalfWaveEdges)
{
    struct Case
    {
        std::vector<float> x;
        std::size_t records;
    } cases[] = {
        {{}, 0},
        {{1.0f}, 0},
        {{-1, 1, 1, 1, 1, 1, 1, 1}, 0},        // the last half-wave is not closed
        {{-1, 1, 1, 1, 1, -1}, 0},             // four samples
        {{-1, 1, 1, 1, 1, 1, -1}, 1},          // five samples
        {{-1, 1, 1, 0, 1, 1, 1, 1, 1, -1}, 1}, // an exact zero is no crossing
        {{1, -1, -1, -1, -1, -1, -1, 1}, 1},   // a negative half-wave
    };
    for (const Case& c : cases)
    {
        auto out = halfWaves(c.x);
        EXPECT_EQ(out.size(), c.records) << c.x.size();
        // Only the negative half-wave case starts above zero; the sample after that half-wave is
        // positive, so its polarity is +1.
        if (c.records == 1 && c.x[0] > 0)
        {
            EXPECT_EQ(out[0]->polarity, 1.0f);
        }
        release(out);
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
