/*
 * Drives the plug-in's button and switch parameters through setParameter on a recording client and
 * checks what each press and release changes: the stored value and state, table rows, zones of the
 * current pattern, transport flags, mix gains and editor redraw requests. The helpers snapshot a
 * table's current row and add or count zones in whichever pattern a lane's zone container
 * currently selects. Most tests compare a snapshot taken before a press with the state after it,
 * so each case relies on the order press (a value of at least 0.5) then release (0.0). A value
 * below 0.5 that is not 0 is used to show that it does not count as a release.
 */
#include "tests/plugin/ClientRecorder.h"

#include "framework/core/KwRandom.h"
#include "framework/data/KwZone.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Reads getCurrentRowValue for every step from 0 to size()-1, so two snapshots are equal only if
// every step of the current row matches; an empty table gives an empty vector.
std::vector<float> rowValues(KwTableXY& table)
{
    std::vector<float> v;
    for (uint64_t step = 0; step < table.size(); ++step)
        v.push_back(table.getCurrentRowValue(step));
    return v;
}

// Adds one zone covering first..last to the handler of the container's current pattern. The ASSERT
// macros return from this void helper only, so on a failure the calling test carries on unless it
// checks the zone count afterwards.
void addZone(KwZoneHandlerContainer& steps, int first, int last)
{
    KwFloatZoneHandler* handler = steps.handlerAt(steps.currentPattern.load());
    ASSERT_NE(handler, nullptr);
    KwZone* zone = handler->createZone(0);
    ASSERT_NE(zone, nullptr);
    zone->setRange(first, last);
    ASSERT_TRUE(handler->addZone(zone));
}

// Reads currentPattern afresh on each call, so after a pattern switch it counts the zones of the
// new pattern.
int zonesNow(KwZoneHandlerContainer& steps)
{
    return steps.handlerAt(steps.currentPattern.load())->zoneCount();
}
} // namespace

// Pairs each of the 14 global switch indices, and six buttons for each of 14 lanes, with the
// ButtonState it must write, then checks every press value against the stored raw value and the
// truncated state.
TEST(LaneButtons, EveryIndexStoresItsOwnButton)
{
    auto c = makeRecordingClient();
    struct Lane
    {
        int lane;
        // The parameter indices of the lane's six buttons; for Stutter, Loop, Stretch and Filter
        // they are not consecutive in field order, so each one is written out.
        int clear, randomiseA, record, randomiseB, previous, next;
    };
    const Lane lanes[] = {
        {kLaneReverb, 336, 337, 338, 339, 340, 341},  {kLanePhaser, 342, 343, 344, 345, 346, 347},
        {kLaneChorus, 348, 349, 350, 351, 352, 353},  {kLaneDelay, 354, 355, 356, 357, 358, 359},
        {kLaneCrush, 360, 361, 362, 363, 364, 365},   {kLaneTonalDelay, 366, 367, 368, 369, 370, 371},
        {kLaneStutter, 372, 374, 375, 376, 377, 378}, {kLaneLoop, 379, 382, 381, 380, 383, 384},
        {kLaneReverse, 385, 386, 387, 388, 389, 390}, {kLaneStretch, 391, 392, 393, 394, 396, 397},
        {kLaneVinyl, 398, 399, 400, 401, 402, 403},   {kLaneScratchLoop, 404, 405, 406, 407, 408, 409},
        {kLaneFilter, 410, 414, 413, 412, 415, 416},  {kLaneXLoop, 424, 425, 426, 427, 428, 429},
    };
    struct Single
    {
        int index;
        ButtonState* button;
    };
    std::vector<Single> all = {
        {kParamInitStutter, &c->laneSwitches().initStutterButton},
        {kParamStretchSnap, &c->laneSwitches().stretchSnapSwitch},
        {kParamEnvMode, &c->laneSwitches().envModeSwitch},
        {kParamRstMidi, &c->laneSwitches().rstMidiSwitch},
        {kParamBypass, &c->laneSwitches().bypassSwitch},
        {kParamAbout, &c->laneSwitches().aboutButton},
        {kParamPowerLaw, &c->laneSwitches().powerLawSwitch},
        {kParamRetrigger, &c->laneSwitches().retriggerSwitch},
        {kParamNextProgram, &c->laneSwitches().nextProgramButton},
        {kParamPreviousProgram, &c->laneSwitches().previousProgramButton},
        {kParamInit, &c->laneSwitches().initButton},
        {kParamCopy, &c->laneSwitches().copyButton},
        {kParamPaste, &c->laneSwitches().pasteButton},
        {kParamChaos, &c->laneSwitches().chaosButton},
    };
    for (const Lane& l : lanes)
    {
        KwKnobTableBlock& t = c->tablesOf(l.lane);
        all.push_back({l.clear, &t.clearButton});
        all.push_back({l.randomiseA, &t.side[0].randomiseButton});
        all.push_back({l.record, &t.tableButton});
        all.push_back({l.randomiseB, &t.side[1].randomiseButton});
        all.push_back({l.previous, &t.previousPresetButton});
        all.push_back({l.next, &t.nextPresetButton});
    }
    // 14 singles plus 14 × 6 lane buttons make 98, so a dropped lane row or a missing single fails
    // here before any per-index check runs.
    ASSERT_EQ(all.size(), 98u); // 336..433, every index one button

    // Plain truncation of min(1, 2v): on from 0.5, no 0.001 margin.
    struct Case
    {
        float value;
        int32_t state;
    };
    // With state = trunc(min(1, 2v)): 0.4999 gives 0.9998, which truncates to 0; 0.5 gives exactly
    // 1; 7.0 clamps to 1. The 0.0 row is skipped in the loop below.
    const Case cases[] = {{0.0f, 0}, {0.3f, 0}, {0.4995f, 0}, {0.4999f, 0}, {0.5f, 1}, {1.0f, 1}, {7.0f, 1}};
    for (const Single& s : all)
    {
        for (const Case& k : cases)
        {
            // Only press states, so that no release action runs here.
            if (k.value == 0.0f)
                continue;
            c->setParameter(s.index, k.value);
            // The raw value is stored unclamped, so 7.0 reads back as 7.0 while the state is 1.
            EXPECT_EQ(s.button->value.load(), k.value) << s.index;
            EXPECT_EQ(s.button->state, k.state) << s.index << " " << k.value;
            EXPECT_EQ(s.button->stateValue.load(), static_cast<float>(k.state));
        }
    }
}

