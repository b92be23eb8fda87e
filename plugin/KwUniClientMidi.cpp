#include "plugin/KwMidiControl.h"
#include "plugin/KwUniClient.h"

#include <algorithm>

// MIDI input: the host's event list becomes a time-ordered queue that the block process ages and applies at every
// control tick. Everything here runs on the audio thread and allocates nothing: the queue and the learn lists
// work inside the capacity reserved at construction.

bool queueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent record)
{
    if (queue.size() >= queue.capacity())
        return false;
    std::size_t at = 0;
    while (at < queue.size() && record.delayFrames >= queue[at].delayFrames)
    {
        record.delayFrames -= queue[at].delayFrames;
        ++at;
    }
    if (at < queue.size())
        queue[at].delayFrames -= record.delayFrames;
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), record);
    return true;
}

bool popDueMidiEvent(std::vector<MidiQueueEvent>& queue, MidiQueueEvent& out)
{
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
} // namespace

VstInt32 KwUniClient::processEvents(VstEvents* events)
{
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
        const int32_t status = static_cast<uint8_t>(message->midiData[0]);
        const int32_t data1 = static_cast<signed char>(message->midiData[1]);
        const int32_t data2 = static_cast<signed char>(message->midiData[2]);
        // Data bytes of 128 and more (negative as signed bytes) are no MIDI: such a message is dropped whole, so
        // no note or controller number outside 0..127 reaches a slot or a counter.
        if (!isDataByte(data1) || !isDataByte(data2))
            continue;
        int32_t kind = status & 0xF0;
        const int32_t channel = status & 0x0F;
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
            code = ccMapEditFlag.load() == 0 ? kMidiController : 0;
        else if (kind == 0xD0)
            code = ccMapEditFlag.load() == 0 ? kMidiChannelPressure : 0;
        else if (kind == 0xE0)
            code = kMidiPitchBend;
        else if (kind == 0xC0)
        {
            if (ccMapEditFlag.load() == 0 && ignoreProgramChangeValue.load() == 0.0f)
                requestProgramLoad(data1);
            continue;
        }
        if (code == 0)
            continue;

        MidiQueueEvent record;
        record.delayFrames = std::clamp(event->deltaFrames, 0, KwMidiInput::kMaxDelayFrames);
        record.code = code;
        record.data1 = data1;
        record.data2 = data2;
        record.channel = static_cast<uint8_t>(channel);
        if (!queueMidiEvent(midi.queue, record))
            ++midi.droppedEvents;
    }
    return 1;
}

void KwUniClient::applyDueMidiEvents()
{
    // The state reader's all-notes-off comes before any message that arrived after its load. A plain load first:
    // the exchange is a locked instruction and a full barrier, which every tick would pay for a rare request.
    if (midi.allNotesOffRequest.load(std::memory_order_relaxed) != 0 && midi.allNotesOffRequest.exchange(0) != 0)
    {
        MidiQueueEvent allOff;
        allOff.code = kMidiAllNotesOff;
        allOff.data2 = 100;
        handleMidiEvent(allOff);
    }
    if (!midi.queue.empty())
        midi.queue.front().delayFrames -= KwMidiInput::kTickFrames;
    MidiQueueEvent due;
    while (popDueMidiEvent(midi.queue, due))
        handleMidiEvent(due);
}

int32_t KwUniClient::noteSlotCount() const
{
    // The audio context allocates its slot arrays for voiceCount slots, at least one.
    return std::max(1, truncClamp(systemInfo.voiceCount, 1, 1024));
}

void KwUniClient::handleMidiEvent(const MidiQueueEvent& event)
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

void KwUniClient::updateNoteGateAndPattern()
{
    noteGate = systemInfo.currentVelocity > 0.0f ? 1.0f : 0.0f;
    noteGateOff = noteGate == 0.0f ? 1.0f : 0.0f;
    transport.followNoteGate();
    updateTransportGate();
    patternSelect.midiPattern =
        static_cast<float>(static_cast<uint32_t>(truncClamp(systemInfo.currentNote, 0, 127)) % 12u);
    applyPatternRow();
}

