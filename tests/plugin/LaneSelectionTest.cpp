#include "tests/plugin/ClientRecorder.h"

#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <limits>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void clearRows(KwUniClient& c)
{
    for (int index = kParamFirstLaneRow; index <= kParamLastLaneRow; ++index)
        if (index != kParamLoopBar)
            c.setParameter(index, 0.0f);
}

int lastLaneSent(const KwRecordingClient& c)
{
    for (int i = c.count - 1; i >= 0; --i)
        if (c.calls[static_cast<std::size_t>(i)].index == kParamLaneSelect)
            return static_cast<int>(c.calls[static_cast<std::size_t>(i)].value * 13.0f + 0.5f);
    return -100;
}
} // namespace

TEST(StepLength, ValueSelectsStepsPerBeat)
{
    auto c = makeRecordingClient();
    struct Case
    {
        float value;
        int index;
        float stepsPerBeat;
    };
    const Case cases[] = {
        {0.0f, 0, 8.0f},  {0.1f, 0, 8.0f}, {1.0f / 6.0f, 1, 4.0f}, {0.3f, 1, 4.0f},    {2.0f / 6.0f, 2, 3.0f},
        {0.45f, 2, 3.0f}, {0.5f, 3, 2.0f}, {0.6f, 3, 2.0f},        {0.7f, 4, 1.3333f}, {0.8f, 4, 1.3333f},
        {0.85f, 5, 1.0f}, {1.0f, 5, 1.0f}, {1.7f, 5, 1.0f},        {kInf, 5, 1.0f},    {-0.2f, 0, 8.0f},
        {-kInf, 0, 8.0f}, {kNaN, 0, 8.0f},
    };
    for (const Case& k : cases)
    {
        c->setParameter(kParamTempo, k.value);
        EXPECT_EQ(c->transport().stepLengthIndex().load(), static_cast<float>(k.index)) << k.value;
        EXPECT_EQ(c->transport().stepsPerBeat(), k.stepsPerBeat) << k.value;
        if (k.value == k.value)
        {
            EXPECT_EQ(c->transport().stepLengthValue().load(), k.value);
            EXPECT_EQ(c->transport().stepAreaX().load(), k.value);
        }
    }
}

TEST(StepLength, StepTimingAtTheNamedFigures)
{
    auto c = makeRecordingClient();
    // 120 bpm at 44100 Hz with a 200-frame tick.
    c->systemInfo().setControlTick(200);
    c->setSampleRate(44100.0f);
    ASSERT_EQ(c->systemInfo().samplesPerBeat, 22050.0f);
    c->setParameter(kParamSwing, 0.5f);
    c->midi().setNoteGate(true);
    c->setParameter(kParamTempo, 1.0f / 6.0f);
    EXPECT_EQ(c->transport().stepsPerBeat(), 4.0f);
    EXPECT_EQ(c->transport().samplesPerStep(), 5512.5f);
    EXPECT_EQ(c->transport().stepsPerSecond(), 8.0f);
    EXPECT_NEAR(c->transport().stepsPerTick(), 0.03628f, 1e-5f);
    EXPECT_EQ(c->transport().stepsPerTick(), (200.0f / 44100.0f) * 8.0f);
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), c->transport().stepsPerTick());
    EXPECT_EQ(c->transport().swingSamples(), 5512.5f * c->transport().swingAmount());
    EXPECT_EQ(c->transport().swingDelayTicks(), c->transport().swingSamples() / 400.0f);
    c->midi().setNoteGate(false);
    c->setParameter(kParamTempo, 0.0f);
    EXPECT_EQ(c->transport().samplesPerStep(), 22050.0f / 8.0f);
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), 0.0f);
}

