/*
 * Exercises the plug-in's MIDI input, from raw host event lists to applied state. processEvents
 * filters messages and turns them into MidiQueueEvent records, which are kept in a queue sorted by
 * delay. applyDueMidiEvents runs once per control tick, directly or from processReplacing. It ages
 * the front record and hands every due record to the handler, which sets notes, pitch bend,
 * controllers and program requests. The first tests drive the free queue functions, the middle
 * ones a whole KwUniClient, and the last ones a KwMidiInput on its own behind FakeMidiHost, which
 * records each callback it receives.
 */
#include "plugin/KwUniClient.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A host callback that answers 0 to every request, so the client can be built with nothing behind
// it.
VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

// Reaches the program loader's busy word.
struct MidiClient : KwUniClient
{
    MidiClient() : KwUniClient(quietHost, 0, 0) {}
    using KwPluginBase::programLoadBusy;
};

// A host event list built from raw messages: {delta, status, data1, data2}.
struct EventList
{
    // Owns the event bodies. list.events points into this vector's buffer, so it must not
    // reallocate once the pointers are set.
    std::vector<VstMidiEvent> midi;
    VstEvents list;

    EventList() : EventList(std::initializer_list<std::array<int, 4>>{}) {}
    // Copying is deleted because a copy's list.events would still point into the source's midi
    // vector.
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    explicit EventList(std::initializer_list<std::array<int, 4>> messages)
    {
        midi.reserve(messages.size());
        for (const auto& m : messages)
        {
            // Only deltaFrames and the three data bytes are set. For example, {130, 0xE0, 0, 127}
            // becomes a pitch bend 130 frames into the block.
            VstMidiEvent e;
            e.deltaFrames = m[0];
            e.midiData[0] = static_cast<char>(m[1]);
            e.midiData[1] = static_cast<char>(m[2]);
            e.midiData[2] = static_cast<char>(m[3]);
            midi.push_back(e);
        }
        // numEvents counts every message, but pointers are written only up to
        // VstEvents::kCapacity.
        list.numEvents = static_cast<VstInt32>(midi.size());
        for (std::size_t i = 0; i < midi.size() && i < VstEvents::kCapacity; ++i)
            list.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
};

// A note-on record whose data1 serves as an id, so the queue tests can follow each record by that
// number.
MidiQueueEvent record(int32_t delay, int32_t id)
{
    MidiQueueEvent e;
    e.delayFrames = delay;
    e.code = kMidiNoteOn;
    e.data1 = id;
    return e;
}

// Clears the ignore-program-change setting, so program changes act unless a test sets it again.
std::unique_ptr<MidiClient> makeClient()
{
    auto c = std::make_unique<MidiClient>();
    c->ignoreProgramChangeValue().store(0.0f);
    return c;
}

void send(KwUniClient& c, std::initializer_list<std::array<int, 4>> messages)
{
    // Later assertions read queued records after this list is gone, so each accepted message must
    // already be copied into the queue when processEvents returns.
    EventList events(messages);
    c.processEvents(&events.list);
}

// Runs control ticks until the queue is empty (at most `ticks`).
void runTicks(KwUniClient& c, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        c.applyDueMidiEvents();
}
} // namespace

