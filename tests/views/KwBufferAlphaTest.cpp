#include "framework/gui/views/KwBufferAlpha.h"
#include "framework/gui/KwBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include "tests/common/KwAllocationCounter.h"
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
uint8_t alphaAt(const KwBufferAlpha& buf, int x, int row)
{
    return kwpixel::alpha(buf.pixelAt(x, row));
}

std::vector<uint8_t> columnAlphas(const KwBufferAlpha& buf, int x)
{
    std::vector<uint8_t> out;
    for (int row = 0; row < buf.height; ++row)
        out.push_back(alphaAt(buf, x, row));
    return out;
}

std::vector<uint32_t> allPixels(const KwBufferAlpha& buf)
{
    std::vector<uint32_t> out;
    for (int row = 0; row < buf.height; ++row)
        for (int x = 0; x < buf.width; ++x)
            out.push_back(buf.pixelAt(x, row));
    return out;
}

void setAll(KwBufferAlpha& buf, float v)
{
    std::fill(buf.values.begin(), buf.values.end(), v);
}

// The premultiplied form of a fill colour, as an empty pixel takes it.
uint32_t filled(KwBgra f)
{
    return kwpixel::word(static_cast<uint8_t>(f.b * f.a >> 8), static_cast<uint8_t>(f.g * f.a >> 8),
                         static_cast<uint8_t>(f.r * f.a >> 8), f.a);
}

void saveSnapshot(const KwBufferAlpha& buf, const std::string& name)
{
    const std::vector<uint8_t> rgb = kwsnapshot::compose(buf.pixels, buf.width, buf.height, true);
    EXPECT_TRUE(kwsnapshot::writeRgb(kwsnapshot::path(name), buf.width, buf.height, rgb));
}
} // namespace

TEST(KwBufferAlphaTest, ConstructionSizesEveryWorkingArray)
{
    KwBufferAlpha buf(30, 20);
    ASSERT_NE(buf.pixels, nullptr);
    EXPECT_EQ(buf.fillMode, 2);
    EXPECT_EQ(buf.curveColour.b, 220);
    EXPECT_EQ(buf.curveColour.g, 196);
    EXPECT_EQ(buf.curveColour.r, 69);
    EXPECT_EQ(buf.fillColour2.a, 0);
    EXPECT_EQ(buf.thickness, 0.5f);
    EXPECT_EQ(buf.gradientMode, 0);
    EXPECT_TRUE(buf.gradient.empty());
    EXPECT_EQ(buf.values.size(), 34u);
    EXPECT_EQ(buf.falloff.size(), 23u);
    for (const auto& c : buf.coverageColumns)
        EXPECT_EQ(c.size(), 23u);
    for (float v : buf.values)
        EXPECT_EQ(v, 0.0f);

    // A new height resizes the columns; the pixel block holds the picture to its construction size.
    buf.setSize(30, 10);
    EXPECT_EQ(buf.coverageColumns[2].size(), 13u);
    buf.setSize(300, 200);
    EXPECT_EQ(buf.width, 30);
    EXPECT_EQ(buf.height, 20);

    KwBufferAlpha empty(0, 0);
    EXPECT_EQ(empty.pixels, nullptr);
    empty.render();
    empty.drawTestPattern();
    empty.fillBelow(0, 10);
    EXPECT_EQ(empty.drawAntialiasedLine({0, 0}, {5, 5}), 1.0f);
}

