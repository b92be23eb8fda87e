#include "framework/gui/views/KwSmartListView.h"
#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"
#include "framework/gui/KwPictureFont.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// An owner that counts the searches it is asked for and otherwise searches as the browser does.
struct RecordingOwner : KwSmartListOwner
{
    void applyPresetSearch(KwSmartListView& list, int32_t flag) override
    {
        ++searches;
        lastFlag = flag;
        KwSmartListOwner::applyPresetSearch(list, flag);
    }
    int searches = 0;
    int32_t lastFlag = -1;
};

// Ten presets p0..p9; tag A on 1, 4, 7; tag B on 4, 5, 7; tag C on 2; tag D on none.
struct SmartListFixture : ::testing::Test
{
    void SetUp() override
    {
        for (int i = 0; i < 10; ++i)
        {
            KwPresetRecord r;
            r.name = "p" + std::to_string(i);
            r.title = r.name;
            r.author = i % 2 ? "odd" : "even";
            r.path = i < 3 ? "Bass" : "Lead";
            r.index = static_cast<uint32_t>(i);
            db.records.push_back(r);
        }
        addTag("A", {1, 4, 7});
        addTag("B", {4, 5, 7});
        addTag("C", {2});
        addTag("D", {});
        results.database = &db;
        owner.resultList = &results;
        owner.rect = CRect(0, 0, 300, 200);
        list = std::make_unique<KwSmartListView>(CRect(10, 20, 130, 76), nullptr, 0, nullptr);
        list->presetDatabase = &db;
        list->browserView = &owner;
        for (uint32_t i = 0; i < db.tagIndex.size(); ++i)
            list->listEntries.emplace_back(db.tagIndex[i].text, 0, i);
    }
    void addTag(const std::string& text, const std::vector<uint32_t>& ids)
    {
        db.tagIndex.push_back({text, ids, 0});
        for (uint32_t id : ids)
        {
            KwPresetRecord& r = db.records[id];
            (r.tag1.empty() ? r.tag1 : r.tag2.empty() ? r.tag2 : r.tag3) = text;
        }
    }
    std::vector<uint64_t> counts() const
    {
        std::vector<uint64_t> out;
        for (const KwListItem& e : list->listEntries)
            out.push_back(e.count);
        return out;
    }
    CMouseEventResult clickEntry(std::size_t i)
    {
        const KwSmartListView::Layout l = list->layout();
        const CRect cell = list->cellOf(l, i);
        CPoint p(cell.left + 3, cell.top + 3);
        return list->onMouseDown(p, kLButton);
    }

    KwPresetDatabase db;
    KwPresetResultListModel results;
    RecordingOwner owner;
    std::unique_ptr<KwSmartListView> list;
};
} // namespace

TEST_F(SmartListFixture, LayoutFillsColumnsFromTheTop)
{
    struct Case
    {
        int entries;
        int height;
        int rowsPerColumn;
        int columns;
        int columnWidth;
    };
    const Case cases[] = {
        {10, 60, 4, 3, 40}, {4, 60, 4, 1, 120}, {5, 60, 4, 2, 60}, {0, 60, 4, 1, 120}, {10, 14, 1, 10, 12},
    };
    for (const Case& c : cases)
    {
        list->listEntries.resize(static_cast<std::size_t>(c.entries));
        list->setViewSize(CRect(10, 20, 130, 20 + c.height));
        const KwSmartListView::Layout l = list->layout();
        ASSERT_TRUE(l.valid);
        EXPECT_EQ(l.rowsPerColumn, c.rowsPerColumn) << c.entries << " " << c.height;
        EXPECT_EQ(l.columns, c.columns) << c.entries << " " << c.height;
        EXPECT_EQ(l.columnWidth, c.columnWidth) << c.entries << " " << c.height;
    }
    // 10 entries, 4 rows: entry 5 is the second row of the second column; edges belong to the cell.
    list->listEntries.resize(10);
    list->setViewSize(CRect(10, 20, 130, 80));
    EXPECT_EQ(list->cellOf(list->layout(), 5), CRect(50, 34, 90, 48));
    EXPECT_EQ(list->entryAt(CPoint(60, 40)), 5);
    EXPECT_EQ(list->entryAt(CPoint(50, 34)), 0);   // the corner shared by entries 0, 1, 4 and 5: the first wins
    EXPECT_EQ(list->entryAt(CPoint(129, 75)), -1); // below the last entry of column 3 (entries 8, 9)
    EXPECT_EQ(list->entryAt(CPoint(129, 48)), 9);
}

TEST_F(SmartListFixture, ViewLowerThanOneRowShowsAndTakesNothing)
{
    list->setViewSize(CRect(10, 20, 130, 30));
    EXPECT_FALSE(list->layout().valid);
    CPoint p(15, 25);
    EXPECT_EQ(list->onMouseDown(p, kLButton), kMouseEventNotHandled);
    owner.rowHeight = 0;
    list->setViewSize(CRect(10, 20, 130, 80));
    EXPECT_FALSE(list->layout().valid);
    KwPixelSurface surface(150, 100);
    CDrawContext context(&surface);
    list->draw(&context); // no division by the row count
}