// Delays are stored relative to the record before. 1 at 10 gives [1:10]. 2 at 10 goes after it
// with 0. 3 at 5 goes first and leaves 1 with 5. 4 at 40 lands last with 30. 5 at 20 goes before
// 4, whose delay drops to 20. Equal delays keep arrival order.
TEST(MidiQueue, InsertionKeepsArrivalOrderAndRelativeDelays)
{
    std::vector<MidiQueueEvent> queue;
    queue.reserve(8);
    ASSERT_TRUE(queueMidiEvent(queue, record(10, 1)));
    ASSERT_TRUE(queueMidiEvent(queue, record(10, 2)));
    ASSERT_TRUE(queueMidiEvent(queue, record(5, 3)));
    ASSERT_TRUE(queueMidiEvent(queue, record(40, 4)));
    ASSERT_TRUE(queueMidiEvent(queue, record(20, 5)));
    const int32_t ids[] = {3, 1, 2, 5, 4};
    const int32_t delays[] = {5, 5, 0, 10, 20};
    ASSERT_EQ(queue.size(), 5u);
    for (std::size_t i = 0; i < queue.size(); ++i)
    {
        EXPECT_EQ(queue[i].data1, ids[i]) << i;
        EXPECT_EQ(queue[i].delayFrames, delays[i]) << i;
    }

    MidiQueueEvent out;
    // The front record still has 5 frames to wait, so nothing is due yet.
    EXPECT_FALSE(popDueMidiEvent(queue, out));
    // Ages the front by 64 frames as a tick does: 5 becomes -59, so record 3 falls due.
    queue.front().delayFrames -= 64;
    std::vector<int32_t> popped;
    while (popDueMidiEvent(queue, out))
        popped.push_back(out.data1);
    // Only the first record ages: the next one keeps its distance of 5 and waits for the next tick.
    EXPECT_EQ(popped, (std::vector<int32_t>{3}));
    EXPECT_EQ(queue.front().data1, 1);
    EXPECT_EQ(queue.front().delayFrames, 5);
    // Record 1 now falls due, and record 2 with its relative delay of 0 falls due with it. Record
    // 5 keeps its 10.
    queue.front().delayFrames -= 64;
    popped.clear();
    while (popDueMidiEvent(queue, out))
        popped.push_back(out.data1);
    EXPECT_EQ(popped, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(queue.front().data1, 5);
}

// Once size reaches the reserved capacity, queueMidiEvent returns false and leaves size and
// capacity unchanged instead of growing the vector.
TEST(MidiQueue, FullQueueDropsTheNewRecordAndNeverGrows)
{
    std::vector<MidiQueueEvent> queue;
    queue.reserve(3);
    // reserve may grant more than 3, so the test fills whatever capacity it actually got.
    const std::size_t capacity = queue.capacity();
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_TRUE(queueMidiEvent(queue, record(static_cast<int32_t>(i), static_cast<int32_t>(i))));
    EXPECT_FALSE(queueMidiEvent(queue, record(0, 99)));
    EXPECT_EQ(queue.size(), capacity);
    EXPECT_EQ(queue.capacity(), capacity);
    EXPECT_NE(queue.front().data1, 99);
}

// The bend is applied only once the front record's remaining delay is used up, not while it is
// still positive.
TEST(MidiInput, RecordFallsDueAtTheTickItsDelayRunsOut)
{
    auto c = makeClient();
    send(*c, {{130, 0xE0, 0, 127}});
    ASSERT_EQ(c->midi().queuedCount(), 1u);
    c->applyDueMidiEvents(); // 66
    c->applyDueMidiEvents(); // 2
    EXPECT_EQ(c->systemInfo().pitchBend, 0.0f);
    EXPECT_EQ(c->midi().queued(0).delayFrames, 2);
    c->applyDueMidiEvents(); // -62: due
    EXPECT_EQ(c->systemInfo().pitchBend, 1.0f);
    EXPECT_EQ(c->midi().queuedCount(), 0u);
}

// Each case builds a fresh client with program changes ignored, so 0xC0 queues nothing. A note-on
// with velocity 0 is a note-off. Controller 123 becomes all-notes-off only on channel 0, so 0xB1
// stays an ordinary controller. Polyphonic pressure, system messages and a data byte in the status
// position are dropped.
TEST(MidiInput, MessagesBecomeTheirCodes)
{
    struct Case
    {
        int status, data1, data2;
        int32_t code; // 0: nothing queued
    };
    const Case cases[] = {
        {0x90, 60, 100, kMidiNoteOn},
        {0x93, 60, 0, kMidiNoteOff},
        {0x80, 60, 64, kMidiNoteOff},
        {0xB0, 123, 0, kMidiAllNotesOff},
        {0xB1, 123, 0, kMidiController},
        {0xB0, 7, 90, kMidiController},
        {0xE5, 0, 64, kMidiPitchBend},
        {0xD0, 40, 0, kMidiChannelPressure},
        {0xA0, 60, 30, 0},
        {0xF0, 1, 2, 0},
        {0x7F, 1, 2, 0},
        {0xC0, 3, 0, 0},
    };
    for (const Case& k : cases)
    {
        auto c = makeClient();
        c->ignoreProgramChangeValue().store(1.0f);
        send(*c, {{0, k.status, k.data1, k.data2}});
        if (k.code == 0)
        {
            EXPECT_EQ(c->midi().queuedCount(), 0u) << std::hex << k.status;
            continue;
        }
        ASSERT_EQ(c->midi().queuedCount(), 1u) << std::hex << k.status;
        const MidiQueueEvent& e = c->midi().queued(0);
        EXPECT_EQ(e.code, k.code) << std::hex << k.status;
        // Every queued record is stamped with source 100 and flag 1, and its channel is the status
        // byte's low nibble.
        EXPECT_EQ(e.source, 100);
        EXPECT_EQ(e.flag, 1);
        EXPECT_EQ(e.data1, k.data1);
        EXPECT_EQ(e.channel, k.status & 0x0F);
    }
}

// While the controller map is being edited, ordinary controllers and channel pressure are dropped
// at input. Controller 123 still arrives as all-notes-off, and notes pass untouched.
TEST(MidiInput, ControllerMapEditDropsControllersAndPressureOnly)
{
    auto c = makeClient();
    c->ccMapEditFlag().store(1);
    send(*c, {{0, 0xB0, 7, 1}, {0, 0xD0, 5, 0}, {0, 0xB0, 123, 0}, {0, 0x90, 60, 1}});
    ASSERT_EQ(c->midi().queuedCount(), 2u);
    EXPECT_EQ(c->midi().queued(0).code, kMidiAllNotesOff);
    EXPECT_EQ(c->midi().queued(1).code, kMidiNoteOn);
}

TEST(MidiInput, MalformedListsAndBytesStayInBounds)
{
    auto c = makeClient();
    // Data bytes of 128 and more, a negative offset, an offset of hours, a count beyond the list's capacity.
    EventList events(
        {{0, 0x90, 200, 100}, {0, 0xB0, 64, 255}, {0, 0x80, 128, 0}, {-500, 0x90, 61, 100}, {1 << 30, 0xE0, 0, 0}});
    events.list.numEvents = 1 << 20;
    // The huge count reads no further than the list holds. Three messages carry a data byte of 128
    // or more and are dropped. -500 frames is clamped to 0 and 1 << 30 to kMaxDelayFrames, leaving
    // two records.
    EXPECT_EQ(c->processEvents(&events.list), 1);
    ASSERT_EQ(c->midi().queuedCount(), 2u);
    EXPECT_EQ(c->midi().queued(0).data1, 61);
    EXPECT_EQ(c->midi().queued(0).delayFrames, 0);
    EXPECT_EQ(c->midi().queued(1).delayFrames, KwMidiInput::kMaxDelayFrames);

    // A negative count and a null list queue nothing, and processEvents still returns 1.
    events.list.numEvents = -3;
    EXPECT_EQ(c->processEvents(&events.list), 1);
    EXPECT_EQ(c->processEvents(nullptr), 1);
    EXPECT_EQ(c->midi().queuedCount(), 2u);

    // Records that reach the application directly with numbers outside 0..127 touch no slot or counter, the
    // sustain pedal's deferred note-offs included.
    MidiQueueEvent pedal;
    pedal.code = kMidiController;
    pedal.data1 = 64;
    pedal.data2 = 127;
    // With the pedal down, an in-range note-off would be deferred. The out-of-range numbers below
    // must touch nothing for note, controller and program records alike.
    c->handleMidiEvent(pedal);
    ASSERT_TRUE(c->midi().sustainPedalDown());
    for (int32_t code : {kMidiNoteOn, kMidiNoteOff, kMidiController, kMidiProgramChange})
    {
        for (int32_t number : {-1, 128, 1 << 20, -(1 << 20)})
        {
            MidiQueueEvent e;
            e.code = code;
            e.data1 = number;
            e.data2 = 100;
            c->handleMidiEvent(e);
        }
    }
    // No out-of-range program change leaves a program pending.
    EXPECT_EQ(c->loader().pendingProgram.load(), -1);
}

// Two passes of kCapacity pitch bends overfill the queue. The excess is dropped and counted, so
// with capacity C the drop count is 2 × kCapacity − C.
TEST(MidiInput, FullQueueDropsAndCountsWithoutAllocating)
{
    auto c = makeClient();
    EventList events;
    std::vector<VstMidiEvent> many(VstEvents::kCapacity);
    for (int i = 0; i < VstEvents::kCapacity; ++i)
    {
        // The front delay of 1000 and relative gaps of 1 keep every record waiting through the
        // single tick below.
        many[i].deltaFrames = 1000 + i;
        many[i].midiData[0] = static_cast<char>(0xE0);
        many[i].midiData[2] = 10;
        events.list.events[i] = reinterpret_cast<VstEvent*>(&many[i]);
    }
    events.list.numEvents = VstEvents::kCapacity;
    const std::size_t capacity = c->midi().queueCapacity();
    {
        KwAllocationGuard guard;
        c->processEvents(&events.list);
        c->processEvents(&events.list);
        c->applyDueMidiEvents();
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(c->midi().queuedCount(), capacity);
    EXPECT_EQ(c->midi().queueCapacity(), capacity);
    EXPECT_EQ(c->midi().droppedEvents(), 2u * VstEvents::kCapacity - capacity);
}

// With one note slot, note 62 at velocity 64 selects pattern 2 and stores velocity 64/128.
// noteFrequency receives 98, that is 62 + 36.
TEST(MidiInput, NotesSelectPatternsAndGateTheStepClock)
{
    auto c = makeClient();
    send(*c, {{0, 0x90, 62, 64}});
    runTicks(*c, 1);
    EXPECT_EQ(c->patternSelect().midiPattern, 2.0f);
    EXPECT_EQ(c->patternSelect().currentPattern, 2.0f);
    EXPECT_EQ(c->midi().noteGate(), 1.0f);
    EXPECT_EQ(c->midi().noteGateOff(), 0.0f);
    EXPECT_EQ(c->systemInfo().currentVelocity, 0.5f); // 64 / 128
    EXPECT_EQ(c->systemInfo().currentNote, 62.0f);
    EXPECT_EQ(c->systemInfo().currentNotePitch, c->systemInfo().noteFrequency(98.0f));
    EXPECT_EQ(c->systemInfo().firstNoteFlag, 1.0f);
    EXPECT_EQ(c->systemInfo().noteStartCounter, 0.125f);
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), c->transport().stepsPerTick());
    EXPECT_EQ(c->midi().noteWritePosition(), 0); // one slot: the position wraps at once

    // A second note replaces the first in the single slot; it is not a first note.
    send(*c, {{0, 0x90, 67, 100}});
    runTicks(*c, 1);
    EXPECT_EQ(c->systemInfo().firstNoteFlag, 0.0f);
    EXPECT_EQ(c->midi().noteSlotNumbers()[0], 67.0f);
    EXPECT_EQ(c->patternSelect().midiPattern, 7.0f);

    // A note-off of a note that is not held leaves the held one sounding: the latest held note is looked for in
    // the whole ring, here in the slot at the write position the ring has wrapped to.
    send(*c, {{0, 0x80, 60, 0}});
    runTicks(*c, 1);
    EXPECT_EQ(c->midi().noteGate(), 1.0f);
    EXPECT_EQ(c->midi().noteGateOff(), 0.0f);
    EXPECT_EQ(c->systemInfo().currentNote, 67.0f);
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), c->transport().stepsPerTick());
    EXPECT_EQ(c->patternSelect().midiPattern, 7.0f);
    EXPECT_EQ(c->midi().noteSlotVelocities()[0], 100.0f / 128.0f); // 60 was not in the slot

    // The note-on and controller 123 are applied in the same tick. All-notes-off clears the slot
    // and closes the gate, but the pattern chosen by note 64 remains.
    send(*c, {{0, 0x90, 64, 100}, {0, 0xB0, 123, 0}});
    runTicks(*c, 1);
    EXPECT_EQ(c->midi().noteSlotVelocities()[0], 0.0f);
    EXPECT_EQ(c->midi().noteSlotNumbers()[0], 0.0f);
    EXPECT_EQ(c->midi().noteGate(), 0.0f);
    EXPECT_EQ(c->patternSelect().midiPattern, 4.0f); // the last note number stays current
}