// The picture is the pixel memory of a bottom-up DIB section held by the buffer's bitmap: row 0 is the bottom of
// what the bitmap shows, and a draw of the bitmap puts the rows the right way up.
TEST(KwBufferAlphaTest, ThePixelsAreABottomUpBitmapThatDrawsTheRightWayUp)
{
    KwBufferAlpha buf(6, 4);
    ASSERT_NE(buf.bitmap, nullptr);
    ASSERT_NE(buf.bitmap->getBitmapHandle(), nullptr);
    EXPECT_EQ(buf.bitmap->getBitmapHandle()->rowOrder(), KwPixelSurface::RowOrder::bottomUp);
    EXPECT_EQ(buf.pixels, buf.bitmap->dibPixels());
    EXPECT_EQ(buf.bitmap->recordedWidth(), 6);
    EXPECT_EQ(buf.bitmap->recordedHeight(), 4);
    EXPECT_EQ(buf.bitmap->getWidth(), 6);
    EXPECT_EQ(buf.bitmap->getHeight(), 4);
    // Opaque red across row 0 (the bottom), opaque blue at column 5 of row 3 (the top).
    buf.blendRect({0, 0}, {6, 1}, 0xFFFF0000u);
    buf.blendRect({5, 3}, {6, 4}, 0xFF0000FFu);
    KwPixelSurface* shown = buf.bitmap->getSurface();
    shown->markDirty();
    EXPECT_EQ(shown->pixel(2, 3) & 0xFFFFFFu, 0xFE0000u) << "row 0 is the picture's bottom line";
    EXPECT_EQ(shown->pixel(5, 0) & 0xFFFFFFu, 0x0000FEu) << "row 3 is its top line";

    // Drawn at (10, 20) over a grey surface.
    KwPixelSurface screen(30, 30);
    screen.clear(0xFF808080u);
    CDrawContext context(&screen);
    buf.drawTo(&context, CRect(10, 20, 16, 24));
    EXPECT_EQ(screen.pixel(12, 23) & 0xFFFFFFu, 0xFE0000u);
    EXPECT_EQ(screen.pixel(15, 20) & 0xFFFFFFu, 0x0000FEu);
    EXPECT_EQ(screen.pixel(12, 21) & 0xFFFFFFu, 0x808080u) << "transparent pixels leave the screen";
    EXPECT_EQ(screen.pixel(12, 24) & 0xFFFFFFu, 0x808080u) << "nothing below the rectangle";

    // Without pixels there is no section, and drawing does nothing.
    KwBufferAlpha none(0, 0);
    EXPECT_EQ(none.bitmap->getBitmapHandle(), nullptr);
    none.drawTo(&context, CRect(0, 0, 5, 5));
    EXPECT_EQ(screen.pixel(2, 2) & 0xFFFFFFu, 0x808080u);
}

TEST(KwBufferAlphaTest, OverRuleAndRectangles)
{
    KwBufferAlpha buf(8, 8);
    // Alpha 255 over a transparent pixel: 200 * 255 with the low 8 bits cleared, divided by 255.
    buf.blendRect({1, 1}, {3, 2}, kwpixel::word(200, 100, 50, 255));
    EXPECT_EQ(buf.pixelAt(1, 1), kwpixel::word(199, 99, 49, 255));
    EXPECT_EQ(buf.pixelAt(2, 1), kwpixel::word(199, 99, 49, 255));
    EXPECT_EQ(buf.pixelAt(3, 1), 0u);
    EXPECT_EQ(buf.pixelAt(1, 2), 0u);

    // Half alpha over an opaque pixel: n = (127 * 255 >> 8) + 128 = 254.
    buf.pixels[0] = kwpixel::word(200, 200, 200, 255);
    buf.blendRect({0, 0}, {1, 1}, kwpixel::word(100, 0, 255, 128));
    EXPECT_EQ(buf.pixelAt(0, 0), kwpixel::word(12800 / 254 + 98, 0 + 98, (32640 & ~0xFF) / 254 + 98, 254));

    // Alpha 0, empty and inverted ranges change nothing; ranges past the picture are clipped.
    const std::vector<uint32_t> before = allPixels(buf);
    buf.blendRect({0, 0}, {8, 8}, kwpixel::word(1, 2, 3, 0));
    buf.blendRect({4, 4}, {4, 8}, kwpixel::word(1, 2, 3, 255));
    buf.blendRect({6, 6}, {2, 2}, kwpixel::word(1, 2, 3, 255));
    EXPECT_EQ(allPixels(buf), before);
    buf.blendRect({-100, 6}, {100, 100}, kwpixel::word(0, 0, 255, 255));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(alphaAt(buf, x, 7), 255) << x;
    EXPECT_EQ(alphaAt(buf, 3, 5), 0);
}

