/*
 * Tests for two scroll controls, drawn into pixel surfaces and driven by press and drag helpers.
 * KwScrollbarX can work standalone, where the thumb's length and place follow the float zoom and
 * position values it points to. It can also be attached to a view, where the view's content height
 * sets the thumb length and the control pages or drags a position between 0 and 1. KwScrollXY
 * changes one of two float pairs as the mouse moves. Every test points the controls at its own
 * floats before drawing or pressing, then reads back pixels, values, listener counts and dirty
 * flags.
 */
#include "framework/gui/views/KwScrollXY.h"
#include "framework/gui/views/KwScrollbarX.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Counts valueChanged calls, so a test can check that one gesture notifies exactly once.
struct CountingListener : CControlListener
{
    void valueChanged(CControl*) override { ++changes; }
    int changes = 0;
};

// A view whose content height the test sets, counting the wheel events it gets and where.
class TallView : public KwControl
{
  public:
    // content is the scrollable height the scrollbar asks for through getContentHeight, while the
    // view's own rectangle gives the visible height.
    TallView(const CRect& r, double content) : KwControl(r, nullptr, 0, nullptr, nullptr), content(content) {}
    CCoord getContentHeight() override { return content; }
    // Records the forwarded wheel event and reports it as handled. The using line after it keeps
    // KwControl's other onWheel overloads visible, since declaring an override would otherwise
    // hide them.
    bool onWheel(const CPoint& where, const float& distance, const long&) override
    {
        lastWheel = where;
        lastDistance = distance;
        ++wheels;
        return true;
    }
    using KwControl::onWheel;
    double content;
    CPoint lastWheel;
    float lastDistance = 0;
    int wheels = 0;
};

// The thumb's extent on row y of a surface: first and one-past-last column of the thumb colour.
std::pair<int, int> thumbColumns(const KwPixelSurface& s, int y, uint32_t colour)
{
    // Both stay -1 when no column matches, so the returned pair is then {-1, 0}.
    int first = -1;
    int last = -1;
    for (int x = 0; x < s.width(); ++x)
        if (rgbAt(s, x, y) == colour)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last + 1};
}
} // namespace

struct StandaloneThumbCase
{
    float zoom;
    float position;
    int thumbLeft;
    int thumbRight;
};

TEST(KwScrollbarXTest, StandaloneThumbFollowsZoomAndPosition)
{
    // The bar is 100 pixels wide at x 10, and thumb columns are counted from its left edge. The
    // cases fit a 98-column track (1..99). At zoom 0.5 the thumb is 51 wide, so position 1 puts it
    // at 48..99 and position 0.5 at 24..75, about halfway along the 47 spare columns.
    const StandaloneThumbCase cases[] = {
        {0.0f, 0.0f, 1, 99},  // full-length thumb: 1 + 98
        {1.0f, 0.0f, 1, 6},   // the shortest thumb, 5 pixels
        {0.0f, 1.0f, 1, 99},  // nowhere to move
        {0.5f, 1.0f, 48, 99}, // T = 51, its right end at 99
        {0.5f, 0.5f, 24, 75},
    };
    for (const auto& c : cases)
    {
        KwPixelSurface surface(120, 30);
        CDrawContext context(&surface);
        float zoom = c.zoom;
        float position = c.position;
        KwScrollbarX bar(CRect(10, 5, 110, 17), nullptr, 0, nullptr, nullptr);
        bar.zoomValue = &zoom;
        bar.positionValue = &position;
        bar.primaryColour = CColor{200, 0, 0, 255};
        bar.secondaryColour = CColor{0, 0, 200, 255};
        bar.draw(&context);
        // Row 11 lies inside the bar's height of 5..17, away from the outline rows.
        const auto [left, right] = thumbColumns(surface, 11, rgb(200, 0, 0));
        EXPECT_EQ(left, 10 + c.thumbLeft) << c.zoom << " " << c.position;
        EXPECT_EQ(right, 10 + c.thumbRight) << c.zoom << " " << c.position;
        // Outline and track around the thumb.
        EXPECT_EQ(rgbAt(surface, 10, 5), rgb(0, 0, 200));
        EXPECT_EQ(rgbAt(surface, 109, 16), rgb(0, 0, 200));
        // The track colour (190 grey) can only be seen just after the thumb when the thumb stops
        // short of the track's end.
        if (c.thumbRight < 99)
        {
            EXPECT_EQ(rgbAt(surface, 10 + c.thumbRight, 11), rgb(190, 190, 190));
        }
        if (c.zoom == 0.5f && c.position == 0.5f)
            surface.writePng(snapshotPath("scrollbar-standalone"));
    }
}

