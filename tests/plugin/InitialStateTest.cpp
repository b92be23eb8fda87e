/*
 * Checks the state a newly made instance starts in: the stored value of every value-bound
 * parameter, which records the host sees and which are flagged as switches, the preset-reset list,
 * page-switch and list states, the editor pages shown, and that a step table's copy and paste stay
 * within its own tag across two instances. Each test builds its own client through
 * makeRecordingClient and reads it through recordFor, internals and the lane and table accessors,
 * so no test depends on another's order. Values are compared with EXPECT_EQ, which is exact float
 * equality with no tolerance, so each listed constant must be the very float the instance stores.
 */
#include "tests/plugin/ClientRecorder.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <set>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// One expected pair: a parameter's engine index and the float its record's valuePtr must hold on a
// new instance.
struct Stored
{
    int index;
    float value;
};

// The stored value of every value-bound parameter of a new instance.
const Stored kInitialValues[] = {
    // X-Loop
    {kParamXloopSize, 0.5197f},
    {kParamXloopEnvelope, 1.0f},
    {kParamXloopSizechng, 0.8247f},
    {kParamXloopPitchChng, 0.5f},
    {kParamXloopRelease, 0.01f},
    {kParamXloopAttack, 0.0f},
    {kParamBypassXLoop, 0.5f},
    {kParamXLoopModeListA, 5.0f / 7.0f},
    {kParamXLoopModeListB, 1.0f / 7.0f},
    {kParamXloopSmoothA, 0.0f},
    {kParamXloopSmoothB, 0.0f},
    // Loop
    {kParamLoopDir, 1.0f},
    {kParamLoopSize, 0.4797f},
    {kParamLoopxFade, 0.4998f},
    {kParamLoopMix, 1.0f},
    {kParamLoopDecay, 1.0f},
    {kParamLoopRelease, 0.0f},
    {kParamLoopAttack, 0.0f},
    {kParamBypassLoop, 0.5f},
    {kParamLoopModeListA, 0.0f},
    {kParamLoopModeListB, 0.0f},
    {kParamLoopSmoothA, 0.0f},
    {kParamLoopSmoothB, 0.0f},
    // ScratchLoop
    {kParamScratchFWD, 0.2498f},
    {kParamScratchMix, 1.0f},
    {kParamScratchSize, 0.7f},
    {kParamScratchBwdSlope, 0.6897f},
    {kParamScratchBWD, 0.3349f},
    {kParamScratchFwdSlope, 0.6336f},
    {kParamScratchRelease, 0.0f},
    {kParamScratchAttack, 0.0f},
    {kParamBypassScratchLoop, 0.5f},
    {kParamScratchLoopModeListA, 2.0f / 7.0f},
    {kParamScratchLoopModeListB, 0.0f},
    {kParamScratchSmoothA, 0.02f},
    {kParamScratchSmoothB, 0.0f},
    // Reverse
    {kParamReversSize, 0.7299f},
    {kParamReversMix, 1.0f},
    {kParamReversXfade, 0.4894f},
    {kParamReverseDecay, 1.0f},
    {kParamReverseRelease, 0.0f},
    {kParamReverseAttack, 0.0f},
    {kParamBypassReverse, 0.5f},
    {kParamReverseModeListA, 0.8f},
    {kParamReverseModeListB, 0.0f},
    {kParamReverseSmoothA, 0.0f},
    {kParamReverseSmoothB, 0.0f},
    // Stretch
    {kParamStretchSpeed, 0.5148f},
    {kParamStretchMix, 1.0f},
    {kParamStretchGrains, 0.199f},
    {kParamStretchFade, 0.4946f},
    {kParamStretchRelease, 0.0f},
    {kParamStretchAttack, 0.0f},
    {kParamBypassStretch, 0.5f},
    {kParamStretchSnap, 0.5f},
    {kParamStretchModeListA, 0.0f},
    {kParamStretchModeListB, 0.0f},
    {kParamStretchSmoothA, 0.0f},
    {kParamStretchSmoothB, 0.0f},
    // Vinyl
    {kParamVinylSpeed, 0.3998f},
    {kParamStopMix, 1.0f},
    {kParamVinylSize, 0.2796f},
    {kParamVinylSlope, 0.685f},
    {kParamStopRelease, 0.0f},
    {kParamStopAttack, 0.005f},
    {kParamBypassVinyl, 0.5f},
    {kParamVinylModeListA, 0.0f},
    {kParamVinylModeListB, 0.0f},
    {kParamVinylSmoothA, 0.04f},
    {kParamVinylSmoothB, 0.1296f},
    // Tonal-Delay
    {kParamTonalTune, 0.284248f},
    {kParamTonalFeed, 0.9096f},
    {kParamTonalWidth, 0.505f},
    {kParamTonalMix, 0.3899f},
    {kParamTonalHP, 0.1699f},
    {kParamTonalLevel, 0.829943f},
    {kParamTonalRelease, 0.06f},
    {kParamTonalAttack, 0.2897f},
    {kParamBypassTonalDelay, 0.5f},
    {kParamTonalDelayModeListA, 0.0f},
    {kParamTonalDelayModeListB, 0.0f},
    {kParamTonalSmoothA, 0.0f},
    {kParamTonalSmoothB, 0.0499f},
    // Stutter
    {kParamStutterTempo, 0.666667f},
    {kParamStutterMix, 0.9989f},
    {kParamStutterDecay, 0.009999f},
    {kParamStutterAttackKnob, 0.0f},
    {kParamStutterRelease, 0.0f},
    {kParamStutterAttack, 0.0f},
    {kParamBypassStutter, 0.5f},
    {kParamInitStutter, 0.0f},
    {kParamStutterModeListA, 0.0f},
    {kParamStutterModeListB, 0.0f},
    {kParamStutterSmoothA, 0.0f},
    {kParamStutterSmoothB, 1.0f},
    // Crush
    {kParamCrushBit, 0.155f},
    {kParamCrushReduce, 0.5f},
    {kParamCrushMix, 1.0f},
    {kParamCrushDistort, 0.0f},
    {kParamCrushRelease, 0.0f},
    {kParamCrushAttack, 0.0f},
    {kParamBypassCrush, 0.5f},
    {kParamCrushModeListA, 0.0f},
    {kParamCrushModeListB, 0.0f},
    {kParamCrushSmoothA, 0.0f},
    {kParamCrushSmoothB, 0.0f},
    // Filter
    {kParamFilterReso, 0.6393f},
    {kParamFilterCutoff, 0.0f},
    {kParamFilterMix, 1.0f},
    {kParamFilterAttackKnob, 0.0f},
    {kParamFilterDecay, 0.6448f},
    {kParamFilterPeak, 0.35f},
    {kParamFilterRelease, 0.0f},
    {kParamFilterAttack, 0.0f},
    {kParamBypassFilter, 0.5f},
    {kParamEnvMode, 0.0f},
    {kParamFilterModeListA, 0.0f},
    {kParamFilterModeListB, 0.0f},
    {kParamFilterSmoothA, 0.0f},
    {kParamFilterSmoothB, 0.1296f},
    // Phaser
    {kParamPhaserRate, 0.3849f},
    {kParamPhaserDepth, 0.4899f},
    {kParamPhaserFeed, 0.51f},
    {kParamPhaserStages, 1.0f},
    {kParamPhaserMix, 1.0f},
    {kParamPhaserWidth, 0.7776f},
    {kParamPhaserRelease, 0.01f},
    {kParamPhaserAttack, 0.0f},
    {kParamBypassPhaser, 0.5f},
    {kParamPhaserModeListA, 0.0f},
    {kParamPhaserModeListB, 0.0f},
    {kParamPhaserSmoothA, 0.0f},
    {kParamPhaserSmoothB, 0.2298f},
    // Chorus
    {kParamChorusRate, 0.19f},
    {kParamChorusDepth, 0.4994f},
    {kParamChorusMix, 0.4299f},
    {kParamChorusWidth, 0.2316f},
    {kParamChorusFeed, 0.4998f},
    {kParamChorusRelease, 0.0f},
    {kParamChorusAttack, 0.0f},
    {kParamBypassChorus, 0.5f},
    {kParamChorusModeListA, 0.0f},
    {kParamChorusModeListB, 0.0f},
    {kParamChorusSmoothA, 0.0f},
    {kParamChorusSmoothB, 0.0f},
    // Delay
    {kParamDelayLeft, 0.7037f},
    {kParamDelayFeed, 0.2588f},
    {kParamDelayDiff, 0.4881f},
    {kParamDelayMix, 0.4199f},
    {kParamDelayWidth, 1.0f},
    {kParamDelayDryLev, 1.0f},
    {kParamDelayRelease, 1.0f},
    {kParamDelayAttack, 0.0f},
    {kParamBypassDelay, 0.5f},
    {kParamDelayModeListA, 0.0f},
    {kParamDelayModeListB, 0.0f},
    {kParamDelaySmoothA, 0.0f},
    {kParamDelaySmoothB, 0.0f},
    // Reverb
    {kParamReverbRoom, 0.7198f},
    {kParamReverbWidth, 0.5068f},
    {kParamReverbDamp, 0.7044f},
    {kParamReverbMix, 0.2642f},
    {kParamReverbHP, 0.1444f},
    {kParamReverbDryLevel, 1.0f},
    {kParamReverbRelease, 0.0f},
    {kParamReverbAttack, 0.0f},
    {kParamBypassReverb, 0.5f},
    {kParamReverbModeListA, 0.0f},
    {kParamReverbModeListB, 0.0f},
    {kParamReverbSmoothA, 0.0f},
    {kParamReverbSmoothB, 0.0f},
    // Globals and switches
    {kParamMasterLevel, 0.50475f},
    {kParamGlobalWet, 1.0f},
    {kParamSwing, 0.0f},
    {kParamRstMidi, 0.5f},
    {kParamBypass, 0.5f},
    {kParamPowerLaw, 0.0f},
    {kParamRetrigger, 0.5f},
    {kParamChaos, 0.0f},
    {kParamReverbAbSwitch, 0.0f},
    {kParamPhaserAbSwitch, 0.0f},
    {kParamChorusAbSwitch, 0.0f},
    {kParamDelayAbSwitch, 0.0f},
    {kParamCrushAbSwitch, 0.0f},
    {kParamTonalDelayAbSwitch, 0.0f},
    {kParamStutterAbSwitch, 0.0f},
    {kParamLoopAbSwitch, 0.0f},
    {kParamReverseAbSwitch, 0.0f},
    {kParamStretchAbSwitch, 0.0f},
    {kParamVinylMode, 0.0f},
    {kParamVinylAbSwitch, 0.0f},
    {kParamScratchLoopAbSwitch, 0.5f},
    {kParamFilterType, 0.75f},
    {kParamFilterAbSwitch, 0.0f},
    {kParamFilterVm, 0.0f},
    {kParamPatternOctave, 0.5f},
    {kParamXLoopAbSwitch, 0.5f},
};
} // namespace

