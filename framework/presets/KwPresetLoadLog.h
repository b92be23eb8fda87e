#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KwChunk;

// What a batch run over the preset folders finds: a log with one line per problem file and per preset that missed
// referenced files, the referenced files that loaded presets missed and used (one entry per occurrence), and the
// tempo of the last preset the load callback saw. Process-wide; UI thread only, one batch run at a time.
extern std::string presetLoadLog;
extern std::vector<std::string> missingPresetFiles;
extern std::vector<std::string> usedPresetFiles;
extern float lastLoadedPresetTempo;

// Empties the log and both lists (the start of every batch run).
void resetPresetLoadLog();

// The load callback of a batch run: takes the chunk's header tempo, logs the chunk's missing files under its
// source path, and collects its used files.
void appendLog(const KwChunk& chunk);

// printf-style into a text of any length (one pass for results under 128 characters, two otherwise).
void formatToString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr const char* kConsistencyReportName = "Consistency.txt";

// Sorts the two lists and strips repeated entries in place, then writes the report into the desktop folder,
// replacing an older one through KwFileWriter (a link at its name is replaced, never written through). No desktop
// folder, or one where the file cannot be made: nothing is written, a message says so ("writing PATH failed:
// REASON"), and the answer is false.
bool writeConsistencyReport();
// The report's text for the lists and log as they are (the lists sorted and de-duplicated first).
std::string consistencyReportText();
