/*
 * processEvents turns each host MIDI message into a record in a delta-timed queue, except program
 * changes, which go straight to the host. applyDueEvents, once per control tick, dispatches the
 * due records through handleEvent to one handler per kind. The note handlers share a ring of slots
 * in systemInfo, with writePosition as the next slot to take. Every change of the current note
 * ends in updateNoteGateAndPattern. While the pedal is down, note-offs are counted per note in
 * deferredOffs and replayed when it is let go.
 */
#include "plugin/KwMidiInput.h"

#include "framework/core/KwSystemInfo.h"
#include "platform/vst/AEffect.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwPatternChoice.h"

#include <algorithm>

// MIDI input: the host's event list becomes a time-ordered queue that the block process ages and applies at every
// control tick. Everything here runs on the audio thread and allocates nothing: the queue and the learn lists
// work inside the capacity reserved at construction.

bool queueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent record)
{
    // Inserting at capacity would reallocate, so a full queue refuses the record instead.
    if (queue.size() >= queue.capacity())
        return false;
    std::size_t at = 0;
    // Skips every record due no later than this one, turning the offset into a distance from the
    // record before; >= puts it after equal offsets. Example: delays 10, 5 (offsets 10, 15) and
    // offset 12: it becomes 2 after the first, 2 < 5 stops, and it goes in at 1.
    while (at < queue.size() && record.delayFrames >= queue[at].delayFrames)
    {
        record.delayFrames -= queue[at].delayFrames;
        ++at;
    }
    // The follower keeps its absolute offset only if its distance shrinks by the new one's: in the
    // example 5 becomes 3, still offset 15.
    if (at < queue.size())
        queue[at].delayFrames -= record.delayFrames;
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), record);
    return true;
}

bool popDueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent& out)
{
    // Only the head can be due, since later delays are distances from it; a follower at distance 0
    // becomes a due head in the same popping loop.
    if (queue.empty() || queue.front().delayFrames > 0)
        return false;
    out = queue.front();
    queue.erase(queue.begin());
    return true;
}

namespace
{
bool isDataByte(int32_t value)
{
    return value >= 0 && value < 128;
}

// The note ring in the audio context's slot arrays.
float* slotNumbers(KwSystemInfo& info)
{
    return info.slotArrays[2];
}
float* slotPitches(KwSystemInfo& info)
{
    return info.slotArrays[3];
}
float* slotVelocities(KwSystemInfo& info)
{
    return info.slotArrays[4];
}
} // namespace

KwMidiInput::KwMidiInput(KwMidiInputHost& host, KwSystemInfo& systemInfo, KwPatternChoice& patternChoice)
    : host(host), systemInfo(systemInfo), patternChoice(patternChoice)
{
    queue.reserve(kQueueCapacity);
}

int32_t KwMidiInput::processEvents(const VstEvents* events)
{
    // A null list is answered like a handled one.
    if (!events)
        return 1;
    // The count comes from the host: never read past the list's own capacity.
    const int32_t count = std::clamp(events->numEvents, 0, VstEvents::kCapacity);
    for (int32_t i = 0; i < count; ++i)
    {
        const VstEvent* event = events->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* message = reinterpret_cast<const VstMidiEvent*>(event);
        // Read unsigned so that the status masks below see 0x80..0xFF as they are.
        const int32_t status = static_cast<uint8_t>(message->midiData[0]);
        const int32_t data1 = static_cast<signed char>(message->midiData[1]);
        const int32_t data2 = static_cast<signed char>(message->midiData[2]);
        // Data bytes of 128 and more (negative as signed bytes) are no MIDI: such a message is dropped whole, so
        // no note or controller number outside 0..127 reaches a slot or a counter.
        if (!isDataByte(data1) || !isDataByte(data2))
            continue;
        int32_t kind = status & 0xF0;
        const int32_t channel = status & 0x0F;
        // A note-on of velocity 0 is a note-off: 0x93 60 0 becomes a note-off of note 60 on
        // channel 3.
        if (kind == 0x90 && data2 == 0)
            kind = 0x80;

        int32_t code = 0;
        if (kind == 0x90)
            code = kMidiNoteOn;
        else if (kind == 0x80)
            code = kMidiNoteOff;
        else if (kind == 0xB0 && data1 == 123 && channel == 0)
            code = kMidiAllNotesOff;
        else if (kind == 0xB0)
            code = !host.controllerMapEditing() ? kMidiController : 0;
        else if (kind == 0xD0)
            code = !host.controllerMapEditing() ? kMidiChannelPressure : 0;
        else if (kind == 0xE0)
            code = kMidiPitchBend;
        else if (kind == 0xC0)
        {
            // Program changes bypass the queue and its timing.
            if (!host.controllerMapEditing() && !host.programChangesIgnored())
                host.requestProgramLoad(data1);
            continue;
        }
        if (code == 0)
            continue;

        MidiQueueEvent record;
        // Negative offsets count as 0, so the record is due at the first tick.
        record.delayFrames = std::clamp(event->deltaFrames, 0, kMaxDelayFrames);
        record.code = code;
        record.data1 = data1;
        record.data2 = data2;
        record.channel = static_cast<uint8_t>(channel);
        // A full queue drops the message; queueEvent counts it.
        queueEvent(record);
    }
    return 1;
}

