/*
 * Tests the zoom painter from its pixel-level parts up to a whole paint. scaleImage gets tiny
 * hand-made images whose outputs can be worked by hand. The tests also check the size and reuse of
 * the column tables it keeps in the zoom state. mapInvalidRect and replicatePixels are checked on
 * single rectangles. The PainterFixture tests call paintFrameScaled on a 770 × 525 back buffer
 * filled with a position-coded pattern, so each window pixel can be traced to the frame pixels
 * behind it: at factor 1, at a whole factor, at other factors, and when the scaler has no bitmaps
 * or the window outgrew the zoom.
 */
#include "KwGuiTestSupport.h"
#include "KwZoomTestSupport.h"

#include "framework/gui/KwZoomPainter.h"

#include "tests/common/KwTestFile.h"
#include <numeric>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Copies the byte v into the three low bytes, giving a grey with a zero fourth byte: grey(127) is
// 0x7F7F7F.
uint32_t grey(uint32_t v)
{
    return v | (v << 8) | (v << 16);
}

// A zoom state of the design size at a factor, with zooming enabled.
struct ZoomAt : KwEditorZoom
{
    // Both sizes start at the 770 × 525 design size so applyZoom scales from it; tests then read
    // the zoomedWidth and zoomedHeight it leaves.
    explicit ZoomAt(float f)
    {
        baseWidth = zoomedWidth = 770;
        baseHeight = zoomedHeight = 525;
        zoomEnabled = true;
        applyZoom(f);
    }
};

// A back buffer of the design size with a colour per pixel that tells where it came from.
uint32_t patternAt(int x, int y)
{
    // The low byte carries y, the middle byte 3x and the high byte a mix of both, each cut to 8
    // bits, so a step in x or y changes the colour and a pixel taken from the wrong place shows.
    return static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 16 | static_cast<uint32_t>((x * 3) & 0xFF) << 8 |
           static_cast<uint32_t>(y & 0xFF);
}
void fillPattern(COffscreenContext& back)
{
    KwPixelSurface* s = back.getSurface();
    for (int y = 0; y < s->height(); ++y)
        for (int x = 0; x < s->width(); ++x)
            s->setPixel(x, y, 0xFF000000u | patternAt(x, y));
    s->markDirty();
}
} // namespace

TEST(KwScaleImage, BilinearEnlargementMatchesTheFixedPointExample)
{
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(0), grey(255), grey(0), grey(255)};
    uint32_t out[16];
    std::fill(std::begin(out), std::end(out), 0xDEADBEEFu);
    // After the destination size come the row range and then the column range to write, here all 4
    // rows and all 4 columns.
    scaleImage(zoom, source, 2, 2, out, 4, 4, 0, 4, 0, 4);
    for (int y = 0; y < 4; ++y)
    {
        SCOPED_TRACE(y);
        // Columns 1 and 2 mix the black and white source columns; each value is 255 scaled by a
        // weight out of 256 and truncated, so half weight gives 127, not 128.
        EXPECT_EQ(out[y * 4 + 0], grey(0));
        EXPECT_EQ(out[y * 4 + 1], grey(127));
        EXPECT_EQ(out[y * 4 + 2], grey(254));
        EXPECT_EQ(out[y * 4 + 3], grey(254));
    }
    // Two table entries per destination column (4 × 2 = 8); the step is source width × 256 /
    // destination width, 2 × 256 / 4 = 128.
    EXPECT_EQ(zoom.bilinearColumnsLength, 8);
    EXPECT_EQ(zoom.builtStepX, 128.0f);
    EXPECT_EQ(zoom.bilinearColumns[2], 255);
}

TEST(KwScaleImage, AreaAverageUsesFractionalEdgeWeights)
{
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(0), grey(0), grey(0), grey(255)};
    uint32_t out[2] = {1, 1};
    // Reduction 4 → 2: the second destination pixel covers source pixels 0 and 255, (0 + 255) / 2
    // = 127.5, truncated to 127.
    scaleImage(zoom, source, 4, 1, out, 2, 1, 0, 1, 0, 2);
    EXPECT_EQ(out[0], grey(0));
    EXPECT_EQ(out[1], grey(127));
    // The span table also holds two entries per destination column; these two belong to column 1.
    EXPECT_EQ(zoom.spanColumns[2], 512);
    EXPECT_EQ(zoom.spanColumns[3], 1023);
}

