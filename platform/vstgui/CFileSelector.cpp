/*
 * Runs the kit's file and folder dialogs for a VstFileSelect record and writes the chosen paths
 * back into it. runFileSelector first releases what the previous run left, then hands a copy of
 * the record to the host when the host can open and close selectors; otherwise it builds a type
 * filter and a request and runs the platform dialog. deliverPath and the multiple-file branch
 * allocate the returned strings, and release frees them or asks the host to close its selector.
 * One object therefore serves one record at a time, and the destructor does the last release.
 */
#include "platform/vstgui/CFileSelector.h"

#include "platform/vst/AudioEffectX.h"
#include "platform/win/KwFileDialog.h"

#include <cstring>
#include <vector>

char CFileSelector::folderBuffer[CFileSelector::kFileNameSize] = {};
bool CFileSelector::dialogRunning = false;

namespace
{
// The closing pair of every load filter, which keeps its room.
const char* const kAnyLabel = "Any Type (*.*)";
const char* const kAnyPattern = "*.*";
// The closing pair takes 19 bytes: the 14-character label, its zero, the 3-character pattern and
// its zero. Every earlier load pair reserves this room, so the closing pair always fits.
constexpr std::size_t kAnyPairSize = 14 + 1 + 3 + 1;

// Appends one (label, pattern) pair when it fits the filter buffer with the closing zero and `reserve` further
// bytes; false when it does not.
bool appendPair(std::string& filter, const std::string& label, const std::string& pattern, std::size_t reserve = 0)
{
    // The pair's two texts and their zeros, plus 1 for the zero that closes the whole list.
    // Example: "Wave (.wav)" (11) and "*.wav" (5) need 18 bytes, so an empty filter takes them
    // when 18 + 1 + reserve is at most 512.
    const std::size_t needed = label.size() + 1 + pattern.size() + 1;
    if (filter.size() + needed + 1 + reserve > CFileSelector::kFilterSize)
        return false;
    filter += label;
    filter += '\0';
    filter += pattern;
    filter += '\0';
    return true;
}

std::vector<KwFileDialogType> dialogTypes(const VstFileSelect& select)
{
    std::vector<KwFileDialogType> types;
    for (VstInt32 i = 0; select.fileTypes && i < select.nbFileTypes; ++i)
        types.push_back({select.fileTypes[i].name, select.fileTypes[i].dosType});
    return types;
}

char canDoOpen[] = "openFileSelector";
char canDoClose[] = "closeFileSelector";
} // namespace

CFileSelector::CFileSelector(AudioEffectX* e) : effect(e) {}

CFileSelector::~CFileSelector()
{
    release();
}

// Undoes the last run for the record in current. A record the host filled is closed through the
// host, and its paths are left to the host. Otherwise only a returnPath marked reserved == 1 is
// deleted, because deliverPath made it; a caller's own buffer is left alone. The multiple-path
// array and its nbReturnPath strings are deleted too.
void CFileSelector::release()
{
    if (!current)
        return;
    if (hostOwned)
    {
        if (effect)
            effect->closeFileSelector(&hostRecord);
        hostOwned = false;
        current = nullptr;
        return;
    }
    if (current->reserved == 1 && current->returnPath)
    {
        delete[] current->returnPath;
        current->returnPath = nullptr;
        current->sizeReturnPath = 0;
        current->reserved = 0;
    }
    if (current->returnMultiplePaths)
    {
        for (VstInt32 i = 0; i < current->nbReturnPath; ++i)
            delete[] current->returnMultiplePaths[i];
        delete[] current->returnMultiplePaths;
        current->returnMultiplePaths = nullptr;
    }
    current = nullptr;
}

// A pair that does not fit is skipped and marks the filter truncated, while later, shorter pairs
// may still go in. The closing zero is added only when some pair went in.
CFileSelector::Filter CFileSelector::buildSaveFilter(const VstFileSelect& select)
{
    Filter filter;
    for (VstInt32 i = 0; select.fileTypes && i < select.nbFileTypes; ++i)
    {
        const VstFileType& t = select.fileTypes[i];
        if (!appendPair(filter.text, std::string(t.name) + " (." + t.dosType + ")", std::string("*.") + t.dosType))
            filter.truncated = true;
    }
    if (!filter.text.empty())
        filter.text += '\0';
    filter.index = 1;
    return filter;
}