bool KwMidiInput::queueEvent(const MidiQueueEvent& record)
{
    if (queueMidiEvent(queue, record))
        return true;
    ++dropped;
    return false;
}

bool KwMidiInput::takeAllNotesOffRequest()
{
    // A plain load first: the exchange is a locked instruction and a full barrier, which every tick would pay for
    // a rare request.
    return allNotesOffRequest.load(std::memory_order_relaxed) != 0 && allNotesOffRequest.exchange(0) != 0;
}

void KwMidiInput::applyDueEvents()
{
    // The state reader's all-notes-off comes before any message that arrived after its load.
    if (takeAllNotesOffRequest())
    {
        MidiQueueEvent allOff;
        allOff.code = kMidiAllNotesOff;
        allOff.data2 = 100;
        handleEvent(allOff);
    }
    // Only the head ages, because every later delay is a distance from the record before it.
    if (!queue.empty())
        queue.front().delayFrames -= kTickFrames;
    MidiQueueEvent due;
    while (popDueMidiEvent(queue, due))
        handleEvent(due);
}

int32_t KwMidiInput::noteSlotCount() const
{
    // At least 1, so that slots - 1 in the note handlers is a valid index.
    return std::max(1, truncClamp(systemInfo.voiceCount, 1, 1024));
}

const float* KwMidiInput::noteSlotNumbers() const
{
    return systemInfo.slotArrays[2];
}

const float* KwMidiInput::noteSlotPitches() const
{
    return systemInfo.slotArrays[3];
}

const float* KwMidiInput::noteSlotVelocities() const
{
    return systemInfo.slotArrays[4];
}

void KwMidiInput::handleEvent(const MidiQueueEvent& event)
{
    switch (event.code)
    {
    case kMidiNoteOn:
        handleNoteOn(event.data1, event.data2);
        return;
    case kMidiNoteOff:
        handleNoteOff(event.data1);
        return;
    case kMidiAllNotesOff:
        handleAllNotesOff();
        return;
    case kMidiController:
        handleController(event.data1, event.data2);
        return;
    case kMidiPitchBend:
        handlePitchBend(event.data2);
        return;
    case kMidiProgramChange:
        handleProgramChange(event.data1);
        return;
    case kMidiChannelPressure:
        handleChannelPressure(event.data1);
        return;
    default:
        return;
    }
}

void KwMidiInput::updateNoteGateAndPattern()
{
    setNoteGate(systemInfo.currentVelocity > 0.0f);
    host.followNoteGate();
    patternChoice.takeMidiNote(systemInfo.currentNote);
    host.applyPatternRow();
}

void KwMidiInput::handleNoteOn(int32_t data1, int32_t data2)
{
    if (!isDataByte(data1))
        return;
    const int32_t slots = noteSlotCount();
    float* numbers = slotNumbers(systemInfo);
    float* pitches = slotPitches(systemInfo);
    float* velocities = slotVelocities(systemInfo);
    // setNoteWritePosition stores any value, so it is held to the ring: with 8 slots, 12 gives
    // slot 7 and -3 gives 0.
    const int32_t slot = std::clamp(writePosition, 0, slots - 1);
    int32_t sounding = 0;
    // Counted before this note is written, so heldNotes is the number sounding before it.
    for (int32_t s = 0; s < slots; ++s)
        if (velocities[s] != 0.0f)
            ++sounding;
    systemInfo.heldNotes = static_cast<float>(sounding);
    // The start counter and firstNoteFlag mark a note that begins after silence.
    if (sounding == 0)
    {
        systemInfo.noteStartCounter += 0.125f;
        systemInfo.firstNoteFlag = 1.0f;
    }
    else
        systemInfo.firstNoteFlag = 0.0f;
    // The slot velocity divides by 128 and lastVelocity by 127: velocity 127 gives 0.9921875 here
    // and exactly 1.0 below.
    const float velocity = static_cast<float>(data2) / 128.0f;
    const float pitch = systemInfo.noteFrequency(static_cast<float>(data1 + 36));
    velocities[slot] = velocity;
    numbers[slot] = static_cast<float>(data1);
    pitches[slot] = pitch;
    systemInfo.currentVelocity = velocity;
    systemInfo.currentNote = static_cast<float>(data1);
    systemInfo.currentNotePitch = pitch;
    systemInfo.lastVelocity = static_cast<float>(data2) / 127.0f;
    systemInfo.noteSlotWord = static_cast<uint32_t>(slots);
    // Wraps the ring: with 4 slots, slot 3 sends the next note-on to 0.
    writePosition = slot + 1 >= slots ? 0 : slot + 1;
    updateNoteGateAndPattern();
}