// On six randomise buttons, a press and a non-zero low value leave the target table alone, each of
// two releases rerandomises its current row, and the other side's table is never touched.
TEST(LaneButtons, RandomiseActsOnReleaseOnly)
{
    auto c = makeRecordingClient();
    // The fixed seed makes the randomised rows repeatable from run to run; the checks only require
    // them to differ from the previous snapshot.
    KwRandom::setSeed(12345);
    struct Case
    {
        int index;
        int lane;
        bool tableA;
    };
    // The Loop and Filter lanes have their randomise A button on the higher index.
    const Case cases[] = {{382, kLaneLoop, true},    {380, kLaneLoop, false},  {414, kLaneFilter, true},
                          {412, kLaneFilter, false}, {337, kLaneReverb, true}, {427, kLaneXLoop, false}};
    for (const Case& k : cases)
    {
        KwKnobTableBlock& t = c->tablesOf(k.lane);
        // Side 0 is table A and side 1 is table B, chosen to match the case's tableA flag.
        KwTableXY& target = *t.side[k.tableA ? 0 : 1].table;
        KwTableXY& other = *t.side[k.tableA ? 1 : 0].table;
        const std::vector<float> otherBefore = rowValues(other);
        const std::vector<float> before = rowValues(target);
        c->setParameter(k.index, 1.0f);
        EXPECT_EQ(rowValues(target), before) << k.index;
        c->setParameter(k.index, 0.3f); // state 0 but not a release
        EXPECT_EQ(rowValues(target), before) << k.index;
        c->setParameter(k.index, 0.0f);
        const std::vector<float> once = rowValues(target);
        EXPECT_NE(once, before) << k.index;
        // A second release with no press in between randomises again, unlike INIT further down,
        // which does nothing on a repeated release.
        c->setParameter(k.index, 0.0f);
        EXPECT_NE(rowValues(target), once) << k.index;
        EXPECT_EQ(rowValues(other), otherBefore) << k.index;
    }
}

