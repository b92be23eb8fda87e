/*
 * Renders a panel of skin-backed widgets (two knobs, a toggle button, a level meter, a link, a
 * stepped strip display and a text readout) onto an off-screen pixel surface. It then checks that
 * each widget shows the strip frame its bound value selects. The fixture creates the skin bitmaps
 * before each test and releases them until their use count is zero afterwards. showsFrame draws
 * the expected frame into a reference surface and compares it pixel for pixel. After the first
 * draw, a button click and a held link press are replayed and the frame is redrawn, so the pressed
 * states are checked on the same surface.
 */
#include "framework/gui/KwButton.h"
#include "framework/gui/KwControlBinding.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwLevelMeterPic.h"
#include "framework/gui/KwLinks.h"
#include "framework/gui/KwSkinBitmaps.h"
#include "framework/gui/KwValueFormatters.h"
#include "skin/KwSkinTable.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
struct WidgetPanelTest : FrameFixture
{
    void SetUp() override
    {
        FrameFixture::SetUp();
        KwSkinBitmaps::createBitmaps();
    }
    void TearDown() override
    {
        FrameFixture::TearDown();
        // Releases until the count reaches zero rather than once, so references taken during the
        // test do not carry over into the next test.
        while (KwSkinBitmaps::useCount() > 0)
            KwSkinBitmaps::releaseBitmaps();
    }
};

// True when the surface at (x, y) shows the bitmap's frame `frame` (frames stacked from the top, each frameHeight
// high) pixel for pixel over w x h.
::testing::AssertionResult showsFrame(const KwPixelSurface& s, int x, int y, CBitmap* bitmap, int w, int h,
                                      int frameHeight, int frame)
{
    KwPixelSurface reference(w, h);
    CDrawContext context(&reference);
    // The source offset selects a frame by its top row; frame 88 of a strip whose frames are kh
    // high starts at y = 88 x kh, and the w x h destination copies just that one frame.
    bitmap->draw(&context, CRect(0, 0, w, h), CPoint(0, frame * frameHeight));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (rgbAt(s, x + i, y + j) != rgbAt(reference, i, j))
                return ::testing::AssertionFailure() << "differs at " << i << "," << j << " of frame " << frame;
    return ::testing::AssertionSuccess();
}

