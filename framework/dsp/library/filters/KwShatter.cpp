/*
 * Filters both channels with a state-variable low-pass. Its cutoff and damping are read from the
 * envelope grids at each sample through gridLookup. The control signal comes from a peak hold on
 * L+R, a fixed-coefficient smoother, a second peak hold, and scaling by the clamped LFO. prepare
 * fixes the release factors, the grid column scale, the smoother's coefficients and the energy
 * follower. setParameter sets the LFO rate and the note span/base, and setMix sets the equal-power
 * gains, which start at 0.
 */
#include "framework/dsp/library/filters/KwShatter.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/filters/KwEnvelopeGrids.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
// A tiny offset added to filter states to keep them away from denormals.
constexpr float kE = 1e-18f;
}

KwShatter::KwShatter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

float KwShatter::gridLookup(const float* v, float c, float y)
{
    // Rows hold 11 entries (index c0 + 11·r0). Example: c = 2.3, y = 5 gives r0 = trunc(4.5) = 4,
    // fr = 1; c0 = 1, fc = 1.3. The weight 1 - fc = -0.3 makes the result extrapolate.
    const std::int32_t r0 = kwTruncClamp(static_cast<double>(y - 0.5f), 0, 9);
    const float fr = y - static_cast<float>(r0);
    const std::int32_t c0 = kwTruncClamp(static_cast<double>(c - 0.5f), 0, 9);
    const float fc = c - static_cast<float>(c0);
    auto held = [](std::int32_t p) { return p < 0 ? 0 : (p > 120 ? 120 : p); };
    const std::int32_t i00 = held(c0 + 11 * r0), i01 = held(c0 + 11 * r0 + 1);
    const std::int32_t i10 = held(c0 + 11 * r0 + 11), i11 = held(c0 + 11 * r0 + 12);
    return v[i00] * (1.0f - fc) * (1.0f - fr) + v[i01] * fc * (1.0f - fr) + v[i10] * (1.0f - fc) * fr +
           v[i11] * fc * fr;
}

void KwShatter::prepare()
{
    const float spm = systemInfo->samplesPerMs;
    // The peak decrement is peak × decay1, so a held peak falls linearly to 0 in about 33.3 ms;
    // decay2 does the same in 50 ms.
    decay1 = 1.0f / (33.333336f * spm + 1e-9f);
    columnScale = 2.0f / systemInfo->sampleRate * 10.0f;
    // At 48 kHz, x = 0.0375 gives i0 = 0, so the smoother's coefficients come from the grids'
    // first two entries.
    const float x = 90.0f * columnScale;
    const std::int32_t i0 = kwTruncClamp(static_cast<double>(x - 0.5f), 0, 9);
    const float f = x - static_cast<float>(i0);
    const float* a = kwEnvelopeFrequencyGrid().value;
    const float* b = kwEnvelopeDampingGrid().value;
    controlG = a[i0] * (1.0f - f) + a[i0 + 1] * f;
    controlD = b[i0] * (1.0f - f) + b[i0 + 1] * f;
    decay2 = 1.0f / (50.0f * spm + 1e-9f);
    // A one-pole follower for the squared band signal, with weight 1500/rate.
    energyCoefficient = 1500.0f / systemInfo->sampleRate;
    energySmoothing = 1.0f - 1500.0f / systemInfo->sampleRate;
}

void KwShatter::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::F)
        frequency = std::exp((9.0f * v - 4.0f) * 0.6931472f);
    else
    {
        // Example: v = 0.55 gives span 27 and base 93, so the note moves over 129..156.
        span = 60.0f * (1.0f - v);
        base = 60.0f + 60.0f * v;
    }
}

void KwShatter::setMix(float m)
{
    m = kwUnit(m);
    dry = std::sin((1.0f - m) * 1.570796f);
    wet = std::sin(m * 1.570796f);
}

void KwShatter::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const KwLfoWaveTables& lfoTables = kwLfoWaveTables();
    const float* gridA = kwEnvelopeFrequencyGrid().value;
    const float* gridB = kwEnvelopeDampingGrid().value;
    const float period = systemInfo->samplePeriod;
    for (int n = 0; n < frames; ++n)
    {
        const float L = left[n], R = right[n];
        phase += frequency * period;
        // A loop rather than one subtraction, so the phase stays in (0, 1] even if a step exceeds
        // 1.
        while (phase > 1.0f)
            phase -= 1.0f;
        const float lfo = lfoTables.lookup(KwLfoWaveTables::roundedTriangle, phase);
        // The LFO is clamped to ±0.8 and mapped onto 0..1: -0.8 gives 0, and 0.8 gives 1.6 × 0.625
        // = 1.
        const float a = ((lfo < 0.8f ? (lfo > -0.8f ? lfo : -0.8f) : 0.8f) + 0.8f) * 0.625f;

        float p = peak1 - decrement1;
        p = p > 0.0f ? p : 0.0f;
        const float s = L + R;
        // Only a rise above the decaying hold restarts it, with a release step proportional to the
        // new peak.
        if (s > p)
        {
            peak1 = s;
            decrement1 = s * decay1;
            p = s;
        }
        else
            peak1 = p;

        // A two-sample average feeds the fixed-coefficient smoother. Only its low output is used.
        const float in = (controlPrevious + p) * 0.5f;
        controlPrevious = p;
        const float band = controlHigh * controlG + controlBand;
        const float low = band * controlG + controlLow;
        controlHigh = in - (band + kE) * controlD - (low + kE);
        controlBand = band + kE;
        controlLow = low + kE;

        float p2 = peak2 - decrement2;
        p2 = p2 > 0.0f ? p2 : 0.0f;
        if (low > p2)
        {
            peak2 = low;
            decrement2 = low * decay2;
            p2 = low;
        }
        else
            peak2 = p2;

        // m is in 0..1, and it is 0 whenever the LFO sits at its low clamp.
        const float m = (p2 < 1.0f ? p2 : 1.0f) * a;
        const float ratio = systemInfo->noteFrequency(span * m + 36.0f + base);
        float c = ratio * columnScale;
        c = c > 0.0f ? (c < 4.9f ? c : 4.9f) : 0.0f;
        // Row position y = 10w moves from 5 at m = 0 to 0 at m = 1.
        const float w = 0.5f - 0.5f * m;
        const float y = 10.0f * w;
        const float g1 = gridLookup(gridA, c, y);
        const float g2 = gridLookup(gridB, c, y);
        // The input gain runs from 0.25 at m = 0 to 0.5 at m = 1, and it is applied to the average
        // of two inputs.
        const float k = 0.5f / (1.0f + 2.0f * w);

        float out[2];
        const float inputs[2] = {L, R};
        for (int ch = 0; ch < 2; ++ch)
        {
            Channel& st = channels[ch];
            const float u = a * inputs[ch];
            const float fin = (u + st.previousInput) * k;
            st.previousInput = u;
            const float b = st.high * g1 + st.band;
            st.band = b + kE;
            const float lo = b * g1 + st.low;
            const float h = (b + kE) * g2;
            // Smoothed band energy, clamped to 0..1.
            float e = h * h * energyCoefficient + kE + st.energy * energySmoothing;
            e = e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f;
            st.energy = e;
            // The damping factor is 0.5e² + 1 - e: 1 at e = 0, 0.625 at e = 0.5 and 0.5 at e = 1.
            st.high = fin - h * (0.5f * e * e + 1.0f - e) - (lo + kE);
            st.low = lo + kE;
            out[ch] = lo;
        }
        left[n] = L * dry + out[0] * wet;
        right[n] = R * dry + out[1] * wet;
    }
}
