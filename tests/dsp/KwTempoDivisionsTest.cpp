/*
 * Tests for KwTempoDivisions, the singleton holding kTableCount tempo-division tables, and for the
 * grouped sub-table lists, name lookups and classification built on them. Each entry has a name
 * and a length in beats. Each table also caches its count as a float and the count's inverse, used
 * to map a 0..1 value to an index. The tests pin exact beat values, including triplets stored as
 * truncated decimals. They also check that picking an index and selecting a list stay inside their
 * tables for any input.
 */
#include "framework/dsp/KwTempoDivisions.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Collects the entry names in table order, so whole tables can be compared as vectors.
std::vector<std::string> namesOf(const KwTimeTable& t)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < t.count; ++i)
        names.emplace_back(t.entries[i].name);
    return names;
}

using Names = std::vector<std::string>;
} // namespace

TEST(KwTempoDivisions, TableCountsAndHeaders)
{
    // Expected entry count of each table, indexed by table number.
    const std::uint32_t counts[] = {16, 16, 10, 7, 14, 8, 15, 10, 19, 22, 21, 9};
    auto& divisions = KwTempoDivisions::instance();
    for (int t = 0; t < KwTempoDivisions::kTableCount; ++t)
    {
        const KwTimeTable& table = divisions.table(t);
        EXPECT_EQ(table.count, counts[t]) << t;
        EXPECT_EQ(table.countAsFloat, static_cast<float>(counts[t]));
        EXPECT_EQ(table.inverseCount, 1.0f / static_cast<float>(counts[t]));
        // Every beat length is non-negative; "Off" entries hold 0.
        for (std::uint32_t i = 0; i < table.count; ++i)
            EXPECT_GE(table.entries[i].beats, 0.0) << t << " " << table.entries[i].name;
    }
    EXPECT_EQ(namesOf(divisions.table(6))[0], "Off");
    EXPECT_EQ(namesOf(divisions.table(6))[1], "1/2");
    // Table 8 mixes multiples of a bar with note fractions and ends with the 1/128 triplet at
    // index 18.
    EXPECT_EQ(namesOf(divisions.table(8))[4], "0.75 bar");
    EXPECT_EQ(namesOf(divisions.table(8))[18], "1/128T");
    EXPECT_EQ(namesOf(divisions.table(10))[0], "1/2P");
}

TEST(KwTempoDivisions, EntryLengthsKeepTheTruncatedTripletFractions)
{
    struct Case
    {
        const char* name;
        double beats;
    };
    // Some names use a double slash. Triplets keep their truncated decimals: "1/1T" is 2.666664
    // beats, not 8/3.
    const Case cases[] = {{"Off", 0.0},         {"bar", 4.0},         {"4 bars", 16.0},          {"1.5 bars", 6.0},
                          {"0.75 bar", 3.0},    {"3//8", 1.5},        {"1//2 bar", 2.0},         {"10//16", 2.5},
                          {"1/1T", 2.666664},   {"1/4T", 0.66666664}, {"1/128T", 0.02083333332}, {"1/2P", 3.0},
                          {"1/128P", 0.046875}, {"1/4", 1.0},         {"3//64", 0.1875}};
    for (const auto& c : cases)
        EXPECT_EQ(divisionBeatsForName(c.name), c.beats) << c.name;
    // A name found in no table gives -1.
    EXPECT_EQ(divisionBeatsForName("1/5"), -1.0);

    const KwTimeTable& t1 = KwTempoDivisions::instance().table(1);
    // Table 1 stores fractions of a bar times 4, so 0.666666 of a bar becomes 2.666664 beats.
    EXPECT_EQ(t1.entries[1].beats, 4.0 * 0.666666);
    EXPECT_EQ(t1.entries[15].beats, 4.0 * 0.00520833333);
    const KwTimeTable& t11 = KwTempoDivisions::instance().table(11);
    EXPECT_EQ(t11.entries[6].beats, 2.5);
    EXPECT_EQ(t11.entries[8].beats, 4.0);
}

TEST(KwTempoDivisions, Group0SubTables)
{
    const KwTimeTableList& list = *getTimeTableList0();
    // Sub-table 0 of group 0 is the singleton's table 0 itself: the pointers compare equal.
    EXPECT_EQ(list.tables[0], &KwTempoDivisions::instance().table(0));
    const Names straight = {"bar", "1//2 bar", "1/4", "1//8", "1//16", "1//32"};
    EXPECT_EQ(namesOf(*list.tables[1]), straight);
    EXPECT_EQ(namesOf(*list.tables[2]), straight);
    const Names dotted = {"1.5 bars", "bar",  "3//4 bar", "1//2 bar", "3//8",  "1/4",
                          "3//16",    "1//8", "3//32",    "1//16",    "3//64", "1//32"};
    EXPECT_EQ(namesOf(*list.tables[3]), dotted);
    // The dotted table has its own header: 12 entries, inverse 1/12, and a first entry of 6 beats
    // for "1.5 bars".
    EXPECT_EQ(list.tables[3]->countAsFloat, 12.0f);
    EXPECT_EQ(list.tables[3]->inverseCount, 1.0f / 12.0f);
    EXPECT_EQ(list.tables[3]->entries[0].beats, 6.0);
}

