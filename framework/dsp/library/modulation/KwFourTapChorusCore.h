#pragma once

#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>

// The LFO pair and the four taps shared by the four-tap choruses. Two sine LFOs (the second at 0.809017 of the
// first's rate and 1.190985 of its depth) each move one tap to centre + modulation and one to centre -
// modulation; the LFOs run once per control tick and every tap glides linearly to its new place within the tick.
struct KwFourTapChorusCore
{
    static constexpr float kRateRatio = 0.809017f;
    static constexpr float kDepthRatio = 1.190985f;
    static constexpr float kSnap = 1e-7f;

    // The tilt filter that feeds the line: y = 1.53846 x - 0.35 (y' + 1e-18), gain 1.1396 at DC and 2.3669 at the
    // Nyquist frequency; the offset keeps the state out of the denormal range.
    static float tilt(float x, float& previous)
    {
        const float y = 1.53846f * x - 0.35f * (previous + 1e-18f);
        previous = y;
        return y;
    }

    // Delay d frames behind the frame just written at w. d is held inside the line, so a tap set at a higher
    // sample rate never reads outside a line shortened by prepare.
    static float readTap(const float* line, std::int32_t length, std::int32_t w, float d)
    {
        const auto most = static_cast<float>(length - 2);
        if (!(d >= 0.0f))
            d = 0.0f;
        else if (d > most)
            d = most;
        return kwReadBehind(line, length, w, d);
    }

    // "F": rate1 = 4 (0.04 + v) Hz.
    void setRate(float v)
    {
        rate1 = 4.0f * (0.04f + v);
        rate2 = kRateRatio * rate1;
    }

    // "depth": depth1 = 4 (0.05 + v) ms, centre delays in frames at the rate of the call.
    void setDepth(float v, float samplesPerMs)
    {
        depth1 = 4.0f * (0.05f + v);
        depth2 = kDepthRatio * depth1;
        centre1 = depth1 * samplesPerMs;
        half1 = centre1 / 2.0f;
        centre2 = depth2 * samplesPerMs;
        half2 = centre2 / 2.0f;
    }

    // Once per control tick: both LFOs, the four targets (held at 0 or more when clampAtZero) and their ramps.
    void tick(float tickSeconds, float rampFactor, bool clampAtZero)
    {
        const KwLfoWaveTables& tables = kwLfoWaveTables();
        phase1 += tickSeconds * rate1;
        while (phase1 > 1.0f)
            phase1 -= 1.0f;
        s1 = tables.lookup(KwLfoWaveTables::sine, phase1);
        m1 = s1 * centre1 / 2.0f;
        phase2 += tickSeconds * rate2;
        while (phase2 > 1.0f)
            phase2 -= 1.0f;
        s2 = tables.lookup(KwLfoWaveTables::sine, phase2);
        m2 = s2 * centre2 / 2.0f;
        target[0] = centre1 + m1;
        target[1] = centre1 - m1;
        target[2] = centre2 + m2;
        target[3] = centre2 - m2;
        for (int k = 0; k < 4; ++k)
        {
            if (clampAtZero && target[k] < 0.0f)
                target[k] = 0.0f;
            kwRampTick(target[k], position[k], increment[k], rampFactor, kSnap);
        }
    }

    // Once per frame, before the taps are read.
    void advance()
    {
        for (int k = 0; k < 4; ++k)
            position[k] += increment[k];
    }

    float rate1 = 0.0f, depth1 = 0.0f, centre1 = 0.0f, half1 = 0.0f, s1 = 0.0f, phase1 = 0.0f, m1 = 0.0f;
    float rate2 = 0.0f, depth2 = 0.0f, centre2 = 0.0f, half2 = 0.0f, s2 = 0.0f, phase2 = 0.0f, m2 = 0.0f;
    float target[4] = {};
    float position[4] = {};
    float increment[4] = {};
    float tap[4] = {};
};

// Line length of the four-tap choruses: trunc(1000 x the rate ratio), 1000 frames at 44.1 kHz.
inline std::int32_t kwFourTapLineLength(float sampleRateRatio)
{
    return kwTruncClamp(static_cast<double>(1000.0f * sampleRateRatio), 4, 1 << 20);
}
