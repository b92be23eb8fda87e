#include "plugin/KwSectionPresets.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetFiles.h"
#include "framework/presets/KwPresetOrder.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwFileKindWords.h"
#include "plugin/KwSectionPresetState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
constexpr const char* kDefaultExtension = "kwe";
constexpr const char* kEmptyPath = "EMPTY";
constexpr const char* kDescriptionPlaceholder = "name";

bool validSection(int32_t section)
{
    return section >= 0 && section < kPresetSectionCount;
}

const char* extensionOr(const char* extension)
{
    return extension && *extension ? extension : kDefaultExtension;
}

// The save dialog of the file chooser: the chosen file gets the filter's extension, a file that exists is
// replaced only when the user says so, and the folder is remembered under the settings value.
bool runSaveDialog(KwSectionPresetHost& host, std::string& path, const char* valueName, const std::string& label,
                   const char* extension, const std::string& defaultName)
{
    makeSaveFolder(valueName);
    KwFileChooser chooser(host.dialogOwner(), label.c_str(), extension);
    return openFileSelector(chooser, path, valueName, "Save File", defaultName.c_str());
}

// The open dialog of the file chooser for one preset type; the path buffer is the section's path size.
bool runOpenDialog(KwSectionPresetHost& host, std::string& path, const char* extension)
{
    KwFileChooser chooser(host.dialogOwner());
    char buffer[kSectionPresetPathSize] = {};
    if (!chooseFile(chooser, buffer, extension, nullptr, nullptr, sizeof buffer))
        return false;
    path = buffer;
    return true;
}

void rememberSectionFile(KwSectionPresetHost& host, int32_t section, const std::string& path)
{
    KwSectionPresetState& files = host.presetFiles();
    files.sectionPresetPath[section] = path;
    files.sectionPresetName[section] = presetBaseName(path);
    files.sectionPresetFolder[section] = pathComponent(path);
}

// After a whole-program save: the bank entry of the file's folder is rescanned, or the bank rebuilt from the
// preset root when the folder is not an entry yet.
void updateBankAfterSave(KwSectionPresetHost& host, const std::string& path)
{
    KwProgramBank* const programBank = host.presetFiles().programBank;
    if (programBank == nullptr)
        return;
    KwProgramBank& bank = *programBank;
    const std::string folder = pathComponent(path);
    int32_t found = findBankFolder(bank, folder);
    if (found >= 0)
    {
        host.setProgramBankPosition(found);
        rescanBankFolder(bank, static_cast<uint64_t>(found));
        return;
    }
    char root[kSettingStringSize] = {};
    if (readRegistryString("presetpath0", root))
    {
        rebuildProgramBank(bank, root, true);
        found = findBankFolder(bank, folder);
    }
    host.setProgramBankPosition(found >= 0 ? found : 0);
}

// How often a step waits for a program load before one file, when each load it waited for was followed by another.
constexpr int kProgramLoadAttempts = 3;

// How much of a refused file is read to name its kind.
constexpr std::size_t kKindBytes = 64 * 1024;

// What a section's preset is called in a refusal: a program's is "a preset", a lane's "a Delay section preset".
std::string wantedPresetWords(int32_t section)
{
    return section == 0 ? std::string("a preset") : kwSectionPresetWords(section);
}

bool loadSectionFile(KwSectionPresetHost& host, const std::string& target, int32_t section,
                     const KwSectionLoadCallback& callback, std::string* refusal, bool* stoodAside = nullptr);

bool stepSectionPreset(KwSectionPresetHost& host, int32_t section, int direction)
{
    if (!validSection(section))
        return false;
    char folderText[kSettingStringSize] = {};
    char name[32];
    std::snprintf(name, sizeof name, "presetpath%d", section);
    if (!readRegistryString(name, folderText) || folderText[0] == '\0')
        return false;
    std::string folder = folderText;
    std::vector<std::string> files;
    listDirectory(folder, files, kListFilesOnly);
    // Dot files are no presets of the user's: a save in progress writes its temporary file ".stepweave-..." there.
    files.erase(
        std::remove_if(files.begin(), files.end(), [](const std::string& f) { return f.empty() || f[0] == '.'; }),
        files.end());
    if (files.empty())
        return false;
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return compareNatural(a, b); });

    const std::string current = host.presetFiles().sectionPresetName[section];
    std::size_t position = files.size();
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (presetBaseName(files[i]) == current)
        {
            position = i;
            break;
        }
    }
    if (!folder.empty() && !isPathSeparator(folder.back()))
        folder += kPathSeparator;

    // Each other file in turn, once around at most: a file that does not load (another section's preset sharing
    // the extension, a damaged one) is stepped over, and one box names every file stepped over.
    const std::size_t count = files.size();
    const std::size_t tries = position < count ? count - 1 : count;
    std::size_t chosen = position;
    std::vector<std::string> skipped;
    bool loaded = false;
    bool busy = false;
    for (std::size_t step = 0; step < tries && !loaded && !busy; ++step)
    {
        if (direction > 0)
            chosen = chosen >= count - 1 ? 0 : chosen + 1;
        else
            chosen = chosen == 0 || chosen >= count ? count - 1 : chosen - 1;
        // A file that stood aside for a program load was not tried: it is tried again once the load is done.
        std::string refusal;
        bool stoodAside = true;
        for (int attempt = 0; attempt < kProgramLoadAttempts && stoodAside; ++attempt)
        {
            if (!host.waitForProgramLoad())
                break;
            refusal.clear();
            stoodAside = false;
            loaded = loadSectionFile(host, folder + files[chosen], section, {}, &refusal, &stoodAside);
        }
        busy = stoodAside;
        if (!loaded && !busy)
            skipped.push_back(refusal.empty() ? files[chosen] + " does not load" : refusal);
    }
    if ((busy || !skipped.empty()) && !quietMessages.load())
    {
        std::string text = busy ? "A program change is still loading: no preset was stepped to. Try again when it "
                                  "has loaded."
                                : "";
        if (!skipped.empty())
        {
            text += busy ? "\n" : "";
            text += skipped.size() == 1 ? std::string("Skipped a file that does not load here:")
                                        : "Skipped " + std::to_string(skipped.size()) + " files that do not load here:";
            for (const std::string& line : skipped)
                text += "\n" + line;
        }
        showMessage(text.c_str());
    }
    return loaded;
}
} // namespace