// Example: types wav/wav and aif/aiff give the patterns "*.wav" and "*.aif;*.aiff", with the
// distinct extensions wav, aif and aiff. So "All Types: (*.wav;*.aif;*.aiff)" follows, then the
// Any pair, and index 3 starts the dialog on All Types.
CFileSelector::Filter CFileSelector::buildLoadFilter(const VstFileSelect& select)
{
    Filter filter;
    std::vector<std::string> distinct;
    // Records each non-empty extension once, compared exactly as written. Past
    // kMaxDistinctExtensions it drops the extension and marks the filter truncated.
    auto collect = [&](const char* extension)
    {
        if (!extension || !*extension)
            return;
        for (const std::string& e : distinct)
            if (e == extension)
                return;
        if (distinct.size() < kMaxDistinctExtensions)
            distinct.emplace_back(extension);
        else
            filter.truncated = true;
    };
    const VstInt32 count = select.fileTypes ? std::max<VstInt32>(0, select.nbFileTypes) : 0;
    for (VstInt32 i = 0; i < count; ++i)
    {
        const VstFileType& t = select.fileTypes[i];
        std::string pattern = std::string("*.") + t.dosType;
        // A unixType that differs from dosType adds a second pattern to the same pair; an empty or
        // equal one adds nothing.
        const bool second = t.unixType[0] && std::strcmp(t.unixType, t.dosType) != 0;
        if (second)
            pattern += std::string(";*.") + t.unixType;
        if (!appendPair(filter.text, std::string(t.name) + " (." + t.dosType + ")", pattern, kAnyPairSize))
            filter.truncated = true;
        collect(t.dosType);
        if (second)
            collect(t.unixType);
    }
    if (distinct.size() > 1)
    {
        std::string all;
        for (const std::string& e : distinct)
            all += (all.empty() ? "*." : ";*.") + e;
        if (!appendPair(filter.text, "All Types: (" + all + ")", all, kAnyPairSize))
            filter.truncated = true;
    }
    if (!appendPair(filter.text, kAnyLabel, kAnyPattern))
        filter.truncated = true;
    filter.text += '\0';
    // With every pair fitted, count + 1 is the All Types pair when it exists and the Any pair
    // otherwise. For example, one type with one extension gives index 2, the Any pair.
    filter.index = count + 1;
    return filter;
}

// With no caller buffer, allocates exactly path.size() + 1 bytes and marks them with reserved = 1
// so release frees them. Example: a caller buffer of 8 bytes refuses "C:/a.wav", which needs 9,
// and is left empty.
bool CFileSelector::deliverPath(VstFileSelect* select, const std::string& path)
{
    if (!select->returnPath)
    {
        select->returnPath = new char[path.size() + 1];
        std::memcpy(select->returnPath, path.c_str(), path.size() + 1);
        select->sizeReturnPath = static_cast<VstInt32>(path.size() + 1);
        select->reserved = 1;
        return true;
    }
    // A path longer than the caller's buffer is refused, never cut: a cut path names another file.
    if (select->sizeReturnPath <= 0 || path.size() + 1 > static_cast<std::size_t>(select->sizeReturnPath))
    {
        select->returnPath[0] = 0;
        return false;
    }
    std::memcpy(select->returnPath, path.c_str(), path.size() + 1);
    return true;
}

