/*
 * Checks the static parameter table kParamDefs and its lookup findParamDef, the per-lane lists
 * built from it, the preset section descriptors and KwParamRecord::init. Stored parameters carry a
 * record number; internal ones carry -1 and are left out of every list. sectionList gathers
 * definitions by lane section in table order, and byIndex finds one by engine index through
 * findParamDef.
 */
#include "plugin/KwParamRecord.h"
#include "plugin/KwParamTable.h"
#include "plugin/PresetSection.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Stored definitions in table order, not sorted by record number. Section 0 takes every stored
// definition; any other number takes only those of that lane section.
std::vector<const KwParamDef*> sectionList(int section)
{
    std::vector<const KwParamDef*> list;
    for (const KwParamDef& def : kParamDefs)
    {
        // Internal definitions have no record, so they never appear in a list.
        if (def.recordNumber == -1)
            continue;
        if (section == 0 || def.laneSection == section)
            list.push_back(&def);
    }
    return list;
}

// A missing engine index fails the test and falls back to entry 0, so the checks that follow still
// read a real entry.
const KwParamDef& byIndex(int engineIndex)
{
    const int position = findParamDef(engineIndex);
    EXPECT_GE(position, 0) << engineIndex;
    return kParamDefs[position < 0 ? 0 : position];
}
} // namespace

TEST(ParamTable, RecordNumbersAndEngineIndicesAreComplete)
{
    std::set<int> recordNumbers, engineIndices;
    int internal = 0;
    for (const KwParamDef& def : kParamDefs)
    {
        if (def.recordNumber == -1)
            ++internal;
        else
            EXPECT_TRUE(recordNumbers.insert(def.recordNumber).second) << "record " << def.recordNumber;
        EXPECT_TRUE(engineIndices.insert(def.engineIndex).second) << "engine index " << def.engineIndex;
        ASSERT_NE(def.name, nullptr);
    }
    // There are 29 internal definitions, and 245 stored record numbers covering 1 to 246 with only
    // 239 absent.
    EXPECT_EQ(internal, 29);
    EXPECT_EQ(recordNumbers.size(), 245u);
    for (int r = 1; r <= 246; ++r)
        EXPECT_EQ(recordNumbers.count(r), r == 239 ? 0u : 1u) << r;

    // Of the engine indices below kHostParamCount, 117 have a definition.
    int host = 0;
    for (int k = 0; k < kHostParamCount; ++k)
        host += findParamDef(k) >= 0;
    EXPECT_EQ(host, 117);
    // Gaps the dispatch leaves without a record.
    for (int k : {145, 200, 336, 338, 462, 470, 482, 499, 502, 505, 551, -1})
        EXPECT_EQ(findParamDef(k), -1) << k;
}

TEST(ParamTable, NamesDefaultsAndKinds)
{
    struct Case
    {
        int engineIndex;
        int recordNumber;
        const char* name;
        KwParamKind kind;
        float defaultValue;
    };
    // Names need not be unique: 37 and 130 are both StutterAttack, and 47 and 142 are both
    // FilterAttack, each pair with its own record numbers. The three List entries differ only in
    // record number and default.
    const Case cases[] = {
        {0, 221, "PatternKeys", KwParamKind::Object, 0.0f},
        {1, 216, "masterlevel", KwParamKind::Value, 0.50475f},
        {67, 3, "ReverbRoom", KwParamKind::Value, 0.7198f},
        {30, 84, "TonalTune", KwParamKind::Value, 0.284248f},
        {101, 245, "GlobalWet", KwParamKind::Value, 1.0f},
        {102, 224, "Bypass_X_Loop", KwParamKind::Switch, 0.5f},
        {116, 246, "Swing", KwParamKind::Value, 0.0f},
        {37, 108, "StutterAttack", KwParamKind::Value, 0.0f},
        {130, 107, "StutterAttack", KwParamKind::Value, 0.0f},
        {47, 201, "FilterAttack", KwParamKind::Value, 0.0f},
        {142, 208, "FilterAttack", KwParamKind::Value, 0.0f},
        {128, 90, "TonalAttack", KwParamKind::Value, 0.2897f},
        {138, 170, "StopAttack", KwParamKind::Value, 0.005f},
        {382, -1, "rnd_c_c", KwParamKind::Switch, 0.0f},
        {433, -1, "Chaos", KwParamKind::Switch, 0.0f},
        {395, 240, "StretchSnap", KwParamKind::Switch, 0.5f},
        {421, 244, "retrigger", KwParamKind::Switch, 0.5f},
        {450, 143, "List", KwParamKind::Value, 0.8f},
        {460, 233, "List", KwParamKind::Value, 0.71428573f},
        {461, 234, "List", KwParamKind::Value, 0.14285715f},
        {477, 204, "classicfiltertyp_", KwParamKind::Value, 0.75f},
        {480, 222, "PatternOctave", KwParamKind::Value, 0.5f},
        {501, 217, "Tempo", KwParamKind::Object, 0.0f},
        {519, 219, "loopbar", KwParamKind::Object, 0.0f},
        {533, 101, "EventTableXY", KwParamKind::Object, 0.0f},
        {550, 237, "xloop_c", KwParamKind::Object, 0.0f},
    };
    for (const Case& c : cases)
    {
        const KwParamDef& def = byIndex(c.engineIndex);
        EXPECT_EQ(def.recordNumber, c.recordNumber) << c.engineIndex;
        EXPECT_STREQ(def.name, c.name) << c.engineIndex;
        EXPECT_EQ(def.kind, c.kind) << c.engineIndex;
        EXPECT_EQ(def.defaultValue, c.defaultValue) << c.engineIndex;
    }
    // Switches are exactly the lane switches and the buttons and switches from 337 to 433.
    for (const KwParamDef& def : kParamDefs)
    {
        const bool expectSwitch =
            (def.engineIndex >= 102 && def.engineIndex <= 115) || (def.engineIndex >= 337 && def.engineIndex <= 433);
        EXPECT_EQ(def.kind == KwParamKind::Switch, expectSwitch) << def.engineIndex;
    }
}

