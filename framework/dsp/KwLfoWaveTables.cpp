/*
 * Builds nine single-cycle LFO wave tables as constant data at compile time and serves
 * interpolated reads from them. Each wave comes either from a formula (sine, ramp, square,
 * triangle) or from a periodic monotone cubic through a list of knots. Each wave stores one extra
 * closing entry equal to entry 0, and a matching table holds the differences between neighbouring
 * entries. kwLfoWaveTables hands out pointers into that static storage. lookup clamps the table
 * number, wraps the phase onto the cycle and interpolates linearly with the stored differences.
 */
#include "framework/dsp/KwLfoWaveTables.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace
{
// lookup wraps with a mask of kCycleLength - 1, so the length must be a power of two. cycleSin and
// formulaWave split the cycle at the fixed entries 256, 512 and 768, which fall on the quarters
// only when the length is 1024.
constexpr int kLength = KwLfoWaveTables::kCycleLength;
using Wave = std::array<float, kLength + 1>;
using Difference = std::array<float, kLength>;

// knotWave only steps forward through the knots, so their indices must rise strictly, and the
// first knot sits at entry 0.
struct Knot
{
    int index;
    double value;
};

// sin(2 pi i / 1024) by a Taylor series on the first octant and the symmetries of the circle, so that the table is
// data fixed at compile time rather than built at load.
constexpr double taylorSin(double x)
{
    double term = x, sum = x;
    // Each pass turns x^(2k-1)/(2k-1)! into -x^(2k+1)/(2k+1)!, giving 13 terms after x. On the
    // first octant (|x| <= pi/4) they shrink fast.
    for (int k = 1; k < 14; ++k)
    {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

constexpr double taylorCos(double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 14; ++k)
    {
        term *= -x * x / ((2.0 * k - 1.0) * (2.0 * k));
        sum += term;
    }
    return sum;
}

// Worked example for i = 700: half = 188, sign = -1 and quarter = 188. That is above 128, so the
// value is cos(2 pi 68/1024) = sin(2 pi 188/1024), and the result is -sin(2 pi 188/1024) = sin(2
// pi 700/1024).
constexpr double cycleSin(int i)
{
    constexpr double kTwoPi = 6.283185307179586476925;
    const int half = i % 512;
    const double sign = i < 512 ? 1.0 : -1.0;
    const int quarter = half <= 256 ? half : 512 - half;
    const double value =
        quarter <= 128 ? taylorSin(kTwoPi * quarter / kLength) : taylorCos(kTwoPi * (256 - quarter) / kLength);
    return sign * value;
}

// Shapes given by points: a periodic monotone cubic (Fritsch-Carlson) through the knots, so the curve passes exactly
// through every knot, never overshoots between them, and has its extremes where the knots say. Knot 0 is at entry 0;
// the curve closes on knot 0 again at entry 1024.
template <std::size_t N> constexpr Wave knotWave(const std::array<Knot, N>& knots)
{
    double slope[N] = {};
    double tangent[N] = {};
    // Index N stands for knot 0 one cycle later, so the last segment runs from the last knot
    // across the wrap back to knot 0.
    auto position = [&](std::size_t k) { return k < N ? knots[k].index : knots[0].index + kLength; };
    auto value = [&](std::size_t k) { return knots[k % N].value; };
    for (std::size_t k = 0; k < N; ++k)
        slope[k] = (value(k + 1) - value(k)) / (position(k + 1) - position(k));
    for (std::size_t k = 0; k < N; ++k)
    {
        const std::size_t before = (k + N - 1) % N;
        const double d0 = slope[before], d1 = slope[k];
        // A zero tangent at a knot where the neighbouring slopes differ in sign or either is zero
        // makes that knot a flat extreme. This is what keeps the curve from overshooting.
        if (d0 * d1 <= 0.0)
        {
            tangent[k] = 0.0;
            continue;
        }
        // For knot 0 the previous segment crosses the wrap. In kRoundedTriangle, for example, it
        // spans 1024 + 0 - 896 = 128 entries.
        const double h0 = k == 0 ? kLength + knots[0].index - knots[N - 1].index : position(k) - position(before);
        const double h1 = position(k + 1) - position(k);
        const double w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
        // A weighted harmonic mean of the two slopes, which keeps the tangent between them and of
        // the same sign.
        tangent[k] = (w0 + w1) / (w0 / d0 + w1 / d1);
    }
    Wave wave{};
    std::size_t k = 0;
    for (int i = 0; i < kLength; ++i)
    {
        while (k + 1 < N && knots[k + 1].index <= i)
            ++k;
        const double h = position(k + 1) - position(k);
        const double t = (i - position(k)) / h;
        const double t2 = t * t, t3 = t2 * t;
        // These are the cubic Hermite basis functions. At t = 0 the sum is value(k) and at t = 1
        // it is value(k + 1), so every knot is met exactly.
        const double v = (2.0 * t3 - 3.0 * t2 + 1.0) * value(k) + (t3 - 2.0 * t2 + t) * h * tangent[k] +
                         (-2.0 * t3 + 3.0 * t2) * value(k + 1) + (t3 - t2) * h * tangent[(k + 1) % N];
        wave[i] = static_cast<float>(v);
    }
    wave[kLength] = wave[0];
    return wave;
}

// Shape 0 is the sine, 4 a falling ramp, 5 a square, and any other number the triangle, which
// buildTables requests as 6.
constexpr Wave formulaWave(int shape)
{
    Wave wave{};
    for (int i = 0; i < kLength; ++i)
    {
        switch (shape)
        {
        case 0:
            wave[i] = static_cast<float>(cycleSin(i));
            break;
        case 4:
            // For example, entry 0 gives 1, entry 512 gives 0 and entry 1023 gives about -0.998.
            // The closing entry 1024 is 1 again, so the jump back is one step.
            wave[i] = static_cast<float>(1.0 - i / 512.0);
            break;
        case 5:
            wave[i] = i < 512 ? 1.0f : -1.0f;
            break;
        default: // triangle
            // The triangle starts at 0, peaks at 1 on entry 256, reaches -1 on entry 768 and
            // climbs back toward 0.
            wave[i] = static_cast<float>(i <= 256   ? i / 256.0
                                         : i <= 768 ? 1.0 - (i - 256) / 256.0
                                                    : (i - 1024) / 256.0);
            break;
        }
    }
    wave[kLength] = wave[0];
    return wave;
}

// The points each stored shape must pass through; the knots marked "shape" are ours and only round the corners
// between the given points (the droop continued to the edge, the mirrored edge of the rounded square).
constexpr std::array<Knot, 12> kRoundedFallingRamp = {{{0, 0.9814},
                                                       {1, 1.0},
                                                       {8, 1.0},
                                                       {128, 0.7135},
                                                       {256, 0.4334},
                                                       {384, 0.1776},
                                                       {512, -0.0558},
                                                       {640, -0.2689},
                                                       {768, -0.4634},
                                                       {896, -0.641},
                                                       {1022, -0.80},
                                                       {1023, -0.4876}}};
constexpr std::array<Knot, 10> kDroopingSquare = {{{0, 0.998},
                                                   {128, 0.911},
                                                   {256, 0.8316},
                                                   {384, 0.7592},
                                                   {511, 0.6936}, // shape
                                                   {512, -0.9981},
                                                   {640, -0.9112},
                                                   {768, -0.8318},
                                                   {896, -0.7593},
                                                   {1023, -0.6937}}}; // shape
constexpr std::array<Knot, 10> kRoundedTriangle = {{{0, 0.0031},
                                                    {128, 0.4477},
                                                    {256, 0.8534},
                                                    {278, 0.9193},
                                                    {384, 0.4848},
                                                    {512, -0.0022},
                                                    {640, -0.4467},
                                                    {768, -0.8525},
                                                    {791, -0.9194},
                                                    {896, -0.4858}}};
constexpr std::array<Knot, 18> kRoundedSquare = {{{0, 0.1273},
                                                  {1, 0.3625},
                                                  {5, 0.8213},
                                                  {19, 0.9977},
                                                  {128, 0.9254},
                                                  {256, 0.8448},
                                                  {384, 0.7712},
                                                  {492, 0.712}, // shape
                                                  {511, 0.138},
                                                  {512, -0.0679},
                                                  {513, -0.3625}, // shape
                                                  {517, -0.8213}, // shape
                                                  {531, -0.9977}, // shape
                                                  {640, -0.9256},
                                                  {768, -0.845},
                                                  {896, -0.7713},
                                                  {1004, -0.712},   // shape
                                                  {1023, -0.138}}}; // shape
constexpr std::array<Knot, 12> kSoftFallingRamp = {{{0, 0.2056},
                                                    {1, 0.5207},
                                                    {5, 0.9966},
                                                    {128, 0.8513},
                                                    {256, 0.5961},
                                                    {384, 0.2719},
                                                    {512, -0.0733},
                                                    {640, -0.3879},
                                                    {768, -0.6248},
                                                    {896, -0.7489},
                                                    {953, -0.76},
                                                    {1023, -0.2827}}};

// lookup adds fraction times d[i] to wave[i], which makes each read a linear interpolation between
// entries i and i + 1.
constexpr Difference differencesOf(const Wave& wave)
{
    Difference d{};
    for (int i = 0; i < kLength; ++i)
        d[i] = wave[i + 1] - wave[i];
    return d;
}

// kLists keeps only pointers into this storage, so it must have static storage duration, as
// kTables does.
struct Tables
{
    Wave waves[KwLfoWaveTables::kTableCount];
    Difference differences[KwLfoWaveTables::kTableCount];
};

constexpr Tables buildTables()
{
    Tables t{};
    t.waves[0] = formulaWave(0);
    t.waves[1] = knotWave(kRoundedFallingRamp);
    t.waves[2] = knotWave(kDroopingSquare);
    t.waves[3] = knotWave(kRoundedTriangle);
    t.waves[4] = formulaWave(4);
    t.waves[5] = formulaWave(5);
    t.waves[6] = formulaWave(6);
    t.waves[7] = knotWave(kRoundedSquare);
    t.waves[8] = knotWave(kSoftFallingRamp);
    for (int k = 0; k < KwLfoWaveTables::kTableCount; ++k)
        t.differences[k] = differencesOf(t.waves[k]);
    return t;
}

constexpr Tables kTables = buildTables();

// constinit requires the pointer tables to be filled in statically, so callers get finished tables
// even before dynamic initialization runs.
constinit const KwLfoWaveTables kLists = {
    {kTables.waves[0].data(), kTables.waves[1].data(), kTables.waves[2].data(), kTables.waves[3].data(),
     kTables.waves[4].data(), kTables.waves[5].data(), kTables.waves[6].data(), kTables.waves[7].data(),
     kTables.waves[8].data()},
    {kTables.differences[0].data(), kTables.differences[1].data(), kTables.differences[2].data(),
     kTables.differences[3].data(), kTables.differences[4].data(), kTables.differences[5].data(),
     kTables.differences[6].data(), kTables.differences[7].data(), kTables.differences[8].data()},
};
} // namespace

// Every call returns the same static instance, which lives for the whole program.
const KwLfoWaveTables& kwLfoWaveTables()
{
    return kLists;
}

float KwLfoWaveTables::lookup(int table, float phase) const
{
    // Out-of-range table numbers are clamped: -3 reads table 0, and any number from kTableCount up
    // reads the last table.
    const int k = table < 0 ? 0 : table >= kTableCount ? kTableCount - 1 : table;
    const float x = static_cast<float>(kCycleLength) * phase;
    // Truncation toward zero as the C conversion does, clamped so that NaN and huge phases stay defined.
    int32_t whole = 0;
    // The bound keeps the conversion inside the int32 range. NaN fails both comparisons, so whole
    // stays 0.
    if (x > -2147483520.0f && x < 2147483520.0f)
        whole = static_cast<int32_t>(x);
    // The mask also wraps negative values. A phase of -0.25 gives x = -256, whole = -256 and i =
    // 768.
    const int i = whole & (kCycleLength - 1);
    // For example, a phase of 0.1 gives x = 102.4, i = 102 and a fraction of 0.4. A NaN or
    // out-of-range x gets fraction 0 and so reads entry 0 exactly. For a negative x that is not a
    // whole number, the fraction is negative.
    const float fraction = (whole == 0 && !(x > -1.0f && x < 1.0f)) ? 0.0f : x - static_cast<float>(whole);
    return waves[k][i] + fraction * differences[k][i];
}
