#include "framework/gui/views/KwAlphaCurveView.h"
#include "framework/gui/views/KwAlphaObjectView.h"
#include "framework/gui/views/KwBufferAlpha.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "tests/views/PixelSnapshot.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
void saveSnapshot(const KwBufferAlpha& buf, const std::string& name)
{
    const std::vector<uint8_t> rgb = kwsnapshot::compose(buf.pixels, buf.width, buf.height, true);
    EXPECT_TRUE(kwsnapshot::writeRgb(kwsnapshot::path(name), buf.width, buf.height, rgb));
}

bool columnHasInk(const KwBufferAlpha& buf, int x)
{
    for (int row = 0; row < buf.height; ++row)
        if (buf.pixelAt(x, row) != 0)
            return true;
    return false;
}

struct CurveView : ::testing::Test
{
    CurveView() : view(CRect(0, 0, 100, 100), nullptr, 0, nullptr, nullptr) { view.buffer = &buffer; }
    KwBufferAlpha buffer{100, 100};
    KwAlphaCurveView view;
};

TEST_F(CurveView, BipolarValuesOfTheViewWidthAreCentred)
{
    std::vector<float> v(100, 0.0f);
    v[1] = 1.0f;
    v[2] = 0.5f;
    v[3] = -1.0f;
    view.valueSource = v.data();
    view.valueCount = 100;
    view.bipolar = 1.0f;
    view.loadCurveValues();
    // s = 1 - 0.5 + 1/100 = 0.51, offset 0.5, rows of H - 2 = 98.
    EXPECT_FLOAT_EQ(buffer.values[0], 49.0f);
    EXPECT_FLOAT_EQ(buffer.values[1], 98.0f);
    EXPECT_FLOAT_EQ(buffer.values[2], (0.5f * 0.51f + 0.5f) * 98.0f);
    EXPECT_FLOAT_EQ(buffer.values[3], 0.0f);
    EXPECT_FLOAT_EQ(buffer.values[100], buffer.values[99]);
    // A gain below a half gives a negative scale and the lower offset 0.5 - 2/H.
    view.gain = 0.2f;
    view.loadCurveValues();
    EXPECT_NEAR(buffer.values[0], 0.48f * 98.0f, 1e-4);
    buffer.render();
    saveSnapshot(buffer, "alpha_curve_view_bipolar.png");
}

TEST_F(CurveView, ValuesAreScaledOrResampledAsTheCountSays)
{
    struct Case
    {
        std::vector<float> values;
        float gain;
        int column;
        float expected;
    };
    const Case cases[] = {
        {std::vector<float>(100, 0.25f), 1.0f, 7, 0.25f * 98.0f}, // n = W, not bipolar: H - 2
        {std::vector<float>(100, 0.25f), 8.0f, 7, 98.0f},         // clamped to 1
        {{0.0f, 1.0f}, 1.0f, 50, 0.5f * 99.0f},                   // step 1/100: column 50 halfway, H - 1
        {{0.0f, 1.0f}, 1.0f, 99, 0.99f * 99.0f},
        {{0.0f, 0.4f, 0.8f}, 2.0f, 75, 1.0f * 99.0f}, // 1.5 -> 0.6 x 2, clamped
        {{0.3f}, 1.0f, 60, 0.3f * 99.0f},             // a single value fills every column
        {{-0.5f, 0.2f}, 1.0f, 0, 0.0f},               // below 0 to 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.values.size());
        view.valueSource = c.values.data();
        view.valueCount = static_cast<uint32_t>(c.values.size());
        view.gain = c.gain;
        view.loadCurveValues();
        EXPECT_NEAR(buffer.values[static_cast<size_t>(c.column)], c.expected, 1e-3);
    }
}

// A count of 0 once wrapped the step to four billion and read far outside the source; a single value read the
// entry after it.
TEST_F(CurveView, NoValuesOrNoSourceLeaveTheColumns)
{
    std::fill(buffer.values.begin(), buffer.values.end(), 7.0f);
    const float one = 0.5f;
    view.valueSource = &one;
    view.valueCount = 0;
    view.loadCurveValues();
    EXPECT_FLOAT_EQ(buffer.values[0], 7.0f);
    view.valueCount = 1;
    view.loadCurveValues();
    EXPECT_FLOAT_EQ(buffer.values[99], 0.5f * 99.0f);
    view.valueSource = nullptr;
    std::fill(buffer.values.begin(), buffer.values.end(), 7.0f);
    view.loadCurveValues();
    EXPECT_FLOAT_EQ(buffer.values[0], 7.0f);
}