TEST(KwBufferAlphaTest, VerticalLinesAndPremultiplication)
{
    KwBufferAlpha buf(4, 10);
    buf.blendVerticalLine(1, 6, 2, 255);
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(alphaAt(buf, 1, row), row >= 2 && row <= 6 ? 255 : 0) << row;
    buf.blendVerticalLine(2, 0, 9, 0);
    EXPECT_EQ(columnAlphas(buf, 2), std::vector<uint8_t>(10, 0));
    buf.blendVerticalLine(3, -50, 500, 255);
    EXPECT_EQ(columnAlphas(buf, 3), std::vector<uint8_t>(10, 255));
    buf.blendVerticalLine(-1, 0, 9, 255);
    buf.blendVerticalLine(4, 0, 9, 255);

    buf.pixels[0] = kwpixel::word(200, 100, 50, 128);
    buf.pixels[4] = kwpixel::word(200, 100, 50, 0);
    buf.premultiplyColumns(0, 1);
    EXPECT_EQ(buf.pixelAt(0, 0), kwpixel::word(100, 50, 25, 128));
    EXPECT_EQ(buf.pixelAt(0, 1), kwpixel::word(200, 100, 50, 0));
    buf.premultiplyColumn(0, 1, 2);
    EXPECT_EQ(buf.pixelAt(0, 1), kwpixel::word(0, 0, 0, 0));
}

TEST(KwBufferAlphaTest, FlatCurveCoverage)
{
    // Each column puts trunc((1 - f) * 255) in its row and the rest of 382 above, at most 255 a row.
    const struct
    {
        float value;
        std::vector<uint8_t> rows; // rows 9 to 13
    } cases[] = {
        {10.0f, {0, 255, 127, 0, 0}},
        {10.5f, {0, 127, 255, 0, 0}},
        {10.9f, {0, 25, 255, 102, 0}},
    };
    for (const auto& c : cases)
    {
        KwBufferAlpha buf(6, 20);
        buf.fillMode = 0;
        setAll(buf, c.value);
        buf.drawCurve(0, 6);
        for (int x = 0; x < 6; ++x)
        {
            const std::vector<uint8_t> col = columnAlphas(buf, x);
            EXPECT_EQ(std::vector<uint8_t>(col.begin() + 9, col.begin() + 14), c.rows) << c.value << " column " << x;
            EXPECT_EQ(std::count(col.begin(), col.end(), 0), 20 - 2 - (c.value == 10.9f ? 1 : 0));
        }
    }
}

