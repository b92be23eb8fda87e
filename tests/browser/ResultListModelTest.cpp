/*
 * Tests the preset result list and the smart list, both working on a shared KwPresetDatabase that
 * the tests fill directly. The result list turns a scroll fraction, view height and row height
 * into visible rows, sorts the database's visible list by column, and keeps the selected record
 * while that list changes. The smart list groups records into lines by folder, author or tag. Its
 * searches write the chosen records into the result list's visible list and request redraws on
 * both models.
 */
#include "framework/browser/KwPresetResultListModel.h"
#include "framework/browser/KwSmartListModel.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A database of n records named r000, r001, ... with authors and folders given by the caller.
void fill(KwPresetDatabase& db, int n)
{
    for (int i = 0; i < n; ++i)
    {
        KwPresetRecord r;
        const std::string digits = std::to_string(i);
        // Pads the number to three digits: 7 gives r007 and 42 gives r042; the min keeps the zero
        // count from going negative once a number has more than three digits.
        r.name = "r" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
        db.appendRecord(r);
    }
}

// With a row height of 14, a view height of 280 shows 280 / 14 = 20 rows, and 140 shows 10.
KwPresetResultListModel listOver(KwPresetDatabase& db, int32_t viewHeight)
{
    KwPresetResultListModel list;
    list.database = &db;
    list.viewHeight = viewHeight;
    list.rowHeight = 14;
    return list;
}

TEST(PresetResultList, FirstRowAndRowsFollowTheScrollPosition)
{
    KwPresetDatabase db;
    fill(db, 100);
    KwPresetResultListModel list = listOver(db, 280);
    list.setVisibleRecords(nullptr);
    // One hundred records and twenty rows shown leave 80 rows to scroll through, so a position of
    // 0.5 starts at row 40.
    EXPECT_EQ(list.rowsShown(), 20);
    list.scrollPosition = 0.5f;
    EXPECT_EQ(list.firstShownRow(), 40);
    EXPECT_EQ(list.positionAtRow(30 / 14), 42); // a click 30 pixels below the top lies in row 2
    // Row 60 maps to position 100, which is past the last of the 100 records.
    EXPECT_EQ(list.positionAtRow(60), -1);      // below the last record

    KwPresetDatabase few;
    fill(few, 15);
    KwPresetResultListModel shortList = listOver(few, 280);
    shortList.setVisibleRecords(nullptr);
    shortList.scrollPosition = 0.7f;
    // Fifteen records fit in the twenty rows, so the scroll position is ignored and the list
    // starts at the top.
    EXPECT_EQ(shortList.firstShownRow(), 0);
    few.selectedIndex = 9;
    EXPECT_EQ(shortList.selectedRowOffset(), 9);
    few.selectedIndex = 15;
    // A selection past the end, or no selection, gives the -20000 marker rather than a row offset.
    EXPECT_EQ(shortList.selectedRowOffset(), -20000);
    few.selectedIndex = -1;
    EXPECT_EQ(shortList.selectedRowOffset(), -20000);
}

TEST(PresetResultList, ScrollToSelectionOnlyForLongLists)
{
    struct Case
    {
        int records;
        int32_t viewHeight;
        int32_t selected;
        float expected; // -1: unchanged
    };
    // Ten rows are shown, so 36 records leave 26 to scroll; selecting 20 places five rows above
    // it: (20 - 5) / 26. Selecting 3 would need row -2 and clamps to 0, and 99 of 100 would need
    // row 94 of 90 and clamps to 1. With 35 records, or with no selection, the 0.25 set below is
    // kept, but a selection equal to the count gives 0.
    const Case cases[] = {
        {36, 140, 20, 15.0f / 26.0f}, {35, 140, 20, -1.0f}, {36, 140, -1, -1.0f},
        {36, 140, 3, 0.0f},           {36, 140, 36, 0.0f},  {100, 140, 99, 1.0f},
    };
    for (const Case& c : cases)
    {
        KwPresetDatabase db;
        fill(db, c.records);
        KwPresetResultListModel list = listOver(db, c.viewHeight);
        list.setVisibleRecords(nullptr);
        list.scrollPosition = 0.25f;
        db.selectedIndex = c.selected;
        list.scrollToSelection();
        EXPECT_FLOAT_EQ(list.scrollPosition, c.expected < 0 ? 0.25f : c.expected) << c.records << " " << c.selected;
    }
}

