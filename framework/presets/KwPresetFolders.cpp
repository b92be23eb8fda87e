/*
 * Reads preset-related settings and picks a place for a user's new preset. Section folders and
 * 32-bit values come from the settings store, and file names are checked before they become part
 * of a path. A user preset goes into the first "User<n>" folder under a base folder that exists,
 * or can be made, and has room.
 */
#include "framework/presets/KwPresetFolders.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileUtilities.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

void presetFolderForSection(char* folder, int section)
{
    if (!folder)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "presetpath%d", section);
    char text[kPresetFolderBufferSize];
    // readRegistryString refuses a value that does not fit 1024 characters and a terminator, so nothing is cut.
    if (!readRegistryString(name, text))
        return;
    // The last byte is forced to a terminator so that strlen stays inside the buffer whatever was
    // read.
    text[kPresetFolderBufferSize - 1] = '\0';
    std::memcpy(folder, text, std::strlen(text) + 1);
}

bool readProductRegistryString(const char* valueName, uint32_t* value)
{
    if (!valueName || !value)
        return false;
    KwRegistryKeyHolder key(openSettingsKey());
    if (!key.key)
        return false;
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes;
    DWORD type = 0;
    // Only a whole 32-bit value is taken: a shorter one would leave stale high bytes in value.
    if (RegQueryValueExA(key.key, valueName, &type, bytes, &size) != ERROR_SUCCESS || size != sizeof bytes)
        return false;
    *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool isSafePresetName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Bytes from 0x80 up pass, so names in UTF-8 are kept.
    for (char c : name)
        if (isPathSeparator(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool userPresetName(std::string& path, const char* extension, const std::string& name, const char* baseFolderValue)
{
    if (!extension || !baseFolderValue || !isSafePresetName(name) || !isSafePresetName(extension))
        return false;
    char baseText[kSettingStringSize] = {};
    if (!readRegistryString(baseFolderValue, baseText))
        return false;
    std::string base = baseText;
    // With an empty base the candidates are relative names such as "User1".
    if (!base.empty() && !isPathSeparator(base.back()))
        base += kPathSeparator;
    // With base "D:\P\" the first try is "D:\P\User1". If that folder already holds 32 files, the
    // next try is "D:\P\User2", and so on up to User31.
    for (int n = 1; n <= kUserPresetFolderCount; ++n)
    {
        std::string candidate = base + "User" + std::to_string(n);
        struct stat status;
        if (::stat(candidate.c_str(), &status) != 0)
        {
            // A folder made just now is taken at once without being listed.
            if (::mkdir(candidate.c_str(), 0777) != 0)
                continue;
        }
        else if (!S_ISDIR(status.st_mode))
        {
            // A file in the folder's place: a path inside it could never be written.
            continue;
        }
        else
        {
            std::vector<std::string> files;
            listDirectory(candidate, files, kListFilesOnly);
            // Only files count toward the 32; sub-folders inside a user folder do not.
            if (files.size() >= static_cast<std::size_t>(kUserPresetFolderCapacity))
                continue;
        }
        candidate += kPathSeparator;
        // For example, name "Lead" and extension "kwp" in User3 give "D:\P\User3\Lead.kwp". path
        // is written only on this success path.
        path = candidate + name + "." + extension;
        return true;
    }
    return false;
}