// Walks kInitialValues in order; each entry must name a record with a value pointer holding
// exactly the listed value, and host-visible entries must share that pointer with the host's
// record.
TEST(InitialState, EveryStoredValueOfANewInstance)
{
    auto c = makeRecordingClient();
    std::set<int> seen;
    for (const Stored& s : kInitialValues)
    {
        // insert returns false for an index already seen, so the table cannot list one parameter
        // twice with two different values and let the later one pass unnoticed.
        ASSERT_TRUE(seen.insert(s.index).second) << s.index;
        KwParamRecord* record = c->recordFor(s.index);
        ASSERT_NE(record, nullptr) << s.index;
        ASSERT_NE(record->valuePtr, nullptr) << s.index;
        // The record's name is streamed after the index so that a failing entry can be found by
        // name in the output.
        EXPECT_EQ(record->valuePtr->load(), s.value) << s.index << " " << record->name;
        // Only indices below kHostParamCount are looked up in hostParamRecords, the same range the
        // next test walks; above it a parameter has an engine record alone.
        if (s.index < kHostParamCount)
        {
            // Host and engine records must point at one stored value, so a value set through
            // either is read the same through the other.
            EXPECT_EQ(internals(c).hostParamRecords[s.index]->valuePtr, record->valuePtr);
        }
    }
    // "XloopMix" holds 1 until the X-Loop B list hands it table B's first output at the re-application.
    EXPECT_EQ(kParamDefs[findParamDef(kParamXloopMix)].defaultValue, 1.0f);
    // Compared with table B's live output rather than a constant, so this holds whatever that
    // first output is.
    EXPECT_EQ(c->recordFor(kParamXloopMix)->valuePtr->load(), c->tablesOf(kLaneXLoop).side[1].tableOutput.load());
    // The 28 randomise buttons.
    for (int lane = 0; lane < kLaneCount; ++lane)
        for (int index : {kLaneDefs[lane].randomiseButtonA, kLaneDefs[lane].randomiseButtonB})
            EXPECT_EQ(c->recordFor(index)->valuePtr->load(), 0.0f) << index;
    // Object-bound: pattern keys, step length and lane list chunks.
    EXPECT_EQ(c->patternSelect().patternKeysLastValue().load(), 0.0f);
    // Object-bound values have no entry in kInitialValues and are checked here on their owners:
    // all three start at 0.
    EXPECT_EQ(c->transport().stepLengthValue().load(), 0.0f);
    EXPECT_EQ(c->laneSelection().laneListValue().load(), 0.0f);
    // The mix's level matches 2 × 0.50475, the stored master level listed above, rather than the
    // stored value itself.
    EXPECT_EQ(c->globalMix().masterLevel, 1.0095f);
    // With the stored retrigger value at 0.5 the transport starts on the low factor.
    EXPECT_EQ(c->transport().retriggerFactor(), kRetriggerFactorLow);
}

