/*
 * Runs the plug-in's save, load and folder dialogs on CFileSelector. Each function fills a
 * KwFileSelectRecord with a command, file types (from the chooser's filters or a fixed list), a
 * title, a start folder and an answer buffer, then runs the selector on the chooser's effect cast
 * to AudioEffectX. The save and load dialogs can remember folders in the registry under a value
 * name: storedFolder reads one before the run, and folderPart of the answer is written back after
 * a success. A process-wide atomic holds the marker routine an editor installs, which the save
 * dialog calls with true before the run and false after it.
 */
#include "framework/presets/KwFileChooser.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileUtilities.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/vst/VstFileSelect.h"
#include "platform/vstgui/CFileSelector.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
// Process-wide, and installed by every editor that opens (on any instance's UI thread).
std::atomic<KwFileDialogOpenMarker> installedMarker{nullptr};

// Answer buffer of the save and load dialogs, given to the selector as sizeReturnPath, so it
// bounds the chosen path.
constexpr std::size_t kReturnPathSize = 1024;

// A null value name or "notset" turns the registry off: no folder is read and none is stored.
bool remembers(const char* valueName)
{
    return valueName && std::strcmp(valueName, "notset") != 0;
}

// Builds one selector type per filter: the description is the type text, then "." plus the
// extension, then the extension twice; ("Preset file", "kwp") gives ".kwp".
std::vector<VstFileType> typesOf(const KwFileChooser& chooser)
{
    std::vector<VstFileType> types;
    for (const auto& [description, extension] : chooser.filters)
        types.emplace_back(description.c_str(), ("." + extension).c_str(), extension.c_str(), extension.c_str());
    return types;
}

// The registry's folder for a value name, with a separator at its end; empty when it cannot be read.
std::string storedFolder(const char* valueName)
{
    char text[kSettingStringSize] = {};
    if (!readRegistryString(valueName, text))
        return {};
    std::string folder(text);
    appendPathSeparator(folder);
    return folder;
}