TEST(KwScaleImage, EqualWidthsCopyExactlyAndTheFourthByteIsZero)
{
    KwEditorZoom zoom;
    uint32_t source[6];
    for (int i = 0; i < 6; ++i)
        source[i] = 0xFF000000u | (static_cast<uint32_t>(i * 40) << 16) | (static_cast<uint32_t>(200 - i * 30) << 8) |
                    static_cast<uint32_t>(i * 11);
    uint32_t out[6] = {};
    // With equal widths nothing is mixed, yet the source's 0xFF top byte still comes out as zero.
    scaleImage(zoom, source, 6, 1, out, 6, 1, 0, 1, 0, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], source[i] & 0x00FFFFFFu) << i;
}

TEST(KwScaleImage, LargeReductionShiftsWeightsAndStaysTheMean)
{
    KwEditorZoom zoom;
    // c & 0xFF makes every run of 256 source pixels hold each grey from 0 to 255 once, and 4096 /
    // 16 = 256 source pixels lie behind each destination pixel.
    std::vector<uint32_t> source(4096);
    for (int c = 0; c < 4096; ++c)
        source[static_cast<std::size_t>(c)] = grey(static_cast<uint32_t>(c & 0xFF));
    std::vector<uint32_t> out(16, 1);
    scaleImage(zoom, source.data(), 4096, 1, out.data(), 16, 1, 0, 1, 0, 16);
    // Each destination pixel covers 256 source pixels 0..255: the mean 127.5, truncated.
    for (uint32_t p : out)
        EXPECT_EQ(p, grey(127));
}

TEST(KwScaleImage, EnlargingOneAxisInterpolatesNeighbours)
{
    // Width reduced 2 -> 1, height enlarged 2 -> 4: each destination row mixes two source rows linearly.
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(0), grey(0), grey(200), grey(200)};
    uint32_t out[4] = {};
    scaleImage(zoom, source, 2, 2, out, 1, 4, 0, 4, 0, 1);
    // The row step is 2 × 256 / 4 = 128, half a source row: row 1 lies halfway between 0 and 200,
    // and rows 2 and 3 show the second source row's 200.
    EXPECT_EQ(out[0], grey(0));
    EXPECT_EQ(out[1], grey(100));
    EXPECT_EQ(out[2], grey(200));
    EXPECT_EQ(out[3], grey(200));
}

TEST(KwScaleImage, MissingBuffersOrEmptySizesDrawNothing)
{
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(9), grey(9), grey(9), grey(9)};
    uint32_t out[4] = {7, 7, 7, 7};
    // Each call has one null buffer or one zero width or height; none may write, so out keeps its
    // 7s.
    scaleImage(zoom, nullptr, 2, 2, out, 2, 2, 0, 2, 0, 2);
    scaleImage(zoom, source, 2, 2, nullptr, 2, 2, 0, 2, 0, 2);
    scaleImage(zoom, source, 0, 2, out, 2, 2, 0, 2, 0, 2);
    scaleImage(zoom, source, 2, 2, out, 0, 2, 0, 2, 0, 2);
    scaleImage(zoom, source, 2, 2, out, 2, 0, 0, 2, 0, 2);
    for (uint32_t p : out)
        EXPECT_EQ(p, 7u);
}

