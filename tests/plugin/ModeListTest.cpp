/*
 * Checks how each effect lane's mode-list and smoothing parameters are decoded and routed. A
 * mode-list value becomes an option index for the lane's side A or side B table. The table's
 * output is written into the slot of the selected option. combineTableSlots then hands the most
 * recently changed slot to that option's knob through the parameter dispatch, which the recording
 * client counts. Smoothing parameters come in A/B pairs per lane and set a glide time in
 * milliseconds.
 */
#include "tests/plugin/ClientRecorder.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int multiplierOf(int lane)
{
    // X-Loop divides its range by 7 although its options run only 0..5. Every other lane divides
    // by its slot count.
    return lane == kLaneXLoop ? 7 : kLaneDefs[lane].slotCount;
}

// The value the editor's menu sends for option n.
float editorValue(int lane, int n)
{
    const int k = multiplierOf(lane);
    // Each step is slightly above 1/k, so option n lands just above n/k. For Reverb, n = 2 gives
    // 0.33335334 against 2/6 ≈ 0.3333333.
    const float step = k == 6 ? 0.16667667f : (k == 5 ? 0.20001f : 0.14286715f);
    return static_cast<float>(n) * step;
}

int32_t selectedOption(KwUniClient& c, int lane, int table)
{
    const KwKnobTableBlock& t = c.tablesOf(lane);
    // The integer option currently chosen on the given side.
    return t.side[table].targetSelectInt;
}
} // namespace

// List A of each lane has an even index from 434 to 460, and list B sits at A + 1. Entries for
// options 1..last give the knob each option drives.
TEST(ModeLists, LaneTableMatchesTheListIndicesAndOptions)
{
    struct Row
    {
        int lane;
        int listA;
        int lastOption;
        int multiplier;
        int knobs[6];
    };
    const Row rows[] = {
        {kLaneReverb, 434, 5, 6, {72, 67, 68, 69, 70}},     {kLanePhaser, 436, 5, 6, {55, 50, 52, 53, 54}},
        {kLaneChorus, 438, 5, 6, {60, 56, 57, 58, 59}},     {kLaneDelay, 440, 5, 6, {66, 61, 62, 63, 64}},
        {kLaneCrush, 442, 4, 5, {43, 40, 41, 42}},          {kLaneTonalDelay, 444, 6, 7, {35, 30, 31, 32, 33, 34}},
        {kLaneStutter, 446, 4, 5, {39, 36, 37, 38}},        {kLaneLoop, 448, 5, 6, {11, 7, 8, 9, 10}},
        {kLaneReverse, 450, 4, 5, {21, 18, 19, 20}},        {kLaneStretch, 452, 4, 5, {25, 22, 23, 24}},
        {kLaneVinyl, 454, 4, 5, {29, 26, 27, 28}},          {kLaneScratchLoop, 456, 6, 7, {17, 12, 13, 14, 15, 16}},
        {kLaneFilter, 458, 6, 7, {49, 44, 45, 46, 47, 48}}, {kLaneXLoop, 460, 5, 7, {6, 2, 3, 4, 5}},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(modeListIndexA(row.lane), row.listA) << kLaneDefs[row.lane].name;
        EXPECT_EQ(kLaneDefs[row.lane].slotCount - 1, row.lastOption);
        EXPECT_EQ(multiplierOf(row.lane), row.multiplier);
        for (int option = 1; option <= row.lastOption; ++option)
            EXPECT_EQ(kLaneDefs[row.lane].optionKnobs[option], row.knobs[option - 1]) << option;
    }
}

