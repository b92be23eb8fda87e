#include "framework/gui/views/KwPresetTagCloud.h"
#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"
#include "framework/gui/KwPictureFont.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Records whose four tags the test gives (a record with fewer repeats its last tag).
void addRecord(KwPresetDatabase& db, const std::string& name, std::initializer_list<const char*> tags)
{
    KwPresetRecord r;
    r.name = name;
    r.title = name;
    r.path = "Pads";
    r.author = "Ann";
    std::vector<std::string> t(tags.begin(), tags.end());
    while (t.size() < 4)
        t.push_back(t.back());
    r.tag1 = t[0];
    r.tag2 = t[1];
    r.tag3 = t[2];
    r.tag4 = t[3];
    db.appendRecord(r);
}

// A cloud of 400 x 240 at the origin over a database the test fills, in text-font mode (15 pixels a character)
// with class sizes 10, 12, 14, 16 and 20.
struct TagCloudFixture : ::testing::Test
{
    void SetUp() override
    {
        results.database = &db;
        results.viewHeight = 280;
        cloud = std::make_unique<KwPresetTagCloud>(CRect(0, 0, 400, 240), nullptr, 14, nullptr, &db, &results);
        cloud->pictureFontMode = 0;
        cloud->classSizes = {10, 12, 14, 16, 20};
        cloud->font = &textFont;
    }
    void index()
    {
        db.indexTags();
        cloud->refreshPresetBrowserList();
        cloud->buildWords();
    }
    const KwListItem& word(const std::string& text) const
    {
        for (const KwListItem& w : cloud->words)
            if (w.text == text)
                return w;
        ADD_FAILURE() << "no word " << text;
        return cloud->words.front();
    }
    std::size_t tagPosition(const std::string& text) const
    {
        for (std::size_t i = 0; i < db.tagIndex.size(); ++i)
            if (db.tagIndex[i].text == text)
                return i;
        return db.tagIndex.size();
    }
    CPoint centreOf(const KwListItem& w) const
    {
        return CPoint((w.bounds[0] + w.bounds[2]) / 2, (w.bounds[1] + w.bounds[3]) / 2);
    }

    KwPresetDatabase db;
    KwPresetResultListModel results;
    CFontDesc textFont{"Arial", 12};
    std::unique_ptr<KwPresetTagCloud> cloud;
};

// A picture font whose characters are all `advance` pixels wide, `height` high, without spacing.
std::unique_ptr<KwPictureFont> fixedFont(uint8_t advance, int32_t height)
{
    auto f = std::make_unique<KwPictureFont>("fixed");
    f->glyphAdvances.fill(advance);
    f->glyphHeight = height;
    return f;
}
} // namespace

TEST_F(TagCloudFixture, WordTextsAreShortenedOrCounted)
{
    for (int i = 0; i < 12; ++i)
        addRecord(db, "r" + std::to_string(i), {"", "ABCDEFGHIJKLM"});
    index();
    ASSERT_EQ(cloud->words.size(), 2u);
    EXPECT_EQ(cloud->words[0].text, "12");
    EXPECT_EQ(cloud->words[1].text, "ABCDEFGHIJK.");
    EXPECT_EQ(cloud->maxCount, 12u);
}

TEST_F(TagCloudFixture, CentreWordSitsAboveTheMiddle)
{
    for (int i = 0; i < 3; ++i)
        addRecord(db, "r" + std::to_string(i), {"WARM"});
    addRecord(db, "x", {"DARK"});
    index();
    cloud->rebuild();
    const KwListItem& w = word("WARM");
    EXPECT_EQ(w.bounds, (std::array<int32_t, 4>{170, 104, 230, 124}));
    EXPECT_EQ(cloud->entries[0].sizeClass, 4);
    // The next word is class 3 on the row 56 pixels above the middle, centred.
    const KwListItem& d = word("DARK");
    EXPECT_EQ(d.bounds, (std::array<int32_t, 4>{170, 64, 230, 80}));
}

