#pragma once

#include <cstdint>

// The core of the oversampled state-variable filters: per channel a state-variable filter run at twice the
// rate (the midpoint of the input found by four-point interpolation), its band-pass tamed by a level-dependent
// soft saturation above 1.1. Coefficient laws and the two 4096-entry resonance tables live here once.
struct KwOversampledSvf
{
    static constexpr int kTableSize = 4096;

    // Resonance shaping of r (0..1): A = root table at trunc(0.99 r 4095), i.e. (i / 4095)^(1/4); input gain
    // from the gain table (1 - (sqrt 2 - 1)(1 - sqrt(1 - i / 4095)), interpolated at 4095 A); damping base
    // 2 (1 - A).
    struct Resonance
    {
        float root = 0.0f;
        float inputGain = 1.0f;
        float dampingBase = 2.0f;
    };
    static Resonance resonance(float r);

    // Cutoff coefficients of a note: fc = 8.175799 x 1.059463^note held to 1 Hz .. 0.330033 x sample rate,
    // w = fc x 3.1417 / sample rate, g = w - 0.000334 w^2 - 0.040984 w^3 (tan(w) to within 0.2% up to w = 1.04).
    struct Coefficients
    {
        float g = 0.0f;
        float k1 = 0.0f;
        float saturationRate = 0.0f;
    };
    static Coefficients coefficients(float note, float sampleRate, float dampingBase);
    // k1 = min(2 - g, damping base).
    static float damping(float g, float dampingBase) { return 2.0f - g < dampingBase ? 2.0f - g : dampingBase; }

    enum Output : int
    {
        lowpass = 0,
        bandpass = 1,
        highpass = 2
    };

    struct Channel
    {
        float x1 = 0.0f, x2 = 0.0f, x3 = 0.0f;
        float level = 0.0f;
        float hp = 0.0f;
        float s1 = 0.0f; // band-pass
        float s2 = 0.0f; // lowpass

        // One input sample; returns the selected output. The filtered path runs one sample behind the input.
        float step(float input, float inputGain, const Coefficients& c, int selected)
        {
            const float scaled = input * inputGain;
            const float mid = -0.0625f * x3 + 0.5625f * x2 + 0.5625f * x1 - 0.0625f * scaled;
            const float old = x1;
            x3 = x2;
            x2 = x1;
            x1 = scaled;
            const float a = s1 + c.g * (mid - c.k1 * s1 - s2);
            const float lpA = s2 + c.g * a;
            const float e = level + 1e-18f;
            const float magnitude = a < 0.0f ? -a : a;
            level = e + ((magnitude > 1.1f ? magnitude : 1.1f) - e - 1.1f) * c.saturationRate;
            const float bpA = a / (1.0f + level * level);
            hp = old - lpA - c.k1 * bpA;
            const float u = bpA + c.g * hp;
            s1 = u + 1e-18f;
            s2 = lpA + c.g * u + 1e-18f;
            return selected == lowpass ? s2 : (selected == bandpass ? s1 : hp);
        }
    };

    // setOption's law: type = min(value, 2); a negative type leaves the selection as it was.
    static int select(int value, int current) { return value < 0 ? current : (value > 2 ? 2 : value); }
};
