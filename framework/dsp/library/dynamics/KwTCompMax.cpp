#include "framework/dsp/library/dynamics/KwTCompMax.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

namespace
{
// 10^(dB / 20) and the time law's dB-to-exponent factor (ln 10 / 20).
constexpr float kDbToExp = 0.1151292f;
constexpr float kTimeFactor = 0.11513064f;

float dbOf(float x)
{
    return 20.0f * std::log10(std::fabs(x) + 1e-8f);
}

// 0.693147 / frames of a time in seconds (ln 2 per time constant), at least one frame.
float timeCoefficient(float seconds, float rate)
{
    return 0.693147f / std::max(1.0f, seconds * rate);
}
} // namespace

KwTCompMax::KwTCompMax(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    ramps[kSlope].current = 0.2f;
    prepare();
    declareParameters(kParameters, true);
}

void KwTCompMax::prepare()
{
    const float rate = systemInfo->sampleRate;
    const float f = 0.46382192f * rate < 500.0f ? 0.46382192f * rate : std::max(4.0690105e-05f * rate, 500.0f);
    const KwOnePoleCoefficients c = kwPrewarpedOnePole(3.14159f, rate, f);
    splitCoefA = c.a;
    splitCoefB = c.b;
    attack2Coef = timeCoefficient(0.0011219266f, rate);
}

void KwTCompMax::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    const float rate = systemInfo->sampleRate;
    switch (static_cast<Param>(index))
    {
    case Param::Comp:
    {
        const float c = 0.081f + v;
        const float root = std::sqrt(c);
        thresholdDb = -24.0f * root;
        slopeT = 0.2f + 0.8f * (1.0f - std::exp2(-4.0f * c));
        floorC = std::max(-18.0f, slopeT * thresholdDb);
        width = std::max(0.0f, -0.2f * thresholdDb);
        invWidth = 1.0f / width;
        threshold2Db = 0.5f * floorC;
        width2 = std::max(1e-5f, -0.2f * threshold2Db);
        invWidth2 = 1.0f / width2;
        break;
    }
    case Param::Max:
        amount = v;
        break;
    case Param::Attack:
        attackCoef = timeCoefficient(std::exp((40.0f * v - 60.0f) * kTimeFactor), rate);
        break;
    case Param::Release:
        releaseCoef = timeCoefficient(std::exp((33.0f + 27.0f * v - 60.0f) * kTimeFactor), rate);
        break;
    default:
        break;
    }
}

void KwTCompMax::update()
{
    const float r = systemInfo->rampFactor;
    ramps[kC].target = floorC;
    ramps[kSlope].target = slopeT;
    ramps[kDryLeft].target = ramps[kDryRight].target = dryTarget;
    ramps[kWetLeft].target = ramps[kWetRight].target = wetTarget;
    for (KwRampedValue<float>& ramp : ramps)
        ramp.update(r, 1e-7f);
}

void KwTCompMax::setMix(float m)
{
    const KwSineMix law = kwSineMix(kwUnit(m));
    dryTarget = law.dry;
    wetTarget = law.wet;
}

float KwTCompMax::kneeShape(float level, float t, float w, float invW)
{
    const float u = std::max(0.0f, level - t + w) * invW;
    const float q = std::min(2.0f, u) * 0.25f;
    return u - 4.0f * (q - q * q);
}

void KwTCompMax::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        for (KwRampedValue<float>& ramp : ramps)
            ramp.next();
        const float in[2] = {left[n], right[n]};
        float high[2], low[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            // The input's soft clip x (2 - |x|) peaks at +-1 for |x| = 1; past the peak it falls back to 0 at
            // |x| = 2 and then grows with the square of the input. Hot input is held at the peak, so it gives
            // the curve's largest value; full-scale input never reaches the hold.
            const float x = std::clamp(in[ch], -1.0f, 1.0f);
            const float s = x * (2.0f - std::fabs(x));
            low[ch] = splitCoefA * split1[ch] + splitCoefB * s;
            split1[ch] = low[ch];
            high[ch] = s - low[ch];
        }
        // Band 0 high, band 1 low, each from its mid signal.
        const float lv1[2] = {dbOf(0.5f * (high[0] + high[1])), dbOf(0.5f * (low[0] + low[1]))};
        float g1[2];
        for (int b = 0; b < 2; ++b)
        {
            const float target =
                ramps[kSlope].current * (thresholdDb + width * kneeShape(lv1[b], thresholdDb, width, invWidth));
            const float d = target - level1[b];
            level1[b] += d * (d > 0.0f ? attackCoef : releaseCoef);
            const float g = std::exp(kDbToExp * (ramps[kC].current - level1[b]));
            g1[b] = g * (2.0f - std::fabs(g));
        }
        float high2[2], low2[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float r = g1[0] * high[ch] + g1[1] * low[ch];
            low2[ch] = splitCoefA * split2[ch] + splitCoefB * r;
            split2[ch] = low2[ch];
            high2[ch] = r - low2[ch];
        }
        const float lv2[2] = {dbOf(0.5f * (high2[0] + high2[1])), dbOf(0.5f * (low2[0] + low2[1]))};
        float gm[2];
        for (int b = 0; b < 2; ++b)
        {
            const float target = threshold2Db + width2 * kneeShape(lv2[b], threshold2Db, width2, invWidth2);
            const float d = target - level2[b];
            level2[b] += d * (d > 0.0f ? attack2Coef : releaseCoef);
            const float reciprocal = 1.0f / std::exp(kDbToExp * level2[b]);
            gm[b] = 1.0f + amount * (reciprocal - 1.0f);
        }
        left[n] = in[0] * ramps[kDryLeft].current + (gm[0] * high2[0] + gm[1] * low2[0]) * ramps[kWetLeft].current;
        right[n] = in[1] * ramps[kDryRight].current + (gm[0] * high2[1] + gm[1] * low2[1]) * ramps[kWetRight].current;
    }
    // A split state dying away in silence would otherwise sit on the smallest denormal for good (a x 1e-45
    // rounds back to 1e-45): below any audible level it becomes exactly 0.
    for (float* state : {&split1[0], &split1[1], &split2[0], &split2[1]})
        if (std::fabs(*state) < 1e-20f)
            *state = 0.0f;
}

void KwTCompMax::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
