#include "framework/dsp/KwYIPFilter.h"

#include <cmath>
#include <cstring>

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

const float KwYIPFilter::inputGainCurve[10] = {1.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.4f, 0.3f, 0.2f, 0.08f, 0.05f};

const float KwYIPFilter::formantPairTable[2][9] = {
    {320.0f, 500.0f, 700.0f, 1000.0f, 1500.0f, 1650.0f, 1800.0f, 2300.0f, 3200.0f},
    {800.0f, 1000.0f, 1150.0f, 1400.0f, 500.0f, 320.0f, 700.0f, 500.0f, 320.0f},
};

namespace
{
// Types 6 (comb) and 8, 9 (sample and hold) couple the channels; every other type runs each channel on its own.
bool runsPerChannel(int32_t type)
{
    return type >= 0 && type <= 7 && type != 6;
}

constexpr uint32_t kPlainCombLength = 500;
constexpr uint32_t kFormantCombLength = 512;
const char* const kNames[4] = {"cut", "res", "ft10", "vm"};
const float kDefaults[4] = {0.0f, 1.0f, 0.11f, 0.1499f};
} // namespace

KwYIPFilter::KwYIPFilter(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, 4, info, timeTables)
{
    std::strcpy(effectName, "filter");
    plainComb.allocate(kPlainCombLength, stateBuffers);
    formantComb[0].allocate(kFormantCombLength, stateBuffers);
    formantComb[1].allocate(kFormantCombLength, stateBuffers);
    prepare();
    for (int i = 0; i < 4; ++i)
    {
        std::strncpy(parameterNames[i], kNames[i], 31);
        parameterNames[i][31] = '\0';
        defaultValues[i] = kDefaults[i];
        setParameter(i, kDefaults[i]);
    }
}

KwYIPFilter::~KwYIPFilter()
{
    formantComb[1].release();
    formantComb[0].release();
    plainComb.release();
}

void KwYIPFilter::prepare()
{
    float rate = systemInfo->sampleRate;
    for (auto& set : plainStages)
        for (auto& s : set.stage)
            s.prepare(rate);
    for (auto& set : formantStages)
        for (auto& s : set.stage)
            s.prepare(rate);
    plainComb.prepare(kPlainCombLength, *systemInfo);
    formantComb[0].prepare(kFormantCombLength, *systemInfo);
    formantComb[1].prepare(kFormantCombLength, *systemInfo);
    clipLimit = 2.0f;
    clipFactor = 0.25f;
}

void KwYIPFilter::setParameter(int index, float value)
{
    if (index < 0 || index > 3)
        return;
    values[index] = value;
    switch (index)
    {
    case 0:
        cutValue = value;
        break;
    case 1:
    {
        float p = std::pow(Lane::unitValue(value), 0.84f);
        resonance = p;
        plainComb.feedback = -p;
        formantComb[0].feedback = -p;
        formantComb[1].feedback = -p;
        float plainR = p * 0.94f * 10.0f;
        float plainFirst = p * 0.94f * 0.48f * 10.0f;
        float formantR = p * 0.98f * 10.0f;
        float formantFirst = p * 0.98f * 0.48f * 10.0f;
        for (int t = 0; t < 10; ++t)
        {
            bool cascade = t == 1 || t == 3 || t == 5;
            plainStages[t].stage[0].setResonance(cascade ? plainFirst : plainR);
            plainStages[t].stage[1].setResonance(plainR);
            formantStages[t].stage[0].setResonance(cascade ? formantFirst : formantR);
            formantStages[t].stage[1].setResonance(formantR);
            formantStages[t].stage[2].setResonance(cascade ? formantFirst : formantR);
            formantStages[t].stage[3].setResonance(formantR);
        }
        break;
    }
    case 2:
    {
        float t = value * 10.0f + 0.001f;
        filterType = Lane::truncClamp(t < 9.0f ? t : 9.0f, 0, 9);
        break;
    }
    case 3:
    {
        float b = 2.0f * value + 0.001f;
        formantBank = Lane::truncClamp(b < 1.0f ? b : 1.0f, 0, 1);
        break;
    }
    }
}

