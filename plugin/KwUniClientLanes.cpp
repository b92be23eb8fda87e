/*
 * Runs every effect lane once per tick. Each lane's step zone becomes a gate, the gate drives an
 * attack/release envelope, and the envelope level times the lane's mix knob becomes the effect's
 * mix, while gates and per-lane parameters go to the effect first. The stutter and filter lanes
 * have their own routines with a second attack/decay envelope kept in laneEngine. The filter can
 * instead follow the input through a peak follower whose frames queue up until
 * runQueuedFollowerInput runs them. Envelope, latch, counter and follower state carry over in
 * KwLane and laneEngine between calls, so each call advances them by one tick.
 */
#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"
#include "framework/dsp/KwStereoPanAmp.h"
#include "framework/dsp/KwTapeFingerX.h"
#include "framework/dsp/KwTonalDelay.h"
#include "framework/dsp/KwVinyl.h"
#include "framework/dsp/KwYIPFilter.h"
#include "plugin/KwLaneKnobRoutes.h"
#include "plugin/KwUniClient.h"

#include "framework/core/KwUnitClamp.h"

#include <climits>

namespace
{
// The stutter sub-step counter restarts at 0 once it reaches this value; its integer part, masked
// to 0..7, picks the event-table column.
constexpr float kStutterCounterWrap = 132000.0f;

// The lane's attack/sustain/release envelope on gate g.
void runEnvelope(KwLane& lane, float g, float ticksPerMs)
{
    // Only a change of gate starts a phase; a steady gate lets the phase advance below. runLanes
    // flips the gate between 1 and 2 on each new positive step, so two adjacent on-steps still
    // count as a change and restart the attack.
    if (g != lane.lastGate)
    {
        lane.lastGate = g;
        if (g <= 0.0f)
        {
            lane.state = kEnvelopeRelease;
            // The counter becomes the per-tick decrement that brings the present level to 0 in
            // releaseMs: level 1, releaseMs 10 and 2 ticks per ms give 0.05 per tick, 20 ticks.
            // With a zero release the 1e-18 gives one huge step instead of a division by zero.
            lane.counter = lane.level / (lane.releaseMs.load() * ticksPerMs + 1e-18f);
        }
        else if (lane.attackMs.load() == 0.0f)
        {
            lane.level = 1.0f;
            lane.counter = 0.0f;
            lane.state = kEnvelopeFull;
        }
        else
        {
            lane.state = kEnvelopeAttack;
            // A retrigger during release resumes the attack from the present level: level 0.5 with
            // a 20-tick attack starts the counter at 10, not 0.
            lane.counter = lane.level > 0.0f ? lane.level * lane.attackMs.load() * ticksPerMs : 0.0f;
        }
        // The tick that sees the change only sets up the phase; the level first moves on the next
        // tick.
        return;
    }
    if (lane.state == kEnvelopeAttack)
    {
        lane.counter += 1.0f;
        const float limit = lane.attackMs.load() * ticksPerMs + 1e-18f;
        if (lane.counter < limit)
            lane.level = lane.counter / limit;
        else
        {
            lane.state = kEnvelopeFull;
            lane.counter = 0.0f;
            lane.level = 1.0f;
        }
    }
    else if (lane.state == kEnvelopeRelease)
    {
        lane.level -= lane.counter;
        // Written as a negated test so a NaN level also closes the envelope.
        if (!(lane.level > 0.0f))
        {
            lane.level = 0.0f;
            lane.state = kEnvelopeClosed;
        }
    }
}

// The latch of the looper-like lanes: the last positive gate is sent until the tick after the level reached 0.
float latchGate(KwLane& lane, float g)
{
    // Read before the store, so the decision uses the level left by the previous tick, not the one
    // runEnvelope just produced.
    const float previous = lane.previousLevel;
    lane.previousLevel = lane.level;
    if (g != lane.lastSeenGate)
    {
        lane.lastSeenGate = g;
        // Only positive gates are latched; a fall to 0 keeps the last positive value, which goes
        // on being sent while the release runs.
        if (g > 0.0f)
            lane.latchedGate = g;
    }
    return previous > 0.0f ? lane.latchedGate : g;
}

// Attack to 1, then a linear decay to 0, for every new positive input; `releaseStep` is taken when the input
// falls to 0 or below.
void runAttackDecay(KwAttackDecay& ad, float x, float attackMs, float decayMs, float ticksPerMs, float releaseStep)
{
    if (x != ad.lastInput)
    {
        ad.lastInput = x;
        if (x <= 0.0f)
        {
            ad.state = kEnvelopeRelease;
            // releaseStep is subtracted from the level each tick, so the caller sets the release
            // length: the filter lane spreads the level over its decay time, the stutter lane
            // empties it at once.
            ad.counter = releaseStep;
        }
        else if (attackMs == 0.0f)
        {
            ad.level = 1.0f;
            ad.counter = 0.0f;
            ad.state = kEnvelopeDecay;
        }
        else
        {
            ad.state = kEnvelopeAttack;
            // As in runEnvelope, a new positive input during decay resumes the attack from the
            // present level.
            ad.counter = ad.level > 0.0f ? ad.level * attackMs * ticksPerMs : 0.0f;
        }
        return;
    }
    if (ad.state == kEnvelopeAttack)
    {
        ad.counter += 1.0f;
        const float limit = attackMs * ticksPerMs + 1e-18f;
        if (ad.counter < limit)
            ad.level = ad.counter / limit;
        else
        {
            ad.state = kEnvelopeDecay;
            ad.counter = 0.0f;
            ad.level = 1.0f;
        }
    }
    else if (ad.state == kEnvelopeDecay)
    {
        ad.counter += 1.0f;
        const float limit = decayMs * ticksPerMs + 1e-18f;
        if (ad.counter < limit)
            ad.level = 1.0f - ad.counter / limit;
        else
        {
            // No branch below advances this state, so the level stays 0 until the input changes
            // again.
            ad.state = kEnvelopeFull;
            ad.counter = 0.0f;
            ad.level = 0.0f;
        }
    }
    else if (ad.state == kEnvelopeRelease)
    {
        ad.level -= ad.counter;
        if (!(ad.level > 0.0f))
        {
            ad.level = 0.0f;
            ad.state = kEnvelopeClosed;
        }
    }
}

bool isLatchingLane(int lane)
{
    // Relies on the lane order: every lane index up to kLaneVinyl latches, plus stutter and
    // filter.
    return lane <= kLaneVinyl || lane == kLaneStutter || lane == kLaneFilter;
}

template <typename P> constexpr int param(P p)
{
    // Turns an effect's enum-class parameter into the int that setParameter takes.
    return static_cast<int>(p);
}

// Gate parameter of the looper-like lanes.
int gateParameterOf(int lane)
{
    switch (lane)
    {
    case kLaneXLoop:
        return param(KwLooperX2::Param::Gate);
    case kLaneLoop:
        return param(KwLooperX::Param::Gate);
    case kLaneScratchLoop:
        return param(KwScratchLooper::Param::Gate);
    case kLaneReverse:
        return param(KwReverserX::Param::Trigger);
    // Reached for kLaneStretch, the one remaining looper-like lane that runLanes sends here.
    default:
        return param(KwBeatStretcher::Param::Gate);
    }
}
} // namespace

