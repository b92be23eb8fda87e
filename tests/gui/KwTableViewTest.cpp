#include "framework/gui/KwTableView.h"
#include "framework/data/KwTable.h"
#include "framework/data/KwTableXY.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "platform/win/KwMessageBox.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A table whose play position and busy bit a test can set.
struct TestTable : KwTable
{
    using KwTable::KwTable;
    void setPosition(float p) { readPosition.store(p); }
    bool holdBusy() { return acquireBusy(false); }
    void dropBusy() { releaseBusy(); }
};

struct RecordingSink : KwMessageSink
{
    int show(const char*, const char* text, unsigned int) override
    {
        texts.emplace_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// The editor's track view: 576 x 51 at (185, 345), 32 steps of 0 .. 1, editing and stems.
constexpr int kL = 185, kT = 345, kW = 576, kH = 51;
constexpr int kB = kT + kH;
constexpr uint32_t kTrackFlags = 0x20200;
const CColor kBackground{33, 30, 29, 255};
const CColor kCurrent{136, 5, 5, 255};
const CColor kGrid{74, 74, 74, 255};
const CColor kStep{255, 255, 0, 255};

uint32_t rgbOf(const CColor& c)
{
    return rgb(c.red, c.green, c.blue);
}

// Row y of the bar bitmap: a colour naming the row.
uint32_t barRow(int y)
{
    return rgb(static_cast<uint8_t>(3 * y), 200, 100);
}

struct TableViewFixture : ::testing::Test
{
    void SetUp() override
    {
        KwInputState::instance().reset();
        KwClock::setMs(1'000'000);
        window = CreateWindowStandIn(RECT{0, 0, 800, 420}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, 800, 420), window);
        frame->open();
        table.setFlags(kTrackFlags);
        view = makeView(CRect(kL, kT, kL + kW, kB));
        view->backgroundColor = kBackground;
        view->currentColor = kCurrent;
        view->gridColor = kGrid;
        view->stepColor = kStep;
        view->connectorColor = CColor{0, 0, 0, 255};
        view->setTable(&table);
    }
    void TearDown() override
    {
        frame.reset();
        DestroyWindowStandIn(window);
        KwClock::release();
        KwInputState::instance().reset();
    }
    KwTableView* makeView(const CRect& r)
    {
        auto* v = new KwTableView(r, &listener, 530, frame.get(), true);
        frame->addView(v);
        return v;
    }
    KwPixelSurface& render(const std::string& name, KwTableView* v = nullptr)
    {
        surface = std::make_unique<KwPixelSurface>(800, 420);
        surface->clear(0xFF000000u);
        CDrawContext context(surface.get());
        (v ? v : view)->draw(&context);
        surface->writePng(snapshotPath(name));
        return *surface;
    }
    CMouseEventResult down(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return view->onMouseDown(p, buttons);
    }
    void moveTo(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        view->onMouseMoved(p, buttons);
    }
    void up(long buttons = 0)
    {
        CPoint p(0, 0);
        view->onMouseUp(p, buttons);
    }
    void setAll(float v)
    {
        for (uint64_t i = 0; i < table.size(); ++i)
            table.setNormalized(i, v);
    }

    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
    TestTable table{nullptr, 32};
    RecordingListener listener;
    KwTableView* view = nullptr;
    std::unique_ptr<KwPixelSurface> surface;
};
} // namespace

