#include "framework/gui/views/KwListView.h"
#include "framework/gui/views/KwScrollbarX.h"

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
struct RecordingListener : CControlListener
{
    void valueChanged(CControl* control) override
    {
        ++changes;
        last = control;
    }
    int changes = 0;
    CControl* last = nullptr;
};

struct RecordingObserver : KwListObserver
{
    void notify(CBaseObject*, const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

std::vector<std::string> numberedRows(int n)
{
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back("row " + std::to_string(i));
    return rows;
}

// Every list test runs on a fixed clock.
struct ListViewTest : ::testing::Test
{
    void SetUp() override { KwClock::setMs(5'000'000); }
    void TearDown() override { KwClock::release(); }
};

// A list view at (20, 30), 120 x 160 (ten 16-pixel rows) with a 12-pixel scroll bar.
std::unique_ptr<KwListView, ForgetView> makeList(RecordingListener* listener, int rows, bool withoutScrollbar = false)
{
    std::unique_ptr<KwListView, ForgetView> list(
        new KwListView(CRect(20, 30, 140, 190), listener, 7, nullptr, withoutScrollbar, 12));
    list->detail->rows = numberedRows(rows);
    return list;
}
} // namespace

TEST_F(ListViewTest, ConstructionPlacesTheRowsAndTheScrollBar)
{
    RecordingListener listener;
    auto list = makeList(&listener, 0);
    KwListViewDetail& d = *list->detail;
    EXPECT_EQ(d.getViewSize(), CRect(20, 30, 128, 190));
    EXPECT_EQ(d.visibleRows, 10u);
    EXPECT_EQ(d.rowHeight, 16u);
    EXPECT_EQ(d.flags, KwListViewDetail::kDragScrolls | KwListViewDetail::kOwnOrigin);
    EXPECT_EQ(d.getTag(), 0);
    EXPECT_EQ(d.owner, list.get());
    EXPECT_EQ(d.pressedRow, -1);
    EXPECT_EQ(d.hoverRow, -1);
    EXPECT_FLOAT_EQ(d.velocityScale, 1.0f);
    ASSERT_NE(list->scrollbar, nullptr);
    EXPECT_EQ(list->scrollbar->getViewSize(), CRect(128, 30, 140, 190));
    EXPECT_EQ(list->scrollbar->getTag(), 1);
    EXPECT_EQ(list->scrollbar->attachedView, &d);
    EXPECT_EQ(list->scrollbar->positionValue, &d.scrollPosition);
    EXPECT_EQ(list->scrollbar->zoomValue, &d.scrollPosition);
    EXPECT_EQ(list->typeCode, KwControl::kTypeContainer);
    EXPECT_EQ(list->selectedRow, -1);
    EXPECT_EQ(list->needsRedraw, 1);

    auto bare = makeList(&listener, 0, true);
    EXPECT_EQ(bare->scrollbar, nullptr);
    EXPECT_EQ(bare->detail->getViewSize(), CRect(20, 30, 140, 190));
    EXPECT_EQ(bare->getChildren().size(), 1u);
}

TEST_F(ListViewTest, FirstVisibleRowAndPositionForRowAgree)
{
    struct Case
    {
        int rows;
        float position;
        uint64_t first;
    };
    const Case cases[] = {
        {100, 0.5f, 45}, {100, 0.0f, 0}, {100, 1.0f, 90}, {11, 0.99f, 0}, {11, 1.0f, 1}, {10, 0.7f, 0}, {3, 1.0f, 0},
    };
    RecordingListener listener;
    for (const Case& c : cases)
    {
        auto list = makeList(&listener, c.rows);
        EXPECT_EQ(list->detail->firstVisibleRow(c.position), c.first) << c.rows << " " << c.position;
    }
    auto list = makeList(&listener, 100);
    EXPECT_FLOAT_EQ(list->detail->positionForRow(45), 45.0f / 90.0f + 0.0001f);
    for (uint64_t row = 0; row <= 90; ++row)
        EXPECT_EQ(list->detail->firstVisibleRow(list->detail->positionForRow(row)), row) << row;
    // Fewer rows than fit: the difference would wrap as an unsigned number; the only position is 0.
    auto shortList = makeList(&listener, 4);
    EXPECT_EQ(shortList->detail->positionForRow(2), 0.0f);
    EXPECT_EQ(list->detail->positionForRow(0), 0.0001f);
}

TEST_F(ListViewTest, ContentHeightIsRowsTimesRowHeight)
{
    RecordingListener listener;
    auto list = makeList(&listener, 7);
    EXPECT_EQ(list->detail->getContentHeight(), 112);
}

TEST_F(ListViewTest, WheelMovesTheFirstRowWithinTheList)
{
    struct Case
    {
        int rows;
        uint64_t startRow;
        float distance;
        long buttons;
        uint64_t expectedFirst;
    };
    const Case cases[] = {
        {100, 45, 1.0f, 0, 44}, {100, 45, -1.0f, 0, 46}, {100, 45, 1.0f, kShift, 25},  {100, 45, -1.0f, kShift, 65},
        {100, 0, 1.0f, 0, 0},   {100, 90, -1.0f, 0, 90}, {100, 85, -1.0f, kShift, 90}, {30, 5, 3.0f, 0, 2},
    };
    RecordingListener listener;
    for (const Case& c : cases)
    {
        auto list = makeList(&listener, c.rows);
        KwListViewDetail& d = *list->detail;
        d.scrollPosition = d.positionForRow(c.startRow);
        list->needsRedraw = 0;
        EXPECT_TRUE(d.onWheel(CPoint(50, 50), c.distance, c.buttons));
        EXPECT_EQ(d.firstVisibleRow(d.scrollPosition), c.expectedFirst) << c.startRow << " " << c.distance;
        EXPECT_LE(d.scrollPosition, 1.0f);
        EXPECT_EQ(list->needsRedraw, 1);
    }
    // Rows that fit do not scroll, but the wheel is taken.
    auto fits = makeList(&listener, 5);
    EXPECT_TRUE(fits->detail->onWheel(CPoint(50, 50), -1.0f, 0));
    EXPECT_EQ(fits->detail->scrollPosition, 0.0f);
    fits->detail->setVisible(false);
    EXPECT_FALSE(fits->detail->onWheel(CPoint(50, 50), -1.0f, 0));
}

TEST_F(ListViewTest, ClickOnARowSelectsItAndDragScrolls)
{
    RecordingListener listener;
    RecordingObserver observer;
    auto list = makeList(&listener, 100);
    KwListViewDetail& d = *list->detail;
    d.observer = &observer;
    d.scrollPosition = d.positionForRow(20);
    list->selectedRow = 4;
    const int row3 = 30 + 3 * 16 + 5;
    EXPECT_EQ(press(d, 40, row3), kMouseEventHandled);
    EXPECT_EQ(listener.changes, 0); // no select-on-press
    EXPECT_EQ(release(d, 40, row3), kMouseEventHandled);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.last, list.get());
    EXPECT_EQ(list->selectedRow, 23);
    EXPECT_EQ(list->previousRow, 4);
    EXPECT_FLOAT_EQ(d.getValue(), 23.0f);
    EXPECT_EQ(observer.messages, (std::vector<std::string>{"onMouseDown", "onMouseUp"}));

