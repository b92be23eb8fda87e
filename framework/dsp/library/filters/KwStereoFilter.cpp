/*
 * setParameter recomputes the per-channel coefficients through distribute whenever cutoff or
 * stereo is set; res only rederives the damping from each side's existing g. setMix starts the
 * first glide. Each control tick, update moves the second glide after the first and hands its
 * value to the ramp. process advances the ramp per sample to crossfade filtered and dry signals
 * with sine gains.
 */
#include "framework/dsp/library/filters/KwStereoFilter.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwStereoFilter::KwStereoFilter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    declareParameters(kParameters, true);
    selected = KwOversampledSvf::lowpass;
}

void KwStereoFilter::distribute()
{
    // Example: stereo 0.58 gives s = 0.52. With cutoff 0.5399, left is 0.259 (note ≈ 77.8) and
    // right is 0.281 (note ≈ 82.2).
    leftValue = (1.0f - s) * cutoff;
    rightValue = s * cutoff;
    const float rate = systemInfo->sampleRate;
    coeffsL = KwOversampledSvf::coefficients(2.0f * leftValue * 100.0f + 26.0f, rate, res.dampingBase);
    coeffsR = KwOversampledSvf::coefficients(2.0f * rightValue * 100.0f + 26.0f, rate, res.dampingBase);
}

void KwStereoFilter::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Cutoff:
        cutoff = v;
        distribute();
        break;
    case Param::Stereo:
    {
        stereo = v;
        const float t = 0.5f * v + 0.25f;
        // s runs from 0.375 at v = 0 to 0.625 at v = 1; at v = 0.5 both sides get half the cutoff.
        s = 0.25f + 0.5f * t;
        distribute();
        break;
    }
    case Param::Res:
        // Only k1 is redone, from each side's stored g. Other coefficient fields keep the values
        // from the last distribute.
        res = KwOversampledSvf::resonance(v);
        coeffsL.k1 = KwOversampledSvf::damping(coeffsL.g, res.dampingBase);
        coeffsR.k1 = KwOversampledSvf::damping(coeffsR.g, res.dampingBase);
        break;
    default:
        break;
    }
}

void KwStereoFilter::setOption(int which, int value)
{
    if (which != 0)
        return;
    // fmin caps the value at 2 before the cast to an integer.
    const auto type = static_cast<std::int32_t>(std::fmin(static_cast<float>(value), 2.0f));
    selected = KwOversampledSvf::select(type, selected);
}

void KwStereoFilter::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwStereoFilter::update()
{
    firstGlide.tick();
    // The second glide is retargeted every tick to the first glide's current value, so the
    // crossfade follows two 22 ms glides in series.
    secondGlide.retarget(firstGlide.current, kwGlideTicks(22.0f, systemInfo->ticksPerMs));
    secondGlide.tick();
    // The second glide's value is handed to the ramp as its target; process then adds increment to
    // position on each sample.
    kwRampTick(secondGlide.current, position, increment, systemInfo->rampFactor, 1e-7f);
}

void KwStereoFilter::setMix(float m)
{
    m = kwUnit(m);
    // The second glide is retargeted here only when the first glide's retarget returns true.
    if (firstGlide.retarget(m, kwGlideTicks(22.0f, systemInfo->ticksPerMs)))
        secondGlide.retarget(firstGlide.current, kwGlideTicks(22.0f, systemInfo->ticksPerMs));
}

void KwStereoFilter::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        position += increment;
        const float inL = left[n], inR = right[n];
        const float yL = channelL.step(inL, res.inputGain, coeffsL, selected);
        const float yR = channelR.step(inR, res.inputGain, coeffsR, selected);
        // Position 0.5 gives both gains ≈ 0.707; 0 is fully dry and 1 is fully wet.
        const float wet = std::sin(position * 1.5707964f), dry = std::sin((1.0f - position) * 1.5707964f);
        left[n] = yL * wet + inL * dry;
        right[n] = yR * wet + inR * dry;
    }
}
