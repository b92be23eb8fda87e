/*
 * Tests KwPolyObjectView, which reads per-object values through raw float pointers owned by the
 * caller, converts them in refreshObjects into integer entries and object rectangles, and then
 * either draws those rectangles directly in one of several styles or composes sprites from a sheet
 * into an offscreen bitmap. The Arrays helper owns one vector per source and points the view at
 * their data, and Recorder copies the view's published press, shift, selection and drag values at
 * each notification. Every test binds its sources and calls refreshObjects before it draws,
 * hit-tests or renders, because the entries and rectangles come only from that call. The last
 * tests cover a pass that several views share over one offscreen bitmap, and the exact integer
 * arithmetic of pixel blending.
 */
#include "framework/gui/views/KwPolyObjectView.h"

#include "../gui/KwGuiTestSupport.h"
#include "platform/vstgui/CBitmap.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// View (10, 10, 110, 110): 100 x 100.
const CRect kRect(10, 10, 110, 110);

// One vector per source array; the view sees them only through the pointers that bind hands out.
struct Arrays
{
    // A float because the view reads its object count through a float pointer; add keeps it equal
    // to the vector length.
    float count = 0;
    std::vector<float> x, y, ex, ey, stroke, sx, sy, r, g, b;
    void add(float x0, float y0, float w, float h, float s = 1, float sprX = 0, float sprY = 0, float red = 0,
             float green = 0, float blue = 0)
    {
        x.push_back(x0);
        y.push_back(y0);
        ex.push_back(w);
        ey.push_back(h);
        stroke.push_back(s);
        sx.push_back(sprX);
        sy.push_back(sprY);
        r.push_back(red);
        g.push_back(green);
        b.push_back(blue);
        count = static_cast<float>(x.size());
    }
    // Hands out data() pointers, so every add must come before bind: a later push_back may
    // reallocate and leave the view reading freed memory.
    void bind(KwPolyObjectView& v)
    {
        v.countSource = &count;
        v.xSource = x.data();
        v.ySource = y.data();
        v.extentXSource = ex.data();
        v.extentYSource = ey.data();
        v.strokeSource = stroke.data();
        v.spriteXSource = sx.data();
        v.spriteYSource = sy.data();
        v.redSource = r.data();
        v.greenSource = g.data();
        v.blueSource = b.data();
    }
};

// Records one Call per valueChanged, in order, so a test can check each press, move and release
// separately.
struct Recorder : CControlListener
{
    void valueChanged(CControl* c) override
    {
        auto* v = static_cast<KwPolyObjectView*>(c);
        // The fields are copied at once because the view overwrites them on its next mouse event.
        calls.push_back({v->pressedValue, v->shiftValue, v->selectedValue, v->dragDeltaX, v->dragDeltaY});
    }
    struct Call
    {
        float pressed, shift, selected, dx, dy;
    };
    std::vector<Call> calls;
};

// A bitmap with alpha of w x h, every pixel `argb` (premultiplied).
CBitmap* alphaBitmap(int w, int h, uint32_t argb = 0)
{
    // The surface is cleared to one premultiplied colour and then moved into the bitmap, which the
    // caller later releases with forget.
    auto surface = std::make_unique<KwPixelSurface>(w, h);
    surface->clear(argb);
    return new CBitmap(std::move(surface), true);
}

uint32_t pixelOf(CBitmap* bitmap, int x, int y)
{
    return bitmap->getSurface()->pixel(x, y);
}
} // namespace

