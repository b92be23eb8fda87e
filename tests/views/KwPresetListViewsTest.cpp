/*
 * Tests two list views over an in-memory preset database, checking how scroll positions map to
 * rows, how presses and releases select and notify a listener, when movement turns a press into a
 * drag, how the wheel steps, and what is drawn. ResultListRig builds a result list of twenty
 * 14-pixel rows and drives it with mouse helpers; PrgListFixture does the same for a
 * program-change list whose slots carry marker words. Each fixture's database starts with the same
 * records from fillDatabase, so a row index matches a record index until a test scrolls.
 */
#include "framework/browser/KwPresetDatabase.h"
#include "framework/gui/views/KwPresetBrowserView.h"
#include "framework/gui/views/KwPresetResultList.h"
#include "framework/gui/views/KwPrgChangeList.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Counts valueChanged calls so tests can compare the count before and after a release to see
// whether that release notified the listener.
struct CountingListener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        ++changes;
        lastValue = c->getValue();
    }
    int changes = 0;
    float lastValue = -1.0f;
};

// Builds count records whose ratings cycle 0 to 4 and whose authors alternate, then makes
// visibleList the identity so shown row i is record i.
void fillDatabase(KwPresetDatabase& db, int count)
{
    for (int i = 0; i < count; ++i)
    {
        KwPresetRecord r;
        char name[32];
        std::snprintf(name, sizeof name, "Pads\\P%03d.kwe", i);
        r.name = name;
        // Skips the five characters of the folder prefix, so record 7 gets the title P007.kwe.
        r.title = name + 5;
        r.author = i % 2 == 0 ? "Ann" : "Bo";
        r.rating = i % 5;
        db.appendRecord(r);
    }
    // Cleared first so repeated calls on one database do not stack stale indices.
    db.visibleList.clear();
    for (int i = 0; i < count; ++i)
        db.visibleList.push_back(static_cast<uint32_t>(i));
}

// A result list 280 pixels high (20 rows of 14) at (10, 20) over an in-memory database, without a browser.
struct ResultListRig
{
    void make(int records)
    {
        fillDatabase(db, records);
        // The rectangle is 300 wide and 280 high, exactly 20 rows of 14 pixels.
        list = std::make_unique<KwPresetResultList>(CRect(10, 20, 310, 300), &listener, 1, nullptr, &db, nullptr);
    }
    CMouseEventResult down(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return list->onMouseDown(p, buttons);
    }
    CMouseEventResult moveTo(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return list->onMouseMoved(p, buttons);
    }
    CMouseEventResult up(int x, int y)
    {
        CPoint p(x, y);
        return list->onMouseUp(p, 0);
    }

    KwPresetDatabase db;
    CountingListener listener;
    std::unique_ptr<KwPresetResultList> list;
};
struct ResultListFixture : ::testing::Test, ResultListRig
{
};
} // namespace

TEST_F(ResultListFixture, FirstRowFollowsTheScrollPositionAndClicksChooseRows)
{
    make(100);
    // With 100 records and 20 rows the scroll span is 80, so 0.5 puts row 40 at the top.
    list->model.scrollPosition = 0.5f;
    EXPECT_EQ(list->model.firstShownRow(), 40);
    // y = top + 30 lies in row 2.
    EXPECT_EQ(down(50, 50), kMouseEventHandled);
    // pressedRow is the view row and pressedRecord adds the first shown row: 40 + 2 = 42.
    EXPECT_EQ(list->pressedRow, 2);
    EXPECT_EQ(list->pressedRecord, 42);
    up(50, 50);
    EXPECT_EQ(db.selectedIndex, 42);
    EXPECT_FLOAT_EQ(list->getValue(), 42.0f);
    EXPECT_EQ(listener.changes, 1);

    // With 15 records in 20 rows there is nothing to scroll, so any scroll position still shows
    // row 0 first.
    ResultListRig shortList;
    shortList.make(15);
    shortList.list->model.scrollPosition = 0.7f;
    EXPECT_EQ(shortList.list->model.firstShownRow(), 0);
}

