/*
 * Tests KwPixelHolder's drawing on a buffer of 32-bit pixel words: aliased and blended lines,
 * half-open runs, whole-picture fill, tint and cross-fade, and a fading border. Each test draws
 * into a Picture whose buffer carries guard words on both sides. It then compares the pixels that
 * left the fill colour with the expected cells and checks that the guards are unchanged.
 * KwPixelColour lists red, green, blue, alpha, while kwpixel::word takes blue, green, red, alpha,
 * as the worked blends show; blends change only the colour bytes and keep the pixel's alpha.
 */
#include "framework/gui/views/KwPixelHolder.h"

#include "tests/views/PixelSnapshot.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A top-down picture of its own, with guard words on both sides that no operation may touch.
struct Picture
{
    static constexpr uint32_t kGuard = 0xDEADBEEF;
    static constexpr int kGuardWords = 64;

    // The holder sees only the middle w*h words, starting kGuardWords in, with pixelCount w*h. The
    // guard value fills the whole store first, and the constructor then overwrites the middle with
    // fill.
    Picture(int w, int h, uint32_t fill = 0)
        : store(static_cast<size_t>(w) * h + 2 * kGuardWords, kGuard),
          holder(store.data() + kGuardWords, w, h, static_cast<uint32_t>(w * h))
    {
        std::fill(store.begin() + kGuardWords, store.end() - kGuardWords, fill);
    }
    bool guardsIntact() const
    {
        for (int i = 0; i < kGuardWords; ++i)
            if (store[i] != kGuard || store[store.size() - 1 - i] != kGuard)
                return false;
        return true;
    }
    // The pixels a walk reached: those that differ from the fill.
    std::vector<std::pair<int, int>> changed(uint32_t fill = 0) const
    {
        // Rows are scanned in order, so the result is row-major; tests sort both sides before
        // comparing.
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < holder.height; ++y)
            for (int x = 0; x < holder.width; ++x)
                if (holder.pixelAt(x, y) != fill)
                    out.emplace_back(x, y);
        return out;
    }

    std::vector<uint32_t> store;
    KwPixelHolder holder;
};

constexpr KwPixelColour kRed{255, 0, 0, 255};
using Cells = std::vector<std::pair<int, int>>;

