/*
 * Tests how each lane's two knob tables copy a chosen knob into their target fields. A client on a
 * host callback that answers 0 is driven through setParameter, refreshTableTargets and
 * refreshTableTarget. Each table side holds a targetSelect option, and a refresh writes that
 * side's targetValue, targetTouched and tableTarget. kOptionNames lists each lane's options in
 * order, so option n follows the knob record named kOptionNames[lane][n-1]. The tests check which
 * knob each option follows, which derived field it shows, what selections outside the list do, and
 * that refreshing one side leaves the other alone.
 */
#include "plugin/KwUniClient.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
// Host callback that answers every request with 0, so the client can be built and driven without a
// real host.
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KwUniClient> makeClient()
{
    return std::make_unique<KwUniClient>(silentHost, 0, 0);
}

// Turns a global knob index into its lane's KnobState by subtracting the lane's firstKnob; the
// laneOfKnob result indexes lanes() and kLaneDefs with no check here, so the index must lie inside
// some lane's knob range.
KnobState& knobOf(KwUniClient& c, int index)
{
    const int lane = laneOfKnob(index);
    return c.lanes()[lane].knobs[index - kLaneDefs[lane].firstKnob];
}

// Each lane's target option list as the lanes' panels name it, options 1..6 ("" ends a list, "none" is an option
// that names no knob).
const char* const kOptionNames[kLaneCount][6] = {
    {"XloopMix", "XloopSize", "XloopEnvelope", "XloopSizechng", "XloopPitchChng", ""},
    {"LoopMix", "LoopSize", "LoopxFade", "LoopDir", "LoopDecay", ""},
    {"ScratchMix", "ScratchSize", "ScratchFWD", "ScratchFwdSlope", "ScratchBWD", "ScratchBwdSlope"},
    {"ReversMix", "ReversSize", "ReversXfade", "ReverseDecay", "none", ""},
    {"StretchMix", "StretchSpeed", "StretchGrains", "StretchFade", "", ""},
    {"StopMix", "VinylSpeed", "VinylSize", "VinylSlope", "none", ""},
    {"TonalMix", "TonalTune", "TonalFeed", "TonalWidth", "TonalHP", "TonalLevel"},
    {"StutterMix", "StutterTempo", "StutterAttack", "StutterDecay", "none", ""},
    {"CrushMix", "CrushBit", "CrushReduce", "CrushDistort", "none", ""},
    {"FilterMix", "FilterCutoff", "FilterReso", "FilterPeak", "FilterAttack", "FilterDecay"},
    {"PhaserMix", "PhaserRate", "PhaserDepth", "PhaserFeed", "PhaserWidth", ""},
    {"ChorusMix", "ChorusRate", "ChorusDepth", "ChorusFeed", "ChorusWidth", ""},
    {"DelayMix", "DelayLeft", "DelayFeed", "DelayDiff", "DelayWidth", ""},
    {"ReverbMix", "ReverbRoom", "ReverbDamp", "ReverbWidth", "ReverbHP", ""},
};

// Counts a lane's options up to the first empty name, capped at six; Stretch's row holds four
// names and gives 4, while Reverse's row gives 5 because "none" counts as an option.
int lastOption(int lane)
{
    int last = 0;
    while (last < 6 && kOptionNames[lane][last][0] != '\0')
        ++last;
    return last;
}
} // namespace

// The touched flag marks one knob at a time, so the flag a table copies shows which knob its option names.
TEST(LaneKnobTargets, EveryOptionFollowsItsNamedKnob)
{
    auto c = makeClient();
    // For each option, touched is set to 1 on only the knob whose record name equals the option
    // name. A targetTouched of 1 therefore proves that this option is the one following that knob,
    // and "none" must give 0.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& def = kLaneDefs[lane];
        KwKnobTableBlock& t = c->tablesOf(lane);
        for (int option = 1; option <= lastOption(lane); ++option)
        {
            const std::string name = kOptionNames[lane][option - 1];
            SCOPED_TRACE(testing::Message() << def.name << " option " << option << " " << name);
            for (int index = def.firstKnob; index < def.firstKnob + def.knobCount; ++index)
                knobOf(*c, index).touched.store(c->recordFor(index)->name == name ? 1.0f : 0.0f);
            t.side[0].targetSelect.store(static_cast<float>(option));
            t.side[1].targetSelect.store(static_cast<float>(option));
            // The -1 preset makes a skipped refresh fail instead of passing on a stale 0 or 1.
            t.side[0].targetTouched = t.side[1].targetTouched = -1.0f;
            // Any knob change in the lane refreshes both sides; the mix knob is used only as a
            // trigger and its value does not matter here.
            c->setParameter(def.mixIndex, 0.25f);
            const float expected = name == "none" ? 0.0f : 1.0f;
            EXPECT_EQ(t.side[0].targetTouched, expected);
            EXPECT_EQ(t.side[1].targetTouched, expected);
        }
        // Clears this lane's touched flags so no held knob is left behind once the loop moves on.
        for (int index = def.firstKnob; index < def.firstKnob + def.knobCount; ++index)
            knobOf(*c, index).touched.store(0.0f);
    }
}