TEST_F(ResultListFixture, ReleaseOnAnotherRowSelectsWithoutTelling)
{
    make(100);
    // Press in row 3, release in row 5: the release row is selected but the listener is not told.
    down(50, 20 + 3 * 14 + 5);
    up(50, 20 + 5 * 14 + 5);
    EXPECT_EQ(db.selectedIndex, 5);
    EXPECT_EQ(listener.changes, 0);
    // A row boundary belongs to the upper row.
    down(50, 20 + 2 * 14);
    up(50, 20 + 2 * 14);
    EXPECT_EQ(db.selectedIndex, 1);
    EXPECT_EQ(listener.changes, 0) << "pressed row 2, released on the boundary: row 1";
    // Below the last record nothing is chosen.
    ResultListRig few;
    few.make(3);
    // With 3 records, row 10 has no record, so the selection stays at its starting -1.
    few.down(50, 20 + 10 * 14 + 5);
    few.up(50, 20 + 10 * 14 + 5);
    EXPECT_EQ(few.db.selectedIndex, -1);
}

TEST_F(ResultListFixture, FourPixelsTurnAPressIntoADrag)
{
    make(30);
    // Each axis is checked against four pixels on its own: (3, 3) is over four pixels away
    // diagonally yet stays a press, while (4, 0) becomes a drag.
    struct Case
    {
        int dx, dy;
    } cases[] = {{3, 3}, {3, -3}, {4, 0}, {0, -4}};
    const int32_t expected[] = {0, 0, 2, 2}; // the mouse state after the move
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // y 55 is 35 pixels below the top, inside row 2, which is why a drag records record 2.
        down(100, 55);
        moveTo(100 + cases[i].dx, 55 + cases[i].dy);
        EXPECT_EQ(list->mouseState, expected[i]) << i;
        EXPECT_EQ(list->dragRecord, expected[i] == 2 ? 2 : -1) << i;
        const int before = listener.changes;
        const int32_t selected = db.selectedIndex;
        up(100 + cases[i].dx, 55 + cases[i].dy);
        if (expected[i] == 2)
        {
            EXPECT_EQ(listener.changes, before) << "a drag released inside chooses nothing";
            EXPECT_EQ(db.selectedIndex, selected);
        }
        else
        {
            // A press that never became a drag is a click, so its release notifies once.
            EXPECT_EQ(listener.changes, before + 1);
        }
        EXPECT_EQ(list->dragRecord, -1);
        EXPECT_EQ(list->pressedRecord, -1);
    }
    // A move with no button held is not taken.
    EXPECT_EQ(moveTo(100, 60, 0), kMouseEventNotHandled);
}

TEST_F(ResultListFixture, WheelStepsRowsAndShiftStepsTwenty)
{
    make(100);
    struct Case
    {
        float distance;
        long buttons;
        float scroll;
    } cases[] = {{1.0f, 0, 0.0f}, {-3.0f, 0, 3.0f / 80.0f}, {-1.0f, kShift, 20.0f / 80.0f}};
    for (const auto& c : cases)
    {
        list->model.scrollPosition = 0.0f;
        EXPECT_TRUE(list->onWheel(CPoint(50, 50), c.distance, c.buttons));
        EXPECT_FLOAT_EQ(list->model.scrollPosition, c.scroll) << c.distance;
    }
    // A hidden list refuses the wheel.
    list->setVisible(false);
    EXPECT_FALSE(list->onWheel(CPoint(50, 50), -1.0f, 0));
}