struct StandaloneDragCase
{
    int dx;
    int dy;
    float zoomBefore;
    float positionBefore;
    bool zoomByDrag;
    float zoomAfter;
    float positionAfter;
};

TEST(KwScrollbarXTest, StandaloneDragMovesPositionAndZoom)
{
    // The cases show 0.005 per pixel. Moving 20 pixels right adds 0.1 to position, and 20 down
    // adds 0.1 to zoom. Zoom 0.9 + 0.1 stops at 0.98, and moving left or up clamps the values at
    // 0.
    const StandaloneDragCase cases[] = {
        {20, 0, 0.0f, 0.0f, true, 0.0f, 0.1f},  {0, 20, 0.0f, 0.0f, true, 0.1f, 0.0f},
        {0, 20, 0.9f, 0.0f, true, 0.98f, 0.0f}, // never beyond maxZoom
        {0, -40, 0.1f, 0.0f, true, 0.0f, 0.0f}, // never below 0
        {-40, 0, 0.0f, 0.1f, true, 0.0f, 0.0f}, // position clamped at 0
        {400, 0, 0.0f, 0.5f, true, 0.0f, 1.0f}, // and at 1
        {0, 20, 0.2f, 0.0f, false, 0.2f, 0.0f}, // zoom stays without zoomByDrag
    };
    for (const auto& c : cases)
    {
        CountingListener listener;
        float zoom = c.zoomBefore;
        float position = c.positionBefore;
        KwScrollbarX bar(CRect(0, 0, 100, 12), &listener, 0, nullptr, nullptr);
        bar.zoomValue = &zoom;
        bar.positionValue = &position;
        bar.zoomByDrag = c.zoomByDrag;
        // The press in the bar's middle (50, 6) starts the drag, and the following move is
        // measured from it.
        ASSERT_EQ(press(bar, 50, 6), kMouseEventHandled);
        EXPECT_TRUE(bar.dragging);
        EXPECT_EQ(drag(bar, 50 + c.dx, 6 + c.dy), kMouseEventHandled);
        EXPECT_NEAR(zoom, c.zoomAfter, 1e-5f) << c.dx << "," << c.dy;
        EXPECT_NEAR(position, c.positionAfter, 1e-5f) << c.dx << "," << c.dy;
        EXPECT_EQ(listener.changes, 1);
        CPoint p(0, 0);
        // After mouse up the drag ends, so the later move is refused and changes nothing.
        bar.onMouseUp(p, 0);
        EXPECT_FALSE(bar.dragging);
        EXPECT_EQ(drag(bar, 90, 6), kMouseEventNotHandled);
    }
}

TEST(KwScrollbarXTest, PressOutsideOrHiddenIsNotHandled)
{
    float zoom = 0;
    float position = 0;
    KwScrollbarX bar(CRect(0, 0, 100, 12), nullptr, 0, nullptr, nullptr);
    bar.zoomValue = &zoom;
    bar.positionValue = &position;
    EXPECT_EQ(press(bar, 100, 6), kMouseEventNotHandled);
    EXPECT_FALSE(bar.dragging);
    bar.setVisible(false);
    EXPECT_EQ(press(bar, 50, 6), kMouseEventNotHandled);
}

struct AttachedThumbCase
{
    double content;
    bool bitmaps;
    int length;
};

TEST(KwScrollbarXTest, AttachedThumbLengthFromContent)
{
    // The view is 200 high. Content of 1000 gives 200 x 200 / 1000 = 40. Content of 100000 would
    // give 0.4, which is raised to 15, or to 12 when the three pieces are used. Content of 200 or
    // less gives the whole track.
    const AttachedThumbCase cases[] = {
        {1000.0, false, 40}, {100000.0, false, 15}, {100000.0, true, 4 + 3 + 5}, // the three thumb pieces together
        {200.0, false, 200},                                                     // content fits: the whole track
        {50.0, false, 200},
    };
    for (const auto& c : cases)
    {
        TallView view(CRect(0, 0, 100, 200), c.content);
        float position = 0;
        KwScrollbarX bar(CRect(100, 0, 114, 200), nullptr, 0, nullptr, nullptr);
        bar.attachedView = &view;
        bar.positionValue = &position;
        if (c.bitmaps)
        {
            bar.thumbTopBitmap = new CBitmap(12, 4);
            bar.thumbMiddleBitmap = new CBitmap(12, 3);
            bar.thumbBottomBitmap = new CBitmap(12, 5);
        }
        EXPECT_EQ(bar.thumbLength(), c.length) << c.content;
        if (c.bitmaps)
        {
            // forget drops the test's reference to each piece once thumbLength has been checked.
            bar.thumbTopBitmap->forget();
            bar.thumbMiddleBitmap->forget();
            bar.thumbBottomBitmap->forget();
        }
    }
}

