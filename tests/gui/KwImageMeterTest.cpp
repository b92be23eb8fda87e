/*
 * Tests KwImage and KwLevelMeterPic inside FrameFixture, along with the mouse-margin helper and
 * KwControlGroups. Image cases check mouse handling, where updateView places the image from bound
 * shared floats, and what draw paints from a frame strip or a hover bitmap, read back with rgbAt
 * and frameAt. Meter cases put a reading in a KwShared<float> and call updateView to compute the
 * level. They then draw to see which strip frame is chosen and how the held peak falls from one
 * draw to the next. Group cases move members and show or hide them from one offset, scale and
 * visibility.
 */
#include "framework/gui/KwControlBinding.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwLevelMeterPic.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using ImageTest = FrameFixture;
using MeterTest = FrameFixture;

TEST_F(ImageTest, ConstructionAndMouse)
{
    BitmapPtr hoverPicture = makeSolid(20, 20, rgb(0, 200, 0));
    KwImage image(CRect(10, 10, 30, 30), nullptr, 0, frame.get(), nullptr, hoverPicture.get());
    // With no normal bitmap given, the hover picture is used as the bitmap.
    EXPECT_EQ(image.bitmap, hoverPicture.get());
    EXPECT_EQ(image.typeCode, KwControl::kTypeImage);
    EXPECT_FALSE(image.getMouseEnabled());
    EXPECT_EQ(image.xSource, KwImage::sharedZero());
    EXPECT_EQ(image.pictureRect, CRect(10, 10, 30, 30));
    CPoint inside(20, 20);
    // The mouse is off by default, so even a point inside misses and the press goes unhandled.
    EXPECT_FALSE(image.hitTest(inside));
    EXPECT_EQ(image.onMouseDown(inside, kLButton), kMouseEventNotHandled);
    image.takesMouse = true;
    // hitTest includes the right and bottom edges: (30, 30) hits a 10..30 rect, while (31, 30)
    // misses.
    EXPECT_TRUE(image.hitTest(CPoint(30, 30)));
    EXPECT_FALSE(image.hitTest(CPoint(31, 30)));
    EXPECT_EQ(image.onMouseDown(inside, kLButton), kMouseEventHandled);
}

// The idle tick places the image at its base moved by the truncated floats and widened by the size floats.
TEST_F(ImageTest, IdlePlacement)
{
    struct Row
    {
        float x, y, w, h;
        CRect placed;
    };
    const Row rows[] = {
        {10.7f, 0.0f, 0.0f, 0.0f, CRect(30, 20, 70, 40)},
        {0.0f, -3.2f, 0.0f, 0.0f, CRect(20, 17, 60, 37)},
        {0.0f, 0.0f, 5.0f, 0.0f, CRect(20, 20, 65, 40)},
        {2.5f, 1.0f, 2.5f, 4.0f, CRect(22, 21, 65, 45)},
    };
    for (const Row& row : rows)
    {
        KwImage image(CRect(20, 20, 60, 40), nullptr, 0, frame.get(), nullptr, nullptr);
        KwShared<float> x{row.x}, y{row.y}, w{row.w}, h{row.h};
        bindPosition(&image, &x, &y);
        image.widthSource = &w;
        image.heightSource = &h;
        image.updateView();
        EXPECT_EQ(image.getViewSize(), row.placed) << row.x << "," << row.y;
        // frozen stops updateView from moving the image, so storing 30 in x leaves the placement
        // as it was.
        image.frozen = true;
        x.store(30.0f);
        image.updateView();
        EXPECT_EQ(image.getViewSize(), row.placed);
    }
    KwImage still(CRect(20, 20, 60, 40), nullptr, 0, frame.get(), nullptr, nullptr);
    // With no position sources bound, updateView keeps the base rect.
    bindPosition(&still, nullptr, nullptr);
    still.updateView();
    EXPECT_EQ(still.getViewSize(), CRect(20, 20, 60, 40));
}