TEST(PresetResultList, SortingKeepsTheSelectionAndScrollsToIt)
{
    KwPresetDatabase db;
    fill(db, 100);
    KwPresetResultListModel list = listOver(db, 280);
    list.setVisibleRecords(nullptr);
    db.selectedIndex = 69; // record 69: position 30 once the order is reversed
    list.sortResults(false, true);
    EXPECT_EQ(db.visibleList.front(), 99u);
    EXPECT_EQ(db.selectedIndex, 30);
    // Five rows stay above the selection here as well: 30 - 5 = 25 of the 80 scrollable rows.
    EXPECT_FLOAT_EQ(list.scrollPosition, 25.0f / 80.0f);
    list.sortResults(true, true);
    // Sorting back by name restores the record's old position, so the selection moves with the
    // record and not with the row.
    EXPECT_EQ(db.selectedIndex, 69);

    KwPresetDatabase small;
    fill(small, 35);
    KwPresetResultListModel smallList = listOver(small, 280);
    smallList.setVisibleRecords(nullptr);
    small.selectedIndex = 30;
    smallList.sortResults(true, true);
    // With 35 records there is nothing to scroll to, so the position stays at 0.
    EXPECT_EQ(smallList.scrollPosition, 0.0f);
}

TEST(PresetResultList, SortColumns)
{
    KwPresetDatabase db;
    const struct
    {
        const char* name;
        const char* author;
        int32_t rating;
    } rows[] = {{"b", "Zed", 1}, {"c", "Amy", 3}, {"a", "Max", 2}};
    for (const auto& row : rows)
    {
        KwPresetRecord r;
        r.name = row.name;
        r.author = row.author;
        r.rating = row.rating;
        db.appendRecord(r);
    }
    KwPresetResultListModel list = listOver(db, 280);
    struct Case
    {
        int32_t column;
        bool ascending;
        std::vector<uint32_t> order;
    };
    // Names a, b, c are records 2, 0, 1; authors Amy, Max, Zed are 1, 2, 0; ratings 1, 2, 3 are 0,
    // 2, 1. Column 7 matches no column and keeps record order.
    const Case cases[] = {{0, true, {2, 0, 1}}, {0, false, {1, 0, 2}}, {1, true, {1, 2, 0}}, {1, false, {0, 2, 1}},
                          {2, true, {0, 2, 1}}, {2, false, {1, 2, 0}}, {7, true, {0, 1, 2}}};
    for (const Case& c : cases)
    {
        list.sortColumn = c.column;
        list.ascending = c.ascending;
        // The sort is applied while the visible list is built, so the column and direction must be
        // set first.
        list.setVisibleRecords(nullptr);
        EXPECT_EQ(db.visibleList, c.order) << c.column << c.ascending;
    }
}

TEST(PresetResultList, SetVisibleRecordsKeepsTheSelectedRecordAndDropsUnknownPositions)
{
    KwPresetDatabase db;
    fill(db, 10);
    KwPresetResultListModel list = listOver(db, 280);
    list.setVisibleRecords(nullptr);
    db.selectedIndex = 4;
    list.scrollPosition = 0.5f;
    const std::vector<uint32_t> some = {9, 4, 2, 4000};
    list.setVisibleRecords(&some);
    // Position 4000 is dropped because the database holds only ten records, and the other three
    // come back sorted by name.
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{2, 4, 9}));
    // Record 4, selected before, is now at position 1 of the new list.
    EXPECT_EQ(db.selectedIndex, 1);
    EXPECT_EQ(list.scrollPosition, 0.0f);
    const std::vector<uint32_t> without = {2, 9};
    list.setVisibleRecords(&without);
    EXPECT_EQ(db.selectedIndex, -1);
    // Passing the database's own visible list as the source still gives the same list.
    list.setVisibleRecords(&db.visibleList);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{2, 9}));
}