// Every stage of both banks follows the control so that a later type or bank change starts in tune.
void KwYIPFilter::tuneAll()
{
    float f = cutoffHz;
    float f1 = formant1Hz;
    float f2 = formant2Hz;
    for (int t = 0; t < 10; ++t)
    {
        if (t == 7)
        {
            float high = 2.0f * f;
            plainStages[t].stage[0].tune(high < 16000.0f ? high : 16000.0f);
            plainStages[t].stage[1].tune(f / 2.0f);
        }
        else
        {
            plainStages[t].stage[0].tune(f);
            plainStages[t].stage[1].tune(f);
        }
        if (t == 7)
        {
            formantStages[t].stage[0].tune(1.2f * f1);
            formantStages[t].stage[1].tune(0.8f * f1);
            formantStages[t].stage[2].tune(2.0f * f2);
            formantStages[t].stage[3].tune(0.5f * f2);
        }
        else if (t == 1 || t == 3 || t == 5)
        {
            formantStages[t].stage[0].tune(f1);
            formantStages[t].stage[1].tune(f1);
            formantStages[t].stage[2].tune(f2);
            formantStages[t].stage[3].tune(f2);
        }
        else
        {
            formantStages[t].stage[0].tune(f1);
            formantStages[t].stage[1].tune(f2);
            formantStages[t].stage[2].tune(f1);
            formantStages[t].stage[3].tune(f2);
        }
    }
}

void KwYIPFilter::update()
{
    if (mixCurrent == 0.0f && mixTarget == 0.0f && mixStep == 0.0f)
        return;
    const float ramp = systemInfo->rampFactor;
    float s = (mixTarget - mixCurrent) * ramp;
    if (s >= 1e-7f || s <= -1e-7f)
        mixStep = s;
    else
    {
        mixCurrent = mixTarget;
        mixStep = 0.0f;
    }

    if (cutoff.advance(cutValue, systemInfo->ticksPerMs))
    {
        float c = Lane::unitValue(cutoff.current);
        float k = (c + 0.13f) * 0.87f;
        cutoffHz = 16011.0f * (k * k * k);

        float g = 9.0f * c;
        int gi = Lane::truncClamp(g, 0, 9);
        inputGainTarget =
            gi >= 9 ? inputGainCurve[9]
                    : inputGainCurve[gi] + (inputGainCurve[gi + 1] - inputGainCurve[gi]) * (g - static_cast<float>(gi));

        float x = 8.0f * c;
        int lower = Lane::truncClamp(x + 1e-7f, 0, 8);
        int upper = Lane::truncClamp(x + 0.999999f, 0, 8);
        float fr = x - static_cast<float>(Lane::truncClamp(x, 0, 8));
        const float* f1Row = formantPairTable[0];
        const float* f2Row = formantPairTable[1];
        formant1Hz = f1Row[lower] + (f1Row[upper] - f1Row[lower]) * fr;
        formant2Hz = f2Row[lower] + (f2Row[upper] - f2Row[lower]) * fr;

        plainComb.setFrequency(cutoffHz);
        formantComb[0].setFrequency(formant1Hz);
        formantComb[1].setFrequency(formant2Hz);

        float rate = systemInfo->sampleRate;
        plainStages[8].hold.step = 2.0f * cutoffHz / rate;
        plainStages[9].hold.step = 2.0f * cutoffHz / rate;
        for (int t = 8; t <= 9; ++t)
        {
            formantStages[t].hold[0].step = 2.0f * formant1Hz / rate;
            formantStages[t].hold[1].step = 2.0f * formant2Hz / rate;
        }
        tuneAll();
    }

    if (formantBank == 0)
    {
        float gs = (inputGainTarget - inputGainCurrent) * ramp;
        if (gs >= 1e-8f || gs <= -1e-8f)
            inputGainStep = gs;
        else
        {
            inputGainCurrent = inputGainTarget;
            inputGainStep = 0.0f;
        }
        for (auto& s : plainStages[filterType].stage)
            s.setCoefficients();
        if (filterType == 6)
            plainComb.delay.advance(plainComb.delayRequest, systemInfo->ticksPerMs);
    }
    else
    {
        for (auto& s : formantStages[filterType].stage)
            s.setCoefficients();
        if (filterType == 6)
        {
            formantComb[0].delay.advance(formantComb[0].delayRequest, systemInfo->ticksPerMs);
            formantComb[1].delay.advance(formantComb[1].delayRequest, systemInfo->ticksPerMs);
        }
    }
}

// One channel of a type that runs per channel.
float KwYIPFilter::plainChannel(int channel, float x, float gained)
{
    PlainSet& set = plainStages[filterType];
    KwTableSvf& a = set.stage[0];
    KwTableSvf& b = set.stage[1];
    switch (filterType)
    {
    case 0:
        return a.step(channel, gained).high;
    case 1:
        return b.step(channel, a.step(channel, gained).high).high;
    case 2:
        return a.step(channel, gained).band;
    case 3:
        return b.step(channel, a.step(channel, gained).band).band;
    case 4:
        return a.step(channel, x).low;
    case 5:
        return b.step(channel, a.step(channel, x).low).low;
    default:
        return a.step(channel, x).high + b.step(channel, x).low;
    }
}

