#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// One learned controller assignment: the engine index it drives and a sub-index that only the learn menus use.
struct CcAssignment
{
    int16_t tag = 0;
    int16_t sub = 0;
};

// The MIDI controller assignments of one instance: one list per controller number, an extra list for channel
// pressure, the learn target and a change counter.
//
// The audio thread walks the lists and appends learned assignments; other threads rewrite the lists only while
// the plug-in's ccMapEditFlag is raised. Every list is reserved to kLearnCapacity at construction, so that a
// learn on the audio thread appends without allocating; a list that is full takes no further learned entry.
struct CcMap
{
    static constexpr int kSlots = 128;
    static constexpr std::size_t kLearnCapacity = 32;

    CcMap()
    {
        for (auto& slot : slots)
            slot.reserve(kLearnCapacity);
        extra.reserve(kLearnCapacity);
    }
    // Copies keep the reserved room of the destination's lists (the state writer freezes the map in a copy).
    CcMap(const CcMap& other) : CcMap() { *this = other; }
    CcMap& operator=(const CcMap& other)
    {
        if (this == &other)
            return *this;
        for (int i = 0; i < kSlots; ++i)
            slots[i] = other.slots[i];
        extra = other.extra;
        learnTarget.store(other.learnTarget.load());
        learnSub.store(other.learnSub.load());
        companion = other.companion;
        changeCount.store(other.changeCount.load());
        return *this;
    }

    std::vector<CcAssignment> slots[kSlots];
    std::vector<CcAssignment> extra;
    // Engine index the next controller is learned for; -1 = none. Set by the editor, taken by the audio thread.
    std::atomic<int32_t> learnTarget{-1};
    std::atomic<int32_t> learnSub{0};
    int64_t companion = -1;
    // Raised by 1 at every learned controller assignment.
    std::atomic<int32_t> changeCount{0};

    // UI thread. The sub-index is stored before the tag, so a taker that sees the tag sees its sub-index.
    void setLearnTarget(int32_t tag, int32_t sub)
    {
        learnSub.store(sub);
        learnTarget.store(tag);
    }
    // Audio thread. Takes the learn target (the map then has none); false when there was none.
    bool takeLearnTarget(CcAssignment& out)
    {
        const int32_t tag = learnTarget.exchange(-1);
        if (tag < 0)
            return false;
        out.tag = static_cast<int16_t>(tag);
        out.sub = static_cast<int16_t>(learnSub.load());
        return true;
    }
};

// Appends an assignment to a controller list or to the extra list. Any thread but the audio thread (it may grow
// the list); the audio thread's learn appends only within the reserved capacity.
inline void appendCcAssignment(std::vector<CcAssignment>& list, CcAssignment assignment)
{
    list.push_back(assignment);
}

// Event codes of the MIDI queue.
enum MidiEventCode : int32_t
{
    kMidiNoteOn = 200,
    kMidiNoteOff = 201,
    kMidiAllNotesOff = 202,
    kMidiController = 203,
    kMidiPitchBend = 204,
    kMidiProgramChange = 205,
    kMidiChannelPressure = 206,
};

// A MIDI message waiting in the engine's queue. Inside the queue delayFrames is the distance to the record
// before it; the first record's delay counts down at every control tick.
struct MidiQueueEvent
{
    int32_t source = 100;
    int32_t flag = 1;
    int32_t delayFrames = 0;
    int32_t code = 0;
    int32_t data1 = 0;
    int32_t data2 = 0;
    uint8_t reserved0 = 0;
    uint8_t channel = 0;
    int32_t reserved1 = 0;
    int64_t reserved2 = 0;
};

// Audio thread. Inserts the record, whose delay is its frame offset, so that records fall due in order of their
// offsets and records of the same offset keep their arrival order. The queue never grows past its capacity
// (reserved at construction): a record that finds it full is dropped and false is answered.
bool queueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent record);
// Audio thread. When the first record's delay is 0 or less, moves it to `out` and answers true.
bool popDueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent& out);