TEST_F(SmartListFixture, NoTagOnShowsEveryPresetAndFullTagSizes)
{
    list->rebuildFilter();
    EXPECT_EQ(counts(), (std::vector<uint64_t>{3, 3, 1, 0}));
    EXPECT_EQ(db.visibleList.size(), 10u);
}

TEST_F(SmartListFixture, TagsOnShowTheIntersectionAndCountIt)
{
    struct Case
    {
        std::vector<int> on;
        std::vector<uint32_t> visible;
        std::vector<uint64_t> counts;
    };
    const Case cases[] = {
        {{0, 1}, {4, 7}, {2, 2, 0, 0}},
        {{0}, {1, 4, 7}, {3, 2, 0, 0}},
        {{1}, {4, 5, 7}, {2, 3, 0, 0}},
        {{0, 2}, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        for (auto& t : db.tagIndex)
            t.selected = 0;
        for (int i : c.on)
            db.tagIndex[static_cast<std::size_t>(i)].selected = 1;
        list->rebuildFilter();
        EXPECT_EQ(db.visibleList, c.visible);
        EXPECT_EQ(counts(), c.counts);
    }
    // A tag that is on with no presets is switched off instead of emptying the result.
    for (auto& t : db.tagIndex)
        t.selected = 0;
    db.tagIndex[0].selected = 1;
    db.tagIndex[3].selected = 1;
    list->rebuildFilter();
    EXPECT_EQ(db.tagIndex[3].selected, 0);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 4, 7}));
}

TEST_F(SmartListFixture, ClickingATagTogglesItUnlessItMatchesNothing)
{
    list->rebuildFilter();
    EXPECT_EQ(clickEntry(0), kMouseEventHandled); // A on
    EXPECT_EQ(db.tagIndex[0].selected, 1);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 4, 7}));
    EXPECT_EQ(clickEntry(1), kMouseEventHandled); // B on
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{4, 7}));
    // C now counts 0: a click leaves it off but rebuilds all the same.
    ASSERT_EQ(list->listEntries[2].count, 0u);
    db.visibleList.clear();
    EXPECT_EQ(clickEntry(2), kMouseEventHandled);
    EXPECT_EQ(db.tagIndex[2].selected, 0);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{4, 7}));
    EXPECT_EQ(clickEntry(0), kMouseEventHandled); // A off
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{4, 5, 7}));
    EXPECT_EQ(owner.searches, 0);
    // Outside every entry, or with no entries, nothing is handled.
    CPoint outside(200, 200);
    EXPECT_EQ(list->onMouseDown(outside, kLButton), kMouseEventNotHandled);
    list->setVisible(false);
    EXPECT_EQ(clickEntry(0), kMouseEventNotHandled);
}

TEST_F(SmartListFixture, TextModeSelectsAndDeselectsOneEntry)
{
    list->mode = 2;
    list->listEntries = {KwListItem("Bass", 3, 0), KwListItem("Lead", 7, 0)};
    EXPECT_EQ(clickEntry(1), kMouseEventHandled);
    EXPECT_EQ(list->getValue(), 1.0f);
    EXPECT_EQ(list->searchText, "Lead");
    EXPECT_EQ(owner.searches, 1);
    EXPECT_EQ(owner.lastFlag, 0);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(results.redrawRequested);
    // The same entry again: deselected; the search then shows every preset.
    EXPECT_EQ(clickEntry(1), kMouseEventHandled);
    EXPECT_EQ(list->getValue(), -1.0f);
    EXPECT_EQ(owner.searches, 2);
    EXPECT_EQ(list->searchText, "nOtHing"); // the search's own word for "no selection"
    EXPECT_EQ(db.visibleList.size(), 10u);
    // Mode 1 searches the author.
    list->mode = 1;
    list->listEntries = {KwListItem("even", 5, 0), KwListItem("odd", 5, 1)};
    clickEntry(1);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 3, 5, 7, 9}));
    // In text mode a deselecting click sets the view's word before the search runs.
    struct Silent : KwSmartListOwner
    {
        void applyPresetSearch(KwSmartListView&, int32_t) override {}
    } silent;
    list->browserView = &silent;
    clickEntry(1);
    EXPECT_EQ(list->searchText, "NoThInG");
}

namespace
{
CBitmap* solid(int w, int h, uint32_t argb)
{
    auto* b = new CBitmap(w, h);
    b->getSurface()->clear(argb);
    return b;
}
} // namespace

