#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Small routines over tables and sample blocks. No state; any thread, on data the caller owns.

// One list of values as C initialiser text: " %ff " (or " %d ") for the first value, ",%ff" (",%d") for the
// others, 50 values a line, every line ending with "\n" (a single value stands alone). Returns 1.
int32_t valuesToText(std::string& out, std::span<const float> values);
int32_t valuesToText(std::string& out, std::span<const int32_t> values);
// A table of rows (each row its own array of `columns` values) as C initialiser text, optionally in braces
// ("{{ 1 , 2 },{ 3 , 4 }};"). Returns 1, or 0 (out untouched) without a row or a column.
int32_t tableToText(std::string& out, std::span<const float* const> rows, int32_t columns, bool braces);
int32_t tableToText(std::string& out, std::span<const int32_t* const> rows, int32_t columns, bool braces);

// Linear interpolation from one rate to another, the block taken as a loop (the sample after the last is the
// first). trunc(target / source x count) samples; none when the rates are equal, a rate is not positive, or the
// result would exceed kResampleMaxSamples.
inline constexpr uint64_t kResampleMaxSamples = uint64_t(1) << 28;
std::vector<float> resampleLinear(float sourceRate, float targetRate, std::span<const float> source);

// Limits every sample to -0.999 ... 0.999.
void clampToUnitRange(std::span<float> samples);

// Consecutive entries equal to 8 (or 7 or 8), from index trunc(start) while the index is below end, never past the
// table's end; 0 when start is not below end or not a number.
float countRunOf8(float end, float start, std::span<const float> table);
float countRunOf7Or8(float end, float start, std::span<const float> table);

// The tempo of a loop of `length` frames when framesPerBeat is one beat at 120 BPM: 1, 2, 4, ..., 32 beats, the
// first whose length is within -32.5 %..+32.5 % of the loop, rounded to hundredths; 0 when none fits.
double estimateLoopTempo(uint32_t length, double framesPerBeat, uint32_t* beats);

// The smallest power of two not below n (1 for n <= 1); inputs above 2^30 answer 2^30, the largest int32 power.
int32_t nextPowerOfTwo(int32_t n);

// Every piece between separators, empty pieces included.
std::vector<std::string> splitString(const std::string& text, char separator);
