/*
 * Checks the view helpers on fixed inputs. It covers fitting a path to a width by cutting at a
 * separator behind "..", measured either with a fixed-width measure or with picture-font metrics,
 * and the picture-font width sum itself. It also covers a page-range control that copies source
 * bits into a page mask and marks its frame, a table view's hover timers on mouse exit, and
 * KwFileio releasing what it holds. FrameProbe counts the frame's dirty marks, and uniformFont
 * gives every character one cost.
 */
#include "framework/data/KwFileio.h"
#include "framework/data/KwViewHelpers.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
struct Rect
{
    int32_t left, top, right, bottom;
};

// Counts only dirty marks; setDirty(false) leaves the count alone.
struct FrameProbe : KwDirtyTarget
{
    void setDirty(bool dirty) override
    {
        if (dirty)
            ++dirtyCalls;
    }
    int dirtyCalls = 0;
};

KwPictureFontMetrics uniformFont(uint8_t glyph, int32_t spacing)
{
    KwPictureFontMetrics font;
    font.glyphWidths.fill(glyph);
    font.characterSpacing = spacing;
    return font;
}
} // namespace

TEST(ViewHelpersTest, FitPathToWidthCutsAtTheFirstFittingSeparator)
{
    // Ten units a character: "ab\cd\ef" is 80 wide, the tail from index 1 is 70, the tail "d\ef" 40.
    const KwFixedWidthTextMeasure measure(10);
    struct Case
    {
        int32_t width;
        const char* expected;
    };
    // A cut needs a measure strictly below the width. At 80 and 71 the 70-wide cut is taken, and
    // at 70 and 41 it falls to the 40-wide one. At 40 or 0 nothing fits, so the text comes back
    // whole.
    const Case cases[] = {{81, "ab\\cd\\ef"}, {80, "..\\cd\\ef"}, {71, "..\\cd\\ef"}, {70, "..\\ef"},
                          {41, "..\\ef"},     {40, "ab\\cd\\ef"}, {0, "ab\\cd\\ef"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(fitPathToWidth("ab\\cd\\ef", measure, Rect{10, 0, 10 + c.width, 20}), c.expected);
    }
    // Slashes are separators too, and the cut keeps them; 100 to 170 is the width 70 again.
    EXPECT_EQ(fitPathToWidth("ab/cd/ef", measure, 100, 100 + 70), "../ef");
    EXPECT_EQ(fitPathToWidth("\\b", measure, 0, 5), "\\b");
    EXPECT_EQ(fitPathToWidth("a", measure, 0, 5), "a");
    EXPECT_EQ(fitPathToWidth("", measure, 0, 0), "");
    EXPECT_EQ(fitPathToWidth(nullptr, measure, 0, 0), "");
}

TEST(ViewHelpersTest, WithoutAPlatformFontEveryTextFitsAPositiveWidth)
{
    // Sixteen characters at ten would be 160 wide, yet they fit a width of 1 here.
    const KwFixedWidthTextMeasure noFont(10, false);
    EXPECT_EQ(fitPathToWidth("a\\very\\long\\path", noFont, 0, 1), "a\\very\\long\\path");
    // Nothing is narrower than zero: the text comes back unchanged.
    EXPECT_EQ(fitPathToWidth("a\\very\\long\\path", noFont, 0, 0), "a\\very\\long\\path");
}

TEST(ViewHelpersTest, LongPathsAreHandledWhole)
{
    std::string path(600, 'x');
    path[550] = '\\';
    const KwFixedWidthTextMeasure measure(1);
    EXPECT_EQ(fitPathToWidth(path.c_str(), measure, 0, 100), ".." + path.substr(550));
}

TEST(ViewHelpersTest, PictureFontFitsTheWholeTextAtEqualWidthButNotATail)
{
    const KwPictureFontMetrics font = uniformFont(5, 1); // 6 a character
    EXPECT_EQ(pictureFontTextWidth(font, "ab\\cd\\ef", 8), 48);
    // Here the whole text fits at equal width, 48, but a cut still needs its tail strictly below
    // the width. At 47 the 42-wide tail fits, at 42 only the 24-wide one, and at 24 none.
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, 0, 48), "ab\\cd\\ef");
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, 0, 47), "..\\cd\\ef");
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, 0, 42), "..\\ef");
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, 0, 24), "ab\\cd\\ef");
    // A right edge left of the left edge is a huge unsigned width.
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, 50, 10), "ab\\cd\\ef");
    EXPECT_EQ(fitPathToPictureFontWidth("ab\\cd\\ef", font, Rect{0, 0, 47, 0}), "..\\cd\\ef");
}

