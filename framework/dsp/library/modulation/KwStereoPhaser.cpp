/*
 * Runs a stereo phaser. setParameter turns Rate, Color and Depth into an LFO rate, a centre note
 * and a sweep half-range. setMix and update move a crossfade position and turn it into dry and wet
 * gains, and update also aims four per-sample ramps at half range, centre, dry and wet. process
 * steps those ramps and a sine LFO each frame, asks KwSweptPhaserCore for the note and both
 * all-pass coefficients, and runs the two lanes with the same coefficients. prepare sets the
 * feedback gain and high-pass coefficient that runLane reads.
 */
#include "framework/dsp/library/modulation/KwStereoPhaser.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
constexpr float kSnap = 1e-7f;
constexpr float kHalfPi = 1.570796f;
} // namespace

KwStereoPhaser::KwStereoPhaser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // Half range and centre start at 6 and 52 notes and ramp from there; the crossfade starts
    // apart from its target, so the first update ticks it and works out dry and wet gains.
    ramps[0].current = 6.0f;
    ramps[1].current = 52.0f;
    crossfade.current = 0.000321f;
    crossfade.target = 0.000123f;
    prepare();
    declareParameters(kParameters, true);
}

void KwStereoPhaser::prepare()
{
    feedbackGain = KwSweptPhaserCore::kFeedbackGain;
    highPass = onePoleFromCos(KwSweptPhaserCore::kHighPassHz, systemInfo->sampleRate);
    nyquist = 0.5f * systemInfo->sampleRate;
    piOverRate = 3.1415927f / systemInfo->sampleRate;
}

void KwStereoPhaser::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rawRate = v;
        // 0 gives 0.05 Hz and 1 gives 0.70 Hz; the default 0.249692 gives about 0.212 Hz.
        lfoRate = 0.65f * v + 0.05f;
        break;
    case Param::Color:
        rawColor = v;
        // Color and Depth both rebuild the centre as base + half range: color 0.5 and depth 0.51
        // give 64 + 18.24 = 82.24.
        base = KwSweptPhaserCore::centreBase(v);
        centre = base + halfRange;
        break;
    case Param::Depth:
        rawDepth = v;
        range = KwSweptPhaserCore::sweepRange(v);
        halfRange = 0.5f * range;
        centre = base + halfRange;
        break;
    default:
        break;
    }
}

void KwStereoPhaser::setMix(float m)
{
    mixValue = kwUnit(m);
    // Mix 1 puts the crossfade at 0.5, where dry and wet are both sin(pi/4), about 0.707.
    requested = mixValue / 2.0f;
    if (crossfade.retarget(requested, kwGlideTicks(kCrossfadeMs, systemInfo->ticksPerMs)))
    {
        dryTarget = std::sin((1.0f - crossfade.current) * kHalfPi);
        wetTarget = std::sin(crossfade.current * kHalfPi);
    }
}

void KwStereoPhaser::update()
{
    if (crossfade.current != crossfade.target)
    {
        crossfade.tick();
        dryTarget = std::sin((1.0f - crossfade.current) * kHalfPi);
        wetTarget = std::sin(crossfade.current * kHalfPi);
    }
    ramps[0].target = halfRange;
    ramps[1].target = centre;
    ramps[2].target = dryTarget;
    ramps[3].target = wetTarget;
    for (KwRampedValue<float>& r : ramps)
        r.update(systemInfo->rampFactor, kSnap);
}

float KwStereoPhaser::runLane(Lane& lane, float x, float a, float b)
{
    // The last stage's output from the previous frame, times 0.7071, is high-passed, clamped to
    // -2..2, added to the input and the sum inverted.
    const float fb = feedbackGain * lane.output[7];
    const float h = kwPhaserFeedbackHighPass(fb, lane.highPassState, highPass);
    float u = -(x + h);
    for (int s = 0; s < 8; ++s)
    {
        // Stages 0..3 use the coefficient of group A, stages 4..7 that of group B.
        const float c = s < 4 ? a : b;
        // The offset is added to each stage's output before it is kept and passed on.
        const float y = lane.input[s] + c * (u - lane.output[s]) + 1e-18f;
        lane.input[s] = u;
        lane.output[s] = y;
        u = y;
    }
    return u;
}

void KwStereoPhaser::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float step = lfoRate * (1.0f / systemInfo->sampleRate);
    const KwLfoWaveTables& tables = kwLfoWaveTables();
    for (int i = 0; i < frames; ++i)
    {
        for (KwRampedValue<float>& r : ramps)
            r.next();
        lfoPhase += step;
        while (lfoPhase > 1.0f)
            lfoPhase -= 1.0f;
        lfoValue = tables.lookup(KwLfoWaveTables::sine, lfoPhase);
        const KwSweptPhaserCore::Coefficients c = KwSweptPhaserCore::coefficients(
            *systemInfo, lfoValue, ramps[0].current, ramps[1].current, nyquist, piOverRate);
        note = c.note;
        const float yl = runLane(lanes[0], left[i], c.a, c.b);
        const float yr = runLane(lanes[1], right[i], c.a, c.b);
        left[i] = ramps[2].current * left[i] + ramps[3].current * yl;
        right[i] = ramps[2].current * right[i] + ramps[3].current * yr;
    }
}
