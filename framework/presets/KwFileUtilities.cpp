/*
 * Lists directories, reads whole files, cuts paths, asks OK/Cancel questions and runs a bounded
 * recursive preset search. Both listing functions read through readDirectory and filter entries
 * with the same mode test. searchFolder builds on listDirectoryItems and pathComponent, and
 * carries one SearchState through its recursion. confirmf formats a text and asks it through
 * askOkCancel.
 */
#include "framework/presets/KwFileUtilities.h"

#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwDirectory.h"
#include "platform/win/KwMessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

// kListAll, or any unknown mode value, takes every entry.
bool takes(const KwDirectoryEntry& entry, int32_t mode)
{
    if (mode == kListFilesOnly)
        return !entry.isDirectory;
    if (mode == kListFoldersOnly)
        return entry.isDirectory;
    return true;
}

// Shared by all levels of one search: the (device, inode) pairs of the folders entered and the
// count of entries seen. Together they stop link loops and huge trees.
struct SearchState
{
    std::set<std::pair<dev_t, ino_t>> visited;
    uint64_t entriesSeen = 0;
};

std::string searchFolder(const std::string& folder, const std::string& fileName, std::string* foundPath, int depth,
                         SearchState& state)
{
    std::string folderPath = folder;
    appendPathSeparator(folderPath);

    struct stat info;
    // stat follows links, so a link and its target folder give the same pair and the second one is
    // skipped. A folder that cannot be stat'ed answers empty.
    if (::stat(folderPath.c_str(), &info) != 0 || !state.visited.insert({info.st_dev, info.st_ino}).second)
        return {};

    std::vector<KwFolderItem> items;
    listDirectoryItems(folderPath, items, kListAll);
    for (const KwFolderItem& item : items)
    {
        // The count spans all levels: once it is past the bound, every pending level also returns
        // empty on its next entry, so the search ends with no result.
        if (++state.entriesSeen > kPresetSearchMaxEntries)
            return {};
        if (item.isDirectory)
        {
            // The start folder is depth 0. At depth 16, sub-folders are skipped, but files there
            // still match.
            if (depth >= kPresetSearchMaxDepth)
                continue;
            // The first match in depth-first order wins; its answer returns straight up through
            // each level.
            std::string found = searchFolder(folderPath + item.name, fileName, foundPath, depth + 1, state);
            if (!found.empty())
                return found;
        }
        else if (item.name == fileName)
        {
            const std::string filePath = folderPath + item.name;
            if (foundPath)
                *foundPath = filePath;
            // For "/a/Bass/x.kwp" the answer is "Bass".
            return pathComponent(filePath);
        }
    }
    return {};
}

} // namespace

void listDirectory(const std::string& folder, std::vector<std::string>& out, int32_t mode)
{
    std::vector<KwDirectoryEntry> entries;
    // A folder that cannot be read appends nothing.
    if (!readDirectory(folder, entries))
        return;
    for (const KwDirectoryEntry& entry : entries)
        if (takes(entry, mode))
            out.push_back(entry.name);
}

void listDirectoryItems(const std::string& folder, std::vector<KwFolderItem>& out, int32_t mode)
{
    std::vector<KwDirectoryEntry> entries;
    if (!readDirectory(folder, entries))
        return;
    for (const KwDirectoryEntry& entry : entries)
        if (takes(entry, mode))
            out.push_back({folder, entry.name, static_cast<uint8_t>(entry.isDirectory ? 1 : 0), 0});
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size check comes first, so substr never starts before the text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int32_t readWholeFile(const char* path, void* buffer, uint64_t byteCount, uint64_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    // A null pointer or a path under two characters answers 0, and no file is opened.
    if (path == nullptr || buffer == nullptr || std::strlen(path) < 2)
        return 0;
    // Non-blocking so that opening a FIFO cannot hang; regular files ignore the flag.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return 0;
    }
    uint64_t got = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Loops because read may return fewer bytes than asked. It stops at end of file (0) or an
    // error (-1), keeps what was read and still answers 1.
    while (got < byteCount)
    {
        const ssize_t n = ::read(fd, bytes + got, byteCount - got);
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (bytesRead)
        *bytesRead = got;
    return 1;
}

void folderOfPath(std::string& path)
{
    // A POSIX root separator at position 0 counts too, so "/b.kwe" keeps its "/".
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        path.clear();
    else
        path.resize(cut + 1);
}

std::string pathComponent(std::string_view path)
{
    const std::size_t last = path.find_last_of("/\\");
    // No separator, or only one at position 0, answers the whole path: "x.kwp" or "/x.kwp".
    if (last == std::string_view::npos || last == 0)
        return std::string(path);
    // Looks for the separator before the last one: "/a/x.kwp" gives "a", while "a/x.kwp" has none
    // and answers the whole path.
    const std::size_t before = path.find_last_of("/\\", last - 1);
    if (before == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(before + 1, last - before - 1));
}

int askOkCancel(const char* text)
{
    if (!text)
        text = "";
    // No box is shown on the audio thread: the text is deferred and the answer is IDCANCEL, so
    // confirmf answers false there.
    if (isAudioThread())
    {
        deferMessage(text);
        return IDCANCEL;
    }
    const std::string title = messageBoxTitle();
    return currentMessageSink()->show(title.c_str(), text, MB_OKCANCEL);
}

bool confirmf(const char* fmt, ...)
{
    if (!fmt)
        fmt = "";
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a long text to the buffer and terminates it; after a format error the text is
    // empty and is still asked.
    const int written = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (written < 0)
        text[0] = '\0';
    return askOkCancel(text) == IDOK;
}

std::string findPresetFolder(const std::string& folder, const std::string& fileName, std::string* foundPath)
{
    // A fresh state for each call, so visited folders and the entry count do not carry over
    // between searches.
    SearchState state;
    return searchFolder(folder, fileName, foundPath, 0, state);
}