TEST(LaneSelection, RowsAndListPickTheLane)
{
    auto c = makeRecordingClient();
    // Each row alone selects its own lane (X-Loop's weight 1.001 truncates to 0).
    const int rowOfLane[kLaneCount] = {kParamXLoopRow,   kParamLoopRow,   kParamScratchLoopRow, kParamReverseRow,
                                       kParamStretchRow, kParamVinylRow,  kParamTonalDelayRow,  kParamStutterRow,
                                       kParamCrushRow,   kParamFilterRow, kParamPhaserRow,      kParamChorusRow,
                                       kParamDelayRow,   kParamReverbRow};
    // From Reverb up, so that every lane differs from the one before (a new instance shows X-Loop).
    for (int lane = kLaneCount - 1; lane >= 0; --lane)
    {
        clearRows(*c);
        c->startRecording();
        c->setParameter(rowOfLane[lane], 1.0f);
        EXPECT_EQ(c->laneSelection().rowSum(), lane == 0 ? 1.001f : static_cast<float>(lane + 1));
        EXPECT_EQ(lastLaneSent(*c), lane) << lane;
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, lane);
        EXPECT_EQ(c->laneSelection().selectedLaneMarkerY().load(),
                  (static_cast<float>(lane) * (1.0f / 14.0f)) * 252.0f);
        EXPECT_EQ(c->lanes()[lane].rowValue.load(), 1.0f);
    }

    // "filter" alone: sum 10, lane 9, 9/13 to the lane page switch.
    clearRows(*c);
    c->setParameter(kParamFilterRow, 1.0f);
    EXPECT_EQ(c->laneSelection().rowSum(), 10.0f);
    EXPECT_EQ(c->laneSelection().sentLaneValue(), 9.0f * (1.0f / 13.0f));
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, 9);

    // "loop" and "reverse" together: sum 6, Vinyl.
    clearRows(*c);
    c->setParameter(kParamLoopRow, 1.0f);
    c->setParameter(kParamReverseRow, 1.0f);
    EXPECT_EQ(c->laneSelection().rowSum(), 6.0f);
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, kLaneVinyl);

    // All rows back to 0: the selection stays on the last positive sum.
    clearRows(*c);
    EXPECT_EQ(c->laneSelection().rowSum(), 0.0f);
    EXPECT_EQ(c->laneSelection().lastPositiveRowSum(), 4.0f); // only "reverse" left before the last row went
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, kLaneReverse);

    // The list at half height wins although the rows did not change.
    c->setParameter(kParamFilterRow, 1.0f);
    c->laneSelection().laneListY().store(0.5f);
    c->startRecording();
    c->setParameter(kParamMouseArea, 0.25f);
    EXPECT_EQ(c->laneSelection().laneListValue().load(), 0.25f);
    EXPECT_EQ(c->laneSelection().listSource(), 13.999f * 0.5f + 1.0f);
    EXPECT_EQ(lastLaneSent(*c), kLaneTonalDelay);

    // The same lane again sends nothing.
    c->startRecording();
    c->setParameter(kParamMouseArea, 0.25f);
    c->setParameter(kParamFilterRow, 1.0f);
    EXPECT_EQ(c->callsOf(kParamLaneSelect), 0);
}

// The editor pointing at the list makes its next value a new proposal, also at the position it proposed before and
// after a row proposed another lane; the list's value applied again without it (a loaded state's) takes nothing back.
TEST(LaneSelection, PointingAtTheListProposesItsLaneAgain)
{
    auto c = makeRecordingClient();
    clearRows(*c);
    const struct
    {
        const char* what;
        int index;  // the parameter set
        bool point; // the editor points at the list at half height first
        int lane;   // selected afterwards
    } steps[] = {
        {"the list", kParamMouseArea, true, kLaneTonalDelay},
        {"a row", kParamFilterRow, false, kLaneFilter},
        {"the list's value again", kParamMouseArea, false, kLaneFilter},
        {"the list, pointed at again", kParamMouseArea, true, kLaneTonalDelay},
    };
    for (const auto& k : steps)
    {
        if (k.point)
            c->laneSelection().pointAtList(0.5f);
        c->setParameter(k.index, k.index == kParamMouseArea ? 0.25f : 1.0f);
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, k.lane) << k.what;
    }
}

