/*
 * Processes each frame in turn: a phase stepped by an increment decides when each channel takes a
 * new soft-clipped, level-quantised sample. The held value passes through two DC blockers around
 * the sine modulation, and an equal-power crossfade mixes it with the dry input. prepare derives
 * half the rate and the blocker coefficients, which setParameter's sine frequency and process rely
 * on. setMix moves a glide target, update ticks it, and process steps mixSmoothed by mixIncrement
 * each frame.
 */
#include "framework/dsp/library/lofi/KwLofizer.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kQuarterTurn = 1.5707964f;

// Truncation toward zero that leaves values beyond any integer as they are.
float truncated(float x)
{
    return std::fabs(x) < 8388608.0f ? std::trunc(x) : x;
}
} // namespace

KwLofizer::KwLofizer(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    mixGlide.current = 0.000321f;
    mixGlide.target = 0.000123f;
    prepare();
    declareParameters(kParameters, true);
}

void KwLofizer::prepare()
{
    const float rate = systemInfo->sampleRate;
    halfRate = 0.5f * rate;
    // A one-pole high-pass at 33 Hz with unity gain at the Nyquist frequency.
    const float g = kwTanApprox(std::min(rate, 33.0f) * 3.14159f / rate);
    c0 = 1.0f / (1.0f + g);
    c1 = g - 1.0f;
}

void KwLofizer::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Reduct:
        reduct = v;
        // One new sample is taken per crossing of 1, and the wrap to 0 takes none. Reduct 0 gives
        // 1.01, a sample every 2 frames; reduct 1 gives 0.01, one every 200 frames.
        increment = (1.0f - v) * (1.0f - v) + 0.01f;
        break;
    case Param::Crush:
    {
        crush = v;
        const float range = v == 0.0f ? 80.0f : 40.0f;
        const float db = range * (1.0f - v) * (1.0f - v);
        // Levels are 5 plus 10^(db/20): crush 0 gives 10005, 0.5 gives about 8.16 and 1 gives 6.
        levelCount = 5.0f + std::exp(db / 20.0f * 2.3025849f);
        // Held samples are requantised now, so a crush change is heard before the next sample is
        // taken.
        for (Channel& ch : channels)
            ch.held = truncated(ch.shaped * levelCount) / levelCount;
        break;
    }
    case Param::Sinize:
        sinize = v;
        // At sinize 0.5 and 44100 Hz this is about 2758 Hz.
        sineHz = (v * v * v + 0.0001f) * halfRate;
        break;
    case Param::Distort:
        // Distort 1 gives a drive of 13 and a compensation of 0.333; distort 0 gives 1 and 0.999.
        driveGain = 12.0f * v + 1.0f;
        levelCompensation = (1.0f - v) * (1.0f - v) * 0.666f + 0.3333f;
        break;
    default:
        break;
    }
}

void KwLofizer::setMix(float m)
{
    mixGlide.retarget(kwUnit(m), kwGlideTicks(22.0f, systemInfo->ticksPerMs));
}

void KwLofizer::update()
{
    mixGlide.tick();
    kwRampTick(mixGlide.current, mixSmoothed, mixIncrement, systemInfo->rampFactor, 1e-7f);
}

float KwLofizer::block(float x, float& w) const
{
    const float fresh = (x - c1 * w) * c0;
    const float out = fresh - w;
    w = fresh;
    return out;
}

void KwLofizer::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const KwLfoWaveTables& tables = kwLfoWaveTables();
    const float period = systemInfo->samplePeriod;
    for (int n = 0; n < frames; ++n)
    {
        const float in[2] = {left[n], right[n]};
        phase += increment;
        // Written as a negated comparison so that a NaN phase also resets.
        if (!(phase < 2.0f))
            phase = 0.0f;
        const float q = std::trunc(phase);
        sinePhase += sineHz * period;
        while (sinePhase > 1.0f)
            sinePhase -= 1.0f;
        sineValue = tables.lookup(KwLfoWaveTables::sine, sinePhase);
        // With sinize above 0 the sine moves the modulation over 0..1; at 0 it stays 1.
        const float modulation = sinize > 0.0f ? (1.0f + sineValue) * 0.5f : 1.0f;
        float out[2];
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            const float x = in[c];
            // Drive is capped at 1, so the shaped value d - d^3/3 peaks at 2/3.
            const float drive = std::min(1.0f, std::fabs(x) * driveGain);
            if (q != ch.lastInteger)
            {
                ch.lastInteger = q;
                if (q > 0.0f)
                {
                    const float shaped = drive - drive * drive * drive * 0.3333333f;
                    ch.shaped = x < 0.0f ? -shaped : shaped;
                    // With 6 levels, 0.4 becomes trunc(2.4)/6 = 0.333.
                    ch.held = truncated(ch.shaped * levelCount) / levelCount;
                }
            }
            const float h = block(ch.held, ch.blocker[0]);
            out[c] = block(h * modulation * levelCompensation, ch.blocker[1]);
        }
        mixSmoothed += mixIncrement;
        // mixSmoothed 0 is fully dry; 0.5 gives both gains about 0.707.
        const float dry = std::sin((1.0f - mixSmoothed) * kQuarterTurn);
        const float wet = std::sin(mixSmoothed * kQuarterTurn);
        left[n] = in[0] * dry + out[0] * wet;
        right[n] = in[1] * dry + out[1] * wet;
    }
}