TEST(KwTempoDivisions, Group1And2SubTables)
{
    const KwTimeTableList& g1 = *getTimeTableList1();
    const Names straight1 = {"bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
    EXPECT_EQ(namesOf(*g1.tables[1]), straight1);
    // Sub-table 2 of group 1 has the same names and the same beat lengths as table 1.
    EXPECT_EQ(namesOf(*g1.tables[2]), namesOf(KwTempoDivisions::instance().table(1)));
    EXPECT_EQ(namesOf(*g1.tables[3]), straight1);
    for (std::uint32_t i = 0; i < g1.tables[2]->count; ++i)
        EXPECT_EQ(g1.tables[2]->entries[i].beats, KwTempoDivisions::instance().table(1).entries[i].beats);

    const KwTimeTableList& g2 = *getTimeTableList2();
    const Names straight2 = {"1/2", "1/4", "1/8", "1/16", "1/32"};
    EXPECT_EQ(namesOf(*g2.tables[1]), straight2);
    EXPECT_EQ(namesOf(*g2.tables[2]), namesOf(KwTempoDivisions::instance().table(2)));
    EXPECT_EQ(namesOf(*g2.tables[3]), straight2);
}

TEST(KwTempoDivisions, ClassificationIsByExactEquality)
{
    EXPECT_EQ(classifyDivision(1.0), 0); // "OFF" shares 0.25 with "1/4" and comes first: still straight
    EXPECT_EQ(classifyDivision(4.0 * 0.16666666), 11);
    EXPECT_EQ(classifyDivision(4.0 * 0.1875), 20);
    // Both 0 and 16 beats match no classified division and give -1.
    EXPECT_EQ(classifyDivision(0.0), -1);
    EXPECT_EQ(classifyDivision(16.0), -1);
    // Moving one ulp away from the stored triplet value already fails to classify.
    EXPECT_EQ(classifyDivision(std::nextafter(4.0 * 0.16666666, 1.0)), -1);
    EXPECT_EQ(classifyDivision(4.0 * (1.0 / 6.0)), -1); // an exact third is not the table's triplet
}

TEST(KwTempoDivisions, PickingEntries)
{
    const KwTimeTable& straight = *getTimeTableList1()->tables[1];
    // On this 8-entry table, 0.5 selects index 4 ("1/16"), 0 selects the first entry and 1 the
    // last. pickIndexFromEnd mirrors this.
    EXPECT_EQ(straight.pickIndex(0.5f), 4u);
    EXPECT_STREQ(straight.nameAt(straight.pickIndex(0.5f)), "1/16");
    EXPECT_EQ(straight.pickIndex(0.0f), 0u);
    EXPECT_EQ(straight.pickIndex(1.0f), 7u);
    EXPECT_EQ(straight.pickIndexFromEnd(1.0f), 0u);
    EXPECT_EQ(straight.pickIndexFromEnd(0.0f), 7u);
    // Out-of-range values and NaN are held inside the table
    for (float v :
         {-5.0f, 7.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        // Every result, even for NaN or infinity, is a valid index below count.
        EXPECT_LT(straight.pickIndex(v), straight.count) << v;
        EXPECT_LT(straight.pickIndexFromEnd(v), straight.count) << v;
    }
    // beatsAt clamps an index past the end to the last entry.
    EXPECT_EQ(straight.beatsAt(100), straight.entries[7].beats);
    // A default table has no entries: picking gives 0, beatsAt gives 0 and nameAt gives an empty
    // string.
    KwTimeTable empty;
    EXPECT_EQ(empty.pickIndex(0.5f), 0u);
    EXPECT_EQ(empty.beatsAt(0), 0.0);
    EXPECT_STREQ(empty.nameAt(0), "");
}

TEST(KwTempoDivisions, SelectOutsideTheListGivesNull)
{
    const KwTimeTableList& list = *getTimeTableList0();
    // Group 0 has sub-tables 0 to 3. Any index beyond that, including the largest unsigned value,
    // gives null.
    EXPECT_NE(list.select(3), nullptr);
    EXPECT_EQ(list.select(4), nullptr);
    EXPECT_EQ(list.select(0xFFFFFFFFu), nullptr);
}

TEST(MusicalNameTables, Contents)
{
    // Index 11 of the chord names and index 12 of the note names hold "?". Note 11 uses the German
    // name "H".
    EXPECT_STREQ(kChordNames[0], "Dur");
    EXPECT_STREQ(kChordNames[11], "?");
    EXPECT_STREQ(kNoteNames[11], "H");
    EXPECT_STREQ(kNoteNames[12], "?");
    EXPECT_STREQ(kDivisionNames[16], "1/128T");
    EXPECT_EQ(kDivisionFractions[24], 0.01171875);
    EXPECT_EQ(scaleRowDegreeCount(), 7);
}

} // namespace KW_TEST_FILE_ID
