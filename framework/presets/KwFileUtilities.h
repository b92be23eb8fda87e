#pragma once

#include "framework/presets/KwFolderItem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small file and message services shared by the preset code. Paths are built with kPathSeparator; where a path
// is cut, '/' and '\' both count.

// Listing modes of listDirectory and listDirectoryItems.
inline constexpr int32_t kListAll = 0;
inline constexpr int32_t kListFilesOnly = 1;
inline constexpr int32_t kListFoldersOnly = 2;

// UI or loader thread. Appends the names of the folder's entries ("." and ".." never) in listing order; a missing
// or unreadable folder, or an empty folder text, leaves out as it was.
void listDirectory(const std::string& folder, std::vector<std::string>& out, int32_t mode);
// The same, appending items that carry the caller's folder text unchanged.
void listDirectoryItems(const std::string& folder, std::vector<KwFolderItem>& out, int32_t mode);

// True when text ends with suffix, byte for byte; an empty suffix always matches.
bool endsWith(std::string_view text, std::string_view suffix);

// Reads up to byteCount bytes of the file into buffer with one read: 1 when the file could be opened (also when it
// is shorter; the rest of the buffer is then left as it was), else 0. Only regular files are opened, so a FIFO or a
// device named like a preset never blocks or floods a scan. *bytesRead, when given, receives the bytes read.
int32_t readWholeFile(const char* path, void* buffer, uint64_t byteCount, uint64_t* bytesRead = nullptr);

// Cuts the path just after its last separator; a path without one becomes empty.
void folderOfPath(std::string& path);
// The name of the folder that holds the file: the text between the last two separators; the whole path when it
// holds fewer than two.
std::string pathComponent(std::string_view path);

// UI thread. OK/Cancel box titled with the product name; answers the pressed button (IDOK = 1). A question
// cannot be asked from the audio thread: there the text is deferred and the answer is IDCANCEL.
int askOkCancel(const char* text);
// printf-style into an 8192-byte buffer, asked with askOkCancel; true when the answer is OK.
bool confirmf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Bounds of the recursive preset search: symbolic links may form loops and trees may be arbitrarily deep.
inline constexpr int kPresetSearchMaxDepth = 16;
inline constexpr uint64_t kPresetSearchMaxEntries = 200000;

// UI or loader thread. Searches folder and its sub-folders, depth first in listing order, for an entry named
// exactly fileName. Answers the name of the folder that holds it (empty when none) and stores the file's full
// path in *foundPath when found. The plug-in's findPresetFolder passes its section's preset path here. Folders
// already visited (through links) are not entered again; the search stops past the bounds above.
std::string findPresetFolder(const std::string& folder, const std::string& fileName, std::string* foundPath);

// The preset reader's record lookup: records come in the stored order most of the time, so the cursor's record is
// tried first and the vector searched from its start only on a miss. Id reads the record's stored id.
template <typename Record, typename Id>
Record* findRecordById(const std::vector<Record*>& records, uint32_t id, std::size_t& cursor, Id idOf)
{
    if (cursor < records.size() && records[cursor] && static_cast<uint32_t>(idOf(*records[cursor])) == id)
        return records[cursor++];
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        if (records[i] && static_cast<uint32_t>(idOf(*records[i])) == id)
        {
            cursor = i + 1;
            return records[i];
        }
    }
    return nullptr;
}