// Click positions outside the list and values no caller sends never select a lane outside 0..13.
TEST(LaneSelection, SelectedLaneStaysInsideTheChain)
{
    auto c = makeRecordingClient();
    struct Case
    {
        float y;
        int lane;
    };
    const Case cases[] = {{0.0f, 0}, {0.999f, 13}, {1.0f, 13}, {5.0f, 13}, {1e30f, 13}, {kInf, 13}};
    for (const Case& k : cases)
    {
        c->laneSelection().laneListY().store(k.y);
        c->setParameter(kParamMouseArea, 0.0f);
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, k.lane) << k.y;
        EXPECT_EQ(c->laneSelection().sentLaneValue(), static_cast<float>(k.lane) * (1.0f / 13.0f));
    }
    // Negative and NaN positions fall back on the last positive row sum (none yet: nothing is sent).
    auto fresh = makeRecordingClient();
    clearRows(*fresh);
    for (float y : {-0.5f, -1e30f, kNaN})
    {
        fresh->startRecording();
        fresh->laneSelection().laneListY().store(y);
        fresh->setParameter(kParamMouseArea, 0.0f);
        EXPECT_EQ(fresh->callsOf(kParamLaneSelect), 0) << y;
        EXPECT_GE(fresh->laneSwitches().lanePageSwitch.state, 0);
        EXPECT_LE(fresh->laneSwitches().lanePageSwitch.state, 13);
    }
    fresh->setParameter(kParamDelayRow, 1.0f);
    fresh->setParameter(kParamDelayRow, 0.0f);
    fresh->laneSelection().laneListY().store(-2.0f);
    fresh->setParameter(kParamMouseArea, 0.0f);
    EXPECT_EQ(fresh->laneSwitches().lanePageSwitch.state, kLaneDelay);
    // Rows with values no caller sends.
    for (float v : {-1.0f, kNaN, 1e30f, -kInf})
    {
        fresh->setParameter(kParamCrushRow, v);
        EXPECT_GE(fresh->laneSwitches().lanePageSwitch.state, 0) << v;
        EXPECT_LE(fresh->laneSwitches().lanePageSwitch.state, 13) << v;
    }
}

TEST(LaneSelection, ConstructionSelectsTheListLaneWithoutALaneBelowZero)
{
    auto c = makeRecordingClient();
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, kLaneXLoop);
    EXPECT_TRUE(c->testEditorPage(14));
    // The re-application passes through "no lane" (rows at 0 before the list); the page switch never sees it.
    c->startRecording();
    c->updateTimingCoefficients(0);
    for (int i = 0; i < c->count; ++i)
    {
        if (c->calls[static_cast<std::size_t>(i)].index == kParamLaneSelect)
        {
            EXPECT_GE(c->calls[static_cast<std::size_t>(i)].value, 0.0f);
        }
    }
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, kLaneXLoop);
    EXPECT_EQ(c->laneSelection().selectedLaneMarkerY().load(), 0.0f);
}

TEST(PatternSwitch, StateChoosesTheRowEveryLanePlays)
{
    auto c = makeRecordingClient();
    c->setParameter(kParamPatternKeys, 7.0f / 12.0f);
    ASSERT_EQ(c->patternSelect().currentPattern, 7.0f);
    struct Case
    {
        float value;
        float row;
        float display;
        bool page45;
    };
    const Case cases[] = {{0.0f, 0, 0, false},  {1.0f, 7, 8, true},  {0.4994f, 0, 0, false}, {0.4995f, 7, 8, true},
                          {-3.0f, 0, 0, false}, {kNaN, 0, 0, false}, {9.0f, 7, 8, true}};
    for (const Case& k : cases)
    {
        c->setParameter(kParamPatternOctave, k.value);
        EXPECT_EQ(c->patternSelect().patternRow, k.row) << k.value;
        EXPECT_EQ(c->patternSelect().patternDisplay.load(), k.display) << k.value;
        EXPECT_EQ(c->testEditorPage(45), k.page45) << k.value;
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            EXPECT_EQ(c->laneSteps(lane)->currentPattern.load(), static_cast<uint64_t>(k.row));
            EXPECT_EQ(c->tablesOf(lane).side[0].table->getCurrentRowIndex(), static_cast<uint64_t>(k.row));
            EXPECT_EQ(c->tablesOf(lane).side[1].table->getCurrentRowIndex(), static_cast<uint64_t>(k.row));
        }
        // The loop bar is not a lane: it keeps its own pattern.
        EXPECT_EQ(c->transport().loopRange()->currentPattern.load(), 0u);
    }
}

TEST(LaneSelection, CasesAllocateNothing)
{
    auto c = makeRecordingClient();
    KwAllocationGuard guard;
    for (int round = 0; round < 3; ++round)
    {
        c->setParameter(kParamTempo, 0.2f * static_cast<float>(round));
        for (int index = kParamFirstLaneRow; index <= kParamLastLaneRow; ++index)
            c->setParameter(index, round == 1 ? 1.0f : 0.0f);
        c->laneSelection().laneListY().store(0.3f * static_cast<float>(round));
        c->setParameter(kParamMouseArea, 0.1f);
        c->setParameter(kParamPatternOctave, round == 2 ? 0.0f : 1.0f);
    }
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