// Note 60 gets two note-offs, a real one and a note-on with velocity 0, so it owes two. Note 62
// was never held yet still gets one deferred. Value 63 counts as released and 100 or 127 as
// pressed. The release plays every deferred note-off and closes the gate.
TEST(MidiInput, SustainDefersNoteOffsUntilThePedalIsReleased)
{
    auto c = makeClient();
    send(*c, {{0, 0x90, 60, 100}, {0, 0xB0, 64, 127}, {0, 0x80, 60, 0}, {0, 0x90, 60, 0}, {0, 0x80, 62, 0}});
    runTicks(*c, 1);
    EXPECT_TRUE(c->midi().sustainPedalDown());
    EXPECT_EQ(c->midi().deferredNoteOffs(60), 2);
    EXPECT_EQ(c->midi().deferredNoteOffs(62), 1);
    EXPECT_EQ(c->midi().noteGate(), 1.0f); // still held

    send(*c, {{0, 0xB0, 64, 63}});
    runTicks(*c, 1);
    EXPECT_FALSE(c->midi().sustainPedalDown());
    EXPECT_EQ(c->midi().deferredNoteOffs(60), 0);
    EXPECT_EQ(c->midi().deferredNoteOffs(62), 0);
    EXPECT_EQ(c->midi().noteGate(), 0.0f);
    EXPECT_EQ(c->midi().noteSlotVelocities()[0], 0.0f);

    // A flood of note-offs under the pedal keeps a bounded count: the release repeats the same note-off.
    send(*c, {{0, 0xB0, 64, 100}});
    runTicks(*c, 1);
    // Ten rounds each add kCapacity note-offs for 70. The count is expected to stop at
    // kMaxDeferredNoteOffs instead of growing with them.
    for (int round = 0; round < 10; ++round)
    {
        EventList offs;
        std::vector<VstMidiEvent> m(VstEvents::kCapacity);
        for (int i = 0; i < VstEvents::kCapacity; ++i)
        {
            m[i].midiData[0] = static_cast<char>(0x80);
            m[i].midiData[1] = 70;
            offs.list.events[i] = reinterpret_cast<VstEvent*>(&m[i]);
        }
        offs.list.numEvents = VstEvents::kCapacity;
        c->processEvents(&offs.list);
        runTicks(*c, 1);
    }
    EXPECT_EQ(c->midi().deferredNoteOffs(70), KwMidiInput::kMaxDeferredNoteOffs);
}

