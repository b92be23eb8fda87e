/*
 * Builds four 256-point window tables once, on first use, and returns pointers to them by a
 * clamped shape number. Crossfade units take the triangle table from that lookup, and a unit bank
 * allocates sixteen such units per slot plus one zeroed float per slot.
 */
#include "framework/dsp/KwWindowTables.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace
{
// Each row holds 256 points plus the guard entry.
constexpr int kStride = kWindowTableSize + 1;

struct WindowTables
{
    float hannFlat[kStride];
    float sine[kStride];
    float hann[kStride];
    float triangle[kStride];

    WindowTables()
    {
        // The angle step is the single-precision reciprocal of 255, multiplied after the angle constant.
        const float reciprocal = 1.0f / 255.0f;
        // Peaks at 127/128 for both n = 127 and n = 128 and falls to 0 at n = 255, so it never
        // reaches 1.
        for (int n = 0; n < kWindowTableSize; ++n)
            triangle[n] = static_cast<float>(n <= 127 ? n / 128.0 : (255 - n) / 128.0);
        for (int n = 0; n < kWindowTableSize; ++n)
        {
            // Angles run from 0 to 2π across 0..255, so hann[0] and hann[255] both sit at or near
            // 0.
            const float angle = 6.2831855f * static_cast<float>(n) * reciprocal;
            hann[n] = 0.5f * (1.0f - std::cos(angle));
        }
        for (int n = 0; n < kWindowTableSize; ++n)
        {
            const float angle = 3.1415927f * static_cast<float>(n) * reciprocal;
            sine[n] = std::sin(angle);
        }
        // The rising flank takes every other Hann point, hann[0] to hann[126]. Indices 192..255
        // mirror 63..0, so hannFlat[255] equals hannFlat[0].
        for (int n = 0; n < 64; ++n)
            hannFlat[n] = hann[2 * n];
        for (int n = 64; n < 192; ++n)
            hannFlat[n] = 1.0f;
        for (int n = 192; n < kWindowTableSize; ++n)
            hannFlat[n] = hannFlat[255 - n];
        for (float* table : {hannFlat, sine, hann, triangle})
            table[kWindowTableSize] = table[kWindowTableSize - 1];
    }
};

// A function-local static: the one-time build is safe even when two effects are built on different threads.
const WindowTables& tables()
{
    static const WindowTables built;
    return built;
}
} // namespace

const float* kwWindowTable(int shape)
{
    const WindowTables& t = tables();
    // A selector of -5 gives shape 0, and 7 gives shape 3.
    switch (shape <= 0 ? 0 : shape >= 3 ? 3 : shape)
    {
    case 0:
        return t.hannFlat;
    case 1:
        return t.sine;
    case 2:
        return t.hann;
    default:
        return t.triangle;
    }
}

void initDspUnitTable(KwWindowUnit& unit, int length)
{
    unit.window = kwWindowTable(KwWindowShape::triangle);
    // The sign picks the bound: length -10 gives lower -10 and upper 0.
    if (length >= 0)
    {
        unit.upper = length;
        unit.lower = 0;
    }
    else
    {
        unit.lower = length;
        unit.upper = 0;
    }
    // Widened to 64 bits so that the absolute value of the most negative int is defined; length 32
    // gives a scale of 0.03125.
    const float magnitude = static_cast<float>(std::abs(static_cast<int64_t>(length)));
    unit.scale = static_cast<double>(1.0f / magnitude);
}

KwDspUnitBank::~KwDspUnitBank()
{
    delete[] units;
    delete[] values;
}

void allocateDspUnitBank(KwDspUnitBank& bank, int n)
{
    const std::size_t slots = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Emptied first, so that if the float allocation throws, the bank holds null arrays and a
    // count of 0.
    delete[] bank.units;
    delete[] bank.values;
    bank.units = nullptr;
    bank.values = nullptr;
    bank.count = 0;
    bank.units = new (std::nothrow) KwWindowUnit[slots * kDspUnitsPerSlot];
    if (bank.units != nullptr)
        for (std::size_t i = 0; i < slots * kDspUnitsPerSlot; ++i)
        {
            initDspUnitTable(bank.units[i], kDspUnitSpan);
            bank.units[i].flag = 0;
        }
    bank.values = new float[slots]();
    // count is the number of slots, not the number of units.
    bank.count = static_cast<int32_t>(slots);
}