TEST(CurveViewSize, AViewWiderThanItsBufferWritesOnlyTheBuffersColumns)
{
    KwBufferAlpha buffer(20, 30);
    KwAlphaCurveView view(CRect(0, 0, 200, 30), nullptr, 0, nullptr, nullptr);
    view.buffer = &buffer;
    std::vector<float> v(200, 1.0f);
    view.valueSource = v.data();
    view.valueCount = 200;
    view.loadCurveValues();
    EXPECT_FLOAT_EQ(buffer.values[19], 28.0f);
    EXPECT_FLOAT_EQ(buffer.values[20], 28.0f);
    EXPECT_FLOAT_EQ(buffer.values[21], 0.0f);
}

// Objects in a 100 x 60 view with 10-pixel grid cells.
struct ObjectView : ::testing::Test
{
    ObjectView() : view(CRect(0, 0, 100, 60), nullptr, 0, nullptr, nullptr)
    {
        view.buffer = &buffer;
        buffer.fillMode = 0;
        view.setGridCell(10);
    }
    void bind(uint32_t count) { view.bindObjects(x0, y0, x1, y1, bend, count, red, green, blue); }
    std::vector<float> gridColumn(int c) const { return view.hitGrid[static_cast<size_t>(c)]; }

    KwBufferAlpha buffer{100, 60};
    KwAlphaObjectView view;
    float x0[3] = {10.0f, 0.0f, 0.0f};
    float y0[3] = {30.0f, 5.0f, 0.0f};
    float x1[3] = {50.0f, 99.0f, 0.0f};
    float y1[3] = {30.0f, 55.0f, 0.0f};
    float bend[3] = {0.0f, 0.0f, 0.0f};
    float red[3] = {255.0f, 0.0f, 0.0f};
    float green[3] = {0.0f, 255.0f, 0.0f};
    float blue[3] = {0.0f, 0.0f, 255.0f};
};

TEST_F(ObjectView, GridIsSizedFromTheViewAndStartsEmpty)
{
    ASSERT_EQ(view.hitGrid.size(), 11u);
    EXPECT_EQ(view.hitGrid[0].size(), 7u);
    EXPECT_EQ(view.hitGrid[10][6], -1.0f);
    view.setGridCell(0);
    EXPECT_TRUE(view.hitGrid.empty());
    EXPECT_EQ(view.objectIndexAt(5, 5), -1.0f);
}

TEST_F(ObjectView, FlatObjectMarksItsCellsAndItsColumns)
{
    bind(1);
    view.updateObjects();
    saveSnapshot(buffer, "alpha_object_view_flat.png");
    // Height 30 of 60: row trunc(30 / 10) = 3, columns 10..50 -> grid columns 1..5.
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(view.hitGrid[static_cast<size_t>(c)][3], (c >= 1 && c <= 5) ? 0.0f : -1.0f) << c;
    EXPECT_FALSE(columnHasInk(buffer, 9));
    EXPECT_TRUE(columnHasInk(buffer, 10));
    EXPECT_TRUE(columnHasInk(buffer, 50));
    EXPECT_FALSE(columnHasInk(buffer, 52));
    EXPECT_TRUE(view.isDirty());
    // Lookups: y counts up from the bottom; y = 0 takes the last row's cell above it.
    EXPECT_EQ(view.objectIndexAt(25, 30), 0.0f);
    EXPECT_EQ(view.objectIndexAt(25, 21), 0.0f);
    EXPECT_EQ(view.objectIndexAt(25, 31), -1.0f);
    EXPECT_EQ(view.objectIndexAt(25, 45), -1.0f);
    EXPECT_EQ(view.objectIndexAt(101, 30), -1.0f);
    EXPECT_EQ(view.objectIndexAt(25, 61), -1.0f);
}

// Negative coordinates (a mouse left of or below the view) once indexed before the grid's first column or row.
TEST_F(ObjectView, NegativeCoordinatesAreOutside)
{
    bind(1);
    view.updateObjects();
    const int points[][2] = {{-1, 30}, {25, -1}, {-100000, -100000}, {-10, 70}};
    for (const auto& p : points)
        EXPECT_EQ(view.objectIndexAt(p[0], p[1]), -1.0f) << p[0] << "," << p[1];
    float mx = -5.0f, my = std::numeric_limits<float>::quiet_NaN(), hover = 3.0f;
    view.mouseXSource = &mx;
    view.mouseYSource = &my;
    view.hoverTarget = &hover;
    view.updateObjects();
    EXPECT_EQ(hover, -1.0f);
    mx = 25.0f;
    my = 30.0f;
    view.updateObjects();
    EXPECT_EQ(hover, 0.0f);
}

