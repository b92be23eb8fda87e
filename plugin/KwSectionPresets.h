#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class AudioEffect;
class KwChunk;
struct KwPresetRecord;
struct KwSectionPresetState;

// Section preset files: saving the state of one section (0 the whole program, 1..14 a lane) to a file, loading a
// file back into its section, stepping through the files of a section's folder, and keeping the plug-in's record of
// where each section came from and the program bank in step. UI thread only.

// What the section preset files reach of the plug-in: its preset-file state, the state reader and writer, the
// program bank position and number, and the display. UI thread.
struct KwSectionPresetHost
{
    virtual ~KwSectionPresetHost() = default;
    // The section descriptors, the name, path and folder of each section's preset, the program bank.
    virtual KwSectionPresetState& presetFiles() = 0;
    // The state writer's two passes of a section into `chunk`, and the state reader: true when the chunk was
    // applied (a refused one changes nothing).
    virtual void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) = 0;
    virtual bool applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                                  bool updateFolders) = 0;
    // While true a program change is being loaded and preset file loads stand aside.
    virtual bool programLoadInProgress() = 0;
    // Waits, a few seconds at most, while a program change is being loaded: false when one still is.
    virtual bool waitForProgramLoad() = 0;
    // The program bank entry the program menu shows, and the program number within it (nothing is loaded).
    virtual void setProgramBankPosition(int64_t position) = 0;
    virtual void setProgramNumber(int32_t program) = 0;
    // Tells the host and the editor that names and values changed.
    virtual void updateDisplay() = 0;
    // The plug-in object the file dialogs belong to.
    virtual AudioEffect* dialogOwner() = 0;
};

// Called after a load applied its content (the batch tools read the chunk's header and file lists).
using KwSectionLoadCallback = std::function<void(KwChunk&)>;

// Longest path a load or a step handles; longer ones are refused.
inline constexpr std::size_t kSectionPresetPathSize = 2048;

// Makes the save folders ("presetsavepath<id>") of every preset section and the controller maps' ("cc savepath")
// that are missing, so that the program menu's "User" category, the lanes' folders and the maps' folder are there
// from the first use on. Set-up thread.
void makePresetSaveFolders(const KwSectionPresetState& files);
// Set-up thread, before the settings set-up: a "presetpath0" that a damaged settings file lost, or that is no
// folder name (a NUL byte in it, not a string, too long), goes back to its first-use default, the program section's
// folder under the content folder. The set-up's own repair would name the installation folder, whose lane folders
// and CC Maps the program menu would then list as categories.
void repairProgramFolderSetting(const KwSectionPresetState& files);
// Makes the folder a settings value names, when it is an absolute POSIX folder that is missing. UI or set-up thread.
void makeSaveFolder(const char* valueName);

// Saves the section to path, or through the save dialog when path is null. extension (default "kwe") and label
// name the dialog's file type; a description record is written after the header. True when the file was written.
bool saveSectionPreset(KwSectionPresetHost& host, const char* path, int32_t section, const char* extension,
                       const char* fileTypeLabel, KwPresetRecord* description);

// Loads the file at path, or the one the open dialog returns when path is null, into the section. True when the
// file's content was applied; a refused file changes neither the engine nor the section's name, path and folder,
// and the callback is not called.
bool loadSectionPreset(KwSectionPresetHost& host, const char* path, int32_t section, const char* extension,
                       const KwSectionLoadCallback& callback = {});

// Load the next or previous file of the section's preset folder ("presetpath<id>"), in natural name order,
// wrapping at either end; dot files (a save's temporary file among them) are no presets. A program change being
// loaded is waited for; one that goes on loading is said, and nothing is stepped. True when a file was loaded.
bool nextSectionPreset(KwSectionPresetHost& host, int32_t section);
bool previousSectionPreset(KwSectionPresetHost& host, int32_t section);
