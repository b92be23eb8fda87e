#pragma once

#include "plugin/KwEngineIndex.h"

#include <cstdint>

// The fixed description of every parameter record, in declaration order. The plug-in object initialises its
// records from it; presets store values under the record number, the engine addresses them by engine index.
enum class KwParamKind : uint8_t
{
    Value,  // bound to a float of the plug-in object
    Switch, // bound to a float; the host is told it has two states
    Object, // bound to a chunkable object (step sequence, knob table, choice)
};

struct KwParamDef
{
    int16_t recordNumber; // -1: an internal button, never stored
    int16_t engineIndex;
    const char* name;
    KwParamKind kind;
    float defaultValue; // written into the bound value at set-up; 0 for objects
    int8_t laneSection; // the lane section (1..14) whose presets also store it, 0 for none
};

constexpr int kParamRecordCount = 274;
constexpr int kHostParamCount = kParamSwing + 1;
constexpr int kStoredRecordCount = 245;
constexpr int kMaxEngineIndex = kParamXLoopKnobTableB;

extern const KwParamDef kParamDefs[kParamRecordCount];

// The declaration-order position of an engine index, or -1 when no record has it.
int findParamDef(int engineIndex);
