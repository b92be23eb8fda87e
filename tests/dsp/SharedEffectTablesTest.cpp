/*
 * Checks the shared read-only tables that effects look up. The LFO wave tables each hold a
 * 1024-entry cycle plus a guard entry, along with per-entry differences. The frequency-coefficient
 * and damping grids are 11 by 11 in row-major order, kept both as plain values and as
 * value-and-slope pairs. Pinned points and formulas fix the stored values exactly. The lookup
 * tests trace interpolation and phase wrapping. They also show how out-of-range, NaN and infinite
 * phases, table indices and grid coordinates are held inside the tables.
 */
#include "framework/dsp/KwFilterGrids.h"
#include "framework/dsp/KwLfoWaveTables.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <limits>

namespace KW_TEST_FILE_ID
{

namespace
{
const KwLfoWaveTables& lfo = kwLfoWaveTables();

// One pinned entry: the table, the entry within its cycle, and the exact float stored there.
struct TellingValue
{
    int table;
    int entry;
    float value;
};

// The points the wave tables are fixed by; stored values equal the single-precision form of each.
const TellingValue kTelling[] = {
    {1, 0, 0.9814f},    {1, 1, 1.0f},       {1, 8, 1.0f},
    {1, 128, 0.7135f},  {1, 256, 0.4334f},  {1, 384, 0.1776f},
    {1, 512, -0.0558f}, {1, 640, -0.2689f}, {1, 768, -0.4634f},
    {1, 896, -0.641f},  {1, 1022, -0.80f},  {1, 1023, -0.4876f}, //
    {2, 0, 0.998f},     {2, 128, 0.911f},   {2, 256, 0.8316f},
    {2, 384, 0.7592f},  {2, 512, -0.9981f}, {2, 640, -0.9112f},
    {2, 768, -0.8318f}, {2, 896, -0.7593f}, //
    {3, 0, 0.0031f},    {3, 128, 0.4477f},  {3, 256, 0.8534f},
    {3, 278, 0.9193f},  {3, 384, 0.4848f},  {3, 512, -0.0022f},
    {3, 640, -0.4467f}, {3, 768, -0.8525f}, {3, 791, -0.9194f},
    {3, 896, -0.4858f},                                               //
    {4, 0, 1.0f},       {4, 512, 0.0f},     {4, 1023, -0.998046875f}, //
    {5, 0, 1.0f},       {5, 511, 1.0f},     {5, 512, -1.0f},
    {5, 1023, -1.0f}, //
    {6, 0, 0.0f},       {6, 128, 0.5f},     {6, 256, 1.0f},
    {6, 512, 0.0f},     {6, 768, -1.0f},    {6, 896, -0.5f}, //
    {7, 0, 0.1273f},    {7, 1, 0.3625f},    {7, 5, 0.8213f},
    {7, 19, 0.9977f},   {7, 128, 0.9254f},  {7, 256, 0.8448f},
    {7, 384, 0.7712f},  {7, 511, 0.138f},   {7, 512, -0.0679f},
    {7, 640, -0.9256f}, {7, 768, -0.845f},  {7, 896, -0.7713f}, //
    {8, 0, 0.2056f},    {8, 1, 0.5207f},    {8, 5, 0.9966f},
    {8, 128, 0.8513f},  {8, 256, 0.5961f},  {8, 384, 0.2719f},
    {8, 512, -0.0733f}, {8, 640, -0.3879f}, {8, 768, -0.6248f},
    {8, 896, -0.7489f}, {8, 953, -0.76f},   {8, 1023, -0.2827f},
};

// Index of the largest value in w[from..to], both ends included; the strict comparison lets ties
// keep the earliest index.
int argMax(const float* w, int from, int to)
{
    int best = from;
    for (int i = from; i <= to; ++i)
        if (w[i] > w[best])
            best = i;
    return best;
}

// Mirror of argMax for the smallest value, with ties likewise keeping the earliest index.
int argMin(const float* w, int from, int to)
{
    int best = from;
    for (int i = from; i <= to; ++i)
        if (w[i] < w[best])
            best = i;
    return best;
}
} // namespace

TEST(LfoWaveTables, PassThroughTheirTellingValues)
{
    // Exact equality, not a tolerance: the stored value must be the float form of the literal.
    for (const TellingValue& t : kTelling)
        EXPECT_EQ(lfo.waves[t.table][t.entry], t.value) << "table " << t.table << " entry " << t.entry;
}

TEST(LfoWaveTables, SineAndFormulaShapes)
{
    for (int i = 0; i < 1024; ++i)
    {
        EXPECT_NEAR(lfo.waves[0][i], std::sin(2.0 * M_PI * i / 1024.0), 6e-8) << i;
        // Table 4 falls as 1 - i/512, from 1 at entry 0 to -0.998046875 at entry 1023; table 5 is
        // 1 for the first half and -1 for the second.
        EXPECT_EQ(lfo.waves[4][i], static_cast<float>(1.0 - i / 512.0)) << i;
        EXPECT_EQ(lfo.waves[5][i], i < 512 ? 1.0f : -1.0f) << i;
    }
    EXPECT_EQ(lfo.waves[0][256], 1.0f);
    EXPECT_EQ(lfo.waves[0][768], -1.0f);
    EXPECT_EQ(lfo.waves[0][512], 0.0f);
}

TEST(LfoWaveTables, ExtremesSitWhereTheShapesSay)
{
    EXPECT_EQ(argMax(lfo.waves[3], 0, 1023), 278);
    EXPECT_EQ(argMin(lfo.waves[3], 0, 1023), 791);
    // Only the first half of table 7 is searched.
    EXPECT_EQ(argMax(lfo.waves[7], 0, 511), 19);
    EXPECT_EQ(argMax(lfo.waves[8], 0, 1023), 5);
    EXPECT_EQ(argMin(lfo.waves[8], 0, 1023), 953);
    EXPECT_EQ(argMin(lfo.waves[1], 0, 1023), 1022);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(lfo.waves[1][i], 1.0f) << i;
    // The falling saw crosses zero close to entry 480.
    int crossing = 0;
    // The scan stops at the first non-positive entry; kTelling puts entry 512 below zero, so it
    // cannot leave the cycle.
    while (lfo.waves[1][crossing] > 0.0f)
        ++crossing;
    EXPECT_NEAR(crossing, 480, 6);
    // The inclusive bound 1024 holds the guard entry to the same limit.
    for (int k = 0; k < KwLfoWaveTables::kTableCount; ++k)
        for (int i = 0; i <= 1024; ++i)
        {
            EXPECT_LE(std::fabs(lfo.waves[k][i]), 1.0f) << k << " " << i;
        }
}

TEST(LfoWaveTables, GuardEntryAndDifferencesCloseTheCycle)
{
    for (int k = 0; k < KwLfoWaveTables::kTableCount; ++k)
    {
        // Because the guard repeats entry 0, the difference at entry 1023 leads back to the
        // cycle's start, so interpolation needs no wrap.
        EXPECT_EQ(lfo.waves[k][1024], lfo.waves[k][0]) << k;
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(lfo.differences[k][i], lfo.waves[k][i + 1] - lfo.waves[k][i]) << k << " " << i;
    }
}

TEST(LfoWaveTables, LookupInterpolatesAndWraps)
{
    // Phase is a fraction of a cycle: 0.25 is entry 256, where the sine is exactly 1.
    EXPECT_EQ(lfo.lookup(0, 0.25f), 1.0f);
    EXPECT_EQ(lfo.lookup(4, 0.5f), 0.0f);
    EXPECT_EQ(lfo.lookup(5, 0.5f), -1.0f);
    // Phase 1.125 wraps to 0.125, entry 128, which kTelling fixes at 0.5 for table 6.
    EXPECT_EQ(lfo.lookup(6, 1.125f), 0.5f);
    // Between entry 1023 and the guard (entry 0), with no jump.
    const float x = 1024.0f * 0.9995f;
    const float fraction = x - 1023.0f;
    EXPECT_GT(fraction, 0.25f);
    EXPECT_EQ(lfo.lookup(4, 0.9995f), lfo.waves[4][1023] + fraction * (lfo.waves[4][0] - lfo.waves[4][1023]));
    EXPECT_GT(lfo.lookup(4, 0.9995f), lfo.waves[4][1023]);
    EXPECT_NEAR(lfo.lookup(0, 0.9999f), lfo.lookup(0, 0.0f), 1e-3);
    // Half an entry between two triangle points.
    EXPECT_FLOAT_EQ(lfo.lookup(6, 0.5f / 1024.0f), 0.5f / 256.0f);
}

TEST(LfoWaveTables, LookupNeverLeavesTheTables)
{
    // Phases far outside 0..1, NaN and infinity, with indices below 0 or past the last table, must
    // still give a finite value within 1.
    const float phases[] = {
        -0.3f, -7.75f, 1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float p : phases)
        for (int table : {-1, 0, 8, 9, 1000})
        {
            const float v = lfo.lookup(table, p);
            EXPECT_TRUE(std::isfinite(v)) << p << " " << table;
            EXPECT_LE(std::fabs(v), 1.0f) << p << " " << table;
        }
    // Table indices are clamped: below 0 reads table 0, above the last reads table 8.
    EXPECT_EQ(lfo.lookup(-4, 0.25f), lfo.lookup(0, 0.25f));
    EXPECT_EQ(lfo.lookup(99, 0.25f), lfo.lookup(8, 0.25f));
}

TEST(FilterGrids, ValuesAndTheirRelations)
{
    // Row r, column c sits at 11 r + c.
    const float* f = kFrequencyCoefficientGrid.plain;
    const float* d = kDampingGrid.plain;
    EXPECT_EQ(f[11 * 0 + 1], 0.28179f);
    EXPECT_EQ(f[11 * 9 + 2], 0.6f);
    EXPECT_EQ(f[11 * 10 + 9], 1.97538f);
    EXPECT_EQ(d[11 * 1 + 0], 1.91489f);
    EXPECT_EQ(d[11 * 8 + 7], 0.588f);
    EXPECT_EQ(d[11 * 10 + 3], 0.0f);
    for (int r = 0; r < 11; ++r)
    {
        EXPECT_EQ(f[11 * r], 0.0f) << r;
        EXPECT_EQ(f[11 * r + 10], 1.0f) << r;
        EXPECT_EQ(d[11 * r + 10], 1.0f) << r;
    }
    for (int c = 0; c < 10; ++c)
    {
        // The last frequency row is 2 sin(pi c / 20); the first damping row is 2 minus the first
        // frequency row.
        EXPECT_NEAR(f[110 + c], 2.0 * std::sin(M_PI * c / 20.0), 6e-6) << c;
        EXPECT_NEAR(d[c], 2.0f - f[c], 1e-6) << c;
    }
}

TEST(FilterGrids, PairFormCarriesSlopesToTheNextEntry)
{
    for (const KwFilterGrid* g : {&kFrequencyCoefficientGrid, &kDampingGrid})
    {
        for (int k = 0; k < kFilterGridEntries; ++k)
        {
            EXPECT_EQ(g->pairs[k].value, g->plain[k]) << k;
            // Each slope is the plain step to the next entry, even across a row end; only entry
            // 120, the last, has slope 0.
            const float slope = k < 120 ? g->plain[k + 1] - g->plain[k] : 0.0f;
            EXPECT_EQ(g->pairs[k].slope, slope) << k;
        }
    }
    // Entry 10 ends row 0 at 1 and entry 11 starts row 1 at 0, giving slope -1; this is why the
    // two-coordinate lookup must not slide past column 10.
    EXPECT_EQ(kFrequencyCoefficientGrid.pairs[10].slope, -1.0f);
}

TEST(FilterGrids, LookupRule)
{
    const KwGridPair* f = kFrequencyCoefficientGrid.pairs;
    const KwGridPair* d = kDampingGrid.pairs;
    // Column 10 of row 10: the last slope is 0, so the result is exactly 1.
    EXPECT_EQ(gridLookup(f, 120.0f), 1.0f);
    // The two-coordinate form takes the row, then the column.
    EXPECT_EQ(gridLookup(f, 10.0f, 10.0f), 1.0f);
    EXPECT_EQ(gridLookup(d, 10.0f, 10.0f), 1.0f);
    // Entry trunc(p) plus the fraction times its slope.
    EXPECT_FLOAT_EQ(gridLookup(f, 1.25f), 0.28179f + 0.25f * (0.50392f - 0.28179f));
    // Row 0, column 1.5: entry 1 plus half its slope toward entry 2.
    EXPECT_FLOAT_EQ(gridLookup(f, 0.0f, 1.5f), 0.28179f + 0.5f * (0.50392f - 0.28179f));
    // Between rows 2 and 3 at column 4.
    EXPECT_FLOAT_EQ(gridLookup(d, 2.5f, 4.0f), 0.5f * (1.16909f + 1.09683f));
    // Column 10 of a lower row never slides into the next row.
    EXPECT_EQ(gridLookup(f, 3.0f, 10.0f), 1.0f);
    // Column 12.5 is held to column 10 of row 3, so the result stays 1 instead of reading into row
    // 4.
    EXPECT_EQ(gridLookup(f, 3.0f, 12.5f), 1.0f);
    // Out-of-range and NaN coordinates stay inside.
    EXPECT_EQ(gridLookup(f, -5.0f), 0.0f);
    EXPECT_EQ(gridLookup(f, 5000.0f), 1.0f);
    // NaN reads entry 0, where damping is 2 - 0 = 2.
    EXPECT_EQ(gridLookup(d, std::numeric_limits<float>::quiet_NaN()), 2.0f);
    EXPECT_EQ(gridLookup(d, std::numeric_limits<float>::quiet_NaN(), -3.0f), 2.0f);
}

} // namespace KW_TEST_FILE_ID
