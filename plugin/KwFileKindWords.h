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

// The first bytes of the file at path, at most maxBytes; empty for an empty or unreadable file.
std::vector<uint8_t> kwFileStart(const std::string& path, std::size_t maxBytes);
// The line that refuses a file of another kind than the one wanted, naming the file by its name: "song.wav is a WAV
// audio file, not a preset", "x.kwe is an empty file, not a MIDI controller map". Empty when the bytes show no kind
// beyond doubt (the reader then says why it refuses them) or are of the kind wanted.
std::string kwOtherKindLine(const std::string& path, const std::vector<uint8_t>& bytes, KwFileKindId wanted,
                            const std::string& wantedWords, int section = -1);
