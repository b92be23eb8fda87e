#pragma once

#include <cstdint>

// The prime rule of the reverb lines: a length x from 0 to 44099 becomes the largest prime not above trunc(x),
// and 2 when x is below 3. Lengths beyond the table (44100 and more) take the table's last prime, 44101.
// The two tables (44100 prime indices, 4590 primes) are built on first use.
inline constexpr int kPrimeIndexTableSize = 44100;
inline constexpr int kPrimeTableSize = 4590;

// Any thread; the first call builds the tables (thread-safe static).
const float* primeIndexTable();
const float* primeTable();

// The rule as two table reads; NaN and negative lengths give 2.
float kwLargestPrimeAtMost(float x);
