/*
 * A one-pole lowpass splits the left input into low and high parts, which the tone setting
 * crossfades; the result gets a gain of 1.6 and goes to both channels. prepare sets the pole from
 * the rate, and setParameter sets the two part selections and the fraction.
 */
#include "framework/dsp/library/equalisers/KwTone.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwTone::KwTone(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

void KwTone::prepare()
{
    a = 1.0f - onePoleFromCos(1160.0f, systemInfo->sampleRate);
}

void KwTone::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // The selections index a three-entry table: held to it (values 0..1 read entries 0..1 only).
    selectA = kwTruncClamp(static_cast<double>(value) + 1e-6, 0, 2);
    selectB = kwTruncClamp(static_cast<double>(value + 0.999999f), 0, 2);
    blend = std::isfinite(value) ? value - std::trunc(value) : 0.0f;
}

void KwTone::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float x = left[n];
        const float s = low + 1e-18f;
        low = s + (x - s) * (1.0f - a);
        const float high = x - low;
        const float partA = selectA == 0 ? low : high;
        const float partB = selectB == 0 ? low : high;
        const float out = (partA + (partB - partA) * blend) * 1.6f;
        left[n] = out;
        right[n] = out;
    }
}
