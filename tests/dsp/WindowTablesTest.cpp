/*
 * Checks the shared lookup windows and the units built on them. Each table has entries 0 to 256,
 * the last repeating entry 255. The shape selector clamps to the four tables. A window unit's
 * bounds and scale come from one signed length. A unit bank allocates sixteen triangle units per
 * slot along with one zeroed value per slot.
 */
#include "framework/dsp/KwWindowTables.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>

namespace KW_TEST_FILE_ID
{

TEST(WindowTables, TriangleRisesAndFallsBy128ths)
{
    const float* t = kwWindowTable(KwWindowShape::triangle);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[64], 0.5f);
    // The rise is n/128 up to 127/128 at n = 127, then the fall is (255 - n)/128, so 128 also
    // gives 127/128 and 200 gives 55/128.
    EXPECT_EQ(t[127], 127.0f / 128.0f);
    EXPECT_EQ(t[128], 127.0f / 128.0f);
    EXPECT_EQ(t[200], 55.0f / 128.0f);
    EXPECT_EQ(t[255], 0.0f);
    EXPECT_EQ(t[256], 0.0f);
}

TEST(WindowTables, HannAndSineFollowTheirFormulas)
{
    const float* hann = kwWindowTable(KwWindowShape::hann);
    const float* sine = kwWindowTable(KwWindowShape::sine);
    for (int n = 0; n < kWindowTableSize; ++n)
    {
        EXPECT_NEAR(hann[n], 0.5 * (1.0 - std::cos(2.0 * M_PI * n / 255.0)), 2e-6) << n;
        EXPECT_NEAR(sine[n], std::sin(M_PI * n / 255.0), 2e-6) << n;
    }
    EXPECT_NEAR(hann[0], 0.0f, 1e-7);
    EXPECT_NEAR(hann[255], 0.0f, 1e-6);
    EXPECT_EQ(hann[256], hann[255]);
    EXPECT_EQ(sine[256], sine[255]);
}

// The first 64 entries are every second hann entry, the middle 128 are held at 1, and the last 64
// mirror the first.
TEST(WindowTables, HannFlatTakesEveryOtherHannEntryAndMirrors)
{
    const float* flat = kwWindowTable(KwWindowShape::hannFlat);
    const float* hann = kwWindowTable(KwWindowShape::hann);
    for (int n = 0; n < 64; ++n)
    {
        EXPECT_EQ(flat[n], hann[2 * n]) << n;
        EXPECT_EQ(flat[255 - n], flat[n]) << n;
    }
    for (int n = 64; n < 192; ++n)
        EXPECT_EQ(flat[n], 1.0f) << n;
    EXPECT_EQ(flat[63], hann[126]);
    EXPECT_EQ(flat[192], hann[126]);
    EXPECT_EQ(flat[256], flat[255]);
}

TEST(WindowTables, ShapeSelectorIsClampedToTheFourTables)
{
    // Out-of-range selectors clamp: -5 lands on the first table, hannFlat, and 99 on the last,
    // triangle.
    EXPECT_EQ(kwWindowTable(-5), kwWindowTable(KwWindowShape::hannFlat));
    EXPECT_EQ(kwWindowTable(1), kwWindowTable(KwWindowShape::sine));
    EXPECT_EQ(kwWindowTable(2), kwWindowTable(KwWindowShape::hann));
    EXPECT_EQ(kwWindowTable(99), kwWindowTable(KwWindowShape::triangle));
}

TEST(WindowUnit, LengthSetsBoundsAndScale)
{
    struct Case
    {
        int length;
        int lower, upper;
        double scale;
    };
    // Scale is 1/|length| computed in float, so only 256 comes out exact; a negative length
    // becomes the lower bound with 0 as the upper.
    const Case cases[] = {
        {256, 0, 256, 1.0 / 256.0},
        {-100, -100, 0, static_cast<double>(1.0f / 100.0f)},
        {3, 0, 3, static_cast<double>(1.0f / 3.0f)},
    };
    for (const Case& c : cases)
    {
        KwWindowUnit unit;
        initDspUnitTable(unit, c.length);
        EXPECT_EQ(unit.window, kwWindowTable(KwWindowShape::triangle));
        EXPECT_EQ(unit.lower, c.lower) << c.length;
        EXPECT_EQ(unit.upper, c.upper) << c.length;
        EXPECT_EQ(unit.scale, c.scale) << c.length;
    }
    // A zero length is not guarded: the scale becomes infinite.
    KwWindowUnit zero;
    initDspUnitTable(zero, 0);
    EXPECT_EQ(zero.scale, std::numeric_limits<double>::infinity());
}

TEST(WindowTables, UnitBankHoldsSixteenUnitsOfSpan32PerSlot)
{
    KwDspUnitBank bank;
    EXPECT_EQ(bank.units, nullptr);
    struct Case
    {
        int n;
        int32_t count;
    };
    // Refilling releases the old arrays; a negative count is taken as none.
    for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{-5, 0}})
    {
        // Each call releases the previous arrays and reallocates; counts of 0 and below still give
        // non-null arrays that hold no units.
        allocateDspUnitBank(bank, c.n);
        ASSERT_EQ(bank.count, c.count) << c.n;
        ASSERT_NE(bank.units, nullptr) << c.n;
        ASSERT_NE(bank.values, nullptr) << c.n;
        for (int i = 0; i < 16 * c.count; ++i)
        {
            const KwWindowUnit& u = bank.units[i];
            EXPECT_EQ(u.window, kwWindowTable(KwWindowShape::triangle)) << i;
            EXPECT_EQ(u.lower, 0) << i;
            EXPECT_EQ(u.upper, 32) << i;
            EXPECT_EQ(u.scale, 1.0 / 32.0) << i;
            EXPECT_EQ(u.flag, 0) << i;
        }
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(bank.values[i], 0.0f) << i;
    }
}

} // namespace KW_TEST_FILE_ID
