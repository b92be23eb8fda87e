#include "framework/gui/KwBufferDraw.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
const CColor kLine{255, 128, 128, 0};
const CColor kBack{0, 0, 0, 0};
const CColor kFill{255, 255, 255, 0};

// A curve buffer made as its owners make it: the DIB for the rectangle, colours, then setRect.
struct CurveBuffer
{
    explicit CurveBuffer(const CRect& r, bool setColours = true)
    {
        buffer.raw = std::make_unique<KwRawBlit>(r);
        if (setColours)
            buffer.setColours(kLine, kBack, kFill);
        buffer.setRect(r);
    }
    uint32_t at(int x, int y) const
    {
        return buffer.raw
            ->pixels[static_cast<size_t>(y) * static_cast<size_t>(buffer.raw->width) + static_cast<size_t>(x)];
    }
    void fillColumns(float v) { std::fill(buffer.columns.begin(), buffer.columns.end(), v); }
    // A PNG of the DIB for a person to look at.
    void save(const std::string& name)
    {
        buffer.raw->getHandle()->markDirty();
        buffer.raw->getHandle()->writePng(snapshotPath(name));
    }
    KwBufferDraw buffer;
};

// Ramp entry i toward `other`, by hand: line + trunc((other - line) x (1 - i / 256)) per channel.
uint32_t rampWord(const CColor& other, int i)
{
    auto ch = [i](int line, int o)
    { return static_cast<uint32_t>(line + static_cast<int>(static_cast<float>(o - line) * (1.0f - i / 256.0f))); };
    return ch(kLine.alpha, other.alpha) << 24 | ch(kLine.red, other.red) << 16 | ch(kLine.green, other.green) << 8 |
           ch(kLine.blue, other.blue);
}
} // namespace