TEST_F(ResultListFixture, WheelOnAListThatExactlyFillsTheView)
{
    // 20 records in 20 rows: the scroll span n - V is zero.
    make(20);
    EXPECT_TRUE(list->onWheel(CPoint(50, 50), -1.0f, 0));
    // The span is zero here, so the test guards against a division yielding a non-finite position.
    EXPECT_TRUE(std::isfinite(list->model.scrollPosition));
    EXPECT_EQ(list->model.firstShownRow(), 0);
    EXPECT_TRUE(list->onWheel(CPoint(50, 50), 1.0f, 0));
    EXPECT_FLOAT_EQ(list->model.scrollPosition, 0.0f);
    // Fewer records than rows: the wheel is not taken.
    ResultListRig few;
    few.make(19);
    // Unlike the program-change list, a result list shorter than its view reports the wheel as not
    // handled.
    EXPECT_FALSE(few.list->onWheel(CPoint(50, 50), -1.0f, 0));
}

TEST_F(ResultListFixture, ExtraRowAsksTheHost)
{
    make(3);
    // Static because a lambda without captures is passed as hostRequest; it is reset since statics
    // keep their value across runs.
    static int requests = 0;
    requests = 0;
    list->extraRow = 1;
    list->hostRequest = [](void*) { ++requests; };
    // With 3 records and one extra row, row 3 is the extra row: clicking it calls the host and
    // selects nothing.
    down(50, 20 + 3 * 14 + 5);
    up(50, 20 + 3 * 14 + 5);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(db.selectedIndex, -1);
    down(50, 20 + 1 * 14 + 5);
    up(50, 20 + 1 * 14 + 5);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(db.selectedIndex, 1);
}

TEST_F(ResultListFixture, DrawsNamesAuthorsRatingsStripesAndSelection)
{
    make(30);
    db.selectedIndex = 2;
    auto stripe = std::make_unique<CBitmap>(40, 14);
    stripe->getSurface()->clear(0xFF262C35u);
    stripe->getSurface()->markDirty();
    auto selection = std::make_unique<CBitmap>(6, 14);
    selection->getSurface()->clear(0xFF5C6BC0u);
    selection->getSurface()->markDirty();
    // Rating frames: frame r is 14 rows of colour r + 1 (blue channel).
    auto rating = std::make_unique<CBitmap>(60, 14 * 5);
    for (int r = 0; r < 5; ++r)
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 60; ++x)
                rating->getSurface()->setPixel(x, r * 14 + y, 0xFF000000u | static_cast<uint32_t>(0x40 * (r + 1)));
    rating->getSurface()->markDirty();
    list->stripeBitmap = stripe.get();
    list->selectionLeft = selection.get();
    list->selectionMiddle = selection.get();
    list->selectionRight = selection.get();
    list->ratingBitmap = rating.get();
    KwPixelSurface surface(320, 310);
    surface.clear(0xFF15181Du);
    CDrawContext context(&surface);
    list->draw(&context);
    surface.writePng(snapshotPath("preset_result_list"));
    // Stripes on even rows from x left + 2; odd rows keep the background.
    EXPECT_EQ(rgbAt(surface, 12, 20 + 5), 0x262C35u);
    EXPECT_EQ(rgbAt(surface, 11, 20 + 5), 0x15181Du);
    EXPECT_EQ(rgbAt(surface, 300, 20 + 14 + 5), 0x15181Du);
    // The selected row (2) carries the highlight across.
    EXPECT_EQ(rgbAt(surface, 300, 20 + 28 + 1), 0x5C6BC0u);
    // Rating of record 3 (3) in row 3 at x left + 198 .. left + 258, one pixel down.
    EXPECT_EQ(rgbAt(surface, 10 + 198, 20 + 42 + 1), 0x000100u * 0 + 0x40u * 4u);
    EXPECT_EQ(rgbAt(surface, 10 + 257, 20 + 42 + 14), 0x40u * 4u);
    EXPECT_NE(rgbAt(surface, 10 + 258, 20 + 42 + 5), 0x40u * 4u);
    // Name text in row 0 between x 14 and 134, author text from x 134.
    int nameInk = 0, authorInk = 0;
    // Counts bright pixels in row 0 and splits them at x 134 into the name and author columns.
    for (int y = 21; y < 35; ++y)
        for (int x = 14; x < 208; ++x)
            if ((rgbAt(surface, x, y) & 0xFF) > 0xC0)
                (x < 134 ? nameInk : authorInk) += 1;
    EXPECT_GT(nameInk, 10);
    EXPECT_GT(authorInk, 5);
    // The last row that fits: 20 rows; nothing below y 300.
    for (int x = 10; x < 310; ++x)
        EXPECT_EQ(rgbAt(surface, x, 305), 0x15181Du);
}

