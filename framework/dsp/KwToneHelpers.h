#pragma once

#include <cstdint>

// Small helpers shared by the tone-family lane effects (delay, reverb, vinyl, tape stop, tonal delay, filter).
namespace kwtone
{

// Truncates toward zero like a C cast, but maps NaN to 0 and clamps to lo..hi instead of invoking
// undefined behaviour on out-of-range values.
inline int32_t truncClamp(float x, int32_t lo, int32_t hi)
{
    if (!(x == x))
        return lo < 0 && hi > 0 ? 0 : lo;
    if (x <= static_cast<float>(lo))
        return lo;
    if (x >= static_cast<float>(hi))
        return hi;
    return static_cast<int32_t>(x);
}

inline int32_t truncClamp(double x, int32_t lo, int32_t hi)
{
    if (!(x == x))
        return lo < 0 && hi > 0 ? 0 : lo;
    if (x <= static_cast<double>(lo))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<int32_t>(x);
}

inline uint32_t truncClampU(double x, uint32_t hi)
{
    if (!(x > 0.0))
        return 0;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<uint32_t>(x);
}

// Parameter values reach the effects from hosts and files; keep them finite before they feed formulas
// that size or index anything.
inline float clampUnit(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Per-tick smoother of the lane effects: step = (target - current) * rampFactor, snapped to the target when the
// step lies strictly inside (lo, hi).
inline void rampTowards(float target, float& current, float& step, float rampFactor, float lo, float hi)
{
    float s = (target - current) * rampFactor;
    if (lo < s && s < hi)
    {
        step = 0.0f;
        current = target;
    }
    else
        step = s;
}

} // namespace kwtone