// Every list, every option: the editor's values and n/k map back to n; the ends of the range and values that no
// caller sends stay inside 0 .. last option.
TEST(ModeLists, ValuesMapToOptionsInsideTheList)
{
    // A value from just above n/k selects n, clamped to 0 .. last. X-Loop's 6/7 and 1 therefore
    // clamp to 5. Infinities go to the ends. NaN and -0 give option 0, while the raw value is
    // stored as given.
    auto c = makeRecordingClient();
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const int last = kLaneDefs[lane].slotCount - 1;
        const float k = static_cast<float>(multiplierOf(lane));
        for (int table = 0; table < 2; ++table)
        {
            // Table 0 is list A and table 1 is list B.
            const int index = modeListIndexA(lane) + table;
            struct Case
            {
                float value;
                int option;
            };
            std::vector<Case> cases = {{0.0f, 0},  {1.0f, last}, {1.5f, last}, {1e30f, last}, {kInf, last},
                                       {-0.2f, 0}, {-1e30f, 0},  {-kInf, 0},   {kNaN, 0},     {-0.0f, 0}};
            for (int n = 0; n <= last; ++n)
            {
                cases.push_back({editorValue(lane, n), n});
                cases.push_back({static_cast<float>(n) / k + 0.0001f, n});
            }
            for (const Case& x : cases)
            {
                c->setParameter(index, x.value);
                const KwKnobTableBlock& t = c->tablesOf(lane);
                EXPECT_EQ(selectedOption(*c, lane, table), x.option) << index << " " << x.value;
                // The selection is kept three ways: as an int, as a float, and as the raw value
                // received.
                EXPECT_EQ(t.side[table].targetSelect.load(), static_cast<float>(x.option));
                const float stored = t.side[table].targetSelectValue.load();
                if (std::isnan(x.value))
                    EXPECT_TRUE(std::isnan(stored));
                else
                    EXPECT_EQ(stored, x.value);
            }
        }
    }
    // The figures named for the lists: Reverb A just above 2/6, X-Loop A from 5/7 up.
    c->setParameter(kParamReverbModeListA, 2.0f / 6.0f + 0.0001f);
    EXPECT_EQ(c->tablesOf(kLaneReverb).side[0].targetSelectInt, 2);
    for (float v : {5.0f / 7.0f, 6.0f / 7.0f, 1.0f})
    {
        c->setParameter(kParamXLoopModeListA, v);
        EXPECT_EQ(c->tablesOf(kLaneXLoop).side[0].targetSelectInt, 5) << v;
    }
}

TEST(ModeLists, SelectionHandsTheTableOutputToItsKnob)
{
    auto c = makeRecordingClient();
    KwKnobTableBlock& t = c->tablesOf(kLaneReverb);
    // Both lists start on option 0, so the selections below are changes.
    c->setParameter(kParamReverbModeListA, 0.0f);
    c->setParameter(kParamReverbModeListB, 0.0f);

    // Table A on "ReverbRoom" (option 2) with output 0.2: the knob is applied through the dispatch at once.
    t.side[0].tableOutput.store(0.2f);
    c->startRecording();
    c->setParameter(kParamReverbModeListA, 2.0f / 6.0f + 0.0001f);
    EXPECT_EQ(t.side[0].targetSlots[2].load(), 0.2f);
    EXPECT_EQ(c->callsOf(kParamReverbRoom, 1), 1);
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.2f);

    // Table B switched to the same knob with output 0.7: B's slot changed last and wins.
    t.side[1].tableOutput.store(0.7f);
    c->setParameter(kParamReverbModeListB, editorValue(kLaneReverb, 2));
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.7f);

    // A's output moves to 0.3 on a tick while B's stays: A's slot changed last now.
    t.side[0].tableOutput.store(0.3f);
    // Writes each table's output into its selected slot, as a tick does, before combining.
    t.side[0].targetSlots[t.side[0].targetSelectInt].store(t.side[0].tableOutput.load());
    t.side[1].targetSlots[t.side[1].targetSelectInt].store(t.side[1].tableOutput.load());
    c->combineTableSlots(kLaneReverb);
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.3f);

    // The same list value again with unchanged outputs re-applies nothing.
    c->startRecording();
    c->setParameter(kParamReverbModeListA, 2.0f / 6.0f + 0.0001f);
    c->setParameter(kParamReverbModeListA, 2.0f / 6.0f + 0.0001f);
    // The two calls record only the list parameter itself, once each, with no knob dispatch.
    EXPECT_EQ(c->count, 2);

    // Both slots changed since the last look: B is examined second and wins.
    t.side[0].targetSlots[2].store(0.1f);
    t.side[1].targetSlots[2].store(0.9f);
    c->combineTableSlots(kLaneReverb);
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.9f);

    // Option 0 writes slot 0 and applies no knob; the knob no longer selected keeps its last value.
    t.side[0].tableOutput.store(0.55f);
    c->startRecording();
    c->setParameter(kParamReverbModeListA, 0.0f);
    EXPECT_EQ(t.side[0].targetSlots[0].load(), 0.55f);
    // Only the list parameter is recorded. Option 0 dispatches no knob.
    EXPECT_EQ(c->count, 1);
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.9f);
    EXPECT_EQ(t.side[0].targetValue, 0.0f);
    EXPECT_EQ(t.side[0].targetTouched, 0.0f);
}

