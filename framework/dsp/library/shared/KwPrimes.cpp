/*
 * Builds both prime tables once, on the first call of either accessor: a sieve lists the primes in
 * ascending order, then a second pass maps each integer to the index of the largest prime not
 * above it.
 */
#include "framework/dsp/library/shared/KwPrimes.h"

#include <vector>

namespace
{
struct PrimeTables
{
    float index[kPrimeIndexTableSize];
    float primes[kPrimeTableSize];

    PrimeTables()
    {
        // Sieve far enough to hold the 4590th prime (44101).
        constexpr int kLimit = 44200;
        std::vector<bool> composite(kLimit + 1, false);
        int found = 0;
        for (int n = 2; n <= kLimit && found < kPrimeTableSize; ++n)
        {
            if (composite[static_cast<std::size_t>(n)])
                continue;
            primes[found++] = static_cast<float>(n);
            for (long m = static_cast<long>(n) * n; m <= kLimit; m += n)
                composite[static_cast<std::size_t>(m)] = true;
        }
        int current = 0;
        for (int n = 0; n < kPrimeIndexTableSize; ++n)
        {
            // current only moves forward because n rises; for n = 10 it stops at index 3, the
            // prime 7, since the next prime, 11, exceeds 10.
            while (current + 1 < kPrimeTableSize && primes[current + 1] <= static_cast<float>(n))
                ++current;
            // 0 and 1 map to index 0, so they read the prime 2.
            index[n] = n < 2 ? 0.0f : static_cast<float>(current);
        }
    }
};

const PrimeTables& tables()
{
    static const PrimeTables built;
    return built;
}
} // namespace

const float* primeIndexTable()
{
    return tables().index;
}

const float* primeTable()
{
    return tables().primes;
}

float kwLargestPrimeAtMost(float x)
{
    if (!(x >= 0.0f))
        return 2.0f;
    const int n = x >= static_cast<float>(kPrimeIndexTableSize) ? kPrimeIndexTableSize - 1 : static_cast<int>(x);
    if (x >= static_cast<float>(kPrimeIndexTableSize))
        return primeTable()[kPrimeTableSize - 1];
    return primeTable()[static_cast<int>(primeIndexTable()[n])];
}