TEST(KwScrollbarXTest, AttachedThumbDrawnWhiteAtItsPosition)
{
    TallView view(CRect(0, 0, 100, 200), 1000.0);
    float position = 0.5f;
    KwScrollbarX bar(CRect(100, 0, 114, 200), nullptr, 0, nullptr, nullptr);
    bar.attachedView = &view;
    bar.positionValue = &position;
    KwPixelSurface surface(120, 200);
    CDrawContext context(&surface);
    bar.draw(&context);
    EXPECT_EQ(bar.thumbStart, 80); // (200 - 40) x 0.5
    EXPECT_EQ(bar.thumbEnd, 120);
    EXPECT_EQ(rgbAt(surface, 101, 80), rgb(255, 255, 255));
    EXPECT_EQ(rgbAt(surface, 112, 119), rgb(255, 255, 255));
    EXPECT_NE(rgbAt(surface, 100, 100), rgb(255, 255, 255)); // one pixel in on each side
    EXPECT_NE(rgbAt(surface, 113, 100), rgb(255, 255, 255));
    EXPECT_NE(rgbAt(surface, 105, 79), rgb(255, 255, 255));
    EXPECT_NE(rgbAt(surface, 105, 120), rgb(255, 255, 255));
    surface.writePng(snapshotPath("scrollbar-attached"));

    // The idle tick notices a position the last drawing did not show.
    bar.setDirty(false);
    bar.updateView();
    EXPECT_FALSE(bar.isDirty());
    // Only a position different from the drawn 0.5 makes the next updateView mark the bar dirty.
    position = 0.0f;
    bar.updateView();
    EXPECT_TRUE(bar.isDirty());
}

TEST(KwScrollbarXTest, AttachedThumbFromThreePieces)
{
    // 200 over 1000: a 40-pixel thumb at 0..40 of a bar at y = 10; top 4 red, middle tiles 6 green, bottom 5 blue.
    TallView view(CRect(0, 10, 100, 210), 1000.0);
    float position = 0.0f;
    KwScrollbarX bar(CRect(100, 10, 114, 210), nullptr, 0, nullptr, nullptr);
    bar.attachedView = &view;
    bar.positionValue = &position;
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const int heights[3] = {4, 6, 5};
    CBitmap* pieces[3];
    for (int i = 0; i < 3; ++i)
    {
        pieces[i] = new CBitmap(12, heights[i]);
        pieces[i]->getSurface()->clear(colours[i]);
    }
    bar.thumbTopBitmap = pieces[0];
    bar.thumbMiddleBitmap = pieces[1];
    bar.thumbBottomBitmap = pieces[2];
    KwPixelSurface surface(120, 220);
    CDrawContext context(&surface);
    bar.draw(&context);
    surface.writePng(snapshotPath("scrollbar-bitmap-thumb"));
    EXPECT_EQ(bar.thumbStart, 10);
    EXPECT_EQ(bar.thumbEnd, 50);
    // Rows are in surface coordinates. The thumb covers 10..49: red for 10..13, then green tiled
    // over the 31 rows 14..44 between the end pieces, then blue for 45..49. Row 50 is already past
    // the thumb.
    const struct
    {
        int y;
        uint32_t colour;
    } rows[] = {{10, rgb(255, 0, 0)}, {13, rgb(255, 0, 0)}, {14, rgb(0, 255, 0)},
                {44, rgb(0, 255, 0)}, {45, rgb(0, 0, 255)}, {49, rgb(0, 0, 255)}};
    for (const auto& r : rows)
        EXPECT_EQ(rgbAt(surface, 106, r.y), r.colour) << r.y;
    EXPECT_NE(rgbAt(surface, 106, 50), rgb(0, 0, 255));
    for (CBitmap* b : pieces)
        b->forget();
}