TEST_F(TagCloudFixture, RowTakesWordsWhileOnePixelIsLeft)
{
    // Two words of 135 pixels after the centre word: they share one class-3 row only when W - 130 leaves a pixel.
    struct Case
    {
        int width;
        int secondWordTop;
    } cases[] = {{401, 64}, {400, 148}}; // 148 = cy + 28 with cy 120: the second class-3 row
    for (const auto& c : cases)
    {
        KwPresetDatabase local;
        for (int i = 0; i < 3; ++i)
            addRecord(local, "c" + std::to_string(i), {"CORE"});
        for (int i = 0; i < 2; ++i)
            addRecord(local, "a" + std::to_string(i), {"AAAAAAAAA"});
        addRecord(local, "b", {"BBBBBBBBB"});
        local.indexTags();
        KwPresetTagCloud view(CRect(0, 0, c.width, 240), nullptr, 0, nullptr, &local, nullptr);
        view.pictureFontMode = 0;
        view.classSizes = {10, 12, 14, 16, 20};
        view.refreshPresetBrowserList();
        view.buildWords();
        view.rebuild();
        const KwListItem& a = view.words[1];
        const KwListItem& b = view.words[2];
        EXPECT_EQ(a.bounds[1], 64) << c.width;
        EXPECT_EQ(b.bounds[1], c.secondWordTop) << c.width;
        if (c.width == 401)
        {
            EXPECT_EQ(a.bounds[0], (401 - 270) / 2);
            EXPECT_EQ(b.bounds[0], a.bounds[2]);
        }
        else
        {
            EXPECT_EQ(a.bounds[0], (400 - 135) / 2);
        }
    }
}

TEST_F(TagCloudFixture, StagesGiveClassesAndLeftoversGoToTheCentre)
{
    // Forty long words of falling weight: whatever the fourteen rows cannot take lies at the centre with no size.
    for (int t = 0; t < 40; ++t)
        for (int r = 0; r <= 40 - t; ++r)
        {
            const std::string text = std::string(1, static_cast<char>('A' + t / 26)) + static_cast<char>('a' + t % 26) +
                                     "xxxxxxxxxxxxxxxxxxxxx";
            addRecord(db, text + std::to_string(r), {text.c_str()});
        }
    index();
    cloud->rebuild();
    // Every text is shortened to 12 characters (180 pixels): one word a row. The centre word, the class-3 rows,
    // two class-2 words beside the centre, the class-2, class-1 and eight class-0 rows take 17 words.
    struct Expected
    {
        int32_t sizeClass;
        int32_t top;
    } expected[] = {{4, 104}, {3, 64},  {3, 148}, {2, 110}, {2, 110}, {2, 30},  {2, 190}, {1, 50}, {1, 176},
                    {0, 92},  {0, 136}, {0, 18},  {0, 210}, {0, 6},   {0, 222}, {0, -6},  {0, 234}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const KwListItem& w = cloud->words[cloud->entries[i].word];
        EXPECT_EQ(cloud->entries[i].sizeClass, expected[i].sizeClass) << i;
        EXPECT_EQ(w.bounds[1], expected[i].top) << i;
        EXPECT_EQ(w.bounds[2] - w.bounds[0], 180) << i;
    }
    // Beside the centre word (110..290): one ends at its left edge, the next starts at its right edge.
    EXPECT_EQ(cloud->words[cloud->entries[3].word].bounds[2], 110);
    EXPECT_EQ(cloud->words[cloud->entries[4].word].bounds[0], 290);
    for (std::size_t i = std::size(expected); i < cloud->entries.size(); ++i)
    {
        const KwListItem& w = cloud->words[cloud->entries[i].word];
        EXPECT_EQ(cloud->entries[i].sizeClass, 0);
        EXPECT_EQ(w.bounds, (std::array<int32_t, 4>{200, 120, 200, 120})) << i;
    }
}

