#include "framework/data/KwSettingsStore.h"

#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwRegistry.h"
#include "platform/win/KwSpecialFolders.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

constexpr std::uint32_t kFirstUseVersion = 1044;
constexpr const char* kOptionNames[2] = {"ignorePrgChange", "CC Map Recall isolate"};

bool readKeyString(HKEY key, const char* name, std::string& out)
{
    char text[kSettingStringSize];
    if (!readSettingString(key, name, text))
        return false;
    out = text;
    return true;
}

bool writeKeyString(HKEY key, const char* name, const std::string& text)
{
    if (!key)
        return false;
    // Stored with its length, without the terminating zero.
    return RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

bool readKeyDword(HKEY key, const char* name, std::uint32_t& value)
{
    if (!key)
        return false;
    DWORD type = 0;
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes;
    if (RegQueryValueExA(key, name, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return false;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

bool writeKeyDword(HKEY key, const char* name, std::uint32_t value)
{
    if (!key)
        return false;
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    return RegSetValueExA(key, name, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

std::string numberedName(const char* format, int id)
{
    char name[64];
    std::snprintf(name, sizeof name, format, id);
    return name;
}

} // namespace

HKEY openSettingsKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

namespace
{
bool readRawString(HKEY key, const char* name, char* out)
{
    if (!key || !out)
        return false;
    char text[kSettingStringSize];
    DWORD type = 0;
    DWORD size = sizeof text;
    if (RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // A value that fills the whole buffer leaves no room for its terminator: it counts as too long.
    if (size >= kSettingStringSize)
        return false;
    // Strings are stored without their terminator; end the text where the value ends, not where stale bytes do.
    text[size] = '\0';
    std::memcpy(out, text, size + 1);
    return true;
}

// The values that name folders.
bool isFolderValue(const char* name)
{
    return std::strncmp(name, "presetpath", 10) == 0 || std::strncmp(name, "presetsavepath", 14) == 0 ||
           std::strcmp(name, "cc savepath") == 0 || std::strcmp(name, "audiofilepath") == 0 ||
           std::strcmp(name, "contentpath") == 0;
}

// A POSIX path, or one a Windows installation wrote (a drive letter or a leading separator).
bool isAbsoluteFolder(const char* text)
{
    return text[0] == '/' || text[0] == '\\' ||
           (((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':');
}

// The content folder that relative folders resolve under: "contentpath" when absolute, else the product's data
// folder (with a relative "contentpath" under it), ending in a separator.
std::string contentFolder(HKEY key)
{
    std::string base = productDataFolder(libraryProductName());
    char content[kSettingStringSize];
    if (readRawString(key, "contentpath", content) && content[0] != '\0')
        base = isAbsoluteFolder(content) ? std::string(content) : base + content;
    appendPathSeparator(base);
    return base;
}
} // namespace

bool readSettingString(HKEY key, const char* name, char* out)
{
    char text[kSettingStringSize];
    if (!name || !readRawString(key, name, text))
        return false;
    // A fresh install writes its folders relative to "contentpath", which it leaves empty ("Presets/"): they
    // resolve under the content folder, never under the host's working folder. The content folder is made on
    // first use; the folders in it are left to whoever saves there (a made folder would show in the menus).
    if (isFolderValue(name) && text[0] != '\0' && !isAbsoluteFolder(text))
    {
        const std::string base =
            std::strcmp(name, "contentpath") == 0 ? productDataFolder(libraryProductName()) : contentFolder(key);
        const std::string resolved = base + text;
        if (resolved.size() >= kSettingStringSize)
            return false;
        std::error_code ignored;
        std::filesystem::create_directories(base, ignored);
        std::memcpy(text, resolved.c_str(), resolved.size() + 1);
    }
    std::memcpy(out, text, std::strlen(text) + 1);
    return true;
}

bool readRegistryString(const char* name, char* out)
{
    KwRegistryKeyHolder key(openSettingsKey());
    return readSettingString(key.key, name, out);
}

bool writeSettingInt(const char* name, std::uint32_t value)
{
    // The value is replaced in one write rather than deleted and written again, so a failed write keeps the old one.
    KwRegistryKeyHolder key(openSettingsKey());
    return writeKeyDword(key.key, name, value);
}

std::uint32_t readSettingInt(const char* name)
{
    KwRegistryKeyHolder key(openSettingsKey());
    std::uint32_t value = 0;
    return readKeyDword(key.key, name, value) ? value : 0;
}

bool writeRegistryValue(const char* name, const char* text)
{
    KwRegistryKeyHolder key(openSettingsKey());
    if (!key.key)
        return false;
    if (!text || text[0] == '\0')
    {
        const LONG status = RegDeleteValueA(key.key, name);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    return writeKeyString(key.key, name, text);
}

std::string defaultInstallPath()
{
    return productDataFolder(libraryProductName());
}

KwSettingsOptions initSettingsStore(std::span<const KwSettingsSection> sections,
                                    std::span<const KwSettingsOptionControl> optionControls)
{
    // The values a first use writes go to the file in one change, at the end of this scope.
    const KwSettingsBatch batch;
    // A store that cannot be opened leaves key null: every read below then counts as missing and every write is
    // skipped, but the computed values are still used.
    KwRegistryKeyHolder key(openSettingsKey());

    std::string installPath;
    if (!readKeyString(key.key, "installpath", installPath))
    {
        installPath = defaultInstallPath();
        writeKeyString(key.key, "installpath", installPath);
    }

    std::uint32_t firstUse = 0;
    readKeyDword(key.key, "firstuse", firstUse);
    if (firstUse == 0)
    {
        writeKeyDword(key.key, "firstuse", 1);
        writeKeyDword(key.key, "version", kFirstUseVersion);

        std::string contentFolder;
        readKeyString(key.key, "contentpath", contentFolder);
        appendPathSeparator(contentFolder);
        writeKeyString(key.key, "cc savepath", contentFolder + "CC Maps");

        for (const KwSettingsSection& section : sections)
        {
            std::string folder = contentFolder + (section.folderName ? section.folderName : "");
            appendPathSeparator(folder);
            std::string saveFolder = folder;
            if (section.userSaveSubfolder)
            {
                saveFolder += "User";
                saveFolder += kPathSeparator;
            }
            if (!section.usesNamedValues)
            {
                writeKeyString(key.key, numberedName("presetpath%d", section.id).c_str(), folder);
                writeKeyString(key.key, numberedName("presetsavepath%d", section.id).c_str(), saveFolder);
                continue;
            }
            const std::string name = section.name ? section.name : "";
            std::string existing;
            if (readKeyString(key.key, name.c_str(), existing) || !section.writesNamedDefaults)
                continue;
            writeKeyString(key.key, name.c_str(), folder);
            writeKeyString(key.key, (name + "save").c_str(), saveFolder);
        }

        std::string samples = contentFolder + "Samples";
        appendPathSeparator(samples);
        writeKeyString(key.key, "audiofilepath", samples + "Factory");
    }

    KwSettingsOptions options;
    for (int index = 0; index < 2; ++index)
    {
        std::uint32_t stored = 0;
        readKeyDword(key.key, kOptionNames[index], stored);
        const auto value = static_cast<float>(stored);
        for (const KwSettingsOptionControl& control : optionControls)
            if (control.optionIndex == index && control.boundValue)
                *control.boundValue = value;
        (index == 0 ? options.ignoreProgramChangeValue : options.ccMapRecallIsolateValue) = value;
    }

    std::string presetPath0;
    if (!readKeyString(key.key, "presetpath0", presetPath0))
    {
        std::string oldPath;
        writeKeyString(key.key, "presetpath0", readKeyString(key.key, "presetpath", oldPath) ? oldPath : installPath);
    }
    return options;
}