void KwYIPFilter::runPlain(float xL, float xR)
{
    PlainSet& set = plainStages[filterType];
    KwTableSvf& a = set.stage[0];
    if (runsPerChannel(filterType))
    {
        wetLeft = plainChannel(0, xL, xL * inputGainCurrent);
        wetRight = plainChannel(1, xR, xR * inputGainCurrent);
        return;
    }
    switch (filterType)
    {
    case 6:
        if (plainComb.usable())
        {
            KwCombStage::Output o = plainComb.step(xL, xR);
            wetLeft = o.left;
            wetRight = o.right;
        }
        else
            wetLeft = wetRight = 0.0f;
        break;
    default:
    {
        float key = set.hold.advance();
        float hL = set.hold.latch(0, xL, key);
        float hR = set.hold.latch(1, xR, key);
        KwTableSvf::Taps tL = a.step(0, hL);
        KwTableSvf::Taps tR = a.step(1, hR);
        wetLeft = filterType == 8 ? tL.band : tL.low;
        wetRight = filterType == 8 ? tR.band : tR.low;
        break;
    }
    }
}

// One channel of a type that runs per channel, through the type's two formant paths.
float KwYIPFilter::formantChannel(int channel, float x)
{
    KwTableSvf* s = formantStages[filterType].stage;
    switch (filterType)
    {
    case 0:
        return s[0].step(channel, x).high + s[1].step(channel, x).high;
    case 1:
        return s[1].step(channel, s[0].step(channel, x).high).high +
               s[3].step(channel, s[2].step(channel, x).high).high;
    case 2:
    case 4:
        return s[0].step(channel, x).band + s[1].step(channel, x).band;
    case 3:
        return s[1].step(channel, s[0].step(channel, x).band).band +
               s[3].step(channel, s[2].step(channel, x).band).band;
    case 5:
        return s[1].step(channel, s[0].step(channel, x).low).low + s[3].step(channel, s[2].step(channel, x).low).low;
    default:
        return s[0].step(channel, x).high + s[1].step(channel, x).low + s[2].step(channel, x).high +
               s[3].step(channel, x).low;
    }
}

void KwYIPFilter::runFormant(float xL, float xR)
{
    FormantSet& set = formantStages[filterType];
    KwTableSvf* s = set.stage;
    if (runsPerChannel(filterType))
    {
        wetLeft = formantChannel(0, xL) * 0.7f;
        wetRight = formantChannel(1, xR) * 0.7f;
        return;
    }
    float sumL = 0.0f;
    float sumR = 0.0f;
    switch (filterType)
    {
    case 6:
        for (auto& comb : formantComb)
        {
            if (!comb.usable())
                continue;
            KwCombStage::Output o = comb.step(xL, xR);
            sumL += o.left;
            sumR += o.right;
        }
        break;
    default:
    {
        float keyA = set.hold[0].advance();
        float keyB = set.hold[1].advance();
        float h1L = set.hold[0].latch(0, xL, keyA);
        float h1R = set.hold[0].latch(1, xR, keyA);
        float h2L = set.hold[1].latch(0, h1L, keyB);
        float h2R = set.hold[1].latch(1, h1R, keyB);
        KwTableSvf::Taps aL = s[0].step(0, h1L);
        KwTableSvf::Taps bL = s[1].step(0, h2L);
        KwTableSvf::Taps aR = s[0].step(1, h1R);
        KwTableSvf::Taps bR = s[1].step(1, h2R);
        if (filterType == 8)
        {
            sumL = aL.band + bL.band;
            sumR = aR.band + bR.band;
        }
        else
        {
            sumL = aL.low + bL.low;
            sumR = aR.low + bR.low;
        }
        break;
    }
    }
    wetLeft = sumL * 0.7f;
    wetRight = sumR * 0.7f;
}

void KwYIPFilter::process(float* left, float* right, int frames)
{
    if (mixCurrent == 0.0f && mixStep == 0.0f)
        return;
    for (int i = 0; i < frames; ++i)
    {
        float xL = left[i];
        float xR = right[i];
        mixCurrent += mixStep;
        if (formantBank == 0)
        {
            inputGainCurrent += inputGainStep;
            runPlain(xL, xR);
        }
        else
            runFormant(xL, xR);
        left[i] = clip(xL + (wetLeft - xL) * mixCurrent);
        right[i] = clip(xR + (wetRight - xR) * mixCurrent);
    }
}
