/*
 * Builds each coefficient grid on its first request and keeps it in a function-local static, so
 * later calls return the same object. build copies the 6 x 6 block and the tails of rows 0 and 1,
 * and extrapolates rows 2 to 5. It then fills row 10 and rows 6 to 9 by interpolation, flattens
 * the rows in index order and derives the slopes.
 */
#include "framework/dsp/library/filters/KwEnvelopeGrids.h"

namespace
{
constexpr int kSide = KwEnvelopeGrid::kSide;

// Rows 0 to 5, columns 0 to 5 of both grids, and rows 0 and 1 complete.
constexpr float kFrequencyKnown[6][6] = {
    {0.0f, 0.066284f, 0.125427f, 0.178981f, 0.228065f, 0.273515f},
    {0.0f, 0.126438f, 0.241295f, 0.346611f, 0.444058f, 0.535025f},
    {0.0f, 0.163039f, 0.313113f, 0.451931f, 0.581113f, 0.702143f},
    {0.0f, 0.191187f, 0.369067f, 0.534705f, 0.689368f, 0.834355f},
    {0.0f, 0.214647f, 0.416183f, 0.604836f, 0.781283f, 0.946391f},
    {0.0f, 0.235041f, 0.457496f, 0.666604f, 0.86224f, 1.0446f},
};
constexpr float kFrequencyRowTails[2][5] = {
    {0.31597f, 0.355935f, 0.393812f, 0.429932f, 0.464569f},
    {0.620671f, 0.701977f, 0.779788f, 0.854838f, 0.927782f},
};
constexpr float kDampingKnown[6][6] = {
    {3.72695f, 3.50913f, 3.31597f, 3.14797f, 2.99968f, 2.86713f},
    {1.58194f, 1.5045f, 1.42924f, 1.3585f, 1.29157f, 1.2278f},
    {1.01237f, 0.968832f, 0.923551f, 0.877784f, 0.831739f, 0.785457f},
    {0.714533f, 0.684964f, 0.654597f, 0.621689f, 0.586718f, 0.549952f},
    {0.516692f, 0.499962f, 0.478721f, 0.454108f, 0.42664f, 0.396649f},
    {0.377156f, 0.36611f, 0.35109f, 0.332529f, 0.310889f, 0.286496f},
};
constexpr float kDampingRowTails[2][5] = {
    {2.74736f, 2.63811f, 2.53763f, 2.44451f, 2.35764f},
    {1.16659f, 1.10743f, 1.04983f, 0.993356f, 0.937582f},
};
// Row 10's ends: grid A rises from 0 to 1.90163, grid B falls from 0.001716 to 0.000531.
constexpr float kFrequencyLast = 1.90163f;
constexpr float kDampingFirst10 = 0.001716f;
constexpr float kDampingLast10 = 0.000531f;

// Entries nobody reads: rows 2 to 5 continue past column 5 with the row's own last step shrinking by a
// quarter per column; row 10 runs straight between its given ends; rows 6 to 9 lie linearly between row 5 and
// row 10.
KwEnvelopeGrid build(const float (&known)[6][6], const float (&tails)[2][5], float row10First, float row10Last)
{
    KwEnvelopeGrid g{};
    float rows[kSide][kSide] = {};
    for (int r = 0; r < 6; ++r)
    {
        for (int c = 0; c < 6; ++c)
            rows[r][c] = known[r][c];
        if (r < 2)
        {
            for (int c = 6; c < kSide; ++c)
                rows[r][c] = tails[r][c - 6];
            continue;
        }
        // In row 2 of grid A the step is 0.702143 - 0.581113 = 0.12103. Column 6 is therefore
        // 0.702143 + 0.090773 = 0.792916, and column 7 adds 0.068080.
        float step = known[r][5] - known[r][4];
        for (int c = 6; c < kSide; ++c)
        {
            step *= 0.75f;
            rows[r][c] = rows[r][c - 1] + step;
        }
    }
    for (int c = 0; c < kSide; ++c)
        rows[10][c] = row10First + (row10Last - row10First) * static_cast<float>(c) / 10.0f;
    for (int r = 6; r < 10; ++r)
        for (int c = 0; c < kSide; ++c)
            rows[r][c] = rows[5][c] + (rows[10][c] - rows[5][c]) * static_cast<float>(r - 5) / 5.0f;
    for (int k = 0; k < KwEnvelopeGrid::kEntries; ++k)
        g.value[k] = rows[k / kSide][k % kSide];
    // The slopes run through the flat array, so a row's last entry gets the difference to the next
    // row's first entry, e.g. slope[10] = value[11] - value[10].
    for (int k = 0; k + 1 < KwEnvelopeGrid::kEntries; ++k)
        g.slope[k] = g.value[k + 1] - g.value[k];
    g.slope[KwEnvelopeGrid::kEntries - 1] = g.value[KwEnvelopeGrid::kEntries - 1];
    return g;
}
} // namespace

const KwEnvelopeGrid& kwEnvelopeFrequencyGrid()
{
    static const KwEnvelopeGrid grid = build(kFrequencyKnown, kFrequencyRowTails, 0.0f, kFrequencyLast);
    return grid;
}

const KwEnvelopeGrid& kwEnvelopeDampingGrid()
{
    static const KwEnvelopeGrid grid = build(kDampingKnown, kDampingRowTails, kDampingFirst10, kDampingLast10);
    return grid;
}
