/*
 * Tests KwDisplay, a control that turns its value, a bound float or a text into a caption, a
 * number, an item or a bitmap-strip frame. Each case builds a display on the fixture frame, sets
 * public fields such as prefix, formatter, boundValue or frameCount, and then calls setValue,
 * updateView or draw. The results are read back through valueText, stripFrame, the text field, the
 * dirty flag or pixels of a KwPixelSurface. Free helpers cover formatter callbacks and an info
 * source whose text overrides every formatter.
 */
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwValueFormatters.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using DisplayTest = FrameFixture;

// Writes at most 32 bytes with a leading "q", so the output shows this formatter was used.
void quarterFormatter(float v, char* text)
{
    std::snprintf(text, 32, "q%.2f", static_cast<double>(v));
}
// Puts the string passed as formatterData in front of the number.
void dataFormatter(float v, char* text, void* data)
{
    std::snprintf(text, 32, "%s%.1f", static_cast<const char*>(data), static_cast<double>(v));
}

// Its fixed info text lets the test check that an info source takes priority over formatters.
struct InfoControl : KwControl
{
    using KwControl::KwControl;
    const char* getInfoText() override { return "info!"; }
};

// The value text in its order of choice, with prefix, suffix, integer and threshold rules.
TEST_F(DisplayTest, ValueTextChoice)
{
    // One info control serves every row; only the "info wins" row points the display at it.
    InfoControl info(CRect(0, 0, 1, 1), nullptr, 0, frame.get(), nullptr);
    // A writable array, handed to the display as formatterData.
    char data[] = "d=";
    struct Row
    {
        const char* name;
        void (*setup)(KwDisplay&, InfoControl*, char*);
        float value;
        const char* text;
    };
    // With nothing set, the value gets three decimals. A suffix is appended as written, so " ms"
    // brings its own space. A plain prefix is joined with a space, as in "Vol 0.500".
    const Row rows[] = {
        {"own", [](KwDisplay&, InfoControl*, char*) {}, 0.25f, "0.250"},
        {"suffix", [](KwDisplay& d, InfoControl*, char*) { d.unitSuffix = " ms"; }, 0.25f, "0.250 ms"},
        {"prefix", [](KwDisplay& d, InfoControl*, char*) { d.prefix = "Vol"; }, 0.5f, "Vol 0.500"},
        {"integer",
         [](KwDisplay& d, InfoControl*, char*)
         {
             d.integerValue = true;
             // integerValue cuts 3.9 down to 3 rather than rounding it, and this suffix has no
             // space.
             d.unitSuffix = "x";
         },
         3.9f, "3x"},
        {"width", [](KwDisplay& d, InfoControl*, char*) { d.numberWidth = 6, d.numberDecimals = 1; }, 0.25f, "   0.2"},
        {"custom", [](KwDisplay& d, InfoControl*, char*) { d.numberFormat = "%05.1f%%"; }, 2.5f, "002.5%"},
        {"formatter",
         [](KwDisplay& d, InfoControl*, char*)
         {
             d.formatter = quarterFormatter;
             // When a formatter is set, the unit suffix is ignored, so "never" does not appear.
             d.unitSuffix = "never";
         },
         0.25f, "q0.25"},
        {"formatter prefix",
         [](KwDisplay& d, InfoControl*, char*)
         {
             d.formatter = quarterFormatter;
             // With a formatter, the prefix is joined without a space: "P:q0.25".
             d.prefix = "P:";
         },
         0.25f, "P:q0.25"},
        {"with data",
         [](KwDisplay& d, InfoControl*, char* data)
         {
             d.formatterWithData = dataFormatter;
             d.formatterData = data;
         },
         0.5f, "d=0.5"},
        {"info wins",
         [](KwDisplay& d, InfoControl* i, char*)
         {
             d.infoSource = i;
             // The info text wins even though a formatter is also set.
             d.formatter = quarterFormatter;
         },
         0.5f, "info!"},
        {"below",
         [](KwDisplay& d, InfoControl*, char*)
         {
             d.belowThreshold = 0.1f;
             // 0.05 lies below the 0.1 threshold and shows the below text. The next row shows that
             // -1000 does not fall below the default threshold.
             d.belowText = "off";
         },
         0.05f, "off"},
        {"default threshold", [](KwDisplay&, InfoControl*, char*) {}, -1000.0f, "-1000.000"},
        {"percentage", [](KwDisplay& d, InfoControl*, char*) { d.formatter = formatPercentage; }, 0.25f, "25.0 %"},
    };
    for (const Row& row : rows)
    {
        // A fresh display per row, so no setting carries over.
        KwDisplay display(CRect(0, 0, 80, 16), nullptr, 0, frame.get());
        row.setup(display, &info, data);
        display.setValue(row.value);
        EXPECT_EQ(display.valueText(), row.text) << row.name;
    }
}

