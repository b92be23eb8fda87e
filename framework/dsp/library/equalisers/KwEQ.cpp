/*
 * Splits each channel with two state-variable stages in series (c1, then c2) and rebuilds every
 * stage's output from its high, band and low parts using the gains setParameter derives. prepare,
 * clear and activate zero the stages. process and processAlternate share run and differ only in
 * mixing the dry input back.
 */
#include "framework/dsp/library/equalisers/KwEQ.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwEQ::KwEQ(std::uint32_t typeId, KwSystemInfo* info) : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    declareParameters(kParameters);
    c1 = 3298.575f / systemInfo->sampleRate;
    c2 = 6597.15f / systemInfo->sampleRate;
}

void KwEQ::prepare()
{
    // 6.283 x 525 Hz and 6.283 x 1050 Hz.
    c1 = 3298.575f / systemInfo->sampleRate;
    c2 = 6597.15f / systemInfo->sampleRate;
    clear();
}

void KwEQ::clear()
{
    for (auto& channel : stages)
        for (Stage& s : channel)
            s = {};
}

int KwEQ::activate()
{
    clear();
    return 1;
}

void KwEQ::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // kwUnit holds value to 0..1, so gain spans 0.125..1.875 and is 1 at 0.5. mid is doubled
    // because the band part enters h at twice its weight, so centred gains give back x exactly.
    const float gain = 1.75f * kwUnit(value) + 0.125f;
    switch (static_cast<Param>(index))
    {
    case Param::Low:
        low = gain;
        break;
    case Param::Mid:
        mid = 2.0f * gain;
        break;
    default:
        high = gain;
        break;
    }
}

template <bool Mixed> void KwEQ::run(float* left, float* right, int frames)
{
    auto stage = [this](Stage& s, float c, float x)
    {
        // The output uses the states from before this sample's update; band then moves first and
        // low integrates the new band.
        const float h = x - s.low - 2.0f * s.band;
        const float out = high * h + mid * s.band + low * s.low;
        s.band = s.band + c * h;
        s.low = s.low + c * s.band + 1e-10f;
        return out;
    };
    float* channels[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        for (int n = 0; n < frames; ++n)
        {
            const float x = data[n];
            const float e = stage(stages[ch][1], c2, stage(stages[ch][0], c1, x));
            data[n] = Mixed ? wetGain * e + dryGain * x : e;
        }
    }
}

void KwEQ::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<true>(left, right, frames);
}

void KwEQ::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<false>(left, right, frames);
}