void KwUniClient::runLanes()
{
    const float ticksPerMs = systemInfo().ticksPerMs;
    // Readers truncate the step; positions outside the zone tables read "no zone".
    const int32_t step = truncClamp(transport().currentStep(), -1, KwFloatZoneHandler::kTableSize);
    // Every lane's step first: the fourteen zone-table reads go side by side rather than one per lane between the
    // effect calls. The effects never touch a zone table, so each read gives what it would give in its lane.
    float stepValues[kLaneCount];
    for (int laneIndex = 0; laneIndex < kLaneCount; ++laneIndex)
    {
        std::optional<KwZoneHandlerContainer>& steps = lanes()[laneIndex].steps;
        stepValues[laneIndex] = steps ? steps->currentHandler()->positionZoneAt(step) : 0.0f;
    }

    for (int laneIndex = 0; laneIndex < kLaneCount; ++laneIndex)
    {
        KwLane& lane = lanes()[laneIndex];
        const KwLaneDef& def = kLaneDefs[laneIndex];

        const float s = stepValues[laneIndex];
        // A new step value toggles gateValue only when positive; a step back to 0 leaves gateValue
        // alone, and the s > 0 factor below zeroes g.
        if (s != lane.lastStepValue)
        {
            lane.lastStepValue = s;
            if (s > 0.0f)
                lane.gateValue = lane.gateValue == 1.0f ? 2.0f : 1.0f;
        }
        // g is 0 whenever the step is empty, the lane switch is off or the transport is stopped;
        // otherwise it is 1 or 2.
        const float g = lane.gateValue * (s > 0.0f ? 1.0f : 0.0f) * lane.laneSwitch.load() * transport().transportRun();
        runEnvelope(lane, g, ticksPerMs);
        // Latching lanes take the gate through latchGate, so their effect keeps the last positive
        // gate while the envelope releases; the others get g directly.
        const float sent = isLatchingLane(laneIndex) ? latchGate(lane, g) : g;
        const float level = lane.level;
        // mixIndex and firstKnob are engine indices; their difference is the slot in the lane's
        // knob array.
        const float mix = lane.knobs[def.mixIndex - def.firstKnob].value.load();
        KwEffect* effect = lane.effect.get();

        switch (laneIndex)
        {
        case kLaneXLoop:
        case kLaneLoop:
        case kLaneScratchLoop:
        case kLaneReverse:
        case kLaneStretch:
            if (effect)
            {
                effect->setParameter(gateParameterOf(laneIndex), sent);
                effect->update();
                effect->setMix(level * mix);
            }
            break;
        case kLaneVinyl:
        {
            const int32_t mode = laneSwitches().vinylModeSwitch.state;
            // Mode 0 runs the vinyl effect and mode 1 the tape effect in altEffect; any other mode
            // runs neither and sets no mix this tick.
            KwEffect* chosen = mode == 0 ? effect : (mode == 1 ? lane.altEffect.get() : nullptr);
            if (chosen)
            {
                chosen->setParameter(mode == 0 ? param(KwVinyl::Param::Gate) : param(KwTapeFingerX::Param::Gate), sent);
                chosen->update();
                chosen->setMix(level * mix);
            }
            break;
        }
        case kLaneTonalDelay:
            if (effect)
            {
                // Recomputes the level knob's scaled value, as applyTonalLevel does, and blends
                // from 1 at envelope level 0 to it at level 1: knob 0 gives hi 0.125, and level
                // 0.5 then sends 0.5625.
                const float hi = 0.875f * lane.knobs[kParamTonalLevel - kParamTonalTune].value.load() + 0.125f;
                effect->setParameter(param(KwTonalDelay::Param::Level), 1.0f + (hi - 1.0f) * level);
                effect->update();
                effect->setMix(level * mix);
            }
            break;
        case kLaneStutter:
            runStutterLane(lane, sent, level * mix, ticksPerMs);
            break;
        case kLaneFilter:
            runFilterLane(lane, sent, level * mix, ticksPerMs);
            break;
        case kLaneCrush:
        case kLanePhaser:
            if (effect)
            {
                effect->update();
                effect->setMix(level * mix);
            }
            break;
        case kLaneChorus:
            if (effect)
                effect->setMix(level * mix);
            break;
        case kLaneDelay:
        case kLaneReverb:
            if (effect)
            {
                // The sent value blends from 1 while the envelope is closed to the dry-level
                // knob's value when it is full, like the tonal level above.
                const float dryLevel = lane.knobs[4].value.load(); // DelayDryLev (65), ReverbDryLevel (71)
                effect->setParameter(laneIndex == kLaneDelay ? 4 : 5, 1.0f + (dryLevel - 1.0f) * level);
                effect->update();
                effect->setMix(level * mix);
            }
            break;
        default:
            break;
        }
    }
}

