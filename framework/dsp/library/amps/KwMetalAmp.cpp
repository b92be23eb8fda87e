/*
 * A mono high-gain amp chain. prepare derives each section's corner tangent from the sample rate.
 * setParameter turns the knobs into drive and output-level targets and into the gains of the
 * bands, and needs prepare's tangents and prewarp already set. update advances the two ramps once
 * per tick. process then runs the left input sample by sample through the filters and the clipper,
 * writing the result to both outputs.
 */
#include "framework/dsp/library/amps/KwMetalAmp.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

namespace
{
// x + x^3 (0.333333 + 0.133333 x^2), the series of tan x.
float seriesTangent(float x)
{
    return x + x * x * x * (0.333333f + 0.133333f * x * x);
}

// 1.05925 ~ 10^(1/40): the square root of the linear gain of dB decibels.
float rootGain(float db)
{
    return std::pow(1.05925f, db);
}
} // namespace

// Caches t, t^2 and 2(t^2 - 1) for step; setGain reads t and t2, so the corner must be set before
// the gain.
void KwMetalAmp::Band::setCorner(float tangent)
{
    t = tangent;
    t2 = t * t;
    twoT2Minus1 = 2.0f * (t2 - 1.0f);
}

void KwMetalAmp::Band::setGain(float db, float divisor, float numerator)
{
    const float g = rootGain(db);
    // At 0 dB with the mid's arguments, g is 1 and k = 0.99999988 / 1.4142135, about 0.707.
    const float ratio = numerator / (divisor * g);
    k = std::min(100.0f, std::max(0.01f, ratio));
    const float g2 = g * g;
    const float kt = k * t;
    a0 = 1.0f + t2 + kt;
    c2 = 1.0f + t2 - kt;
    // At 0 dB, feed is zero, so step passes u through unchanged.
    feed = k * (g2 - 1.0f);
}

float KwMetalAmp::Band::step(float u)
{
    // The band-pass difference equation: the input term t(u - u2) and the two feedback terms,
    // normalised by a0.
    const float b = (t * (u - u2) - twoT2Minus1 * b1 - c2 * b2) * (1.0f / a0);
    b2 = b1;
    // The 1e-18 offset keeps the recursive state out of the denormal range on silence.
    b1 = b + 1e-18f;
    u2 = u1;
    u1 = u;
    return u + feed * (b + 1e-18f);
}

KwMetalAmp::KwMetalAmp(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

void KwMetalAmp::prepare()
{
    const float rate = systemInfo->sampleRate;
    // The prewarp factor is pi / rate, and each corner is capped at the rate. At 48000 Hz the mid
    // corner gives x = 750 pi / 48000, about 0.049.
    prewarp = 3.141593f / rate;
    cutT = seriesTangent(std::min(rate, 253.89157f) * prewarp);
    cutInv = 1.0f / (1.0f + cutT);
    cutMinus = cutT - 1.0f;
    mid.setCorner(seriesTangent(std::min(rate, 750.0f) * prewarp));
    presence.setCorner(seriesTangent(std::min(rate, 3600.0f) * prewarp));
    low.setCorner(seriesTangent(std::min(rate, 240.0f) * prewarp));
    // The output low-pass takes its tangent from kwTanApprox, not from the series used by the
    // other sections.
    outT = kwTanApprox(std::min(rate, 4500.0f) * 3.14159f / rate);
    outInv = 1.0f / (1.0f + outT);
    outMinus = outT - 1.0f;
}

void KwMetalAmp::setOutputLevel()
{
    // The low band's boost is partly paid back in level. Drive 0 (levelBase 10) with lowDb 0 gives
    // 10 dB, a target of 1.4 x 3.16, about 4.43.
    const float db = levelBase - 0.4f * lowDb;
    level.target = 1.4f * std::pow(10.0f, db / 20.0f);
}

void KwMetalAmp::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Drive:
        // Drive runs from -12 dB at v 0 to +48 dB at v 1. levelBase falls 48 dB per unit and
        // reaches its -14 floor at v 0.5.
        drive.target = std::pow(10.0f, (60.0f * v - 12.0f) / 20.0f);
        levelBase = std::clamp(10.0f - 48.0f * v, -14.0f, 40.0f);
        setOutputLevel();
        break;
    case Param::Low:
        // The low band spans -12 to +18 dB.
        lowDb = 30.0f * v - 12.0f;
        low.setGain(lowDb, 1.9999999f, 2.9999995f);
        setOutputLevel();
        break;
    case Param::Mid:
        // The mid band spans -18 to +18 dB.
        mid.setGain(36.0f * v - 18.0f, 1.4142135f, 0.99999988f);
        break;
    case Param::Treble:
    {
        // At v 1, g = 10^0.6, about 3.98, so the shelf corner is about 5573 Hz and the feed about
        // 14.85. The presence band is cut by 4 dB at the same time.
        const float g = rootGain(24.0f * v);
        shelfCorner = std::clamp(1400.0f * g, 0.0f, systemInfo->sampleRate);
        shelfFeed = g * g - 1.0f;
        const float t = seriesTangent(shelfCorner * prewarp);
        shelfInv = 1.0f / (1.0f + t);
        shelfMinus = t - 1.0f;
        presence.setGain(-4.0f * v, 1.4142135f, 0.99999988f);
        break;
    }
    default:
        break;
    }
}

void KwMetalAmp::update()
{
    drive.update(systemInfo->rampFactor, 1e-7f);
    level.update(systemInfo->rampFactor, 1e-7f);
}

float KwMetalAmp::clip(float u)
{
    const float a = std::fabs(u);
    // u = 1 gives 1 / 2^0.4, about 0.758; for large |u| the denominator approaches |u|, so the
    // output tends to plus or minus 1.
    return u / std::pow(std::sqrt(a) * a * a + 1.0f, 0.4f);
}

void KwMetalAmp::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        // Only the left input is read.
        float u = left[n] * drive.next();
        // Low cut: a one-pole low-pass at 254 Hz taken away at 0.49737.
        const float w = (u - cutMinus * cutW) * cutInv;
        u += -0.49737f * cutT * (w + cutW);
        cutW = w;
        u = mid.step(u);
        const float s = (u - shelfMinus * shelfW) * shelfInv;
        u += shelfFeed * (s - shelfW);
        shelfW = s;
        u = clip(u);
        u = presence.step(u);
        u = low.step(u);
        u *= level.next();
        // The output one-pole uses the same t, 1 / (1 + t), t - 1 form as the low cut, with out =
        // t(o + previous o).
        const float o = (u - outMinus * outW) * outInv;
        const float out = outT * (o + outW);
        outW = o;
        // Both channels get the same sample.
        left[n] = right[n] = out;
    }
}

void KwMetalAmp::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
