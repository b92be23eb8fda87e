// The plug-in object's small parts on their own: each holds its rule without the object around it.
#include "plugin/KwEditorLink.h"
#include "plugin/KwGlobalMix.h"
#include "plugin/KwLaneScales.h"
#include "plugin/KwLaneSelection.h"
#include "plugin/KwPatternChoice.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

TEST(GlobalMixPart, WetLawAndTheGainsTheTickLatches)
{
    struct Case
    {
        float wet;
        bool powerLaw;
        float wetGain, dryGain;
    };
    const Case cases[] = {
        {0.25f, false, 0.25f, 0.75f},
        {0.25f, true, 0.5f, std::sqrt(0.75f)},
        {1.0f, true, 1.0f, 0.0f},
        {0.0f, false, 0.0f, 1.0f},
    };
    for (const Case& k : cases)
    {
        KwGlobalMix mix;
        mix.setGlobalWet(k.wet, k.powerLaw);
        EXPECT_EQ(mix.wetGain, k.wetGain) << k.wet << " " << k.powerLaw;
        EXPECT_EQ(mix.dryGain, k.dryGain) << k.wet << " " << k.powerLaw;
        // The sub-block mix keeps its unity start until a control tick latches the new pair.
        EXPECT_EQ(mix.wetMixGain, 1.0f);
        EXPECT_EQ(mix.dryMixGain, 1.0f);
        // Copies wetGain and dryGain into the pair the sub-block mix uses.
        mix.latchTickGains();
        EXPECT_EQ(mix.wetMixGain, k.wetGain);
        EXPECT_EQ(mix.dryMixGain, k.dryGain);
        // The law switch alone flips between the two pairs kept from the last wet value.
        mix.applyLaw(!k.powerLaw);
        EXPECT_EQ(mix.wetGain, k.powerLaw ? k.wet : std::sqrt(k.wet));
        EXPECT_EQ(mix.dryGain, k.powerLaw ? 1.0f - k.wet : std::sqrt(1.0f - k.wet));
    }

    KwGlobalMix mix;
    // The stored level and the gain target are twice the value given, 0.50475 becoming 1.0095. The
    // running gain stays at 0 until a block end ramps it.
    mix.setMasterLevel(0.50475f);
    EXPECT_EQ(mix.masterLevel, 1.0095f);
    EXPECT_EQ(mix.masterGainTarget, 1.0095f);
    EXPECT_EQ(mix.masterGain, 0.0f); // the block end ramps to the target
}