    // Press on row 3, drag to row 5: the rows follow the mouse down, nothing is selected.
    observer.messages.clear();
    EXPECT_EQ(press(d, 40, row3), kMouseEventHandled);
    EXPECT_EQ(drag(d, 40, row3 + 32), kMouseEventHandled);
    EXPECT_EQ(d.firstVisibleRow(d.scrollPosition), 18u);
    EXPECT_TRUE(d.flags & KwListViewDetail::kDragging);
    EXPECT_EQ(release(d, 40, row3 + 32), kMouseEventHandled);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(observer.messages, (std::vector<std::string>{"onMouseDown", "onMouseMoved"}));
    EXPECT_FALSE(d.flags & KwListViewDetail::kPressed);

    // Select on press (bit 4) tells the listener at once, and a right press is remembered until the release.
    d.flags |= KwListViewDetail::kSelectOnPress;
    EXPECT_EQ(press(d, 40, 30 + 5, kRButton), kMouseEventHandled);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(list->selectedRow, 18);
    EXPECT_EQ(d.rightButton, 1);
    release(d, 40, 30 + 5);
    EXPECT_EQ(d.rightButton, 0);
}

TEST_F(ListViewTest, PressesBelowTheRowsSelectNothing)
{
    RecordingListener listener;
    auto list = makeList(&listener, 3);
    KwListViewDetail& d = *list->detail;
    EXPECT_EQ(press(d, 40, 30 + 4 * 16 + 2), kMouseEventHandled);
    EXPECT_FALSE(d.flags & KwListViewDetail::kPressed);
    EXPECT_EQ(d.pressedRow, -1); // not kept before it was checked
    release(d, 40, 30 + 4 * 16 + 2);
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(press(d, 200, 40), kMouseEventNotHandled);
    d.setMouseEnabled(false);
    EXPECT_EQ(press(d, 40, 35), kMouseEventNotHandled);

    // A list scrolled to its end in a view with a partly shown last row: the row past the end is not a row.
    RecordingListener other;
    std::unique_ptr<KwListView, ForgetView> tall(new KwListView(CRect(0, 0, 100, 170), &other, 0, nullptr, true, 0));
    tall->detail->rows = numberedRows(12);
    tall->detail->scrollPosition = 1.0f;
    EXPECT_EQ(tall->detail->firstVisibleRow(1.0f), 2u);
    press(*tall->detail, 10, 10 * 16 + 3);
    release(*tall->detail, 10, 10 * 16 + 3);
    EXPECT_EQ(other.changes, 0);
    EXPECT_EQ(tall->selectedRow, -1);

    // A press state left over (its release never came) ends with a press past the rows: the moves that follow
    // do not drag from a row that is not there.
    press(*tall->detail, 10, 3 * 16 + 3);
    ASSERT_TRUE(tall->detail->flags & KwListViewDetail::kPressed);
    press(*tall->detail, 10, 10 * 16 + 3);
    EXPECT_EQ(tall->detail->pressedRow, 3);
    EXPECT_FALSE(tall->detail->flags & KwListViewDetail::kPressed);
    drag(*tall->detail, 10, 3);
    EXPECT_EQ(tall->detail->scrollPosition, 1.0f);
}

