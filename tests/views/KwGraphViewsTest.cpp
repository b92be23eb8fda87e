/*
 * Tests for the graph buffer and the graph views built on it. A KwGraphBuffer holds a pixel array,
 * a column array with one entry more than its width, and colour ramps. The plot, area and border
 * functions render that column array into its pixels. Each view fills the column array from values
 * it reads through pointers (in updateView or calcColumns) and copies the buffer's pixels to a
 * draw context when drawn. The tests bind plain local variables, call the update, then check
 * columns or pixels; some write PNG snapshots.
 */
#include "framework/core/KwRandom.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/gui/views/KwAHDSRView.h"
#include "framework/gui/views/KwGraphBuffer.h"
#include "framework/gui/views/KwTableFlexView.h"
#include "framework/gui/views/KwWaveFormView.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Reads the pixel in row-major order, row × width + x, with no bounds check, so callers must stay
// inside raw.width and raw.height.
uint32_t at(const KwGraphBuffer& b, int x, int row)
{
    return b.raw.pixels[static_cast<size_t>(row) * static_cast<size_t>(b.raw.width) + static_cast<size_t>(x)];
}

// Each channel is checked on its own, so a failure names the channel that differs.
void expectColour(const CColor& c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.red, r);
    EXPECT_EQ(c.green, g);
    EXPECT_EQ(c.blue, b);
    EXPECT_EQ(c.alpha, a);
}

// A fresh buffer's ramps end on the same colour, 255,128,128 (the default line colour as the next
// test shows). rampToBackground starts at black and rampToFill at white, and the column array has
// width + 1 = 11 entries.
TEST(GraphBuffer, FreshRampsMatchTheDefaultColours)
{
    KwGraphBuffer b(CRect(0, 0, 10, 10));
    expectColour(b.rampToBackground[0], 0, 0, 0, 0);
    // The ramp is linear in its index: 255 × 128 / 255 = 128 and 128 × 128 / 255 ≈ 64.
    expectColour(b.rampToBackground[128], 128, 64, 64, 0);
    expectColour(b.rampToBackground[255], 255, 128, 128, 0);
    expectColour(b.rampToFill[0], 255, 255, 255, 0);
    expectColour(b.rampToFill[255], 255, 128, 128, 0);
    EXPECT_EQ(b.columnValues.size(), 11u);
    EXPECT_TRUE(b.hasPixels());
}

TEST(GraphBuffer, SetColoursRebuildsOnlyOnAChange)
{
    KwGraphBuffer b(CRect(0, 0, 10, 10));
    // 0x00808080 | 0xFF is 0x008080FF, so the next call passes exactly the same three colours. The
    // marker written into the ramp therefore survives only if an identical call skips the rebuild.
    b.setColours(0x00808080u | 0xFFu, 0, 0x00FFFFFFu);
    const CColor marker{1, 2, 3, 4};
    b.rampToBackground[7] = marker;
    b.setColours(0x008080FFu, 0, 0x00FFFFFFu); // the same three colours
    EXPECT_EQ(b.rampToBackground[7], marker);
    // Colours pack as alpha << 24 | blue << 16 | green << 8 | red. Here only the background's
    // alpha byte changes, and that alone is enough to rebuild the ramps.
    b.setColours(0x008080FFu, 0x01000000u, 0x00FFFFFFu); // one alpha byte differs
    EXPECT_NE(b.rampToBackground[7], marker);
    expectColour(b.backgroundColour, 0, 0, 0, 1);
    expectColour(b.lineColour, 255, 128, 128, 0);
}