TEST(KwBufferAlphaTest, RisingSegmentShadesBothNeighbours)
{
    const struct
    {
        float thickness;
        float ramp; // b - base + q
        int nextShift, previousShift;
    } cases[] = {{0.5f, 10.5f, 0, 0}, {1.0f, 11.0f, -1, 1}};
    for (const auto& c : cases)
    {
        KwBufferAlpha buf(4, 16);
        buf.fillMode = 0;
        buf.thickness = c.thickness;
        buf.values[1] = 0.0f;
        buf.values[2] = 10.0f;
        buf.values[3] = 10.0f;
        buf.drawCurve(1, 3);

        // The segment's own column: 255 in rows 0 to 10, the remainder in row 11.
        const std::vector<uint8_t> own = columnAlphas(buf, 1);
        for (int row = 0; row <= 10; ++row)
            EXPECT_EQ(own[row], 255) << row;
        EXPECT_EQ(own[11], c.thickness == 0.5f ? 127 : 255);
        EXPECT_EQ(own[12], 0);

        // The next column ramps up, the previous one down, over rows k = 1 to 10 moved by the shifts.
        const std::vector<uint8_t> next = columnAlphas(buf, 2);
        const std::vector<uint8_t> previous = columnAlphas(buf, 0);
        // The ramp starts at 1 / ramp and grows by 1 / ramp per row, in single precision.
        const float r = 1.0f / c.ramp;
        float ramp = r;
        for (int k = 1; k <= 10; ++k, ramp += r)
        {
            if (k <= 9)
            {
                EXPECT_EQ(next[k + c.nextShift], static_cast<int>(255.0f * ramp)) << c.thickness << " k " << k;
            }
            EXPECT_EQ(previous[k + c.previousShift], static_cast<int>(255.0f * (1.0f - ramp)))
                << c.thickness << " k " << k;
            EXPECT_NEAR(255.0 * k / c.ramp, static_cast<double>(255.0f * ramp), 1e-3) << k;
        }
        EXPECT_EQ(previous[c.previousShift], 0);
        EXPECT_EQ(previous[11 + c.previousShift], 0);
        // Column 3 (x1) is never written.
        EXPECT_EQ(columnAlphas(buf, 3), std::vector<uint8_t>(16, 0));
    }
    // Alone, the segment leaves its next column's ramp in the coverage ring: 24 in row 1 up to 242 in row 10.
    KwBufferAlpha buf(4, 16);
    buf.values[1] = 0.0f;
    buf.values[2] = 10.0f;
    buf.drawCurve(1, 2);
    bool found = false;
    for (const auto& column : buf.coverageColumns)
        found = found || (column[0] == 0 && column[1] == 24 && column[10] == 242 && column[11] == 0);
    EXPECT_TRUE(found);
}

TEST(KwBufferAlphaTest, ValuesOutsideThePictureAreHeldToIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float value;
        float heldTo;
    } cases[] = {{-50.0f, 0.0f}, {-1e30f, 0.0f}, {nan, 0.0f}, {1e9f, 12.0f}, {500.0f, 12.0f}};
    for (const auto& c : cases)
    {
        KwBufferAlpha wild(10, 12);
        KwBufferAlpha held(10, 12);
        for (int mode : {0, 1, 2})
        {
            wild.fillMode = held.fillMode = mode;
            setAll(wild, 3.0f);
            setAll(held, 3.0f);
            for (int x : {2, 3, 7})
            {
                wild.values[x] = c.value;
                held.values[x] = c.heldTo;
            }
            wild.render();
            held.render();
            EXPECT_EQ(allPixels(wild), allPixels(held)) << c.value << " mode " << mode;
        }
        // A thick pen near the top stays inside the columns.
        wild.thickness = 1e6f;
        wild.render();
        wild.drawCurveSoft(0, 10);
        wild.drawValuesThick(0, 10, wild.values.data());
        wild.drawCurveTails(0, 10);
        wild.drawValues(0, 10, wild.values.data());
    }
}

TEST(KwBufferAlphaTest, RenderOfZeroValuesWithFillBelow)
{
    KwBufferAlpha buf(5, 10);
    buf.fillMode = 1;
    buf.render();
    for (int x = 0; x < 5; ++x)
    {
        EXPECT_EQ(alphaAt(buf, x, 0), 255);
        EXPECT_EQ(alphaAt(buf, x, 1), 127);
        for (int row = 2; row < 10; ++row)
            EXPECT_EQ(buf.pixelAt(x, row), 0u);
    }
    // Row 0 is the curve over a transparent fill (k = 255), row 1 premultiplied by its own alpha.
    EXPECT_EQ(buf.pixelAt(0, 0),
              kwpixel::word((220 * 255 >> 8) * 255 >> 8, (196 * 255 >> 8) * 255 >> 8, (69 * 255 >> 8) * 255 >> 8, 255));
    EXPECT_EQ(buf.pixelAt(0, 1), kwpixel::word(220 * 127 >> 8, 196 * 127 >> 8, 69 * 127 >> 8, 127));
}