void KwUniClient::handleNoteOn(int32_t data1, int32_t data2)
{
    if (!isDataByte(data1))
        return;
    const int32_t slots = noteSlotCount();
    float* numbers = noteSlotNumbers();
    float* pitches = noteSlotPitches();
    float* velocities = noteSlotVelocities();
    const int32_t slot = std::clamp(midi.noteWritePosition, 0, slots - 1);
    int32_t sounding = 0;
    for (int32_t s = 0; s < slots; ++s)
        if (velocities[s] != 0.0f)
            ++sounding;
    soundingNoteCount() = static_cast<float>(sounding);
    if (sounding == 0)
    {
        noteStartCounter() += 0.125f;
        firstNoteFlag() = 1.0f;
    }
    else
        firstNoteFlag() = 0.0f;
    const float velocity = static_cast<float>(data2) / 128.0f;
    const float pitch = systemInfo.noteFrequency(static_cast<float>(data1 + 36));
    velocities[slot] = velocity;
    numbers[slot] = static_cast<float>(data1);
    pitches[slot] = pitch;
    systemInfo.currentVelocity = velocity;
    systemInfo.currentNote = static_cast<float>(data1);
    currentNotePitch() = pitch;
    systemInfo.lastVelocity = static_cast<float>(data2) / 127.0f;
    systemInfo.noteSlotWord = static_cast<uint32_t>(slots);
    midi.noteWritePosition = slot + 1 >= slots ? 0 : slot + 1;
    updateNoteGateAndPattern();
}

void KwUniClient::handleNoteOff(int32_t data1)
{
    if (!isDataByte(data1))
        return;
    if (midi.sustainPedalDown)
    {
        midi.deferredNoteOffs[data1] = std::min(midi.deferredNoteOffs[data1] + 1, KwMidiInput::kMaxDeferredNoteOffs);
        return;
    }
    const int32_t slots = noteSlotCount();
    float* numbers = noteSlotNumbers();
    float* velocities = noteSlotVelocities();
    for (int32_t s = 0; s < slots; ++s)
        if (numbers[s] == static_cast<float>(data1) && velocities[s] != 0.0f)
            velocities[s] = 0.0f;
    soundingNoteCount() = 0.0f;
    // The latest note still held takes over, wherever it lies in the ring.
    selectLatestHeldNote(systemInfo, slots, midi.noteWritePosition);
    updateNoteGateAndPattern();
}

void KwUniClient::handleAllNotesOff()
{
    noteSlotVelocities()[0] = 0.0f;
    noteSlotNumbers()[0] = 0.0f;
    systemInfo.currentVelocity = 0.0f;
    channelPressureValue() = 0.0f;
    midi.noteWritePosition = 0;
    updateNoteGateAndPattern();
}

void KwUniClient::handleController(int32_t data1, int32_t data2)
{
    if (!isDataByte(data1))
        return;
    // Announce the visit before looking at the edit flag: a state save raises the flag first and then waits for
    // the visit to end, so one of the two always sees the other.
    ccMapVisit.store(1);
    if (ccMapEditFlag.load() != 0)
    {
        ccMapVisit.store(0);
        return;
    }
    const float value = static_cast<float>(data2) / 127.0f;
    std::vector<CcAssignment>& slot = ccMap.slots[data1];
    CcAssignment learned;
    // A list at its reserved capacity takes no learned entry: growing it here would allocate.
    if (ccMap.takeLearnTarget(learned) && slot.size() < slot.capacity())
    {
        slot.push_back(learned);
        ccMap.changeCount.fetch_add(1);
    }
    for (std::size_t k = 0; k < slot.size(); ++k)
        setParameter(slot[k].tag, value);
    ccMapVisit.store(0);
    if (data1 == 64)
        handleSustainPedal(data2);
}

void KwUniClient::handleSustainPedal(int32_t data2)
{
    if (data2 > 63)
    {
        midi.sustainPedalDown = 1;
        return;
    }
    midi.sustainPedalDown = 0;
    for (int32_t note = 0; note < 128; ++note)
    {
        while (midi.deferredNoteOffs[note] > 0)
        {
            --midi.deferredNoteOffs[note];
            MidiQueueEvent off;
            off.code = kMidiNoteOff;
            off.data1 = note;
            handleMidiEvent(off);
        }
    }
}

void KwUniClient::handlePitchBend(int32_t data2)
{
    systemInfo.pitchBend = data2 < 64 ? static_cast<float>(data2 - 64) / 64.0f : static_cast<float>(data2 - 64) / 63.0f;
}

void KwUniClient::handleProgramChange(int32_t data1)
{
    if (!isDataByte(data1))
        return;
    programChangeValue() = static_cast<float>(data1);
    // Inside a control tick the loader must not start: the rest of the block would run beside its reader.
    // The number waits as the pending program, and the next block starts the loader for it.
    loader.pendingProgram.exchange(data1);
}

void KwUniClient::handleChannelPressure(int32_t data1)
{
    const float pressure = static_cast<float>(data1) / 127.0f;
    ccMapVisit.store(1); // as in handleController
    if (ccMapEditFlag.load() == 0)
    {
        CcAssignment learned;
        if (ccMap.takeLearnTarget(learned) && ccMap.extra.size() < ccMap.extra.capacity())
            ccMap.extra.push_back(learned);
        for (std::size_t k = 0; k < ccMap.extra.size(); ++k)
            setParameter(ccMap.extra[k].tag, pressure);
    }
    ccMapVisit.store(0);
    channelPressureValue() = pressure;
}