// setRect keeps the pixel storage when the size is unchanged. A new height reallocates the pixels
// but keeps the columns. A new width resizes the columns to width + 1 and clears them.
TEST(GraphBuffer, SetRectRecreatesOnlyWhatChanged)
{
    KwGraphBuffer b(CRect(0, 0, 20, 10));
    const uint32_t* pixels = b.raw.pixels;
    b.columnValues[3] = 0.5f;
    b.setRect(CRect(5, 5, 25, 15)); // same size
    EXPECT_EQ(b.raw.pixels, pixels);
    EXPECT_EQ(b.columnValues[3], 0.5f);
    b.setRect(CRect(5, 5, 25, 30)); // new height only
    EXPECT_EQ(b.raw.height, 25);
    EXPECT_EQ(b.columnValues[3], 0.5f);
    b.setRect(CRect(0, 0, 30, 25)); // new width
    EXPECT_EQ(b.columnValues.size(), 31u);
    EXPECT_EQ(b.columnValues[3], 0.0f);
    // A zero-size buffer has no pixels and no columns; all three plot functions must return on it
    // without writing.
    KwGraphBuffer empty(CRect(0, 0, 0, 0));
    EXPECT_FALSE(empty.hasPixels());
    EXPECT_TRUE(empty.columnValues.empty());
    plotTableCurve(empty, 0);
    plotTableCurveAbove(empty);
    fillTableArea(empty);
}

TEST(GraphBuffer, FlatCurveSitsOnItsRowWithBlendedEdges)
{
    // Height 51 maps value v to row 49 − 47v: v = 1 gives row 2 and v = 0 gives row 49.
    KwGraphBuffer b(CRect(0, 0, 8, 51));
    std::fill(b.columnValues.begin(), b.columnValues.end(), 0.5f);
    plotTableCurve(b, 0);
    // Row trunc(49 - 0.5 x 47) = 25 with fraction 0.5.
    for (int x = 0; x < 8; ++x)
    {
        EXPECT_EQ(at(b, x, 23), graphPixel(b.backgroundColour));
        EXPECT_EQ(at(b, x, 24), graphPixel(b.rampToBackground[127]));
        // The line pixel blends towards the background on the row above and towards the fill on
        // the row below, using ramp index 127 for the fraction 0.5.
        EXPECT_EQ(at(b, x, 25), graphPixel(b.rampToFill[255]));
        EXPECT_EQ(at(b, x, 26), graphPixel(b.rampToFill[127]));
        EXPECT_EQ(at(b, x, 27), graphPixel(b.fillColour));
        EXPECT_EQ(at(b, x, 50), graphPixel(b.fillColour));
    }
    // Above the curve the fill runs up and the ramps trade roles.
    plotTableCurveAbove(b);
    EXPECT_EQ(at(b, 3, 0), graphPixel(b.fillColour));
    EXPECT_EQ(at(b, 3, 24), graphPixel(b.rampToFill[127]));
    EXPECT_EQ(at(b, 3, 25), graphPixel(b.rampToBackground[255]));
    EXPECT_EQ(at(b, 3, 26), graphPixel(b.rampToBackground[127]));
    EXPECT_EQ(at(b, 3, 27), graphPixel(b.backgroundColour));
}

// Values above 1 clamp to row 2. Values below 0 and NaN fall to row 49. The row two above the line
// stays background in every case.
TEST(GraphBuffer, ExtremeValuesKeepTheCurveInside)
{
    struct Case
    {
        float value;
        int row;
    };
    const Case cases[] = {{1.0f, 2}, {0.0f, 49}, {7.0f, 2}, {-3.0f, 49}, {std::numeric_limits<float>::quiet_NaN(), 49}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        KwGraphBuffer b(CRect(0, 0, 4, 51));
        // Distinct line, background and fill colours keep the pixel comparisons from matching by
        // accident.
        b.setColours(0xFF0000FFu, 0xFF000000u, 0xFF00FF00u);
        std::fill(b.columnValues.begin(), b.columnValues.end(), c.value);
        plotTableCurve(b, 0);
        EXPECT_EQ(at(b, 2, c.row), graphPixel(b.rampToFill[255]));
        EXPECT_EQ(at(b, 2, c.row - 2), graphPixel(b.backgroundColour));
    }
}

