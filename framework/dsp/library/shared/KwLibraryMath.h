#pragma once

#include "framework/core/KwRamp.h"
#include "framework/core/KwTruncate.h"
#include "framework/core/KwUnitClamp.h"

#include <cmath>
#include <cstdint>

// Small numeric helpers every library family uses: the ramp, snap and tangent laws the library classes repeat
// (float to int conversions are kwTruncClamp and its kin in framework/core/KwTruncate.h).

// The library's tangent approximation for one-pole and DC-blocker coefficients: tan(x) ~ x + x^3/3 + x^5 x 4/3.
// Close below x = 0.3 (35 Hz at 11050 Hz is x = 0.01); above it the x^5 term overshoots (0.5% at x = 0.3).
inline float kwTanApprox(float x)
{
    return x + x * x * x * (1.333333f * x * x + 0.333333f);
}

// Coefficients of the library's bilinear one-pole from a prewarped k = tan(pi f / sr):
// lp = b (x + x') + a y.
struct KwOnePoleCoefficients
{
    float a = 0.0f;
    float b = 0.0f;
};

inline KwOnePoleCoefficients kwOnePoleFromTan(float k)
{
    return {(1.0f - k) / (1.0f + k), k / (1.0f + k)};
}

// Prewarped one-pole at f Hz: x = pi/sr x f through the tangent approximation.
inline KwOnePoleCoefficients kwPrewarpedOnePole(float pi, float sampleRate, float frequencyHz)
{
    return kwOnePoleFromTan(kwTanApprox(pi / sampleRate * frequencyHz));
}

// One-pole low-pass coefficient from the cosine of the normalised frequency: x = 2 - cos(2 pi f / sr),
// a = x - sqrt(x^2 - 1), coefficient 1 - a, held to 0..1 (0 when a exceeds 1, 1 when a is negative).
inline float onePoleFromCos(float frequencyHz, float sampleRate)
{
    const double x = 2.0 - std::cos(2.0 * 3.141592653589793 * frequencyHz / sampleRate);
    const double a = x - std::sqrt(x * x - 1.0);
    if (a > 1.0)
        return 0.0f;
    if (a < 0.0)
        return 1.0f;
    return static_cast<float>(1.0 - a);
}

// The soft fold the feedback delays write into their lines: x (1 - |x| / 4), which peaks at +-1 for |x| = 2.
// Past the peak the curve falls back to 0 at |x| = 4 and then grows with the square of x, so a repeat fed back
// through it would die away or diverge; x is held at +-2 instead, and hot input writes the curve's largest value.
// Ordinary input stays within +-2, where the hold changes nothing.
inline float kwFoldToLine(float x)
{
    const float held = x > -2.0f ? (x < 2.0f ? x : 2.0f) : -2.0f;
    return held * (1.0f - std::fabs(held) * 0.25f);
}

// Equal-power sine mix law: wet = sin(m pi/2), dry = sin((1 - m) pi/2).
struct KwSineMix
{
    float wet = 0.0f;
    float dry = 1.0f;
};

inline KwSineMix kwSineMix(float m)
{
    const float halfPi = 1.5707964f;
    return {std::sin(m * halfPi), std::sin((1.0f - m) * halfPi)};
}

// Stereo spread by the same law: a source heard at sin(s pi/2) on its own side and sin((1 - s) pi/2) on the
// other.
inline KwSineMix kwSineSpread(float s)
{
    return kwSineMix(s);
}

// Rounds half away from zero, as x + 0.5 truncated above 0 and x - 0.5 truncated otherwise.
inline float kwRoundHalfAway(float x)
{
    return x > 0.0f ? std::trunc(x + 0.5f) : std::trunc(x - 0.5f);
}
