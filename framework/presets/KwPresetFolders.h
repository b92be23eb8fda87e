#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The settings behind the preset menus: the folder of each preset section, one 32-bit setting, and room for a
// user's preset file in the numbered sub-folders User1 .. User31 of a base folder. UI thread (and the plug-in's
// construction for readProductRegistryString); the settings store is the only shared state.

// Size of the folder buffers the callers of presetFolderForSection hand in (terminator included).
inline constexpr std::size_t kPresetFolderBufferSize = 1025;
inline constexpr int kUserPresetFolderCount = 31;
inline constexpr int kUserPresetFolderCapacity = 32;

// Writes the folder of the section ("presetpath<section>") into folder, which holds kPresetFolderBufferSize
// bytes. A missing value, one that is not a string, or one too long for the buffer (a cut folder names another
// folder) leaves folder as it was; the caller decides what that means.
void presetFolderForSection(char* folder, int section);

// Reads a 4-byte setting into value: true when it was read. A missing value, a shorter or a longer one answers
// false and leaves value as it was.
bool readProductRegistryString(const char* valueName, uint32_t* value);

// True when name can be a preset file's name inside a folder: not empty, not "." or "..", no '/' or '\', no
// control byte (NUL included). Extensions pass the same test.
bool isSafePresetName(const std::string& name);

// Finds the first user folder "<base>User<n>" (n = 1 .. 31) with fewer than 32 files, creating it when missing,
// where base is the string setting baseFolderValue. On success path = that folder, a separator, name, '.',
// extension. False, with path as it was, when the setting is missing, name or extension is unsafe, no folder can
// be used (a file in a folder's place or a folder that cannot be made is passed over) or all 31 are full.
bool userPresetName(std::string& path, const char* extension, const std::string& name, const char* baseFolderValue);