void KwMidiInput::handleNoteOff(int32_t data1)
{
    if (!isDataByte(data1))
        return;
    // With the pedal down the off is only counted, at most kMaxDeferredNoteOffs per note.
    if (pedalDown)
    {
        deferredOffs[data1] = std::min(deferredOffs[data1] + 1, kMaxDeferredNoteOffs);
        return;
    }
    const int32_t slots = noteSlotCount();
    const float* numbers = slotNumbers(systemInfo);
    float* velocities = slotVelocities(systemInfo);
    // Every slot holding the note goes silent, so repeated note-ons of one note end with a single
    // off.
    for (int32_t s = 0; s < slots; ++s)
        if (numbers[s] == static_cast<float>(data1) && velocities[s] != 0.0f)
            velocities[s] = 0.0f;
    systemInfo.heldNotes = 0.0f;
    // The latest note still held takes over, wherever it lies in the ring.
    selectLatestHeldNote();
    updateNoteGateAndPattern();
}

void KwMidiInput::selectLatestHeldNote()
{
    systemInfo.firstNoteFlag = 0.0f;
    const int32_t length = noteSlotCount();
    // Clamped to length, not length - 1: at length the first loop scans the whole ring.
    const int32_t write = std::clamp(writePosition, 0, length);
    const float* numbers = slotNumbers(systemInfo);
    const float* velocities = slotVelocities(systemInfo);
    auto take = [&](int32_t slot)
    {
        if (velocities[slot] == 0.0f)
            return false;
        systemInfo.currentVelocity = velocities[slot];
        systemInfo.currentNote = numbers[slot];
        return true;
    };
    // Newest first: slots just behind the write position, then the end of the ring back to it.
    // With length 4 and write 1 the order is 0, 3, 2, 1.
    for (int32_t slot = write - 1; slot >= 0; --slot)
        if (take(slot))
            return;
    for (int32_t slot = length - 1; slot >= write; --slot)
        if (take(slot))
            return;
    systemInfo.currentVelocity = 0.0f;
    systemInfo.channelPressureValue = 0.0f;
}

void KwMidiInput::handleAllNotesOff()
{
    // Clears slot 0 and restarts the ring there.
    slotVelocities(systemInfo)[0] = 0.0f;
    slotNumbers(systemInfo)[0] = 0.0f;
    systemInfo.currentVelocity = 0.0f;
    systemInfo.channelPressureValue = 0.0f;
    writePosition = 0;
    updateNoteGateAndPattern();
}

void KwMidiInput::handleController(int32_t data1, int32_t data2)
{
    if (!isDataByte(data1))
        return;
    // When the map refuses the message, the pedal is not handled either.
    if (!host.applyControllerMap(data1, static_cast<float>(data2) / 127.0f))
        return;
    if (data1 == 64)
        handleSustainPedal(data2);
}

void KwMidiInput::handleSustainPedal(int32_t data2)
{
    // Values 64..127 press the pedal; 0..63 let it go.
    if (data2 > 63)
    {
        pedalDown = 1;
        return;
    }
    // Cleared before the replay, so each replayed off reaches the slots instead of being counted
    // again.
    pedalDown = 0;
    for (int32_t note = 0; note < 128; ++note)
    {
        while (deferredOffs[note] > 0)
        {
            --deferredOffs[note];
            MidiQueueEvent off;
            off.code = kMidiNoteOff;
            off.data1 = note;
            handleEvent(off);
        }
    }
}

void KwMidiInput::handlePitchBend(int32_t data2)
{
    // The two halves scale differently so that 0 gives -1.0, 64 gives 0 and 127 gives +1.0; only
    // the high data byte is used.
    systemInfo.pitchBend = data2 < 64 ? static_cast<float>(data2 - 64) / 64.0f : static_cast<float>(data2 - 64) / 63.0f;
}

void KwMidiInput::handleProgramChange(int32_t data1)
{
    if (!isDataByte(data1))
        return;
    systemInfo.programChangeValue = static_cast<float>(data1);
    // Inside a control tick the loader must not start: the rest of the block would run beside its reader.
    // The number waits as the pending program, and the next block starts the loader for it.
    host.deferProgramLoad(data1);
}

void KwMidiInput::handleChannelPressure(int32_t data1)
{
    // 0..127 becomes 0..1; the map gets it before it becomes the stored pressure.
    const float pressure = static_cast<float>(data1) / 127.0f;
    host.applyPressureMap(pressure);
    systemInfo.channelPressureValue = pressure;
}