TEST_F(ResultListFixture, RowPainterGetsFlags)
{
    make(3);
    // Static for the same capture-free lambda reason as the host request counter.
    static std::vector<std::pair<int32_t, int32_t>> calls;
    calls.clear();
    list->rowPainter = [](CDrawContext*, const CRect&, const char*, int32_t k, int32_t* flags, void*)
    { calls.emplace_back(k, *flags); };
    KwPixelSurface surface(320, 310);
    CDrawContext context(&surface);
    list->draw(&context);
    // The first row gets flag 1, the last row flag 2, and rows between get 0.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 0}, {2, 2}}));
    calls.clear();
    list->extraRow = 1;
    list->draw(&context);
    // With an extra row, record 2 is no longer last and loses its flag; the extra row, index 3,
    // gets its own flag value.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 0}, {2, 0}, {3, 18 + 4}}));
}

// ---- program-change list

namespace
{
struct PrgListFixture : ::testing::Test
{
    void SetUp() override
    {
        fillDatabase(db, 10);
        // Height 141 holds ten 14-pixel rows plus one spare pixel.
        list = std::make_unique<KwPrgChangeList>(CRect(0, 0, 200, 141), &listener, 6, nullptr, &db, nullptr);
        for (uint32_t s = 0; s < 10; ++s)
        {
            // The last word is the slot's own number, a marker that follows the preset when slots
            // are exchanged.
            const uint32_t words[6] = {6, 9, 0, 0, 26101977, s};
            db.programList.assignSlot(s, "Slot" + std::to_string(s) + ".kwe", words, 6);
        }
    }
    CMouseEventResult down(int x, int y)
    {
        CPoint p(x, y);
        return list->onMouseDown(p, kLButton);
    }
    CMouseEventResult moveTo(int x, int y)
    {
        CPoint p(x, y);
        return list->onMouseMoved(p, kLButton);
    }
    CMouseEventResult up(int x, int y)
    {
        CPoint p(x, y);
        return list->onMouseUp(p, 0);
    }
    // Gives the marker of an occupied slot, or all ones for an empty slot, so a test can see where
    // each preset went.
    uint32_t marker(uint32_t slot) const
    {
        const KwMidiPrgSlot& s = db.programList.slots[slot];
        return s.inUse() ? s.chunk.words[5] : 0xFFFFFFFFu;
    }

    KwPresetDatabase db;
    CountingListener listener;
    std::unique_ptr<KwPrgChangeList> list;
};
} // namespace

TEST_F(PrgListFixture, RowsShownAndTheFirstSlot)
{
    static int rows = 0;
    static int32_t lastSlot = -1;
    list->rowPainter = [](CDrawContext*, const CRect&, const char*, int32_t slot, int32_t, void*)
    {
        ++rows;
        lastSlot = slot;
    };
    struct Case
    {
        int height;
        float scroll;
        int first;
        int drawn;
        int32_t last;
    } cases[] = {{141, 0.0f, 0, 10, 9}, {141, 1.0f, 118, 10, 127}, {140, 0.0f, 0, 9, 8}, {140, 1.0f, 118, 9, 126}};
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    for (const auto& c : cases)
    {
        list->setViewSize(CRect(0, 0, 200, c.height));
        list->scrollPosition = c.scroll;
        EXPECT_EQ(list->rowsShown(), 10);
        EXPECT_EQ(list->firstShownSlot(), c.first);
        rows = 0;
        list->draw(&context);
        EXPECT_EQ(rows, c.drawn) << c.height;
        EXPECT_EQ(lastSlot, c.last) << c.height;
    }
}

