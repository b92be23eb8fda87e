#include "framework/dsp/KwBitCrushVorn2.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

namespace
{
float drive(float h)
{
    const float magnitude = std::fabs(h);
    if (magnitude <= 2.5f)
        return h * (1.0f - magnitude * 0.125f);
    return h < 0.0f ? -2.5f : 2.5f;
}
} // namespace

KwBitCrushVorn2::KwBitCrushVorn2(std::uint32_t type, KwSystemInfo* info) : KwEffect(type, 3, info, nullptr)
{
    setEffectName("bitchcrush_c");
    setParameterName(0, "bit");
    setParameterName(1, "srate");
    setParameterName(2, "dist");
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c] = std::make_unique<KwStateVariableFilter>(1.0, KwFilterTap::high, info, stateBuffers);
        driveHighPass[c]->coefficient = kHighPassCoefficient;
        driveLowPass[c] = std::make_unique<KwStateVariableFilter>(1.0, KwFilterTap::low, info, stateBuffers);
        driveLowPass[c]->coefficient = kLowPassCoefficient;
    }
    // The held samples are state too: suspend must not let the last held value ring on for a hold period.
    for (float* held : {&heldLeft, &heldRight, &outLeft, &outRight})
        registerStateField(stateBuffers, *held);
    prepare();
    // The initial values are set directly, not through setParameter.
    values[0] = 0.0f;
    values[1] = 0.22f;
    values[2] = 0.22f;
    applyBit(0.0f);
    applyRate(0.22f);
    distTarget = 0.22f;
    wetGain = 0.0f;
}

KwBitCrushVorn2::~KwBitCrushVorn2()
{
    for (float* held : {&heldLeft, &heldRight, &outLeft, &outRight})
        unregisterStateBuffer(stateBuffers, held);
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c].reset();
        driveLowPass[c].reset();
    }
}

float KwBitCrushVorn2::quantise(float x) const
{
    // Truncation toward zero in float, so that no magnitude can overflow an integer conversion.
    return std::trunc(x / quantStep) * quantStep;
}

void KwBitCrushVorn2::applyBit(float value)
{
    bitValue = value;
    const float q = 0.125f * value;
    quantStep = q > 0.000001f ? (q < 1.0f ? q : 1.0f) : 0.000001f; // NaN -> the finest step
    outLeft = quantise(heldLeft);
    outRight = quantise(heldRight);
}

void KwBitCrushVorn2::applyRate(float value)
{
    srateValue = value;
    const float s = value > 0.0125f ? (value < 1.0f ? value : 1.0f) : 0.0125f;
    rateValue = static_cast<float>(static_cast<int>(s / 0.0125f)) * 0.0125f;
    holdStep = rateValue * rateInverse;
}

void KwBitCrushVorn2::setParameter(int index, float value)
{
    if (index < 0 || index > 2)
        return;
    values[index] = value;
    if (index == 0)
        applyBit(value);
    else if (index == 1)
        applyRate(value);
    else
        distTarget = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

void KwBitCrushVorn2::setMix(float m)
{
    wetGain = m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;
}

void KwBitCrushVorn2::prepare()
{
    rateFactor = 2.2675737e-05f * systemInfo->sampleRate;
    rateInverse = 1.0f / rateFactor;
}

void KwBitCrushVorn2::clear()
{
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c]->reset(kHighPassCoefficient);
        driveLowPass[c]->reset(kLowPassCoefficient);
    }
}

void KwBitCrushVorn2::update()
{
    const float r = systemInfo->rampFactor;
    float s = (wetGain - mixLevel) * r;
    if (s > -0.0000001f && s < 0.0000001f)
    {
        mixStep = 0.0f;
        mixLevel = wetGain;
    }
    else
        mixStep = s;
    s = (distTarget - distLevel) * r;
    if (s > -0.0000001f && s < 0.0000001f)
    {
        distStep = 0.0f;
        distLevel = distTarget;
    }
    else
        distStep = s;
}

void KwBitCrushVorn2::process(float* left, float* right, int frames)
{
    if (wetGain == 0.0f && mixStep == 0.0f)
        return;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows. The drive
    // reads the high-passes' high state and the low-passes' low state (see the constructor).
    KwSvfRun highLeft(*driveHighPass[0]);
    KwSvfRun highRight(*driveHighPass[1]);
    KwSvfRun lowLeft(*driveLowPass[0]);
    KwSvfRun lowRight(*driveLowPass[1]);
    assert(highLeft.tap == KwFilterTap::high && lowLeft.tap == KwFilterTap::low);
    float mix = mixLevel;
    const float mixS = mixStep;
    float dist = distLevel;
    const float distS = distStep;
    float phase = holdPhase;
    const float phaseStep = holdStep;
    float index = holdIndex;
    float lastIndex = lastHoldIndex;
    float heldL = heldLeft;
    float heldR = heldRight;
    float outL = outLeft;
    float outR = outRight;
    const float q = quantStep;
    for (int i = 0; i < frames; ++i)
    {
        mix += mixS;
        dist += distS;
        const float xl = left[i];
        const float xr = right[i];
        const float bl = lowLeft.stepAs<KwFilterTap::low>(drive(highLeft.stepAs<KwFilterTap::high>(50.0f * xl)));
        const float br = lowRight.stepAs<KwFilterTap::low>(drive(highRight.stepAs<KwFilterTap::high>(50.0f * xr)));
        const float dl = bl * 0.1f * dist + (1.0f - dist) * xl;
        const float dr = br * 0.1f * dist + (1.0f - dist) * xr;
        phase += phaseStep;
        if (phase >= 44100.0f)
            phase = 0.0f;
        index = static_cast<float>(static_cast<int>(phase + 1.0f));
        if (index != lastIndex && index > 0.0f)
        {
            lastIndex = index;
            heldL = dl;
            heldR = dr;
            outL = std::trunc(dl / q) * q;
            outR = std::trunc(dr / q) * q;
        }
        left[i] = xl * (1.0f - mix) + mix * outL;
        right[i] = xr * (1.0f - mix) + mix * outR;
    }
    highLeft.store(*driveHighPass[0]);
    highRight.store(*driveHighPass[1]);
    lowLeft.store(*driveLowPass[0]);
    lowRight.store(*driveLowPass[1]);
    mixLevel = mix;
    distLevel = dist;
    holdPhase = phase;
    holdIndex = index;
    lastHoldIndex = lastIndex;
    heldLeft = heldL;
    heldRight = heldR;
    outLeft = outL;
    outRight = outR;
}

void KwBitCrushVorn2::getParameterDisplay(int, float, char*) {}