TEST(KwBufferAlphaTest, CentreFillRunsBetweenCurveAndCentre)
{
    const KwBgra fill{10, 20, 30, 255};
    // Height 20: centre row 9.
    {
        KwBufferAlpha buf(3, 20);
        buf.fillColour = fill;
        setAll(buf, 15.0f);
        buf.render();
        for (int row = 0; row < 20; ++row)
        {
            const uint32_t p = buf.pixelAt(1, row);
            if (row < 9 || row > 16)
                EXPECT_EQ(p, 0u) << row;
            else if (row < 15)
                EXPECT_EQ(p, filled(fill)) << row;
            else
                EXPECT_NE(kwpixel::alpha(p), 0) << row;
        }
    }
    {
        KwBufferAlpha buf(3, 20);
        buf.fillColour = fill;
        setAll(buf, 3.0f);
        buf.render();
        for (int row = 0; row < 20; ++row)
        {
            const uint32_t p = buf.pixelAt(1, row);
            if (row < 3 || row > 8)
                EXPECT_EQ(p, 0u) << row;
            else if (row > 4)
                EXPECT_EQ(p, filled(fill)) << row;
            else
                EXPECT_EQ(kwpixel::alpha(p), 255) << row; // curve rows blended with the opaque fill
        }
    }
    // A transparent column: filled whole below the curve, left empty by the centre fill.
    KwBufferAlpha buf(3, 20);
    buf.fillColour = fill;
    buf.fillBelow(0, 3);
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(buf.pixelAt(2, row), filled(fill));
    KwBufferAlpha empty(3, 20);
    empty.fillColour = fill;
    empty.fillToCentre(0, 3);
    EXPECT_EQ(allPixels(empty), std::vector<uint32_t>(60, 0u));
}

TEST(KwBufferAlphaTest, GradientTables)
{
    KwBufferAlpha buf(10, 9);
    buf.fillColour = {0, 100, 200, 255};
    buf.fillColour2 = {200, 100, 0, 0};
    buf.setGradientMode(1);
    ASSERT_EQ(buf.gradient.size(), 10u);
    for (int x = 0; x < 10; ++x)
    {
        const int t = static_cast<int>(static_cast<float>(x) / 10.0f * 255.0f);
        EXPECT_EQ(buf.gradient[x].b, (200 * t + 0 * (256 - t)) >> 8) << x;
        EXPECT_EQ(buf.gradient[x].r, (0 * t + 200 * (256 - t)) >> 8) << x;
        EXPECT_EQ(buf.gradient[x].a, (0 * t + 255 * (256 - t)) >> 8) << x;
    }

    // Centre fill, per row: the centre row is the first colour, the distance from it runs to the second.
    buf.setGradientMode(2);
    ASSERT_EQ(buf.gradient.size(), 9u);
    EXPECT_EQ(buf.gradient[4].b, 0);
    EXPECT_EQ(buf.gradient[4].r, 200);
    for (int r = 0; r < 9; ++r)
    {
        const int t = static_cast<int>(std::abs(r - 4) / 4.0f * 255.0f);
        EXPECT_EQ(buf.gradient[r].b, (200 * t) >> 8) << r;
        EXPECT_EQ(buf.gradient[8 - r].b, buf.gradient[r].b) << r;
    }

    // The same mode again keeps the table, whatever the colours are now.
    buf.fillColour = {1, 1, 1, 1};
    buf.setGradientMode(2);
    EXPECT_EQ(buf.gradient[4].r, 200);

    KwBufferAlpha below(4, 8);
    below.fillMode = 1;
    below.fillColour2 = {255, 255, 255, 255};
    below.setGradientMode(2);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(below.gradient[r].g, (255 * static_cast<int>(r / 8.0f * 255.0f)) >> 8) << r;
    below.setGradientMode(0);
    EXPECT_TRUE(below.gradient.empty());

    // A gradient built for another height is not read past its end.
    below.setGradientMode(2);
    KwBufferAlpha one(3, 1);
    one.setGradientMode(2);
    one.render();
}

