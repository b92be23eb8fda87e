#pragma once

#include "framework/core/KwShared.h"
#include "framework/data/KwTableXY.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/dsp/KwEffect.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <memory>
#include <optional>

// One effect lane in chain order: its knobs, its step sequence, the lane state the engine runs and its effect.
// Members are declared so that the default destruction order is the designed one: effect(s) before container.
struct KwLane
{
    KnobState knobs[kMaxLaneKnobs]; // slot = engine index - the lane's first knob
    KnobDerived derived[kMaxLaneKnobs];
    std::optional<KwZoneHandlerContainer> steps;

    // Lane switch and envelope (engine indices 102..115 and 117..144).
    KwShared<float> laneSwitchValue{0.0f};
    KwShared<float> laneSwitch{0.0f};
    KwShared<float> attackValue{0.0f};
    float attackCurve = 0.0f;
    KwShared<float> attackMs{0.0f};
    KwShared<float> releaseValue{0.0f};
    float releaseCurve = 0.0f;
    KwShared<float> releaseMs{0.0f};
    // The engine flips the gate between 1.0 and 2.0 at every new positive step value.
    float gateValue = 1.0f;
    float lastStepValue = 0.0f;
    // Last value applied to the lane's row record (506..518, 520).
    KwShared<float> rowValue{0.0f};

    // The Stutter lane's two 8-step event tables: [0] "EventTableXY_c" (534), [1] "EventTableXY" (533).
    std::optional<KwTableXY> eventTables[2];
    KnobMerge eventMerge;
    // The lane's effect; the Vinyl lane runs `effect` (vinyl stop) or `altEffect` (tape stop) by its mode switch.
    std::unique_ptr<KwEffect> effect;
    std::unique_ptr<KwEffect> altEffect;

    // Lane engine: the attack/sustain/release envelope and the gate latch of the looper-like lanes.
    float level = 0.0f;
    float lastGate = 0.0f;
    float counter = 0.0f; // ticks elapsed in the attack, decrement per tick in the release
    float state = 0.0f;   // kEnvelope* code
    float previousLevel = 0.0f;
    float latchedGate = 0.0f;
    float lastSeenGate = 0.0f;

    // The lane switch (engine indices 102..115): on from 0.5 up.
    void setLaneSwitch(float v)
    {
        laneSwitchValue.store(v);
        laneSwitch.store(static_cast<float>(truncClamp(2.0f * v, INT32_MIN, 1)));
    }
    // Attack and release (117..144): a cubic curve of up to 1000 ms over the lane's shortest time.
    void setAttack(float v, float minMs)
    {
        attackValue.store(v);
        attackCurve = 1000.0f * v * v * v;
        attackMs.store(minMs + attackCurve);
    }
    void setRelease(float v, float minMs)
    {
        releaseValue.store(v);
        releaseCurve = 1000.0f * v * v * v;
        releaseMs.store(minMs + releaseCurve);
    }
};

// Envelope states of a lane (stored as floats, as the lanes keep them).
inline constexpr float kEnvelopeIdle = 0.0f;
inline constexpr float kEnvelopeAttack = 1.0f;
inline constexpr float kEnvelopeDecay = 3.0f;
inline constexpr float kEnvelopeFull = 4.0f;
inline constexpr float kEnvelopeRelease = 5.0f;
inline constexpr float kEnvelopeClosed = 6.0f;