TEST(GraphBuffer, StepShowsOneColumnBehindTheArray)
{
    KwGraphBuffer b(CRect(0, 0, 6, 51));
    b.setColours(0xFF0000FFu, 0xFF000000u, 0xFF00FF00u);
    // Seven values for six pixel columns: the array carries the extra entry a width-6 buffer
    // holds.
    b.columnValues = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    plotTableCurve(b, 0);
    // Columns 0..2 show the value 0 (row 49); the rise to row 2 is drawn in pixel column 2, the next column
    // stands on row 2.
    EXPECT_EQ(at(b, 1, 40), graphPixel(b.backgroundColour));
    // Pixel column 2 carries the vertical rise from row 49 to row 2. Only "not background" is
    // asserted there, since the exact colour varies along the rise.
    EXPECT_NE(at(b, 2, 20), graphPixel(b.backgroundColour));
    EXPECT_EQ(at(b, 3, 2), graphPixel(b.lineColour));
    EXPECT_EQ(at(b, 4, 10), graphPixel(b.fillColour));
}

// fillTableArea draws a centre line (row 26 for height 52) and fills from it towards each column's
// value. At 0.5 only the line remains; at 1.0 the fill runs upwards and the rows below the line
// stay background.
TEST(GraphBuffer, CentredAreaOfHalfValuesIsTheCentreLine)
{
    KwGraphBuffer b(CRect(0, 0, 5, 52));
    std::fill(b.columnValues.begin(), b.columnValues.end(), 0.5f);
    fillTableArea(b);
    for (int x = 0; x < 5; ++x)
    {
        EXPECT_EQ(at(b, x, 26), graphPixel(b.lineColour));
        EXPECT_NE(at(b, x, 30), graphPixel(b.fillColour));
        EXPECT_EQ(at(b, x, 40), graphPixel(b.backgroundColour));
    }
    std::fill(b.columnValues.begin(), b.columnValues.end(), 1.0f);
    fillTableArea(b);
    EXPECT_EQ(at(b, 2, 10), graphPixel(b.fillColour));
    EXPECT_EQ(at(b, 2, 26), graphPixel(b.lineColour));
    EXPECT_EQ(at(b, 2, 40), graphPixel(b.backgroundColour));
}