TEST_F(ObjectView, SteepObjectFillsTheCellsBetweenRows)
{
    bind(2);
    view.updateObjects();
    saveSnapshot(buffer, "alpha_object_view_steep.png");
    // Object 1 rises from 5 to 55 between columns 0 and 97 (clipped to W - 2 = 98, then a1 = 98); it passes
    // every row, and crosses object 0 whose later index wins where both pass.
    for (int r = 0; r < 6; ++r)
    {
        bool found = false;
        for (int c = 0; c < 11; ++c)
            found = found || view.hitGrid[static_cast<size_t>(c)][static_cast<size_t>(r)] == 1.0f;
        EXPECT_TRUE(found) << r;
    }
    // At column 49 (grid column 4) object 1 is at height 30, in object 0's row 3.
    EXPECT_EQ(view.hitGrid[4][3], 1.0f);
    EXPECT_EQ(view.hitGrid[5][3], 0.0f);
    EXPECT_FALSE(columnHasInk(buffer, 99));
}

TEST_F(ObjectView, OnlyGeometryChangesRedraw)
{
    bind(1);
    view.updateObjects();
    view.setDirty(false);
    const std::vector<uint32_t> before(buffer.pixels, buffer.pixels + 100 * 60);
    red[0] = 10.0f;
    view.updateObjects();
    EXPECT_FALSE(view.isDirty());
    EXPECT_EQ(std::vector<uint32_t>(buffer.pixels, buffer.pixels + 100 * 60), before);
    bend[0] = 0.5f;
    view.updateObjects();
    EXPECT_TRUE(view.isDirty());
    EXPECT_NE(std::vector<uint32_t>(buffer.pixels, buffer.pixels + 100 * 60), before);
    // The sag k = (0 + 2 x 30 x 0.5) x 0.5 = 15 lowers the middle: at t = 0.5 the height is 30 - 0.25 x 15.
    EXPECT_EQ(view.hitGrid[3][3], 0.0f);
}

TEST_F(ObjectView, VerticalAndReversedObjectsStayInsideTheView)
{
    struct Case
    {
        float x0, y0, x1, y1;
        int firstInk, lastInk; // columns
    };
    const Case cases[] = {
        {40.0f, 10.0f, 40.0f, 50.0f, 40, 41}, // vertical: two columns
        {60.0f, 50.0f, 20.0f, 10.0f, 20, 60}, // ends swapped
        {99.5f, 10.0f, 99.5f, 20.0f, 97, 98}, // at the right edge: columns W - 3 and W - 2
        {5.0f, 1e9f, 1e9f, -1e9f, 5, 98},     // far heights and ends are held
        {-3.0f, 10.0f, 20.0f, 20.0f, -1, -1}, // left end left of column 0: skipped
        {std::numeric_limits<float>::quiet_NaN(), 10.0f, 20.0f, 20.0f, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x0);
        x0[0] = c.x0;
        y0[0] = c.y0;
        x1[0] = c.x1;
        y1[0] = c.y1;
        bind(1);
        view.updateObjects();
        int first = -1, last = -1;
        for (int x = 0; x < 100; ++x)
            if (columnHasInk(buffer, x))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_EQ(first, c.firstInk);
        EXPECT_EQ(last, c.lastInk);
    }
}

TEST_F(ObjectView, ThickCurvesTakeHeightsInRows)
{
    buffer.thickness = 3.0f;
    buffer.fillMode = 1;
    bind(1);
    view.updateObjects();
    saveSnapshot(buffer, "alpha_object_view_thick.png");
    // Fill colours take the object's colour at alpha 50; row 30 from the bottom carries the curve.
    EXPECT_EQ(buffer.fillColour.a, 50);
    EXPECT_EQ(buffer.fillColour.r, 255);
    EXPECT_NE(kwpixel::alpha(buffer.pixelAt(30, 30)), 0);
    EXPECT_EQ(kwpixel::alpha(buffer.pixelAt(30, 50)), 0);
}
} // namespace

namespace
{
TEST_F(ObjectView, HitGridIsWrittenCellByCell)
{
    bind(1);
    view.updateObjects();
    KwPixelSurface surface(120, 80);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    view.drawHitGrid(&context);
    surface.writePng(kwsnapshot::path("alpha_object_view_grid.png"));
    // Every one of the 10 x 6 cells holds a number in white; nothing is written below or right of the view.
    auto inkIn = [&](int left, int top, int right, int bottom)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if ((surface.pixel(x, y) & 0xFFFFFFu) != 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(10, 30, 20, 40));
    EXPECT_TRUE(inkIn(90, 50, 100, 60));
    EXPECT_FALSE(inkIn(0, 62, 120, 80));
    EXPECT_FALSE(inkIn(102, 0, 120, 80));
}
} // namespace

} // namespace KW_TEST_FILE_ID