void KwUniClient::runStutterLane(KwLane& lane, float sent, float m, float ticksPerMs)
{
    // Sub-step rate from "StutterTempo" and the present tempo.
    const float tempoValue = lane.knobs[kParamStutterTempo - kParamStutterTempo].value.load();
    // stutterDivision turns the tempo knob into an index into stutterDivisions, which gives the
    // repeats per beat.
    const float repeatsPerBeat = laneScales().stutterDivisions[kwknob::stutterDivision(tempoValue)];
    const float samplesPerRepeat = systemInfo().samplesPerBeat / repeatsPerBeat;
    // Repeats advanced per tick: seconds per tick times repeats per second, the sample rate over
    // the samples per repeat.
    laneEngine.stutterStepsPerTick = transport().secondsPerTick() * (systemInfo().sampleRate / samplesPerRepeat);

    float next = laneEngine.stutterCounter + laneEngine.stutterStepsPerTick;
    // next == next is false only for NaN, so a NaN rate restarts the counter instead of sticking
    // there.
    if (next >= kStutterCounterWrap || !(next == next))
        next = 0.0f;
    if (sent != laneEngine.stutterLastGate)
    {
        laneEngine.stutterLastGate = sent;
        // A gate change restarts the sub-step count, so the first repeat after it reads column 0.
        next = 0.0f;
    }
    laneEngine.stutterCounter = next;
    const int32_t k = truncClamp(next, 0, INT32_MAX) & 7;

    // With the mix at 0 or below, both tables are read at column 0.
    const uint64_t column = static_cast<uint64_t>(m > 0.0f ? k : 0);
    const float a = lane.eventTables[0] ? lane.eventTables[0]->gatedValueAt(column, 0) : 0.0f;
    const float b = lane.eventTables[1] ? lane.eventTables[1]->gatedValueAt(column, 0) : 0.0f;

    if (sent != laneEngine.stutterGateSeen)
    {
        laneEngine.stutterGateSeen = sent;
        laneEngine.stutterTrigger = sent;
    }
    const float stepMark = static_cast<float>(k + 1);
    if (stepMark != laneEngine.stutterStepSeen)
    {
        laneEngine.stutterStepSeen = stepMark;
        // Each new sub-step sets the trigger to k + 1 (1..8), a positive value unlike the last, so
        // runAttackDecay restarts the attack at every repeat; when the gate and the sub-step
        // change in the same tick, the sub-step mark wins.
        laneEngine.stutterTrigger = stepMark;
    }
    const float attackMs =
        kwknob::stutterAttackMs(lane.knobs[kParamStutterAttackKnob - kParamStutterTempo].value.load());
    const float decayMs = kwknob::stutterDecayMs(lane.knobs[kParamStutterDecay - kParamStutterTempo].value.load());
    // The release is immediate: the level is 0 in the next tick.
    runAttackDecay(laneEngine.stutterEnvelope, laneEngine.stutterTrigger, attackMs, decayMs, ticksPerMs,
                   laneEngine.stutterEnvelope.level / 1e-18f);

    const float rest = laneScales().stutterConstant;
    const float e = b * 0.25f * laneEngine.stutterEnvelope.level;
    // At m 0 both sides sit at the rest constant; at m 1 they take the enveloped gains, with a
    // setting the balance: a 0.5 gives both kwUnit calls the argument 1, a 0 gives the left 0 and
    // the right 2.
    const float left = rest + (kwUnit(2.0f * a) * e - rest) * m;
    const float right = rest + (kwUnit(2.0f * (1.0f - a)) * e - rest) * m;
    if (KwEffect* effect = lane.effect.get())
    {
        effect->setParameter(param(KwStereoPanAmp::Param::Left), left);
        effect->setParameter(param(KwStereoPanAmp::Param::Right), right);
        effect->update();
    }
}