TEST_F(TagCloudFixture, SelectingTagsIntersectsTheirRecordsAndWeighsTheRest)
{
    addRecord(db, "r0", {"XX"});
    addRecord(db, "r1", {"AA", "CC"});
    addRecord(db, "r2", {"AA", "BB", "CC"});
    addRecord(db, "r3", {"AA", "BB", "DD", "BB"});
    addRecord(db, "r4", {"BB", "DD"});
    index();
    EXPECT_EQ(db.visibleList.size(), 5u);
    db.tagIndex[tagPosition("AA")].selected = 1;
    db.tagIndex[tagPosition("BB")].selected = 1;
    cloud->buildWords();
    EXPECT_EQ(cloud->selectedCount, 2);
    std::vector<uint32_t> shown = db.visibleList;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<uint32_t>{2, 3}));
    // Each of the four tags of records 2 and 3 counts: AA twice, BB three times, CC twice (r2 repeats its last
    // tag), DD once; XX not at all.
    auto weightOf = [&](const std::string& text) { return cloud->entries[tagPosition(text)].weight; };
    EXPECT_EQ(weightOf("AA"), 2u);
    EXPECT_EQ(weightOf("BB"), 3u);
    EXPECT_EQ(weightOf("CC"), 2u);
    EXPECT_EQ(weightOf("DD"), 1u);
    EXPECT_EQ(weightOf("XX"), 0u);
    EXPECT_EQ(word("XX").visible, 0);
    EXPECT_EQ(word("CC").visible, 1);
    // The row layout puts the selected tags first.
    cloud->rebuild();
    EXPECT_TRUE(cloud->isTagSelected(cloud->entries[0].word));
    EXPECT_TRUE(cloud->isTagSelected(cloud->entries[1].word));
}