// A panel of widgets drawn from the skin: each shows the skin frame its value selects.
TEST_F(WidgetPanelTest, PanelOfWidgets)
{
    const KwSkinEntry* knobEntry = kwSkinEntry(1050);
    const KwSkinEntry* buttonEntry = kwSkinEntry(1082);
    const KwSkinEntry* meterEntry = kwSkinEntry(1075);
    const KwSkinEntry* linkEntry = kwSkinEntry(1076);
    const KwSkinEntry* numbersEntry = kwSkinEntry(1167);
    // Stops before building anything if an entry is missing, because every rectangle below reads
    // width and frameHeight from these entries.
    ASSERT_TRUE(knobEntry && buttonEntry && meterEntry && linkEntry && numbersEntry);
    CBitmap* knobStrip = KwSkinBitmaps::getBitmap(1050);
    CBitmap* buttonStrip = KwSkinBitmaps::getBitmap(1082);
    CBitmap* meterStrip = KwSkinBitmaps::getBitmap(1075);
    CBitmap* linkStrip = KwSkinBitmaps::getBitmap(1076);
    CBitmap* numbers = KwSkinBitmaps::getBitmap(1167);

    const int kh = knobEntry->frameHeight();
    KwShared<float> knobValue{0.7f};
    KwShared<float> tempoDefault{5.0f}; // a stored default above the range
    auto* knob = new KwKnob(CRect(10, 10, 10 + knobEntry->width, 10 + kh), nullptr, 1, frame.get(), knobStrip, kh,
                            knobEntry->frames, 0.5f);
    bindFloat(knob, &knobValue, 1.0f, 0.0f);
    auto* tempoKnob = new KwKnob(CRect(60, 10, 60 + knobEntry->width, 10 + kh), nullptr, 2, frame.get(), knobStrip, kh,
                                 knobEntry->frames, 0.5f);
    bindFloat(tempoKnob, &tempoDefault, 1.0f, 0.0f);

    const int bh = buttonEntry->frameHeight();
    auto* button = new KwButton(CRect(110, 10, 110 + buttonEntry->width, 10 + bh), nullptr, 3, frame.get(), nullptr,
                                true, KwButton::kToggle);
    button->setBackground(buttonStrip);

    const int mh = meterEntry->frameHeight();
    KwShared<float> level{0.25f};
    auto* meter = new KwLevelMeterPic(CRect(170, 10, 170 + meterEntry->width, 10 + mh), nullptr, 4, frame.get(),
                                      meterStrip, meterEntry->frames, &level);
    meter->currentFrame = -1;

    const int lh = linkEntry->frameHeight();
    auto* link = new KwLocalLink(CRect(10, 70, 10 + linkEntry->width, 70 + lh), nullptr, 503, frame.get(), "/x", false);
    link->setBackground(linkStrip);

    const int nh = numbersEntry->frameHeight();
    KwShared<float> delayLeft{1.0f};
    auto* stepped =
        new KwDisplay(CRect(80, 70, 80 + numbersEntry->width, 70 + nh), nullptr, 5, frame.get(), nullptr, false);
    stepped->stripBitmap = numbers;
    stepped->frameHeight = nh;
    stepped->frameCount = 27; // counts more frames than its strip holds
    stepped->boundValue = &delayLeft;

    KwShared<float> mix{0.5f};
    auto* readout = new KwDisplay(CRect(10, 100, 90, 116), nullptr, 6, frame.get());
    readout->formatter = formatPercentage;
    readout->boundValue = &mix;
    readout->fontColor = CColor{216, 222, 230, 255};
    readout->noFrame = true;

    // The widgets are made with new and handed to the frame here; the test keeps only raw pointers
    // to them.
    for (KwControl* c : std::initializer_list<KwControl*>{knob, tempoKnob, button, meter, link, stepped, readout})
        frame->addView(c);
    // One idle pass runs before the first draw, so widgets that update on idle show their bound
    // values in the snapshot.
    frame->idle();
    KwPixelSurface surface(200, 150);
    CDrawContext context(&surface);
    frame->draw(&context);
    // The PNG is written for inspection only; the assertions below read the in-memory surface.
    surface.writePng(snapshotPath("widget-panel"));

    EXPECT_TRUE(showsFrame(surface, 10, 10, knobStrip, knobEntry->width, kh, kh, 88)); // trunc(127 x 0.7)
    // With its stored default of 5.0 above the range, the knob is expected on 127, the last frame,
    // and not past the strip.
    EXPECT_TRUE(showsFrame(surface, 60, 10, knobStrip, knobEntry->width, kh, kh, 127));
    // Before any click the toggle shows frame 1; the click below is expected to flip it to frame
    // 0.
    EXPECT_TRUE(showsFrame(surface, 110, 10, buttonStrip, buttonEntry->width, bh, bh, 1));
    EXPECT_TRUE(showsFrame(surface, 170, 10, meterStrip, meterEntry->width, mh, mh, 17)); // trunc(35 x 0.5)
    EXPECT_TRUE(showsFrame(surface, 10, 70, linkStrip, linkEntry->width, lh, lh, 0));
    EXPECT_TRUE(showsFrame(surface, 80, 70, numbers, numbersEntry->width, nh, nh, 15));
    // formatPercentage renders 0.5 as "50.0 %".
    EXPECT_EQ(readout->valueText(), "50.0 %");

    // (120, 15) lies inside the button, whose rectangle starts at (110, 10).
    CPoint p(120, 15);
    button->onMouseDown(p, kLButton);
    button->onMouseUp(p, 0);
    CPoint q(20, 75);
    // The link is pressed but not released until after the redraw, so the surface shows its
    // pressed frame 1 when checked.
    link->onMouseDown(q, kLButton);
    frame->draw(&context);
    EXPECT_TRUE(showsFrame(surface, 110, 10, buttonStrip, buttonEntry->width, bh, bh, 0));
    EXPECT_TRUE(showsFrame(surface, 10, 70, linkStrip, linkEntry->width, lh, lh, 1));
    surface.writePng(snapshotPath("widget-panel-pressed"));
    link->onMouseUp(q, 0);
}
} // namespace

} // namespace KW_TEST_FILE_ID