long CFileSelector::runFileSelector(VstFileSelect* select, const char* defaultName)
{
    if (!select)
        return 0;
    // Closes the host's selector or frees the previous allocations before current points at the
    // new record.
    release();
    current = select;
    if (select->returnPath && select->sizeReturnPath > 0)
        select->returnPath[0] = 0;
    select->nbReturnPath = 0;

    // Both capabilities are required because release must be able to close whatever the host
    // opened.
    if (effect && effect->canHostDo(canDoOpen) && effect->canHostDo(canDoClose))
    {
        // The host sees "Default" after the initial folder; the caller's buffer is left as it is.
        hostRecord = *select;
        // Example: "C:/Samples/" reaches the host as "C:/Samples/Default". The text lives in
        // hostInitialPath, so the pointer stays valid until the next run.
        hostInitialPath = std::string(select->initialPath ? select->initialPath : "") + "Default";
        hostRecord.initialPath = hostInitialPath.data();
        hostOwned = true;
        if (!effect->openFileSelector(&hostRecord))
            return 0;
        select->returnPath = hostRecord.returnPath;
        select->returnMultiplePaths = hostRecord.returnMultiplePaths;
        select->nbReturnPath = hostRecord.nbReturnPath;
        return select->nbReturnPath;
    }

    KwFileDialogRequest request;
    request.title = select->title;
    request.initialPath = select->initialPath ? select->initialPath : "";
    request.defaultName = defaultName ? defaultName : "";
    if (request.defaultName.size() >= kFileNameSize)
        request.defaultName.resize(kFileNameSize - 1);
    request.types = dialogTypes(*select);
    std::vector<std::string> paths;

    switch (select->command)
    {
    case kVstFileSave:
    {
        const Filter filter = buildSaveFilter(*select);
        request.kind = KwFileDialogKind::saveFile;
        request.filter = filter.text;
        request.filterIndex = 1;
        if (!runFileDialog(request, paths) || paths.front().size() >= kFileNameSize)
            return 0;
        if (!deliverPath(select, paths.front()))
            return 0;
        select->nbReturnPath = 1;
        return 1;
    }
    case kVstFileLoad:
    case kVstMultipleFilesLoad:
    {
        const Filter filter = buildLoadFilter(*select);
        request.kind = select->command == kVstFileLoad ? KwFileDialogKind::openFile : KwFileDialogKind::openFiles;
        request.filter = filter.text;
        request.filterIndex = filter.index;
        dialogRunning = true;
        const bool chosen = runFileDialog(request, paths);
        dialogRunning = false;
        if (!chosen)
            return 0;
        if (select->command == kVstFileLoad)
        {
            if (paths.front().size() >= kFileNameSize || !deliverPath(select, paths.front()))
                return 0;
            select->nbReturnPath = 1;
            return 1;
        }
        // The dialog's answer as its zero-separated list: one text is the path; several are the folder and
        // then the names in it. The list holds at most 102400 characters and the answer 1024 paths.
        std::size_t listLength = 0;
        // Example: the folder "C:/x" with "a.wav" and "b.wav" counts 5 + 6 + 6 = 17, then 18 with
        // the list's closing zero.
        for (const std::string& p : paths)
            listLength += p.size() + 1;
        if (listLength + 1 > kMultipleFileNameSize)
            return 0;
        std::vector<std::string> chosenPaths;
        if (paths.size() == 1)
            chosenPaths.push_back(paths.front());
        else
        {
            std::string folder = paths.front();
            // A folder without a trailing separator gets '/', so "C:/x" and "a.wav" join to
            // "C:/x/a.wav". Names beyond kMaxReturnPaths are dropped.
            if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
                folder += '/';
            for (std::size_t i = 1; i < paths.size() && chosenPaths.size() < kMaxReturnPaths; ++i)
                chosenPaths.push_back(folder + paths[i]);
        }
        // Filled from slot 0 because nbReturnPath was reset at the start. release deletes the
        // first nbReturnPath entries.
        select->returnMultiplePaths = new char*[kMaxReturnPaths]();
        for (const std::string& p : chosenPaths)
        {
            char* copy = new char[p.size() + 1];
            std::memcpy(copy, p.c_str(), p.size() + 1);
            select->returnMultiplePaths[select->nbReturnPath++] = copy;
        }
        return select->nbReturnPath;
    }
    case kVstDirectorySelect:
    {
        request.kind = KwFileDialogKind::chooseFolder;
        request.filter = std::string("HideFileFilter") + '\0' + '\0';
        request.filterIndex = buildLoadFilter(*select).index;
        folderBuffer[0] = 0;
        dialogRunning = true;
        const bool chosen = runFileDialog(request, paths);
        std::string folder;
        // A chosen folder wins. Otherwise folderBuffer is taken only when dialogRunning came back
        // false, meaning it was cleared while the dialog ran, and the buffer was emptied
        // beforehand and now holds text.
        if (chosen)
        {
            folder = paths.front();
            dialogRunning = false;
        }
        else if (!dialogRunning && folderBuffer[0])
            folder = folderBuffer;
        dialogRunning = false;
        if (folder.empty() || folder.size() >= kFileNameSize || !deliverPath(select, folder))
            return 0;
        select->nbReturnPath = 1;
        return 1;
    }
    default:
        return 0;
    }
}
