#pragma once

#include <cstdint>
#include <vector>

// One learned controller assignment: the engine index it drives and a sub-index.
struct CcAssignment
{
    int16_t tag = 0;
    int16_t sub = 0;
};

// The MIDI controller assignments of one instance: one list per controller number and an extra list.
struct CcMap
{
    static constexpr int kSlots = 128;

    std::vector<CcAssignment> slots[kSlots];
    std::vector<CcAssignment> extra;
    int32_t learnTarget = -1;
    int32_t learnSub = 0;
    int64_t companion = -1;
};

// A MIDI message waiting in the engine's queue until its remaining delay (frames) has run out.
struct MidiQueueEvent
{
    int32_t delayFrames = 0;
    uint8_t data[4] = {0, 0, 0, 0};
};