TEST(PatternChoicePart, NewestSourceWinsAndTheRowStaysWithinTwelve)
{
    KwPatternChoice p;
    p.bindArea();
    p.setSwitch(1.0f);
    EXPECT_EQ(p.patternSwitch.state, 1);

    p.setKeys(0.5f); // key 6
    EXPECT_EQ(p.patternKeysLastValue().load(), 0.5f);
    // A new MIDI pattern that arrives while the keys also changed loses to the keys, so the
    // pattern becomes 6, not 3.
    p.midiPattern = 3.0f;
    p.takeNewestPattern();
    EXPECT_EQ(p.currentPattern, 6.0f) << "keys win when both changed";

    p.midiPattern = 9.0f;
    p.takeNewestPattern();
    EXPECT_EQ(p.currentPattern, 9.0f) << "a new note alone changes the pattern";
    // A second call with nothing new leaves the pattern at 9.
    p.takeNewestPattern();
    EXPECT_EQ(p.currentPattern, 9.0f) << "no change, no new pattern";

    struct Row
    {
        float current;
        float switchValue;
        int32_t row;
        float display;
    };
    // With the switch on, the row is the pattern clamped to 0..11 and the display is the unclamped
    // pattern plus one: 40 gives row 11 and display 41, -3 gives row 0 and display -2. With the
    // switch off, both are 0. NaN gives row 0 but passes through to the display.
    const Row rows[] = {
        {9.0f, 1.0f, 9, 10.0f},
        {9.0f, 0.0f, 0, 0.0f},
        {40.0f, 1.0f, 11, 41.0f},
        {-3.0f, 1.0f, 0, -2.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Row& k : rows)
    {
        p.currentPattern = k.current;
        p.setSwitch(k.switchValue);
        EXPECT_EQ(p.updateRow(), k.row) << k.current;
        p.updateDisplay();
        if (std::isnan(k.display))
            EXPECT_TRUE(std::isnan(p.patternDisplay.load()));
        else
            EXPECT_EQ(p.patternDisplay.load(), k.display) << k.current;
    }

    // The keys' value is clamped to the twelve patterns at the store.
    p.setKeys(7.0f);
    // 7.0 lies above the top and is stored as 11; -1.0 lies below and is stored as 0.
    EXPECT_EQ(p.patternKeyValue.load(), 11.0f);
    p.setKeys(-1.0f);
    EXPECT_EQ(p.patternKeyValue.load(), 0.0f);
}

// A lane selection with the parts it is given and a host that keeps what it sends.
struct LaneSelectionRig final : KwLaneSelectionHost
{
    KwLane lanes[kLaneCount];
    KwKnobTableBlock knobTables[kLaneCount];
    KwLaneSwitches laneSwitches;
    KwLaneScales laneScales;
    KwPatternChoice patternSelect;
    KwEditorLink editorLink;
    std::vector<float> sentLanes; // values sent to the lane page switch
    KwLaneSelection s{*this, {lanes, knobTables, laneSwitches, laneScales, patternSelect, editorLink}};

    LaneSelectionRig()
    {
        // The list area is created before reset, and the first check relies on its fourth value
        // already pointing at laneListY.
        s.createListArea();
        s.reset();
    }
    // Keeps only the values sent to the lane page switch; other indices are ignored.
    void setParameter(int32_t index, float value) override
    {
        if (index == kParamLaneSelect)
            sentLanes.push_back(value);
    }
    // Turns a sent value back into a lane by scaling by 13 and rounding: 1.0 gives 13.5, which
    // truncates to 13. Returns -1 when nothing was sent.
    int lastLane() const { return sentLanes.empty() ? -1 : static_cast<int>(sentLanes.back() * 13.0f + 0.5f); }
};

TEST(LaneSelectionPart, RowsAndListPickTheLane)
{
    LaneSelectionRig rig;
    KwLaneSelection& s = rig.s;
    EXPECT_EQ(s.listArea()->values[3], &s.laneListY());
    // A row set to 0 before any list value sends no lane.
    s.applyLaneRow(kParamScratchLoopRow, 0.0f);
    EXPECT_TRUE(rig.sentLanes.empty()) << "no row and no list value yet: no lane";

    s.applyLaneRow(kParamStretchRow, 1.0f);
    EXPECT_EQ(s.rowSum(), 5.0f);
    EXPECT_EQ(rig.lastLane(), kLaneStretch);
    EXPECT_EQ(rig.lanes[kLaneStretch].rowValue.load(), 1.0f);
    // Expected marker height for the stretch lane, as the same float expression, so the comparison
    // can be exact.
    EXPECT_EQ(s.selectedLaneMarkerY().load(), (static_cast<float>(kLaneStretch) * (1.0f / 14.0f)) * 252.0f);
    s.laneListY().store(1.0f);
    s.applyLaneList(0.3f);
    EXPECT_EQ(s.laneListValue().load(), 0.3f);
    EXPECT_EQ(rig.lastLane(), 13) << "the list changed last; a click at the end stays on the last lane";
    s.applyLaneRow(kParamStretchRow, 0.0f);
    EXPECT_EQ(s.lastPositiveRowSum(), 5.0f);
    EXPECT_EQ(rig.lastLane(), kLaneStretch) << "the rows changed last, to nothing: the last positive sum stands";
    // Two rows at 1 give a row sum of 10 and select lane 9.
    s.applyLaneRow(kParamScratchLoopRow, 1.0f);
    s.applyLaneRow(kParamTonalDelayRow, 1.0f);
    EXPECT_EQ(s.rowSum(), 10.0f);
    EXPECT_EQ(rig.lastLane(), 9);
    s.laneListY().store(0.0f);
    s.applyLaneList(0.0f);
    EXPECT_EQ(rig.lastLane(), 0) << "the list's first lane, X-Loop";
    // Counted here so the next two calls can be shown to send nothing.
    const std::size_t sent = rig.sentLanes.size();
    s.applyLaneRow(kParamLoopBar, 1.0f);
    EXPECT_EQ(rig.sentLanes.size(), sent) << "the loop bar is not a lane row";
    s.applyLaneList(0.0f);
    EXPECT_EQ(rig.sentLanes.size(), sent) << "the same lane again sends nothing";
}

// The pattern switch shows its page while the main page shows and sets the row every lane's steps and knob
// tables play; the lane page switch shows the selected lane's panel.
TEST(LaneSelectionPart, SwitchesShowTheirPagesAndTheRow)
{
    LaneSelectionRig rig;
    KwLaneSelection& s = rig.s;
    for (KwLane& lane : rig.lanes)
        lane.steps.emplace(nullptr, 1, 12, true);
    // State 1 of the pattern switch controls page 45, and page 45 shows in that state.
    rig.patternSelect.patternSwitch.controlledPages.assign(45, 1);
    rig.patternSelect.patternSwitch.statePages[1].assign(45, 1);
    // The keys' value 5/12 gives row 5 and display 6 once the switch is on.
    rig.patternSelect.setKeys(5.0f / 12.0f);
    s.applyPatternRow();
    EXPECT_EQ(rig.lanes[kLaneDelay].steps->currentPattern.load(), 0u) << "the switch is off: row 0";
    const uint32_t redraws = rig.editorLink.redrawRequests.load();
    s.applyPatternSwitch(1.0f);
    EXPECT_TRUE(rig.editorLink.testPage(45));
    EXPECT_EQ(rig.editorLink.redrawRequests.load(), redraws + 1);
    EXPECT_EQ(rig.patternSelect.patternDisplay.load(), 6.0f);
    for (const KwLane& lane : rig.lanes)
        EXPECT_EQ(lane.steps->currentPattern.load(), 5u);
    // Hiding page 0 makes the next applyPatternSwitch hide page 45 even with the switch on.
    rig.editorLink.setPage(0, false);
    s.applyPatternSwitch(1.0f);
    EXPECT_FALSE(rig.editorLink.testPage(45)) << "the main page hidden hides the pattern page";

    rig.editorLink.setPage(0, true);
    PageSwitch& lanePages = rig.laneSwitches.lanePageSwitch;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        // Lane i's state shows page i + 1, so 9/14 selects lane 9, shows page 10 and hides lane
        // 0's page 1.
        lanePages.controlledPages.assign(lane + 1, 1);
        lanePages.statePages[lane].assign(lane + 1, 1);
    }
    s.applyPageSwitch(kParamLaneSelect, 9.0f / 14.0f);
    EXPECT_EQ(s.selectedLane(), 9);
    EXPECT_TRUE(rig.editorLink.testPage(10));
    EXPECT_FALSE(rig.editorLink.testPage(1));
}

