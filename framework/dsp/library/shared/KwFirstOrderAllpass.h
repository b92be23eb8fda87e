#pragma once

// First-order all-pass sections of the phasers. The coefficient comes from the tangent series
// t = w + w^3 (0.333333 + 0.133333 w^2), w = pi f / sr, which is tan(w) to 0.1% up to w = 0.5 (a corner at 0.16 of the
// sample rate) and 3% low at w = 0.9; it stays finite and positive above that, so the coefficient stays inside (-1, 1)
// for every corner.

inline float kwTanSeries(float w)
{
    return w + w * w * w * (0.333333f + 0.133333f * w * w);
}

// -(1 - t) / (1 + t) for a corner of frequencyHz, with piOverRate = pi / sample rate.
inline float kwAllpassCoefficient(float frequencyHz, float piOverRate)
{
    const float t = kwTanSeries(frequencyHz * piOverRate);
    return -(1.0f - t) / (1.0f + t);
}

// One stage: y = x1 + a (u - y1), then x1 = u, y1 = y. The denormal offset is added where each class adds it.
struct KwAllpassStage
{
    float previousInput = 0.0f;
    float previousOutput = 0.0f;

    // The offset is added to the previous input as it is read.
    float run(float u, float a, float offset)
    {
        const float y = (previousInput + offset) + a * (u - previousOutput);
        previousInput = u;
        previousOutput = y;
        return y;
    }
};
