#pragma once

#include "plugin/KwMidiTypes.h"

#include <atomic>
#include <cstdint>

class AudioEffect;

// Controller-map edits the editor's MIDI-learn menu makes, and the lookup that names a control's controller.
//
// Every operation on the plug-in reaches the controller lists only with the audio thread held off (the plug-in's
// audio hand-over, bounded by kCcMapHoldWaitMs) and ccMapEditFlag raised, so that the MIDI handler never walks or
// appends to a list that is being edited or read here. When the audio thread does not leave its block process in
// time nothing is changed (or read) and false (or -1) is answered. UI thread.

// What the controller-map edits and files reach of the plug-in: the map, its edit flag, the audio hand-over and
// the plug-in object the file dialogs belong to.
struct KwCcMapHost
{
    virtual ~KwCcMapHost() = default;
    // The map the MIDI handler reads and learns into.
    virtual CcMap& ccMap() = 0;
    // Up while the lists are edited or read off the audio thread; the MIDI handler drops messages meanwhile.
    virtual std::atomic<uint8_t>& ccMapEditFlag() = 0;
    // Holds the audio thread off, waiting at most timeoutMs for it to leave its block process; false (nothing
    // held) when it did not. Every successful hold is let go by releaseAudio.
    virtual bool holdAudio(int timeoutMs) = 0;
    virtual void releaseAudio() = 0;
    virtual AudioEffect* dialogOwner() = 0;
};

// Plain list edits on a map the caller owns or holds. Entries are 16-bit; they match a 32-bit argument after sign
// extension. The lists keep their order; erasing moves the later entries up.
// Removes every (tag, sub) entry of all 128 controller lists, duplicates included.
void eraseCcPair(CcMap& map, int32_t tag, int32_t sub);
// Removes every entry of the tag, whatever its sub-index, from all 128 controller lists.
void eraseCcTag(CcMap& map, int32_t tag);
// Removes the first channel-pressure entry of the tag (its sub-index is not compared); false when there is none.
bool eraseFirstPressureOfTag(CcMap& map, int32_t tag);
// The lowest controller number whose list holds (tag, sub); -1 for none.
int32_t firstCcController(const CcMap& map, int32_t tag, int32_t sub);

// Removes every (tag, sub) assignment from the controller lists; pressure entries and the learn target stay.
bool removeCcAssignment(KwCcMapHost& host, int32_t tag, int32_t sub);
// Removes every assignment of the tag from the controller lists; pressure entries and the learn target stay.
bool removeCcAssignmentsOfTag(KwCcMapHost& host, int32_t tag);
// The clear entry of the learn menu: with sub 0 or more the pair's controller assignments, with a negative sub
// every assignment of the tag, and then the tag's first channel-pressure assignment, all in one hold.
bool removeCcAssignments(KwCcMapHost& host, int32_t tag, int32_t sub);
// The learn entry: removes the pair's controller assignments and makes the pair the learn target, in one hold,
// so that the audio thread cannot bind the new target before the old bindings are gone (and lose it to them).
bool learnCcAssignment(KwCcMapHost& host, int32_t tag, int32_t sub);
// UI thread. A copy of the whole map taken in one hold, for a file save: the audio thread's learned appends cannot
// land in the middle of it. false (the copy untouched) when the audio thread did not leave in time.
bool copyCcMap(KwCcMapHost& host, CcMap& copy);
// The controller the learn menu names: the lowest controller number bound to (tag, sub), read in one hold; -1
// when the pair has none, kCcLookupBusy when the audio thread did not leave in time.
inline constexpr int32_t kCcLookupBusy = -2;
int32_t findCcController(KwCcMapHost& host, int32_t tag, int32_t sub);
