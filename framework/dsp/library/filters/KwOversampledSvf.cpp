/*
 * Builds the resonance tables once, on first use, and derives the filter coefficients from them
 * and from the cutoff law.
 */
#include "framework/dsp/library/filters/KwOversampledSvf.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cmath>

namespace
{
struct Tables
{
    float root[KwOversampledSvf::kTableSize];
    float gain[KwOversampledSvf::kTableSize];
    float slope[KwOversampledSvf::kTableSize];

    Tables()
    {
        const int last = KwOversampledSvf::kTableSize - 1;
        for (int i = 0; i <= last; ++i)
        {
            const double x = static_cast<double>(i) / last;
            root[i] = static_cast<float>(std::pow(x, 0.25));
            gain[i] = static_cast<float>(1.0 - (std::sqrt(2.0) - 1.0) * (1.0 - std::sqrt(1.0 - x)));
        }
        for (int i = 0; i < last; ++i)
            slope[i] = gain[i + 1] - gain[i];
        // The last entry has no neighbour, so a lookup at 4095 uses its gain unchanged.
        slope[last] = 0.0f;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}
} // namespace

KwOversampledSvf::Resonance KwOversampledSvf::resonance(float r)
{
    const Tables& t = tables();
    // For example, r = 0.81 reads index 3283, giving root 0.946 and damping base 0.108. The second
    // lookup interpolates the gain table at 4095 x root.
    const std::int32_t i1 = kwTruncClamp(static_cast<double>(0.99f * r * 4095.0f), 0, kTableSize - 1);
    Resonance out;
    out.root = t.root[i1];
    const float x = 4095.0f * out.root;
    const std::int32_t i2 = kwTruncClamp(static_cast<double>(x), 0, kTableSize - 1);
    out.inputGain = t.gain[i2] + (x - static_cast<float>(i2)) * t.slope[i2];
    out.dampingBase = 2.0f * (1.0f - out.root);
    return out;
}

KwOversampledSvf::Coefficients KwOversampledSvf::coefficients(float note, float sampleRate, float dampingBase)
{
    float fc = 8.175799f * std::pow(1.059463f, note);
    const float ceiling = 0.330033f * sampleRate;
    // The ceiling keeps w at most 0.330033 x 3.1417, about 1.037.
    fc = fc > ceiling ? ceiling : (fc >= 1.0f ? fc : 1.0f);
    const float w = fc * (3.1417f / sampleRate);
    Coefficients c;
    c.g = w - 0.000334f * w * w - 0.040984f * w * w * w;
    // The damping never exceeds 2 - g.
    c.k1 = damping(c.g, dampingBase);
    c.saturationRate = 0.125f * c.g;
    return c;
}
