/*
 * Runs the 2x oversampler's three filters over caller buffers and one KwOversampler2x record.
 * upsample2x keeps its state in the caller's two-float array, decimate2x in a 16-float bank, and
 * decimateStereo2x in the record's history. Each stays continuous from block to block as long as
 * the same state is passed back in. resetOversampler clears the record only, never the caller's
 * upsampler array.
 */
#include "framework/dsp/library/drumverbs/KwOversampler2x.h"

namespace
{
// Per biquad: b1, b2, a1, a2 (b0 = 1).
constexpr float kDecimatorCoefficients[16] = {
    1.98399186f, 1.0f, 1.84970045f, 0.869411051f, 1.87376964f, 1.0f, 1.76720393f, 0.891102016f,
    1.72791135f, 1.0f, 1.66192317f, 0.928585172f, 1.63123143f, 1.0f, 1.60666096f, 0.974984348f,
};

// Runs the four biquads in series in direct form I, each stage's output feeding the next stage,
// with the state advanced in place.
float decimatorSample(float x, float* state)
{
    for (int j = 0; j < 4; ++j)
    {
        const float* c = kDecimatorCoefficients + 4 * j;
        float* s = state + 4 * j; // x1, x2, y1, y2
        const float y = x + c[0] * s[0] + c[1] * s[1] - c[2] * s[2] - c[3] * s[3];
        // s[1] takes the old s[0] before s[0] is overwritten; the y pair shifts the same way.
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        x = y;
    }
    return x;
}

// Symmetric half-band taps: h[0] and h[10], h[2] and h[8], h[4] and h[6], the centre h[5].
float halfBand(const float* h)
{
    // The taps sum to about 0.9816, which is the gain at 0 Hz.
    return 0.001095f * (h[0] + h[10]) - 0.058844f * (h[2] + h[8]) + 0.298639f * (h[4] + h[6]) + 0.499836f * h[5];
}
} // namespace

void resetOversampler(KwOversampler2x& record, std::uint32_t)
{
    record.counter = 0;
    for (float& s : record.decimatorState1)
        s = 0.0f;
    record.flag = 0;
    for (float& s : record.decimatorState2)
        s = 0.0f;
    for (auto& slot : record.firHistory)
        for (int lane = 0; lane < 4; ++lane)
            slot[lane] = 0.0f;
}

void upsample2x(KwOversampler2x& record, const float* in, float* out, std::uint32_t n, float state[2])
{
    if (n > record.capacity / 2)
        resetOversampler(record, n);
    if (n == 0)
        return;
    float x = state[0], y = state[1];
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Example from zero state with a constant input of 1: the even samples run 0.5, 1.25,
        // 0.875, 1.0625, settling at 1.
        const float even = 0.5f * (in[i] - y) + x;
        out[2 * i] = even;
        out[2 * i + 1] = in[i];
        x = in[i];
        y = even;
    }
    state[0] = x;
    state[1] = y;
}

void decimate2x(const float* in, float* out, std::uint32_t n, float state[16])
{
    for (std::uint32_t k = 0; k < n; ++k)
    {
        // The first sample of each pair only advances the state; its output is dropped.
        decimatorSample(in[2 * k], state);
        out[k] = decimatorSample(in[2 * k + 1], state);
    }
}

void decimateStereo2x(KwOversampler2x& record, const float* inLeft, const float* inRight, float* outLeft,
                      float* outRight, std::uint32_t n)
{
    const float* in[2] = {inLeft, inRight};
    float* out[2] = {outLeft, outRight};
    for (int lane = 0; lane < 2; ++lane)
    {
        for (std::uint32_t k = 0; k < n; ++k)
        {
            // window[0..9] the history, then in[2k], in[2k + 1]; h[m] is m steps back from the newest.
            float window[12];
            for (int m = 0; m < 10; ++m)
                window[m] = record.firHistory[m][lane];
            window[10] = in[lane][2 * k];
            window[11] = in[lane][2 * k + 1];
            float h[11];
            for (int m = 0; m <= 10; ++m)
                h[m] = window[11 - m];
            out[lane][k] = halfBand(h);
            // Two inputs are consumed per output, so the history moves on by two.
            for (int m = 0; m < 10; ++m)
                record.firHistory[m][lane] = window[m + 2];
        }
    }
}
