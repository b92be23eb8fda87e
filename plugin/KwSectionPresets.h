#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class KwChunk;
class KwUniClient;
struct KwPresetRecord;

// Section preset files: saving the state of one section (0 the whole program, 1..14 a lane) to a file, loading a
// file back into its section, stepping through the files of a section's folder, and keeping the plug-in's record of
// where each section came from and the program bank in step. UI thread only.

// Called after a load applied its content (the batch tools read the chunk's header and file lists).
using KwSectionLoadCallback = std::function<void(KwChunk&)>;

// Longest path a load or a step handles; longer ones are refused.
inline constexpr std::size_t kSectionPresetPathSize = 2048;

// Makes the save folders ("presetsavepath<id>") of every preset section that are missing, so that the program
// menu's "User" category and the lanes' folders are there from the first use on. Set-up thread.
void makePresetSaveFolders(const KwUniClient& client);

// Saves the section to path, or through the save dialog when path is null. extension (default "kwe") and label
// name the dialog's file type; a description record is written after the header. True when the file was written.
bool saveSectionPreset(KwUniClient& client, const char* path, int32_t section, const char* extension,
                       const char* fileTypeLabel, KwPresetRecord* description);

// Loads the file at path, or the one the open dialog returns when path is null, into the section. True when the
// file's content was applied; a refused file changes neither the engine nor the section's name, path and folder,
// and the callback is not called.
bool loadSectionPreset(KwUniClient& client, const char* path, int32_t section, const char* extension,
                       const KwSectionLoadCallback& callback = {});

// Load the next or previous file of the section's preset folder ("presetpath<id>"), in natural name order,
// wrapping at either end. True when a file was loaded.
bool nextSectionPreset(KwUniClient& client, int32_t section);
bool previousSectionPreset(KwUniClient& client, int32_t section);