namespace
{
struct FlickCase
{
    const char* what;
    int64_t dragMs;    // from the press to the last move
    int64_t releaseMs; // from the last move to the release
    int moveStep;      // pixels per move (upwards)
    bool flicks;
};
} // namespace

TEST_F(ListViewTest, FlickStartsOnlyAfterAQuickLongEnoughDrag)
{
    const FlickCase cases[] = {
        {"quick drag", 60, 20, 16, true},
        {"drag under 50 ms", 40, 10, 16, false},
        {"release after half a second", 60, 600, 16, false},
        {"slow drag", 60, 0, 1, false},
    };
    RecordingListener listener;
    for (const FlickCase& c : cases)
    {
        KwClock::setMs(5'000'000);
        auto list = makeList(&listener, 200);
        KwListViewDetail& d = *list->detail;
        d.flags |= KwListViewDetail::kFlick;
        d.scrollPosition = 0.5f;
        int y = 30 + 9 * 16 + 8;
        press(d, 40, y);
        const int moves = 3;
        for (int i = 0; i < moves; ++i)
        {
            KwClock::advanceMs(c.dragMs / moves);
            y -= c.moveStep;
            drag(d, 40, y);
        }
        KwClock::advanceMs(c.dragMs - c.dragMs / moves * moves);
        if (c.dragMs % moves != 0)
            drag(d, 40, y);
        KwClock::advanceMs(c.releaseMs);
        release(d, 40, y);
        if (!c.flicks)
        {
            EXPECT_EQ(d.velocity, 0.0f) << c.what;
            continue;
        }
        ASSERT_NE(d.velocity, 0.0f) << c.what;
        EXPECT_LE(std::fabs(d.velocity), KwListViewDetail::kMaxVelocity) << c.what;
        // Each idle update scrolls on and slows by 0.8 until the speed is below 3.
        float expected = d.velocity;
        float before = d.scrollPosition;
        int updates = 0;
        while (d.velocity != 0.0f && updates < 100)
        {
            KwClock::advanceMs(10);
            list->needsRedraw = 0;
            d.updateView();
            EXPECT_EQ(list->needsRedraw, 1);
            EXPECT_GT(d.scrollPosition, before) << c.what; // dragged upwards: the list moves on down
            before = d.scrollPosition;
            expected *= 0.8f;
            if (std::fabs(expected) < 3.0f)
                expected = 0.0f;
            EXPECT_FLOAT_EQ(d.velocity, expected);
            ++updates;
        }
        EXPECT_GT(updates, 3) << c.what;
        EXPECT_LT(updates, 100) << c.what;
    }
}