// With n rings, ring k from the outside is blended towards the border colour with weight (n − k) /
// (n + 1). One ring gives 0.5; three rings give 0.75, 0.5 and 0.25. Rings past n keep the black
// background.
TEST(GraphBuffer, FadeBorderBlendsRingsFromTheOutside)
{
    struct Case
    {
        int rings;
        std::vector<float> weights;
    };
    const Case cases[] = {{0, {}}, {1, {0.5f}}, {3, {0.75f, 0.5f, 0.25f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rings);
        KwGraphBuffer b(CRect(0, 0, 20, 12));
        std::fill_n(b.raw.pixels, 240, 0xFF000000u);
        kwDrawGraphBorder(b, 0x00C8C8C8u, c.rings);
        for (size_t k = 0; k < 4; ++k)
        {
            const float a = k < c.weights.size() ? c.weights[k] : 0.0f;
            // Expected red byte: 200 × weight, truncated. For example 200 × 0.75 = 150.
            const auto expected = static_cast<uint32_t>(static_cast<int>(200.0f * a));
            EXPECT_EQ(at(b, 10, static_cast<int>(k)) & 0xFFu, expected) << k;
            EXPECT_EQ(at(b, static_cast<int>(k), 6) & 0xFFu, expected) << k;
            // The border colour has alpha 0, but the blended pixels keep the opaque alpha of what
            // was underneath.
            EXPECT_EQ(at(b, 10, static_cast<int>(k)) >> 24, 0xFFu);
        }
    }
}

// The views read their parameters through pointers. bind stores the addresses of these fields, so
// a test changes a field and calls updateView to see the effect.
struct EnvelopeValues
{
    float attack = 0.5f, hold = 0.0f, decay = 0.5f, sustain = 0.5f, release = 0.5f;
    template <class View> void bind(View& v)
    {
        v.attack = &attack;
        v.hold = &hold;
        v.decay = &decay;
        v.sustainLevel = &sustain;
        v.release = &release;
    }
};

// Each of attack, decay and release takes its value times a fifth of the 100 columns: 0.5 × 20 =
// 10 columns. Hold 0 takes none, and sustain fills the rest. Decay drops from 1 by 0.05 per column
// to 0.5, and release drops from 0.5. The closing variant also forces the last column to 0.
std::vector<float> expectedEnvelope(bool closing)
{
    std::vector<float> e(100);
    for (int i = 0; i < 10; ++i)
        e[static_cast<size_t>(i)] = static_cast<float>(i) / 10.0f;
    for (int i = 0; i < 10; ++i)
        e[static_cast<size_t>(10 + i)] = 1.0f - 0.05f * static_cast<float>(i);
    for (int i = 20; i < 90; ++i)
        e[static_cast<size_t>(i)] = 0.5f;
    for (int i = 0; i < 10; ++i)
        e[static_cast<size_t>(90 + i)] = 0.5f - 0.05f * static_cast<float>(i);
    if (closing)
        e[99] = 0.0f;
    return e;
}

TEST(EnvelopeGraphs, SegmentsSpanTheirFifths)
{
    EnvelopeValues v;
    KwAHDSRView ahdsr(CRect(0, 0, 100, 40), nullptr, 0, nullptr);
    KwEnvelopeView envelope(CRect(0, 0, 100, 40), nullptr, 0, nullptr);
    v.bind(ahdsr);
    v.bind(envelope);
    ahdsr.updateView();
    envelope.updateView();
    // A first updateView with new inputs recomputes and marks the view dirty.
    EXPECT_TRUE(ahdsr.isDirty());
    for (const bool closing : {false, true})
    {
        const std::vector<float>& columns = closing ? envelope.buffer.columnValues : ahdsr.buffer.columnValues;
        const std::vector<float> e = expectedEnvelope(closing);
        for (size_t i = 0; i < 100; ++i)
            EXPECT_NEAR(columns[i], e[i], 1e-5) << closing << " " << i;
    }
    // With attack 0 the envelope view keeps one attack column (0.0) and holds from column 1.
    v.attack = 0.0f;
    v.hold = 0.1f;
    ahdsr.updateView();
    envelope.updateView();
    EXPECT_FLOAT_EQ(ahdsr.buffer.columnValues[0], 1.0f);
    EXPECT_FLOAT_EQ(ahdsr.buffer.columnValues[1], 1.0f);
    EXPECT_FLOAT_EQ(envelope.buffer.columnValues[0], 0.0f);
    EXPECT_FLOAT_EQ(envelope.buffer.columnValues[1], 1.0f);
    EXPECT_FLOAT_EQ(envelope.buffer.columnValues[2], 1.0f);
}

// An update with unchanged inputs recomputes nothing: the planted 9.0 survives and the view stays
// clean. Wild inputs must neither grow the 101-entry column array nor skip the redraw.
TEST(EnvelopeGraphs, OnlyChangesRecomputeAndValuesOutOfRangeStayInside)
{
    EnvelopeValues v;
    KwAHDSRView view(CRect(0, 0, 100, 40), nullptr, 0, nullptr);
    v.bind(view);
    view.updateView();
    view.setDirty(false);
    view.buffer.columnValues[50] = 9.0f;
    view.updateView();
    EXPECT_FALSE(view.isDirty());
    EXPECT_EQ(view.buffer.columnValues[50], 9.0f);
    // Values far outside 0..1 (and NaN, which always counts as changed) write only inside the column array.
    const float wild[] = {50.0f, -50.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()};
    for (const float w : wild)
    {
        v.attack = v.hold = v.decay = v.release = w;
        view.updateView();
        EXPECT_EQ(view.buffer.columnValues.size(), 101u);
        EXPECT_TRUE(view.isDirty());
    }
}

TEST(EnvelopeGraphs, MousePressesAnswerAsTheViewsSay)
{
    EnvelopeValues v;
    KwAHDSRView view(CRect(10, 10, 110, 50), nullptr, 0, nullptr);
    // (110, 50) is the rect's right-bottom corner and still counts as inside; (111, 20) lies one
    // past the right edge.
    CPoint inside(110, 50), outside(111, 20);
    // With no parameters bound, a press is not handled.
    EXPECT_EQ(view.onMouseDown(inside, 2), kMouseEventNotHandled); // unbound
    v.bind(view);
    EXPECT_EQ(view.onMouseDown(inside, 2), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(view.pressPoint.x, 110);
    EXPECT_EQ(view.onMouseDown(outside, 2), kMouseEventNotHandled);
    view.setVisible(false);
    EXPECT_EQ(view.onMouseDown(inside, 2), kMouseEventNotHandled);
    // Move events are answered as handled even while the view is hidden.
    EXPECT_EQ(view.onMouseMoved(inside, 2), kMouseEventHandled);
}

TEST(WaveGraph, SquareOfDensityZeroTurnsAtTheHalfPeriod)
{
    float density = 0.0f, shape = 1.0f;
    KwWaveFormView view(CRect(0, 0, 256, 40), nullptr, 0, nullptr);
    view.density = &density;
    view.shape = &shape;
    view.updateView();
    // step = (1024 / 256) / 0.95: column 121 reads point 509, column 122 point 513.
    EXPECT_FLOAT_EQ(view.buffer.columnValues[0], 1.0f);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[121], 1.0f);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[122], 0.0f);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[243], 0.0f);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[244], 1.0f); // phase past 1024 wraps: about 1.05 cycles
    // An index outside 0..4 keeps the picture; the density alone recomputes.
    view.buffer.columnValues[5] = 0.25f;
    shape = 5.0f;
    view.updateView();
    EXPECT_EQ(view.buffer.columnValues[5], 0.25f);
    EXPECT_EQ(view.drawnShape, 5.0f);
    shape = 1.0f;
    view.drawnShape = 1.0f;
    density = 1.0f;
    view.updateView();
    // 20 cycles, a step of 80 points: column 6 reads point 480, column 7 point 560.
    EXPECT_FLOAT_EQ(view.buffer.columnValues[6], 1.0f);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[7], 0.0f);
}

