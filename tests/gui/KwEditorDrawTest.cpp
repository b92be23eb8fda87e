/*
 * Tests that the editor's draw call turns a rectangle given in top, left, bottom, right order into
 * a frame update rectangle in left, top, right, bottom order, with each pair of edges put in
 * order. A frame subclass records every update rectangle its drawRect receives. The tests also
 * check that the window's pending update region is consumed by the draw, and that nothing is drawn
 * once the frame window is gone.
 */
#include "KwGuiTestSupport.h"
#include "KwZoomTestSupport.h"

#include "framework/gui/KwFrameWindow.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

// The editor's draw paints the frame's views in the part of its window it is given.
namespace
{
class DrawRecordingFrame : public KwFrame
{
  public:
    using KwFrame::KwFrame;
    void drawRect(CDrawContext* context, const CRect& update) override
    {
        // The record is taken before the base class paints, so each call is logged even if
        // painting itself does nothing.
        drawn.push_back(update);
        KwFrame::drawRect(context, update);
    }
    std::vector<CRect> drawn;
};

using EditorDraw = EditorFixture;
} // namespace

TEST_F(EditorDraw, PaintsTheOrderedRectangleOfItsWindow)
{
    struct Case
    {
        ERect given;
        CRect painted;
    };
    const Case cases[] = {
        {ERect{0, 0, 525, 770}, CRect(0, 0, 770, 525)},
        {ERect{10, 20, 60, 120}, CRect(20, 10, 120, 60)},
        {ERect{60, 120, 10, 20}, CRect(20, 10, 120, 60)}, // each pair put in order
    };
    DrawRecordingFrame* recording = openFrame<DrawRecordingFrame>();
    HWND window = frame->getSystemWindow();
    EXPECT_EQ(GetWindow(host, GW_CHILD), window);
    for (const Case& c : cases)
    {
        // Empties any pending update region first, so the check after the draw shows the draw
        // itself validated the window.
        TakeUpdateRect(window, nullptr);
        recording->drawn.clear();
        ERect r = c.given;
        editor->draw(&r);
        ASSERT_FALSE(recording->drawn.empty());
        EXPECT_EQ(recording->drawn.back(), c.painted);
        EXPECT_FALSE(TakeUpdateRect(window, nullptr)) << "the window is painted";
    }
    // A null rectangle must be accepted and ignored.
    editor->draw(nullptr); // nothing to draw, nothing drawn
}

TEST_F(EditorDraw, WithoutAFrameWindowNothingIsDrawn)
{
    ERect r{0, 0, 525, 770};
    editor->draw(&r); // no frame yet
    DrawRecordingFrame* recording = openFrame<DrawRecordingFrame>();
    destroyFrameWindow(frame.get());
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    editor->draw(&r);
    EXPECT_TRUE(recording->drawn.empty());
}

} // namespace KW_TEST_FILE_ID