// A negative offset hides the image until its source brings it back; tiling repeats the same source part.
TEST_F(ImageTest, OffsetsAndTiles)
{
    BitmapPtr strip = makeStrip(16, 10, 3, true); // frames side by side: x 0..15 frame 0, 16..31 frame 1
    KwPixelSurface surface(60, 30);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    KwImage image(CRect(0, 0, 40, 10), nullptr, 0, frame.get(), strip.get(), nullptr);
    // A negative frame offset makes draw paint nothing, leaving the black background, which reads
    // as rgb 0.
    KwShared<float> fx{-1.0f};
    image.frameXSource = &fx;
    image.updateView();
    image.draw(&context);
    EXPECT_EQ(rgbAt(surface, 5, 5), 0u);
    // Offset 16 selects frame 1. With tileWidth 16 the 40-pixel image repeats that 16-pixel part,
    // so x 0..39 all show frame 1 and x 40, outside the image, stays black.
    fx.store(16.0f);
    image.updateView();
    EXPECT_EQ(image.frameX, 16);
    image.tileWidth = 16;
    image.draw(&context);
    for (int x : {0, 15, 16, 31, 32, 39})
        EXPECT_EQ(frameAt(surface, x, 5), 1) << x;
    EXPECT_EQ(rgbAt(surface, 40, 5), 0u);

    BitmapPtr normal = makeSolid(10, 10, rgb(0, 0, 250));
    BitmapPtr over = makeSolid(10, 10, rgb(250, 250, 0));
    KwImage hovering(CRect(50, 20, 60, 30), nullptr, 0, frame.get(), normal.get(), over.get());
    CPoint p(55, 25);
    hovering.draw(&context);
    EXPECT_EQ(rgbAt(surface, 55, 25), rgb(0, 0, 250));
    // Entering shows the hover bitmap and exiting brings back the normal one; each draw paints
    // whichever is current.
    hovering.onMouseEntered(p, 0);
    hovering.draw(&context);
    EXPECT_EQ(rgbAt(surface, 55, 25), rgb(250, 250, 0));
    hovering.onMouseExited(p, 0);
    hovering.draw(&context);
    EXPECT_EQ(rgbAt(surface, 55, 25), rgb(0, 0, 250));
}

// The frame shown: sqrt of the reading spread over the knee, the cap of 1.414, and the peak falling by 0.055 a draw.
TEST_F(MeterTest, FramesAndPeakFall)
{
    BitmapPtr strip = makeStrip(4, 10, 35);
    struct Row
    {
        float reading;
        int32_t knee;
        float level;
        int32_t frame;
    };
    const Row rows[] = {
        {0.25f, 35, 0.5f, 17}, {1.0f, 35, 1.0f, 34}, {4.0f, 35, 1.414f, 34},
        {0.0f, 35, 0.0f, 0},   {1.0f, 30, 1.0f, 30}, {1.21f, 30, 1.1f, 31},
    };
    for (const Row& row : rows)
    {
        KwShared<float> source{row.reading};
        KwLevelMeterPic meter(CRect(0, 0, 4, 10), nullptr, 0, frame.get(), strip.get(), 35, &source);
        meter.unityFrame = row.knee;
        // currentFrame -1 matches no frame, so the next draw must choose and paint one.
        meter.currentFrame = -1;
        meter.updateView();
        EXPECT_NEAR(meter.level, row.level, 1e-6) << row.reading;
        // Here updateView takes the reading, leaving 0 in the source.
        EXPECT_EQ(source.load(), 0.0f);
        KwPixelSurface surface(4, 10);
        CDrawContext context(&surface);
        meter.draw(&context);
        EXPECT_EQ(meter.currentFrame, row.frame) << row.reading;
        EXPECT_EQ(frameAt(surface, 1, 5), row.frame);
    }

    KwShared<float> source{1.0f};
    KwLevelMeterPic meter(CRect(0, 0, 4, 10), nullptr, 0, frame.get(), strip.get(), 35, &source);
    meter.updateView();
    KwPixelSurface surface(4, 10);
    CDrawContext context(&surface);
    meter.draw(&context);
    EXPECT_EQ(meter.currentFrame, 34);
    source.store(0.0f);
    meter.updateView(); // level 0, the peak holds at 1
    EXPECT_EQ(meter.level, 0.0f);
    std::vector<int32_t> shown;
    // After the level drops to 0, each draw lowers the peak by 0.055: trunc(35 x 0.945) = 33, then
    // trunc(35 x 0.89) = 31. About 19 draws bring the peak to 0, so 20 draws end on frame 0.
    for (int i = 0; i < 20; ++i)
    {
        meter.draw(&context);
        shown.push_back(meter.currentFrame);
    }
    EXPECT_EQ(shown[0], static_cast<int32_t>(35 * (1.0f - 0.055f)));
    EXPECT_EQ(shown[1], static_cast<int32_t>(35 * (1.0f - 0.055f - 0.055f)));
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(meter.peak, 0.0f);
}

