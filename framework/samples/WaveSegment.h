#pragma once

#include <cstdint>
#include <vector>

class KwSystemInfo;

// A short piece of a recording: a single cycle or a half-wave. The caller owns the record and its array.
struct WaveSegment
{
    float level = 1.0f; // mean |x| of a half-wave; 1.0 for a cycle
    std::uint32_t length = 0;
    float polarity = 1.0f;    // sign of the sample after a half-wave; 1.0 for a cycle
    float* samples = nullptr; // length + 1 floats, allocated with new[]
};

// Cuts up to 16 single cycles, each one period of the note detected there, at evenly spaced positions; appends
// them in time order. Returns 1; what cannot be allocated is skipped.
int extractSingleCycles(const float* samples, std::uint64_t count, const KwSystemInfo* system,
                        std::vector<WaveSegment*>& out);
// Cuts the signal at its sign changes into half-waves of 5 samples or more; appends them in time order.
// Returns 1.
int splitHalfWaves(const float* samples, std::uint64_t count, std::vector<WaveSegment*>& out);
