#pragma once

#include <cstdint>
#include <cstring>

// Zero when the float's exponent field is 0 (zero or subnormal), else the value unchanged: keeps a decaying
// recursion from running into subnormal arithmetic without adding an offset that would reach the output.
inline float kwFlushTiny(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}