TEST(KwBufferAlphaTest, AntialiasedLines)
{
    KwBufferAlpha buf(8, 8);
    EXPECT_EQ(buf.drawAntialiasedLine({0, 2}, {4, 4}), 0.5f);
    // y = 2, 2.5, 3, 3.5 in columns 0 to 3.
    const std::vector<std::vector<uint8_t>> expected = {
        {0, 0, 255, 0, 0}, {0, 0, 128, 127, 0}, {0, 0, 0, 255, 0}, {0, 0, 0, 128, 127}, {0, 0, 0, 0, 0}};
    for (int x = 0; x < 5; ++x)
    {
        const std::vector<uint8_t> col = columnAlphas(buf, x);
        EXPECT_EQ(std::vector<uint8_t>(col.begin(), col.begin() + 5), expected[x]) << x;
    }

    // A steep line extends each column along the slope.
    KwBufferAlpha steep(4, 8);
    EXPECT_EQ(steep.drawAntialiasedLine({0, 0}, {1, 3}), 3.0f);
    EXPECT_EQ(columnAlphas(steep, 0), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(columnAlphas(steep, 1), std::vector<uint8_t>(8, 0));

    // Both ends in one column: nothing drawn and no division by zero.
    KwBufferAlpha vertical(4, 8);
    EXPECT_EQ(vertical.drawAntialiasedLine({2, 0}, {2, 7}), 0.0f);
    EXPECT_EQ(allPixels(vertical), std::vector<uint32_t>(32, 0u));
    // Right to left draws nothing either.
    EXPECT_EQ(vertical.drawAntialiasedLine({3, 0}, {1, 4}), -2.0f);
    EXPECT_EQ(allPixels(vertical), std::vector<uint32_t>(32, 0u));

    // Ends far outside the picture reach only its pixels.
    KwBufferAlpha wild(16, 16);
    wild.drawAntialiasedLine({-1000, -3000}, {1000, 3000});
    wild.drawAntialiasedLine({-2000000000, 2000000000}, {2000000000, -2000000000});
    wild.drawAntialiasedLine({0, -2000000000}, {1, 2000000000});
    wild.drawAntialiasedLine({5, 2000000000}, {6, -2000000000});
    EXPECT_EQ(columnAlphas(wild, 0), std::vector<uint8_t>(16, 255));
    EXPECT_EQ(columnAlphas(wild, 5), std::vector<uint8_t>(16, 255));
}

TEST(KwBufferAlphaTest, TailWalk)
{
    // Slope 0 walks upward with the start weight equal to the tension: one step, then the weight is spent.
    KwBufferAlpha buf(3, 12);
    EXPECT_EQ(buf.drawTail(0.0f, 5.0f, 1, 3, 12, 0.5f, 0), 8);
    // g = (0.5 - 0.25) * 0.5 + 0.5 = 0.625: row 6 gets trunc(0.625 * 255), row 7 trunc(0).
    EXPECT_EQ(alphaAt(buf, 1, 6), 159);
    EXPECT_EQ(alphaAt(buf, 1, 7), 0);
    EXPECT_EQ(kwpixel::blue(buf.pixelAt(1, 7)), 220);
    EXPECT_EQ(alphaAt(buf, 1, 5), 0);

    // A downward tail ends at the last row reached, never below 0.
    KwBufferAlpha down(3, 12);
    EXPECT_EQ(down.drawTail(-10.0f, 2.0f, 0, 3, 12, 0.5f, 255), 0);
    // Steep: weight 1 falling by 0.1 a row; the carried alpha keeps the upper row of each pair at 255.
    EXPECT_EQ(columnAlphas(down, 0), (std::vector<uint8_t>{240, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Columns, strides and rows outside the picture reach no pixel.
    KwBufferAlpha wild(3, 12);
    wild.drawTail(5.0f, 3.0f, 7, 3, 12, 0.5f, 100);
    wild.drawTail(5.0f, 3.0f, 1, 300, 1000, 0.5f, 100);
    wild.drawTail(-5.0f, 1e9f, 1, 3, 12, 0.5f, 100);
    wild.drawTail(std::numeric_limits<float>::quiet_NaN(), 3.0f, 1, 3, 12, 0.5f, 100);
    EXPECT_LE(wild.drawTailCoverage(1e30f, 3.0f, 0, 3, 1000000, 0.5f, 100), 16);
}

TEST(KwBufferAlphaTest, TestPatternAtEveryWidth)
{
    // The fixed features need columns up to 203; narrower pictures keep what fits.
    for (int w : {1, 3, 41, 100, 150, 200, 203, 204})
    {
        KwBufferAlpha buf(w, 30);
        buf.drawTestPattern();
        if (w > 202)
        {
            EXPECT_FLOAT_EQ(buf.values[202], 0.3f * 29.0f) << w;
        }
        if (w > 100)
        {
            EXPECT_EQ(buf.values[100], 0.0f) << w;
        }
        EXPECT_EQ(buf.values[0], 30.0f) << w;
    }
    KwBufferAlpha buf(400, 120);
    buf.phase = 0.0f;
    buf.fillColour = {160, 90, 40, 200};
    buf.fillColour2 = {60, 30, 200, 255};
    buf.setGradientMode(2);
    buf.drawTestPattern();
    // Column 100 holds 0, the ramp starts at 30 and the steps at 22.4 ... 22.01.
    EXPECT_EQ(buf.values[100], 0.0f);
    EXPECT_EQ(buf.values[0], 30.0f);
    EXPECT_EQ(buf.values[41], 22.4f);
    EXPECT_FLOAT_EQ(buf.values[105], 0.7f * 119.0f);
    EXPECT_FLOAT_EQ(buf.values[201], 0.3f * 119.0f);
    EXPECT_EQ(alphaAt(buf, 100, 0), 255);
    EXPECT_NE(alphaAt(buf, 0, 30), 0);
    saveSnapshot(buf, "buffer-alpha-test-pattern.png");

    buf.fillMode = 1;
    buf.setGradientMode(1);
    buf.phase = 0.3f;
    buf.drawTestPattern();
    saveSnapshot(buf, "buffer-alpha-test-pattern-fill-below.png");
}

TEST(KwBufferAlphaTest, OtherRasterisersDrawTheCurve)
{
    KwBufferAlpha buf(64, 40);
    buf.fillMode = 0;
    std::vector<float> rows(65);
    std::vector<float> normalised(65);
    for (int x = 0; x <= 64; ++x)
    {
        normalised[x] = 0.5f + 0.4f * std::sin(x * 0.2f);
        rows[x] = normalised[x] * 39.0f;
    }
    const struct
    {
        const char* name;
        void (*draw)(KwBufferAlpha&, const std::vector<float>&, const std::vector<float>&);
    } cases[] = {
        {"soft", [](KwBufferAlpha& b, const std::vector<float>& r, const std::vector<float>&)
         { std::copy(r.begin(), r.end(), b.values.begin()), b.drawCurveSoft(0, 64); }},
        {"thick", [](KwBufferAlpha& b, const std::vector<float>& r, const std::vector<float>&)
         { b.drawValuesThick(0, 64, r.data()); }},
        {"tails", [](KwBufferAlpha& b, const std::vector<float>&, const std::vector<float>& n)
         { std::copy(n.begin(), n.end(), b.values.begin()), b.drawCurveTails(0, 64); }},
        {"values", [](KwBufferAlpha& b, const std::vector<float>&, const std::vector<float>& n)
         { b.drawValues(0, 64, n.data()); }},
    };
    for (const auto& c : cases)
    {
        std::fill(buf.pixels, buf.pixels + 64 * 40, 0u);
        c.draw(buf, rows, normalised);
        // Each column carries the curve within a row of its value.
        for (int x = 1; x < 63; ++x)
        {
            const int row = static_cast<int>(rows[x]);
            EXPECT_TRUE(alphaAt(buf, x, row) != 0 || alphaAt(buf, x, row + 1) != 0) << c.name << " " << x;
            for (int other = 0; other < 40; ++other)
                if (std::abs(other - row) > 8)
                {
                    EXPECT_EQ(alphaAt(buf, x, other), 0) << c.name << " " << x << " row " << other;
                }
        }
        saveSnapshot(buf, std::string("buffer-alpha-") + c.name + ".png");
    }
}

TEST(KwBufferAlphaTest, RenderingAllocatesNothing)
{
    KwBufferAlpha buf(200, 64);
    buf.fillColour = {100, 80, 60, 255};
    buf.fillColour2 = {10, 20, 30, 255};
    buf.setGradientMode(2);
    std::vector<float> array(201, 0.5f);
    KwAllocationGuard guard;
    for (int mode : {0, 1, 2})
    {
        buf.fillMode = mode;
        buf.drawTestPattern();
        buf.drawCurveSoft(0, 200);
        buf.drawValuesThick(0, 200, buf.values.data());
        buf.drawCurveTails(0, 200);
        buf.drawValues(0, 200, array.data());
        buf.drawAntialiasedLine({0, 0}, {199, 63});
    }
    EXPECT_EQ(guard.count(), 0u);
}

TEST(KwBufferAlphaTest, ThickValuesFollowTheFalloffTable)
{
    // Column 1 rises from 2 to 4 (m = 2): falloff 1, 0.5, then 0 (K = 2); column 2 stays at 4, where the table
    // is not rebuilt (trunc(255 * 0) is 0) and the last one shades it.
    KwBufferAlpha buf(4, 10);
    const float array[3] = {2.0f, 4.0f, 4.0f};
    buf.drawValuesThick(1, 3, array);
    EXPECT_EQ(buf.falloff[0], 1.0f);
    EXPECT_EQ(buf.falloff[1], 0.5f);
    EXPECT_EQ(buf.falloff[2], 0.0f);
    EXPECT_EQ(columnAlphas(buf, 0), std::vector<uint8_t>(10, 0)); // left of x0: not written
    EXPECT_EQ(columnAlphas(buf, 1), (std::vector<uint8_t>{0, 0, 255, 255, 255, 127, 0, 0, 0, 0}));
    EXPECT_EQ(columnAlphas(buf, 2), (std::vector<uint8_t>{0, 0, 0, 127, 255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(columnAlphas(buf, 3), std::vector<uint8_t>(10, 0)); // x1: not written
    // Composited by the over rule onto transparent pixels: the colour keeps its bytes with the low 8 bits of
    // colour * alpha cleared.
    EXPECT_EQ(buf.pixelAt(1, 2), kwpixel::word(219, 195, 68, 255)); // 220, 196, 69 at alpha 255
}

TEST(KwBufferAlphaTest, TailFamilyOnAFlatLine)
{
    // Value 0.5 in a picture 11 rows high: y = 5 with f = 0. Each tail takes one step (slope 0.001 against the
    // tension 0.5): g = 0.625 gives trunc(0.625 * 255) = 159 beside the full row.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 159, 255, 159, 0, 0, 0, 0};
    for (bool coverage : {false, true})
    {
        KwBufferAlpha buf(5, 11);
        buf.fillMode = 0;
        setAll(buf, 0.5f);
        if (coverage)
            buf.drawValues(0, 5, buf.values.data());
        else
            buf.drawCurveTails(0, 5);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(columnAlphas(buf, x), expected) << (coverage ? "values " : "tails ") << x;
    }
    // The tails' own ends: upward the row after the last one written, downward the last row reached.
    KwBufferAlpha buf(5, 11);
    EXPECT_EQ(buf.drawTailCoverage(0.001f, 5.0f, 0, 5, 11, 0.5f, 0), 8);
    EXPECT_EQ(buf.drawTailCoverage(-0.001f, 5.0f, 0, 5, 11, 0.5f, 255), 3);
}

} // namespace KW_TEST_FILE_ID
