/*
 * Runs the host's folder dialog through the kit's file selector, seeding it with the current
 * result and a folder remembered in the registry, and writes a chosen folder back there.
 */
#include "framework/gui/KwFileSelector.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"

#include <algorithm>
#include <cstring>

int chooseDirectory(AudioEffectX* owner, std::string& result, const char* settingName, const char* title)
{
    // A null name or "notset" turns off both reading and writing the remembered folder.
    const bool remembered = settingName && std::strcmp(settingName, "notset") != 0;
    char returnPath[CFileSelector::kFileNameSize] = {};
    // The copy is cut to fit and stays terminated because the buffer was zeroed.
    std::strncpy(returnPath, result.c_str(), sizeof returnPath - 1);
    char initial[kSettingStringSize] = {};
    VstFileSelect select;
    select.command = kVstDirectorySelect;
    select.type = kVstFileType;
    std::strncpy(select.title, title ? title : "", sizeof select.title - 1);
    select.returnPath = returnPath;
    select.sizeReturnPath = static_cast<VstInt32>(sizeof returnPath);
    if (remembered && readRegistryString(settingName, initial))
        select.initialPath = initial;

    CFileSelector selector(owner);
    if (selector.runFileSelector(&select, nullptr) == 0)
        return 0;
    result = returnPath;
    if (remembered && !result.empty())
    {
        appendPathSeparator(result);
        writeRegistryValue(settingName, result.c_str());
    }
    return 1;
}