// The preview's saw and triangle are the waves the effects play: the stored points, not computed ramps.
TEST(WaveGraph, SawAndTriangleColumnsReadTheEffectsStoredWaves)
{
    // waveTable must hand back the stored wave tables themselves: shape 0 the sine, 2 the rounded
    // falling ramp, 3 the rounded triangle. The landmarks pin their contents within 0.0015.
    const KwLfoWaveTables& stored = kwLfoWaveTables();
    struct Case
    {
        float shape;
        int table;
        // Points of the stored wave the shape is known by.
        std::vector<std::pair<int, float>> landmarks;
    };
    const Case cases[] = {
        {0.0f, KwLfoWaveTables::sine, {{256, 1.0f}, {768, -1.0f}}},
        {2.0f, KwLfoWaveTables::roundedFallingRamp, {{0, 0.981f}, {1022, -0.801f}, {1023, -0.488f}}},
        {3.0f, KwLfoWaveTables::roundedTriangle, {{0, 0.003f}, {278, 0.919f}, {791, -0.919f}}},
    };
    for (const Case& c : cases)
    {
        const float* table = KwWaveFormView::waveTable(static_cast<int32_t>(c.shape));
        ASSERT_EQ(table, stored.waves[c.table]) << c.shape;
        for (const auto& [point, value] : c.landmarks)
            EXPECT_NEAR(table[point], value, 0.0015f) << c.shape << " at " << point;
        // Density 0 over 256 columns: the phase grows by 4 / 0.95 points a column, within the first cycle here.
        float density = 0.0f, shape = c.shape;
        KwWaveFormView view(CRect(0, 0, 256, 40), nullptr, 0, nullptr);
        view.density = &density;
        view.shape = &shape;
        view.updateView();
        // 200 columns reach phase 199 × 4.21 ≈ 838, below 1024. int(phase) therefore indexes the
        // table directly, and each table value in −1..1 maps to 0..1 by × 0.5 + 0.5.
        const float step = (1024.0f / 256.0f) / 0.95f;
        float phase = 0.0f;
        for (int column = 0; column < 200; ++column, phase += step)
            EXPECT_FLOAT_EQ(view.buffer.columnValues[static_cast<size_t>(column)],
                            table[static_cast<int>(phase)] * 0.5f + 0.5f)
                << c.shape << " column " << column;
    }
}