TEST(KwScrollbarXTest, AttachedContentThatFitsIgnoresClicksAndDrawsNothing)
{
    TallView view(CRect(0, 0, 100, 200), 150.0);
    float position = 0.0f;
    CountingListener listener;
    KwScrollbarX bar(CRect(100, 0, 114, 200), &listener, 0, nullptr, nullptr);
    bar.attachedView = &view;
    bar.positionValue = &position;
    // Content of 150 is less than the 200-pixel track. The press is accepted without asking for
    // moves or release, leaves position at 0 and notifies nothing.
    EXPECT_EQ(press(bar, 105, 150), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FALSE(bar.dragging);
    EXPECT_EQ(position, 0.0f);
    EXPECT_EQ(listener.changes, 0);
    KwPixelSurface surface(120, 200);
    CDrawContext context(&surface);
    bar.draw(&context);
    // No sampled row shows the white thumb colour.
    for (int y = 0; y < 200; y += 10)
        EXPECT_NE(rgbAt(surface, 105, y), rgb(255, 255, 255));
}

struct PageCase
{
    float before;
    int y;
    bool keepDrag;
    float after;
    CMouseEventResult answer;
    bool dragging;
};

TEST(KwScrollbarXTest, AttachedClicksBesideTheThumbPage)
{
    // 200 pixels over 1000 of content: a 40-pixel thumb, a page of 0.2.
    const PageCase cases[] = {
        {0.0f, 150, false, 0.2f, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false},
        {0.5f, 10, false, 0.3f, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false},
        {0.1f, 2, false, 0.0f, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false},   // not below 0
        {0.9f, 199, false, 1.0f, kMouseDownEventHandledButDontNeedMovedOrUpEvents, false}, // not above 1
        {0.0f, 150, true, 0.2f, kMouseEventHandled, true},
        {0.0f, 20, false, 0.0f, kMouseEventHandled, true}, // on the thumb: a drag starts
        {0.0f, 40, false, 0.0f, kMouseEventHandled, true}, // its bottom row counts
    };
    // Every press is at x 106. At position 0 the thumb covers 0..40, so y 150 below it pages by
    // +0.2. At 0.5 the thumb is at 80..120, so y 10 above it pages back to 0.3. At 0.1 the thumb
    // is at 16..56, so paging up clamps at 0. keepDragAfterPage makes a paging press keep getting
    // moves.
    for (const auto& c : cases)
    {
        TallView view(CRect(0, 0, 100, 200), 1000.0);
        CountingListener listener;
        float position = c.before;
        KwScrollbarX bar(CRect(100, 0, 114, 200), &listener, 0, nullptr, nullptr);
        bar.attachedView = &view;
        bar.positionValue = &position;
        bar.keepDragAfterPage = c.keepDrag;
        view.setDirty(false);
        EXPECT_EQ(press(bar, 106, c.y), c.answer) << c.before << " " << c.y;
        EXPECT_NEAR(position, c.after, 1e-5f) << c.before << " " << c.y;
        EXPECT_EQ(bar.dragging, c.dragging);
        // Presses on the thumb (y 20 and y 40) leave position, listener and view alone. Every
        // paging press notifies once and marks the view dirty.
        const bool paged = c.after != c.before || c.y > 40;
        EXPECT_EQ(listener.changes, paged ? 1 : 0);
        EXPECT_EQ(view.isDirty(), paged);
    }
}

TEST(KwScrollbarXTest, AttachedThumbDragFollowsTheMouse)
{
    TallView view(CRect(0, 0, 100, 200), 1000.0);
    CountingListener listener;
    float position = 0.0f;
    KwScrollbarX bar(CRect(100, 0, 114, 200), &listener, 0, nullptr, nullptr);
    bar.attachedView = &view;
    bar.positionValue = &position;
    // Pressing the thumb at y 20 grabs it, and later moves are measured from that point.
    ASSERT_EQ(press(bar, 106, 20), kMouseEventHandled);
    // Travel is 160 pixels: 40 pixels down is a quarter.
    EXPECT_EQ(drag(bar, 106, 60), kMouseEventHandled);
    EXPECT_NEAR(position, 0.25f, 1e-5f);
    // y 500 is far past the track, so position clamps to 1. Each of the two moves notifies once,
    // giving two changes.
    EXPECT_EQ(drag(bar, 106, 500), kMouseEventHandled);
    EXPECT_EQ(position, 1.0f);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_TRUE(view.isDirty());
}

TEST(KwScrollbarXTest, WheelGoesToTheAttachedView)
{
    TallView view(CRect(10, 20, 100, 200), 1000.0);
    KwScrollbarX bar(CRect(100, 20, 114, 200), nullptr, 0, nullptr, nullptr);
    // With no attached view the wheel event is refused.
    EXPECT_FALSE(bar.onWheel(CPoint(105, 50), 1.0f, 0)); // nothing attached
    bar.attachedView = &view;
    // The view gets the distance unchanged and the point that the asserts check (11, 21), and the
    // bar returns the view's handled answer.
    EXPECT_TRUE(bar.onWheel(CPoint(105, 50), -2.0f, 0));
    EXPECT_EQ(view.wheels, 1);
    EXPECT_EQ(view.lastWheel.x, 11);
    EXPECT_EQ(view.lastWheel.y, 21);
    EXPECT_EQ(view.lastDistance, -2.0f);
    // A point outside the bar's rectangle is not passed on, so the view's count stays at one.
    EXPECT_FALSE(bar.onWheel(CPoint(50, 50), 1.0f, 0)); // outside the bar
    EXPECT_EQ(view.wheels, 1);
}

struct PadCase
{
    long buttons;
    int dx;
    int dy;
    float first[2];
    float second[2];
    float limits[2];
    float firstAfter[2];
    float secondAfter[2];
};

TEST(KwScrollXYTest, DragChangesOnePairByHalfAPercentPerPixel)
{
    // The left button moves the first pair and the right button the second, and 10 pixels make
    // 0.05. Limits cap the second pair, so 0.25 stops at 0.22 and 0.21. A move of -100, 300 pulls
    // the first pair to 0 and 1, so values stay within 0..limit.
    const PadCase cases[] = {
        {kLButton, 10, 10, {0.1f, 0.1f}, {0.2f, 0.2f}, {1, 1}, {0.15f, 0.15f}, {0.2f, 0.2f}},
        {kRButton, 10, 10, {0.1f, 0.1f}, {0.2f, 0.2f}, {1, 1}, {0.1f, 0.1f}, {0.25f, 0.25f}},
        {kRButton, 10, 10, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.22f, 0.21f}, {0.1f, 0.1f}, {0.22f, 0.21f}},
        {kLButton, -100, 300, {0.1f, 0.9f}, {0, 0}, {1, 1}, {0.0f, 1.0f}, {0, 0}},
    };
    for (const auto& c : cases)
    {
        CountingListener listener;
        float fx = c.first[0], fy = c.first[1], sx = c.second[0], sy = c.second[1];
        KwScrollXY pad(CRect(0, 0, 14, 12), &listener, 2, nullptr, nullptr);
        pad.firstX = &fx;
        pad.firstY = &fy;
        pad.secondX = &sx;
        pad.secondY = &sy;
        pad.secondLimitX = c.limits[0];
        pad.secondLimitY = c.limits[1];
        // Setting lastMouse to (5, 5) makes the drag delta exactly (dx, dy) without a press.
        // Afterwards lastMouse holds the new mouse point.
        pad.lastMouse[0] = 5;
        pad.lastMouse[1] = 5;
        EXPECT_EQ(drag(pad, 5 + c.dx, 5 + c.dy, c.buttons), kMouseEventHandled);
        EXPECT_NEAR(fx, c.firstAfter[0], 1e-5f);
        EXPECT_NEAR(fy, c.firstAfter[1], 1e-5f);
        EXPECT_NEAR(sx, c.secondAfter[0], 1e-5f);
        EXPECT_NEAR(sy, c.secondAfter[1], 1e-5f);
        EXPECT_EQ(pad.lastMouse[0], 5 + c.dx);
        EXPECT_EQ(listener.changes, 1);
    }
}

