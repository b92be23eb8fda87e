#pragma once

#include <atomic>
#include <cstdint>

// The process-wide multiplicative generator (16807, modulus 2^31 - 1) shared by zones, tables and tags.
// The state is signed and may be negative: the product wraps at 32 bits and the remainder keeps the sign of
// the product. Users do not synchronise; two threads drawing at once may get the same value, which is harmless,
// but the state itself is an atomic word so that such a race is not undefined behaviour.
class KwRandom
{
  public:
    // One step of the generator on a given state.
    static constexpr int32_t step(int32_t state)
    {
        const int64_t wide = static_cast<int64_t>(state) * 16807;
        const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
        return static_cast<int32_t>(static_cast<int64_t>(p) % 2147483647);
    }
    // A state as a unit random number: state * 2^-32 + 0.5 in single precision.
    static float toUnit(int32_t state) { return static_cast<float>(state) * 2.3283064365386963e-10f + 0.5f; }

    // Advances the shared state and returns it.
    static int32_t next();
    // Advances the shared state and returns it as a unit random number.
    static float nextUnit() { return toUnit(next()); }

    static int32_t seed();
    // Library initialisation seeds it with one value of the C runtime's rand().
    static void setSeed(int32_t seed);

  private:
    static std::atomic<int32_t> state;
};
