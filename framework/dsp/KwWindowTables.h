#pragma once

#include <cstdint>

// Four process-wide 256-point windows, each followed by one guard entry equal to entry 255 so that
// interpolating readers may touch index 256.
inline constexpr int kWindowTableSize = 256;

enum class KwWindowShape : int
{
    hannFlat = 0, // Hann flanks with a flat top
    sine = 1,
    hann = 2,
    triangle = 3,
};

inline constexpr int kWindowShapeCount = 4;

// Any thread; the first call builds the tables. The selector is clamped to 0..3 so that a stray
// parameter value can never index outside the table set.
const float* kwWindowTable(int shape);
inline const float* kwWindowTable(KwWindowShape shape)
{
    return kwWindowTable(static_cast<int>(shape));
}

// A crossfade window over `length` frames reading the triangle table.
struct KwWindowUnit
{
    const float* window = nullptr;
    int32_t lower = 0;
    int32_t upper = 0;
    double scale = 0.0;
    uint8_t flag = 0; // cleared by allocateDspUnitBank; no reader yet
};

// Effect constructors (set-up thread). A length of 0 gives an infinite scale.
void initDspUnitTable(KwWindowUnit& unit, int length);

// A bank of interpolation units: 16 per slot, each initialised for a span of 32, and one float per slot.
struct KwDspUnitBank
{
    KwWindowUnit* units = nullptr; // null when they could not be allocated
    float* values = nullptr;
    int32_t count = 0;

    KwDspUnitBank() = default;
    ~KwDspUnitBank();
    KwDspUnitBank(const KwDspUnitBank&) = delete;
    KwDspUnitBank& operator=(const KwDspUnitBank&) = delete;
};

inline constexpr int kDspUnitsPerSlot = 16;
inline constexpr int kDspUnitSpan = 32;

// Set-up thread. Fills the bank with n slots, releasing what it held (a negative n counts as 0). A failed unit
// allocation leaves the units null and still allocates the floats (zeroed); a failed float allocation throws
// std::bad_alloc.
void allocateDspUnitBank(KwDspUnitBank& bank, int n);
