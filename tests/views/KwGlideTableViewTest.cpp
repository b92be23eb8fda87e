#include "framework/gui/views/KwGlideTableView.h"
#include "framework/data/KwGlideTable.h"
#include "framework/gui/KwContextMenu.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <memory>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr uint32_t kStripColour = 0x3E92CC;

std::unique_ptr<CBitmap> solidBitmap(int w, int h, uint32_t rgbColour)
{
    auto bitmap = std::make_unique<CBitmap>(w, h);
    bitmap->getSurface()->clear(0xFF000000u | rgbColour);
    bitmap->getSurface()->markDirty();
    return bitmap;
}

// Eight steps over 160 pixels (20 each) at (10, 10); the value area is 40 pixels high, the strip below it 20.
struct GlideTableViewFixture : ::testing::Test
{
    void SetUp() override
    {
        table = std::make_unique<KwGlideTable>(nullptr, 8, 2, -1, true);
        strip = solidBitmap(20, 20, kStripColour);
        view = std::make_unique<KwGlideTableView>(CRect(10, 10, 170, 70), nullptr, 5, nullptr, nullptr);
        view->glideTable = table.get();
        view->stripBitmap = strip.get();
        view->valueAreaHeight = 40;
    }
    CMouseEventResult down(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return view->onMouseDown(p, buttons);
    }
    CMouseEventResult moveTo(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return view->onMouseMoved(p, buttons);
    }
    CMouseEventResult up(int x, int y)
    {
        CPoint p(x, y);
        return view->onMouseUp(p, 0);
    }
    uint64_t flag(uint64_t step) const { return table->glide(0, step); }
    float level(uint64_t step) const { return table->value(0, step); }

    std::unique_ptr<KwGlideTable> table;
    std::unique_ptr<CBitmap> strip;
    std::unique_ptr<KwGlideTableView> view;
};

KwContextMenuRequest lastMenuRequest;
int menuOpens = 0;
void recordMenu(KwOptionMenu*, const KwContextMenuRequest& request)
{
    lastMenuRequest = request;
    ++menuOpens;
}
} // namespace