TEST_F(TagCloudFixture, ClickSelectsAndDeselectsAWordAndStartsTheGlide)
{
    addRecord(db, "r0", {"WARM", "SOFT"});
    addRecord(db, "r1", {"WARM"});
    addRecord(db, "r2", {"DARK"});
    index();
    cloud->layout();
    const std::array<int32_t, 4> before = word("SOFT").bounds;
    CPoint p = centreOf(word("SOFT"));
    EXPECT_EQ(cloud->onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(db.tagIndex[tagPosition("SOFT")].selected, 1);
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{0}));
    EXPECT_EQ(cloud->animationTicks, KwPresetTagCloud::kGlideTicks);
    EXPECT_EQ(word("SOFT").savedBounds[0], before[0]);
    EXPECT_EQ(word("DARK").visible, 0);
    for (int i = 0; i < KwPresetTagCloud::kGlideTicks; ++i)
        cloud->updateView();
    EXPECT_EQ(cloud->animationTicks, 0);

    p = centreOf(word("SOFT"));
    EXPECT_EQ(cloud->onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(db.tagIndex[tagPosition("SOFT")].selected, 0);
    EXPECT_EQ(db.visibleList.size(), 3u);

    CPoint beside(2, 2);
    EXPECT_EQ(cloud->onMouseDown(beside, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(cloud->onMouseDown(beside, kLButton | kDoubleClick), kMouseEventHandled);
    CPoint outside(420, 10);
    EXPECT_EQ(cloud->onMouseDown(outside, kLButton), kMouseEventNotHandled);
    cloud->setVisible(false);
    EXPECT_EQ(cloud->onMouseDown(p, kLButton), kMouseEventNotHandled);
}

TEST_F(TagCloudFixture, SelectedTagWithoutRecordsIsDropped)
{
    addRecord(db, "r0", {"WARM"});
    index();
    KwPresetIndexEntry empty;
    empty.text = "GONE";
    empty.selected = 1;
    db.tagIndex.push_back(empty);
    cloud->refreshPresetBrowserList();
    cloud->buildWords();
    EXPECT_EQ(db.tagIndex.back().selected, 0);
    EXPECT_EQ(cloud->selectedCount, 0);
    EXPECT_EQ(cloud->words.back().visible, 0);
}

TEST_F(TagCloudFixture, SpreadingMovesWordsOutwardsAndKeepsTheirSizes)
{
    for (int t = 0; t < 12; ++t)
        for (int r = 0; r <= 12 - t; ++r)
        {
            const std::string text(1, static_cast<char>('A' + t));
            addRecord(db, text + std::to_string(r), {text.c_str()});
        }
    index();
    cloud->rebuild();
    std::vector<std::array<int32_t, 4>> before;
    for (const KwListItem& w : cloud->words)
        before.push_back(w.bounds);
    cloud->compactLayout();
    bool moved = false;
    for (std::size_t i = 0; i < cloud->words.size(); ++i)
    {
        const auto& b = before[i];
        const auto& a = cloud->words[i].bounds;
        EXPECT_EQ(a[2] - a[0], b[2] - b[0]);
        EXPECT_EQ(a[3] - a[1], b[3] - b[1]);
        // Never towards the centre.
        if (b[2] <= 200)
        {
            EXPECT_LE(a[0], b[0]);
        }
        if (b[0] >= 200)
        {
            EXPECT_GE(a[0], b[0]);
        }
        if (b[3] <= 120)
        {
            EXPECT_LE(a[1], b[1]);
        }
        if (b[1] >= 120)
        {
            EXPECT_GE(a[1], b[1]);
        }
        EXPECT_GT(a[0], 0);
        EXPECT_LT(a[2], 400);
        moved = moved || a != b;
    }
    EXPECT_TRUE(moved);
}

TEST_F(TagCloudFixture, LayoutIsInFrameCoordinates)
{
    addRecord(db, "r0", {"WARM"});
    addRecord(db, "r1", {"WARM"});
    addRecord(db, "r2", {"DARK"});
    index();
    KwPresetTagCloud moved(CRect(100, 50, 500, 290), nullptr, 0, nullptr, &db, &results);
    moved.pictureFontMode = 0;
    moved.classSizes = {10, 12, 14, 16, 20};
    moved.refreshPresetBrowserList();
    moved.buildWords();
    moved.rebuild();
    EXPECT_EQ(moved.words[0].bounds, (std::array<int32_t, 4>{270, 154, 330, 174}));
    CPoint onWarm(300, 160);
    EXPECT_EQ(moved.wordAt(onWarm), 0);
    EXPECT_EQ(moved.onMouseDown(onWarm, kLButton), kMouseEventHandled);
    EXPECT_EQ(db.tagIndex[0].selected, 1);
}

TEST_F(TagCloudFixture, SpiralCentreAndClasses)
{
    auto f = fixedFont(5, 20);
    cloud->pictureFontMode = 1;
    cloud->pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    addRecord(db, "c", {"ABCDEFGHIJK"}); // 55 pixels, 60 with the margin
    addRecord(db, "c2", {"ABCDEFGHIJK"});
    for (int t = 0; t < 19; ++t)
    {
        const std::string text = "T" + std::to_string(t);
        addRecord(db, text, {text.c_str()});
    }
    index();
    cloud->spiralLayout();
    EXPECT_EQ(word("ABCDEFGHIJK").bounds, (std::array<int32_t, 4>{170, 110, 230, 130}));
    std::vector<int32_t> classes;
    for (const KwCloudEntry& e : cloud->entries)
        classes.push_back(e.sizeClass);
    const std::vector<int32_t> expected = {4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(classes, expected);

    KwPresetDatabase few;
    for (int t = 0; t < 4; ++t)
    {
        const std::string text = "F" + std::to_string(t);
        addRecord(few, text, {text.c_str()});
    }
    few.indexTags();
    KwPresetTagCloud small(CRect(0, 0, 400, 240), nullptr, 0, nullptr, &few, nullptr);
    small.pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    small.refreshPresetBrowserList();
    small.buildWords();
    small.spiralLayout();
    for (const KwCloudEntry& e : small.entries)
        EXPECT_EQ(e.sizeClass, 4);
}

TEST_F(TagCloudFixture, SpiralTopAndBottomRowsStepAsDescribed)
{
    // Equal weights keep index order; words of 3 characters are 15 + 5 = 20 pixels wide, 20 high.
    auto f = fixedFont(5, 20);
    cloud->pictureFontMode = 1;
    cloud->pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    for (int t = 0; t < 4; ++t)
    {
        const std::string text = "W" + std::to_string(10 + t);
        addRecord(db, text, {text.c_str()});
    }
    index();
    cloud->spiralLayout();
    // Centre (190, 110)-(210, 130); top row from L0 + 8 = 198 at T0 - s - 18 = 72, then 8 apart, tops -8, +7.
    EXPECT_EQ(cloud->words[0].bounds, (std::array<int32_t, 4>{190, 110, 210, 130}));
    EXPECT_EQ(cloud->words[1].bounds, (std::array<int32_t, 4>{198, 72, 218, 92}));
    // The next candidate (226, 64) is not left of R0 = 210: the row stops there and the right column takes the
    // word at x R0 + 8, 15 pixels below that candidate's bottom (84).
    EXPECT_EQ(cloud->words[2].bounds, (std::array<int32_t, 4>{218, 99, 238, 119}));
    // The column's next candidate (top 134) is not above B0 = 130: the bottom row starts at B0 + 15, ending at
    // R0, as wide (19) and high as that stopping candidate.
    EXPECT_EQ(cloud->words[3].bounds, (std::array<int32_t, 4>{191, 145, 210, 165}));
}

TEST_F(TagCloudFixture, SpiralRowsStepTheirTops)
{
    // A centre word 65 wide (168 to 233) and words of 20: three fit the first top row, one the right column, three
    // the bottom row.
    auto f = fixedFont(5, 20);
    cloud->pictureFontMode = 1;
    cloud->pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    for (int i = 0; i < 2; ++i)
        addRecord(db, "c" + std::to_string(i), {"ABCDEFGHIJKL"});
    for (int t = 0; t < 9; ++t)
    {
        const std::string text = "W" + std::to_string(10 + t);
        addRecord(db, text, {text.c_str()});
    }
    index();
    cloud->spiralLayout();
    using Box = std::array<int32_t, 4>;
    const Box expected[] = {
        {168, 110, 233, 130},                                             // centre
        {176, 72, 196, 92},   {204, 64, 224, 84},   {232, 71, 252, 91},   // top row: 8 apart, tops -8, +7
        {241, 98, 261, 118},                                              // right column at R0 + 8
        {214, 145, 233, 165}, {186, 137, 206, 157}, {158, 145, 178, 165}, // bottom row: 8 apart, tops -8, +8
    };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(cloud->words[cloud->entries[i].word].bounds, expected[i]) << i;
}

TEST_F(TagCloudFixture, SpiralEndsInAViewTooNarrowForItsWords)
{
    auto f = fixedFont(5, 20);
    cloud->pictureFontMode = 1;
    cloud->pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    for (int t = 0; t < 12; ++t)
    {
        const std::string text = "WORD" + std::to_string(10 + t);
        addRecord(db, text, {text.c_str()});
    }
    index();
    // 30 pixels wide and 35-pixel words: the first top-row word ends exactly at the view's edge in later turns, so
    // no turn places anything; the layout must still end.
    for (int width : {30, 33, 40, 5, 0})
    {
        KwPresetTagCloud narrow(CRect(0, 0, width, 240), nullptr, 0, nullptr, &db, nullptr);
        narrow.pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
        narrow.refreshPresetBrowserList();
        narrow.buildWords();
        narrow.spiralLayout();
        EXPECT_EQ(narrow.entries.size(), 12u) << width;
    }
}

TEST_F(TagCloudFixture, SpiralEndsWhenNoTurnCanPlaceAWord)
{
    // 4 pixels a character in a view 53 wide: the centre word (12 characters, 53 with the margin) fills the width,
    // and every other word (10 characters, 45 wide) ends exactly at the right edge in the top row, is too wide for
    // the column and the bottom row once the box is wider than the view, and finds no room left of the box. After
    // the first turn no turn can place a word; the layout still ends, the rest at the centre with no size.
    auto f = fixedFont(4, 20);
    for (int i = 0; i < 2; ++i)
        addRecord(db, "c" + std::to_string(i), {"ABCDEFGHIJKL"});
    for (int t = 0; t < 6; ++t)
    {
        const std::string text = "WORDABCDE" + std::to_string(t);
        addRecord(db, text, {text.c_str()});
    }
    db.indexTags();
    KwPresetTagCloud narrow(CRect(0, 0, 53, 240), nullptr, 0, nullptr, &db, nullptr);
    narrow.pictureFonts = {f.get(), f.get(), f.get(), f.get(), f.get()};
    narrow.refreshPresetBrowserList();
    narrow.buildWords();
    narrow.spiralLayout();
    ASSERT_EQ(narrow.entries.size(), 7u);
    EXPECT_EQ(narrow.words[0].bounds, (std::array<int32_t, 4>{0, 110, 53, 130}));
    int atCentre = 0;
    for (const KwListItem& w : narrow.words)
        atCentre += w.bounds == std::array<int32_t, 4>{26, 120, 26, 120};
    EXPECT_GE(atCentre, 1);
}

TEST_F(TagCloudFixture, DrawsWordsAndFramesSelectedOnes)
{
    for (int t = 0; t < 10; ++t)
        for (int r = 0; r <= 10 - t; ++r)
        {
            const char* names[] = {"WARM", "PAD", "BASS", "DARK", "LEAD", "SOFT", "KEYS", "FX", "PLUCK", "ARP"};
            addRecord(db, std::string(names[t]) + std::to_string(r), {names[t], names[(t + r) % 10]});
        }
    index();
    cloud->setStyle(&textFont, 0xFFFFFFFFu, 11, 12, 14, 17, 22);
    {
        KwPixelSurface all(400, 240);
        all.clear(0xFF1E232Au);
        CDrawContext context(&all);
        cloud->draw(&context);
        all.writePng(snapshotPath("tag_cloud_all"));
    }
    auto markL = std::make_unique<CBitmap>(4, 10);
    markL->getSurface()->clear(0xFFF2C14Eu);
    markL->getSurface()->markDirty();
    cloud->centreMarkLeft = markL.get();
    cloud->centreMarkRight = markL.get();
    cloud->markLeft = markL.get();
    cloud->markRight = markL.get();
    CPoint p = centreOf(word("WARM"));
    cloud->onMouseDown(p, kLButton);
    cloud->animationTicks = 0;
    KwPixelSurface surface(400, 240);
    surface.clear(0xFF1E232Au);
    CDrawContext context(&surface);
    cloud->draw(&context);
    surface.writePng(snapshotPath("tag_cloud"));
    const KwListItem& warm = word("WARM");
    // The marks stand left and right of the selected centre word, at its top.
    EXPECT_EQ(rgbAt(surface, warm.bounds[0] - 1, warm.bounds[1]), 0xF2C14Eu);
    EXPECT_EQ(rgbAt(surface, warm.bounds[0] - 4, warm.bounds[1] + 9), 0xF2C14Eu);
    EXPECT_EQ(rgbAt(surface, warm.bounds[2], warm.bounds[1]), 0xF2C14Eu);
    EXPECT_NE(rgbAt(surface, warm.bounds[0] - 5, warm.bounds[1]), 0xF2C14Eu);
    // Some text pixels inside every drawn word (the spreading may push words onto the view's edge, where they
    // are not drawn).
    for (const KwCloudEntry& e : cloud->entries)
    {
        const KwListItem& w = cloud->words[e.word];
        if (w.visible == 0 || w.bounds[2] <= w.bounds[0] || w.bounds[0] <= 0 || w.bounds[1] <= 0)
            continue;
        int lit = 0;
        for (int y = std::max(w.bounds[1], 0); y < std::min(w.bounds[3], 240); ++y)
            for (int x = std::max(w.bounds[0], 0); x < std::min(w.bounds[2], 400); ++x)
                lit += rgbAt(surface, x, y) == 0xFFFFFFu;
        EXPECT_GT(lit, 0) << w.text;
    }
}

} // namespace KW_TEST_FILE_ID