// Peak follower with a linear decay, then a one-pole stage; the coefficients change only at ticks, so a run of
// frames keeps the state in locals.
void KwUniClient::followInput(const float* left, const float* right, int32_t m)
{
    KwFollowerPass f(laneEngine);
    for (int32_t j = 0; j < m; ++j)
        f.take(left[j] > right[j] ? left[j] : right[j]);
    f.store(laneEngine);
}

void KwUniClient::runQueuedFollowerInput()
{
    const int32_t m = laneEngine.followerQueued;
    // The count is cleared before the run, so a second call in the same tick finds nothing queued
    // and no frame runs twice.
    laneEngine.followerQueued = 0;
    KwFollowerPass f(laneEngine);
    for (int32_t j = 0; j < m; ++j)
        f.take(laneEngine.followerQueue[j]);
    f.store(laneEngine);
}

void KwUniClient::runFilterLane(KwLane& lane, float sent, float mix, float ticksPerMs)
{
    const float attackValue = lane.knobs[kParamFilterAttackKnob - kParamFilterCutoff].value.load();
    const float decayValue = lane.knobs[kParamFilterDecay - kParamFilterCutoff].value.load();
    const float attackMs = 500.0f * attackValue * attackValue;
    const float decayMs = 1000.0f * decayValue * decayValue;
    // The times use the same squares that applyFilterAttack and applyFilterDecay show; the release
    // step spreads the present level over the decay time, so a gate off falls to 0 in decayMs.
    runAttackDecay(laneEngine.filterEnvelope, sent, attackMs, decayMs, ticksPerMs,
                   laneEngine.filterEnvelope.level / (decayMs * ticksPerMs + 1e-18f));
    // The coefficients are brought up to date from both knobs before this tick's queued follower
    // frames run below.
    updateFollowerCoefficients(attackValue, decayValue);

    const bool followerMode = laneSwitches().envModeSwitch.stateValue.load() != 0.0f;
    if (followerMode)
        runQueuedFollowerInput();
    // Follower mode replaces the envelope with the follower's output as the cutoff modulation
    // source.
    const float source = followerMode ? kwUnit(laneEngine.followerOutput) : laneEngine.filterEnvelope.level;
    const float depth = kwknob::filterPeakDepth(lane.knobs[kParamFilterPeak - kParamFilterCutoff].value.load());
    // The cutoff knob plus depth times the source; the value sent is also kept in
    // filterCutoffSent.
    const float cutoff = kwUnit(lane.knobs[kParamFilterCutoff - kParamFilterCutoff].value.load() + depth * source);
    laneEngine.filterCutoffSent = cutoff;
    if (KwEffect* effect = lane.effect.get())
    {
        effect->setParameter(param(KwYIPFilter::Param::Cut), cutoff);
        effect->update();
        effect->setMix(mix);
    }
}

