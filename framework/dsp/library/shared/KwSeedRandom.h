#pragma once

#include <cstdint>

// The library effects' random draw from a shared seed word: seed = seed x 16807 wrapping in 32 bits, read as a
// signed 32-bit integer times 2^-31 (4.656613e-10), a value in [-1, 1). Every draw advances the same word.
inline float kwDrawSigned(std::uint32_t& seed)
{
    seed *= 16807u;
    return static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
}