TEST(KwScaleImage, RowsAndColumnsOutsideTheDestinationAreNotWritten)
{
    // A destination of 3 x 2 inside a larger block: asking for rows and columns beyond it writes none of the
    // guard words around it.
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(10), grey(20), grey(30), grey(40)};
    // Eight guard words lie on each side of the 6-word destination, which starts at offset 8.
    std::vector<uint32_t> block(3 * 2 + 16, 0xA5A5A5A5u);
    uint32_t* destination = block.data() + 8;
    // Rows −5..40 and columns −3..90 must be cut to the destination's 2 rows and 3 columns.
    scaleImage(zoom, source, 2, 2, destination, 3, 2, -5, 40, -3, 90);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block[static_cast<std::size_t>(i)], 0xA5A5A5A5u);
    for (std::size_t i = 8 + 6; i < block.size(); ++i)
        EXPECT_EQ(block[i], 0xA5A5A5A5u);
    // Both corners are written, so the cut ranges still cover the whole destination.
    EXPECT_NE(destination[0], 0xA5A5A5A5u);
    EXPECT_NE(destination[5], 0xA5A5A5A5u);
}

TEST(KwScaleImage, OnePixelSourceEnlargedTakesItsOnlyPixel)
{
    // The bilinear clamp would point one position before the source; the only pixel is used instead.
    KwEditorZoom zoom;
    const uint32_t source[1] = {grey(77)};
    uint32_t out[9] = {};
    scaleImage(zoom, source, 1, 1, out, 3, 3, 0, 3, 0, 3);
    for (uint32_t p : out)
        EXPECT_EQ(p, grey(77));
}

TEST(KwScaleImage, ColumnTableIsKeptUntilWidthOrStepChanges)
{
    KwEditorZoom zoom;
    const uint32_t source[4] = {grey(0), grey(255), grey(0), grey(255)};
    uint32_t out[36];
    scaleImage(zoom, source, 2, 2, out, 4, 4, 0, 4, 0, 4);
    const int32_t* table = zoom.bilinearColumns;
    // Same widths and step with fewer rows: the table is reused, so its pointer stays the same.
    scaleImage(zoom, source, 2, 2, out, 4, 4, 0, 2, 0, 4);
    EXPECT_EQ(zoom.bilinearColumns, table);
    // A 6-wide destination changes step and length: 2 × 6 = 12 entries and a step of 2 × 256 / 6.
    scaleImage(zoom, source, 2, 2, out, 6, 6, 0, 6, 0, 6);
    EXPECT_EQ(zoom.bilinearColumnsLength, 12);
    EXPECT_FLOAT_EQ(zoom.builtStepX, 512.0f / 6.0f);
}

