#include "framework/dsp/KwYIPClassic.h"

#include <cmath>
#include <cstring>

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

namespace
{
// Position reader of the morph tables: trunc(p + 1e-7) and trunc(p + 0.999999) with the fraction of p. The
// indices are clamped to the table so that positions past its end (mix or type targets outside 0..1) stay inside.
float readTable(const float* table, int last, float p)
{
    int lower = Lane::truncClamp(p + 1e-7f, 0, last);
    int upper = Lane::truncClamp(p + 0.999999f, 0, last);
    float fr = p - static_cast<float>(Lane::truncClamp(p, -1000000, 1000000));
    return table[lower] + (table[upper] - table[lower]) * fr;
}
} // namespace

KwYIPClassic::KwYIPClassic(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    std::strcpy(effectName, "yipclassic");
    prepare();
    declareParameters(kParameters, true);
}

void KwYIPClassic::prepare()
{
    shared.columnScale = 20.0f / systemInfo->sampleRate;
}

void KwYIPClassic::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Cutoff:
        cutoffHz = value * value * value * 20000.0f;
        shared.tune(cutoffHz);
        shared.f = shared.lookup(svfFrequencyTable);
        break;
    case Param::Type:
        typeTarget = value * 2.0f;
        break;
    case Param::Res:
        // Held to 0..1: beyond it the row coordinate leaves the grid and the damping turns negative.
        resonance = std::pow(kwUnit(value), 0.84f);
        shared.setResonance(resonance * 0.94f * 10.0f);
        shared.f = shared.lookup(svfFrequencyTable);
        break;
    default:
        break;
    }
}

void KwYIPClassic::update()
{
    const float ramp = systemInfo->rampFactor;
    float s = (mixTarget - mixCurrent) * ramp;
    if (s >= 1e-10f || s <= -1e-10f)
        mixStep = s;
    else
    {
        mixCurrent = mixTarget;
        mixStep = 0.0f;
    }
    s = (typeTarget - typeCurrent) * ramp;
    if (s >= 1e-10f || s <= -1e-10f)
        typeStep = s;
    else
    {
        typeCurrent = typeTarget;
        typeStep = 0.0f;
    }
    shared.setCoefficients();
}

// A stage with damping q diverges once f^2 + 2 f q reaches 4. The shared f, extrapolated from the grids' top rows,
// passes that limit for the low-pass chain's fixed-damping first stage near the top of the range (the default
// cutoff at 48 kHz): hold each stage's f just below its own limit. Values under the limit are used unchanged.
float KwYIPClassic::stableF(float f, float q)
{
    float limit = std::sqrt(q * q + 4.0f) - q - 0.005f;
    return f < limit ? f : limit;
}

float KwYIPClassic::runChannel(int channel, float x, float fLow, float f)
{
    KwTableSvf::ChannelState* c = chains[channel];
    const float q = shared.q;
    float lp = KwTableSvf::run(c[1], f, q, KwTableSvf::run(c[0], fLow, kLowpassFirstDamping, x).low).low;
    float bp = KwTableSvf::run(c[3], f, q, KwTableSvf::run(c[2], f, q, x).band).band;
    float hp = KwTableSvf::run(c[5], f, q, KwTableSvf::run(c[4], f, q, x).high).high;
    const float typeTable[4] = {lp, bp, hp, hp};
    float typed = readTable(typeTable, 3, typeCurrent);
    const float mixTable[3] = {x, typed, typed};
    return readTable(mixTable, 2, mixCurrent);
}

void KwYIPClassic::process(float* left, float* right, int frames)
{
    const float fLow = stableF(shared.f, kLowpassFirstDamping);
    const float f = stableF(shared.f, shared.q);
    for (int i = 0; i < frames; ++i)
    {
        inLeft = left[i];
        inRight = right[i];
        typeCurrent += typeStep;
        mixCurrent += mixStep;
        left[i] = runChannel(0, inLeft, fLow, f);
        right[i] = runChannel(1, inRight, fLow, f);
    }
}
