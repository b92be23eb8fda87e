/*
 * Stereo morphing state-variable filter. setParameter turns the three parameters into a shared
 * coefficient f, a damping q and three type weights, and run advances each channel's high, band
 * and low states per sample and sums them by those weights. The constructor registers ten double
 * fields with stateBuffers and the destructor unregisters the same ten, so the two lists must stay
 * alike.
 */
#include "framework/dsp/library/filters/Kw3StateFilter.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>

Kw3StateFilter::Kw3StateFilter(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    for (double* field : {&wHigh, &wLow, &wBand, &spare, &lowL, &highL, &bandL, &lowR, &highR, &bandR})
        registerStateField(stateBuffers, *field);
}

Kw3StateFilter::~Kw3StateFilter()
{
    for (double* field : {&wHigh, &wLow, &wBand, &spare, &lowL, &highL, &bandL, &lowR, &highR, &bandR})
        unregisterStateBuffer(stateBuffers, field);
}

void Kw3StateFilter::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Held to 0..1: above it the quadratic cutoff passes 1 and the filter runs away.
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Cutoff)
    {
        // c spans 0.008..0.988; on the quadratic scale v 0.5 gives c 0.498 and f about 0.248. The
        // scale is read only here, so a new scale option takes effect at the next cutoff change.
        const float c = 0.98f * v + 0.008f;
        if (scale == kNoteScale)
            f = static_cast<double>(systemInfo->noteFrequency(c * 127.0f + 36.0f) / systemInfo->sampleRate);
        else
            f = static_cast<double>(c * c);
    }
    else if (static_cast<Param>(index) == Param::Resonance)
    {
        // Held to 0.01..0.99 (the upper end keeps the filter stable): at 1 the damping is 0 and a tone at the
        // cutoff rings up without bound.
        const float r = v > 0.01f ? (v < 0.99f ? v : 0.99f) : 0.01f;
        q = static_cast<double>(1.0f - r);
    }
    else
    {
        const float d = v - 0.5f;
        // The weights form a crossfade: v 0 gives low 1, v 0.5 gives band 1, v 0.75 gives high 0.5
        // with the band at 0, and v 1 gives high 1.
        wHigh = static_cast<double>(d > 0.0f ? 2.0f * d : 0.0f);
        wLow = static_cast<double>(-d > 0.0f ? -2.0f * d : 0.0f);
        const float band = v > 0.5f ? 4.0f * (0.75f - v) : 4.0f * (v - 0.25f);
        wBand = static_cast<double>(band > 0.0f ? band : 0.0f);
    }
}

void Kw3StateFilter::setOption(int which, int value)
{
    if (which == 0)
        scale = value;
}

void Kw3StateFilter::clear()
{
    lowL = highL = bandL = lowR = highR = bandR = 0.0;
    f = q = spare = 0.0;
    wHigh = wLow = wBand = 0.0;
    // With f, q and the weights at 0, the filtered output stays 0 until every parameter is set
    // again.
    scale = 0;
}

template <bool Mixed> void Kw3StateFilter::run(float* left, float* right, int frames)
{
    auto channel = [this](float s, double& low, double& high, double& band)
    {
        const double d = static_cast<double>(s + 1e-10f);
        // High is computed from the previous band and low, then band and low integrate in turn
        // with f.
        high = d - q * band - low;
        band = band + f * high;
        low = low + f * band;
        const auto y = static_cast<float>(wHigh * high + wBand * band + wLow * low);
        return Mixed ? y * wetGain + dryGain * s : y;
    };
    for (int n = 0; n < frames; ++n)
    {
        left[n] = channel(left[n], lowL, highL, bandL);
        right[n] = channel(right[n], lowR, highR, bandR);
    }
}

void Kw3StateFilter::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<true>(left, right, frames);
}

void Kw3StateFilter::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<false>(left, right, frames);
}

void Kw3StateFilter::showNumber(float value, char* text)
{
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(100.0f * value));
}

void Kw3StateFilter::showType(float value, char* text)
{
    // k = trunc(0.5 + 2 v) toward zero; only 0, 1 and 2 have a name.
    const double k = std::trunc(0.5 + 2.0 * static_cast<double>(value));
    const char* names[] = {"LOW", "BAND", "HIGH"};
    if (k >= 0.0 && k <= 2.0)
        std::snprintf(text, kDisplayTextSize, "%s", names[static_cast<int>(k)]);
}
