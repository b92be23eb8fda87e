/*
 * Envelope-following filter. setParameter stores the cutoff, the resonance shape and the amount
 * target; for rate it sets the follower's release and the smoother's coefficients, clamped to the
 * bounds from prepare. update ramps the amount and the mix and recomputes the filter coefficients
 * from the smoothed envelope. process runs the follower, the smoother and both channels per
 * sample, then crossfades with the dry input.
 */
#include "framework/dsp/library/filters/KwFollowFilter.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>

KwFollowFilter::KwFollowFilter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
    selected = KwOversampledSvf::lowpass;
}

void KwFollowFilter::prepare()
{
    const float rate = systemInfo->sampleRate;
    // At 44100 Hz these bounds hold the smoother's frequency to about 1.79 .. 20454 Hz.
    upperBound = 0.46382192f * rate;
    lowerBound = 4.0690105e-5f * rate;
}

void KwFollowFilter::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Cutoff:
        cutoff = v;
        break;
    case Param::Res:
        res = KwOversampledSvf::resonance(v);
        break;
    case Param::Amt:
        amountTarget = 4.0f * v;
        break;
    case Param::Rate:
    {
        // v = 1 gives a 15.8 ms release, and v = 0 gives about 15.8 s.
        const float releaseMs = std::pow(10.0f, ((1.0f - v) * 60.0f + 24.0f) / 20.0f);
        follower.releaseFactor = 1.0f / (releaseMs * systemInfo->samplesPerMs + 1e-9f);
        // Below v = 0.3 this value is not positive and the lower bound applies; the default of
        // 0.06 gives -9.6.
        float fs = 40.0f * v - 12.0f;
        fs = fs < lowerBound ? lowerBound : (fs > upperBound ? upperBound : fs);
        const KwOnePoleCoefficients c = kwOnePoleFromTan(kwTanApprox(fs * (3.14159f / systemInfo->sampleRate)));
        smoothA = c.a;
        smoothB = c.b;
        break;
    }
    default:
        break;
    }
}

void KwFollowFilter::setOption(int which, int value)
{
    if (which != 0)
        return;
    // Values above 2 select highpass, and a negative value keeps the current output.
    typeValue = std::fmin(static_cast<float>(value), 2.0f);
    typeIndex = static_cast<std::int32_t>(typeValue);
    selected = KwOversampledSvf::select(typeIndex, selected);
}

void KwFollowFilter::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwFollowFilter::update()
{
    const float ramp = systemInfo->rampFactor;
    kwRampTick(amountTarget, position[0], increment[0], ramp, 1e-7f);
    const float envelope = smoothed > 0.0f ? (smoothed < 1.0f ? smoothed : 1.0f) : 0.0f;
    coeffs =
        KwOversampledSvf::coefficients((envelope + cutoff) * 100.0f + 26.0f, systemInfo->sampleRate, res.dampingBase);
    mixGlide.tick();
    kwRampTick(mixGlide.current, position[1], increment[1], ramp, 1e-7f);
}

void KwFollowFilter::setMix(float m)
{
    m = kwUnit(m);
    mixGlide.retarget(m, kwGlideTicks(22.0f, systemInfo->ticksPerMs));
}

void KwFollowFilter::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        for (int lane = 0; lane < 4; ++lane)
            position[lane] += increment[lane];
        const float inL = left[n], inR = right[n];
        const float peak = follower.step((inL + inR) * position[0]);
        smoothed = smoothB * (peak + previousPeak) + smoothA * smoothed;
        previousPeak = peak;
        const float yL = channelL.step(inL, res.inputGain, coeffs, selected);
        const float yR = channelR.step(inR, res.inputGain, coeffs, selected);
        const float p = position[1];
        const float wet = std::sin(p * 1.5707964f), dry = std::sin((1.0f - p) * 1.5707964f);
        left[n] = yL * wet + inL * dry;
        right[n] = yR * wet + inR * dry;
    }
}

void KwFollowFilter::showAmount(float value, char* text)
{
    const float v = 400.0f * value;
    // Three significant digits: 0.17 shows 68.0 %, 0.5 shows 200 % and 0.02 shows 8.00 %.
    const char* format = v >= 100.0f ? "%3.0f %%" : v >= 10.0f ? "%2.1f %%" : "%1.2f %%";
    std::snprintf(text, kDisplayTextSize, format, static_cast<double>(v));
}
