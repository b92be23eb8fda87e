#pragma once

#include <cstddef>
#include <cstdint>

// Stateless measures and in-place reshaping of mono float buffers that the caller owns; any thread, no
// allocation.

float peakAbsolute(const float* x, std::uint32_t n);
float sumAbsolute(const float* x, std::uint32_t n);
// out[b] = sum of |x| over block b; (n + blockSize - 1) / blockSize blocks, the last one partial. Nothing for
// n <= 0 or blockSize <= 0 (a block size of 0 would divide by zero).
void blockSumAbsolute(const float* x, std::int32_t n, float* out, std::int32_t blockSize);
// Scales so that the peak becomes target; a peak of 0.000001 or less (silence) is never amplified.
void normalisePeak(float* x, std::uint64_t n, float target);
// Subtracts the mean, accumulated in double precision.
void removeDcOffset(float* x, std::uint64_t n);
// Multiplies by sin(phase), the phase running over a quarter turn in n steps: 0 up to just below 1 for a fade-in,
// 1 down to just above 0 for a fade-out.
void applyQuarterSineFade(float* x, std::uint64_t n, bool fadeIn);
// Modified Bessel function of the first kind, order zero, by its power series in single precision.
float besselI0(float x);
// How many of the first n flags equal exactly 1; entries past flagCount count as not set.
std::uint64_t countSetFlags(const std::uint8_t* flags, std::size_t flagCount, std::uint64_t n);
