#pragma once

#include "framework/core/KwShared.h"
#include <cmath>
#include <cstdint>

// Frames of the master gain's ramp to a new target: 512 at 44.1 kHz, the same time at any rate.
inline int32_t masterRampFrames(float sampleRate)
{
    const float frames = std::round(sampleRate * (512.0f / 44100.0f));
    return frames >= 1.0f ? (frames < 65536.0f ? static_cast<int32_t>(frames) : 65536) : 1;
}

// The global mix of one instance: the master level (engine index 1) with the gain the block end ramps to it, and
// the global wet (engine index 101) with its linear and square-root laws. The parameter cases store on any thread
// that applies parameters; the control tick latches the gains the sub-block mix uses.
struct KwGlobalMix
{
    KwShared<float> masterLevelValue{0.0f}; // bound to its parameter record
    float masterLevel = 0.0f;
    float masterGainTarget = 1.0f;
    float masterGain = 0.0f; // the gain the last block ended on
    // The ramp towards rampTarget: rampStep per frame for rampFramesLeft more frames (audio thread only).
    float rampTarget = 0.0f;
    float rampStep = 0.0f;
    int32_t rampFramesLeft = 0;

    KwShared<float> globalWetValue{0.0f}; // bound to its parameter record
    float wetSqrt = 0.0f;
    float dryLinear = 0.0f;
    float drySqrt = 0.0f;
    float wetGain = 0.0f;
    float dryGain = 0.0f;
    // What the sub-block mix applies: wetGain and dryGain as the last control tick saw them.
    float wetMixGain = 1.0f;
    float dryMixGain = 1.0f;

    void setMasterLevel(float v)
    {
        masterLevelValue.store(v);
        masterLevel = 2.0f * v;
        masterGainTarget = 2.0f * v;
    }

    // powerLaw: the power-law switch is on (equal-power square roots instead of the linear pair).
    void setGlobalWet(float v, bool powerLaw)
    {
        globalWetValue.store(v);
        wetSqrt = std::sqrt(v);
        dryLinear = 1.0f - v;
        drySqrt = std::sqrt(dryLinear);
        applyLaw(powerLaw);
    }

    void applyLaw(bool powerLaw)
    {
        wetGain = powerLaw ? wetSqrt : globalWetValue.load();
        dryGain = powerLaw ? drySqrt : dryLinear;
    }

    // Control tick: the gains first heard at the next sub-block flush.
    void latchTickGains()
    {
        wetMixGain = wetGain;
        dryMixGain = dryGain;
    }
};