TEST(ViewHelpersTest, PictureFontWidthUsesEntry63OutsidePrintableAscii)
{
    KwPictureFontMetrics font = uniformFont(1, 0);
    // Entries are indexed from 0x20, so 'A' reads entry 33 and 0x7F reads entry 95, while
    // characters below 0x20 or above 0x7F read entry 63.
    font.glyphWidths[63] = 40;
    font.glyphWidths['A' - 0x20] = 9;
    font.glyphWidths[0x7F - 0x20] = 3;
    EXPECT_EQ(pictureFontTextWidth(font, "\x19", 1), 40);
    EXPECT_EQ(pictureFontTextWidth(font, "\xE9", 1), 40);
    EXPECT_EQ(pictureFontTextWidth(font, "A\x7F", 2), 12);
    font.characterSpacing = 4;
    font.spacingReduction = 3;
    // The reduction counts only when condensed: 2 times 9 plus 2 times 4 is 26, and condensed it
    // is 18 plus 2 times 1, which is 20.
    EXPECT_EQ(pictureFontTextWidth(font, "AA", 2), 26);
    font.condensed = true;
    EXPECT_EQ(pictureFontTextWidth(font, "AA", 2), 20);
}

TEST(ViewHelpersTest, ApplyPageRangeCopiesTheRangeAndMarksTheFrame)
{
    uint32_t mask[4] = {0x10u, 0, 0x80000000u, 0};
    const uint32_t source[4] = {(1u << 3) | (1u << 5), 0xFFFFFFFFu, 0, 0};
    FrameProbe frame;
    KwPageRangeControl control;
    control.pageMask = mask;
    control.pageIndex = 95;
    control.pageSource = source;
    control.pageRangeEnabled = true;
    control.frame = &frame;
    // Bits 3 to 5 take the source's values: bit 4 is cleared, bits 3 and 5 are set, and the other
    // words stay as they were.
    control.setPageRange(3, 5);
    int32_t state = 0;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    EXPECT_EQ(mask[0], (1u << 3) | (1u << 5));
    EXPECT_EQ(mask[1], 0u);
    EXPECT_EQ(mask[2], 0x80000000u);
    EXPECT_EQ(frame.dirtyCalls, 1);

    control.pageFirst = 6;
    // A reversed range copies nothing but still marks the frame.
    control.pageLast = 2;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    EXPECT_EQ(mask[0], (1u << 3) | (1u << 5));
    EXPECT_EQ(frame.dirtyCalls, 2);

    // A busy state, a hidden control or a hidden page: nothing at all.
    control.setPageRange(0, 40);
    state = 1;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    state = 0;
    control.visible = false;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    control.visible = true;
    // A pageIndex of 94 instead of 95 blocks the copy too; word 1 staying 0 under an all-ones
    // source shows it.
    control.pageIndex = 94;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    EXPECT_EQ(frame.dirtyCalls, 2);
    EXPECT_EQ(mask[1], 0u);
}

TEST(ViewHelpersTest, PageRangeNeverWalksPastBit127)
{
    uint32_t mask[4] = {1u, 0, 0, 0};
    const uint32_t source[4] = {0, 0, 0, 0xFFFFFFFFu};
    KwPageRangeControl control;
    control.pageMask = mask;
    control.pageSource = source;
    control.pageRangeEnabled = true;
    control.setPageRange(200, 0xFFFFFFFFu);
    EXPECT_EQ(control.pageFirst, 127u);
    EXPECT_EQ(control.pageLast, 127u);
    control.pageFirst = 120;
    control.pageLast = 0xFFFFFFFFu; // set behind the setter's back
    int32_t state = 0;
    EXPECT_EQ(control.applyPageRange(nullptr, state), 1);
    // Pages 120 to 127 are bits 24 to 31 of word 3; the walk ends at 127 whatever pageLast holds.
    EXPECT_EQ(mask[3], 0xFF000000u);
}

TEST(ViewHelpersTest, TableViewKeepsItsControlsWhileADragRuns)
{
    KwTableViewHover view;
    view.hoverShowTime = 70;
    view.hoverHideTime = 33;
    view.dragActive = true;
    EXPECT_EQ(view.onMouseExited(1000, 5), 1);
    EXPECT_EQ(view.hoverHideTime, 33);
    EXPECT_EQ(view.hoverShowTime, -1);
    view.dragActive = false;
    view.hoverShowTime = 70;
    EXPECT_EQ(view.onMouseExited(1000, 5), 1);
    // Without a drag the hide time is the two arguments added, 1005; during a drag it stays, and
    // only the show time is cleared.
    EXPECT_EQ(view.hoverHideTime, 1005);
    EXPECT_EQ(view.hoverShowTime, -1);
}

// Run under the leak checker: every block is released exactly once.
TEST(ViewHelpersTest, FileioReleasesWhatItHolds)
{
    {
        KwFileio io;
        io.entries = new uint8_t* [3] { new uint8_t[4], nullptr, new uint8_t[8] };
        io.entryCount = 3;
        io.block = new uint8_t[16];
    }
    {
        KwFileio io;
        // The array is released even with a count of 0.
        io.entries = new uint8_t*[2];
        io.entryCount = 0;
    }
    {
        KwFileio io;
        EXPECT_EQ(io.entries, nullptr);
        EXPECT_EQ(io.block, nullptr);
        EXPECT_EQ(io.entryCount, 0u);
    }
    auto* io = new KwFileio;
    io->block = new uint8_t[2];
    delete io;
}

} // namespace KW_TEST_FILE_ID