// Loop's clear removes only Loop's zones in its current pattern, and only on release; Reverb's
// zone and Loop's table values stay as they were.
TEST(LaneButtons, ClearRemovesTheCurrentZonesOnRelease)
{
    auto c = makeRecordingClient();
    KwZoneHandlerContainer& loop = *c->laneSteps(kLaneLoop);
    addZone(loop, 2, 5);
    KwZoneHandlerContainer& reverb = *c->laneSteps(kLaneReverb);
    addZone(reverb, 0, 3);
    KwKnobTableBlock& t = c->tablesOf(kLaneLoop);
    t.side[0].table->setValue(3, 0.75f);
    const std::vector<float> tableBefore = rowValues(*t.side[0].table);

    // Redraw requests are counted from here, and the press and release together must add exactly
    // two.
    const uint32_t redraws = c->editorLink().redrawRequests.load();
    c->setParameter(kParamLoopClear, 1.0f);
    EXPECT_EQ(zonesNow(loop), 1);
    c->setParameter(kParamLoopClear, 0.0f);
    EXPECT_EQ(zonesNow(loop), 0);
    EXPECT_EQ(zonesNow(reverb), 1);
    EXPECT_EQ(rowValues(*t.side[0].table), tableBefore);
    EXPECT_EQ(c->editorLink().redrawRequests.load(), redraws + 2);
}

// With the A/B switch on A and A's target marked touched, a record press sets table A's row to 2
// and its target to 3 and B's row to 1 without a redraw; the release brings A's row to 1, A's
// target to 2 and B's row to 0.
TEST(LaneButtons, RecordButtonArmsTheTableOnShow)
{
    auto c = makeRecordingClient();
    KwKnobTableBlock& t = c->tablesOf(kLaneReverb);
    // A value of 0.0 on the A/B switch selects table A, which the aTableActive check of 1
    // confirms.
    c->setParameter(kParamReverbAbSwitch, 0.0f); // A/B switch on A
    ASSERT_EQ(t.aTableActive, 1.0f);
    t.side[0].targetTouched = 1.0f;
    const uint32_t redraws = c->editorLink().redrawRequests.load();
    c->setParameter(kParamReverbRecord, 1.0f);
    EXPECT_EQ(t.side[0].tableRow, 2.0f);
    EXPECT_EQ(t.side[1].tableRow, 1.0f);
    EXPECT_EQ(t.side[0].tableTarget, 3.0f);
    EXPECT_EQ(t.side[1].tableTarget, 1.0f);
    EXPECT_EQ(c->editorLink().redrawRequests.load(), redraws);
    c->setParameter(kParamReverbRecord, 0.0f);
    EXPECT_EQ(t.side[0].tableRow, 1.0f);
    EXPECT_EQ(t.side[1].tableRow, 0.0f);
    EXPECT_EQ(t.side[0].tableTarget, 2.0f);
}