TEST_F(ListViewTest, FlickSpeedIsLimitedAndKeepsPositionInRange)
{
    RecordingListener listener;
    auto list = makeList(&listener, 30);
    KwListViewDetail& d = *list->detail;
    d.flags |= KwListViewDetail::kFlick;
    d.scrollPosition = 0.9f;
    press(d, 40, 180);
    for (int i = 0; i < 6; ++i)
    {
        KwClock::advanceMs(10);
        drag(d, 40, 180 - 16 * (i + 1));
    }
    EXPECT_EQ(d.velocity, KwListViewDetail::kMaxVelocity);
    release(d, 40, 180 - 16 * 6);
    EXPECT_GT(d.velocity, 0.0f);
    EXPECT_LE(d.velocity, KwListViewDetail::kMaxVelocity);
    for (int i = 0; i < 40 && d.velocity != 0.0f; ++i)
    {
        KwClock::advanceMs(200);
        d.updateView();
        EXPECT_GE(d.scrollPosition, 0.0f);
        EXPECT_LE(d.scrollPosition, 1.0f);
    }
    EXPECT_EQ(d.scrollPosition, 1.0f);
}

// Two moves in the same millisecond, and a flick over a list that was emptied: both once divided by zero.
TEST_F(ListViewTest, ZeroTimeAndEmptyListsKeepTheFlickFinite)
{
    RecordingListener listener;
    auto list = makeList(&listener, 50);
    KwListViewDetail& d = *list->detail;
    d.flags |= KwListViewDetail::kFlick;
    press(d, 40, 150);
    drag(d, 40, 120); // same millisecond as the press
    EXPECT_TRUE(std::isfinite(d.velocity));
    EXPECT_LE(std::fabs(d.velocity), KwListViewDetail::kMaxVelocity);
    drag(d, 40, 100);
    EXPECT_TRUE(std::isfinite(d.velocity));
    release(d, 40, 100);
    d.velocity = 300.0f;
    d.rows.clear();
    KwClock::advanceMs(16);
    d.updateView();
    EXPECT_TRUE(std::isfinite(d.scrollPosition));
    EXPECT_EQ(d.velocity, 0.0f);
}

// An owner that sets the row height to 0 must not make presses, drags or the wheel divide by it.
TEST_F(ListViewTest, RowHeightOfZeroDividesNothing)
{
    RecordingListener listener;
    auto list = makeList(&listener, 40);
    KwListViewDetail& d = *list->detail;
    d.rowHeight = 0;
    EXPECT_EQ(press(d, 40, 35), kMouseEventHandled);
    EXPECT_EQ(drag(d, 40, 60), kMouseEventHandled);
    EXPECT_EQ(release(d, 40, 60), kMouseEventHandled);
    EXPECT_TRUE(d.onWheel(CPoint(40, 40), -1.0f, 0));
    EXPECT_GE(d.scrollPosition, 0.0f);
    EXPECT_LE(d.scrollPosition, 1.0f);
    KwPixelSurface surface(160, 220);
    CDrawContext context(&surface);
    list->draw(&context);

    // A track whose middle part has no height: the top and bottom parts only, not an endless fill.
    std::unique_ptr<CBitmap, ForgetView> top(new CBitmap(12, 6));
    std::unique_ptr<CBitmap, ForgetView> middle(new CBitmap(12, 0));
    std::unique_ptr<CBitmap, ForgetView> bottom(new CBitmap(12, 4));
    top->getSurface()->clear(0xFFFF0000u);
    bottom->getSurface()->clear(0xFF0000FFu);
    list->trackTopBitmap = top.get();
    list->trackMiddleBitmap = middle.get();
    list->trackBottomBitmap = bottom.get();
    list->trackWidth = 12;
    list->needsRedraw = 1;
    list->draw(&context);
    EXPECT_EQ(rgbAt(surface, 128, 30 + 2), rgb(255, 0, 0));
    EXPECT_EQ(rgbAt(surface, 128, 30 + 158), rgb(0, 0, 255));
}

namespace
{
struct DrawnRow
{
    std::string text;
    int64_t row;
    int32_t state;
    CRect rect;
};

void recordRow(CDrawContext* context, const CRect& rect, const char* text, int64_t row, int32_t* state, void* data)
{
    static_cast<std::vector<DrawnRow>*>(data)->push_back({text, row, *state, rect});
    const uint8_t shade = static_cast<uint8_t>(40 + 20 * (row % 8));
    context->setFillColor(CColor{shade, 0, (*state & KwListViewDetail::kRowEmpty) ? uint8_t(200) : uint8_t(0), 255});
    context->fillRect(rect);
}
} // namespace