// A density above its range once made the divisor zero or negative and the phase ran backward out of the table.
TEST(WaveGraph, DensityOutsideItsRangeAndNarrowBuffersStayInTheTables)
{
    const float densities[] = {1.0555556f, 2.0f, -5.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
    const int widths[] = {256, 3, 1};
    // Every width and density is combined with every shape 0 to 4.
    for (const int w : widths)
        for (const float d : densities)
            for (float s = 0.0f; s < 5.0f; s += 1.0f)
            {
                SCOPED_TRACE(std::to_string(w) + " " + std::to_string(d) + " " + std::to_string(s));
                float density = d, shape = s;
                KwWaveFormView view(CRect(0, 0, w, 20), nullptr, 0, nullptr);
                view.density = &density;
                view.shape = &shape;
                view.updateView();
                for (int i = 0; i < w; ++i)
                {
                    const float v = view.buffer.columnValues[static_cast<size_t>(i)];
                    // A NaN column fails both comparisons, so this check also rejects NaN output.
                    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i << " " << v;
                }
            }
}

// Constructing the view draws its 16 random steps from the shared generator, advancing the global
// seed.
TEST(WaveGraph, RandomStepsFollowTheSharedGenerator)
{
    KwRandom::setSeed(12345);
    KwWaveFormView view(CRect(0, 0, 16, 20), nullptr, 0, nullptr);
    int32_t state = 12345;
    for (int i = 0; i < 16; ++i)
    {
        state = KwRandom::step(state);
        // 4.656613e-10 is about 1 / 2^31, so a signed 32-bit state maps into −1..1.
        EXPECT_FLOAT_EQ(view.randomSteps[i], static_cast<float>(state) * 4.656613e-10f);
    }
    // After construction the seed equals the 16th state: the constructor consumed exactly 16
    // generator steps.
    EXPECT_EQ(KwRandom::seed(), state);
    float density = 0.0f, shape = 4.0f;
    view.density = &density;
    view.shape = &shape;
    view.updateView();
    EXPECT_FLOAT_EQ(view.buffer.columnValues[0], view.randomSteps[0] * 0.5f + 0.5f);
}

// The damage rect (0, 0, 50, 60) overlaps the view only in x 10..49. Pixel (30, 30) is copied,
// while (60, 30) inside the view and (5, 30) outside it keep the cleared colour.
TEST(WaveGraph, DrawRectCopiesTheDamagedPartOnly)
{
    KwPixelSurface surface(120, 60);
    surface.clear(0xFF102030u);
    CDrawContext context(&surface);
    float density = 0.3f, shape = 0.0f;
    KwWaveFormView view(CRect(10, 10, 110, 50), nullptr, 0, nullptr);
    view.density = &density;
    view.shape = &shape;
    view.buffer.setColours(0xFF0000FFu, 0xFF000000u, 0xFF00FF00u);
    view.borderRings = 2;
    view.borderColour = 0x00FFFFFFu;
    view.drawRect(&context, CRect(0, 0, 50, 60));
    EXPECT_NE(rgbAt(surface, 30, 30), 0x102030u);
    EXPECT_EQ(rgbAt(surface, 60, 30), 0x102030u);
    EXPECT_EQ(rgbAt(surface, 5, 30), 0x102030u);
    // A full draw copies the whole buffer with no scaling or offset beyond the view's origin.
    view.draw(&context);
    surface.writePng(snapshotPath("graph_wave_sine"));
    // The blit copies the buffer exactly: pixel (x, y) of the view is buffer pixel (x - 10, y - 10).
    EXPECT_EQ(surface.pixel(60, 30) & 0xFFFFFFu, at(view.buffer, 50, 20) & 0xFFFFFFu);
}

// Returns position / 10 and records how often and where it was asked, so a test can trace the
// positions the view samples.
struct CountingSource : KwValueSource
{
    uint32_t count() override { return n; }
    float valueAt(float position) override
    {
        ++calls;
        last = position;
        return position / 10.0f;
    }
    uint32_t n = 11;
    int calls = 0;
    float last = 0.0f;
};

// With 11 entries and width 50, column x asks for position 10 × x / 50. Column 25 asks for 5,
// giving 0.5, and the last column asks for 9.8.
TEST(FlexGraph, SamplesTheSourceAcrossTheWidth)
{
    CountingSource source;
    KwTableFlexView view(CRect(0, 0, 50, 30), nullptr, 0, nullptr);
    view.source = &source;
    view.updateView();
    EXPECT_EQ(source.calls, 50);
    EXPECT_FLOAT_EQ(view.buffer.columnValues[25], 0.5f);
    EXPECT_NEAR(source.last, 9.8f, 1e-4);
    view.updateView();
    // The flex view has no change test: every update samples all 50 columns again.
    EXPECT_EQ(source.calls, 100); // no change test
    // An empty source once wrapped n - 1 and was asked for positions near four billion.
    source.n = 0;
    // An empty source is never asked, and the columns read 0.
    view.updateView();
    EXPECT_EQ(source.calls, 100);
    EXPECT_EQ(view.buffer.columnValues[25], 0.0f);
}

// With 400 values over 100 columns each column steps 4 values. Reading starts one whole step past
// the step holding the write position: position 10 starts at 12, so column 96 reads 396 and column
// 97 wraps to 0. Position 11 gives the same start, and position 12 starts at 16.
TEST(HistoryGraph, ColumnsScrollInWholeSteps)
{
    std::vector<float> values(400);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) / 1000.0f;
    uint32_t position = 10;
    KwBufferHistory history(CRect(0, 0, 100, 30), values.data(), &position, 400);
    history.calcColumns();
    EXPECT_FLOAT_EQ(history.buffer.columnValues[0], 0.012f);
    EXPECT_FLOAT_EQ(history.buffer.columnValues[1], 0.016f);
    EXPECT_FLOAT_EQ(history.buffer.columnValues[96], 0.396f);
    EXPECT_FLOAT_EQ(history.buffer.columnValues[97], 0.0f);
    EXPECT_FLOAT_EQ(history.buffer.columnValues[98], 0.004f);
    const std::vector<float> before = history.buffer.columnValues;
    position = 11;
    history.calcColumns();
    EXPECT_EQ(history.buffer.columnValues, before);
    position = 12;
    history.calcColumns();
    EXPECT_FLOAT_EQ(history.buffer.columnValues[0], 0.016f);
    // Moving one whole step scrolls every column left by one.
    EXPECT_FLOAT_EQ(history.buffer.columnValues[1], before[2]);
    values[20] = 2.0f;
    values[24] = std::numeric_limits<float>::quiet_NaN();
    values[28] = -0.5f;
    // From start 16, columns 1, 2 and 3 read indices 20, 24 and 28. A value above 1, a NaN and a
    // negative value all show as 0.
    history.calcColumns();
    EXPECT_EQ(history.buffer.columnValues[1], 0.0f);
    EXPECT_EQ(history.buffer.columnValues[2], 0.0f);
    EXPECT_EQ(history.buffer.columnValues[3], 0.0f);
    expectColour(history.buffer.lineColour, 169, 169, 169, 255);
    expectColour(history.buffer.fillColour, 109, 130, 109, 255);
}

