/*
 * Stereo filter in which each channel's Chain sums a state-variable high part of the input with
 * one fed from the previous ladder output. The sum drives four clipping one-pole stages with
 * resonance feedback, followed by a final state-variable section. prepare fills the sections from
 * the rate, setParameter derives the ladder coefficient, gain and output level, and updateFeedback
 * ties K to both. Each instance joins the effect list on construction and leaves it on
 * destruction.
 */
#include "framework/dsp/library/filters/KwAnalogFilter.h"

#include "framework/dsp/KwFilterGrids.h"
#include "framework/dsp/library/shared/KwFlushTiny.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

namespace
{
constexpr float kFeedbackGain = 0.841395f; // 10^(-1.5 / 20)
} // namespace

float KwAnalogFilter::Section::step(float s)
{
    band = kwFlushTiny(band + f * high);
    low = kwFlushTiny(low + f * band);
    high = s - q * band - low;
    return high;
}

float KwAnalogFilter::Chain::step(float input, float feedbackK, float cm1, float gain, float outGain)
{
    const float av = a.step(input * 0.25f);
    // b and c read y4 from the previous sample, so the feedback path carries a one-sample delay.
    // The input enters at a quarter and the output leaves at four times.
    const float bv = b.step(y4);
    const float h = c.step(y4 + kFeedbackGain * bv);
    const float w = kwFlushTiny(av + h * 1.0f);
    ladderInput = w;
    float u = (w - feedbackK * y4) * gain;
    float y = 0.0f;
    for (float& s : state)
    {
        const float sum = s + u;
        y = sum > 1.0f ? 1.0f : (sum > -1.0f ? sum : -1.0f);
        // Each stage's output is clipped to -1..1 and becomes the next stage's input through gain.
        s = kwFlushTiny(u - sum * cm1);
        u = y * gain;
    }
    y4 = y;
    return d.step(y4) * outGain * 4.0f;
}

void KwAnalogFilter::sectionCoefficients(float cornerHz, float sampleRate, float& f, float& q)
{
    // Row 0 of both grids in plain form; entry 10 is read only with a weight of 0.
    const float x = 2.0f / sampleRate * cornerHz * 10.0f;
    const KwGridSplit s = kwGridSplit(x, 10);
    const float* fr = kFrequencyCoefficientGrid.plain;
    const float* dr = kDampingGrid.plain;
    const int next = s.index < 10 ? s.index + 1 : 10;
    f = (1.0f - s.weight) * fr[s.index] + s.weight * fr[next];
    q = (1.0f - s.weight) * dr[s.index] + s.weight * dr[next];
}

float KwAnalogFilter::tuning(float c)
{
    const float d = c - 0.5089f;
    return ((-0.6669f * d + 1.30092f) * d - 2.01992f) * d + 2.6458f;
}

KwAnalogFilter::KwAnalogFilter(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    prepare();
    joinEffectList();
}

KwAnalogFilter::~KwAnalogFilter()
{
    leaveEffectList();
}

void KwAnalogFilter::prepare()
{
    const float rate = systemInfo->sampleRate;
    stageFactor = 6.28319f / (3.0f * rate);
    for (Chain& chain : chains)
    {
        sectionCoefficients(30.0f, rate, chain.a.f, chain.a.q);
        sectionCoefficients(2000.0f, rate, chain.b.f, chain.b.q);
        chain.c.f = chain.d.f = chain.a.f;
        chain.c.q = chain.d.q = chain.a.q;
    }
}

void KwAnalogFilter::updateFeedback()
{
    K = k * tuning(cMinusOne + 1.0f);
}

void KwAnalogFilter::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    if (static_cast<Param>(index) == Param::Frequency)
    {
        frequencyValue = value;
        // The law's clamp; NaN fails the first test and becomes the floor.
        float v = value >= 0.07f ? (value <= 1.0f ? value : 1.0f) : 0.07f;
        // c = 2 pi fc / (3 sr) with fc = v^2 sr / 2: the same fraction of every rate.
        const float fc = v * v * systemInfo->sampleRate / 2.0f;
        // Example: v 0.5 gives c = pi x 0.25 / 3, about 0.262, at any rate; c reaches its cap of 1
        // once v passes about 0.977.
        float c = fc * stageFactor;
        c = c < 1.0f ? c : 1.0f;
        cMinusOne = c - 1.0f;
        g = 0.5f * c;
    }
    else
    {
        resonanceValue = value;
        // kwUnit is the law's clamp, and it takes NaN as 0: a NaN gain or feedback would stay in every state.
        const float r = kwUnit(value);
        k = 0.5f + 0.5f * r;
        // k runs 0.5..1; gainOut is about 1.32 at k 0.5 and 1.36 at k 1.
        gainOut = 1.0f + 1.72f * k * (0.53f - 0.32f * k);
    }
    updateFeedback();
}

void KwAnalogFilter::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float l = chains[0].step(left[n], K, cMinusOne, g, gainOut);
        const float r = chains[1].step(right[n], K, cMinusOne, g, gainOut);
        left[n] = l;
        right[n] = r;
    }
}