// The follower's smoothing coefficients from "FilterAttack" and its peak-hold decay from "FilterDecay" and the
// tempo; recomputed only when one of them changed.
void KwUniClient::updateFollowerCoefficients(float attackValue, float decayValue)
{
    // Queued frames were buffered under the old coefficients and run with them.
    if (attackValue != laneEngine.followerAttackSeen || systemInfo().sampleRate != laneEngine.followerRateSeen)
    {
        runQueuedFollowerInput();
        laneEngine.followerAttackSeen = attackValue;
        laneEngine.followerRateSeen = systemInfo().sampleRate;
        // p runs from 16 at attack 0 down to 4 at attack 1; attack 0.5 gives 4 + 12 x 0.75 = 13,
        // so i is 13 and f is 0.
        const float p = 4.0f + 12.0f * (1.0f - attackValue * attackValue);
        const int32_t i = truncClamp(p, 0, 16);
        const float f = p - static_cast<float>(i);
        // filterFollowCurve holds base and slope pairs at 2i and 2i + 1; at i 16 the slope index
        // is 33, outside the guard, so the base is taken alone.
        const float slope = 2 * i + 1 < 33 ? laneScales().filterFollowCurve[2 * i + 1] : 0.0f;
        float frequency = laneScales().filterFollowCurve[2 * i] + f * slope;
        if (frequency > systemInfo().sampleRate)
            frequency = systemInfo().sampleRate;
        // A negated test, so a NaN frequency also becomes 0.
        if (!(frequency > 0.0f))
            frequency = 0.0f;
        const float w = frequency * laneScales().filterPiFactor;
        const float w3 = w * w * w;
        const float w5 = w * w * w3;
        // An odd polynomial in w sets the one-pole stage: input gain 1 / (1 + t) and feedback t -
        // 1.
        const float t = 1.333333f * w5 + 0.333333f * w3 + w;
        laneEngine.followerGain = t;
        laneEngine.followerInputGain = 1.0f / (1.0f + t);
        laneEngine.followerFeedback = t - 1.0f;
    }
    if (decayValue != laneEngine.followerDecaySeen || systemInfo().samplesPerBeat != laneEngine.followerBeatSeen ||
        systemInfo().sampleRate != laneEngine.followerDecayRateSeen)
    {
        runQueuedFollowerInput();
        laneEngine.followerDecaySeen = decayValue;
        laneEngine.followerBeatSeen = systemInfo().samplesPerBeat;
        laneEngine.followerDecayRateSeen = systemInfo().sampleRate;
        // Rounds 26 x (1 - decay) to the nearest of 27 table entries: decay 1 gives 0, decay 0.5
        // gives 13.5 truncated to 13, decay 0 gives 26.5 held to 26.
        const int32_t k = truncClamp(0.5f + 26.0f * (1.0f - decayValue), 0, 26);
        const float samples = laneScales().filterDecayBeats[k] * systemInfo().samplesPerBeat;
        const float ms = samples * laneScales().filterMsFactor;
        // The per-sample linear decay of the peak hold is the reciprocal of the decay length in
        // samples; the 1e-9 keeps a zero length finite.
        laneEngine.followerDecay = 1.0f / (ms * systemInfo().samplesPerMs + 1e-9f);
    }
}