TEST(LaneKnobTargets, OptionsShowTheFieldTheStepTablesRecord)
{
    auto c = makeClient();
    struct Case
    {
        int lane;
        int option;
        int index;
        float v;
        float expected;
    };
    const Case cases[] = {
        {kLaneReverb, 2, 67, 0.3f, 0.3f},         {kLanePhaser, 2, 50, 0.4f, 0.4f},
        {kLaneReverse, 2, 18, 1.0f, 0.999f},      // quantised size, not the knob
        {kLaneReverse, 5, 18, 1.0f, 0.0f},        // none
        {kLaneTonalDelay, 2, 30, 1.0f, 1.0f},     // tune brought back to 0..1
        {kLaneTonalDelay, 3, 31, 0.6f, 0.6f},     // feedback before its power curve
        {kLaneTonalDelay, 6, 34, 0.0f, 0.125f},   // level as scaled
        {kLaneStutter, 2, 36, 0.5f, 0.5f},        // division 4 of 6
        {kLaneStutter, 2, 36, 0.1f, 0.0f},        // division 1
        {kLaneStutter, 3, 37, 0.25f, 0.25f},      // attack ms / 480
        {kLaneStutter, 4, 38, 0.75f, 0.75f},      // (decay ms - 24) / 456
        {kLaneCrush, 4, 42, 0.123456f, 0.12345f}, // quantised distortion
        {kLaneFilter, 4, 46, 0.75f, 0.75f},       // peak depth brought back to 0..1
        {kLaneFilter, 6, 48, 0.7f, 0.7f},         // decay knob itself
        {kLaneDelay, 2, 61, 0.04f, 0.037037f},    // quantised left time, not its complement
        {kLaneReverb, 3, 68, 0.2f, 0.2f},         // damping knob, not the complement sent
    };
    for (const Case& s : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << s.index << " option " << s.option);
        KwKnobTableBlock& t = c->tablesOf(s.lane);
        t.side[0].targetSelect.store(static_cast<float>(s.option));
        // The sentinel shows whether setParameter refreshed the field at all.
        t.side[0].targetValue = -1.0f;
        c->setParameter(s.index, s.v);
        EXPECT_NEAR(t.side[0].targetValue, s.expected, 1e-5f);
        EXPECT_NEAR(c->tableOptionValue(s.lane, s.option), s.expected, 1e-5f);
    }
}

// Checks when targetValue is refreshed, what option 0 writes, and how tableTarget combines the row
// with targetTouched.
TEST(LaneKnobTargets, RefreshCopiesTheSelectedKnobAtEveryKnobChange)
{
    auto c = makeClient();
    KwKnobTableBlock& t = c->tablesOf(kLaneReverb);
    t.side[0].targetSelect.store(2.0f);
    c->setParameter(kParamReverbRoom, 0.3f);
    EXPECT_FLOAT_EQ(t.side[0].targetValue, 0.3f);
    // Another knob of the lane refreshes the copy from the room knob again.
    c->setParameter(kParamReverbDamp, 0.8f);
    EXPECT_FLOAT_EQ(t.side[0].targetValue, 0.3f);

    // A copy, not a reference: the field goes stale until the next refresh.
    knobOf(*c, 67).value.store(0.9f);
    EXPECT_FLOAT_EQ(t.side[0].targetValue, 0.3f);
    c->refreshTableTargets(kLaneReverb);
    EXPECT_FLOAT_EQ(t.side[0].targetValue, 0.9f);

    // Option 0: zeros, and the table target is the row alone.
    t.side[0].targetSelect.store(0.0f);
    // With option 0 the held room knob is ignored: targetTouched stays 0, so tableTarget is the
    // row value 2 alone.
    t.side[0].tableRow = 2.0f;
    knobOf(*c, 67).touched.store(1.0f);
    c->setParameter(kParamReverbRoom, 0.5f);
    EXPECT_EQ(t.side[0].targetValue, 0.0f);
    EXPECT_EQ(t.side[0].targetTouched, 0.0f);
    EXPECT_EQ(t.side[0].tableTarget, 2.0f);

    // A held knob on the table on show with its record button on reaches 3.
    t.side[1].targetSelect.store(2.0f);
    t.side[1].tableRow = 2.0f;
    c->setParameter(kParamReverbRoom, 0.6f);
    EXPECT_EQ(t.side[1].targetTouched, 1.0f);
    // The row value 2 plus a targetTouched of 1 gives 3.
    EXPECT_EQ(t.side[1].tableTarget, 3.0f);
    EXPECT_FLOAT_EQ(t.side[1].targetValue, 0.6f);

    // Filter option 6 follows knob 48, the decay knob, so holding it makes targetTouched 1 on that
    // side.
    KwKnobTableBlock& f = c->tablesOf(kLaneFilter);
    f.side[1].targetSelect.store(6.0f);
    knobOf(*c, 48).touched.store(1.0f);
    c->setParameter(kParamFilterDecay, 0.7f);
    EXPECT_FLOAT_EQ(f.side[1].targetValue, 0.7f);
    EXPECT_EQ(f.side[1].targetTouched, 1.0f);
}

