#pragma once

#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <cstdint>

class KwSystemInfo;
struct KwLane;
struct KwLaneScales;
struct KwLaneSwitches;
struct KnobDerived;

// Where each lane knob (engine indices 2..72) goes: one row per index. A linear row sends scale x v to one
// parameter of the lane's effect and may derive a display from it; a special row hands the value to a named
// function instead; a row with neither only stores the value (mix knobs, "FilterCutoff", dry levels), which the
// audio process reads per tick.

inline constexpr int kFirstLaneKnob = 2;
inline constexpr int kLastLaneKnob = 72;
inline constexpr int kLaneKnobRouteCount = kLastLaneKnob - kFirstLaneKnob + 1;

// First knob of each lane in chain order, and one past the last lane's; a lane's knobs are consecutive.
inline constexpr int kLaneKnobStart[kLaneCount + 1] = {2, 7, 12, 18, 22, 26, 30, 36, 40, 44, 50, 56, 61, 67, 73};

inline constexpr int8_t kNoKnobParameter = -1;

// What a linear row derives from its value.
enum class KwKnobDisplay : uint8_t
{
    None,
    StripIndex, // displayIndex = 15 x sent + 0.5
    Decay,      // display = the decay time in ms, 0 from 0.99 up
};

// Whether a change refreshes the lane's table targets (stages and dry levels are on no target list).
enum class KwKnobTargets : uint8_t
{
    Refresh,
    Keep,
};

// What a special row's mapping reads besides its lane: the knob spans, the sample rate and the snap switch.
struct KwKnobContext
{
    const KwLaneScales& scales;
    const KwSystemInfo& info;
    const KwLaneSwitches& switches;
};

// A special row's mapping; it sends to the lane's effects itself.
using KwKnobSpecial = void (*)(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);

struct KwLaneKnobRoute
{
    int8_t index;     // engine index
    int8_t lane;      // chain order
    int8_t parameter; // of the lane's effect for a linear row, else kNoKnobParameter
    float scale;      // a linear row sends scale x v, or v untouched when the scale is 1
    KwKnobDisplay display;
    KwKnobTargets targets;
    KwKnobSpecial special; // null for a linear or stored row
};

// Row i holds engine index kFirstLaneKnob + i.
extern const KwLaneKnobRoute kLaneKnobRoutes[kLaneKnobRouteCount];

// The special rows' mappings (KwUniClientKnobs.cpp), named after their knobs.
namespace kwknob
{
void applyReverseSize(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyReverseXfade(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyStretchSpeed(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyVinylSpeed(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyVinylSlope(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyTonalTune(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyTonalFeed(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyTonalLevel(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyStutterTempo(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyStutterAttack(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyStutterDecay(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyCrushReduce(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyCrushDistort(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyFilterPeak(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyFilterAttack(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyFilterDecay(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyPhaserStages(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyChorusRate(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyDelayLeft(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);
void applyReverbDamp(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v);

// Knob mappings that both a knob's table-target value and the lane engine take; one definition each so the two
// never drift apart.
// The Stutter division (0..7) of a "StutterTempo" value; 1.0 alone reaches 7, NaN and values beyond 0..1 are held.
inline int32_t stutterDivision(float v)
{
    return truncClamp(6.0f * v + 1.0f, 0, 7);
}

inline float stutterAttackMs(float v)
{
    return 480.0f * v;
}

inline float stutterDecayMs(float v)
{
    return 456.0f * v + 24.0f;
}

// "FilterPeak": the signed depth (-2..2) of the cutoff modulation.
inline float filterPeakDepth(float v)
{
    return 4.0f * v - 2.0f;
}
} // namespace kwknob
