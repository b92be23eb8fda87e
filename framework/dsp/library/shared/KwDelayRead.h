#pragma once

#include <cstdint>

// Interpolating reads of a circular delay line of `length` floats. Each names the convention a library class
// uses; they differ in which neighbour the fraction weighs, so they are not interchangeable.

// Linear: position p (0 <= p < length), line[i] (1 - f) + line[j] f with j = i + 1 wrapping to 0.
inline float kwReadLinear(const float* line, std::uint32_t length, double p)
{
    const auto i = static_cast<std::uint32_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(i));
    const std::uint32_t j = i + 1 >= length ? 0 : i + 1;
    return line[i] * (1.0f - f) + line[j] * f;
}

// The "(1 - f)" read: line[i] + (1 - f) (line[j] - line[i]). The weight falls on the later sample as the
// fraction shrinks: a read at w - D for an integer D gives line[w - D + 1], D - 1 frames behind the frame just
// written at w.
inline float kwReadOneMinusFrac(const float* line, std::uint32_t length, double p)
{
    const auto i = static_cast<std::uint32_t>(p);
    const double f = p - static_cast<double>(i);
    const std::uint32_t j = i + 1 >= length ? 0 : i + 1;
    return line[i] + static_cast<float>(1.0 - f) * (line[j] - line[i]);
}

// Read d frames behind the frame just written at `written` (0 <= d < length - 1), interpolating toward the
// frame before: i1 = written - k, i0 = i1 - 1 (each wrapped once), value = line[i0] + (k + 1 - d) (line[i1] -
// line[i0]). An integer d reads exactly d frames behind the frame just written.
inline float kwReadBehind(const float* line, std::int32_t length, std::int32_t written, float d)
{
    const auto k = static_cast<std::int32_t>(d);
    std::int32_t i1 = written - k;
    if (i1 < 0)
        i1 += length;
    std::int32_t i0 = i1 - 1;
    if (i0 < 0)
        i0 += length;
    return line[i0] + (static_cast<float>(k + 1) - d) * (line[i1] - line[i0]);
}

// Truncating read d frames behind position w (no interpolation).
inline float kwReadTruncating(const float* line, std::uint32_t length, std::uint32_t w, double d)
{
    const auto k = static_cast<std::uint32_t>(d);
    const std::uint32_t back = k % length;
    return line[w >= back ? w - back : w + length - back];
}

// 4-point cubic Hermite (Catmull-Rom) through y-1, y0, y1, y2 at fraction t of the way from y0 to y1.
inline float kwHermite4(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = (y1 - ym1) * 0.5f;
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = (y2 - ym1) * 0.5f + 1.5f * (y0 - y1);
    return y0 + t * (c1 + t * (c2 + t * c3));
}

// Hermite read of a power-of-two line: index i (any integer, masked) and fraction t.
inline float kwReadHermiteMasked(const float* line, std::uint32_t mask, std::int64_t i, float t)
{
    const auto at = [&](std::int64_t k) { return line[static_cast<std::uint64_t>(k) & mask]; };
    return kwHermite4(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}