// Selections 5.9 and -0.5 on Reverb (five options) still refresh. The list ends (6 on Reverb, 5 on
// Stretch, 7 on Filter), along with -1, NaN and ±1e30, leave targetValue and targetTouched
// untouched. tableTarget is recomputed from the row and targetTouched either way: 1 + 7 = 8.
TEST(LaneKnobTargets, SelectionsOutsideTheListKeepTheFields)
{
    auto c = makeClient();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int lane;
        float select;
        bool kept;
    };
    const Case cases[] = {
        {kLaneReverb, 6.0f, true},   {kLaneReverb, 5.9f, false},  {kLaneStretch, 5.0f, true},
        {kLaneStretch, 4.0f, false}, {kLaneReverse, 5.0f, false}, {kLaneFilter, 7.0f, true},
        {kLaneFilter, 6.0f, false},  {kLaneReverb, -1.0f, true},  {kLaneReverb, -0.5f, false},
        {kLaneReverb, nan, true},    {kLaneReverb, 1e30f, true},  {kLaneReverb, -1e30f, true},
    };
    for (const Case& s : cases)
    {
        SCOPED_TRACE(testing::Message() << kLaneDefs[s.lane].name << " select " << s.select);
        KwKnobTableBlock& t = c->tablesOf(s.lane);
        t.side[0].targetSelect.store(s.select);
        t.side[0].targetValue = 0.4321f;
        t.side[0].targetTouched = 7.0f;
        t.side[0].tableRow = 1.0f;
        c->refreshTableTargets(s.lane);
        if (s.kept)
        {
            EXPECT_EQ(t.side[0].targetValue, 0.4321f);
            EXPECT_EQ(t.side[0].targetTouched, 7.0f);
            EXPECT_EQ(t.side[0].tableTarget, 8.0f);
        }
        else
        {
            EXPECT_NE(t.side[0].targetValue, 0.4321f);
            // In the refreshed cases the row is 1, so tableTarget is targetTouched + 1.
            EXPECT_EQ(t.side[0].tableTarget, t.side[0].targetTouched + 1.0f);
        }
    }
    // An unknown lane, on either side of the range, or an option past the list reads as 0.
    EXPECT_EQ(c->tableOptionValue(-1, 1), 0.0f);
    EXPECT_EQ(c->tableOptionValue(kLaneCount, 1), 0.0f);
    EXPECT_EQ(c->tableOptionValue(kLaneReverb, 9), 0.0f);
}

// refreshTableTarget refreshes only the side it names: side 0 keeps its -1 sentinels until it is
// refreshed on its own.
TEST(LaneKnobTargets, OneTableRefreshLeavesTheOther)
{
    auto c = makeClient();
    KwKnobTableBlock& t = c->tablesOf(kLaneChorus);
    c->setParameter(kParamChorusDepth, 0.45f);
    t.side[0].targetSelect.store(3.0f);
    t.side[1].targetSelect.store(3.0f);
    t.side[0].targetValue = t.side[1].targetValue = -1.0f;
    t.side[0].tableTarget = t.side[1].tableTarget = -1.0f;
    c->refreshTableTarget(kLaneChorus, 1);
    EXPECT_EQ(t.side[0].targetValue, -1.0f);
    EXPECT_EQ(t.side[0].tableTarget, -1.0f);
    EXPECT_FLOAT_EQ(t.side[1].targetValue, 0.45f);
    // No chorus knob was held, so tableTarget comes out equal to the row.
    EXPECT_EQ(t.side[1].tableTarget, t.side[1].tableRow);
    c->refreshTableTarget(kLaneChorus, 0);
    EXPECT_FLOAT_EQ(t.side[0].targetValue, 0.45f);
}

// Each of these three knobs changes a lane value, yet every table field on both sides keeps its
// preset. This shows that changing them triggers no table refresh.
TEST(LaneKnobTargets, StagesAndDryLevelsNeverTouchTheTableFields)
{
    auto c = makeClient();
    for (int index : {51, 65, 71})
    {
        SCOPED_TRACE(testing::Message() << "index " << index);
        const int lane = laneOfKnob(index);
        KwKnobTableBlock& t = c->tablesOf(lane);
        t.side[0].targetSelect.store(2.0f);
        t.side[1].targetSelect.store(1.0f);
        t.side[0].targetValue = t.side[1].targetValue = 0.1234f;
        t.side[0].targetTouched = t.side[1].targetTouched = 5.0f;
        t.side[0].tableTarget = t.side[1].tableTarget = 9.0f;
        c->setParameter(index, 0.3f);
        for (float f : {t.side[0].targetValue, t.side[1].targetValue})
            EXPECT_EQ(f, 0.1234f);
        for (float f : {t.side[0].targetTouched, t.side[1].targetTouched})
            EXPECT_EQ(f, 5.0f);
        for (float f : {t.side[0].tableTarget, t.side[1].tableTarget})
            EXPECT_EQ(f, 9.0f);
    }
}

} // namespace KW_TEST_FILE_ID
