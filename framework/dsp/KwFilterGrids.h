#pragma once

// The two 11 x 11 state-variable-filter coefficient grids of the effect library: the frequency-coefficient grid and
// the damping grid. Entry index = 11 x row + column; the column is the frequency in tenths of the Nyquist frequency,
// the row a second coordinate in tenths (resonance or a selector). Read-only data shared by every effect.
inline constexpr int kFilterGridSide = 11;
inline constexpr int kFilterGridEntries = kFilterGridSide * kFilterGridSide;

// Pair form: the slope of entry k is value[k + 1] - value[k], and 0 for the last entry.
struct KwGridPair
{
    float value;
    float slope;
};

// One grid in both forms: the plain values alone and the (value, slope) pairs.
struct KwFilterGrid
{
    float plain[kFilterGridEntries];
    KwGridPair pairs[kFilterGridEntries];
};

extern const KwFilterGrid kFrequencyCoefficientGrid;
extern const KwFilterGrid kDampingGrid;

// Any thread. Pair-form look-up at a real entry position: entry trunc(p) plus the fraction times its slope. The
// position is clamped to 0..120 (NaN reads entry 0), so a stray coordinate never reads outside the grid.
float gridLookup(const KwGridPair* grid, float position);

// Any thread. Look-up at a real (row, column), each clamped to 0..10: along the column within the two neighbouring
// rows by the pair slopes, then linearly between the rows. On row 10 or column 10 the fraction is 0, so the slope
// that leads into the next row is never used.
float gridLookup(const KwGridPair* grid, float row, float column);