// Fewer values than columns once divided by a whole step of 0; a write position past the end read past it.
TEST(HistoryGraph, ShortBuffersAndBadPositionsStayInside)
{
    // The cases cover fewer values than columns, a single value, a write position far past the
    // end, a position equal to the count, and no values at all. Each column must show either 0 or
    // the stored 0.5.
    struct Case
    {
        uint32_t count;
        uint32_t position;
    };
    const Case cases[] = {{50, 10}, {1, 0}, {400, 4000000000u}, {400, 400}, {0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        // At least one element is allocated, so data() is usable even when the count is 0.
        std::vector<float> values(std::max<uint32_t>(c.count, 1), 0.5f);
        uint32_t position = c.position;
        KwBufferHistory history(CRect(0, 0, 100, 30), values.data(), &position, c.count);
        history.calcColumns();
        for (size_t i = 0; i < 100; ++i)
            EXPECT_TRUE(history.buffer.columnValues[i] == 0.0f || history.buffer.columnValues[i] == 0.5f);
    }
}

// The auto view computes its history once. Values changed after the first updateView do not reach
// the columns.
TEST(HistoryGraph, ViewPlotsOnce)
{
    std::vector<float> values(200, 0.25f);
    uint32_t position = 0;
    KwBufferDrawAutoView view(CRect(0, 0, 100, 30), nullptr, 0, nullptr, values.data(), &position, 200);
    view.updateView();
    EXPECT_TRUE(view.plotted);
    EXPECT_FLOAT_EQ(view.history.buffer.columnValues[10], 0.25f);
    std::fill(values.begin(), values.end(), 0.75f);
    view.updateView();
    EXPECT_FLOAT_EQ(view.history.buffer.columnValues[10], 0.25f);
}

// Draws an envelope view, a flex view with three border rings, and two history buffers side by
// side, then writes one snapshot.
TEST(GraphSnapshots, EachViewDrawsItsBuffer)
{
    KwPixelSurface surface(220, 140);
    surface.clear(0xFF202020u);
    CDrawContext context(&surface);
    EnvelopeValues v;
    v.hold = 0.2f;
    KwAHDSRView ahdsr(CRect(5, 5, 105, 65), nullptr, 0, nullptr);
    v.bind(ahdsr);
    ahdsr.buffer.setColours(0xFF40E0FFu, 0xFF302010u, 0xFF805020u);
    ahdsr.updateView();
    ahdsr.draw(&context);
    CountingSource source;
    KwTableFlexView flex(CRect(115, 5, 215, 65), nullptr, 0, nullptr);
    flex.source = &source;
    flex.borderRings = 3;
    flex.buffer.setColours(0xFF2020FFu, 0xFF000000u, 0xFF603030u);
    flex.borderColour = 0x00FFFFFFu;
    flex.updateView();
    flex.draw(&context);
    std::vector<float> values(400);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i) * 0.05f);
    uint32_t position = 0;
    KwBufferHistory history(CRect(5, 75, 105, 135), values.data(), &position, 400);
    history.drawCurveAbove(&context);
    KwBufferHistory area(CRect(115, 75, 215, 135), values.data(), &position, 400);
    area.drawArea(&context);
    surface.writePng(snapshotPath("graph_views"));
    // Fill 0xFF805020 unpacks as red 0x20, green 0x50, blue 0x80.
    EXPECT_EQ(rgbAt(surface, 10, 63), rgb(0x20, 0x50, 0x80)); // fill below the envelope
    EXPECT_EQ(rgbAt(surface, 2, 2), 0x202020u);
    // The outer one of three rings has weight 3/4, so 255 × 0.75 ≈ 0xBF in each channel.
    EXPECT_EQ(rgbAt(surface, 115, 5), rgb(0xBF, 0xBF, 0xBF)); // outer border ring: 3/4 of the way to white
    EXPECT_EQ(rgbAt(surface, 5, 75), rgb(109, 130, 109));     // fill above the history curve
}
} // namespace

} // namespace KW_TEST_FILE_ID
