/*
 * Turns the one "wah" value into the resonator's coefficients in setParameter, and process runs
 * the recursion on each sample. The constructor and prepare only store pi over the sample rate, so
 * the coefficients keep the old rate until "wah" is set again.
 */
#include "framework/dsp/library/filters/KwPedalWah.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwPedalWah::KwPedalWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    piOverRate = 3.1415930f / systemInfo->sampleRate;
    declareParameters(kParameters, true);
    joinEffectList();
}

KwPedalWah::~KwPedalWah()
{
    leaveEffectList();
}

void KwPedalWah::prepare()
{
    piOverRate = 3.1415930f / systemInfo->sampleRate;
}

void KwPedalWah::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    const float f = 450.0f * std::pow(2.0f, 2.3f * v);
    const float w = f * piOverRate;
    // Pole radius: at 48 kHz, v = 0 gives w ≈ 0.0295 and r = 1 - w/4 ≈ 0.993; v = 1 gives w ≈
    // 0.145 and r = 1 - w/2 ≈ 0.927, a wider band.
    const float r = 1.0f - w / std::pow(2.0f, 2.0f - v);
    const float theta = 2.0f * w;
    g = 0.08f * std::pow(4.0f, v);
    minusRSquared = -(r * r);
    twoRCos = 2.0f * r * std::cos(theta);
}

void KwPedalWah::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float x = left[n];
        // Two-pole recursion on the input difference, which puts a zero at DC; 1e-18 keeps the
        // state away from denormals.
        const float y = twoRCos * y1 + minusRSquared * y2 + g * (x - previousInput) + 1e-18f;
        previousInput = x;
        // The value out is the previous sample's y, which gives the one-sample delay.
        const float out = held;
        y2 = held;
        held = y;
        y1 = y;
        left[n] = out;
        right[n] = out;
    }
}
