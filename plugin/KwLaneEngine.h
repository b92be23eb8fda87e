#pragma once

#include "plugin/KwEngineTypes.h"

#include <cstdint>

// The attack/decay envelope of the Stutter and Filter lanes: one attack to 1 and a linear decay to 0 per new
// positive input.
struct KwAttackDecay
{
    float lastInput = 0.0f;
    float state = 0.0f;
    float counter = 0.0f;
    float level = 0.0f;
    float releaseStep = 0.0f;
};

// The lane engine's own state of the Stutter and Filter lanes: the Stutter sub-step clock, its trigger detectors
// and repeat envelope; the Filter modulation envelope, the cutoff last sent and the input level follower with the
// values its coefficients were computed from. Only the audio thread touches it (the lane run and the block
// process's input buffering).
struct KwStutterFilterLanes
{
    // Stutter lane: the sub-step clock, its trigger detectors and the repeat envelope.
    float stutterCounter = 0.0f;
    float stutterLastGate = 0.0f;
    float stutterGateSeen = 0.0f;
    float stutterStepSeen = 0.0f;
    float stutterTrigger = 0.0f;
    float stutterStepsPerTick = 0.0f;
    KwAttackDecay stutterEnvelope;

    // Filter lane: the modulation envelope, the cutoff sent and the input level follower.
    KwAttackDecay filterEnvelope;
    float filterCutoffSent = 0.0f;
    float followerPeak = 0.0f;
    float followerStep = 0.0f;
    float followerState = 0.0f;
    float followerOutput = 0.0f;
    float followerDecay = 0.0f;
    float followerGain = 0.0f;
    float followerInputGain = 1.0f;
    float followerFeedback = -1.0f;
    float followerAttackSeen = kUnseenValue;
    float followerRateSeen = kUnseenValue;
    float followerDecaySeen = kUnseenValue;
    float followerBeatSeen = kUnseenValue;
    float followerDecayRateSeen = kUnseenValue;

    // Follower input waiting to be run: the larger channel of each buffered frame since the follower last ran.
    // The block end runs it beside the output stage (two chains of dependent arithmetic that overlap); a tick
    // that reads the follower or changes its coefficients runs it first, and a full queue runs on its own.
    static constexpr int32_t kFollowerQueueFrames = 2048;
    int32_t followerQueued = 0;
    alignas(16) float followerQueue[kFollowerQueueFrames] = {};
};

// The level follower's state in locals for a run of frames: take() is one frame of the follower, store() puts
// the state back.
struct KwFollowerPass
{
    explicit KwFollowerPass(const KwStutterFilterLanes& e)
        : peak(e.followerPeak), step(e.followerStep), state(e.followerState), output(e.followerOutput),
          decay(e.followerDecay), feedback(e.followerFeedback), inputGain(e.followerInputGain), gain(e.followerGain)
    {
    }

    void take(float x)
    {
        float decayed = peak - step;
        if (decayed < 0.0f)
            decayed = 0.0f;
        if (x > decayed)
        {
            peak = x;
            step = x * decay;
        }
        else
            peak = decayed;
        const float w = (peak - feedback * state) * inputGain;
        output = (state + w) * gain;
        state = w;
    }

    void store(KwStutterFilterLanes& e) const
    {
        e.followerPeak = peak;
        e.followerStep = step;
        e.followerState = state;
        e.followerOutput = output;
    }

    float peak;
    float step;
    float state;
    float output;
    const float decay;
    const float feedback;
    const float inputGain;
    const float gain;
};
