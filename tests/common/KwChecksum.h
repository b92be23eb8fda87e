#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the sound tests fold their output into, and the noise they feed in: both the same word for word on every
// machine, so a checksum recorded once holds until the arithmetic changes.

// FNV-1a, 64 bits. A float counts as the four bytes of its word, low byte first.
struct KwFnv
{
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, std::size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void add(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add(const char* text) { add(text, std::strlen(text) + 1); }
};

// The classic 32-bit linear congruential generator; next() keeps its top 24 bits, unit() maps them to 0 .. 1.
struct KwLcg
{
    uint32_t s;
    explicit KwLcg(uint32_t seed) : s(seed) {}
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    float unit() { return static_cast<float>(next()) / 16777216.0f; }
};
