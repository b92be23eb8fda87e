/*
 * Applies one gain to both channels, read from a peak follower on |left|. gainForPeak maps the
 * held peak to a gain, and the amount from setParameter blends that gain with unity. setParameter
 * also sets the follower's release from a base fixed at construction.
 */
#include "framework/dsp/library/dynamics/KwMaxim.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

KwMaxim::KwMaxim(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // Milliseconds per beat at this moment's tempo, over eight.
    const float msPerBeat = systemInfo->samplesPerBeat / (0.001f * systemInfo->sampleRate);
    // At 120 bpm a beat is 500 ms, so baseRelease is 62.5 ms.
    baseRelease = 2000.0f / ((1000.0f / msPerBeat) * 16.0f);
    declareParameters(kParameters, true);
}

float KwMaxim::gainForPeak(float p)
{
    float d = 20.0f * std::log10(p + 1e-8f) + 40.0f;
    d = d < 0.0f ? 0.0f : std::min(120.0f, d);
    // u runs from 1 to 4: a peak at or below -40 dB gives f = 0.25 and +30 dB, 0 dB gives 0 dB,
    // and +6 dB gives -6 dB.
    const float u = (d + 40.0f) * 0.025f;
    const float q = std::min(2.0f, u) * 0.25f;
    const float f = u - 4.0f * (q - q * q);
    return std::pow(10.0f, (40.0f - f * 40.0f) / 20.0f);
}

void KwMaxim::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Release)
        peak.releaseFactor = 1.0f / ((1.0f + 7.0f * v) * baseRelease * systemInfo->samplesPerMs + 1e-9f);
    else
        amount = v;
}

void KwMaxim::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float p = peak.step(std::fabs(left[n]));
        const float gain = 1.0f + (gainForPeak(p) - 1.0f) * amount;
        left[n] *= gain;
        right[n] *= gain;
    }
}
