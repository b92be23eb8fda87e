#pragma once

#include <cstdint>

// The extrapolating split of a grid position: i = trunc(x - 0.5), weight w = x - i while i is below the last
// segment (else 0), i held to 0..last. It is not floor(x): for x >= 0.5 the weight runs from 0.5 to just under
// 1.5, so a value reads along the segment below x and extrapolates past its upper point.
struct KwGridSplit
{
    std::int32_t index = 0;
    float weight = 0.0f;
};

inline KwGridSplit kwGridSplit(float x, std::int32_t last)
{
    const float shifted = x - 0.5f;
    std::int32_t i =
        shifted > 0.0f ? (shifted < static_cast<float>(last) ? static_cast<std::int32_t>(shifted) : last) : 0;
    const float w = i < last ? x - static_cast<float>(i) : 0.0f;
    if (i < 0)
        i = 0;
    return {i, w};
}

// value(x) on a grid of last + 2 points along the split's segment: v[i] + w (v[i + 1] - v[i]).
inline float kwGridLookup(const float* values, std::int32_t last, float x)
{
    const KwGridSplit s = kwGridSplit(x, last);
    return values[s.index] + s.weight * (values[s.index + 1] - values[s.index]);
}
