#pragma once

#include <cstdint>

#include "framework/dsp/KwLaneEffectCommon.h"

constexpr int kSvfTableEntries = 122;

// Frequency and damping coefficient grids of the table-driven state-variable stages (11 x 11 + a zero guard).
extern const float svfFrequencyTable[kSvfTableEntries];
extern const float svfDampingTable[kSvfTableEntries];

// Two-pole state-variable stage whose f and q come from bilinear interpolation in the coefficient grids.
// Held by value in its effect; single precision; separate state per channel.
struct KwTableSvf
{
    struct Taps
    {
        float high;
        float band;
        float low;
    };
    struct ChannelState
    {
        float band = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    float columnScale = 0.0f;
    float columnIndex = 0.0f;
    float columnFraction = 0.0f;
    float rowIndex = 0.0f;
    float rowFraction = 0.0f;
    float f = 0.0f;
    float q = 0.0f;
    ChannelState state[2];

    // any thread that prepares the owner
    void prepare(float sampleRate) { columnScale = 10.0f * (2.0f / sampleRate); }

    // The split is trunc(col - 0.5), not floor(col): cf then lies in 0..1.5 and the weights extrapolate from the
    // lower pair of cells, which is what the grids were tuned for.
    void tune(float frequencyHz)
    {
        float col = columnScale * frequencyHz;
        if (!(col >= 0.0f))
            col = 0.0f;
        float ci = static_cast<float>(KwLaneEffectCommon::truncClamp(col - 0.5f, -1, 1000000));
        float cf = col - ci;
        if (ci >= 10.0f)
            cf = 0.0f;
        if (ci < 0.0f)
            ci = 0.0f;
        if (ci > 10.0f)
            ci = 10.0f;
        columnIndex = ci;
        columnFraction = cf;
    }

    void setResonance(float r)
    {
        if (!(r >= 0.0f))
            r = 0.0f;
        float ri = static_cast<float>(KwLaneEffectCommon::truncClamp(r - 0.5f, 0, 1000000));
        float rf = r - ri;
        // Coordinates above 10.5 only come from out-of-range parameter values; keep the cells inside the grid.
        if (ri > 10.0f)
        {
            ri = 10.0f;
            rf = 0.0f;
        }
        rowIndex = ri;
        rowFraction = rf;
    }

    // Bilinear read of one grid at the stored splits.
    float lookup(const float* table) const
    {
        int i0 = static_cast<int>(columnIndex) + 11 * static_cast<int>(rowIndex);
        int i1 = i0 + 1;
        int i2 = i0 + 11 > 121 ? 121 : i0 + 11;
        int i3 = i0 + 12 > 121 ? 121 : i0 + 12;
        float cf = columnFraction;
        float rf = rowFraction;
        float w00 = (1.0f - rf) * (1.0f - cf);
        float w01 = (1.0f - rf) * cf;
        float w10 = rf * (1.0f - cf);
        float w11 = rf * cf;
        return w00 * table[i0] + w01 * table[i1] + w10 * table[i2] + w11 * table[i3];
    }

    void setCoefficients()
    {
        f = lookup(svfFrequencyTable);
        q = lookup(svfDampingTable);
    }

    // One frame with explicit coefficients (stages that share one coefficient pair).
    static Taps run(ChannelState& s, float f, float q, float x)
    {
        float b = f * s.high + s.band;
        s.band = b + 1e-18f;
        float l = f * s.band + s.low;
        s.low = l + 1e-18f;
        s.high = x - s.low - q * s.band;
        return {s.high, b, l};
    }

    // audio
    Taps step(int channel, float x) { return run(state[channel], f, q, x); }
};

// Linear glide of a control value over 24 ms of control ticks.
struct KwLinearGlide
{
    float current = 0.0f;
    float step = 0.0f;
    float target = 0.0f;
    float count = 0.0f;

    // audio (once per control tick); answers whether current moved
    bool advance(float requested, float ticksPerMs)
    {
        if (requested != target)
        {
            target = requested;
            count = ticksPerMs * 24.0f;
            step = (target - current) / count;
        }
        if (current != target)
        {
            count -= 1.0f;
            if (count > 0.0f)
                current += step;
            else
            {
                current = target;
                step = 0.0f;
            }
            return true;
        }
        return false;
    }
};

// Sample-and-hold decimator driven by a phase counter that resets to exactly 0 at 16.
struct KwSampleHold
{
    float phase = 0.0f;
    float step = 0.0f;
    float lastKey[2] = {0.0f, 0.0f};
    float held[2] = {0.0f, 0.0f};

    float advance()
    {
        float p = phase + step;
        phase = p < 16.0f ? p : 0.0f;
        return static_cast<float>(KwLaneEffectCommon::truncClamp(phase, 0, 16));
    }

    float latch(int channel, float x, float key)
    {
        if (key != lastKey[channel])
        {
            lastKey[channel] = key;
            held[channel] = x;
        }
        return held[channel];
    }
};

namespace kwtone
{
// Output saturator: clamp to -2..2, then x (1 - |x| / 4); the result lies in -1..1.
inline float saturate(float x)
{
    if (x > 2.0f)
        x = 2.0f;
    else if (x < -2.0f)
        x = -2.0f;
    float a = x < 0.0f ? -x : x;
    return x * (1.0f - 0.25f * a);
}
} // namespace kwtone
