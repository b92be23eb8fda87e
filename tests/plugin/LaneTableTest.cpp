/*
 * Checks that the lane table and the parameter table describe the same parameters. For each lane,
 * every index the lane table derives (knobs, mix, envelopes, bypass switch, smoothing, mode list,
 * knob tables, row, buttons) is resolved through findParamDef, and the resulting record's name
 * suffix, kind or section must match. Reverse lookups such as laneOfKnob, laneOfEnvelope and
 * kLaneOfBlock must lead back to the same lane. Indices just outside the knob and envelope ranges
 * must map to -1.
 */
#include "plugin/KwLaneTable.h"
#include "plugin/KwParamTable.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <set>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
// Returns null when findParamDef gives a negative position, so a missing record shows up as
// nullptr.
const KwParamDef* def(int engineIndex)
{
    const int position = findParamDef(engineIndex);
    return position < 0 ? nullptr : &kParamDefs[position];
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first so that size() - tail.size() cannot wrap; for example "Delay_Mix"
    // and "Mix" compare from offset 6.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

// The lane table and the parameter table name the same parameters: every index the lane table derives must be
// the record the parameter table holds for that lane.
TEST(LaneTable, AgreesWithTheParameterTable)
{
    // A false .second from insert means two lanes share a section or block.
    std::set<int> sections, blocks, knobs;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& l = kLaneDefs[lane];
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(sections.insert(l.sectionId).second);
        EXPECT_TRUE(blocks.insert(l.block).second);
        EXPECT_EQ(kLaneOfBlock[l.block], lane);

        // The knob range is half-open: firstKnob up to but not including firstKnob + knobCount.
        for (int k = l.firstKnob; k < l.firstKnob + l.knobCount; ++k)
        {
            ASSERT_NE(def(k), nullptr) << k;
            EXPECT_EQ(def(k)->laneSection, l.sectionId) << k;
            EXPECT_EQ(laneOfKnob(k), lane);
            knobs.insert(k);
        }
        EXPECT_TRUE(endsWith(def(l.mixIndex)->name, "Mix"));
        EXPECT_EQ(l.optionKnobs[1], l.mixIndex);

        EXPECT_TRUE(endsWith(def(releaseIndex(lane))->name, "Release"));
        EXPECT_TRUE(endsWith(def(attackIndex(lane))->name, "Attack"));
        EXPECT_EQ(def(releaseIndex(lane))->laneSection, l.sectionId);
        EXPECT_EQ(laneOfEnvelope(releaseIndex(lane)), lane);
        EXPECT_EQ(laneOfEnvelope(attackIndex(lane)), lane);
        EXPECT_EQ(def(laneSwitchIndex(lane))->kind, KwParamKind::Switch);
        EXPECT_TRUE(std::string(def(laneSwitchIndex(lane))->name).rfind("Bypass_", 0) == 0);

        EXPECT_TRUE(endsWith(def(l.smoothIndexA)->name, "SmoothA"));
        EXPECT_TRUE(endsWith(def(l.smoothIndexA + 1)->name, "SmoothB"));
        EXPECT_EQ(std::string(def(modeListIndexA(lane))->name), "List");
        EXPECT_EQ(def(knobTableIndexA(lane))->kind, KwParamKind::Object);
        EXPECT_EQ(def(knobTableIndexA(lane) + 1)->kind, KwParamKind::Object);
        EXPECT_EQ(def(l.rowIndex)->kind, KwParamKind::Object);
        EXPECT_NE(def(l.abSwitchIndex), nullptr);

        // Randomise buttons are internal records; the other lane buttons have none.
        for (int button : {l.randomiseButtonA, l.randomiseButtonB})
        {
            ASSERT_NE(def(button), nullptr) << button;
            EXPECT_EQ(def(button)->recordNumber, -1);
            EXPECT_TRUE(std::string(def(button)->name).rfind("rnd", 0) == 0);
        }
        // These buttons must have no parameter record at all.
        for (int button : {l.clearButton, l.tableButton, l.previousPresetButton, l.nextPresetButton})
            EXPECT_EQ(def(button), nullptr) << button;

        int options = 0;
        // options ends as the highest non-zero slot from 1 upward. For example, slots 1 and 3 set
        // gives 3, so slotCount must be at least 4, counting slot 0.
        for (int k = 1; k < kMaxTargetOptions; ++k)
            if (l.optionKnobs[k] != 0)
            {
                options = k;
                EXPECT_EQ(laneOfKnob(l.optionKnobs[k]), lane);
            }
        EXPECT_LE(options + 1, l.slotCount);
    }
    // Counts distinct knob indices across all lanes.
    EXPECT_EQ(knobs.size(), 71u);
    EXPECT_EQ(laneOfKnob(kParamFirstLaneKnob - 1), -1);
    EXPECT_EQ(laneOfKnob(kParamLastLaneKnob + 1), -1);
    EXPECT_EQ(laneOfEnvelope(kParamFirstEnvelope - 1), -1);
    EXPECT_EQ(laneOfEnvelope(kParamLastEnvelope + 1), -1);
    EXPECT_EQ(knobTableIndexA(kLaneTonalDelay), kParamTonalDelayKnobTableA);
    EXPECT_EQ(knobTableIndexA(kLaneStutter), kParamStutterKnobTableA);
    EXPECT_EQ(kStepsPerBeatTable[1], 1.3333f);
}

} // namespace KW_TEST_FILE_ID