// A number format taken from data prints one float or is not used: anything else falls back to the built one.
TEST_F(DisplayTest, FormatFromDataIsChecked)
{
    // Accepted formats hold exactly one float conversion, with optional flags, width, precision or
    // literal %%. Rejected ones include other conversions, %n, a second conversion, no conversion,
    // a 999 width, a lone % and a * width.
    struct Row
    {
        const char* format;
        bool accepted;
    };
    const Row rows[] = {
        {"%f", true},    {"%3.2f dB", true}, {"%+08.3e", true},    {"100%% %g", true}, {"%s", false},
        {"%n%f", false}, {"%f %f", false},   {"no number", false}, {"%d", false},      {"%999f", false},
        {"%", false},    {"%.f", true},      {"%*f", false},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(isSingleFloatFormat(row.format), row.accepted) << row.format;
        KwDisplay display(CRect(0, 0, 80, 16), nullptr, 0, frame.get());
        display.numberFormat = row.format;
        display.setValue(0.5f);
        // Only rejected formats are checked: they fall back to the built format, which prints 0.5
        // as "0.500".
        if (!row.accepted)
        {
            EXPECT_EQ(display.valueText(), "0.500") << row.format;
        }
    }
}

// Strip frames: mapped through the range, rounded or not, raw values, and never past the strip the display
// really holds (a 27-frame count over a 16-frame strip stops at frame 15).
TEST_F(DisplayTest, StripFrames)
{
    // Unless raw is set, the bound value maps through the default range onto frames 0..count-1.
    // For example, 0.52 × 26 = 13.52 gives frame 13, or 14 when rounded. Raw values are used as
    // frame numbers directly, so 7.6 gives 7 and -3 gives 0.
    struct Row
    {
        int32_t count;
        int stripFrames;
        bool raw;
        bool round;
        float bound;
        int32_t frame;
    };
    const Row rows[] = {
        {27, 27, false, false, 0.5f, 13}, {27, 27, false, false, 0.52f, 13}, {27, 27, false, true, 0.52f, 14},
        {27, 27, true, false, 7.6f, 7},   {27, 27, false, false, 1.0f, 26},  {27, 16, false, false, 1.0f, 15},
        {27, 16, true, false, 26.0f, 15}, {27, 27, true, false, -3.0f, 0},   {27, 27, false, false, 7.0f, 26},
    };
    for (const Row& row : rows)
    {
        // The strip holds stripFrames frames of 30 × 10. frameAt reads back which of them was
        // drawn at pixel (15, 9).
        BitmapPtr strip = makeStrip(30, 10, row.stripFrames);
        KwDisplay display(CRect(0, 0, 30, 10), nullptr, 0, frame.get(), nullptr, false);
        display.stripBitmap = strip.get();
        // With frames 10 pixels high, the drawn frame's offset into the strip is frame × 10.
        display.frameHeight = 10;
        display.frameCount = row.count;
        display.rawValue = row.raw;
        display.roundFrame = row.round;
        KwShared<float> bound{row.bound};
        display.boundValue = &bound;
        display.updateView();
        EXPECT_EQ(display.stripFrame(), row.frame) << row.bound;
        KwPixelSurface surface(30, 10);
        CDrawContext context(&surface);
        display.draw(&context);
        EXPECT_EQ(frameAt(surface, 15, 9), row.frame) << row.bound;
        EXPECT_EQ(display.lastFrameOffset, row.frame * 10);
    }
}

