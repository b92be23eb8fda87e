#pragma once

#include "plugin/KwEngineIndex.h"

#include <array>
#include <cstdint>

// The fourteen effect lanes in chain order, with every fixed number the engine addresses a lane by. Lane index =
// chain position (0 X-Loop .. 13 Reverb); "block" is the lane's position in the knob-table order (0 Reverb ..
// 13 X-Loop), which also orders the envelope times, mode lists and knob tables.
enum KwLaneId : int
{
    kLaneXLoop,
    kLaneLoop,
    kLaneScratchLoop,
    kLaneReverse,
    kLaneStretch,
    kLaneVinyl,
    kLaneTonalDelay,
    kLaneStutter,
    kLaneCrush,
    kLaneFilter,
    kLanePhaser,
    kLaneChorus,
    kLaneDelay,
    kLaneReverb,
};

inline constexpr int kLaneCount = 14;
inline constexpr int kMaxLaneKnobs = 6;
inline constexpr int kMaxTargetOptions = 7; // option 0 (no knob) and at most six knobs
inline constexpr int kNoTargetKnob = 0;     // an option without a knob

struct KwLaneDef
{
    const char* name;
    int sectionId;   // also the lane's editor panel page
    uint32_t typeId; // of the lane's effect (the Vinyl lane's tape stop: kTapeStopTypeId)
    int firstKnob;   // engine index of the lane's first knob; its knobs are consecutive
    int knobCount;
    int mixIndex;      // engine index of the mix knob (option 1 of the lane's target list)
    int block;         // position in the knob-table order
    int rowIndex;      // engine index of the lane's row record (step sequence)
    int smoothIndexA;  // smoothing slider of table A (B is the next index)
    int abSwitchIndex; // the lane's A/B page switch
    int abPageA;       // the A sub-page (B is the next page)
    int clearButton, randomiseButtonA, tableButton, randomiseButtonB, previousPresetButton, nextPresetButton;
    int64_t sequenceTag; // clipboard tag of the step sequence
    int64_t tableTagA, tableTagB;
    int slotCount; // options of the target list, option 0 included
    float releaseMinMs, attackMinMs;
    int optionKnobs[kMaxTargetOptions]; // engine index per option, kNoTargetKnob for option 0 and for "none"
    int menuEntries = 0;                // entries of the editor's target menus, when not slotCount
};

inline constexpr uint32_t kTapeStopTypeId = 180;

extern const KwLaneDef kLaneDefs[kLaneCount];
// Lane index (chain order) of each knob-table block position, the inverse of KwLaneDef::block; X-Loop is last.
extern const std::array<int, kLaneCount> kLaneOfBlock;

inline int laneSwitchIndex(int lane)
{
    return kParamFirstLaneSwitch + lane;
}
inline int releaseIndex(int lane)
{
    return kParamFirstEnvelope + 2 * kLaneDefs[lane].block;
}
inline int attackIndex(int lane)
{
    return kParamFirstEnvelope + 1 + 2 * kLaneDefs[lane].block;
}
inline int modeListIndexA(int lane)
{
    return kParamFirstModeList + 2 * kLaneDefs[lane].block;
}
// Engine index of the lane's knob table A (B is the next index); the Stutter event tables take kParamEventTableXY and
// kParamEventTableXYC.
inline int knobTableIndexA(int lane)
{
    const int b = kLaneDefs[lane].block;
    return b < 6 ? kParamReverbKnobTableA + 2 * b : kParamStutterKnobTableA + 2 * (b - 6);
}

// The lane that owns an engine index among the per-lane ranges (knobs 2..72, switches 102..115, envelope times
// 117..144), or -1.
int laneOfKnob(int engineIndex);
int laneOfEnvelope(int engineIndex);

// Static tables of the transport and the Stutter and Filter lanes.
extern const float kStepsPerBeatTable[6];
extern const float kStutterStepsPerBeat[8];
extern const float kFilterDivisionBeats[27];
extern const float kFilterFollowCurve[33];
extern const float kFilterTypeCodes[4];
