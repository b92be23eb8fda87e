#pragma once

#include "framework/core/KwShared.h"

#include <cstdint>
#include <vector>

class KwParamRecord;
class KwSystemInfo;

// The editor's side of MIDI control: tag lists extended under the audio hold, lookups on the tag-list records,
// the two persistent MIDI options.

// Record numbers of tag lists: list n is the section-0 record numbered kTagListRecordBase + n.
inline constexpr int32_t kTagListRecordBase = 10000;
// Bound of the wait for the audio thread to leave its block process when the controller map or a tag list
// changes: 499 sleeps of 1 ms.
inline constexpr int kCcMapHoldWaitMs = 499;

// The two MIDI options and their settings values.
inline constexpr uint32_t kMidiOptionIgnoreProgramChange = 0;
inline constexpr uint32_t kMidiOptionCcMapRecallIsolate = 1;
inline constexpr const char* kMidiOptionNames[2] = {"ignorePrgChange", "CC Map Recall isolate"};

// What the editor's MIDI control reaches of the plug-in: the records of a preset section, the audio hand-over and
// the values of the two MIDI options.
struct KwMidiControlHost
{
    virtual ~KwMidiControlHost() = default;
    // Any thread. The records of a preset section, in section order.
    virtual const std::vector<KwParamRecord*>& sectionRecordList(int section) = 0;
    // UI thread. Holds the audio thread off, waiting at most timeoutMs for it to leave its block process; false
    // (nothing held) when it did not. Every successful hold is let go by releaseAudio.
    virtual bool holdAudio(int timeoutMs) = 0;
    virtual void releaseAudio() = 0;
    // Any thread. The option values the MIDI handler reads (kMidiOptionIgnoreProgramChange and
    // kMidiOptionCcMapRecallIsolate).
    virtual KwShared<float>& ignoreProgramChangeValue() = 0;
    virtual KwShared<float>& ccMapRecallIsolateValue() = 0;
};

// UI thread. Appends the tag to tag list `list` with the audio thread held; false (nothing changed, the hold let
// go) when there is no such list or the audio thread did not leave its process in time.
bool addLearnTarget(KwMidiControlHost& host, int32_t list, int32_t tag);
// Any thread. The value bound to the section-0 record numbered `recordNumber`; 0.0 when there is none.
float recordValue(KwMidiControlHost& host, int32_t recordNumber);
// Any thread. True when tag list `list` exists and holds the tag.
bool recordListHasTag(KwMidiControlHost& host, int32_t list, int32_t tag);
// UI thread. Sets MIDI option 0 or 1 (other options are ignored): the settings value when `store` is set, every
// option control of that option, then the option's own value in the plug-in object.
void setMidiOption(KwMidiControlHost& host, uint32_t option, int32_t value, bool store);
