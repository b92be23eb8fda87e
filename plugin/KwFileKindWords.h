#pragma once

#include "framework/data/KwFileKind.h"

#include <cstdint>
#include <string>
#include <vector>

// The file-kind detector with this plug-in's records, and the words every refusal uses for a kind: the host's
// refusal lines and the editor's refusal boxes name a file the same way.

// The lane section (1..14) whose presets store the record, 0 for none.
int kwRecordSection(int32_t recordNumber);
// The kind of the bytes, a lane preset's section told by its records.
KwFileKind kwPluginFileKind(const std::vector<uint8_t>& bytes);
// "a Delay section preset", "an X-Loop section preset"; "a section preset" for no known section.
std::string kwSectionPresetWords(int section);
// What a file of the kind is: "a WAV audio file", "a MIDI controller map", "a program or saved state", "a Delay
// section preset" ...; empty for a kind the bytes do not show beyond doubt.
std::string kwFileKindWords(const KwFileKind& kind);
