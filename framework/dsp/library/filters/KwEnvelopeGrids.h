#pragma once

// The two 11 x 11 coefficient grids of the envelope smoothers (the wahs' front end and the shatter filter's
// control and sweep filters): grid A gives a two-pole smoother's frequency coefficient, grid B its damping.
// Entry index = 11 x row + column. Rows 0 and 1 are read by the wahs, rows 0 to 5 with columns 0 to 5 by the
// shatter filter; the remaining entries continue each row and column smoothly and are read by nothing.
struct KwEnvelopeGrid
{
    static constexpr int kSide = 11;
    static constexpr int kEntries = kSide * kSide;

    float value[kEntries];
    // slope[k] = value[k + 1] - value[k] below the last entry; the last entry's slope is its own value.
    float slope[kEntries];
};

// Any thread: read-only, built before first use.
const KwEnvelopeGrid& kwEnvelopeFrequencyGrid();
const KwEnvelopeGrid& kwEnvelopeDampingGrid();