TEST_F(GlideTableViewFixture, StepUnderThePointerLowerStepOnSharedEdges)
{
    struct Case
    {
        int x;
        int64_t step;
    } cases[] = {{10, 0}, {29, 0}, {30, 0}, {31, 1}, {50, 1}, {51, 2}, {169, 7}, {170, 7}, {171, -1}, {9, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(view->stepAt(c.x), c.step) << "x " << c.x;
}

TEST_F(GlideTableViewFixture, PressInTheValueAreaSetsTheLevel)
{
    struct Case
    {
        int y;
        long buttons;
        float level;
        uint64_t glide;
    } cases[] = {
        {10, kLButton, 1.0f, 0}, {30, kLButton, 0.5f, 0}, {50, kLButton, 0.0f, 0}, {20, kLButton | kShift, 0.75f, 1}};
    for (const auto& c : cases)
    {
        table->setGlide(0, 3, 0);
        EXPECT_EQ(down(75, c.y, c.buttons), kMouseEventHandled);
        up(75, c.y);
        EXPECT_FLOAT_EQ(level(3), c.level) << "y " << c.y;
        EXPECT_EQ(flag(3), c.glide) << "y " << c.y;
        EXPECT_EQ(view->valueDrag, 1);
    }
}

TEST_F(GlideTableViewFixture, LeftPressInTheStripTogglesOnceAndReleaseKeepsIt)
{
    EXPECT_EQ(down(55, 60), kMouseEventHandled);
    EXPECT_EQ(flag(2), 1u);
    EXPECT_FLOAT_EQ(view->paintValue, 1.0f);
    EXPECT_EQ(up(55, 60), kMouseEventHandled);
    EXPECT_EQ(flag(2), 1u);
    // A flag holding something other than 1 counts as clear.
    table->setGlide(0, 4, 7);
    down(95, 60);
    EXPECT_EQ(flag(4), 1u);
    up(95, 60);
}

TEST_F(GlideTableViewFixture, PressInTheValueAreaReleasedInTheStripTogglesTheStepUnderTheRelease)
{
    down(35, 20);
    up(115, 65);
    EXPECT_EQ(flag(5), 1u);
    EXPECT_EQ(flag(1), 0u);
}

TEST_F(GlideTableViewFixture, DragThroughTheStripPaintsTowardsThePressedStep)
{
    down(55, 60); // step 2 set
    for (int x : {75, 95, 115, 135})
        moveTo(x, 60);
    // Only the painting from the last move counts: steps 6, 5, 4 and 3; step 2 keeps the value its press gave.
    for (uint64_t s : {2u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(flag(s), 1u) << s;
    EXPECT_EQ(flag(1), 0u);
    EXPECT_EQ(flag(7), 0u);
    EXPECT_EQ(view->lastStep, 2u);
    up(135, 60);
    EXPECT_EQ(flag(6), 1u); // the release does not toggle after a paint
}

TEST_F(GlideTableViewFixture, RightButtonClearsAndShiftRightOpensTheMenu)
{
    for (uint64_t s = 0; s < 8; ++s)
        table->setGlide(0, s, 1);
    down(55, 60, kRButton);
    EXPECT_EQ(flag(2), 0u);
    moveTo(95, 60, kRButton);
    EXPECT_EQ(flag(4), 0u);
    EXPECT_EQ(flag(3), 1u); // a right drag clears only the step under the pointer
    up(95, 60);
    EXPECT_EQ(flag(4), 0u);

    setContextMenuOpener(recordMenu);
    menuOpens = 0;
    auto* menu = reinterpret_cast<KwOptionMenu*>(view.get()); // only its address travels to the opener
    view->setContextMenu(menu);
    EXPECT_EQ(down(135, 60, kRButton | kShift), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(menuOpens, 1);
    EXPECT_EQ(lastMenuRequest.ownerTag, 5);
    EXPECT_EQ(lastMenuRequest.ownerIndex, 6);
    EXPECT_EQ(lastMenuRequest.kind, 2);
    EXPECT_EQ(flag(6), 1u);
    setContextMenuOpener(nullptr);
}

TEST_F(GlideTableViewFixture, DragBelowTheValueAreaAfterAValuePressSetsZero)
{
    table->setValue(0, 1, 0.8f);
    table->setValue(0, 2, 0.8f);
    down(15, 30);
    moveTo(35, 66);
    moveTo(55, 66);
    EXPECT_FLOAT_EQ(level(0), 0.5f);
    EXPECT_FLOAT_EQ(level(1), 0.0f);
    EXPECT_FLOAT_EQ(level(2), 0.0f);
    EXPECT_EQ(flag(1), 0u);
    moveTo(75, 0); // above the view: full level
    EXPECT_FLOAT_EQ(level(3), 1.0f);
    up(75, 0);
}

TEST_F(GlideTableViewFixture, NothingWithoutStripBitmapOrTableOrOutside)
{
    view->stripBitmap = nullptr;
    EXPECT_EQ(down(55, 60), kMouseEventNotHandled);
    view->stripBitmap = strip.get();
    view->glideTable = nullptr;
    EXPECT_EQ(down(55, 60), kMouseEventNotHandled);
    view->glideTable = table.get();
    EXPECT_EQ(down(171, 60), kMouseEventNotHandled);
    EXPECT_EQ(down(55, 71), kMouseEventNotHandled);
    for (uint64_t s = 0; s < 8; ++s)
        EXPECT_EQ(flag(s), 0u);

    KwPixelSurface surface(180, 80);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    view->stripBitmap = nullptr;
    table->setGlide(0, 0, 1);
    view->draw(&context);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 180; ++x)
            ASSERT_EQ(rgbAt(surface, x, y), 0u);
}

TEST_F(GlideTableViewFixture, ZeroHeightValueAreaAndZeroWidthStepsStayFinite)
{
    view->valueAreaHeight = 0;
    EXPECT_EQ(down(35, 10), kMouseEventHandled);
    EXPECT_TRUE(std::isfinite(level(1)));
    EXPECT_FLOAT_EQ(level(1), 1.0f);
    moveTo(55, 10);
    EXPECT_FLOAT_EQ(level(2), 1.0f);
    up(55, 10);

    // 200 steps over 160 pixels: columns have no width, nothing can be hit and nothing divides by it.
    table->resize(200, 1);
    view->valueAreaHeight = 40;
    EXPECT_EQ(view->stepWidth(), 0);
    EXPECT_EQ(down(50, 20), kMouseEventHandled);
    EXPECT_EQ(view->dragging, 0);
    KwPixelSurface surface(180, 80);
    CDrawContext context(&surface);
    view->draw(&context);

    table->resize(0, 1);
    EXPECT_EQ(down(50, 20), kMouseEventHandled);
    view->draw(&context);
}

TEST_F(GlideTableViewFixture, DrawsTheStaircaseGlidesAndTheStrip)
{
    const float levels[8] = {1.0f, 0.5f, 0.5f, 0.25f, 0.75f, 0.0f, 0.5f, 0.5f};
    for (uint64_t s = 0; s < 8; ++s)
        table->setValue(0, s, levels[s]);
    table->setGlide(0, 2, 1); // 0.5 -> 0.25: slides down
    table->setGlide(0, 6, 1); // 0.5 -> 0.5: flat
    KwPixelSurface surface(180, 80);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    view->draw(&context);
    surface.writePng(snapshotPath("glide_table_view"));

    const uint32_t white = 0xFFFFFF;
    // Step 0 at level 1: row 10 from x 10 to 29; step 1 at 0.5: row 30.
    EXPECT_EQ(rgbAt(surface, 10, 10), white);
    EXPECT_EQ(rgbAt(surface, 29, 10), white);
    EXPECT_EQ(rgbAt(surface, 35, 30), white);
    EXPECT_EQ(rgbAt(surface, 35, 10), 0u);
    // Step 2 glides from row 30 (x 50) to row 40 (x 70): its middle lies near row 35.
    EXPECT_EQ(rgbAt(surface, 50, 30), white);
    EXPECT_EQ(rgbAt(surface, 60, 35), white);
    EXPECT_EQ(rgbAt(surface, 60, 30), 0u);
    // Step 5 at level 0 lies on the value area's bottom row.
    EXPECT_EQ(rgbAt(surface, 115, 50), white);
    // The strip is drawn under the glide steps only.
    EXPECT_EQ(rgbAt(surface, 60, 60), kStripColour);
    EXPECT_EQ(rgbAt(surface, 130, 69), kStripColour);
    EXPECT_EQ(rgbAt(surface, 40, 60), 0u);
    EXPECT_EQ(rgbAt(surface, 90, 60), 0u);
}

TEST_F(GlideTableViewFixture, SegmentSheetRowsFollowTheSlope)
{
    // A sheet whose row r is painted in colour r + 1 (blue channel) shows which row each segment used.
    const int h = 40;
    const int rows = 2 * h * h + 3 * h;
    auto sheet = std::make_unique<CBitmap>(20, rows);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < 20; ++x)
            sheet->getSurface()->setPixel(x, r, 0xFF000000u | static_cast<uint32_t>(r + 1));
    sheet->getSurface()->markDirty();
    view->segmentBitmap = sheet.get();
    for (uint64_t s = 0; s < 8; ++s)
        table->setValue(0, s, 0.5f);
    table->setValue(0, 1, 0.75f); // step 0 glides up: p0 30, p1 20, d 10
    table->setGlide(0, 0, 1);
    table->setValue(0, 3, 0.25f); // step 2 glides down: p0 30, p1 40, d 10
    table->setGlide(0, 2, 1);
    table->setValue(0, 5, 0.25f); // flat step 4 steps down into step 5
    KwPixelSurface surface(180, 80);
    CDrawContext context(&surface);
    view->draw(&context);
    // Upwards: rectangle (10, 20, 30, 31) from row H*d + H - d - 1 = 429.
    EXPECT_EQ(surface.pixel(15, 20) & 0xFFFFFFu, 430u);
    // Downwards: rectangle (50, 30, 70, 40) from row H*H + H*d + H - d = 2030.
    EXPECT_EQ(surface.pixel(55, 30) & 0xFFFFFFu, 2031u);
    // Flat step 4 at row 30: rectangle (90, 29, 110, 30) from row H - 1.
    EXPECT_EQ(surface.pixel(95, 29) & 0xFFFFFFu, 40u);
    // Its connector (110, 29, 111, 40) comes from row 2H^2 + 2H = 3280 on.
    EXPECT_EQ(surface.pixel(110, 29) & 0xFFFFFFu, 3281u);
    EXPECT_EQ(surface.pixel(110, 33) & 0xFFFFFFu, 3285u);
}

} // namespace KW_TEST_FILE_ID