TEST(KwInvalidMapping, FrameRectanglesBecomeWindowRectanglesByPaintMode)
{
    struct Case
    {
        float factor;
        CRect frame;
        RECT window;
    };
    // At 1 and 2 the edges are the exact products. At 1.5 the exact edges 150, 75, 165, 90 widen
    // by two at left and top and by one at right and bottom; the full frame's 1155 becomes 1156
    // and 787.5 becomes 789. At 0.9 the 10 × 10 square becomes 9 × 9 with no widening.
    const Case cases[] = {
        {1.0f, CRect(100, 50, 110, 60), RECT{100, 50, 110, 60}},
        {2.0f, CRect(100, 50, 110, 60), RECT{200, 100, 220, 120}},
        {1.5f, CRect(100, 50, 110, 60), RECT{148, 73, 166, 91}},
        {1.5f, CRect(0, 0, 770, 525), RECT{0, 0, 1156, 789}},
        {0.9f, CRect(0, 0, 10, 10), RECT{0, 0, 9, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        ZoomAt zoom(c.factor);
        const RECT w = mapInvalidRect(zoom, c.frame);
        EXPECT_EQ(w.left, c.window.left);
        EXPECT_EQ(w.top, c.window.top);
        EXPECT_EQ(w.right, c.window.right);
        EXPECT_EQ(w.bottom, c.window.bottom);
    }
}

TEST(KwReplicatePixels, EachSourcePixelBecomesABlock)
{
    ZoomAt zoom(2.0f);
    std::vector<uint32_t> source(770 * 525, 0);
    source[3 * 770 + 4] = 0x111111;
    source[3 * 770 + 5] = 0x222222;
    std::vector<uint32_t> destination(1540 * 1050, 0);
    // The source rectangle holds two pixels; at factor 2 each fills a 2 × 2 block of the
    // destination rectangle, whose rows are 1540 wide.
    replicatePixels(zoom, source.data(), CRect(4, 3, 6, 4), destination.data(), CRect(8, 6, 12, 8));
    for (int y = 6; y < 8; ++y)
    {
        EXPECT_EQ(destination[static_cast<std::size_t>(y) * 1540 + 8], 0x111111u);
        EXPECT_EQ(destination[static_cast<std::size_t>(y) * 1540 + 9], 0x111111u);
        EXPECT_EQ(destination[static_cast<std::size_t>(y) * 1540 + 10], 0x222222u);
        EXPECT_EQ(destination[static_cast<std::size_t>(y) * 1540 + 11], 0x222222u);
        // Right and bottom edges are exclusive, so column 12 stays untouched.
        EXPECT_EQ(destination[static_cast<std::size_t>(y) * 1540 + 12], 0u);
    }
    EXPECT_EQ(destination[8 * 1540 + 8], 0u);
}

struct PainterFixture : ::testing::Test
{
    // Each test starts from the pattern, so a window pixel equal to patternAt(x, y) came from
    // frame pixel (x, y).
    void SetUp() override { fillPattern(back); }
    COffscreenContext back{nullptr, 770, 525};
};

TEST_F(PainterFixture, FactorOneCopiesThePaintRectangleOneToOne)
{
    KwEditorZoom zoom;
    KwPixelSurface window(770, 525);
    KwDeviceContext dc(&window);
    CDrawContext target(&dc);
    CRect windowRect(10, 20, 30, 40);
    CRect frameRect = windowRect;
    paintFrameScaled(zoom, &target, &back, windowRect, frameRect, &dc);
    EXPECT_EQ(rgbAt(window, 10, 20), patternAt(10, 20));
    EXPECT_EQ(rgbAt(window, 29, 39), patternAt(29, 39));
    // The pixels just right and left of the rectangle keep the window's initial zero.
    EXPECT_EQ(rgbAt(window, 30, 39), 0u);
    EXPECT_EQ(rgbAt(window, 9, 20), 0u);
}

TEST_F(PainterFixture, WholeFactorSnapsAndStretchesByReplication)
{
    ZoomAt zoom(2.0f);
    KwPixelSurface window(1540, 1050);
    KwDeviceContext dc(&window);
    CDrawContext target(&dc);
    CRect windowRect(3, 5, 8, 9);
    CRect frameRect(1, 2, 4, 4);
    paintFrameScaled(zoom, &target, &back, windowRect, frameRect, &dc);
    // windowRect is widened in place to even edges, from (3,5,8,9) to (2,4,8,10), so it covers
    // whole 2 × 2 blocks of frame pixels.
    EXPECT_EQ(windowRect, CRect(2, 4, 8, 10));
    EXPECT_EQ(dc.stretchMode(), COLORONCOLOR);
    for (int y = 4; y < 10; ++y)
        for (int x = 2; x < 8; ++x)
            EXPECT_EQ(rgbAt(window, x, y), patternAt(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(rgbAt(window, 8, 4), 0u);
    EXPECT_EQ(rgbAt(window, 2, 10), 0u);
}

TEST_F(PainterFixture, OtherFactorsGoThroughTheScaler)
{
    for (float f : {1.5f, 0.9f})
    {
        SCOPED_TRACE(f);
        ZoomAt zoom(f);
        KwPixelSurface window(zoom.zoomedWidth, zoom.zoomedHeight);
        KwDeviceContext dc(&window);
        CDrawContext target(&dc);
        CRect windowRect(0, 0, zoom.zoomedWidth, zoom.zoomedHeight);
        CRect frameRect(0, 0, 770, 525);
        paintFrameScaled(zoom, &target, &back, windowRect, frameRect, &dc);
        // The window shows what the scaler makes of the whole back buffer.
        std::vector<uint32_t> source(770 * 525);
        for (int y = 0; y < 525; ++y)
            for (int x = 0; x < 770; ++x)
                source[static_cast<std::size_t>(y) * 770 + x] = patternAt(x, y);
        std::vector<uint32_t> expected(static_cast<std::size_t>(zoom.zoomedWidth) * zoom.zoomedHeight);
        // The expected image is the pattern without its alpha byte, scaled through a separate zoom
        // state so the tables the paint built play no part.
        KwEditorZoom fresh;
        scaleImage(fresh, source.data(), 770, 525, expected.data(), zoom.zoomedWidth, zoom.zoomedHeight, 0,
                   zoom.zoomedHeight, 0, zoom.zoomedWidth);
        for (int y = 0; y < zoom.zoomedHeight; y += 37)
            for (int x = 0; x < zoom.zoomedWidth; x += 41)
                ASSERT_EQ(rgbAt(window, x, y), expected[static_cast<std::size_t>(y) * zoom.zoomedWidth + x])
                    << x << "," << y;
        if (f > 1.0f)
        {
            // Enlarging: window pixel 0 is frame pixel 0 exactly.
            EXPECT_EQ(rgbAt(window, 0, 0), patternAt(0, 0));
            // Enlargement builds only the bilinear table and reduction only the span table, each
            // with two entries per window column.
            EXPECT_EQ(zoom.bilinearColumnsLength, 2 * zoom.zoomedWidth);
            EXPECT_EQ(zoom.spanColumnsLength, 0);
        }
        else
        {
            EXPECT_EQ(zoom.spanColumnsLength, 2 * zoom.zoomedWidth);
            EXPECT_EQ(zoom.bilinearColumnsLength, 0);
        }
    }
}

TEST_F(PainterFixture, ScalerWithoutBitmapsLeavesTheWindowAlone)
{
    KwEditorZoom zoom;
    zoom.baseWidth = zoom.zoomedWidth = 770;
    zoom.baseHeight = zoom.zoomedHeight = 525;
    zoom.zoomEnabled = true;
    // Bitmap creation is set to fail only around applyZoom, which leaves this zoom without scaler
    // bitmaps.
    failDibSectionsStandIn(-1);
    zoom.applyZoom(1.5f);
    failDibSectionsStandIn(0);
    // 1155 × 787 is 770 × 525 at 1.5 with 787.5 truncated; the window is cleared first so any
    // write would show.
    KwPixelSurface window(1155, 787);
    window.clear(0xFF123456u);
    KwDeviceContext dc(&window);
    CDrawContext target(&dc);
    CRect windowRect(0, 0, 1155, 787);
    CRect frameRect(0, 0, 770, 525);
    paintFrameScaled(zoom, &target, &back, windowRect, frameRect, &dc);
    EXPECT_EQ(rgbAt(window, 500, 500), 0x123456u);
}

TEST_F(PainterFixture, RefusedResizeKeepsTheScalerInsideItsBuffers)
{
    // The window stayed at 1155 x 787 while the zoom went to 0.9 (693 x 472): a paint of the whole window
    // reaches far past the window-size bitmap. Only the part the bitmap holds is painted.
    ZoomAt zoom(0.9f);
    KwPixelSurface window(1155, 787);
    window.clear(0xFF123456u);
    KwDeviceContext dc(&window);
    CDrawContext target(&dc);
    CRect windowRect(0, 0, 1155, 787);
    // The frame rectangle is the window size divided by 0.9 (1155 / 0.9 ≈ 1283); the paint cuts it
    // to the 770 × 525 frame and windowRect to 770 × 0.9 = 693 by 472.5 → 472.
    CRect frameRect(0, 0, 1283, 874);
    paintFrameScaled(zoom, &target, &back, windowRect, frameRect, &dc);
    EXPECT_EQ(windowRect, CRect(0, 0, 693, 472));
    EXPECT_EQ(frameRect, CRect(0, 0, 770, 525));
    EXPECT_NE(rgbAt(window, 0, 0), 0x123456u);
    EXPECT_NE(rgbAt(window, 692, 471), 0x123456u);
    EXPECT_EQ(rgbAt(window, 693, 100), 0x123456u);
    EXPECT_EQ(rgbAt(window, 100, 472), 0x123456u);
    EXPECT_EQ(rgbAt(window, 1154, 786), 0x123456u);
}

} // namespace KW_TEST_FILE_ID