TEST_F(ListViewTest, RowDrawerGetsStatesAndEmptyPlaceholders)
{
    RecordingListener listener;
    auto list = makeList(&listener, 4);
    KwListViewDetail& d = *list->detail;
    std::vector<DrawnRow> drawn;
    d.rowDrawer = recordRow;
    d.rowDrawerData = &drawn;
    d.flags |= KwListViewDetail::kVisibleRowsOnly;
    d.hoverRow = 2;
    KwPixelSurface surface(160, 220);
    CDrawContext context(&surface);
    list->draw(&context);
    ASSERT_EQ(drawn.size(), 10u);
    const int32_t expectedStates[] = {1, 0, 8, 0, 4, 4, 4, 4, 4, 6};
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_EQ(drawn[i].row, static_cast<int64_t>(i));
        EXPECT_EQ(drawn[i].state, expectedStates[i]) << i;
        EXPECT_EQ(drawn[i].text, i < 4 ? "row " + std::to_string(i) : std::string("empty"));
        // Drawn relative to the list view's own origin.
        EXPECT_EQ(drawn[i].rect, CRect(0, static_cast<CCoord>(16 * i), 108, static_cast<CCoord>(16 * i + 16)));
    }
    // On the screen the rows start at the view's top-left.
    EXPECT_EQ(rgbAt(surface, 20, 30), rgb(40, 0, 0));
    EXPECT_EQ(rgbAt(surface, 127, 30 + 16 + 15), rgb(60, 0, 0));
    EXPECT_EQ(rgbAt(surface, 20, 30 + 4 * 16), rgb(120, 0, 200));
    EXPECT_EQ(rgbAt(surface, 19, 30), 0u);
    surface.writePng(snapshotPath("listview-rowdrawer"));

    // Without bit 32 only the rows of the list are drawn; a single last row is first and last at once.
    drawn.clear();
    d.flags &= ~KwListViewDetail::kVisibleRowsOnly;
    d.hoverRow = -1;
    d.rows.resize(1);
    list->needsRedraw = 1;
    list->draw(&context);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].state, 3);
}

TEST_F(ListViewTest, OffscreenImageIsRepaintedOnlyWhenAskedAndTrackIsDrawn)
{
    RecordingListener listener;
    auto list = makeList(&listener, 100);
    KwListViewDetail& d = *list->detail;
    std::vector<DrawnRow> drawn;
    d.rowDrawer = recordRow;
    d.rowDrawerData = &drawn;
    list->fillColor = CColor{10, 20, 30, 255};
    // A three-part track: 6-pixel top, 10-pixel middle, 4-pixel bottom, 12 wide.
    auto solid = [](int w, int h, uint32_t argb)
    {
        auto* b = new CBitmap(w, h);
        b->getSurface()->clear(argb);
        return b;
    };
    std::unique_ptr<CBitmap, ForgetView> top(solid(12, 6, 0xFFFF0000u));
    std::unique_ptr<CBitmap, ForgetView> middle(solid(12, 10, 0xFF00FF00u));
    std::unique_ptr<CBitmap, ForgetView> bottom(solid(12, 4, 0xFF0000FFu));
    list->trackTopBitmap = top.get();
    list->trackMiddleBitmap = middle.get();
    list->trackBottomBitmap = bottom.get();
    list->trackWidth = 12;
    list->scrollbar->setVisible(true);

    KwPixelSurface surface(160, 220);
    CDrawContext context(&surface);
    list->draw(&context);
    EXPECT_EQ(drawn.size(), 10u);
    EXPECT_EQ(list->needsRedraw, 0);
    // The track behind the scroll bar's thumb (the thumb covers the top tenth).
    EXPECT_EQ(rgbAt(surface, 128 + 5, 30 + 158), rgb(0, 0, 255));
    // Middle copies from 6 on end above 160 - 4: the last one covers 136..145, the rest shows the background.
    EXPECT_EQ(rgbAt(surface, 128 + 5, 30 + 145), rgb(0, 255, 0));
    EXPECT_EQ(rgbAt(surface, 128 + 5, 30 + 146), rgb(10, 20, 30));
    EXPECT_EQ(rgbAt(surface, 128, 30 + 5), rgb(255, 0, 0));
    EXPECT_EQ(rgbAt(surface, 128 + 5, 30 + 5), rgb(255, 255, 255)); // the thumb
    EXPECT_EQ(rgbAt(surface, 128 + 0, 30 + 100), rgb(0, 255, 0));
    surface.writePng(snapshotPath("listview-track"));

    // Unchanged: one copy of the image, no row drawn again.
    drawn.clear();
    surface.clear(0);
    list->draw(&context);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(rgbAt(surface, 20, 30), rgb(40, 0, 0));
    // A wheel step marks the image out of date; the next draw repaints from the new first row.
    d.onWheel(CPoint(40, 40), -1.0f, 0);
    list->draw(&context);
    ASSERT_EQ(drawn.size(), 10u);
    EXPECT_EQ(drawn[0].row, 1);
    EXPECT_EQ(rgbAt(surface, 20, 30), rgb(60, 0, 0));

    // drawRect copies only the update rectangle, clipped to the view.
    surface.clear(0);
    list->drawRect(&context, CRect(0, 0, 40, 50));
    EXPECT_EQ(rgbAt(surface, 39, 45), rgb(60, 0, 0));
    EXPECT_EQ(rgbAt(surface, 39, 49), rgb(80, 0, 0));
    EXPECT_EQ(rgbAt(surface, 40, 49), 0u);
    EXPECT_EQ(rgbAt(surface, 19, 35), 0u);

    // A resize marks the image out of date and recreates it in the new size.
    list->resize(CRect(20, 30, 140, 110));
    EXPECT_EQ(d.getViewSize(), CRect(20, 30, 120, 110));
    EXPECT_EQ(list->needsRedraw, 1);
    list->draw(&context);
    EXPECT_EQ(list->offscreenImage->getHeight(), 80);
}

