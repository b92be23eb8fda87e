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
};

// Effect constructors (plug-in thread). A length of 0 gives an infinite scale.
void initWindowUnit(KwWindowUnit& unit, int length);