// Checks how records are wired: host index to engine index, which records carry the switch flag,
// and the three records a preset load resets.
TEST(InitialState, HostParametersSwitchFlagsAndResetList)
{
    auto c = makeRecordingClient();
    for (int i = 0; i < kHostParamCount; ++i)
    {
        ASSERT_NE(internals(c).hostParamRecords[i], nullptr) << i;
        // Host parameter i maps to engine index i, so a host index can be used directly as an
        // engine index.
        EXPECT_EQ(internals(c).hostParamRecords[i]->engineIndex, i);
    }
    EXPECT_TRUE(internals(c).hostParamRecords[kParamBypassXLoop]->isSwitch());
    EXPECT_FALSE(internals(c).hostParamRecords[kParamXloopSize]->isSwitch());
    // The lane select and the learn menu have no record at all, so recordFor gives null for them.
    EXPECT_EQ(c->recordFor(kParamLaneSelect), nullptr);
    EXPECT_EQ(c->recordFor(kParamLearnMenu), nullptr);

    std::set<int> switches = {kParamInitStutter, kParamStretchSnap, kParamEnvMode,   kParamRstMidi,
                              kParamBypass,      kParamPowerLaw,    kParamRetrigger, kParamChaos};
    for (int k = kParamFirstLaneSwitch; k <= kParamLastLaneSwitch; ++k)
        switches.insert(k);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        switches.insert(kLaneDefs[lane].randomiseButtonA);
        switches.insert(kLaneDefs[lane].randomiseButtonB);
    }
    // The set reaches 50 only if its parts do not overlap: eight named switches plus 28 randomise
    // buttons leave 14 for the lane switch range; a shared index would shrink the count and fail
    // here.
    ASSERT_EQ(switches.size(), 50u);
    std::set<int> flagged;
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        // Collected by engine index over all kParamRecordCount records, so the comparison below
        // fails both for a switch left unflagged and for a flagged record that is no switch.
        if (c->records()[i].isSwitch())
            flagged.insert(c->records()[i].engineIndex);
        if (c->records()[i].valuePtr)
        {
            // Every record that stores a value must be of kind 1; the name is printed to find the
            // offender.
            EXPECT_EQ(c->records()[i].kind, 1) << c->records()[i].name;
        }
    }
    EXPECT_EQ(flagged, switches);

    // The reset list is checked in order, so its order is part of what this pins down.
    ASSERT_EQ(internals(c).presetResetRecords.size(), 3u);
    // The retrigger reset goes to 1 although a new instance stores 0.5, so a preset load and a new
    // instance do not leave it the same.
    const Stored resets[] = {{kParamPowerLaw, 0.0f}, {kParamRetrigger, 1.0f}, {kParamGlobalWet, 1.0f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->engineIndex, resets[i].index);
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->defaultValue, resets[i].value);
        // All three resets belong to section 0.
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->resetSection, 0);
    }
}

