#pragma once

#include <cstdint>

// Read of a circular line at a position already wrapped into 0..length: n = trunc(p), j = n + 1 (0 at the
// length), line[n] + (p - n) (line[j] - line[n]). The fraction weighs the later sample, so a position w - d reads
// d frames behind the frame written at w, interpolating toward the newer neighbour. A position that rounding left
// at the length itself reads index 0 with the fraction it has (not the whole position as a fraction).
inline float kwReadForward(const float* line, std::int32_t length, float p)
{
    auto n = static_cast<std::int32_t>(p);
    const float f = p - static_cast<float>(n);
    if (n >= length || n < 0)
        n = 0;
    std::int32_t j = n + 1;
    if (j >= length)
        j = 0;
    return line[n] + f * (line[j] - line[n]);
}