TEST(KwScrollXYTest, DrawsOutlineAndInside)
{
    KwPixelSurface surface(30, 30);
    CDrawContext context(&surface);
    context.setFillColor(CColor{255, 255, 255, 255});
    context.fillRect(CRect(0, 0, 30, 30));
    KwScrollXY pad(CRect(5, 5, 19, 17), nullptr, 2, nullptr, nullptr);
    pad.primaryColour = CColor{0, 0, 0, 255};
    pad.secondaryColour = CColor{60, 60, 60, 0};
    pad.draw(&context);
    // The 14 x 12 pad at (5, 5) covers columns 5..18 and rows 5..16. Edge pixels show the primary
    // colour, and inner pixels show the secondary colour's RGB even though its alpha is 0. Point
    // (19, 17) lies outside the pad.
    EXPECT_EQ(rgbAt(surface, 5, 5), rgb(0, 0, 0));
    EXPECT_EQ(rgbAt(surface, 18, 16), rgb(0, 0, 0));
    EXPECT_EQ(rgbAt(surface, 6, 6), rgb(60, 60, 60));
    EXPECT_EQ(rgbAt(surface, 17, 15), rgb(60, 60, 60));
    EXPECT_NE(rgbAt(surface, 19, 17), rgb(0, 0, 0));
    surface.writePng(snapshotPath("scroll-pad"));
}

} // namespace KW_TEST_FILE_ID