TEST_F(ListViewTest, DrawingWithoutOffscreenLandsInTheView)
{
    RecordingListener listener;
    auto list = makeList(&listener, 3, true);
    std::vector<DrawnRow> drawn;
    list->detail->rowDrawer = recordRow;
    list->detail->rowDrawerData = &drawn;
    list->useOffscreen = 0;
    KwPixelSurface surface(160, 220);
    CDrawContext context(&surface);
    list->draw(&context);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(rgbAt(surface, 20, 30), rgb(40, 0, 0));
    EXPECT_EQ(rgbAt(surface, 20, 30 + 32), rgb(80, 0, 0));
    EXPECT_EQ(context.getOffset(), CPoint(0, 0));
}

TEST_F(ListViewTest, PlainTextRowsAreDrawn)
{
    RecordingListener listener;
    auto list = makeList(&listener, 12);
    CFontDesc font("Liberation Sans", 11);
    list->detail->font = &font;
    list->detail->fontSize = 11;
    list->detail->fontColor = CColor{255, 255, 255, 255};
    list->fillColor = CColor{0, 0, 0, 255};
    KwPixelSurface surface(160, 220);
    CDrawContext context(&surface);
    list->draw(&context);
    surface.writePng(snapshotPath("listview-text"));
    // Some text pixels in the first row, none in the gap of the view's top-left corner.
    int lit = 0;
    for (int y = 30; y < 46; ++y)
        for (int x = 20; x < 128; ++x)
            lit += (rgbAt(surface, x, y) & 0xFF) > 128 ? 1 : 0;
    EXPECT_GT(lit, 10);
    EXPECT_EQ(rgbAt(surface, 21, 31), 0u);
}

using ListViewFrameTest = FrameFixture;

TEST_F(ListViewFrameTest, HoverFollowsTheMouseOnIdleUpdates)
{
    RecordingListener listener;
    auto* list = new KwListView(CRect(10, 10, 130, 170), &listener, 3, frame.get(), false, 12);
    frame->addView(list);
    KwListViewDetail& d = *list->detail;
    d.rows = numberedRows(20);
    d.flags |= KwListViewDetail::kTrackHover;
    move(40, 10 + 2 * 16 + 3);
    list->needsRedraw = 0;
    list->updateView();
    EXPECT_EQ(d.hoverRow, 2);
    EXPECT_EQ(list->needsRedraw, 1);
    list->needsRedraw = 0;
    list->updateView();
    EXPECT_EQ(list->needsRedraw, 0); // unchanged
    move(180, 100);
    list->updateView();
    EXPECT_EQ(d.hoverRow, -1);
    EXPECT_EQ(list->needsRedraw, 1);

    // A click through the frame reaches the rows and the list's listener.
    down(40, 10 + 5 * 16 + 2);
    up(40, 10 + 5 * 16 + 2);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(list->selectedRow, 5);
}

} // namespace KW_TEST_FILE_ID
