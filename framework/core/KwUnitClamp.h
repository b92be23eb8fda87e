#pragma once

// The one 0..1 clamp. Below 0 gives 0 and above 1 gives 1; NaN gives 0, so a clamped value can always scale an
// index or a gain; -0 stays -0 (it compares equal to 0 and passes unchanged).
inline float kwUnit(float v)
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}