// Checks that a float count is truncated and clamped, and that the per-object arrays grow but
// never shrink.
TEST(KwPolyObjectViewTest, RefreshTakesATruncatedCountAndGrowsTheArrays)
{
    Arrays a;
    for (int i = 0; i < 5; ++i)
        a.add(10.0f * i + 0.9f, 5, 8, 8);
    KwPolyObjectView view(kRect, nullptr, 0, nullptr);
    EXPECT_EQ(view.objectCount, 0);
    a.bind(view);
    struct Case
    {
        float count;
        int objects;
        size_t arrays;
    };
    // Growing past the previous count reallocates; shrinking keeps the arrays.
    const Case cases[] = {{2.9f, 2, 2}, {1.0f, 1, 2}, {5.0f, 5, 5}, {-3.0f, 0, 5}, {1e12f, 5, 5}};
    for (const auto& c : cases)
    {
        a.count = c.count;
        // The clamped case needs a view with no array sources, since the fixture's vectors hold
        // only five entries and reading kMaxObjects from them would run past their end.
        if (c.count > 5.0f)
        {
            // A count past what the owner's arrays hold is held to the view's limit; use a view without sources.
            KwPolyObjectView bare(kRect, nullptr, 0, nullptr);
            bare.countSource = &a.count;
            bare.refreshObjects();
            EXPECT_EQ(bare.objectCount, KwPolyObjectView::kMaxObjects);
            continue;
        }
        view.refreshObjects();
        EXPECT_EQ(view.objectCount, c.objects) << c.count;
        EXPECT_EQ(view.objectRects.size(), c.arrays) << c.count;
        EXPECT_EQ(view.values[KwPolyObjectView::kX].size(), c.arrays) << c.count;
    }
    a.count = 5;
    view.refreshObjects();
    // Entry x was stored as 10 * i + 0.9: object 4 holds 40.9, which truncates to 40, and object 1
    // holds 10.9, which gives 10.
    EXPECT_EQ(view.entry(KwPolyObjectView::kX, 4), 40);
    EXPECT_EQ(view.entry(KwPolyObjectView::kX, 1), 10) << "truncated toward zero";
}

// Style 1 anchors objects to the view's bottom: x 20 and width 30 give columns 30 to 60, and y 0
// with height 10 gives rows 100 to 110. Style 2 puts both corners at view offsets instead.
TEST(KwPolyObjectViewTest, RectanglesFollowTheStyle)
{
    Arrays a;
    a.add(20, 0, 30, 10);
    KwPolyObjectView view(kRect, nullptr, 0, nullptr);
    a.bind(view);
    view.drawStyle = 1;
    view.refreshObjects();
    EXPECT_EQ(view.objectRects[0], CRect(30, 100, 60, 110)) << "rows 90 to 100 of the view";
    view.drawStyle = 2;
    view.refreshObjects();
    EXPECT_EQ(view.objectRects[0], CRect(30, 10, 40, 20)) << "a line from (x, y) to (extent x, extent y)";
}

struct StyleProbe
{
    int style;
    int x;
    int y;
    uint32_t expected;
    const char* what;
};

// Each probe draws one red object in one style onto a fresh surface and samples a single pixel.
TEST(KwPolyObjectViewTest, DirectDrawingStyles)
{
    const StyleProbe probes[] = {
        {1, 35, 95, rgb(200, 0, 0), "filled rectangle"},
        {1, 70, 95, rgb(255, 255, 255), "white background"},
        {2, 40, 40, rgb(200, 0, 0), "line from (30, 30) to (50, 50)"},
        {2, 40, 45, rgb(255, 255, 255), "beside the line"},
        {4, 30, 40, rgb(200, 0, 0), "ellipse outline: left end"},
        {4, 50, 40, rgb(200, 0, 0), "ellipse outline: right end"},
        {4, 40, 40, rgb(255, 255, 255), "outline only"},
        {6, 40, 40, rgb(0, 0, 90), "filled ellipse in the fill brush"},
        {6, 30, 40, rgb(200, 0, 0), "with its outline"},
        {7, 35, 95, rgb(255, 255, 255), "a style past 6 draws nothing"},
    };
    for (const auto& p : probes)
    {
        Arrays a;
        // Styles 1 and 7 use an object anchored to the bottom; the other styles use the diagonal
        // from (30, 30) to (50, 50).
        if (p.style == 1 || p.style == 7)
            a.add(20, 10, 30, 10, 1, 0, 0, 200, 0, 0); // x 30..60, rows 90..100
        else
            a.add(20, 20, 40, 40, 1, 0, 0, 200, 0, 0); // (30, 30) to (50, 50)
        KwPolyObjectView view(kRect, nullptr, 0, nullptr);
        a.bind(view);
        view.drawStyle = p.style;
        view.refreshObjects();
        KwPixelSurface surface(120, 120);
        CDrawContext context(&surface);
        // The fill colour is set before drawing because styles 4 and 6 use the context's current
        // brush.
        context.setFillColor(CColor{0, 0, 90, 255});
        view.draw(&context);
        if (p.style == 6)
        {
            // The background fill left the brush white; draw again with the brush set after it.
            view.paintBackground = false;
            context.setFillColor(CColor{0, 0, 90, 255});
            view.draw(&context);
        }
        surface.writePng(snapshotPath("polyobject-style-" + std::to_string(p.style)));
        EXPECT_EQ(rgbAt(surface, p.x, p.y), p.expected) << p.what;
        // Every style must leave the line width at 1 after drawing.
        EXPECT_EQ(context.getLineWidth(), 1);
    }
}

