#pragma once

#include <array>
#include <cstdint>

// The grain window: 256 values of sin(pi i / 255), 0 at both ends and 1 in the middle, filled at library start.
extern const std::array<float, 256> grainWindow;

// One grain voice: a stretch of the sample read at a rate, shaped by the grain window.
struct KwGrainVoice
{
    const float* window = nullptr;
    int32_t rampStart = 0;
    int32_t rampEnd = 0;
    double rampScale = 0.0;
    int32_t rampLength = 0;
    const float* left = nullptr;
    const float* right = nullptr;
    int32_t frames = 0;
    double start = 0.0;
    double phase = 0.0;
    double rate = 1.0;
    uint32_t length = 0;
    uint8_t active = 0;
};

// Gives the voice the sample's arrays and a ramp of length r (negative: a ramp from r to 0).
void initGrainVoice(KwGrainVoice& voice, const float* left, const float* right, int32_t frames, int32_t r);
