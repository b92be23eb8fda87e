#pragma once

#include "framework/dsp/library/shared/KwLibraryMath.h"

// The beat-relative LFO speeds of the tempo-following modulation classes: a rate value v selects entry
// trunc(15 v + 0.5); the LFO then runs at multiplier x half the beat length in seconds cycles per second.
struct KwRateMultipliers
{
    static constexpr int kCount = 16;
    static constexpr float kValues[kCount] = {0.25f, 0.3f,  0.5f,  1.0f,  2.0f,  3.0f,  4.0f,  6.0f,
                                              8.0f,  12.0f, 16.0f, 24.0f, 32.0f, 48.0f, 64.0f, 128.0f};

    // Any thread. v outside 0..1 (and NaN) is held to the ends.
    static float select(float v) { return kValues[kwTruncClamp(static_cast<double>(15.0f * v + 0.5f), 0, kCount - 1)]; }
};