TEST_F(MeterTest, UnchangedFrameKeepsCollecting)
{
    BitmapPtr strip = makeStrip(4, 10, 35);
    KwShared<float> source{0.25f};
    KwLevelMeterPic meter(CRect(0, 0, 4, 10), nullptr, 0, frame.get(), strip.get(), 35, &source);
    meter.currentFrame = 17; // trunc(35 x 0.5)
    meter.setDirty(false);
    // The computed frame equals currentFrame, so the reading stays in the source (still 0.25) and
    // the meter is not marked dirty.
    meter.updateView();
    EXPECT_EQ(source.load(), 0.25f);
    EXPECT_FALSE(meter.isDirty());
    source.store(-1.0f); // a negative reading is silence
    meter.currentFrame = 5;
    meter.updateView();
    EXPECT_EQ(meter.level, 0.0f);
}

TEST_F(ImageTest, MouseMarginsAndGroups)
{
    KwControl control(CRect(100, 100, 140, 140), nullptr, 0, frame.get(), nullptr);
    // Passing kSameMargin for right and bottom repeats 5, so each side grows by 5 to (95, 95, 145,
    // 145). The view size is unchanged; only the mouse area grows.
    setMouseMargins(&control, 5, 5, kSameMargin, kSameMargin);
    EXPECT_EQ(control.getMouseableArea(), CRect(95, 95, 145, 145));
    EXPECT_EQ(control.getViewSize(), CRect(100, 100, 140, 140));
    // The order is left, top, right, bottom: 100 - 1, 100 - 2, 140 + 3, 140 + 4.
    setMouseMargins(&control, 1, 2, 3, 4);
    EXPECT_EQ(control.getMouseableArea(), CRect(99, 98, 143, 144));

    auto* a = new KwControl(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), nullptr);
    frame->addView(a);
    KwControlGroup group;
    group.scaleX = 2.0f;
    group.scaleY = 3.0f;
    group.members.push_back({a, 5, 6});
    KwControlGroups groups;
    groups.addControlGroup(&group);
    // Adding the same group twice keeps one entry.
    groups.addControlGroup(&group);
    EXPECT_EQ(groups.groups().size(), 1u);
    // Worked example: left = offset 5 + x 10.5 x scale 2 = 26, and top = 6 + 2 x 3 = 12. The size
    // stays 10 x 10, and visibility 1 shows the member.
    KwControlGroups::setGroupState(&group, 10.5f, 2.0f, 1.0f);
    EXPECT_EQ(a->getViewSize(), CRect(26, 12, 36, 22));
    EXPECT_TRUE(a->isVisible());
    KwControlGroups::setGroupState(&group, 10.5f, 2.0f, 0.0f);
    EXPECT_FALSE(a->isVisible());
    a->moveTo(CRect(0, 0, 10, 10));
    KwControlGroups::setGroupState(&group, 10.5f, 2.0f, -1.0f); // nothing changes
    EXPECT_EQ(a->getViewSize(), CRect(0, 0, 10, 10));
    // The negative visibility left the stored value at its previous 0.
    EXPECT_EQ(group.visibility, 0.0f);
    groups.refreshControlGroups(); // moves even when x and y are unchanged
    EXPECT_EQ(a->getViewSize(), CRect(26, 12, 36, 22));
    // Only the member list is emptied; the group itself stays registered.
    groups.clearControlGroupMembers();
    EXPECT_TRUE(group.members.empty());
}
} // namespace

} // namespace KW_TEST_FILE_ID
