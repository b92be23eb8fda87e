/*
 * Envelope auto-wah. setParameter sets the front end's attack coefficients, the base frequency
 * with its octave span up to 2700 Hz, and the depth. update, once per control tick, turns the
 * front end's transient into a sweep frequency and resonance, and from them the ladder
 * coefficients. process pre-filters and interpolates the input, then runs the ladder twice per
 * sample.
 */
#include "framework/dsp/library/filters/KwAutoWah.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwAutoWah::KwAutoWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    front.inputScale = 0.499002f;
    front.peakShare = 1.0f;
    front.heldShare = 0.5f;
    prepare();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwAutoWah::~KwAutoWah()
{
    leaveEffectList();
}

float KwAutoWah::tanhByExp(float y)
{
    y = y > 20.0f ? 20.0f : (y < -20.0f ? -20.0f : y);
    // 2.7182819f is e in single precision, so the power is the exponential.
    const float p = std::exp(-2.0f * y);
    return (1.0f - p) / (1.0f + p);
}

void KwAutoWah::prepare()
{
    front.prepare(systemInfo->samplesPerMs, systemInfo->sampleRate);
}

void KwAutoWah::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Attack)
    {
        attack = std::pow(10.0f, (26.0f * v - 26.0f) / 20.0f);
        front.coefficients = KwWahFrontEnd::lookUp(1.0f / attack, 2.0f / systemInfo->sampleRate * 10.0f, 0.01f);
    }
    else if (static_cast<Param>(index) == Param::Base)
    {
        f0 = 850.0f * v + 350.0f;
        // 20 log10(x) / 6.0206 is log2(x), so span is the number of octaves from f0 to 2700 Hz: v
        // = 0 gives f0 = 350 and span 2.95, v = 1 gives 1200 and 1.17.
        span = 20.0f * std::log10(2700.0f / f0 + 1e-8f) / 6.0206f;
    }
    else
        depth = std::pow(10.0f, (54.0f * v - 6.0f) / 20.0f);
}

void KwAutoWah::update()
{
    // m is depth times the front end's transient, held to 0..1. At m = 1 the sweep reaches f0 x
    // 2^span = 2700 Hz, and r falls from 0.75 at m = 0 to 0.5.
    float m = depth * front.transient;
    m = m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;
    frequency = std::pow(2.0f, span * m) * f0;
    r = 1.0f - 1.0f / std::pow(2.0f, 2.0f - m);
    r = r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f;
    const float rate = systemInfo->sampleRate;
    const float ceiling = 0.4f * rate;
    const float fc = frequency > ceiling ? ceiling : (frequency > 0.0f ? frequency : 0.0f);
    // This is normalised to twice the rate, because the ladder runs two passes per input sample.
    const float fn = fc * (0.5f / rate);
    const float x = 0.5f * fn;
    const float tuning = 1.873f * x * x * x + 0.4955f * x * x - 0.649f * x + 0.9988f;
    const float q = -3.9346f * x * x + 1.8409f * x + 0.9968f;
    // The base 2.7812819 (not e) sets how far the stages lag the nominal frequency; kept so the sweep sounds as
    // stored programs expect.
    k = 1.0f - std::pow(2.7812819f, -6.2831859f * fn * tuning);
    g = 1.22f * k;
    feedback = r * 2.0f * q;
    gainIn = 0.25f * 2.0f * q + 0.18f;
}

void KwAutoWah::setMix(float m)
{
    m = kwUnit(m);
    // Equal-power law: m = 0.5 gives 0.707 for both dry and wet.
    dry = std::sin((1.0f - m) * 1.570796f);
    wet = std::sin(m * 1.570796f);
}

void KwAutoWah::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float x = left[n];
        front.step(x);
        // The input passes a one-pole with coefficient -0.52 before the four-sample history
        // shifts.
        const float vn = gainIn * x - 0.52f * (v0 + 1e-18f);
        v3 = v2;
        v2 = v1;
        v1 = v0;
        v0 = vn;
        // Midway between v(n-2) and v(n-1), four-point interpolation.
        const float half = 0.5625f * (v1 + v2) - 0.0625f * (v0 + v3);
        float firstC = 0.0f;
        for (int pass = 0; pass < 2; ++pass)
        {
            // Pass 0 steps the ladder on v(n-2), pass 1 on the interpolated half sample after it.
            // c is stepped first, from the b left by the previous pass, and the saturating stage u
            // then follows the new c.
            const float input = pass == 0 ? v2 : half;
            c = c + k * (b - c) + 1e-18f;
            if (pass == 0)
                firstC = c;
            u = u + g * (tanhByExp(0.8196721f * c) - tanhByExp(0.8196721f * u)) + 1e-18f;
            // The feedback sums u with the u of the same pass one sample earlier, so each pass
            // keeps its own previousU.
            const float fb = feedback * (u + previousU[pass]);
            previousU[pass] = u;
            a = a + k * (input - fb - a) + 1e-18f;
            b = b + k * (a - b) + 1e-18f;
        }
        // The band output is b after the second pass minus c after the first, scaled by 6. Both
        // channels get this same mono result.
        const float band = 6.0f * (b - firstC);
        const float out = dry * x + wet * band;
        left[n] = out;
        right[n] = out;
    }
}
