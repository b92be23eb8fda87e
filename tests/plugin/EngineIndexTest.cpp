#include "plugin/KwEngineIndex.h"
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
const KwEngineIndexName* nameOf(int index)
{
    for (const KwEngineIndexName& n : kEngineIndexNames)
        if (n.index == index)
            return &n;
    return nullptr;
}

// "X-Loop" -> "XLoop", the lane as the per-lane names spell it.
std::string laneWord(const char* laneName)
{
    std::string word;
    for (const char* c = laneName; *c; ++c)
        if (*c != '-')
            word += *c;
    return word;
}
} // namespace

// A name with a record name has exactly one record, which takes that name from it; a name without one has none.
// One name per index, in index order.
TEST(EngineIndex, NamedIndicesHaveTheirRecords)
{
    int previous = -1;
    for (const KwEngineIndexName& n : kEngineIndexNames)
    {
        SCOPED_TRACE(n.constant);
        EXPECT_GT(n.index, previous);
        previous = n.index;
        const int position = findParamDef(n.index);
        if (!n.record)
        {
            EXPECT_EQ(position, -1);
            continue;
        }
        ASSERT_GE(position, 0);
        EXPECT_EQ(kParamDefs[position].engineIndex, n.index);
    }
}

// A record added to the table without a name shows here.
TEST(EngineIndex, EveryRecordHasAName)
{
    for (const KwParamDef& def : kParamDefs)
    {
        const KwEngineIndexName* n = nameOf(def.engineIndex);
        ASSERT_NE(n, nullptr) << def.engineIndex << " " << def.name;
        ASSERT_NE(n->record, nullptr) << n->constant;
    }
}

// The per-lane names carry the lane the lane table gives the index, and the ranges hold one or two indices per
// lane.
TEST(EngineIndex, PerLaneNamesFollowTheLaneTable)
{
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& l = kLaneDefs[lane];
        const std::string prefix = "kParam" + laneWord(l.name);
        SCOPED_TRACE(prefix);
        const struct
        {
            int index;
            const char* role;
        } roles[] = {
            {l.clearButton, "Clear"},
            {l.randomiseButtonA, "RandomiseA"},
            {l.tableButton, "Record"},
            {l.randomiseButtonB, "RandomiseB"},
            {l.previousPresetButton, "PreviousPreset"},
            {l.nextPresetButton, "NextPreset"},
            {l.abSwitchIndex, "AbSwitch"},
            {l.rowIndex, "Row"},
            {modeListIndexA(lane), "ModeListA"},
            {modeListIndexA(lane) + 1, "ModeListB"},
            {knobTableIndexA(lane), "KnobTableA"},
            {knobTableIndexA(lane) + 1, "KnobTableB"},
        };
        for (const auto& r : roles)
        {
            const KwEngineIndexName* n = nameOf(r.index);
            ASSERT_NE(n, nullptr) << r.role << " " << r.index;
            EXPECT_EQ(std::string(n->constant), prefix + r.role);
        }
        EXPECT_EQ(laneSwitchIndex(lane), kParamFirstLaneSwitch + lane);
        EXPECT_EQ(std::string(nameOf(laneSwitchIndex(lane))->constant), "kParamBypass" + laneWord(l.name));
    }

    const struct
    {
        int first, last, count;
    } ranges[] = {
        {kParamFirstLaneSwitch, kParamLastLaneSwitch, kLaneCount},
        {kParamFirstSmoothing, kParamLastSmoothing, 2 * kLaneCount},
        {kParamFirstEnvelope, kParamLastEnvelope, 2 * kLaneCount},
        {kParamFirstModeList, kParamLastModeList, 2 * kLaneCount},
        {kParamFirstLaneRow, kParamLastLaneRow, kLaneCount + 1}, // with "loopbar"
    };
    for (const auto& r : ranges)
        EXPECT_EQ(r.last - r.first + 1, r.count) << r.first;
}

} // namespace KW_TEST_FILE_ID
