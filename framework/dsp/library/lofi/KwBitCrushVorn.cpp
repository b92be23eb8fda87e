/*
 * Holds a quantised copy of both channels and refreshes it whenever the phase's integer part
 * changes, then blends it linearly into the input. prepare must run before the start values are
 * applied, because the "srate" setting scales its increment by the rate ratio.
 */
#include "framework/dsp/library/lofi/KwBitCrushVorn.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

namespace
{
// trunc(x x inverse) x step in double precision; the truncation is to a 32-bit integer, held to its range.
float quantise(float x, double stepSize, double inverse)
{
    const double scaled = static_cast<double>(x) * inverse;
    // Truncation toward zero in double precision: with step 0.125, 0.3 becomes 0.25 and -0.3
    // becomes -0.25.
    return static_cast<float>(static_cast<double>(kwTruncClamp(scaled, INT32_MIN, INT32_MAX)) * stepSize);
}
} // namespace

KwBitCrushVorn::KwBitCrushVorn(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    prepare();
    // Applies kStartValues through setParameter, after prepare, so the increment uses the current
    // ratio.
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, kStartValues[i]);
    joinEffectList();
}

KwBitCrushVorn::~KwBitCrushVorn()
{
    leaveEffectList();
}

void KwBitCrushVorn::prepare()
{
    ratio = 1.0f / (2.2675737e-05f * systemInfo->sampleRate);
}

void KwBitCrushVorn::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Bit)
    {
        // v·0.125 is at most 0.125. The clamp keeps the step at least 1e-6, so that inverseStep
        // stays finite when v = 0.
        step = std::min(1.0, std::max(1e-6, static_cast<double>(v * 0.125f)));
        inverseStep = 1.0 / step;
    }
    else
    {
        // k runs from 1 to 80. Start value 0.22 gives 0.22/0.0125 = 17.6, so k = 17 and increment
        // = 0.2125 × ratio; with ratio 1, a new sample is taken about every 4.7 samples.
        const float k = std::trunc(std::clamp(v, 0.0125f, 1.0f) / 0.0125f);
        increment = 0.0125f * k * ratio;
    }
}

void KwBitCrushVorn::setMix(float m)
{
    mixAmount = kwUnit(m);
}

void KwBitCrushVorn::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        phase += increment;
        // On reaching 32 the phase is reset to 0 rather than reduced by 32. The integer part then
        // changes from 31 to 0, which takes a new sample.
        if (!(phase < 32.0f))
            phase = 0.0f;
        const float q = std::trunc(phase);
        if (q != lastInteger)
        {
            lastInteger = q;
            held[0] = quantise(left[n], step, inverseStep);
            held[1] = quantise(right[n], step, inverseStep);
        }
        left[n] += (held[0] - left[n]) * mixAmount;
        right[n] += (held[1] - right[n]) * mixAmount;
    }
}