TEST_F(PrgListFixture, ClickSelectsAndRowDragsExchangeSlots)
{
    // y 47 is in row 3; a plain click sets the value and notifies without moving any slot.
    down(50, 3 * 14 + 5);
    up(50, 3 * 14 + 5);
    EXPECT_FLOAT_EQ(list->getValue(), 3.0f);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(marker(3), 3u);

    // Dragging row 3 onto row 7 exchanges the two slots, names included, and does not notify.
    down(50, 3 * 14 + 5);
    moveTo(50, 7 * 14 + 5);
    EXPECT_EQ(list->dragSlot, 3);
    up(50, 7 * 14 + 5);
    EXPECT_EQ(marker(3), 7u);
    EXPECT_EQ(marker(7), 3u);
    EXPECT_EQ(db.programList.slots[7].name, "Slot3.kwe");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(list->dragSlot, -1);

    // Onto an empty slot the preset moves and the source becomes empty.
    db.programList.clearSlot(9);
    // Scroll reset to 0 so view rows are slot numbers again.
    list->scrollPosition = 0.0f;
    down(50, 2 * 14 + 5);
    moveTo(50, 9 * 14 + 5);
    up(50, 9 * 14 + 5);
    EXPECT_EQ(marker(9), 2u);
    EXPECT_FALSE(db.programList.slots[2].inUse());
}

TEST_F(PrgListFixture, WheelScrollsAndStopsAtTheTop)
{
    struct Case
    {
        float start;
        float distance;
        long buttons;
        float scroll;
    } cases[] = {
        {0.0f, -1.0f, 0, 1.0f / (128.0f - 141.0f / 14.0f)},
        {0.0f, -1.0f, 16, 20.0f / (128.0f - 141.0f / 14.0f)},
        {0.0f, 3.0f, 0, 0.0f},
        {1.0f, -5.0f, 0, 1.0f},
    };
    for (const auto& c : cases)
    {
        list->scrollPosition = c.start;
        EXPECT_TRUE(list->onWheel(CPoint(5, 5), c.distance, c.buttons));
        EXPECT_FLOAT_EQ(list->scrollPosition, c.scroll) << c.distance << " " << c.buttons;
    }
    // A list tall enough for every row has nothing to scroll and divides by nothing.
    list->setViewSize(CRect(0, 0, 200, 14 * 140));
    EXPECT_TRUE(list->onWheel(CPoint(5, 5), -3.0f, 0));
    EXPECT_FLOAT_EQ(list->scrollPosition, 0.0f);
    EXPECT_EQ(list->firstShownSlot(), 0);
    list->setVisible(false);
    EXPECT_FALSE(list->onWheel(CPoint(5, 5), -1.0f, 0));
}

TEST_F(PrgListFixture, DrawsNumbersNamesAndTheHoverFrame)
{
    // The hovered slot gets a red frame drawn around its row.
    list->hoverSlot = 2;
    KwPixelSurface surface(200, 150);
    surface.clear(0xFF15181Du);
    CDrawContext context(&surface);
    list->draw(&context);
    surface.writePng(snapshotPath("prg_change_list"));
    // The red frame around row 2 (top 1 + 28), moved 2 left and 1 up: its top edge at y 28.
    EXPECT_EQ(rgbAt(surface, 100, 28), 0xFF0000u);
    int ink = 0;
    // Counts bright pixels in slot 0's row to the right of x 28, where its name is drawn.
    for (int y = 1; y < 15; ++y)
        for (int x = 28; x < 120; ++x)
            ink += (rgbAt(surface, x, y) & 0xFF) > 0xC0;
    EXPECT_GT(ink, 10) << "the name of slot 0";
}

} // namespace KW_TEST_FILE_ID