TEST_F(TableViewFixture, TrackBarsSitAtTheirPitchAndShowTheBitmapsTopRows)
{
    BitmapPtr bars(new CBitmap(20, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 20; ++x)
            bars->getSurface()->setPixel(x, y, 0xFF000000u | barRow(y));
    bars->getSurface()->markDirty();
    view->barBitmap = bars.get();
    table.setNormalized(2, 0.5f);
    table.setNormalized(3, 1.0f);
    const KwPixelSurface& s = render("table-view-track-bars");
    const int x2 = kL + 18 * 2;
    const struct
    {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {x2, 371, barRow(0)},                          // a value of 0.5 is 25 rows high, from y = 371
        {x2 + 16, 395, barRow(24)},                    // to y = 395, 17 pixels wide
        {x2, 370, rgbOf(kBackground)},                 // nothing above
        {x2 + 17, 380, rgbOf(kBackground)},            // the gap column
        {kL + 18 * 3, kT, barRow(0)},                  // a full bar reaches the top
        {kL + 18 * 1 + 5, kB - 1, rgbOf(kBackground)}, // a value of 0 draws no bar
        {kL - 1, 380, 0x000000u},                      // nothing outside the view
    };
    for (const auto& p : probes)
        EXPECT_EQ(rgbAt(s, p.x, p.y), p.colour) << p.x << "," << p.y;
    // Without a bar bitmap the fill covers the gap column too.
    view->barBitmap = nullptr;
    const KwPixelSurface& f = render("table-view-track-fill");
    EXPECT_EQ(rgbAt(f, x2 + 17, 380), rgbOf(kCurrent));
    EXPECT_EQ(rgbAt(f, kL + 18 * 4 + 5, 380), rgbOf(kBackground));
}

TEST_F(TableViewFixture, StutterBarsHighlightThePlayingStepAndGrowFromTheCentreWhenBipolar)
{
    const int L = 20, T = 30;
    TestTable events(nullptr, 8);
    events.setFlags(0x60300);
    KwTableView* v = makeView(CRect(L, T, L + 144, T + 32));
    v->backgroundColor = CColor{26, 25, 5, 255};
    v->currentColor = CColor{36, 173, 29, 255};
    v->gridColor = CColor{128, 128, 128, 255};
    v->stepColor = CColor{83, 120, 58, 255};
    v->setTable(&events);
    for (uint64_t i = 0; i < 8; ++i)
        events.setNormalized(i, 1.0f);
    const struct
    {
        float position;
        int highlighted;
    } cases[] = {{3.0f, 3}, {3.5f, 3}, {0.0f, 0}, {7.99f, 7}, {-1.0f, -1}, {8.0f, -1}};
    for (const auto& c : cases)
    {
        events.setPosition(c.position);
        const KwPixelSurface& s = render("table-view-stutter", v);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(rgbAt(s, L + 18 * i + 8, T + 10), i == c.highlighted ? rgb(36, 173, 29) : rgb(83, 120, 58))
                << "position " << c.position << " step " << i;
    }
    // Grid lines between bars, at left + 18 k.
    const KwPixelSurface& s = render("table-view-stutter-grid", v);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(rgbAt(s, L + 18 * k, T + 5), rgb(128, 128, 128)) << k;
    // Bipolar: 0.5 is a bar of height 0 at the centre row; 1.0 fills from the top to it.
    events.setFlags(0x60700);
    events.setPosition(-1.0f);
    events.setNormalized(1, 0.5f);
    const KwPixelSurface& b = render("table-view-stutter-bipolar", v);
    EXPECT_EQ(rgbAt(b, L + 18 * 0 + 8, T), rgb(83, 120, 58));
    EXPECT_EQ(rgbAt(b, L + 18 * 0 + 8, T + 15), rgb(83, 120, 58));
    EXPECT_EQ(rgbAt(b, L + 18 * 0 + 8, T + 16), rgb(26, 25, 5)) << "the centre row is 16 above the bottom";
    for (int y = T; y < T + 32; ++y)
        EXPECT_EQ(rgbAt(b, L + 18 * 1 + 8, y), rgb(26, 25, 5)) << y;
}

TEST_F(TableViewFixture, ClicksAndDragsWriteTheStatedValues)
{
    // A click sets the step under the pointer to the pointer's height.
    EXPECT_EQ(down(kL + 40, kT + 10), kMouseEventHandled);
    up();
    EXPECT_NEAR(table.getNormalized(2), 41.0f / 51.0f, 1e-6f);
    // A move after a click paints every step passed over, without gaps.
    setAll(0.0f);
    down(200, 370);
    moveTo(290, 370);
    up();
    for (uint64_t i = 0; i < 32; ++i)
        EXPECT_NEAR(table.getNormalized(i), i <= 5 ? 26.0f / 51.0f : 0.0f, 1e-6f) << i;
    // A right click without a context menu edits like a left click.
    setAll(0.0f);
    down(kL + 18 * 7 + 3, kT + 10, kRButton);
    up();
    EXPECT_NEAR(table.getNormalized(7), 41.0f / 51.0f, 1e-6f);
    // A click on the right edge edits the last step (x = R maps to step n - 1, not n).
    setAll(0.0f);
    EXPECT_EQ(down(kL + kW, kT + 10), kMouseEventHandled);
    up();
    EXPECT_NEAR(table.getNormalized(31), 41.0f / 51.0f, 1e-6f);
    EXPECT_EQ(view->stepAtX(kL + kW), 31.0f);
    // Above or below the rectangle: not handled; the edges themselves are.
    EXPECT_EQ(down(kL + 10, kT - 1), kMouseEventNotHandled);
    EXPECT_EQ(down(kL + 10, kB + 1), kMouseEventNotHandled);
    EXPECT_EQ(down(kL + 10, kB), kMouseEventHandled);
    up();
    // Not editable: not handled.
    table.setFlags(0x200);
    EXPECT_EQ(down(kL + 10, kT + 10), kMouseEventNotHandled);
}

TEST_F(TableViewFixture, ARightClickOpensTheContextMenuForTheStepUnderThePointer)
{
    RecordingListener heard;
    KwOptionMenu* menu = makeOptionMenu(CRect(0, 0, 80, 14), &heard, 77, frame.get(), nullptr, 0);
    for (const char* text : {"copy", "paste", "randomise", "reset"})
        menu->addEntry(text);
    menu->setVisible(false);
    frame->addView(menu);
    view->setContextMenu(menu);
    setAll(0.25f);

    for (const long buttons : {kRButton, kApple})
    {
        EXPECT_EQ(down(kL + 18 * 7 + 3, kT + 10, buttons), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        ASSERT_TRUE(menu->isPopupOpen()) << buttons;
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(frame->getModalView(), menu->popupView);
        EXPECT_EQ(menu->getOwnerTag(), 530);
        EXPECT_EQ(menu->getOwnerIndex(), 7);
        // The list opens beside the click, and the step keeps its value.
        EXPECT_EQ(menu->popupRect.left, kL + 18 * 7 + 4);
        EXPECT_FLOAT_EQ(table.getNormalized(7), 0.25f);
        menu->closePopup();
    }

    // The open list is drawn over the view: the popup's background colour at its first row.
    down(kL + 18 * 3, kT + 5, kRButton);
    ASSERT_TRUE(menu->isPopupOpen());
    auto surface = std::make_unique<KwPixelSurface>(800, 420);
    CDrawContext context(surface.get());
    frame->draw(&context);
    surface->writePng(snapshotPath("table_view_context_menu"));
    const CColor& face = menu->popupBackgroundColor;
    EXPECT_EQ(rgbAt(*surface, static_cast<int>(menu->popupRect.right) - 3, static_cast<int>(menu->popupRect.top) + 3),
              rgb(face.red, face.green, face.blue));
    // Choosing an entry reports the menu to its listener with the entry.
    const CPoint row(menu->popupRect.left + 10,
                     menu->popupRect.top + menu->insets[0] + 2 * menu->rowHeight() + menu->rowHeight() / 2);
    CPoint click = row;
    frame->onMouseDown(click, kLButton);
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 2.0f);
}

TEST_F(TableViewFixture, ModifierDragsLineFineAndOffset)
{
    // Control draws a straight line from the clicked step: steps 3 .. 6 follow, step 2 keeps its value.
    const float a = 10.0f / 51.0f, u = 1.0f;
    down(kL + 18 * 2 + 5, kB - 10, kLButton | kControl);
    moveTo(kL + 18 * 4 + 5, kB - 30, kLButton);
    moveTo(kL + 18 * 6 + 5, kT, kLButton);
    up();
    EXPECT_NEAR(table.getNormalized(2), a, 1e-6f);
    for (int j = 3; j <= 6; ++j)
        EXPECT_NEAR(table.getNormalized(static_cast<uint64_t>(j)), a + (u - a) * static_cast<float>(j - 2) / 4.0f,
                    1e-5f)
            << j;
    EXPECT_EQ(table.getNormalized(7), 0.0f);

    // Shift: 0.002 per pixel on the clicked step, held to 0..1 while the drag value runs on.
    setAll(0.0f);
    down(kL + 18 * 4 + 5, kB - 20, kLButton | kShift);
    const float start = table.getNormalized(4);
    moveTo(kL + 18 * 9, kB - 120, kLButton);
    EXPECT_NEAR(table.getNormalized(4), start + 0.2f, 1e-5f);
    EXPECT_EQ(table.getNormalized(9), 0.0f) << "a fine drag touches the clicked step only";
    moveTo(kL + 18 * 9, kB - 620, kLButton);
    EXPECT_EQ(table.getNormalized(4), 1.0f);
    moveTo(kL + 18 * 9, kB - 570, kLButton);
    EXPECT_EQ(table.getNormalized(4), 1.0f) << "the drag value is far above 1";
    up();

    // Alt: every step moves together relative to the values at the click.
    for (uint64_t i = 0; i < 32; ++i)
        table.setNormalized(i, i % 2 ? 0.05f : 0.6f);
    down(kL + 18 * 4 + 5, kT + 10, kLButton | kAlt);
    EXPECT_NEAR(table.getNormalized(4), 0.6f, 1e-6f) << "the click itself writes nothing";
    moveTo(kL + 18 * 4 + 5, kT + 60, kLButton);
    EXPECT_NEAR(table.getNormalized(0), 0.5f, 1e-5f);
    EXPECT_EQ(table.getNormalized(1), 0.0f);
    moveTo(kL + 18 * 4 + 5, kT + 10, kLButton);
    EXPECT_NEAR(table.getNormalized(1), 0.05f, 1e-5f);
    up();

    // Alt with Shift starts the offset from the clicked step's value.
    setAll(0.0f);
    table.setNormalized(6, 0.3f);
    down(kL + 18 * 6 + 5, kT + 10, kLButton | kAlt | kShift);
    moveTo(kL + 18 * 6 + 6, kT + 10, kLButton);
    up();
    EXPECT_NEAR(table.getNormalized(0), 0.3f, 1e-6f);
    EXPECT_NEAR(table.getNormalized(6), 0.6f, 1e-6f);
}

TEST_F(TableViewFixture, TheWheelNudgesTheStepUnderThePointer)
{
    const struct
    {
        bool integer;
        float before; // raw value
        float distance;
        long buttons;
        float after;
    } cases[] = {
        {false, 0.5f, 1.0f, 0, 0.5175f}, {false, 0.5f, 1.0f, kShift, 0.504375f},
        {false, 0.99f, 1.0f, 0, 1.0f},   {false, 0.01f, -1.0f, 0, 0.0f},
        {true, 4.0f, 1.0f, 0, 4.0f},     {true, 2.0f, 1.0f, 0, 3.0f},
        {true, 2.0f, -1.0f, 0, 1.0f},    {true, 0.0f, -1.0f, 0, 0.0f},
    };
    for (const auto& c : cases)
    {
        if (c.integer)
        {
            table.maximum = 4.0f;
            table.setFlags(kTrackFlags | KwTableView::kInteger);
        }
        else
        {
            table.maximum = 1.0f;
            table.setFlags(kTrackFlags);
        }
        table.setValue(5, c.before);
        EXPECT_TRUE(view->onWheel(CPoint(kL + 18 * 5 + 3, kT + 10), c.distance, c.buttons));
        EXPECT_NEAR(table.peek(5), c.after, 1e-6f) << c.before << " " << c.distance;
    }
    EXPECT_FALSE(view->onWheel(CPoint(kL + 3, kT - 2), 1.0f, 0));
}

TEST_F(TableViewFixture, TheRangeBarHandlesDragTheStartTheEndOrTheWholeRange)
{
    // 32 steps over 320 pixels (10 per step), range 8 to 24, bar 10 pixels high at the bottom.
    TestTable ranged(nullptr, 32);
    ranged.setFlags(0x20080);
    KwTableView* v = makeView(CRect(0, 0, 320, 60));
    v->setTable(&ranged);
    EXPECT_EQ(v->rangeRect, CRect(0, 50, 320, 60));
    EXPECT_EQ(v->plotRect, CRect(0, 0, 320, 50));
    const struct
    {
        int pressStep;
        int toStep;
        float start;
        float end;
    } cases[] = {
        {10, 12, 12.0f, 24.0f}, // f = 0.125: the start
        {16, 18, 10.0f, 26.0f}, // f = 0.5: the whole range
        {22, 20, 8.0f, 20.0f},  // f = 0.875: the end
        {10, 30, 30.0f, 31.0f}, // the start past the end keeps the minimum length
    };
    for (const auto& c : cases)
    {
        ranged.activeStart = 8.0f;
        ranged.activeEnd = 24.0f;
        CPoint p(c.pressStep * 10 + 5, 55);
        EXPECT_EQ(v->onMouseDown(p, kLButton), kMouseEventHandled);
        CPoint q(c.toStep * 10 + 5, 55);
        v->onMouseMoved(q, kLButton);
        CPoint r(0, 0);
        v->onMouseUp(r, 0);
        EXPECT_EQ(ranged.activeStart, c.start) << c.pressStep << " -> " << c.toStep;
        EXPECT_EQ(ranged.activeEnd, c.end) << c.pressStep << " -> " << c.toStep;
        EXPECT_FALSE(v->dragRangeStart || v->dragRangeEnd || v->dragRangeMove);
    }
    // The bar shows the range in the step colour.
    ranged.activeStart = 8.0f;
    ranged.activeEnd = 24.0f;
    v->stepColor = kStep;
    v->backgroundColor = kBackground;
    const KwPixelSurface& s = render("table-view-range-bar", v);
    EXPECT_EQ(rgbAt(s, 80, 55), rgbOf(kStep));
    EXPECT_EQ(rgbAt(s, 239, 55), rgbOf(kStep));
    EXPECT_EQ(rgbAt(s, 79, 55), rgbOf(kBackground));
    EXPECT_EQ(rgbAt(s, 240, 55), rgbOf(kBackground));
}

TEST_F(TableViewFixture, ToggleClicksFlipAStep)
{
    table.setFlags(kTrackFlags | KwTableView::kToggle);
    EXPECT_EQ(down(kL + 18 * 3 + 2, kB - 2), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(table.getNormalized(3), 1.0f);
    down(kL + 18 * 3 + 2, kT + 2);
    EXPECT_EQ(table.getNormalized(3), 0.0f);
}

TEST_F(TableViewFixture, RulerLabelsFollowThePixelsPerBeat)
{
    table.setFlags(kTrackFlags | KwTableView::kRuler);
    view->setTable(&table);
    const struct
    {
        float ppb;
        std::vector<std::string> first;
    } cases[] = {
        {40.0f, {"1", "1.2", "1.3", "1.4", "2", "2.2", "2.3", "2.4"}},
        {25.0f, {"1", "2", "3", "4", "2", "2", "3", "4"}},
        {15.0f, {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const auto& c : cases)
    {
        table.lengthInBeats = static_cast<float>(kW) / c.ppb;
        const auto labels = view->rulerLabels();
        ASSERT_GE(labels.size(), c.first.size());
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(labels[i].text, c.first[i]) << c.ppb << " label " << i;
    }
    // The first label starts at the ruler's left edge and keeps its width; bar numbers are black.
    table.lengthInBeats = static_cast<float>(kW) / 40.0f;
    const auto labels = view->rulerLabels();
    EXPECT_EQ(labels[0].rect, CRect(kL, kT, kL + 19, kT + 8));
    EXPECT_EQ(labels[1].rect, CRect(kL + 40 - 3, kT, kL + 40 + 16, kT + 8));
    EXPECT_EQ(labels[0].colour, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(labels[1].colour, (CColor{25, 25, 25, 0}));
    const KwPixelSurface& s = render("table-view-ruler");
    EXPECT_EQ(rgbAt(s, kL + 30, kT + 4), rgb(60, 60, 60));
    // No beats: no labels, no grid, and drawing does not divide by zero.
    table.lengthInBeats = 0.0f;
    table.setFlags(kTrackFlags | KwTableView::kRuler | KwTableView::kGaps);
    EXPECT_TRUE(view->rulerLabels().empty());
    EXPECT_TRUE(view->beatGridLines().empty());
    render("table-view-ruler-no-beats");
}

TEST_F(TableViewFixture, TheBeatGridStepsDownToAQuarterBeatOver576PixelsAnd8Beats)
{
    table.lengthInBeats = 8.0f;
    const auto lines = view->beatGridLines();
    ASSERT_EQ(lines.size(), 31u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], kL + 18 * static_cast<int>(i + 1)) << i;
}

TEST_F(TableViewFixture, ABusyTableIsNotDrawnAndKeepsNoInUseMark)
{
    setAll(1.0f);
    ASSERT_TRUE(table.holdBusy());
    const KwPixelSurface& s = render("table-view-busy");
    EXPECT_EQ(rgbAt(s, kL + 5, kT + 5), 0x000000u);
    EXPECT_FALSE(table.hasFlag(KwTable::drawing));
    // A drag event on a busy table writes nothing.
    table.dropBusy();
    down(kL + 5, kB - 5);
    ASSERT_TRUE(table.holdBusy());
    moveTo(kL + 18 * 5, kT + 5);
    table.dropBusy();
    up();
    EXPECT_NEAR(table.getNormalized(5), 1.0f, 1e-6f);
    EXPECT_FALSE(table.hasFlag(KwTable::drawing));
}

TEST_F(TableViewFixture, ListenerCommandsActOnAValueOfOne)
{
    KwControl reset(CRect(), view, KwTableView::kResetTag, frame.get(), nullptr);
    setAll(0.7f);
    reset.setValue(0.5f);
    view->setDirty(false);
    view->valueChanged(&reset);
    EXPECT_NEAR(table.getNormalized(3), 0.7f, 1e-6f);
    EXPECT_TRUE(view->isDirty());
    reset.setValue(1.0f);
    view->valueChanged(&reset);
    EXPECT_EQ(table.getNormalized(3), 0.0f);

    // Copy then paste into another table of the same length.
    TestTable other(nullptr, 32);
    other.setFlags(kTrackFlags);
    table.setNormalized(4, 0.25f);
    KwControl copy(CRect(), view, KwTableView::kCopyTag, frame.get(), nullptr);
    copy.setValue(1.0f);
    view->valueChanged(&copy);
    view->setTable(&other);
    KwControl paste(CRect(), view, KwTableView::kPasteTag, frame.get(), nullptr);
    paste.setValue(1.0f);
    view->valueChanged(&paste);
    EXPECT_NEAR(other.getNormalized(4), 0.25f, 1e-6f);

    // Randomising holds the busy bit: a plain table refuses its own writes meanwhile and stays as it was.
    KwControl randomise(CRect(), view, KwTableView::kRandomiseTag, frame.get(), nullptr);
    randomise.setValue(1.0f);
    view->valueChanged(&randomise);
    EXPECT_NEAR(other.getNormalized(4), 0.25f, 1e-6f);
    EXPECT_FALSE(other.isBusy());

    // Any other tag: the message as it reads.
    RecordingSink sink;
    KwMessageSink* previous = setMessageSink(&sink);
    KwControl stray(CRect(), view, 4711, frame.get(), nullptr);
    stray.setValue(1.0f);
    view->valueChanged(&stray);
    setMessageSink(previous);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "unknown value innKwTableView valuechanged : val:");
}

TEST_F(TableViewFixture, RandomisingATwoDimensionalTableWritesItsCurrentRow)
{
    KwTableXY rows(nullptr, 16, -1, 1);
    rows.setFlags(kTrackFlags);
    view->setTable(&rows);
    KwControl randomise(CRect(), view, KwTableView::kRandomiseTag, frame.get(), nullptr);
    randomise.setValue(1.0f);
    view->valueChanged(&randomise);
    int changed = 0;
    for (uint64_t i = 0; i < 16; ++i)
        changed += rows.getNormalized(i) != 0.0f ? 1 : 0;
    EXPECT_GT(changed, 8);
    view->setTable(nullptr);
}

TEST_F(TableViewFixture, TheIdleTickFollowsRelayoutRowAndWatchedSteps)
{
    // The relayout bit flips the marker and lays the view out again with the new flags.
    table.setFlags(kTrackFlags | KwTableView::kRuler | KwTableView::kRelayout);
    view->updateView();
    EXPECT_FALSE(view->layoutMarker);
    EXPECT_EQ(view->plotRect.top, kT + 8);
    // Change watching: a raw step written elsewhere marks the view dirty once.
    table.setFlags(kTrackFlags | KwTableView::kWatchChanges);
    view->setTable(&table);
    EXPECT_EQ(view->stepCopy.size(), 32u);
    view->updateView();
    view->setDirty(false);
    view->updateView();
    EXPECT_FALSE(view->isDirty());
    table.setValue(9, 0.5f);
    view->updateView();
    EXPECT_TRUE(view->isDirty());
    EXPECT_EQ(view->stepCopy[9], 0.5f);
}

TEST_F(TableViewFixture, TheBufferedCurveRendersIntoThePlotAreaAndPaintsByCopying)
{
    table.setFlags(kTrackFlags | KwTableView::kBuffered);
    view->setTable(&table);
    setAll(0.5f);
    view->renderCurveBuffer();
    const KwPixelSurface& s = render("table-view-buffered");
    // 51 rows: the curve on row 25 in the line colour's ramp end, fill below, background above.
    EXPECT_EQ(rgbAt(s, kL + 100, kT + 10), 0x000000u);
    EXPECT_EQ(rgbAt(s, kL + 100, kT + 40), rgb(255, 255, 255));
    EXPECT_EQ(rgbAt(s, kL + 100, kT + 25), rgb(255, 128, 128));
    // A ramp source beyond a step never leaves the columns outside 0 .. 1.
    float ramp = 7.0f;
    view->rampSource = &ramp;
    view->renderCurveBuffer();
    for (float c : view->buffer.columns)
        ASSERT_TRUE(c >= 0.0f && c <= 1.0f);
    // An empty table renders nothing and does not divide by zero.
    TestTable empty(nullptr, 0);
    empty.setFlags(kTrackFlags | KwTableView::kBuffered);
    view->setTable(&empty);
    view->renderCurveBuffer();
    view->setTable(nullptr);
    // A view made with an empty rectangle gets no surface and paints nothing.
    KwTableView* none = makeView(CRect(0, 0, 0, 0));
    EXPECT_EQ(none->buffer.raw->pixels, nullptr);
}

TEST_F(TableViewFixture, CurveModeDrawsStemsAndAPlayheadAtThePlayingPosition)
{
    table.setFlags(kTrackFlags | KwTableView::kCurve | KwTableView::kHighlight);
    setAll(0.5f);
    const struct
    {
        float position;
        int near; // column of the playhead: position / (32 / 576)
    } cases[] = {{4.0f, 72}, {10.0f, 180}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        table.setPosition(c.position);
        const KwPixelSurface& s = render("table-view-curve-playhead");
        // The playhead column in the step colour, away from the curve; no other column has it.
        std::vector<int> columns;
        for (int x = kL; x < kL + kW; ++x)
            if (rgbAt(s, x, kT + 5) == rgbOf(kStep))
                columns.push_back(x - kL);
        ASSERT_FALSE(columns.empty()) << c.position;
        EXPECT_LE(columns.back() - columns.front(), 1) << c.position;
        EXPECT_NEAR(columns.front(), c.near, 2) << c.position;
        // The curve itself at half height, stems below it, background above.
        EXPECT_EQ(rgbAt(s, kL + 300, kB - 25), rgbOf(kCurrent));
        EXPECT_EQ(rgbAt(s, kL + 300, kB - 5), rgbOf(kCurrent));
        EXPECT_EQ(rgbAt(s, kL + 300, kT + 10), rgbOf(kBackground));
    }
    // Without highlighting there is no playhead.
    table.setFlags(kTrackFlags | KwTableView::kCurve);
    const KwPixelSurface& s = render("table-view-curve");
    for (int x = kL; x < kL + kW; ++x)
        ASSERT_NE(rgbAt(s, x, kT + 5), rgbOf(kStep)) << x;
}

TEST_F(TableViewFixture, TheFrameRoutesClicksDragsAndTheWheelToTheView)
{
    CPoint press(200, 370);
    KwInputState::instance().cursor = POINT{press.x, press.y};
    KwInputState::instance().keyDown[VK_LBUTTON] = true;
    EXPECT_EQ(frame->onMouseDown(press, kLButton), kMouseEventHandled);
    CPoint move(290, 370);
    KwInputState::instance().cursor = POINT{move.x, move.y};
    frame->onMouseMoved(move, kLButton);
    KwInputState::instance().keyDown[VK_LBUTTON] = false;
    frame->onMouseUp(move, 0);
    for (uint64_t i = 0; i <= 5; ++i)
        EXPECT_NEAR(table.getNormalized(i), 26.0f / 51.0f, 1e-6f) << i;
    EXPECT_TRUE(frame->onWheel(CPoint(kL + 18 * 9 + 2, kT + 20), 1.0f, 0));
    EXPECT_NEAR(table.getNormalized(9), 0.0175f, 1e-6f);
}

} // namespace KW_TEST_FILE_ID