TEST(PresetResultList, WheelMovesRows)
{
    struct Case
    {
        int records;
        float scrollBefore;
        float distance;
        bool shift;
        bool handled;
        float scrollAfter;
    };
    // One hundred records with twenty rows shown leave 80 to scroll. A negative distance scrolls
    // down one row per unit, and shift scrolls one page of 20 rows. The result clamps to 0 and 1.
    // Fifteen records are not handled at all, while exactly twenty are handled and end at 1.
    const Case cases[] = {
        {100, 0.0f, 1.0f, false, true, 0.0f},          {100, 0.0f, -3.0f, false, true, 3.0f / 80.0f},
        {100, 0.0f, -1.0f, true, true, 20.0f / 80.0f}, {100, 0.5f, 2.0f, false, true, 38.0f / 80.0f},
        {100, 0.5f, -100.0f, false, true, 1.0f},       {15, 0.0f, -1.0f, false, false, 0.0f},
        {20, 0.0f, -1.0f, false, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        KwPresetDatabase db;
        fill(db, c.records);
        KwPresetResultListModel list = listOver(db, 280);
        list.setVisibleRecords(nullptr);
        list.scrollPosition = c.scrollBefore;
        EXPECT_EQ(list.scrollByWheel(c.distance, c.shift), c.handled) << c.records << " " << c.distance;
        EXPECT_FLOAT_EQ(list.scrollPosition, c.scrollAfter) << c.records << " " << c.distance;
    }
}

TEST(PresetResultList, DisplayNames)
{
    // The folder is cut at either separator and the name at its first dot after the first
    // character, so Warm.Pad.kwe gives Warm while a leading dot survives.
    const std::pair<const char*, const char*> cases[] = {
        {"Bass\\Warm.Pad.kwe", "Warm"}, {"a/b/Lead.kwe", "Lead"}, {".hidden.kwe", ".hidden"}, {"plain", "plain"}};
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(KwPresetResultListModel::displayName(name), shown);
}

TEST(SmartList, LinesByMode)
{
    KwPresetDatabase db;
    for (const char* folder : {"B", "A", "B"})
    {
        KwPresetRecord r;
        r.path = folder;
        r.author = folder[0] == 'A' ? "ann" : "bo";
        r.tag1 = "t";
        db.appendRecord(r);
    }
    db.indexTags();
    KwSmartListModel smart;
    smart.database = &db;
    smart.mode = KwSmartListModel::kModeFolders;
    smart.fillLines();
    // Folders come out A then B, each counted once per record: B has two.
    ASSERT_EQ(smart.lines.size(), 2u);
    EXPECT_EQ(smart.lines[0].text, "A");
    EXPECT_EQ(smart.lines[0].count, 1u);
    EXPECT_EQ(smart.lines[1].text, "B");
    EXPECT_EQ(smart.lines[1].count, 2u);

    smart.mode = KwSmartListModel::kModeAuthors;
    smart.fillLines();
    ASSERT_EQ(smart.lines.size(), 2u);
    // Authors are not alphabetical here: bo, with two records, comes before ann.
    EXPECT_EQ(smart.lines[0].text, "bo");
    EXPECT_EQ(smart.lines[0].count, 2u);
    EXPECT_EQ(smart.lines[1].index, 1u);

    smart.mode = KwSmartListModel::kModeTags;
    smart.fillLines();
    // The empty second tag of every record gets a line too, and the first line counts 0.
    ASSERT_EQ(smart.lines.size(), 2u); // "t" and the empty text
    EXPECT_EQ(smart.lines[0].count, 0u);
    // A mode number that matches no mode leaves no lines.
    smart.mode = 9;
    smart.fillLines();
    EXPECT_TRUE(smart.lines.empty());
}

TEST(SmartList, SearchesShowTheChosenRecords)
{
    KwPresetDatabase db;
    const struct
    {
        const char* folder;
        const char* author;
        const char* tag1;
        const char* tag2;
    } rows[] = {{"B", "ann", "Warm", "Soft"}, {"A", "bo", "Warm", ""}, {"B", "bo", "Soft", "Warm"}};
    for (const auto& row : rows)
    {
        KwPresetRecord r;
        r.name = std::string("n") + row.folder + row.author;
        r.path = row.folder;
        r.author = row.author;
        r.tag1 = row.tag1;
        r.tag2 = row.tag2;
        db.appendRecord(r);
    }
    db.indexTags();
    KwPresetResultListModel results;
    results.database = &db;
    results.sortColumn = 7; // keep record order
    KwSmartListModel smart;
    smart.database = &db;

    smart.mode = KwSmartListModel::kModeFolders;
    smart.fillLines();
    smart.value = 1;
    smart.selectedText = "B";
    smart.applyPresetSearch(results);
    // Records 0 and 2 lie in folder B.
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0, 2}));
    smart.value = -1;
    smart.applyPresetSearch(results);
    // Clearing the choice with a value of -1 resets the text to the fixed marker and shows every
    // record.
    EXPECT_EQ(smart.selectedText, "nOtHing");
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0, 1, 2}));

    smart.mode = KwSmartListModel::kModeAuthors;
    smart.fillLines();
    smart.value = 1;
    smart.selectedText = "bo";
    smart.applyPresetSearch(results);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 2}));
    smart.selectedText = "nobody"; // no such author: the list stays
    // The visible list is only replaced when the chosen author is found.
    smart.applyPresetSearch(results);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 2}));
    smart.value = -1;
    smart.applyPresetSearch(results);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0, 1, 2}));

    smart.mode = KwSmartListModel::kModeTags;
    const std::vector<uint32_t> none;
    results.setVisibleRecords(&none);
    smart.applyPresetSearch(results); // nothing selected: every record
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0, 1, 2}));
    db.tagIndex[0].selected = 1; // Warm: 0, 1, 2
    db.tagIndex[1].selected = 1; // Soft: 0, 2
    smart.applyPresetSearch(results);
    // All selected tags must match: Warm covers 0, 1, 2 and Soft covers 0, 2, so only 0 and 2
    // remain.
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(results.redrawRequested);
    EXPECT_TRUE(smart.redrawRequested);
}
} // namespace

} // namespace KW_TEST_FILE_ID