// Only the high byte counts: a low byte of 127 still leaves the centre at exactly 0. The two
// halves are scaled separately, so 32 gives (32 − 64) / 64 = -0.5 and 127 gives (127 − 64) / 63 =
// 1.
TEST(MidiInput, PitchBendSpansMinusOneToOne)
{
    auto c = makeClient();
    const std::pair<int, float> cases[] = {{0, -1.0f}, {32, -0.5f}, {64, 0.0f}, {127, 1.0f}};
    for (const auto& [msb, expected] : cases)
    {
        send(*c, {{0, 0xE0, 127, msb}});
        runTicks(*c, 1);
        EXPECT_EQ(c->systemInfo().pitchBend, expected) << msb;
    }
}

// Learning binds tag 67 to controller 7. The learning value 127 is applied at once, putting
// ReverbRoom at 1.0. changeCount rises once and the learn target is cleared.
TEST(MidiInput, LearnAssignsTheNextControllerAndAppliesItAtOnce)
{
    auto c = makeClient();
    c->ccMap().setLearnTarget(67, 0);
    send(*c, {{0, 0xB0, 7, 127}});
    runTicks(*c, 1);
    ASSERT_EQ(c->ccMap().slots[7].size(), 1u);
    EXPECT_EQ(c->ccMap().slots[7][0].tag, 67);
    EXPECT_EQ(c->ccMap().slots[7][0].sub, 0);
    EXPECT_EQ(c->ccMap().changeCount.load(), 1);
    EXPECT_EQ(c->ccMap().learnTag(), -1);
    EXPECT_EQ(c->storageFor(kParamReverbRoom)->load(), 1.0f);

    // Later values go through the map; every assignment of the slot, in order.
    appendCcAssignment(c->ccMap().slots[7], CcAssignment{66, 1});
    // appendCcAssignment adds a binding without raising changeCount, so the count stays at the one
    // learned binding.
    send(*c, {{0, 0xB0, 7, 0}});
    runTicks(*c, 1);
    EXPECT_EQ(c->storageFor(kParamReverbRoom)->load(), 0.0f);
    EXPECT_EQ(c->storageFor(kParamDelayMix)->load(), 0.0f);
    EXPECT_EQ(c->ccMap().changeCount.load(), 1);

    // Channel pressure learns into the extra list without raising the counter.
    c->ccMap().setLearnTarget(66, 3);
    send(*c, {{0, 0xD0, 127, 0}});
    runTicks(*c, 1);
    ASSERT_EQ(c->ccMap().extra.size(), 1u);
    EXPECT_EQ(c->ccMap().extra[0].tag, 66);
    EXPECT_EQ(c->ccMap().extra[0].sub, 3);
    EXPECT_EQ(c->storageFor(kParamDelayMix)->load(), 1.0f);
    // Pressure 127 is applied through the learned binding and also stored as channelPressureValue
    // 1.0.
    EXPECT_EQ(c->systemInfo().channelPressureValue, 1.0f);
    EXPECT_EQ(c->ccMap().changeCount.load(), 1);
}