TEST(LaneButtons, TransportSwitches)
{
    auto c = makeRecordingClient();
    struct Case
    {
        float rstMidi, bypass, hostPlaying, noteGate;
        float gate, enable;
    };
    // With rstMidi 0 the gate follows hostPlaying, and with rstMidi 1 it follows the note gate.
    // Enable is 1 only when both the gate and bypass are 1; for example, row 3 has gate 1 but
    // bypass 0, so enable is 0.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, // lanes follow the host
        {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f}, // "Bypass" 0 keeps every lane closed
        {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}, // MIDI-gated: no note held, host playing does not count
        {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& k : cases)
    {
        c->transport().setHostPlaying(k.hostPlaying);
        c->midi().setNoteGate(k.noteGate != 0.0f);
        // Resetting the retrigger factor first makes transportRun equal enable ×
        // kRetriggerFactorLow, so run reads either 0 or the low factor.
        c->transport().resetRetriggerFactor();
        c->setParameter(kParamBypass, k.bypass);
        // rstMidi is set after bypass because it is the switch that recomputes the gate from
        // either the host or the note gate.
        c->setParameter(kParamRstMidi, k.rstMidi);
        EXPECT_EQ(c->transport().transportGate(), k.gate);
        EXPECT_EQ(c->transport().transportEnable(), k.enable);
        EXPECT_EQ(c->transport().transportRun(), k.enable * kRetriggerFactorLow);
        // "Bypass" alone keeps the gate it finds.
        c->transport().setTransportGate(1.0f);
        c->setParameter(kParamBypass, k.bypass);
        // The gate was forced to 1 just above, so here enable follows bypass alone, using the same
        // 0.5 press threshold.
        EXPECT_EQ(c->transport().transportEnable(), k.bypass >= 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ(c->transport().transportGate(), 1.0f);
    }
}

TEST(LaneButtons, PowerLawAndStretchSnap)
{
    auto c = makeRecordingClient();
    // With wet at 0.25, power law on gives the square roots, a wetGain of 0.5 and a dryGain of
    // √0.75; power law off gives the linear pair 0.25 and 1 − 0.25 = 0.75.
    c->setParameter(kParamGlobalWet, 0.25f);
    c->setParameter(kParamPowerLaw, 1.0f);
    EXPECT_FLOAT_EQ(c->globalMix().wetGain, 0.5f);
    EXPECT_FLOAT_EQ(c->globalMix().dryGain, std::sqrt(0.75f));
    c->setParameter(kParamPowerLaw, 0.0f);
    EXPECT_EQ(c->globalMix().wetGain, 0.25f);
    EXPECT_EQ(c->globalMix().dryGain, 0.75f);

    KwEffect& stretcher = *c->lanes()[kLaneStretch].effect;
    struct Case
    {
        float speed, snap, sent;
    };
    // The snapped speed is 0.125 × trunc(0.1 + 8 × speed): 0.3 gives trunc(2.5) = 2, so 0.25;
    // 0.5148 gives trunc(4.2184) = 4, so 0.5. A snap value of 0.4 is below 0.5, so 0.9 is sent
    // unsnapped.
    const Case cases[] = {{0.3f, 1.0f, 0.25f}, {0.3f, 0.0f, 0.3f}, {0.5148f, 1.0f, 0.5f},
                          {1.0f, 1.0f, 1.0f},  {0.0f, 1.0f, 0.0f}, {0.9f, 0.4f, 0.9f}};
    for (const Case& k : cases)
    {
        c->setParameter(kParamStretchSpeed, k.speed);
        // Snap is set after speed, so the case going from snap 1 to snap 0 shows that the switch
        // alone resends the speed to the stretch effect.
        c->setParameter(kParamStretchSnap, k.snap);
        EXPECT_FLOAT_EQ(stretcher.values[0], k.sent) << k.speed << " " << k.snap;
    }
}

// EnvMode and Retrigger only store their state, so gate, run and wet gain keep the values taken
// before. The preset and program navigation buttons and About each add two redraw requests over a
// press and a release.
TEST(LaneButtons, StoreOnlySwitchesAndRedrawButtons)
{
    auto c = makeRecordingClient();
    const float gate = c->transport().transportGate(), run = c->transport().transportRun(),
                wet = c->globalMix().wetGain;
    c->setParameter(kParamEnvMode, 1.0f);
    c->setParameter(kParamRetrigger, 0.0f);
    EXPECT_EQ(c->laneSwitches().envModeSwitch.stateValue.load(), 1.0f);
    EXPECT_EQ(c->laneSwitches().retriggerSwitch.stateValue.load(), 0.0f);
    EXPECT_EQ(c->transport().transportGate(), gate);
    EXPECT_EQ(c->transport().transportRun(), run);
    EXPECT_EQ(c->globalMix().wetGain, wet);
    for (int index : {kParamReverbPreviousPreset, kParamReverbNextPreset, kParamAbout, kParamNextProgram,
                      kParamPreviousProgram, kParamXLoopPreviousPreset, kParamXLoopNextPreset})
    {
        const uint32_t redraws = c->editorLink().redrawRequests.load();
        c->setParameter(index, 1.0f);
        c->setParameter(index, 0.0f);
        EXPECT_EQ(c->editorLink().redrawRequests.load(), redraws + 2) << index;
    }
}

TEST(LaneButtons, InitStutterResetsTheEventTableOnRelease)
{
    auto c = makeRecordingClient();
    KwTableXY& events = *c->lanes()[kLaneStutter].eventTables[0]; // "EventTableXY_c"
    KwTableXY& other = *c->lanes()[kLaneStutter].eventTables[1];
    const std::vector<float> preset = rowValues(events);
    const std::vector<float> otherBefore = rowValues(other);
    // Pins the preset row of event table 0, so that the inequality after the release shows a real
    // reset rather than an already differing row.
    ASSERT_EQ(preset[1], 0.59375f);
    c->setParameter(kParamInitStutter, 1.0f);
    EXPECT_EQ(rowValues(events), preset);
    c->setParameter(kParamInitStutter, 0.0f);
    EXPECT_NE(rowValues(events), preset);
    EXPECT_EQ(rowValues(other), otherBefore);
}

// The expected rows come from calling init() on the two tables directly, after which the tables
// are dirtied again. The INIT release must reproduce exactly what init() gives, with no hard-coded
// numbers.
TEST(LaneButtons, InitAlsoResetsTheModulatorTracksOfEveryLane)
{
    auto c = makeRecordingClient();
    KwTableXY& filterA = *c->tablesOf(kLaneFilter).side[0].table;
    KwTableXY& delayB = *c->tablesOf(kLaneDelay).side[1].table;
    filterA.setValue(7, 0.625f);
    delayB.setValue(3, 0.875f);
    filterA.init();
    delayB.init();
    const std::vector<float> filterReset = rowValues(filterA);
    const std::vector<float> delayReset = rowValues(delayB);
    filterA.setValue(7, 0.625f);
    delayB.setValue(3, 0.875f);

    c->setParameter(kParamInit, 1.0f);
    // The press alone leaves the dirtied 0.625 in place.
    EXPECT_EQ(filterA.getCurrentRowValue(7), 0.625f);
    c->setParameter(kParamInit, 0.0f);
    EXPECT_EQ(rowValues(filterA), filterReset);
    EXPECT_EQ(rowValues(delayB), delayReset);
}

TEST(LaneButtons, GlobalButtonsActOnceOnRelease)
{
    auto c = makeRecordingClient();
    KwZoneHandlerContainer& filter = *c->laneSteps(kLaneFilter);
    KwZoneHandlerContainer& xloop = *c->laneSteps(kLaneXLoop);
    // The loop bar's zone count is taken before INIT, so the release can be shown to leave handler
    // 0 of the loop range unchanged.
    const int loopBarZones = c->transport().loopRange()->handlerAt(0)->zoneCount();

    // INIT: pressing does nothing; the release clears the current zones of every lane, not the loop bar.
    addZone(filter, 1, 4);
    addZone(xloop, 6, 9);
    c->setParameter(kParamInit, 1.0f);
    EXPECT_EQ(zonesNow(filter), 1);
    c->setParameter(kParamInit, 0.0f);
    EXPECT_EQ(zonesNow(filter), 0);
    EXPECT_EQ(zonesNow(xloop), 0);
    EXPECT_EQ(c->transport().loopRange()->handlerAt(0)->zoneCount(), loopBarZones);
    // A second release finds the state seen already.
    addZone(filter, 1, 4);
    c->setParameter(kParamInit, 0.0f);
    EXPECT_EQ(zonesNow(filter), 1);

    // C on pattern 1, P on pattern 2: every lane's zones and table rows carry over.
    c->setParameter(kParamPatternOctave, 1.0f); // patterns on
    // A PatternKeys value of n/12 selects pattern n, which is checked on the Filter lane's
    // currentPattern.
    c->setParameter(kParamPatternKeys, 1.0f / 12.0f);
    ASSERT_EQ(filter.currentPattern.load(), 1u);
    addZone(filter, 10, 12);
    KwTableXY& tableA = *c->tablesOf(kLaneFilter).side[0].table;
    tableA.setValue(7, 0.625f);
    c->setParameter(kParamCopy, 1.0f);
    c->setParameter(kParamCopy, 0.0f);
    c->setParameter(kParamPatternKeys, 2.0f / 12.0f);
    ASSERT_EQ(filter.currentPattern.load(), 2u);
    // The table's current row follows the pattern, row 2 on pattern 2, so the pasted 0.625 lands
    // in the row that getCurrentRowValue reads.
    ASSERT_EQ(tableA.getCurrentRowIndex(), 2u);
    EXPECT_EQ(zonesNow(filter), 0);
    c->setParameter(kParamPaste, 1.0f);
    EXPECT_EQ(zonesNow(filter), 0);
    c->setParameter(kParamPaste, 0.0f);
    // The paste release brings into pattern 2 both the zone added on pattern 1 and table A's step
    // 7 value.
    EXPECT_EQ(zonesNow(filter), 1);
    EXPECT_EQ(tableA.getCurrentRowValue(7), 0.625f);

    // Chaos randomises the current rows of the lane tables.
    KwRandom::setSeed(777);
    // Chaos is checked on the Delay lane's table B, which nothing earlier in this test wrote.
    const std::vector<float> before = rowValues(*c->tablesOf(kLaneDelay).side[1].table);
    c->setParameter(kParamChaos, 1.0f);
    EXPECT_EQ(rowValues(*c->tablesOf(kLaneDelay).side[1].table), before);
    c->setParameter(kParamChaos, 0.0f);
    EXPECT_NE(rowValues(*c->tablesOf(kLaneDelay).side[1].table), before);
}

} // namespace KW_TEST_FILE_ID