TEST_F(SmartListFixture, DrawingStripesSeparatorsAndHighlights)
{
    // 10 entries in 4 rows of 14 (height 60 → 4 rows), 3 columns of 40.
    list->listEntries.clear();
    for (int i = 0; i < 10; ++i)
        list->listEntries.emplace_back("t" + std::to_string(i), 1, 0);
    list->setViewSize(CRect(10, 20, 130, 80));
    db.tagIndex[0].selected = 1; // every entry points at tag A: all highlighted in tag mode
    std::unique_ptr<CBitmap, ForgetView> row(solid(25, 14, 0xFF303030u));
    std::unique_ptr<CBitmap, ForgetView> separator(solid(2, 5, 0xFF00FF00u));
    std::unique_ptr<CBitmap, ForgetView> left(solid(3, 14, 0xFFFF0000u));
    std::unique_ptr<CBitmap, ForgetView> middle(solid(7, 14, 0xFF0000FFu));
    std::unique_ptr<CBitmap, ForgetView> right(solid(4, 14, 0xFFFFFF00u));
    list->rowBitmap = row.get();
    list->separatorBitmap = separator.get();
    CFontDesc font("Liberation Sans", 10);
    list->font = &font;
    list->fontColor = CColor{255, 255, 255, 255};

    KwPixelSurface surface(150, 100);
    CDrawContext context(&surface);
    list->draw(&context);
    surface.writePng(snapshotPath("smartlist-plain"));
    // Stripes on rows 0 and 2 from left + 1 to right - 1, none on row 1.
    EXPECT_EQ(rgbAt(surface, 11, 21), rgb(0x30, 0x30, 0x30));
    EXPECT_EQ(rgbAt(surface, 10, 21), 0u);
    EXPECT_EQ(rgbAt(surface, 128, 20 + 28 + 2), rgb(0x30, 0x30, 0x30));
    EXPECT_EQ(rgbAt(surface, 129, 21), 0u);
    EXPECT_EQ(rgbAt(surface, 11, 20 + 14 + 1), 0u);
    // Separators at 50 and 90, down to bottom - 2.
    EXPECT_EQ(rgbAt(surface, 50, 20), rgb(0, 255, 0));
    EXPECT_EQ(rgbAt(surface, 91, 77), rgb(0, 255, 0));
    EXPECT_NE(rgbAt(surface, 91, 78), rgb(0, 255, 0));
    // Separator flag 0: four pixels further left.
    surface.clear(0);
    owner.separatorAtBoundary = 0;
    list->draw(&context);
    EXPECT_EQ(rgbAt(surface, 46, 25), rgb(0, 255, 0));
    EXPECT_NE(rgbAt(surface, 50, 25), rgb(0, 255, 0));

    // Highlights: left part from the column's left + 1, right part flush with its right edge, middle between.
    list->highlightLeft = left.get();
    list->highlightMiddle = middle.get();
    list->highlightRight = right.get();
    list->rowBitmap = nullptr;
    list->separatorBitmap = nullptr;
    list->font = nullptr;
    surface.clear(0);
    list->draw(&context);
    surface.writePng(snapshotPath("smartlist-highlight"));
    EXPECT_EQ(rgbAt(surface, 10, 21), 0u);
    EXPECT_EQ(rgbAt(surface, 11, 21), rgb(255, 0, 0));
    EXPECT_EQ(rgbAt(surface, 13, 21), rgb(255, 0, 0));
    EXPECT_EQ(rgbAt(surface, 14, 21), rgb(0, 0, 255));
    EXPECT_EQ(rgbAt(surface, 45, 21), rgb(0, 0, 255));
    EXPECT_EQ(rgbAt(surface, 46, 21), rgb(255, 255, 0));
    EXPECT_EQ(rgbAt(surface, 49, 21), rgb(255, 255, 0));
    // Column 3 holds entries 8 and 9 only: its third row is not highlighted.
    EXPECT_EQ(rgbAt(surface, 100, 20 + 28), 0u);
    EXPECT_EQ(rgbAt(surface, 100, 20 + 14), rgb(0, 0, 255));

    // Tag mode without the tag on: only the value's entry is highlighted.
    db.tagIndex[0].selected = 0;
    list->setValue(5.0f);
    surface.clear(0);
    list->draw(&context);
    EXPECT_EQ(rgbAt(surface, 20, 20), 0u);
    EXPECT_EQ(rgbAt(surface, 60, 20 + 14), rgb(0, 0, 255));
}

TEST_F(SmartListFixture, EntriesThatMatchNothingAreDimmed)
{
    // A picture font whose glyphs are solid white 6 x 10 blocks.
    std::unique_ptr<CBitmap, ForgetView> strip(solid(6, 10 * 96, 0xFFFFFFFFu));
    KwPictureFont font;
    font.glyphStrip = strip.get();
    font.glyphHeight = 10;
    font.glyphAdvances.fill(6);
    font.letterSpacing = 0;
    list->pictureFont = &font;
    list->listEntries = {KwListItem("ab", 2, 0), KwListItem("cd", 0, 0)};
    list->setViewSize(CRect(10, 20, 130, 48));
    KwPixelSurface surface(150, 60);
    CDrawContext context(&surface);
    list->draw(&context);
    surface.writePng(snapshotPath("smartlist-dimmed"));
    // First glyph of each entry at column left + 4, one row below the row top.
    const uint32_t full = rgbAt(surface, 14 + 2, 21 + 4);
    const uint32_t dimmed = rgbAt(surface, 14 + 2, 35 + 4);
    EXPECT_EQ(full, rgb(255, 255, 255));
    EXPECT_EQ(dimmed & 0xFF, 125u * 255u / 255u) << std::hex << dimmed;
}

} // namespace KW_TEST_FILE_ID
