#pragma once

// The nine single-cycle LFO wave tables of the effect library with their difference tables. Read-only data,
// complete before any code runs (constant-initialised), shared by every effect and every thread.
struct KwLfoWaveTables
{
    static constexpr int kTableCount = 9;
    static constexpr int kCycleLength = 1024;

    enum Shape : int
    {
        sine = 0,
        roundedFallingRamp = 1, // rounded and drooping
        droopingSquare = 2,
        roundedTriangle = 3,
        fallingRamp = 4,
        square = 5,
        triangle = 6,
        roundedSquare = 7,
        softFallingRamp = 8,
    };

    // 1025 entries each: one cycle and a copy of entry 0.
    const float* waves[kTableCount];
    // 1024 entries each: entry i = wave[i + 1] - wave[i].
    const float* differences[kTableCount];

    // Any thread. Phase in cycles; the integer part wraps, so any finite phase is safe. The table index is clamped
    // to 0..8 and a NaN or huge phase reads entry 0.
    float lookup(int table, float phase) const;
};

const KwLfoWaveTables& kwLfoWaveTables();
