#pragma once

// The level laws the drum-reverb members share: the -18 dB trigger on the signed sum of a frame's two inputs,
// and smoothing coefficients ln 2 / frames (a half-time of that many frames, at least one frame).
#include <cmath>

namespace kwdrumverb
{
constexpr float kTriggerThreshold = 0.12589256f; // -18 dB
constexpr float kDbToLog = 0.11513064f;          // ln 10 / 20, as held

// 1 when the raw signed sum of the frame is strictly above the threshold; negative sums never trigger.
inline float trigger(float inLeft, float inRight)
{
    return inLeft + inRight > kTriggerThreshold ? 1.0f : 0.0f;
}

// Exponential decays of these stages would end in subnormal floats: values below `below` become 0.
inline void flushTiny(float& x, float below)
{
    if (x < below && x > -below)
        x = 0.0f;
}

inline float halfTimeCoef(float frames)
{
    return 0.693147f / (frames > 1.0f ? frames : 1.0f);
}

// Release of an envelope from a length value L: half-time 10^((L - 60) / 20) seconds.
inline float releaseCoef(float lengthValue, float sampleRate)
{
    const float seconds = std::exp((lengthValue - 60.0f) * kDbToLog);
    return halfTimeCoef(seconds * sampleRate);
}

// Moves an envelope towards target with the attack coefficient when rising, the release one otherwise.
// A falling envelope reaches 0 once below 1e-20 instead of decaying into subnormal floats.
inline void follow(float& envelope, float target, float attack, float release)
{
    const float delta = target - envelope;
    envelope += delta * (delta > 0.0f ? attack : release);
    flushTiny(envelope, 1e-20f);
}
} // namespace kwdrumverb