// The path up to and including its last separator; empty without one.
std::string folderPart(const std::string& path)
{
    // Scans backward so the last separator wins: "a/b/c.kwp" gives "a/b/", and "c.kwp" gives "".
    for (std::size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return path.substr(0, i);
    return {};
}

void setTitle(VstFileSelect& select, const char* title)
{
    // Copies at most sizeof title - 1 bytes, so the field's last byte is never written; a null
    // title becomes empty.
    std::strncpy(select.title, title ? title : "", sizeof select.title - 1);
}

bool isExistingFile(const std::string& path)
{
    std::error_code error;
    // The error_code overload answers false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}
} // namespace

// With only one of the two texts, no filter is added; addFileTypeFilter instead turns nulls into
// empty strings.
KwFileChooser::KwFileChooser(AudioEffect* e, const char* description, const char* extension) : effect(e)
{
    if (description && extension)
        filters.emplace_back(description, extension);
}

KwFileChooser::~KwFileChooser()
{
    typeName.clear();
    filters.clear();
}

void addFileTypeFilter(KwFileChooser& chooser, const char* description, const char* extension)
{
    // Null texts become empty strings, so a filter is always added; an empty extension makes
    // typesOf produce the type text ".".
    chooser.filters.emplace_back(description ? description : "", extension ? extension : "");
}

void setFileDialogOpenMarker(KwFileDialogOpenMarker marker)
{
    // Atomic because editors of different instances may install a routine while another reads it;
    // the last install serves every instance.
    installedMarker.store(marker);
}

KwFileDialogOpenMarker fileDialogOpenMarker()
{
    return installedMarker.load();
}

bool openFileSelector(KwFileChooser& chooser, std::string& path, const char* valueName, const char* title,
                      const char* defaultName)
{
    std::vector<VstFileType> types = typesOf(chooser);
    // With a value name, the start is the remembered folder (empty if it cannot be read); without
    // one, the caller's incoming path serves as the start.
    std::string start = remembers(valueName) ? storedFolder(valueName) : path;
    appendPathSeparator(start);

    char returnPath[kReturnPathSize] = {};
    KwFileSelectRecord select;
    select.command = kVstFileSave;
    select.type = kVstFileType;
    select.nbFileTypes = static_cast<VstInt32>(types.size());
    // With no filters, the selector gets a count of 0 and a null type list.
    select.fileTypes = types.empty() ? nullptr : types.data();
    setTitle(select, title);
    select.initialPath = start.data();
    select.returnPath = returnPath;
    select.sizeReturnPath = static_cast<VstInt32>(sizeof returnPath);

    CFileSelector selector(dynamic_cast<AudioEffectX*>(chooser.effect));
    // Loaded once, so the same routine receives both the open and the close call even if another
    // editor installs one during the run.
    const KwFileDialogOpenMarker marker = installedMarker.load();
    if (marker)
        marker(chooser.effect, true);
    // Only a positive selector result counts as an answer. Even otherwise, path still receives the
    // returned text and the extension below, but the function answers false.
    const bool answered = selector.runFileSelector(&select, defaultName) > 0;
    if (marker)
        marker(chooser.effect, false);
    path = select.returnPath ? select.returnPath : "";
    // "EMPTY" is the selector's word for no file: it gets no extension, asks nothing and is not remembered. An
    // answer under two characters names no file either; with the extension it would name one in the process's
    // working folder.
    if (answered && path == "EMPTY")
        return true;
    if (path.size() < 2)
        return false;

    if (!chooser.filters.empty() && !path.empty())
    {
        // The name is cut at its first '.' (a leading '.' of the name stays), then the extension is appended.
        const std::size_t nameStart = folderPart(path).size();
        // Searching from nameStart + 1 keeps a dot that opens the name. With extension "kwp",
        // "/p/song.old.wav" becomes "/p/song.kwp", and "/p/.hidden" becomes "/p/.hidden.kwp".
        const std::size_t dot = path.find('.', nameStart + 1);
        if (dot != std::string::npos)
            path.resize(dot);
        const std::string& extension = chooser.filters.front().second;
        // An extension stored with its dot (".kwp") is appended as it is; one without a dot gets a
        // dot first.
        if (extension.empty() || extension[0] != '.')
            path += '.';
        path += extension;
    }
    // A cancelled run returns only after path was rewritten, so callers must not use path on
    // false.
    if (!answered)
        return false;
    // The dialog itself does not ask; a save that would replace a file asks first, and a "no" is a cancel.
    if (isExistingFile(path) && !confirmf("%s already exists.\nDo you want to replace it?", path.c_str()))
        return false;
    // Only a confirmed save stores its folder: the text up to and including the last separator.
    if (remembers(valueName))
        writeRegistryValue(valueName, folderPart(path).c_str());
    return true;
}

bool chooseFile(KwFileChooser& chooser, char* buffer, const char* extension, char** extraData, int32_t* extraDataSize,
                std::size_t bufferSize)
{
    // A null buffer, a zero size or a null extension answers false before any dialog opens.
    if (!buffer || bufferSize == 0 || !extension)
        return false;
    std::vector<VstFileType> types;
    // "wav" offers four audio types; any other extension offers one "Preset file" type built from
    // it, so "kwp" gives ".kwp".
    if (std::strcmp(extension, "wav") == 0)
    {
        types.emplace_back("Audio file", ".wav", "wav", "wav");
        types.emplace_back("Audio IFF file", ".aiff", "aiff", "aiff");
        types.emplace_back("Audio IFF file", ".aif", "aif", "aif");
        types.emplace_back("Audio file", ".mp3", "mp3", "mp3");
    }
    else
        types.emplace_back("Preset file", (std::string(".") + extension).c_str(), extension, extension);

    // The buffer is both the start folder and the answer: the start folder is read before the run clears it.
    buffer[bufferSize - 1] = 0;
    std::string start(buffer);
    KwFileSelectRecord select;
    select.command = kVstFileLoad;
    select.type = kVstFileType;
    select.nbFileTypes = static_cast<VstInt32>(types.size());
    select.fileTypes = types.data();
    setTitle(select, "Choose a file to load");
    select.initialPath = start.data();
    select.returnPath = buffer;
    // Clamped because the record's size is a 32-bit count; a larger buffer is announced as
    // INT32_MAX bytes.
    select.sizeReturnPath = static_cast<VstInt32>(std::min<std::size_t>(bufferSize, INT32_MAX));

    CFileSelector selector(dynamic_cast<AudioEffectX*>(chooser.effect));
    const bool answered = selector.runFileSelector(&select, nullptr) > 0;
    // The caller receives a new[] copy only after a successful run with both out pointers given;
    // otherwise both out values stay untouched.
    if (answered && extraData && extraDataSize && select.extraData && select.extraDataSize > 0)
    {
        *extraData = new char[static_cast<std::size_t>(select.extraDataSize)];
        std::memcpy(*extraData, select.extraData, static_cast<std::size_t>(select.extraDataSize));
        *extraDataSize = select.extraDataSize;
    }
    // The record's block is deleted here in every case, so a caller only ever holds the copy.
    delete[] select.extraData;
    select.extraData = nullptr;
    return answered;
}

bool chooseFileToLoad(KwFileChooser& chooser, std::string& path, const char* valueName, bool rememberFolder)
{
    std::vector<VstFileType> types = typesOf(chooser);
    // Unlike the save dialog, a missing value name gives an empty start rather than the incoming
    // path; path is written only on success.
    std::string start = remembers(valueName) ? storedFolder(valueName) : std::string();
    char returnPath[kReturnPathSize] = {};
    KwFileSelectRecord select;
    select.command = kVstFileLoad;
    select.type = kVstFileType;
    select.nbFileTypes = static_cast<VstInt32>(types.size());
    select.fileTypes = types.empty() ? nullptr : types.data();
    setTitle(select, "Choose a file to load");
    select.initialPath = start.data();
    select.returnPath = returnPath;
    select.sizeReturnPath = static_cast<VstInt32>(sizeof returnPath);

    CFileSelector selector(dynamic_cast<AudioEffectX*>(chooser.effect));
    if (selector.runFileSelector(&select, nullptr) <= 0)
        return false;
    path = returnPath;
    // With rememberFolder false, the dialog still starts in the value's folder but leaves that
    // folder unchanged.
    if (rememberFolder && remembers(valueName))
        writeRegistryValue(valueName, folderPart(path).c_str());
    return true;
}

bool chooseFolder(KwFileChooser& chooser, char* buffer, const char* title, std::size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    buffer[bufferSize - 1] = 0;
    std::string start(buffer);
    // One fixed type still accompanies the directory command, so the record always has a non-null
    // type list.
    VstFileType type("Salvenox file", ".wav", "wav", "wav");
    KwFileSelectRecord select;
    select.command = kVstDirectorySelect;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    setTitle(select, title ? title : "Select Directory");
    select.initialPath = start.data();
    select.returnPath = buffer;
    // The same 32-bit clamp as in chooseFile; the chosen folder is written over the start folder
    // in the buffer.
    select.sizeReturnPath = static_cast<VstInt32>(std::min<std::size_t>(bufferSize, INT32_MAX));
    CFileSelector selector(dynamic_cast<AudioEffectX*>(chooser.effect));
    return selector.runFileSelector(&select, nullptr) > 0;
}
