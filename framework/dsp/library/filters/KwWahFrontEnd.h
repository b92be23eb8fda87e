#pragma once

#include "framework/dsp/library/filters/KwEnvelopeGrids.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>

// The envelope front end of the envelope wahs: a peak-hold follower (51 ms linear release), a two-pole
// state-variable smoother whose coefficients come from the envelope grids, and a transient detector (the
// smoothed envelope less a slow two-phase integral of itself) whose positive peaks are held with a 180 ms
// release. The two wahs differ in the smoother's input scale, the grid's row fraction and how much of a new
// transient peak is held and heard; those are the constructor's arguments.
struct KwWahFrontEnd
{
    // Smoother coefficients from the grids: frequency cf and damping cd.
    struct Coefficients
    {
        float cf = 0.0f;
        float cd = 0.0f;
    };

    // The grid look-up of an attack gain g: q = (1 / g) x 20 / sample rate, held to 0..4.9; t = trunc(q - 0.5),
    // fx = q - t (0 from t = 10 on); column r = t held to 0..10; rows rowOffset/11 and the next, weighted by
    // 1 - rowFraction and rowFraction. Every entry position is held to the grid (0..120): a row offset on the
    // last row reads that row twice instead of past the end.
    static Coefficients lookUp(float inverseGain, float twentyOverRate, float rowFraction, std::int32_t rowOffset = 0)
    {
        float q = inverseGain * twentyOverRate;
        if (!(q > 0.0f))
            q = 0.0f;
        else if (q > 4.9f)
            q = 4.9f;
        const float t = static_cast<float>(static_cast<std::int32_t>(q - 0.5f));
        float fx = q - t;
        float r = t < 0.0f ? 0.0f : (t > 10.0f ? 10.0f : t);
        if (!(t < 10.0f))
            fx = 0.0f;
        auto entry = [](std::int32_t p)
        { return p < 0 ? 0 : (p > KwEnvelopeGrid::kEntries - 1 ? KwEnvelopeGrid::kEntries - 1 : p); };
        const auto base = static_cast<std::int32_t>(r);
        const std::int32_t p0 = entry(base + rowOffset), p1 = entry(base + 1 + rowOffset);
        const std::int32_t p2 = entry(base + 11 + rowOffset), p3 = entry(base + 12 + rowOffset);
        const float keep = 1.0f - rowFraction;
        const float w0 = keep * (1.0f - fx), w1 = keep * fx, w2 = rowFraction * (1.0f - fx), w3 = rowFraction * fx;
        const KwEnvelopeGrid& a = kwEnvelopeFrequencyGrid();
        const KwEnvelopeGrid& b = kwEnvelopeDampingGrid();
        return {w0 * a.value[p0] + w1 * a.value[p1] + w2 * a.value[p2] + w3 * a.value[p3],
                w0 * b.value[p0] + w1 * b.value[p1] + w2 * b.value[p2] + w3 * b.value[p3]};
    }

    // Per-effect constants.
    float inputScale = 0.4901961f;
    // Share of a new transient peak that is held (0.5 or 1) and share of the held value heard (1 or 0.5).
    float peakShare = 0.5f;
    float heldShare = 1.0f;

    Coefficients coefficients{};
    KwPeakFollower peak{};
    float previousEnvelope = 0.0f;
    float bandState = 0.0f;
    float lowState = 0.0f;
    float high = 0.0f;
    // Integrator step 2 pi x 15 Hz / sample rate and its staggered values.
    float integratorStep = 0.0f;
    float z0 = 0.0f;
    float z1 = 0.0f;
    float difference = 0.0f;
    KwPeakFollower transientHold{};
    float transient = 0.0f;

    // Sample-rate set-up: the two release factors and the integrator step (2 pi written 6.28318977).
    void prepare(float samplesPerMs, float sampleRate)
    {
        peak.releaseFactor = 1.0f / (51.0f * samplesPerMs + 1e-9f);
        transientHold.releaseFactor = 1.0f / (180.0f * samplesPerMs + 1e-9f);
        integratorStep = 6.28318977f * 15.0f / sampleRate;
    }

    // One sample of the left input; returns the transient envelope.
    float step(float x)
    {
        const float e = peak.step(x);
        const float in = (e + previousEnvelope) * inputScale;
        previousEnvelope = e;
        const float band = bandState + coefficients.cf * high;
        bandState = band + 1e-18f;
        const float low = lowState + coefficients.cf * band;
        lowState = low + 1e-18f;
        high = in - coefficients.cd * bandState - lowState;

        const float d = low - z1;
        const float next = z0 + integratorStep * difference;
        z0 = z1;
        z1 = next;
        difference = d;
        float k = transientHold.envelope - transientHold.decrement;
        if (k < 0.0f)
            k = 0.0f;
        if (d > k)
        {
            k = peakShare * d;
            transientHold.envelope = k;
            transientHold.decrement = d * transientHold.releaseFactor;
        }
        else
            transientHold.envelope = k;
        transient = d + heldShare * k;
        return transient;
    }
};
