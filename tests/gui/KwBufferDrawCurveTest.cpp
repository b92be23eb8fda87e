#include "framework/gui/KwBufferDraw.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    // A changed colour rebuilds both ramps.
    buffer.setColours(kLine, CColor{255, 0, 0, 0}, kFill);
    EXPECT_EQ(buffer.backgroundRamp[0], (CColor{255, 0, 0, 0}));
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
    // Heights below 4 put rows outside the surface; under the sanitizers any stray write fails here.
    for (int h : {1, 2, 3, 4})
    {
        CurveBuffer c(CRect(0, 0, 6, h));
        for (float v : {0.0f, 0.5f, 1.0f, 7.0f})
        {
            c.fillColumns(v);
            plotTableCurve(c.buffer, 0);
            plotTableCurve(c.buffer, 1000);
            fillTableArea(c.buffer);
        }
    }
    SUCCEED();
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