// Checks the states a new instance's switches, lane page, editor pages and table selections settle
// in once its stored values are applied.
TEST(InitialState, SwitchStatesListOptionsAndPageMask)
{
    auto c = makeRecordingClient();
    // Switches at 0.5 are on once applied; the filter type starts on its last state.
    for (int index = kParamReverbAbSwitch; index <= kParamXLoopAbSwitch; ++index)
    {
        // The lane select and the filter type are skipped because they are checked on their own
        // below.
        if (index == kParamLaneSelect || index == kParamFilterType)
            continue;
        PageSwitch* sw = c->pageSwitchFor(index);
        ASSERT_NE(sw, nullptr) << index;
        // Exactly these three start on, matching their stored 0.5 in kInitialValues; every other
        // switch in the range is stored at 0.
        const int32_t on =
            (index == kParamScratchLoopAbSwitch || index == kParamPatternOctave || index == kParamXLoopAbSwitch) ? 1
                                                                                                                 : 0;
        EXPECT_EQ(sw->state, on) << index;
        EXPECT_EQ(sw->stateValue.load(), static_cast<float>(on)) << index;
    }
    // The filter type's stored 0.75 selects state 3, and the filter lane's third value then reads
    // 0.6.
    EXPECT_EQ(c->laneSwitches().filterTypeSelector.state, 3);
    EXPECT_FLOAT_EQ(c->lanes()[kLaneFilter].effect->values[2], 0.6f);
    // The lane selection replaced the start value 1/14 with X-Loop's, the lane under the stored list position.
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, kLaneXLoop);
    // The page switch holds 0, X-Loop's value, not the 1/14 it started from.
    EXPECT_EQ(c->laneSwitches().lanePageSwitch.value.load(), 0.0f);

    // Main page, X-Loop's panel, its table B page (state 1) and the pattern keys: nothing else.
    std::vector<int> shown;
    // Pages 0 to 127 are scanned, and the list must match exactly, so a page shown beyond the four
    // expected fails too.
    for (int page = 0; page < 128; ++page)
        if (c->testEditorPage(page))
            shown.push_back(page);
    EXPECT_EQ(shown, (std::vector<int>{0, 14, 17, 45}));

    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwKnobTableBlock& t = c->tablesOf(lane);
        // Side A's target differs only for X-Loop (5), Reverse (4) and ScratchLoop (2); side B's
        // only for X-Loop (1); every other lane starts at option 0 on both sides.
        const int a = lane == kLaneXLoop ? 5 : lane == kLaneReverse ? 4 : lane == kLaneScratchLoop ? 2 : 0;
        const int b = lane == kLaneXLoop ? 1 : 0;
        EXPECT_EQ(t.side[0].targetSelectInt, a) << lane;
        EXPECT_EQ(t.side[0].targetSelect.load(), static_cast<float>(a));
        EXPECT_EQ(t.side[1].targetSelectInt, b) << lane;
        EXPECT_EQ(t.side[1].targetSelect.load(), static_cast<float>(b));
        // Rows from the A/B switches: ScratchLoop and X-Loop show table B.
        const bool showsB = lane == kLaneScratchLoop || lane == kLaneXLoop;
        // The row values are complements: 1 on side A and 0 on side B for a lane showing table A,
        // the reverse for the two showing table B.
        EXPECT_EQ(t.side[0].tableRow, showsB ? 0.0f : 1.0f) << lane;
        EXPECT_EQ(t.side[1].tableRow, showsB ? 1.0f : 0.0f) << lane;
    }
}

