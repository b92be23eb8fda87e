#pragma once

#include "framework/browser/KwListItem.h"
#include "framework/browser/KwMidiPrgList.h"
#include "framework/data/KwPresetRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One entry of the author or the tag index: a text and the positions of the records that carry it.
struct KwPresetIndexEntry
{
    std::string text;
    std::vector<uint32_t> recordIndices;
    uint8_t selected = 0;
};

// The tag cloud's words as the database gives them (the cloud's layout and drawing belong to its view).
struct KwTagCloudWords
{
    std::vector<KwListItem> words;
    uint64_t largestCount = 0;
};

inline constexpr const char* kPresetDatabaseFileName = "db.kw";
inline constexpr int32_t kPresetDatabaseVersion = 1;
inline constexpr int32_t kPresetDatabaseRecordTag = 54398725;
inline constexpr int32_t kPresetDatabaseEndMarker = 646464353;

// The flat table behind the preset browser: one record per preset file below the preset root (the settings value
// "presetpath0"), an author and a tag index over them, and the visible list the result list shows. Presets lie one
// folder below the root; files in the root itself (db.kw among them) are not presets. UI thread only.
class KwPresetDatabase
{
  public:
    KwPresetDatabase() = default;
    KwPresetDatabase(const KwPresetDatabase&) = delete;
    KwPresetDatabase& operator=(const KwPresetDatabase&) = delete;

    uint32_t recordCount() const { return static_cast<uint32_t>(records.size()); }
    uint32_t tagCount() const { return static_cast<uint32_t>(tagIndex.size()); }
    uint32_t authorCount() const { return static_cast<uint32_t>(authorIndex.size()); }

    // The preset root as the settings hold it, with a trailing separator; empty when it cannot be read.
    static std::string presetRoot();

    // Rewrites db.kw in the preset root from the preset files' headers and description blocks; the records in
    // memory do not change. False when there is no root or the file cannot be written whole; the earlier db.kw
    // then stays as it was.
    bool rebuildPresetDatabase();
    bool rebuildPresetDatabase(const std::string& root);

    // Appends the records of db.kw, then indexes tags. A file with another header adds nothing (the format message
    // for a magic no reader accepts). A damaged file (a text or a record cut by the end of the file, a negative
    // count) gives its complete records before the damage, shows where it broke unless a box is open, and answers
    // false with *message set. A file that ends at a record boundary without its end marker gives its complete
    // records.
    bool readPresetDatabase(std::string* message = nullptr);
    bool readPresetDatabase(const std::string& root, std::string* message = nullptr);

    // Appends one record per preset file of the root's sub-folders, indexes tags and fills visibleList with all
    // record positions in name order.
    void buildPresetIndexes();
    void buildPresetIndexes(const std::string& root);

    // Registers the tags (each distinct tag of a record once) and the author of every record.
    void indexTags();
    // 1 when a new index entry was made, else 0. A tag entry holds a position once; an author entry repeats it.
    int32_t addTag(uint32_t position, const std::string& text, bool sort);
    int32_t addAuthor(uint32_t position, const std::string& text);
    // Removes the record from the tag's entry, or the whole entry when the record is its only one (answer 1).
    int32_t removeTag(const KwPresetRecord& record, const std::string& tag);

    // Appends a record, setting its index to its position; answers the position.
    uint32_t appendRecord(const KwPresetRecord& record);

    // The tag cloud's words from the tag index: long texts shortened to 11 characters and ".", texts of 0 or 1
    // characters replaced by their record count.
    void refreshPresetBrowserList(KwTagCloudWords& cloud) const;

    // The file of a record: root, its folder, its title (no extension).
    static void presetRootPath(const KwPresetRecord& record, std::string& path);
    // Appends "." and the extension unless the path already ends with the extension; 1 when it appended.
    static int32_t joinPresetPath(std::string& path, const std::string& extension);

    std::vector<KwPresetRecord> records;
    std::vector<KwPresetIndexEntry> tagIndex;
    std::vector<KwPresetIndexEntry> authorIndex;
    std::vector<uint32_t> visibleList;
    int32_t selectedIndex = -1;
    int32_t currentRecord = -1; // the record the description screen edits, -1 none
    std::optional<std::vector<std::string>> fileNameFilter;
    std::string fileSuffix;
    uint8_t keepCase = 0;
    KwMidiPrgList programList;
};

// The first element of the range equal to text, or last.
template <typename It> It findString(It first, It last, const std::string& text)
{
    for (; first != last; ++first)
        if (*first == text)
            return first;
    return last;
}

// A copy with every character through the C runtime's lower-case conversion.
std::string toLowerCopy(const std::string& text);

// The tag3 word of a preset without description, from one value of the process-wide generator.
const char* randomPresetWord(int32_t generatorValue);
