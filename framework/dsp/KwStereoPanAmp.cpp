#include "framework/dsp/KwStereoPanAmp.h"

namespace
{
void applyGain(float* samples, int frames, float& gain, float step)
{
    if (gain == 0.0f && step == 0.0f)
    {
        for (int i = 0; i < frames; ++i)
            samples[i] = 0.0f;
        return;
    }
    if (gain == 1.0f && step == 0.0f)
        return;
    float g = gain;
    for (int i = 0; i < frames; ++i)
    {
        g += step;
        samples[i] *= g;
    }
    gain = g;
}
} // namespace

KwStereoPanAmp::KwStereoPanAmp(std::uint32_t type, KwSystemInfo* info, KwTimeTableList*)
    : KwEffect(type, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName("StereoPanAmp");
    declareParameters(kParameters);
}

void KwStereoPanAmp::setParameter(int index, float value)
{
    // A NaN target would leave the gain NaN for good, since every later step is computed from it.
    const float target = value == value ? value * 4.0f : 0.0f;
    if (index == static_cast<int>(Param::Left))
        targetLeft = target;
    else
        targetRight = target;
}

void KwStereoPanAmp::update()
{
    const float r = systemInfo->rampFactor;
    float s = (targetLeft - gainLeft) * r;
    if (s > -1e-7f && s < 1e-7f)
    {
        stepLeft = 0.0f;
        gainLeft = targetLeft;
    }
    else
        stepLeft = s;
    // The right window's upper bound is 1e-8, not 1e-7: a small rising step keeps ramping on the right only.
    s = (targetRight - gainRight) * r;
    if (s > -1e-7f && s < 1e-8f)
    {
        stepRight = 0.0f;
        gainRight = targetRight;
    }
    else
        stepRight = s;
}

void KwStereoPanAmp::process(float* left, float* right, int frames)
{
    if (frames <= 0)
        return;
    applyGain(left, frames, gainLeft, stepLeft);
    applyGain(right, frames, gainRight, stepRight);
}