// The first-use set-up names the save folders (the program's "User" folder under the preset root, each lane's own
// folder, the controller maps' folder) without making them. A dialog started in a missing folder offers another one,
// and a file saved there is listed by no menu, so the folders are made at set-up and again when a save needs one (the
// user may have removed it). Only a POSIX path is made: a folder value written on another system would become a
// relative folder here.
void makeSaveFolder(const char* valueName)
{
    char folder[kSettingStringSize] = {};
    if (!readRegistryString(valueName, folder) || folder[0] != '/')
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

void makePresetSaveFolders(const KwSectionPresetState& files)
{
    makeSaveFolder(kCcMapFolderValue);
    for (const PresetSection& descriptor : files.presetSections)
    {
        char valueName[32];
        std::snprintf(valueName, sizeof valueName, "presetsavepath%u", descriptor.id);
        makeSaveFolder(valueName);
    }
}

void repairProgramFolderSetting(const KwSectionPresetState& files)
{
    // The first use writes every default itself.
    if (files.presetSections.empty() || readSettingInt("firstuse") == 0)
        return;
    KwRegistryKeyHolder key(openSettingsKey());
    if (!key.key)
        return;
    char bytes[kSettingStringSize];
    DWORD type = 0;
    DWORD size = sizeof bytes;
    const LONG status = RegQueryValueExA(key.key, "presetpath0", &type, reinterpret_cast<BYTE*>(bytes), &size);
    if (status == ERROR_SUCCESS && type == REG_SZ && size < sizeof bytes && std::memchr(bytes, 0, size) == nullptr)
        return;
    // An older version's "presetpath" is still taken over by the settings set-up.
    char text[kSettingStringSize] = {};
    if (status == ERROR_FILE_NOT_FOUND && readSettingString(key.key, "presetpath", text))
        return;
    // The first use's value: the program section's folder under "contentpath", or relative (under the content
    // folder) when that is not set.
    std::string folder = readSettingString(key.key, "contentpath", text) ? text : "";
    appendPathSeparator(folder);
    folder += files.presetSections.front().name;
    appendPathSeparator(folder);
    closeRegistryKey(&key);
    writeRegistryValue("presetpath0", folder.c_str());
}

bool saveSectionPreset(KwSectionPresetHost& host, const char* path, int32_t section, const char* extension,
                       const char* fileTypeLabel, KwPresetRecord* description)
{
    if (!validSection(section))
        return false;

    std::string label = fileTypeLabel ? fileTypeLabel : libraryProductName();
    label += " Preset";
    for (const PresetSection& descriptor : host.presetFiles().presetSections)
    {
        if (descriptor.id == static_cast<uint32_t>(section) && descriptor.hasOwnKey == 0)
        {
            label = descriptor.fileTypeLabel;
            break;
        }
    }
    char valueName[32];
    std::snprintf(valueName, sizeof valueName, "presetsavepath%d", section);

    std::string defaultName = host.presetFiles().sectionPresetName[section];
    if (section == 0 && description)
        defaultName = description->title == kDescriptionPlaceholder ? description->name : description->title;

    std::string target;
    if (path == nullptr)
    {
        if (!runSaveDialog(host, target, valueName, label, extensionOr(extension), defaultName))
            return false;
        if (target == kEmptyPath || target.size() < 2)
            return false;
        // The program name stored in the file is the file's own name.
        if (section == 0)
            host.presetFiles().sectionPresetName[0] = presetBaseName(target);
    }
    else
        target = path;

    KwChunk chunk;
    host.writePresetFile(chunk, section, description);
    const uint64_t words = std::min<uint64_t>(chunk.position, chunk.byteSize() / 4);
    std::string reason;
    if (chunk.hasFailed() || chunk.words == nullptr || words < kChunkHeaderWords ||
        !writeFileBytes(target.c_str(), chunk.words, words * 4, &reason))
    {
        showSaveFailure("saving preset to %s failed", target.c_str(), reason);
        return false;
    }

    if (section == 0)
        updateBankAfterSave(host, target);
    rememberSectionFile(host, section, target);
    host.updateDisplay();
    return true;
}

bool loadSectionPreset(KwSectionPresetHost& host, const char* path, int32_t section, const char* extension,
                       const KwSectionLoadCallback& callback)
{
    if (host.programLoadInProgress())
        return false;
    if (!validSection(section))
        return false;

    std::string target;
    if (path == nullptr)
    {
        if (!runOpenDialog(host, target, extensionOr(extension)) || target == kEmptyPath)
            return false;
    }
    else
        target = path;
    return loadSectionFile(host, target, section, callback, nullptr);
}

namespace
{
// Loads the file into the section. With refusal given, nothing is shown: a file refused as another kind gets its
// line there ("B.kxl is an X-Loop section preset, not a Loop section preset"), any other refusal leaves it empty.
// stoodAside, when given, says the file was not read because a program change was being loaded.
bool loadSectionFile(KwSectionPresetHost& host, const std::string& target, int32_t section,
                     const KwSectionLoadCallback& callback, std::string* refusal, bool* stoodAside)
{
    if (host.programLoadInProgress())
    {
        if (stoodAside)
            *stoodAside = true;
        return false;
    }
    if (target.size() < 2 || target.size() >= kSectionPresetPathSize)
        return false;

    uint32_t header[kChunkHeaderWords] = {};
    uint64_t got = 0;
    if (readWholeFile(target.c_str(), header, sizeof header, &got) == 0)
        return false;
    const bool quiet = refusal != nullptr || quietMessages.load() || messageBoxOpen.load();
    const KwFileKindId wanted = section == 0 ? KwFileKindId::wholeProgram : KwFileKindId::sectionPreset;
    // A file of another kind is named as what it is, in an error box.
    const auto otherKind = [&](const std::vector<uint8_t>& bytes)
    {
        const std::string line = kwOtherKindLine(target, bytes, wanted, wantedPresetWords(section), section);
        if (line.empty())
            return false;
        if (refusal)
            *refusal = line;
        else if (!quiet)
            showError(line.c_str());
        return true;
    };
    // A file too short for a header is no preset of ours either.
    if (got < sizeof header || !isAcceptedMagic(header[4]))
    {
        if (!otherKind(kwFileStart(target, kKindBytes)))
            KwChunk::reportInvalidFormat(quiet);
        return false;
    }
    const int32_t formatNumber = static_cast<int32_t>(header[1]);
    if (formatNumber > kwFormatNumber())
    {
        if (!quiet)
            showMessageBox("preset was written with a newer version of %s", libraryProductName());
        return false;
    }

    // The header's length decides what is read, but never more than the file holds: a length from a damaged
    // header allocates nothing beyond the file's own size. A last word may be partial (compressed bodies).
    const int32_t lengthWords = static_cast<int32_t>(header[0]);
    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(target, error);
    if (error || lengthWords < static_cast<int32_t>(kChunkHeaderWords))
        return false;
    const uint64_t wantBytes = static_cast<uint64_t>(lengthWords) * 4;
    if (fileBytes + 3 < wantBytes)
        return false;
    KwChunk chunk;
    if (!chunk.allocateForReading(static_cast<uint32_t>(lengthWords)))
        return false;
    got = 0;
    if (readWholeFile(target.c_str(), chunk.words, wantBytes, &got) == 0 || got + 3 < wantBytes)
        return false;
    // The file may have been replaced between the two reads; the checks above hold for the first header only.
    if (std::memcmp(chunk.words, header, sizeof header) != 0)
        return false;
    chunk.position = 0;
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.words);
        if (otherKind(std::vector<uint8_t>(bytes, bytes + wantBytes)))
            return false;
    }

    if (callback)
    {
        chunk.hasSourcePath = true;
        chunk.sourcePath = target;
        chunk.reportFiles = 1;
    }
    if (!host.applyPresetChunk(chunk, section, false, refusal != nullptr, false, false))
        return false;
    if (callback)
    {
        // Inflating a compressed body exchanges the chunk's words, and its path with them.
        chunk.hasSourcePath = true;
        chunk.sourcePath = target;
        callback(chunk);
    }

    rememberSectionFile(host, section, target);
    const KwSectionPresetState& files = host.presetFiles();
    if (section == 0 && files.programBank != nullptr)
    {
        const int32_t folder = findBankFolder(*files.programBank, files.sectionPresetFolder[0]);
        if (folder >= 0)
        {
            host.setProgramBankPosition(folder);
            const int32_t preset =
                findBankPreset(*files.programBank, static_cast<uint64_t>(folder), files.sectionPresetName[0]);
            if (preset >= 0)
                host.setProgramNumber(preset);
        }
    }
    host.updateDisplay();
    return true;
}
} // namespace

bool nextSectionPreset(KwSectionPresetHost& host, int32_t section)
{
    return stepSectionPreset(host, section, 1);
}

bool previousSectionPreset(KwSectionPresetHost& host, int32_t section)
{
    return stepSectionPreset(host, section, -1);
}
