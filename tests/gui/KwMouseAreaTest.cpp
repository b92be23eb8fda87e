/*
 * Checks that KwMouseArea calls its listener for each press, drag, release, wheel turn and hover
 * tick it handles, and what its public fields hold during that call. AreaListener copies those
 * fields into a Report on every valueChanged, so each test reads the whole sequence afterwards. A
 * fraction is the pointer's offset from the area's top-left corner divided by the area's width or
 * height, so fy grows downward.
 */
#include "framework/gui/KwMouseArea.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using MouseAreaTest = FrameFixture;

struct Report
{
    // All floats, so the 0/1 button and modifier flags compare directly with the area's fields and
    // can be summed at the release.
    float left, right, fx, fy, shift, control, wheel;
};

struct AreaListener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        auto* a = static_cast<KwMouseArea*>(c);
        reports.push_back(
            {a->leftDown, a->rightDown, a->fractionX, a->fractionY, a->shiftDown, a->controlDown, a->wheelDistance});
        // Every report also checks that the control's value mirrors fractionX.
        EXPECT_EQ(a->getValue(), a->fractionX);
    }
    std::vector<Report> reports;
};

// Presses are never clamped, drags are; the release keeps the fractions and clears the buttons.
TEST_F(MouseAreaTest, PressDragReleaseFractions)
{
    struct Row
    {
        CPoint press;
        long buttons;
        CPoint drag;
        bool clamp;
        Report atPress;
        Report atDrag;
    };
    // Area (0,50,100,90) is 100 by 40. Press (100,50) gives fx 100/100 = 1 and fy 0/40 = 0; the
    // clamped drag to (150,60) gives fx 1 and fy 10/40 = 0.25. In the unclamped row the drag to
    // (150,30) gives 1.5 and (30-50)/40 = -0.5.
    const Row rows[] = {
        {CPoint(100, 50), kLButton, CPoint(150, 60), true, {1, 0, 1.0f, 0.0f, 0, 0, 0}, {1, 0, 1.0f, 0.25f, 0, 0, 0}},
        {CPoint(0, 90),
         kRButton | kShift,
         CPoint(-20, 200),
         true,
         {0, 1, 0.0f, 1.0f, 1, 0, 0},
         {0, 1, 0.0f, 1.0f, 1, 0, 0}},
        {CPoint(50, 70),
         kLButton | kControl,
         CPoint(150, 30),
         false,
         {1, 0, 0.5f, 0.5f, 0, 1, 0},
         {1, 0, 1.5f, -0.5f, 0, 1, 0}},
    };
    for (const Row& row : rows)
    {
        AreaListener listener;
        KwMouseArea area(CRect(0, 50, 100, 90), &listener, 500, frame.get());
        area.clampToArea = row.clamp;
        CPoint p = row.press;
        // The first two rows press on the right and bottom edges, which still count as inside.
        ASSERT_EQ(area.onMouseDown(p, row.buttons), kMouseEventHandled);
        CPoint d = row.drag;
        EXPECT_EQ(area.onMouseMoved(d, row.buttons), kMouseEventHandled);
        EXPECT_EQ(area.onMouseUp(d, 0), kMouseEventHandled);
        // One report each for press, drag and release.
        ASSERT_EQ(listener.reports.size(), 3u);
        const Report* expected[] = {&row.atPress, &row.atDrag};
        for (int i = 0; i < 2; ++i)
        {
            const Report& got = listener.reports[static_cast<size_t>(i)];
            EXPECT_EQ(got.left, expected[i]->left);
            EXPECT_EQ(got.right, expected[i]->right);
            EXPECT_FLOAT_EQ(got.fx, expected[i]->fx);
            EXPECT_FLOAT_EQ(got.fy, expected[i]->fy);
            EXPECT_EQ(got.shift, expected[i]->shift);
            EXPECT_EQ(got.control, expected[i]->control);
        }
        const Report& last = listener.reports[2];
        // A zero sum means the release cleared every button and modifier flag.
        EXPECT_EQ(last.left + last.right + last.shift + last.control, 0.0f);
        EXPECT_FLOAT_EQ(last.fx, row.atDrag.fx);
        EXPECT_FALSE(area.pressed);
    }
}

// A move with a button down but no press on the area is handled yet reports nothing. A press just
// past the right edge, or any press with the mouse disabled, is refused.
TEST_F(MouseAreaTest, MovesWithoutPressAndOutsidePresses)
{
    AreaListener listener;
    KwMouseArea area(CRect(0, 0, 100, 40), &listener, 0, frame.get());
    CPoint p(10, 10);
    EXPECT_EQ(area.onMouseMoved(p, kLButton), kMouseEventHandled);
    CPoint out(101, 10);
    EXPECT_EQ(area.onMouseDown(out, kLButton), kMouseEventNotHandled);
    area.setMouseEnabled(false);
    EXPECT_EQ(area.onMouseDown(p, kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(MouseAreaTest, WheelReportsItsDistanceOnce)
{
    AreaListener listener;
    KwMouseArea area(CRect(0, 0, 100, 40), &listener, 0, frame.get());
    // Inside, the turn reports once with its distance, fx 25/100 = 0.25 and the shift flag;
    // outside it returns false and reports nothing.
    EXPECT_TRUE(area.onWheel(CPoint(25, 10), -2.0f, kShift));
    EXPECT_FALSE(area.onWheel(CPoint(125, 10), 1.0f, 0));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].wheel, -2.0f);
    EXPECT_EQ(listener.reports[0].fx, 0.25f);
    EXPECT_EQ(listener.reports[0].shift, 1.0f);
    EXPECT_EQ(area.wheelDistance, 0.0f);
}

// With trackHover each idle tick over the area reports, and leaving it reports exactly once more.
TEST_F(MouseAreaTest, HoverReports)
{
    AreaListener listener;
    // Made with new because addView hands the view to the frame.
    auto* area = new KwMouseArea(CRect(0, 0, 100, 40), &listener, 0, frame.get());
    frame->addView(area);
    area->trackHover = true;
    move(50, 20);
    area->updateView();
    area->updateView();
    // Leaving gives one last report whose fraction stays at 1.0 rather than 150/100. The second
    // tick outside adds nothing.
    move(150, 20);
    area->updateView();
    area->updateView();
    ASSERT_EQ(listener.reports.size(), 3u);
    EXPECT_EQ(listener.reports[0].fx, 0.5f);
    EXPECT_EQ(listener.reports[2].fx, 1.0f);
    EXPECT_FALSE(area->hoverInside);
}
} // namespace

} // namespace KW_TEST_FILE_ID
