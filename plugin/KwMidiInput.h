#pragma once

#include "plugin/KwMidiTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class KwSystemInfo;
struct KwPatternChoice;
struct VstEvents;

// What the MIDI input asks of the rest of the plug-in. The audio thread calls every operation, once per message
// or note, never per frame.
struct KwMidiInputHost
{
    // audio thread: true while the controller map is being edited (or frozen by a state save)
    virtual bool controllerMapEditing() const = 0;
    // audio thread: learns into controller `controller`'s list of the map and sets every engine index it names to
    // `value`; false (nothing done) while the map is being edited, and the message is then dropped whole
    virtual bool applyControllerMap(int32_t controller, float value) = 0;
    // audio thread: the same for channel pressure and the map's extra list; nothing while the map is edited
    virtual void applyPressureMap(float pressure) = 0;
    // audio thread: the setting "ignorePrgChange" is on
    virtual bool programChangesIgnored() const = 0;
    // audio thread: a program change from the host's event list wakes the loader
    virtual void requestProgramLoad(int32_t program) = 0;
    // audio thread: a program change applied inside a control tick waits as the pending program for the next block
    virtual void deferProgramLoad(int32_t program) = 0;
    // audio thread: the note gate changed: the free-running step rate and the transport gate follow it
    virtual void followNoteGate() = 0;
    // audio thread: the current pattern from the keys or MIDI, then every lane's row
    virtual void applyPatternRow() = 0;

  protected:
    ~KwMidiInputHost() = default;
};

// The MIDI input of one instance: the queue of timed records, the note ring (its slots are the audio context's
// slot arrays 2, 3 and 4: numbers, pitches, velocities), the sustain pedal with its deferred note-offs, the note
// gate the held notes open, and the all-notes-off request. The audio thread owns all of it; only the all-notes-off
// request is raised from any thread (the state reader after a load), and the timing preparation sets the gate on
// the host thread while the audio thread is held.
class KwMidiInput
{
  public:
    static constexpr int kQueueCapacity = 256;
    // Frames by which every control tick ages the first queued record.
    static constexpr int32_t kTickFrames = 64;
    // Frame offsets beyond this are taken as this: a wild offset would keep its record queued for hours.
    static constexpr int32_t kMaxDelayFrames = 1 << 16;
    // Note-offs deferred per note while the sustain pedal is down; more repeat the same release to no effect.
    static constexpr int32_t kMaxDeferredNoteOffs = 16;

    // The queue is reserved here, so that queueing on the audio thread never allocates. The note values live in
    // systemInfo, where the effects read them; MIDI notes propose patterns to patternChoice.
    KwMidiInput(KwMidiInputHost& host, KwSystemInfo& systemInfo, KwPatternChoice& patternChoice);
    KwMidiInput(const KwMidiInput&) = delete;
    KwMidiInput& operator=(const KwMidiInput&) = delete;

    // audio thread, before the block's process call: queues the block's MIDI messages (program changes go to the
    // loader at once); answers 1
    int32_t processEvents(const VstEvents* events);
    // audio thread: inserts a record whose delay is its frame offset in the block; false (counted as dropped) when
    // the queue is full
    bool queueEvent(const MidiQueueEvent& record);
    // audio thread, once per control tick: the state reader's all-notes-off first, then ages the first queued record
    // by kTickFrames and applies every record that has fallen due
    void applyDueEvents();
    // audio thread: applies one due record
    void handleEvent(const MidiQueueEvent& event);
    // audio thread, after a note left the ring: the newest held note before the write position, else the newest
    // after it, becomes the current note; with none the current velocity and the channel pressure become 0
    void selectLatestHeldNote();

    // any thread: the next control tick applies an all-notes-off record (the state reader after a load)
    void requestAllNotesOff() { allNotesOffRequest.store(1); }
    // audio thread: takes the request; true when there was one
    bool takeAllNotesOffRequest();

    // The note gate the held notes open (the transport runs by MIDI with it), and its complement. Audio thread,
    // or the host thread with the audio thread held (construction, timing preparation).
    float noteGate() const { return gate; }
    float noteGateOff() const { return gateOff; }
    void setNoteGate(bool open)
    {
        gate = open ? 1.0f : 0.0f;
        gateOff = open ? 0.0f : 1.0f;
    }

    // The note ring: the audio context allocates its slot arrays for voiceCount slots, at least one.
    int32_t noteSlotCount() const;
    const float* noteSlotNumbers() const;
    const float* noteSlotPitches() const;
    const float* noteSlotVelocities() const;
    // The slot the next note-on takes.
    int32_t noteWritePosition() const { return writePosition; }
    // The engine's owner: moves the next note-on's slot (a damaged position is held to the ring when read).
    void setNoteWritePosition(int32_t position) { writePosition = position; }

    // Readers of the queue and the pedal for the owner of the audio thread's state (tests, the fuzz target).
    std::size_t queuedCount() const { return queue.size(); }
    std::size_t queueCapacity() const { return queue.capacity(); }
    // Record `position` (below queuedCount()); its delay is the distance to the record before it.
    const MidiQueueEvent& queued(std::size_t position) const { return queue[position]; }
    // Records dropped because the queue was full.
    uint32_t droppedEvents() const { return dropped; }
    bool sustainPedalDown() const { return pedalDown != 0; }
    // Note-offs of `note` (0..127) waiting for the pedal's release.
    int32_t deferredNoteOffs(int32_t note) const { return deferredOffs[note]; }

  private:
    void handleNoteOn(int32_t data1, int32_t data2);
    void handleNoteOff(int32_t data1);
    void handleAllNotesOff();
    void handleController(int32_t data1, int32_t data2);
    // Controller 64: holds note-offs while down, applies the held ones when let go.
    void handleSustainPedal(int32_t data2);
    void handlePitchBend(int32_t data2);
    void handleProgramChange(int32_t data1);
    void handleChannelPressure(int32_t data1);
    // The note gate and the pattern row that follow every change of the current note.
    void updateNoteGateAndPattern();

    KwMidiInputHost& host;
    KwSystemInfo& systemInfo;
    KwPatternChoice& patternChoice;
    std::vector<MidiQueueEvent> queue;
    int32_t writePosition = 0;
    uint8_t pedalDown = 0;
    int32_t deferredOffs[128] = {};
    float gate = 0.0f;
    float gateOff = 1.0f;
    std::atomic<uint8_t> allNotesOffRequest{0};
    uint32_t dropped = 0;
};