TEST(KwBufferDrawCurveTest, RampsRunFromTheOtherColourToAlmostTheLine)
{
    KwBufferDraw buffer;
    buffer.setColours(kLine, kBack, kFill);
    const struct
    {
        int i;
        CColor background;
        CColor fill;
    } cases[] = {
        {0, CColor{0, 0, 0, 0}, CColor{255, 255, 255, 0}},
        {128, CColor{128, 64, 64, 0}, CColor{255, 191, 191, 0}},
        {255, CColor{255, 128, 128, 0}, CColor{255, 128, 128, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(buffer.backgroundRamp[static_cast<size_t>(c.i)], c.background) << c.i;
        EXPECT_EQ(buffer.fillRamp[static_cast<size_t>(c.i)], c.fill) << c.i;
    }
    // A changed colour rebuilds both ramps; colour words carry red in the low byte.
    buffer.setColours(kLine, CColor{255, 0, 0, 0}, kFill);
    EXPECT_EQ(buffer.backgroundRamp[0], (CColor{255, 0, 0, 0}));
    buffer.setColours(0x00FF0000u, 0x11223344u, 0xFF000000u);
    EXPECT_EQ(buffer.lineColor, (CColor{0, 0, 255, 0}));
    EXPECT_EQ(buffer.backgroundRamp[0], (CColor{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(buffer.fillRamp[0], (CColor{0, 0, 0, 255}));
}

TEST(KwBufferDrawCurveTest, SetRectRecreatesOnlyWhatChanged)
{
    CurveBuffer c(CRect(10, 5, 110, 56));
    ASSERT_NE(c.buffer.raw->pixels, nullptr);
    EXPECT_EQ(c.buffer.columns.size(), 101u);
    EXPECT_EQ(c.buffer.raw->pixelCount, 100u * 51u);
    const uint32_t* pixels = c.buffer.raw->pixels;
    c.buffer.columns[3] = 0.25f;
    // Same size elsewhere: nothing recreated.
    c.buffer.setRect(CRect(20, 15, 120, 66));
    EXPECT_EQ(c.buffer.raw->pixels, pixels);
    EXPECT_EQ(c.buffer.columns[3], 0.25f);
    EXPECT_EQ(c.buffer.rect, CRect(20, 15, 120, 66));
    // A new height recreates the DIB and keeps the columns.
    c.buffer.setRect(CRect(20, 15, 120, 40));
    EXPECT_EQ(c.buffer.raw->height, 25);
    EXPECT_EQ(c.buffer.columns[3], 0.25f);
    // A new width gives a zeroed column array of width + 1.
    c.buffer.setRect(CRect(20, 15, 60, 40));
    EXPECT_EQ(c.buffer.columns.size(), 41u);
    EXPECT_EQ(c.buffer.columns[3], 0.0f);
}

TEST(KwBufferDrawCurveTest, AnEmptyRectangleGetsNoSurfaceAndRenderingDoesNothing)
{
    CurveBuffer c(CRect(0, 0, 0, 0));
    EXPECT_EQ(c.buffer.raw->pixels, nullptr);
    EXPECT_EQ(c.buffer.raw->getHandle(), nullptr);
    EXPECT_TRUE(c.buffer.columns.empty());
    plotTableCurve(c.buffer, 0);
    fillTableArea(c.buffer);
}

TEST(KwBufferDrawCurveTest, AConstantHalfSitsOnRow25OfA51PixelSurface)
{
    CurveBuffer c(CRect(0, 0, 40, 51));
    c.fillColumns(0.5f);
    plotTableCurve(c.buffer, 0);
    c.save("curve-buffer-half");
    // yf = 49 - 0.5 x 47 = 25.5: row 25, fraction 0.5.
    for (int x : {0, 1, 20, 39})
    {
        EXPECT_EQ(c.at(x, 0), bufferPixel(kBack));
        EXPECT_EQ(c.at(x, 23), bufferPixel(kBack));
        EXPECT_EQ(c.at(x, 24), rampWord(kBack, 127)) << "the blend above, by the fraction";
        EXPECT_EQ(c.at(x, 25), rampWord(kFill, 255)) << "the curve";
        EXPECT_EQ(c.at(x, 26), rampWord(kFill, 127)) << "the blend below";
        EXPECT_EQ(c.at(x, 27), bufferPixel(kFill));
        EXPECT_EQ(c.at(x, 50), bufferPixel(kFill));
    }
}

TEST(KwBufferDrawCurveTest, ExtremesLandTwoPixelsInsideAndWildValuesAreHeld)
{
    const struct
    {
        float v;
        int row;
    } cases[] = {{1.0f, 2},
                 {0.0f, 49},
                 {2.0f, 2},
                 {-3.0f, 49},
                 {std::numeric_limits<float>::quiet_NaN(), 49},
                 {std::numeric_limits<float>::infinity(), 2}};
    for (const auto& k : cases)
    {
        CurveBuffer c(CRect(0, 0, 8, 51));
        c.fillColumns(k.v);
        plotTableCurve(c.buffer, 0);
        EXPECT_EQ(c.at(4, k.row), rampWord(kFill, 255)) << k.v;
        EXPECT_EQ(c.at(4, k.row - 2), bufferPixel(kBack)) << k.v;
    }
}

TEST(KwBufferDrawCurveTest, TinySurfacesAndLargeFirstColumnsStayInside)
{
    // Heights below 4 put rows outside the surface; under the sanitizers any stray write fails here. What lands
    // inside, top row first: yf = (h - 2) - v (h - 4) is the curve row, blended one row above and below by its
    // fraction; the area fill meets the centre row m = (h - 2) - (h - 4) / 2, drawn last as the line.
    const uint32_t B = bufferPixel(kBack), F = bufferPixel(kFill), L = bufferPixel(kLine);
    const uint32_t C = rampWord(kFill, 255), B255 = rampWord(kBack, 255), B127 = rampWord(kBack, 127),
                   F127 = rampWord(kFill, 127);
    using Rows = std::vector<uint32_t>;
    const struct
    {
        int h;
        float v;
        Rows curve, area;
    } cases[] = {
        {1, 0.0f, {F}, {L}},
        {1, 0.5f, {C}, {L}},
        {1, 1.0f, {B}, {L}},
        {1, 7.0f, {B}, {L}},
        {2, 0.0f, {C, F}, {C, L}},
        {2, 0.5f, {B255, C}, {B255, L}},
        {2, 1.0f, {B, B255}, {B, L}},
        {2, 7.0f, {B, B255}, {B, L}},
        {3, 0.0f, {B255, C, F}, {B255, L, B}},
        {3, 0.5f, {B127, C, F127}, {B127, L, B127}},
        {3, 1.0f, {B, B255, C}, {B, L, B255}},
        {3, 7.0f, {B, B255, C}, {B, L, B255}},
        {4, 0.0f, {B, B255, C, F}, {B, B255, L, B}},
        {4, 0.5f, {B, B255, C, F}, {B, B255, L, B}},
        {4, 1.0f, {B, B255, C, F}, {B, B255, L, B}},
        {4, 7.0f, {B, B255, C, F}, {B, B255, L, B}},
    };
    // Every column shows the same rows: the columns are constant.
    auto rowsOf = [](const CurveBuffer& c, int h)
    {
        Rows rows;
        for (int y = 0; y < h; ++y)
        {
            for (int x = 1; x < 6; ++x)
                EXPECT_EQ(c.at(x, y), c.at(0, y)) << x << " " << y;
            rows.push_back(c.at(0, y));
        }
        return rows;
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.h) + " " + std::to_string(k.v));
        CurveBuffer c(CRect(0, 0, 6, k.h));
        c.fillColumns(k.v);
        plotTableCurve(c.buffer, 0);
        EXPECT_EQ(rowsOf(c, k.h), k.curve);
        // A first column past the array reads 0 everywhere.
        plotTableCurve(c.buffer, 1000);
        EXPECT_EQ(rowsOf(c, k.h), cases[4 * (k.h - 1)].curve);
        fillTableArea(c.buffer);
        EXPECT_EQ(rowsOf(c, k.h), k.area);
    }
}

TEST(KwBufferDrawCurveTest, AStepShowsOneColumnLate)
{
    CurveBuffer c(CRect(0, 0, 10, 51));
    for (size_t i = 0; i < c.buffer.columns.size(); ++i)
        c.buffer.columns[i] = i <= 4 ? 0.0f : 1.0f;
    plotTableCurve(c.buffer, 0);
    c.save("curve-buffer-step");
    // Columns 0 to 5 show the low point; the rise between array columns 4 and 5 is drawn in pixel columns 5
    // and 6; column 7 on shows the high point.
    EXPECT_EQ(c.at(4, 10), bufferPixel(kBack));
    EXPECT_EQ(c.at(4, 30), bufferPixel(kBack));
    EXPECT_NE(c.at(5, 10), bufferPixel(kBack));
    EXPECT_NE(c.at(6, 10), bufferPixel(kBack));
    EXPECT_NE(c.at(6, 30), bufferPixel(kFill)) << "the rise still fades in";
    EXPECT_EQ(c.at(7, 30), bufferPixel(kFill));
    EXPECT_EQ(c.at(7, 0), bufferPixel(kBack));
}

TEST(KwBufferDrawCurveTest, NeverBuiltRampsAreBuiltFromTheColoursBeforeTheFirstRender)
{
    // Colours set directly, as the step-table view does, without setColours.
    CurveBuffer c(CRect(0, 0, 20, 51), false);
    c.buffer.lineColor = kLine;
    c.buffer.backgroundColor = kBack;
    c.buffer.fillColor = kFill;
    EXPECT_FALSE(c.buffer.rampsReady());
    c.fillColumns(0.5f);
    plotTableCurve(c.buffer, 0);
    EXPECT_TRUE(c.buffer.rampsReady());
    EXPECT_EQ(c.at(5, 24), rampWord(kBack, 127));
    EXPECT_EQ(c.at(5, 26), rampWord(kFill, 127));
}

TEST(KwBufferDrawCurveTest, FillTableAreaFillsTowardTheCentreRow)
{
    CurveBuffer c(CRect(0, 0, 12, 52));
    c.fillColumns(0.5f);
    fillTableArea(c.buffer);
    // M = 50 - 24 = 26 = C: no fill, the centre line across.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(c.at(x, 26), bufferPixel(kLine)) << x;
    EXPECT_EQ(c.at(5, 20), bufferPixel(kBack));
    EXPECT_EQ(c.at(5, 30), bufferPixel(kBack));
    c.fillColumns(1.0f);
    fillTableArea(c.buffer);
    c.save("curve-buffer-area");
    // Row 2 is the curve; rows 3 .. 25 are filled; below the centre stays background.
    EXPECT_EQ(c.at(5, 10), bufferPixel(kFill));
    EXPECT_EQ(c.at(5, 26), bufferPixel(kLine));
    EXPECT_EQ(c.at(5, 40), bufferPixel(kBack));
}

TEST(KwBufferDrawCurveTest, BlitCopiesThePartAskedFor)
{
    CurveBuffer c(CRect(0, 0, 20, 10));
    std::fill_n(c.buffer.raw->pixels, 200, 0xFF112233u);
    c.buffer.raw->pixels[3 * 20 + 4] = 0xFFAA0000u;
    KwPixelSurface target(50, 30);
    target.clear(0xFF000000u);
    CDrawContext context(&target, CPoint(5, 2));
    c.buffer.raw->blit(&context, CRect(10, 10, 16, 14), CPoint(2, 1));
    EXPECT_EQ(rgbAt(target, 15, 12), 0x112233u);
    EXPECT_EQ(rgbAt(target, 17, 14), 0xAA0000u) << "source (4, 3) lands at (10 + 2 + 5, 10 + 2 + 2)";
    EXPECT_EQ(rgbAt(target, 14, 12), 0x000000u);
    EXPECT_EQ(rgbAt(target, 21, 12), 0x000000u);
}

} // namespace KW_TEST_FILE_ID
