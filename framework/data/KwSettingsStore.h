#pragma once

#include "platform/win/KwRegistry.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The product's key of the per-user settings store, and the small operations that read or write one value of it.
inline constexpr const char* settingsKey = "Software\\Kestrelvane\\Stepweave";

// String reads go through a buffer of this size; values of kSettingStringSize bytes or more read as missing.
inline constexpr std::size_t kSettingStringSize = 1025;

// Opens the product's key, creating it when missing; null when the store cannot be opened.
HKEY openSettingsKey();

// Any thread but the audio thread. Reads a string value into out, which must hold kSettingStringSize bytes; false (and
// out untouched) when the key cannot be opened or the value is missing, too long or not a string.
bool readRegistryString(const char* name, char* out);
// The same read on a key the caller holds open; false for a null key.
// Folder values ("presetpath<N>", "presetsavepath<N>", "cc savepath", "audiofilepath", "contentpath") that are
// relative come back under the content folder: "contentpath" when absolute, else the product's data folder
// ($XDG_DATA_HOME/Kestrelvane/Stepweave/), which is made when missing.
bool readSettingString(HKEY key, const char* name, char* out);
// Writes a DWORD value; false when the key cannot be opened or the value cannot be written.
bool writeSettingInt(const char* name, std::uint32_t value);
// A DWORD value; 0 when the key cannot be opened or the value is missing or not a DWORD.
std::uint32_t readSettingInt(const char* name);
// Writes a string value, or deletes the value when text is empty or null; false when the change failed.
bool writeRegistryValue(const char* name, const char* text);

// What the set-up needs of a preset section.
struct KwSettingsSection
{
    const char* name;
    const char* folderName;
    int id;
    bool usesNamedValues;     // value names are the section's name and name + "save"
    bool writesNamedDefaults; // with named values: write defaults when the value named after the section is missing
    bool userSaveSubfolder;   // the save folder gets the subfolder "User"
};

// An option switch of the editor: which option it shows and the float it is bound to.
struct KwSettingsOptionControl
{
    int optionIndex; // 0 "ignorePrgChange", 1 "CC Map Recall isolate"
    float* boundValue;
};

// The values of the two DWORD options as the set-up read them.
struct KwSettingsOptions
{
    float ignoreProgramChangeValue = 0.0f;
    float ccMapRecallIsolateValue = 0.0f;
};

// Host thread (construction). Repairs the installation path, writes the first-use defaults, stores the DWORD options in
// the option controls' bound floats and answers them, and makes sure "presetpath0" exists. Failures are silent:
// reads count as missing and writes are skipped.
KwSettingsOptions initSettingsStore(std::span<const KwSettingsSection> sections,
                                    std::span<const KwSettingsOptionControl> optionControls);

// The installation path written when "installpath" is missing: the product's data folder with a trailing '/'.
std::string defaultInstallPath();