// The slot is filled to its capacity first, so learning finds no room. The learn target is still
// consumed, nothing is appended, changeCount stays 0 and no allocation happens.
TEST(MidiInput, LearnIntoAFullSlotAllocatesNothingAndLeavesTheSlot)
{
    auto c = makeClient();
    std::vector<CcAssignment>& slot = c->ccMap().slots[20];
    // Fills to the vector's own capacity, whatever it happens to be.
    while (slot.size() < slot.capacity())
        appendCcAssignment(slot, CcAssignment{66, 0});
    const std::size_t full = slot.size();
    c->ccMap().setLearnTarget(67, 0);
    send(*c, {{0, 0xB0, 20, 127}});
    {
        KwAllocationGuard guard;
        runTicks(*c, 1);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(slot.size(), full);
    EXPECT_EQ(c->ccMap().changeCount.load(), 0);
    EXPECT_EQ(c->ccMap().learnTag(), -1);
    EXPECT_EQ(c->storageFor(kParamDelayMix)->load(), 1.0f);
}

// With the ignore setting on, a program change leaves nothing pending and wakes no loader. With it
// off and the loader busy, each change only overwrites pendingProgram, so 9 then 11 leaves 11.
TEST(MidiInput, ProgramChangesFollowTheIgnoreSettingAndTheBusyLoader)
{
    auto c = makeClient();
    c->ignoreProgramChangeValue().store(1.0f);
    send(*c, {{0, 0xC0, 9, 0}});
    EXPECT_EQ(c->loader().pendingProgram.load(), -1);
    EXPECT_EQ(c->programLoadBusy.load(), 0);
    EXPECT_EQ(c->midi().queuedCount(), 0u);

    // With a loader running only the pending number changes.
    c->ignoreProgramChangeValue().store(0.0f);
    c->programLoadBusy.store(1);
    send(*c, {{0, 0xC0, 9, 0}, {0, 0xC0, 11, 0}});
    EXPECT_EQ(c->loader().pendingProgram.load(), 11);
    EXPECT_EQ(c->programLoadBusy.load(), 1);
    EXPECT_EQ(c->midi().queuedCount(), 0u);
    // Clears the busy word this test raised, so the client is not left marking a load in progress.
    c->programLoadBusy.store(0);
}

// The note at 0 frames starts on the first tick and the one at 500 stays queued. The request ends
// the note on the next tick without flushing the queue. takeAllNotesOffRequest then reports false,
// showing the request was consumed.
TEST(MidiInput, StateReaderRequestEndsTheNoteAtTheNextTick)
{
    auto c = makeClient();
    send(*c, {{0, 0x90, 65, 100}, {500, 0x90, 66, 100}});
    runTicks(*c, 1);
    EXPECT_EQ(c->midi().noteGate(), 1.0f);
    c->requestAllNotesOff();
    runTicks(*c, 1);
    EXPECT_EQ(c->midi().noteGate(), 0.0f);
    EXPECT_EQ(c->midi().noteSlotVelocities()[0], 0.0f);
    EXPECT_EQ(c->midi().queuedCount(), 1u); // later messages keep their place
    EXPECT_FALSE(c->midi().takeAllNotesOffRequest());
}

TEST(MidiInput, QueueingAndApplyingAllocateNothing)
{
    auto c = makeClient();
    // A learn target is set so controller 7 also takes the learn path under the guard.
    c->ccMap().setLearnTarget(67, 0);
    EventList events({{10, 0x90, 62, 100},
                      {5, 0xB0, 7, 90},
                      {10, 0xE0, 0, 70},
                      {3, 0xB0, 64, 127},
                      {20, 0x80, 62, 0},
                      {30, 0xB0, 64, 0},
                      {40, 0xD0, 30, 0}});
    KwAllocationGuard guard;
    c->processEvents(&events.list);
    // Only the first record ages per tick: seven records at distinct offsets need up to seven ticks.
    runTicks(*c, 8);
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(c->midi().queuedCount(), 0u);
}

// The io array serves as both input and output. The 64-frame block applies the note at offset 0
// but not the bend at 150, which needs later ticks. The 256-frame block brings the bend due and
// empties the queue.
TEST(MidiInput, BlockProcessAppliesTheQueueAtItsControlTicks)
{
    auto c = makeClient();
    float left[256] = {}, right[256] = {};
    float* io[2] = {left, right};
    send(*c, {{0, 0x90, 62, 100}, {150, 0xE0, 0, 0}});
    {
        KwAllocationGuard guard;
        c->processReplacing(io, io, 64);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(c->patternSelect().midiPattern, 2.0f);
    EXPECT_EQ(c->midi().noteGate(), 1.0f);
    EXPECT_EQ(c->systemInfo().pitchBend, 0.0f);
    c->processReplacing(io, io, 256);
    EXPECT_EQ(c->systemInfo().pitchBend, -1.0f);
    EXPECT_EQ(c->midi().queuedCount(), 0u);
}

namespace
{
// The rest of the plug-in as the MIDI input sees it: records what it is asked, and what the part had done by then.
struct FakeMidiHost final : KwMidiInputHost
{
    // Switches the tests flip to steer the part's routing.
    bool editing = false;
    bool ignoring = false;
    std::vector<std::pair<int32_t, float>> controllers;
    std::vector<float> pressures;
    std::vector<int32_t> requested, deferred;
    // At each followNoteGate and applyPatternRow: the gate and the MIDI pattern the part had set.
    std::vector<float> gatesSeen, patternsSeen;
    // Set by PartRig after construction so the callbacks can read the part's state.
    const KwMidiInput* midi = nullptr;
    const KwPatternChoice* choice = nullptr;

    bool controllerMapEditing() const override { return editing; }
    // Returns false and records nothing while editing. Otherwise it records the pair and accepts
    // it.
    bool applyControllerMap(int32_t controller, float value) override
    {
        if (editing)
            return false;
        controllers.emplace_back(controller, value);
        return true;
    }
    void applyPressureMap(float pressure) override { pressures.push_back(pressure); }
    bool programChangesIgnored() const override { return ignoring; }
    void requestProgramLoad(int32_t program) override { requested.push_back(program); }
    void deferProgramLoad(int32_t program) override { deferred.push_back(program); }
    void followNoteGate() override { gatesSeen.push_back(midi->noteGate()); }
    void applyPatternRow() override { patternsSeen.push_back(choice->midiPattern); }
};

struct PartRig
{
    // Members are built in declaration order, so host, info and choice exist before midi receives
    // references to them. The back pointers are set afterwards.
    explicit PartRig(int voices) : info(voices), midi(host, info, choice)
    {
        host.midi = &midi;
        host.choice = &choice;
    }
    // Hands one record straight to handleEvent, bypassing the queue and its delays.
    void apply(int32_t code, int32_t data1, int32_t data2 = 0)
    {
        MidiQueueEvent e;
        e.code = code;
        e.data1 = data1;
        e.data2 = data2;
        midi.handleEvent(e);
    }
    FakeMidiHost host;
    KwSystemInfo info;
    KwPatternChoice choice;
    KwMidiInput midi;
};
} // namespace

// A ring of four slots (the plug-in runs with one): each note-on takes the next slot and counts the notes still
// sounding before it; a note-off hands the current note to the newest one still held.
TEST(MidiInputPart, NoteRingOfSeveralSlots)
{
    PartRig rig(4);
    ASSERT_EQ(rig.midi.noteSlotCount(), 4);
    const struct
    {
        int32_t note;
        float soundingBefore, firstNote;
    } ons[] = {{60, 0, 1}, {62, 1, 0}, {64, 2, 0}};
    for (const auto& on : ons)
    {
        rig.apply(kMidiNoteOn, on.note, 64);
        EXPECT_EQ(rig.info.heldNotes, on.soundingBefore) << on.note;
        EXPECT_EQ(rig.info.firstNoteFlag, on.firstNote) << on.note;
        EXPECT_EQ(rig.info.noteSlotWord, 4u);
    }
    EXPECT_EQ(rig.midi.noteWritePosition(), 3);
    EXPECT_EQ(rig.midi.noteSlotNumbers()[2], 64.0f);
    EXPECT_EQ(rig.midi.noteSlotPitches()[2], rig.info.noteFrequency(100.0f));

    const struct
    {
        int32_t off;
        float current, gate;
    } offs[] = {{64, 62, 1}, {60, 62, 1}, {62, 62, 0}};
    // Releasing 64 hands the current note to 62, the newest still held. Releasing 60 changes
    // neither the current note nor the gate. Releasing 62 empties the ring and closes the gate.
    for (const auto& k : offs)
    {
        rig.apply(kMidiNoteOff, k.off);
        EXPECT_EQ(rig.info.currentNote, k.current) << k.off;
        EXPECT_EQ(rig.midi.noteGate(), k.gate) << k.off;
        EXPECT_EQ(rig.midi.noteGateOff(), 1.0f - k.gate) << k.off;
    }
    // The host heard of every change after the gate and the pattern were set.
    EXPECT_EQ(rig.host.gatesSeen, (std::vector<float>{1, 1, 1, 1, 1, 0}));
    // Patterns follow the current note: 60, 62 and 64 select 0, 2 and 4, and after each note-off
    // the current note 62 keeps pattern 2.
    EXPECT_EQ(rig.host.patternsSeen, (std::vector<float>{0, 2, 4, 2, 2, 2}));

    // The write position wraps at the ring's end.
    for (int32_t note : {65, 67})
        rig.apply(kMidiNoteOn, note, 100);
    // From position 3, note 65 writes slot 3 and wraps the position to 0. Note 67 then writes slot
    // 0 and leaves the position at 1.
    EXPECT_EQ(rig.midi.noteWritePosition(), 1);
    EXPECT_EQ(rig.midi.noteSlotNumbers()[0], 67.0f);
}

// The controller map may be edited between a controller's queueing and its application: the message is then
// dropped whole, the sustain pedal included. Program changes from the host's list wake the loader; a program
// change record inside a tick only leaves the pending program.
TEST(MidiInputPart, ControllerAndProgramRoutes)
{
    PartRig rig(1);
    rig.host.editing = true;
    rig.apply(kMidiController, 64, 127);
    EXPECT_FALSE(rig.midi.sustainPedalDown());
    EXPECT_TRUE(rig.host.controllers.empty());
    rig.host.editing = false;
    rig.apply(kMidiController, 64, 127);
    EXPECT_TRUE(rig.midi.sustainPedalDown());
    EXPECT_EQ(rig.host.controllers, (std::vector<std::pair<int32_t, float>>{{64, 1.0f}}));

    rig.apply(kMidiChannelPressure, 127);
    EXPECT_EQ(rig.host.pressures, (std::vector<float>{1.0f}));
    EXPECT_EQ(rig.info.channelPressureValue, 1.0f);

    // The same program change 5 is sent plainly, then while ignoring, then while editing. Only the
    // first reaches requestProgramLoad, and none of them is queued.
    EventList changes({{0, 0xC0, 5, 0}});
    rig.midi.processEvents(&changes.list);
    rig.host.ignoring = true;
    rig.midi.processEvents(&changes.list);
    rig.host.ignoring = false;
    rig.host.editing = true;
    rig.midi.processEvents(&changes.list);
    rig.host.editing = false;
    EXPECT_EQ(rig.host.requested, (std::vector<int32_t>{5}));
    EXPECT_EQ(rig.midi.queuedCount(), 0u);

    // A program record applied inside a tick defers the load and stores 9 as programChangeValue,
    // with no new immediate request.
    rig.apply(kMidiProgramChange, 9);
    EXPECT_EQ(rig.host.deferred, (std::vector<int32_t>{9}));
    EXPECT_EQ(rig.info.programChangeValue, 9.0f);
    EXPECT_EQ(rig.host.requested.size(), 1u);
}

} // namespace KW_TEST_FILE_ID
