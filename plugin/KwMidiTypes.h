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
// The audio thread walks the lists and appends learned assignments; other threads change the lists (and the editor
// reads them) only while they hold the audio thread off (the plug-in's audio hand-over) with ccMapEditFlag raised.
// Every list is reserved to kLearnCapacity at construction, so that a learn on the audio thread appends without
// allocating; a list that is full takes no further learned entry.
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
        companion = other.companion;
        changeCount.store(other.changeCount.load());
        return *this;
    }

    std::vector<CcAssignment> slots[kSlots];
    std::vector<CcAssignment> extra;
    int64_t companion = -1;
    // Raised by 1 at every learned controller assignment.
    std::atomic<int32_t> changeCount{0};

    // The learn target (learnTag, learnSub) travels as one word: the tag in the high half, the sub-index in the
    // low half. Written as a whole, taken as a whole, so a taker never pairs one target's tag with another's
    // sub-index. learnTag -1 means none.
    static constexpr uint64_t packLearnTarget(int32_t tag, int32_t sub)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(tag)) << 32) | static_cast<uint32_t>(sub);
    }
    static constexpr int32_t learnTagOf(uint64_t pair)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(pair >> 32));
    }
    static constexpr int32_t learnSubOf(uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair)); }

    // Any thread.
    int32_t learnTag() const { return learnTagOf(learnTarget.load()); }
    int32_t learnSub() const { return learnSubOf(learnTarget.load()); }
    // UI thread: replaces the target in one store.
    void setLearnTarget(int32_t tag, int32_t sub) { learnTarget.store(packLearnTarget(tag, sub)); }
    // Any thread: no target; the sub-index keeps its value.
    void clearLearnTarget()
    {
        uint64_t pair = learnTarget.load();
        while (!learnTarget.compare_exchange_weak(pair, packLearnTarget(-1, learnSubOf(pair))))
        {
        }
    }
    // Audio thread. Takes the learn target (the map then has none; learnSub keeps its value); false when there
    // was none. Lock-free: the exchange retries only when the editor stored a new target meanwhile.
    bool takeLearnTarget(CcAssignment& out)
    {
        uint64_t pair = learnTarget.load();
        do
        {
            if (learnTagOf(pair) < 0)
                return false;
        } while (!learnTarget.compare_exchange_weak(pair, packLearnTarget(-1, learnSubOf(pair))));
        out.tag = static_cast<int16_t>(learnTagOf(pair));
        out.sub = static_cast<int16_t>(learnSubOf(pair));
        return true;
    }

    std::atomic<uint64_t> learnTarget{packLearnTarget(-1, 0)};
    // The audio thread takes it: no hidden lock.
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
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