// Copy keys are shared by the same side of the same lane across instances and differ between
// sides, so a paste only takes what a table of the same tag copied.
TEST(InitialState, StepTablePastesOnlyIntoItsOwnTagAcrossInstances)
{
    auto first = makeRecordingClient();
    auto second = makeRecordingClient();
    KwTableXY& source = *first->tablesOf(kLaneChorus).side[0].table;
    KwTableXY& same = *second->tablesOf(kLaneChorus).side[0].table;
    KwTableXY& other = *second->tablesOf(kLaneChorus).side[1].table;
    // The same side of the same lane shares a key across instances; table A and table B of one
    // lane do not.
    EXPECT_EQ(source.copyKey, same.copyKey);
    EXPECT_NE(source.copyKey, other.copyKey);

    // Give table B's tag its own copy first, so that a paste into B could only change B through A's copy.
    other.setValue(4, 0.125f);
    // Copying B's own value before A's copy means B's paste has a copy of its tag to take; without
    // it, a paste that reached A's copy could not be told apart from one that did nothing.
    other.copy(0, 0);
    source.setValue(4, 0.875f);
    source.copy(0, 0);
    same.paste(0, 0);
    other.paste(0, 0);
    // The second instance's table A took the first instance's 0.875, while table B kept its own
    // 0.125.
    EXPECT_EQ(same.getCurrentRowValue(4), 0.875f);
    EXPECT_EQ(other.getCurrentRowValue(4), 0.125f);
}

} // namespace KW_TEST_FILE_ID
