#pragma once

#include <cstdint>

class KwUniClient;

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

// UI thread. Appends the tag to tag list `list` with the audio thread held; false (nothing changed, the hold let
// go) when there is no such list or the audio thread did not leave its process in time.
bool addLearnTarget(KwUniClient& client, int32_t list, int32_t tag);
// Any thread. The value bound to the section-0 record numbered `recordNumber`; 0.0 when there is none.
float recordValue(KwUniClient& client, int32_t recordNumber);
// Any thread. True when tag list `list` exists and holds the tag.
bool recordListHasTag(KwUniClient& client, int32_t list, int32_t tag);
// UI thread. Sets MIDI option 0 or 1 (other options are ignored): the settings value when `store` is set, every
// option control of that option, then the option's own value in the plug-in object.
void setMidiOption(KwUniClient& client, uint32_t option, int32_t value, bool store);