// Bit b lives in word b >> 5 at position b & 31, so 31/32, 63/64 and 95/96 cross word edges, and
// 127 is the top bit of word 3.
TEST(EditorLinkPart, PageBitsAcrossTheFourWords)
{
    KwEditorLink link;
    EXPECT_TRUE(link.testPage(0)) << "the main page starts shown";
    for (const int bit : {1, 31, 32, 63, 64, 95, 96, 127})
    {
        EXPECT_FALSE(link.testPage(bit)) << bit;
        link.setPage(bit, true);
        EXPECT_TRUE(link.testPage(bit)) << bit;
        EXPECT_EQ(link.visiblePages.words[bit >> 5] >> (bit & 31) & 1u, 1u) << bit;
        link.setPage(bit, false);
        EXPECT_FALSE(link.testPage(bit)) << bit;
    }
    const FlagSet128 before = link.visiblePages;
    // -1, 128 and 1 << 20 fall outside the four words, so setting them changes nothing and testing
    // them reads false.
    for (const int bit : {-1, 128, 1 << 20})
    {
        link.setPage(bit, true);
        EXPECT_FALSE(link.testPage(bit)) << bit;
    }
    EXPECT_EQ(link.visiblePages, before) << "an out-of-range bit changes no word";
    // Each request adds one to the counter.
    link.requestRedraw();
    link.requestRedraw();
    EXPECT_EQ(link.redrawRequests.load(), 2u);
}

TEST(LaneScalesPart, RateFactorsFollowTheSampleRate)
{
    KwLaneScales scales;
    // prepare sets the decay span from the rate, so the zero written here is replaced by 456 at
    // 48000.
    scales.stutterDecaySpan = 0.0f;
    scales.prepare(48000.0f);
    EXPECT_FLOAT_EQ(scales.filterMsFactor, 1.0f / 48.0f);
    EXPECT_FLOAT_EQ(scales.filterPiFactor, 3.14159f / 48000.0f);
    EXPECT_EQ(scales.stutterDecaySpan, 456.0f);
    EXPECT_EQ(scales.stutterAttackSpan, 480.0f);
    EXPECT_EQ(scales.stutterConstant, 0.25f);
}

} // namespace KW_TEST_FILE_ID