// Orders cells by row, then by column, so expected lists can be written in any order.
Cells sorted(Cells c)
{
    std::sort(c.begin(), c.end(),
              [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return c;
}
} // namespace

TEST(KwPixelHolderTest, AliasedLinesLeaveTheFarEndOut)
{
    const struct
    {
        const char* name;
        KwPixelPoint a, b;
        Cells reached;
    } cases[] = {
        // Flat: 10 steps from column 0, y from 7.5 falling by 0.2 per column.
        {"flat, right to left",
         {10, 5},
         {0, 7},
         {{0, 7}, {1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 5}, {9, 5}}},
        {"flat, left to right",
         {0, 7},
         {10, 5},
         {{0, 7}, {1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 5}, {9, 5}}},
        // Steep: 10 steps from row 0, x from 2.5 growing by 0.2 per row.
        {"steep", {4, 10}, {2, 0}, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {4, 8}, {4, 9}}},
        {"diagonal", {1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
        {"one step", {3, 3}, {4, 3}, {{3, 3}}},
        {"equal points", {3, 3}, {3, 3}, {}},
    };
    for (const auto& c : cases)
    {
        Picture pic(12, 12);
        // Both directions give the same cells, and the end with the larger coordinate on the
        // longer axis is left out, so equal points draw nothing.
        pic.holder.drawLine(c.a, c.b, kRed);
        EXPECT_EQ(sorted(pic.changed()), sorted(c.reached)) << c.name;
        for (const auto& [x, y] : c.reached)
            EXPECT_EQ(pic.holder.pixelAt(x, y), 0xFFFF0000u) << c.name;
    }
}

TEST(KwPixelHolderTest, BlendedLineMixesColourBytesOnly)
{
    Picture pic(8, 8, kwpixel::word(100, 50, 0, 77));
    pic.holder.drawBlendedLine({0, 0}, {4, 0}, {200, 150, 250, 9}, 0.5f);
    // blue 100 -> 175, green 50 -> 100, red 0 -> 100; alpha stays.
    EXPECT_EQ(pic.holder.pixelAt(3, 0), kwpixel::word(175, 100, 100, 77));
    // The end point (4, 0) is left out, as it is with aliased lines.
    EXPECT_EQ(pic.holder.pixelAt(4, 0), kwpixel::word(100, 50, 0, 77));
}

TEST(KwPixelHolderTest, RunsAreHalfOpenAndClipped)
{
    const struct
    {
        const char* name;
        bool horizontal;
        int at, from, to;
        Cells reached;
    } cases[] = {
        {"a row", true, 2, 1, 4, {{1, 2}, {2, 2}, {3, 2}}},
        {"an empty row run", true, 2, 3, 3, {}},
        {"an end before the start", true, 2, 5, 1, {}},
        {"past both sides", true, 0, -3, 100, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"a row outside", true, 6, 0, 6, {}},
        {"a negative row", true, -1, 0, 6, {}},
        {"a column", false, 1, 2, 5, {{1, 2}, {1, 3}, {1, 4}}},
        {"an empty column run", false, 1, 4, 4, {}},
        {"a column end before its start", false, 1, 4, 0, {}},
        {"a column outside", false, 6, 0, 6, {}},
        {"a negative column", false, -2, 0, 6, {}},
        {"a column past both ends", false, 5, -10, 10, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}},
    };
    for (const auto& c : cases)
    {
        // Runs cover from up to but not including to, are cut to the 6 by 6 picture, and draw
        // nothing when to <= from or when the row or column lies outside.
        Picture pic(6, 6);
        if (c.horizontal)
            pic.holder.drawHorizontalRun(c.at, c.from, c.to, kRed);
        else
            pic.holder.drawVerticalRun(c.at, c.from, c.to, kRed);
        EXPECT_EQ(sorted(pic.changed()), sorted(c.reached)) << c.name;
        EXPECT_TRUE(pic.guardsIntact()) << c.name;
    }
}

TEST(KwPixelHolderTest, LinesFarOutsideStayInThePicture)
{
    // Some ends reach the int limits, so the distance between them exceeds what an int holds; the
    // lines must still write only inside the 10 by 10 picture.
    const KwPixelPoint ends[][2] = {
        {{-5, -5}, {20, 20}},
        {{-2000000000, 3}, {2000000000, 4}},
        {{3, -2000000000}, {4, 2000000000}},
        {{-2147483647 - 1, -2147483647 - 1}, {2147483647, 2147483647}},
        {{100, 100}, {200, 300}},
    };
    for (const auto& e : ends)
    {
        Picture pic(10, 10);
        pic.holder.drawLine(e[0], e[1], kRed);
        pic.holder.drawBlendedLine(e[1], e[0], kRed, 0.5f);
        EXPECT_TRUE(pic.guardsIntact());
    }
    // From (-5, -5) to (20, 20), the visible part is the diagonal (0, 0)..(9, 9), which is 10
    // pixels.
    Picture pic(10, 10);
    pic.holder.drawLine({-5, -5}, {20, 20}, kRed);
    EXPECT_EQ(pic.changed().size(), 10u);
}

TEST(KwPixelHolderTest, FillTintAndCrossFade)
{
    Picture pic(4, 3, kwpixel::word(100, 60, 20, 33));
    // At amount 0, every pixel stays as it was.
    pic.holder.tintAll({201, 101, 51, 0}, 0.0f);
    EXPECT_EQ(pic.holder.pixelAt(2, 2), kwpixel::word(100, 60, 20, 33));
    pic.holder.tintAll({201, 101, 51, 0}, 0.5f);
    // pixel * 0.5 + trunc(colour * 0.5): blue 50 + 25, green 30 + 50, red 10 + 100.
    EXPECT_EQ(pic.holder.pixelAt(0, 0), kwpixel::word(75, 80, 110, 33));
    // At amount 1, the colour replaces blue, green and red, and alpha 33 stays.
    pic.holder.tintAll({201, 101, 51, 0}, 1.0f);
    EXPECT_EQ(pic.holder.pixelAt(3, 1), kwpixel::word(51, 101, 201, 33));

    Picture other(4, 3, kwpixel::word(0, 200, 100, 255));
    // Each colour byte moves a quarter of the way to the partner and is truncated. Blue 51 * 0.75
    // = 38.25 gives 38, green 75.75 + 50 gives 125, and red 150.75 + 25 gives 175, while alpha
    // stays 33.
    pic.holder.blendWith(other.holder, 0.25f);
    EXPECT_EQ(pic.holder.pixelAt(1, 1), kwpixel::word(38, 125, 175, 33));

    // A smaller partner limits the cross-fade to its pixels.
    Picture small(2, 1, kwpixel::word(0, 0, 0, 0));
    pic.holder.blendWith(small.holder, 1.0f);
    EXPECT_EQ(pic.holder.pixelAt(1, 0), kwpixel::word(0, 0, 0, 33));
    EXPECT_EQ(pic.holder.pixelAt(2, 0), kwpixel::word(38, 125, 175, 33));
    EXPECT_TRUE(pic.guardsIntact());

    // fillAll writes alpha too: {1, 2, 3, 4} becomes word(3, 2, 1, 4).
    pic.holder.fillAll({1, 2, 3, 4});
    EXPECT_EQ(pic.changed(kwpixel::word(3, 2, 1, 4)).size(), 0u);
    EXPECT_TRUE(pic.guardsIntact());

    // A pixel count below width * height bounds the whole-picture operations.
    Picture counted(4, 3);
    counted.holder.pixelCount = 5;
    counted.holder.fillAll(kRed);
    EXPECT_EQ(counted.changed().size(), 5u);
    // A count above width * height (12) still leaves the guards untouched.
    counted.holder.pixelCount = 1000;
    counted.holder.fillAll(kRed);
    EXPECT_TRUE(counted.guardsIntact());
}

TEST(KwPixelHolderTest, FadeBorderWeightsFromTheOutside)
{
    const struct
    {
        int rings;
        std::vector<int> blueByRing; // blue of the pixel on row k, column 5, ring k = 0, 1, 2, 3
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {127, 0, 0, 0}},
        {3, {191, 127, 63, 0}},
    };
    for (const auto& c : cases)
    {
        Picture pic(12, 10, kwpixel::word(0, 0, 0, 200));
        // The expected blues fit a weight of (rings - k) / (rings + 1) for ring k, truncated. With
        // 3 rings, ring 0 gets 255 * 3/4 = 191, ring 1 gets 127, ring 2 gets 63 and ring 3 gets
        // nothing; with 1 ring, ring 0 gets 127.
        pic.holder.drawFadeBorder({0, 0, 255, 0}, c.rings);
        // Each ring is checked on all four sides: top row k, left column k, right column 11 - k
        // and bottom row 9 - k.
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(kwpixel::blue(pic.holder.pixelAt(5, k)), c.blueByRing[k]) << c.rings << " ring " << k;
            EXPECT_EQ(kwpixel::blue(pic.holder.pixelAt(k, 5)), c.blueByRing[k]) << c.rings << " ring " << k;
            EXPECT_EQ(kwpixel::blue(pic.holder.pixelAt(11 - k, 4)), c.blueByRing[k]) << c.rings << " ring " << k;
            EXPECT_EQ(kwpixel::blue(pic.holder.pixelAt(5, 9 - k)), c.blueByRing[k]) << c.rings << " ring " << k;
        }
        // Alpha 200 survives, and the corner pixel belongs to ring 0.
        EXPECT_EQ(kwpixel::alpha(pic.holder.pixelAt(0, 0)), 200);
        EXPECT_EQ(kwpixel::blue(pic.holder.pixelAt(0, 0)), c.blueByRing[0]);
    }

    // More rings than a thin picture has reach no pixel outside it.
    Picture thin(10, 3, 0);
    // Ring counts far beyond the 3-row height, up to the int maximum, must stay inside the buffer.
    thin.holder.drawFadeBorder(kRed, 50);
    thin.holder.drawFadeBorder(kRed, 2147483647);
    EXPECT_TRUE(thin.guardsIntact());

    // A picture for a person: three rings over a line drawing.
    Picture art(64, 40, kwpixel::word(40, 30, 20, 255));
    art.holder.drawLine({2, 38}, {61, 3}, {242, 193, 78, 255});
    art.holder.drawBlendedLine({2, 3}, {61, 38}, {255, 255, 255, 255}, 0.5f);
    art.holder.drawHorizontalRun(20, 5, 59, {62, 146, 204, 255});
    art.holder.drawVerticalRun(32, 5, 35, {228, 87, 46, 255});
    art.holder.drawFadeBorder({255, 255, 255, 255}, 3);
    const std::vector<uint8_t> rgb = kwsnapshot::compose(art.holder.pixels, 64, 40, false);
    EXPECT_TRUE(kwsnapshot::writeRgb(kwsnapshot::path("pixel-holder-operations.png"), 64, 40, rgb));
}

} // namespace KW_TEST_FILE_ID
