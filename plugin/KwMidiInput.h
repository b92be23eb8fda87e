#pragma once

#include "plugin/KwMidiTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The MIDI input of one instance: the queue of timed records, the note slot write position, the sustain pedal
// with its deferred note-offs, and the all-notes-off request. The audio thread owns all of it; only the
// all-notes-off request is raised from any thread (the state reader after a load).
struct KwMidiInput
{
    static constexpr int kQueueCapacity = 256;
    // Frames by which every control tick ages the first queued record.
    static constexpr int32_t kTickFrames = 64;
    // Frame offsets beyond this are taken as this: a wild offset would keep its record queued for hours.
    static constexpr int32_t kMaxDelayFrames = 1 << 16;
    // Note-offs deferred per note while the sustain pedal is down; more repeat the same release to no effect.
    static constexpr int32_t kMaxDeferredNoteOffs = 16;

    // Reserved here, so that queueing on the audio thread never allocates.
    KwMidiInput() { queue.reserve(kQueueCapacity); }

    std::vector<MidiQueueEvent> queue;
    int32_t noteWritePosition = 0;
    uint8_t sustainPedalDown = 0;
    int32_t deferredNoteOffs[128] = {};
    std::atomic<uint8_t> allNotesOffRequest{0};
    // Records dropped because the queue was full.
    uint32_t droppedEvents = 0;
};