TEST_F(DisplayTest, EqualRangeEndsDoNotDivideByZero)
{
    KwDisplay display(CRect(0, 0, 30, 10), nullptr, 0, frame.get());
    KwShared<float> bound{2.0f};
    display.boundValue = &bound;
    // A range of zero width: the update must settle on value 0 and frame 0 instead of dividing by
    // valueMax - valueMin.
    display.valueMin = display.valueMax = 2.0f;
    display.frameCount = 10;
    display.updateView();
    EXPECT_EQ(display.getValue(), 0.0f);
    EXPECT_EQ(display.stripFrame(), 0);
}

TEST_F(DisplayTest, MarkTextModified)
{
    KwDisplay plain(CRect(0, 0, 30, 10), nullptr, 0, frame.get(), "Preset", false);
    plain.setDirty(false);
    // The first mark appends a star and marks the display dirty; the second call below adds no
    // second star.
    plain.markTextModified();
    EXPECT_EQ(plain.text, "Preset*");
    EXPECT_TRUE(plain.isDirty());
    plain.markTextModified();
    EXPECT_EQ(plain.text, "Preset*");
    KwDisplay starred(CRect(0, 0, 30, 10), nullptr, 0, frame.get(), "A*B", false);
    starred.setDirty(false);
    // Text that already holds a star anywhere is left as it is but still marked dirty. Empty text
    // gets neither a star nor the dirty mark.
    starred.markTextModified();
    EXPECT_EQ(starred.text, "A*B");
    EXPECT_TRUE(starred.isDirty());
    KwDisplay empty(CRect(0, 0, 30, 10), nullptr, 0, frame.get(), "", false);
    empty.setDirty(false);
    empty.markTextModified();
    EXPECT_EQ(empty.text, "");
    EXPECT_FALSE(empty.isDirty());
    EXPECT_EQ(empty.fontColor, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(empty.typeCode, KwControl::kTypeDisplay);
}

TEST_F(DisplayTest, DragWheelAndRelease)
{
    RecordingListener listener;
    KwDisplay display(CRect(10, 10, 60, 30), &listener, 0, frame.get());
    display.setValue(0.5f);
    CPoint p(20, 20);
    EXPECT_EQ(display.onMouseDown(p, kLButton), kMouseEventHandled);
    CPoint up(20, 10);
    // Dragging 10 pixels up raises the value by 0.1, that is 0.01 per pixel. With shift held, 10
    // more pixels add only 0.005.
    EXPECT_EQ(display.onMouseMoved(up, kLButton), kMouseEventHandled);
    EXPECT_NEAR(display.getValue(), 0.6f, 1e-6);
    CPoint fine(20, 0);
    display.onMouseMoved(fine, kLButton | kShift);
    EXPECT_NEAR(display.getValue(), 0.605f, 1e-6);
    // Releasing is reported as not handled, and moves after the release are ignored.
    EXPECT_EQ(display.onMouseUp(fine, 0), kMouseEventNotHandled);
    EXPECT_EQ(display.onMouseMoved(up, kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(display.onWheel(p, 2.0f, 0));
    EXPECT_NEAR(display.getValue(), 0.64f, 1e-6);
    EXPECT_EQ(listener.values.size(), 3u);

    display.horizontalDrag = true;
    display.setValue(0.5f);
    display.onMouseDown(p, kLButton);
    CPoint right(30, 20);
    // With horizontalDrag, 10 pixels to the right give the same +0.1.
    display.onMouseMoved(right, kLButton);
    EXPECT_NEAR(display.getValue(), 0.6f, 1e-6);

    display.integerValue = true;
    display.setMax(10.0f);
    display.setValue(3.7f);
    // With integerValue set, the release truncates 3.7 to 3.
    display.onMouseUp(right, 0);
    EXPECT_EQ(display.getValue(), 3.0f);

    // With mouse input off, both presses and the wheel are refused.
    display.setMouseEnabled(false);
    EXPECT_EQ(display.onMouseDown(p, kLButton), kMouseEventNotHandled);
    EXPECT_FALSE(display.onWheel(p, 1.0f, 0));
}

// Items by the bound float's integer part; an index outside the list draws no item, and the value still shows.
TEST_F(DisplayTest, ItemsAndModeSelector)
{
    struct Row
    {
        float bound;
        bool itemDrawn;
    };
    // The integer part of the bound value picks the item: 1.9 picks item 1, while 2 and -1 fall
    // outside the two items and draw no red.
    const Row rows[] = {{0.0f, true}, {1.9f, true}, {2.0f, false}, {-1.0f, false}};
    for (const Row& row : rows)
    {
        KwDisplay display(CRect(0, 0, 100, 20), nullptr, 0, frame.get(), nullptr, false);
        display.items = {{"ONE", CColor{255, 0, 0, 255}}, {"TWO", CColor{255, 0, 0, 255}}};
        KwShared<float> bound{row.bound};
        display.boundValue = &bound;
        display.valueMax = 10.0f;
        KwPixelSurface surface(100, 20);
        surface.clear(0xFF000000u);
        CDrawContext context(&surface);
        display.draw(&context);
        bool red = false;
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 20; ++y)
                red = red || ((surface.pixel(x, y) >> 16) & 0xFF) > 100;
        EXPECT_EQ(red, row.itemDrawn) << row.bound;
    }

    KwDisplay display(CRect(0, 0, 100, 20), nullptr, 0, frame.get(), "CAP", true);
    display.fontColor = CColor{0, 255, 0, 255};
    float mode = 0.5f;
    // With the mode selector at 0.5 and noFrame set, this display lights no pixel at all, not even
    // its green caption.
    display.modeSelector = &mode;
    KwPixelSurface surface(100, 20);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    display.noFrame = true;
    display.draw(&context);
    bool any = false;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            any = any || rgbAt(surface, x, y) != 0;
    EXPECT_FALSE(any);
    display.setDirty(false);
    mode = 1.0f;
    // A change of the mode value seen by updateView marks the display dirty and is kept in
    // lastModeValue.
    display.updateView();
    EXPECT_TRUE(display.isDirty());
    EXPECT_EQ(display.lastModeValue, 1.0f);
}

// Reports the flag once and clears it, so only the first updateView after the flag is raised sees
// a change.
struct FlagSource : KwTextChangeSource
{
    explicit FlagSource(bool* f) : flag(f) {}
    bool changed() override
    {
        const bool was = *flag;
        *flag = false;
        return was;
    }
    bool* flag;
};

TEST_F(DisplayTest, TextFollowsItsSources)
{
    KwDisplay display(CRect(0, 0, 100, 20), nullptr, 0, frame.get(), "old", false);
    std::string source = "new";
    // The text source's string is copied into the display's text by updateView.
    display.textSource = &source;
    display.updateView();
    EXPECT_EQ(display.text, "new");
    bool changed = true;
    display.textChangeSource = std::make_unique<FlagSource>(&changed);
    // While the change source reports a change, the writer fills in the text. The flag is then
    // clear, so the later "kept" survives the next update.
    display.textWriter = [](std::string& t) { t = "written"; };
    display.textSource = nullptr;
    display.updateView();
    EXPECT_EQ(display.text, "written");
    display.text = "kept";
    display.updateView();
    EXPECT_EQ(display.text, "kept");
}
} // namespace

namespace
{
// A caption of two lines (a line feed, or backslash and n) with line height 12 draws its second line 12 pixels
// below the first.
TEST_F(DisplayTest, MultiLineCaption)
{
    for (const char* caption : {"AB\nAB", "AB\\nAB"})
    {
        KwDisplay display(CRect(0, 0, 60, 24), nullptr, 0, frame.get(), caption, false);
        display.lineHeight = 12;
        display.noFrame = true;
        display.fontColor = CColor{255, 255, 255, 255};
        KwPixelSurface surface(60, 24);
        surface.clear(0xFF000000u);
        CDrawContext context(&surface);
        display.draw(&context);
        surface.writePng(snapshotPath("display-two-lines"));
        // Counts lit pixels per row, where a green channel above 128 marks the white caption. Rows
        // 0..11 must match rows 12..23.
        int rowsLit[24] = {};
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 60; ++x)
                rowsLit[y] += ((surface.pixel(x, y) >> 8) & 0xFF) > 128 ? 1 : 0;
        for (int y = 0; y < 12; ++y)
            EXPECT_EQ(rowsLit[y], rowsLit[y + 12]) << caption << " row " << y;
        int total = 0;
        for (int y = 0; y < 12; ++y)
            total += rowsLit[y];
        // This makes sure something was drawn, so the row comparison is not trivially 0 = 0.
        EXPECT_GT(total, 0);
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