TEST(ParamTable, SectionLists)
{
    const auto whole = sectionList(0);
    // The whole-program list holds every stored definition. It starts at record 3 and ends at 237,
    // which shows it follows table order.
    ASSERT_EQ(whole.size(), static_cast<size_t>(kStoredRecordCount));
    EXPECT_EQ(whole.front()->recordNumber, 3);
    EXPECT_EQ(whole.back()->recordNumber, 237);

    struct Case
    {
        int section;
        std::vector<int> records;
    };
    // Within a lane the order is the table's: section 7 ends with 101 and 105 after 109, and
    // sections 2, 5 and 13 each end with a record in the 240s.
    const Case cases[] = {
        {14, {225, 226, 227, 228, 229, 230, 231}},
        {1, {120, 121, 122, 123, 124, 125, 126}},
        {2, {151, 152, 153, 154, 155, 156, 240}},
        {5, {166, 167, 168, 169, 170, 171, 242}},
        {7, {102, 103, 104, 106, 107, 108, 109, 101, 105}},
        {9, {198, 199, 200, 201, 202, 203, 207, 208, 206, 204, 205}},
        {13, {3, 4, 5, 6, 7, 8, 9, 241}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> records;
        for (const KwParamDef* def : sectionList(c.section))
            records.push_back(def->recordNumber);
        EXPECT_EQ(records, c.records) << "section " << c.section;
    }
    // Every lane section stores something and no internal button is in any list.
    for (int section = 1; section <= 14; ++section)
        EXPECT_FALSE(sectionList(section).empty()) << section;
    for (const KwParamDef& def : kParamDefs)
    {
        if (def.recordNumber == -1)
        {
            // Internal definitions belong to no lane section.
            EXPECT_EQ(def.laneSection, 0) << def.engineIndex;
        }
    }
}

TEST(PresetSections, DescriptorsAreFoundById)
{
    std::set<uint32_t> ids;
    for (const PresetSectionDef& def : kPresetSectionDefs)
        ids.insert(def.id);
    // The descriptors have 15 distinct ids. Ids 14 and 1 share the extension kxl, id 0 has kwe,
    // and an id with no descriptor gives a null pointer.
    EXPECT_EQ(ids.size(), 15u);
    EXPECT_EQ(kPresetSectionDefs[1].id, 14u);
    EXPECT_STREQ(kPresetSectionDefs[1].name, "X-Loop");
    EXPECT_STREQ(presetSectionExtension(14), "kxl");
    EXPECT_STREQ(presetSectionExtension(1), "kxl");
    EXPECT_STREQ(presetSectionExtension(0), "kwe");
    EXPECT_EQ(presetSectionExtension(15), nullptr);

    // Entry 0 is the whole program, with a user save folder, the spare flag and an empty key. Lane
    // entry 10 (Filter, id 9) has no user save folder.
    const PresetSection whole = makePresetSection(kPresetSectionDefs[0]);
    EXPECT_EQ(whole.fileTypeLabel, "Preset File");
    EXPECT_EQ(whole.userSaveFolder, 1);
    EXPECT_EQ(whole.spareFlag, 1);
    EXPECT_EQ(whole.key, "");
    const PresetSection lane = makePresetSection(kPresetSectionDefs[10]);
    EXPECT_EQ(lane.name, "Filter");
    EXPECT_EQ(lane.id, 9u);
    EXPECT_EQ(lane.userSaveFolder, 0);

    // With a null label, the file type label falls back to the section's name.
    const PresetSection unlabelled("Custom", 3, 0, nullptr, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(unlabelled.fileTypeLabel, "Custom");
}

TEST(ParamRecord, InitStoresArgumentsAndResetsTheRest)
{
    KwParamRecord record;
    // persist and resetSection are set beforehand to show that init clears them instead of keeping
    // earlier values.
    record.persist = 1;
    record.resetSection = 7;
    KwShared<float> value{0.25f};
    // Only the record number, engine index, value pointer and flags are given. The name and label
    // arguments are null and must come back as empty strings.
    record.init(3, 67, 1, &value, nullptr, nullptr, nullptr, KwParamRecord::kSwitchFlags, 0.0f);
    EXPECT_EQ(record.recordNumber, 3);
    EXPECT_EQ(record.engineIndex, 67);
    EXPECT_EQ(record.valuePtr, &value);
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.label, "");
    EXPECT_TRUE(record.isSwitch());
    EXPECT_EQ(record.persist, 0);
    EXPECT_EQ(record.resetSection, 0);
    // Every reserved word is reset to -1.
    for (int32_t word : record.reserved2)
        EXPECT_EQ(word, -1);
}

} // namespace KW_TEST_FILE_ID