// Two overlapping objects: object 0 covers x 30 to 60 and y 70 to 100, object 1 covers x 35 to 65
// and y 65 to 95, so (40, 80) lies in both.
TEST(KwPolyObjectViewTest, PressesSelectTheLowestIndexAndReportDrags)
{
    Arrays a;
    a.add(20, 10, 30, 30); // x 30..60, y 70..100
    a.add(25, 15, 30, 30); // overlaps
    Recorder listener;
    KwPolyObjectView view(kRect, &listener, 0, nullptr);
    a.bind(view);
    view.refreshObjects();
    CPoint p(40, 80);
    EXPECT_EQ(view.objectAt(p), 0);
    EXPECT_EQ(view.onMouseDown(p, kLButton | kShift), kMouseEventHandled);
    EXPECT_EQ(view.selectedObject, 0);
    CPoint q(45, 77);
    // The drag from (40, 80) to (45, 77) should report dx 5 and dy -3 in the second notification.
    EXPECT_EQ(view.onMouseMoved(q, kLButton), kMouseEventHandled);
    EXPECT_EQ(view.onMouseUp(q, 0), kMouseEventHandled);
    // One notification each for press, move and release.
    ASSERT_EQ(listener.calls.size(), 3u);
    EXPECT_EQ(listener.calls[0].pressed, 1.0f);
    EXPECT_EQ(listener.calls[0].shift, 1.0f);
    EXPECT_EQ(listener.calls[0].selected, 0.0f);
    EXPECT_EQ(listener.calls[1].dx, 5.0f);
    EXPECT_EQ(listener.calls[1].dy, -3.0f);
    EXPECT_EQ(listener.calls[2].pressed, 0.0f);
    // Release clears the selection back to -1.
    EXPECT_EQ(view.selectedObject, -1);

    CPoint edge(60, 100);
    // The corner (60, 100) is on both right and bottom edges of object 0 and still hits it.
    EXPECT_EQ(view.objectAt(edge), 0) << "edges count";
    CPoint second(62, 90);
    EXPECT_EQ(view.objectAt(second), 1);
    CPoint none(100, 20);
    EXPECT_EQ(view.onMouseDown(none, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(view.onMouseMoved(none, kLButton), kMouseEventNotHandled);

    // With selection off a press is not handled, but moves are still reported.
    view.selectionEnabled = false;
    EXPECT_EQ(view.onMouseDown(p, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(view.onMouseMoved(q, kLButton), kMouseEventHandled) << "moves report without a selection";
    EXPECT_EQ(view.onMouseUp(q, 0), kMouseEventHandled);
}

// The idle tick compares truncated integer entries, so it marks the view dirty only when one of
// them changes.
TEST(KwPolyObjectViewTest, IdleTickRedrawsOnlyWhenAnEntryChanges)
{
    Arrays a;
    a.add(20, 10, 30, 30);
    KwPolyObjectView view(kRect, nullptr, 0, nullptr);
    view.setDirty(false);
    view.updateView(nullptr);
    EXPECT_FALSE(view.isDirty()) << "nothing while the count is 0";
    a.bind(view);
    view.refreshObjects();
    view.setDirty(false);
    view.updateView(nullptr);
    EXPECT_FALSE(view.isDirty());
    // 20.7 truncates to 20, the same as before, whereas 21.0 gives a new entry.
    a.x[0] = 20.7f;
    view.updateView(nullptr);
    EXPECT_FALSE(view.isDirty()) << "the same integer";
    a.x[0] = 21.0f;
    view.updateView(nullptr);
    EXPECT_TRUE(view.isDirty());

    // setBounds writes the new width and height through these target pointers.
    float w = 0;
    float h = 0;
    view.widthTarget = &w;
    view.heightTarget = &h;
    CRect r(0, 0, 64, 48);
    view.setBounds(r);
    EXPECT_EQ(w, 64.0f);
    EXPECT_EQ(h, 48.0f);
}

// The stroke value acts as the object's alpha when useObjectAlpha is set; clipping at the view
// edges shifts the sheet column that is read.
TEST(KwPolyObjectViewTest, SoftwareCompositionClipsSpritesAndBlendsWithObjectAlpha)
{
    // Sheet 20 x 10: column c has blue c, opaque.
    CBitmap* sheet = alphaBitmap(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            sheet->getSurface()->setPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x));
    sheet->getSurface()->markDirty();
    Arrays a;
    // Five columns fall left of the view, so view column 0 reads sheet column 2 + 5 = 7; stroke
    // 128 is the alpha.
    a.add(-5, 0, 10, 4, 128, 2, 3);   // starts at x = -5: drawn from sheet column 7
    a.add(90, 96, 20, 20, 255, 0, 0); // clipped to the view's 10 x 4 corner
    KwPolyObjectView view(kRect, nullptr, 0, nullptr);
    view.offscreen = alphaBitmap(100, 100);
    view.spriteSheet = sheet;
    view.useObjectAlpha = true;
    a.bind(view);
    view.refreshObjects();
    view.renderObjects();
    // The view keeps a pointer to the sheet's pixel buffer after rendering.
    EXPECT_EQ(view.spritePixels, sheet->pixels());
    // (src x A + dst x (255 - s)) >> 8 with A = 128, dst 0: blue 7 -> 3, alpha 255 -> 127.
    EXPECT_EQ(pixelOf(view.offscreen, 0, 0), (127u << 24) | 3u);
    // View column 4 reads sheet column 11: 11 x 128 >> 8 = 5.
    EXPECT_EQ(pixelOf(view.offscreen, 4, 3), (127u << 24) | 5u);
    // Object 0 spans x -5 to 4 and rows 0 to 3, so (5, 0) and (0, 4) stay empty.
    EXPECT_EQ(pixelOf(view.offscreen, 5, 0), 0u);
    EXPECT_EQ(pixelOf(view.offscreen, 0, 4), 0u);
    // Object 1 is clipped to x 90 to 99 and y 96 to 99; pixel 99 reads sheet column 9: 9 x 255 >>
    // 8 = 8 and 255 x 255 >> 8 = 254.
    EXPECT_EQ(pixelOf(view.offscreen, 99, 99), (254u << 24) | 8u)
        << "column 9 of the sheet at A = 255: >> 8 drops a bit";
    EXPECT_EQ(pixelOf(view.offscreen, 89, 99), 0u);

    // A bitmap of another size gets nothing.
    KwPolyObjectView other(kRect, nullptr, 0, nullptr);
    other.offscreen = alphaBitmap(50, 50);
    other.spriteSheet = sheet;
    a.bind(other);
    other.refreshObjects();
    other.renderObjects();
    EXPECT_EQ(pixelOf(other.offscreen, 0, 0), 0u);

    // Drawing blits the composed bitmap.
    KwPixelSurface surface(120, 120);
    surface.clear(0xFFFFFFFFu);
    CDrawContext context(&surface);
    view.offscreenDirty = true;
    view.draw(&context);
    surface.writePng(snapshotPath("polyobject-composed"));
    EXPECT_FALSE(view.offscreenDirty);
    // Over white at alpha 254, white adds 255 x 1 / 255 = 1 to each channel: blue 8 + 1 = 9, red
    // and green 0 + 1 = 1.
    EXPECT_EQ(rgbAt(surface, 109, 109), rgb(1, 1, 9)) << "blended over white at alpha 254";
    sheet->forget();
}

// Two views share one offscreen bitmap and one pass record. The first draw of a redraw clears the
// bitmap, and the composed image is shown at the draw that brings drawnCount to viewCount.
TEST(KwPolyObjectViewTest, SharedPassClearsOnceAndShowsAfterTheLastView)
{
    CBitmap* sheet = alphaBitmap(4, 4, 0xFF0000FFu);
    CBitmap* shared = alphaBitmap(100, 100);
    KwPolyObjectPass pass;
    pass.viewCount = 2;
    pass.redrawStamp = 99; // the frame's counter is 0: the first draw starts a pass
    Arrays a;
    a.add(0, 0, 4, 4);
    Arrays b;
    b.add(10, 0, 4, 4);
    KwPolyObjectView first(kRect, nullptr, 0, nullptr);
    KwPolyObjectView second(kRect, nullptr, 0, nullptr);
    for (auto* v : {&first, &second})
    {
        v->offscreen = shared;
        // The views must not release the shared bitmap; the test releases it at the end.
        v->offscreenNotOwned = true;
        v->sharedPass = &pass;
        v->spriteSheet = sheet;
    }
    a.bind(first);
    b.bind(second);
    first.refreshObjects();
    second.refreshObjects();
    // A marker pixel that the first draw must clear.
    shared->getSurface()->setPixel(50, 50, 0xFFFFFFFFu);

    KwPixelSurface surface(120, 120);
    CDrawContext context(&surface);
    first.draw(&context);
    EXPECT_EQ(pass.drawnCount, 1u);
    EXPECT_EQ(pass.redrawStamp, 0u);
    EXPECT_EQ(pixelOf(shared, 50, 50), 0u) << "the first view cleared the bitmap";
    EXPECT_EQ(rgbAt(surface, 10, 10), 0u) << "nothing shown yet";
    second.draw(&context);
    EXPECT_EQ(pass.drawnCount, 2u);
    // Object 0 at x 0 lands on view column 10 and object 1 at x 10 lands on column 20; the opaque
    // blue 255 becomes 254 through the same >> 8.
    EXPECT_EQ(rgbAt(surface, 10, 10), rgb(0, 0, 254));
    EXPECT_EQ(rgbAt(surface, 20, 10), rgb(0, 0, 254));
    surface.clear(0);
    // Drawing again in the same redraw counts a third draw and shows nothing.
    first.draw(&context);
    EXPECT_EQ(pass.drawnCount, 3u) << "a second draw in the same redraw counts again";
    EXPECT_EQ(rgbAt(surface, 10, 10), 0u);
    shared->forget();
    sheet->forget();
}

TEST(KwPolyObjectViewTest, PixelOperationsGiveTheirExactValues)
{
    // blendPixel: half-transparent grey over opaque blue.
    uint32_t dst = 0xFF0000FFu;
    KwPolyObjectView::blendPixel(dst, 0x80404040u); // un-premultiplied 0x80 / 0x80 -> 127
    // colours: (127 x 128 + d x 127) >> 8; alpha: (255 x 127 + 128 x 128) >> 8 = 190
    const uint32_t alpha = dst >> 24;
    EXPECT_EQ(alpha, 190u);
    // The expected colours are the blended values premultiplied again by the resulting alpha 190.
    EXPECT_EQ((dst >> 16) & 255u, ((((127u * 128u) >> 8) & 255u) * 190u) >> 8);
    EXPECT_EQ(dst & 255u, ((((127u * 128u + 255u * 127u) >> 8) & 255u) * 190u) >> 8);

    KwPolyObjectView view(kRect, nullptr, 0, nullptr);
    view.offscreen = alphaBitmap(100, 100);
    // The stripe fills linear pixels 100 to 999, which in a 100-wide bitmap are rows 1 to 9; row 0
    // and row 10 stay clear.
    view.markTestStripe();
    EXPECT_EQ(pixelOf(view.offscreen, 99, 0), 0u);
    // Alpha 149, with red 244 and green 99 premultiplied by it.
    const uint32_t stripe = (149u << 24) | (((244u * 149u) >> 8) << 16) | (((99u * 149u) >> 8) << 8);
    EXPECT_EQ(pixelOf(view.offscreen, 0, 1), stripe) << "pixel 100";
    EXPECT_EQ(pixelOf(view.offscreen, 99, 9), stripe) << "pixel 999";
    EXPECT_EQ(pixelOf(view.offscreen, 0, 10), 0u) << "pixel 1000";
}

} // namespace KW_TEST_FILE_ID
