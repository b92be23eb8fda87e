#include "framework/dsp/library/amps/KwModelAmpA.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// t = x + x^3 (0.333333 + 0.133333 x^2): the series of tan x, with the prewarp factor 3.141593 / rate.
float sectionTangent(float frequency, float rate)
{
    const float x = frequency * (3.141593f / rate);
    return x + x * x * x * (0.333333f + 0.133333f * x * x);
}

// Half-band kernel of the decimation, distances 1..7 from the centre (centre weight 1).
constexpr float kKernel[7] = {0.867f, 0.5625f, 0.226563f, 0.0f, -0.07f, -0.0625f, -0.023438f};
} // namespace

KwModelAmpA::KwModelAmpA(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

void KwModelAmpA::prepare()
{
    const float rate = systemInfo->sampleRate;
    lowCut.set(sectionTangent(std::min(rate, 1432.4652f), rate));
    position = std::clamp(5000.0f * (2.0f / rate * 10.0f), 0.0f, 4.9f);
    for (int k = 0; k < 4; ++k)
        coefficients[k] = kwGridLookup(kTableRow[k], 10, position);
    lowBoost.set(sectionTangent(std::min(rate, 510.45413f), rate));
    top.set(kwTanApprox(std::min(rate, 5500.0f) * 3.14159f / rate));
    k130 = 130.0f * (6.28319f / rate);
}

void KwModelAmpA::setParameter(int index, float value)
{
    if (static_cast<Param>(index) != Param::Drive)
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    drive.target = std::pow(10.0f, (48.0f * v + 6.0f) / 20.0f) * 1.527575f;
    level.target = 0.707f * std::pow(10.0f, (-15.0f * v + 1.0f) / 20.0f) * 0.8f;
}

void KwModelAmpA::update()
{
    drive.update(systemInfo->rampFactor, 1e-7f);
    level.update(systemInfo->rampFactor, 1e-7f);
}

float KwModelAmpA::fastExp(float x)
{
    const auto high = static_cast<std::int32_t>(static_cast<double>(x) * 1485963.0 + 1072632447.0);
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return static_cast<float>(d);
}

float KwModelAmpA::saturate(float o)
{
    const float e1 = fastExp(o);
    const float e2 = fastExp(-0.75f * std::sqrt(std::fabs(o)));
    const float e3 = fastExp(-o * (e2 + 1.0f));
    // A reciprocal estimate refined once by Newton's step.
    float r = 1.0f / e1;
    r = 2.0f * r - e1 * r * r;
    return (e1 - e3) / (e1 + r);
}

void KwModelAmpA::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float k1 = coefficients[0], k2 = coefficients[1], k3 = coefficients[2], k4 = coefficients[3];
    for (int n = 0; n < frames; ++n)
    {
        float u = left[n];
        // Low cut: a one-pole low-pass at 1432 Hz taken away at 0.7473631.
        u += -0.7473631f * lowCut.lowPass(u);
        // First state-variable filter.
        band1 = feedback1 * k1 + (band1 + 1e-18f);
        low1 = band1 * k1 + (low1 + 1e-18f);
        const float high = (u + previousInput) * 0.2777778f - (band1 + 1e-18f) * k2;
        feedback1 = high - (low1 + 1e-18f);
        previousInput = u;
        // Second filter on the averaged low output.
        const float c = band2 + 1e-18f, d = low2 + 1e-18f;
        band2 = c + ((low1 + previousLow) * 0.5f - k4 * c - d) * k3;
        low2 = d + band2 * k3;
        previousLow = low1;
        // Drive, limited before the oversampling.
        const float e = std::clamp(drive.next() * low2, -20.0f, 20.0f);
        const float h0 = e, h1 = history[0], h2 = history[1], h3 = history[2];
        const float o[4] = {-0.023438f * h0 + 0.226563f * h1 + 0.867f * h2 - 0.07f * h3,
                            0.5625f * (h1 + h2) - 0.0625f * (h0 + h3),
                            -0.07f * h0 + 0.867f * h1 + 0.226563f * h2 - 0.023438f * h3, h1};
        history[2] = h2;
        history[1] = h1;
        history[0] = h0;
        std::memmove(stream + 4, stream, 12 * sizeof(float));
        for (int i = 0; i < 4; ++i)
            stream[3 - i] = saturate(o[i]);
        float z = stream[7];
        for (int k = 0; k < 7; ++k)
            z += kKernel[k] * (stream[7 - (k + 1)] + stream[7 + (k + 1)]);
        // The offset keeps the tail filters out of the denormal range once the saturated stream is exactly 0;
        // the DC blocker takes it away again.
        z = z * 0.25f * level.next() + 1e-18f;
        // Low boost: about +6 dB below 510 Hz.
        z += 0.989535f * lowBoost.lowPass(z);
        const float y = top.lowPass(z);
        // Two interleaved integrators, each over the output of its own parity: no DC, no half-rate tone.
        const float out = y - dcState[1];
        const float fresh = dcState[0] + k130 * dcPrevious;
        dcState[0] = dcState[1];
        dcState[1] = fresh;
        dcPrevious = out;
        left[n] = right[n] = out;
    }
}

void KwModelAmpA::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