TEST(ModeLists, ListRefreshesOnlyItsOwnTablesRecordingFields)
{
    auto c = makeRecordingClient();
    KwKnobTableBlock& t = c->tablesOf(kLaneDelay);
    KwLane& delay = c->lanes()[kLaneDelay];
    delay.knobs[62 - 61].touched.store(1.0f); // "DelayFeed", option 3
    t.side[0].tableRow = 1.0f;
    t.side[1].targetValue = 0.123f;
    t.side[1].tableTarget = 7.0f;
    // No slot changes, so no knob case runs (it would refresh both tables).
    t.side[0].tableOutput.store(t.side[0].targetSlots[3].load());
    // Only side 0's targetTouched and tableTarget are refreshed. Side 1's preset values must
    // survive.
    c->setParameter(kParamDelayModeListA, editorValue(kLaneDelay, 3));
    EXPECT_EQ(t.side[0].targetTouched, 1.0f);
    EXPECT_EQ(t.side[0].tableTarget, 2.0f);
    EXPECT_EQ(t.side[1].targetValue, 0.123f);
    EXPECT_EQ(t.side[1].tableTarget, 7.0f);
}

// Smoothing pairs run from X-Loop to Reverb, the reverse of the mode-list order. A sits at 73 + 2
// × pair with B right after it, and the glide is 1000 × value ms. The last value 0.5 therefore
// leaves 500 ms.
TEST(ModeLists, SmoothingSlidersSetTheGlideTime)
{
    auto c = makeRecordingClient();
    const int laneOfPair[14] = {kLaneXLoop,  kLaneLoop,       kLaneStretch, kLaneScratchLoop, kLaneReverse,
                                kLaneVinyl,  kLaneTonalDelay, kLaneStutter, kLaneCrush,       kLaneFilter,
                                kLanePhaser, kLaneChorus,     kLaneDelay,   kLaneReverb};
    for (int pair = 0; pair < 14; ++pair)
    {
        const int lane = laneOfPair[pair];
        EXPECT_EQ(kLaneDefs[lane].smoothIndexA, 73 + 2 * pair);
        KwKnobTableBlock& t = c->tablesOf(lane);
        for (const float v : {0.25f, 0.0f, 1.0f, 0.5f})
        {
            c->setParameter(kParamFirstSmoothing + 2 * pair, v);
            EXPECT_EQ(t.side[0].smoothValue.load(), v);
            EXPECT_EQ(t.side[0].smoothMs.load(), 1000.0f * v);
            c->setParameter(kParamFirstSmoothing + 1 + 2 * pair, 1.0f - v);
            EXPECT_EQ(t.side[1].smoothValue.load(), 1.0f - v);
            EXPECT_EQ(t.side[1].smoothMs.load(), 1000.0f * (1.0f - v));
        }
        EXPECT_EQ(t.side[0].smoothMs.load(), 500.0f);
    }
    // Reverb is the last pair, so its A slider at 0.25 gives 250 ms.
    c->setParameter(kParamReverbSmoothA, 0.25f);
    EXPECT_EQ(c->tablesOf(kLaneReverb).side[0].smoothMs.load(), 250.0f);
}

// The mode lists and their routing are re-applied on the audio thread at every tick.
TEST(ModeLists, AudioThreadPathsAllocateNothing)
{
    auto c = makeRecordingClient();
    KwAllocationGuard guard;
    // Each round changes both the outputs (0, 0.1, 0.2) and the list values (0.2, 0.4, 0.6), so
    // slot writes and knob dispatches actually run under the guard.
    for (int round = 0; round < 3; ++round)
    {
        for (int index = kParamFirstModeList; index <= kParamLastModeList; ++index)
        {
            // Two list indices belong to each lane, so (index − first) / 2 picks the lane through
            // kLaneOfBlock.
            c->tablesOf(kLaneOfBlock[(index - kParamFirstModeList) / 2])
                .side[0]
                .tableOutput.store(0.1f * static_cast<float>(round));
            c->setParameter(index, 0.2f * static_cast<float>(round + 1));
        }
        for (int index = kParamFirstSmoothing; index <= kParamLastSmoothing; ++index)
            c->setParameter(index, 0.3f);
        for (int lane = 0; lane < kLaneCount; ++lane)
            c->combineTableSlots(lane);
    }
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
