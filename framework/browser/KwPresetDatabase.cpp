/*
 * Builds the preset browser's record table from preset files one folder below the preset root,
 * either by scanning the folders or through db.kw. db.kw is a stream holding a version word, one
 * tagged record per preset and an end marker. Scans and reads append to records, and appending
 * gives each record its position as its index. indexTags then adds those records' tags and authors
 * to the two indexes, so records must be appended before indexing. Rebuilding writes db.kw from
 * the files and leaves the table in memory alone.
 */
#include "framework/browser/KwPresetDatabase.h"

#include "framework/browser/KwBrowserFiles.h"
#include "framework/browser/KwPresetRecordOrder.h"
#include "framework/core/KwRandom.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwStreamChunk.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace
{
// Cuts at the last dot, so "Lead.v2.kwp" gives "Lead.v2"; a name without a dot comes back whole.
std::string withoutExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Drops everything from the first NUL, so a string read with one inside compares and indexes by
// the text before it.
void cutAtNul(std::string& text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
}

// An empty root gives an empty path, which rebuildPresetDatabase rejects through its length check.
std::string databasePath(const std::string& root)
{
    if (root.empty())
        return {};
    std::string path = root;
    appendPathSeparator(path);
    return path + kPresetDatabaseFileName;
}

// Answers 1 only when a new entry is created; finding the text answers 0 whether or not the
// position was added. unique skips a position the entry already holds, and sort re-sorts the
// positions after each addition. The search is linear, and the first entry with the text wins.
int32_t addToIndex(std::vector<KwPresetIndexEntry>& index, uint32_t position, const std::string& text, bool unique,
                   bool sort)
{
    for (KwPresetIndexEntry& entry : index)
    {
        if (entry.text != text)
            continue;
        std::vector<uint32_t>& positions = entry.recordIndices;
        if (unique && std::find(positions.begin(), positions.end(), position) != positions.end())
            return 0;
        positions.push_back(position);
        if (sort)
            std::sort(positions.begin(), positions.end());
        return 0;
    }
    KwPresetIndexEntry& entry = index.emplace_back();
    entry.text = text;
    entry.recordIndices.push_back(position);
    return 1;
}
} // namespace

std::string toLowerCopy(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* randomPresetWord(int32_t generatorValue)
{
    static const char* const words[] = {"Grob", "Nice", "Komisch", "Fett"};
    // u in [0, 1) from the signed generator value, then a fourth word that only u >= 0.909 reaches.
    const float u = static_cast<float>(generatorValue) * 4.656613e-10f * 0.5f + 0.5f;
    const int i = static_cast<int>(static_cast<double>(u) * 3.3);
    // The clamp keeps the index inside the four-word table whatever float rounding does to u.
    return words[std::clamp(i, 0, 3)];
}

std::string KwPresetDatabase::presetRoot()
{
    // A failed settings read answers an empty string, which databasePath turns into no database
    // path.
    char text[kSettingStringSize] = {};
    if (!readRegistryString("presetpath0", text))
        return {};
    std::string root = text;
    appendPathSeparator(root);
    return root;
}

uint32_t KwPresetDatabase::appendRecord(const KwPresetRecord& record)
{
    if (records.capacity() == 0)
        records.reserve(128);
    const auto position = static_cast<uint32_t>(records.size());
    records.push_back(record);
    // removeTag finds a record in a tag entry by this index, so it must equal the record's
    // position in records.
    records.back().index = position;
    return position;
}

bool KwPresetDatabase::rebuildPresetDatabase()
{
    return rebuildPresetDatabase(presetRoot());
}

bool KwPresetDatabase::rebuildPresetDatabase(const std::string& rootText)
{
    const std::string path = databasePath(rootText);
    KwStreamChunk out;
    if (path.size() < 2 || !out.openForWrite(path.c_str()))
        return false;
    out.writeHeader(kMagicPlain);
    out.writing = true;
    out.writeInt(kPresetDatabaseVersion);

    std::string root = rootText;
    appendPathSeparator(root);
    std::vector<std::string> folders;
    // Only folders directly below the root are scanned, and only regular files inside them with
    // one of the two accepted headers become records.
    listDirectory(root, folders, kListFoldersOnly);
    for (const std::string& folder : folders)
    {
        std::string folderPath = root + folder;
        appendPathSeparator(folderPath);
        std::vector<std::string> files;
        listDirectory(folderPath, files, kListFilesOnly);
        for (const std::string& file : files)
        {
            KwPresetRecord record;
            KwStreamChunk preset;
            const std::string path = folderPath + file;
            if (!isRegularFile(path))
                continue;
            const uint32_t magic = preset.openForRead(path.c_str(), false);
            if (magic != kMagicPlain && magic != kMagicDescription)
                continue;
            record.name = file;
            // Description presets take their fields from their description block. Plain presets
            // get a fixed author, their folder as first tag and a generator word as third tag, so
            // two rebuilds can write different third tags.
            if (magic == kMagicDescription)
            {
                readPresetDescription(record, preset, keepCase != 0);
                cutAtNul(record.name);
            }
            else
            {
                record.author = "Kestrelvane";
                record.tag1 = folder;
                record.tag2.clear();
                record.tag3 = randomPresetWord(KwRandom::next());
            }
            // The field order is the one readPresetDatabase reads back; the folder goes into the
            // slot read as record.path.
            out.writeInt(kPresetDatabaseRecordTag);
            out.writeString(record.name.c_str());
            out.writeString(folder.c_str());
            out.writeString(record.author.c_str());
            out.writeString(record.tag1.c_str());
            out.writeString(record.tag2.c_str());
            out.writeString(record.tag3.c_str());
            out.writeString(record.tag4.c_str());
            out.writeInt(record.rating);
        }
    }
    out.writeInt(kPresetDatabaseEndMarker);
    // Put in place only whole: a failed write leaves the earlier database.
    return out.closeForWrite();
}

bool KwPresetDatabase::readPresetDatabase(std::string* message)
{
    return readPresetDatabase(presetRoot(), message);
}

bool KwPresetDatabase::readPresetDatabase(const std::string& root, std::string* message)
{
    const std::string path = databasePath(root);
    // kept counts only the records this call appended; it is used for the message.
    std::size_t kept = 0;
    bool damaged = false;
    {
        KwStreamChunk in;
        if (isRegularFile(path) && in.openForRead(path.c_str(), false) == kMagicPlain)
        {
            // The version word is read past but not checked.
            in.readInt(); // database version
            while (!in.hasFailed())
            {
                if (in.remainingBytes() == 0)
                    break; // ended at a record boundary without its end marker
                if (in.readInt() == kPresetDatabaseEndMarker)
                    break;
                // Any other word is taken as a record tag, as files have always been read.
                KwPresetRecord record;
                for (std::string* text : {&record.name, &record.path, &record.author, &record.tag1, &record.tag2,
                                          &record.tag3, &record.tag4})
                {
                    in.readString(*text);
                    cutAtNul(*text);
                }
                record.rating = in.readInt();
                // A record the file ends inside (or whose text counts run past the end) is left out; the
                // complete records before it stay.
                if (in.hasFailed())
                {
                    damaged = true;
                    break;
                }
                appendRecord(record);
                ++kept;
            }
        }
    }
    if (damaged)
    {
        // Example: a file cut inside its fourth record gives "... is damaged after 3 presets; the
        // rest was not loaded."
        const std::string text = "The preset database " + path + " is damaged after " + std::to_string(kept) +
                                 (kept == 1 ? " preset" : " presets") + "; the rest was not loaded.";
        if (message != nullptr)
            *message = text;
        // No second box is shown while messageBoxOpen is set, but *message is still filled.
        if (!messageBoxOpen.load())
            showMessageBox("%s", text.c_str());
    }
    // Indexing also runs after damage, so the records kept before it get tagged; a missing file or
    // one with a foreign header reaches here too and answers true.
    indexTags();
    return !damaged;
}

void KwPresetDatabase::buildPresetIndexes()
{
    buildPresetIndexes(presetRoot());
}

void KwPresetDatabase::buildPresetIndexes(const std::string& rootText)
{
    std::string root = rootText;
    appendPathSeparator(root);
    std::vector<std::string> folders;
    listDirectory(root, folders, kListFoldersOnly);
    for (const std::string& folder : folders)
    {
        std::string folderPath = root + folder;
        appendPathSeparator(folderPath);
        std::vector<std::string> files;
        listDirectory(folderPath, files, kListFilesOnly);
        for (const std::string& file : files)
        {
            // The filter compares whole file names, extension included, exactly and with case;
            // once it is set, a file not in it gets no record.
            if (fileNameFilter &&
                findString(fileNameFilter->begin(), fileNameFilter->end(), file) == fileNameFilter->end())
                continue;
            const std::string path = folderPath + file;
            KwStreamChunk preset;
            const uint32_t magic = isRegularFile(path) ? preset.openForRead(path.c_str(), true) : 0;
            // Any file ending with fileSuffix gets a record, even one with neither header; that
            // record keeps the default author and tags and carries only folder, title and name.
            if (!endsWith(path, fileSuffix))
                continue;
            KwPresetRecord record;
            if (magic == kMagicDescription)
            {
                readPresetDescription(record, preset, keepCase != 0);
            }
            else if (magic == kMagicPlain)
            {
                record.author = "NOAUTHOR";
                record.tag1 = record.tag2 = record.tag3 = record.tag4 = "UNTAGGED";
            }
            record.path = folder;
            // title keeps the file's case for building its path in presetRootPath. name is
            // lower-cased unless keepCase is set, and the name order sorts by it.
            record.title = withoutExtension(file);
            record.name = withoutExtension(keepCase ? file : toLowerCopy(file));
            appendRecord(record);
        }
    }
    indexTags();
    // visibleList is refilled with every record position, including records appended by earlier
    // calls, then sorted by name.
    visibleList.resize(records.size());
    for (uint32_t i = 0; i < visibleList.size(); ++i)
        visibleList[i] = i;
    std::sort(visibleList.begin(), visibleList.end(), indexedRecordNameLess(*this));
}

// The same entries as addTag (unsorted) and addAuthor called per record, without their linear searches: texts are
// looked up in a map, and a tag entry's positions from before this call are searched in a sorted copy. Positions
// added during the call need no search: records come in ascending order and a record's tags are distinct.
void KwPresetDatabase::indexTags()
{
    std::unordered_map<std::string, std::size_t> tagAt;
    std::unordered_map<std::string, std::size_t> authorAt;
    // earlier stays aligned with tagIndex and holds each entry's pre-call positions, sorted. When
    // a text occurs twice in tagIndex, only its first entry is mapped and searched.
    std::vector<std::vector<uint32_t>> earlier(tagIndex.size());
    for (std::size_t i = 0; i < tagIndex.size(); ++i)
    {
        if (!tagAt.emplace(tagIndex[i].text, i).second)
            continue;
        earlier[i] = tagIndex[i].recordIndices;
        std::sort(earlier[i].begin(), earlier[i].end());
    }
    for (std::size_t i = 0; i < authorIndex.size(); ++i)
        authorAt.emplace(authorIndex[i].text, i);

    auto tag = [&](uint32_t p, const std::string& text)
    {
        const auto [it, created] = tagAt.emplace(text, tagIndex.size());
        if (created)
        {
            KwPresetIndexEntry& entry = tagIndex.emplace_back();
            entry.text = text;
            entry.recordIndices.push_back(p);
            // The empty slot keeps one element of earlier per tag entry, so later lookups of this
            // new entry find no earlier positions and append directly.
            earlier.emplace_back();
            return;
        }
        const std::vector<uint32_t>& before = earlier[it->second];
        if (!std::binary_search(before.begin(), before.end(), p))
            tagIndex[it->second].recordIndices.push_back(p);
    };
    for (uint32_t p = 0; p < records.size(); ++p)
    {
        const KwPresetRecord& r = records[p];
        tag(p, r.tag1);
        // Each tag is compared with the ones before it, so a record repeating a tag adds its
        // position once. Example: tags "Bass", "Bass", "Pad", "" register "Bass", "Pad" and the
        // empty text.
        if (r.tag2 != r.tag1)
            tag(p, r.tag2);
        if (r.tag3 != r.tag1 && r.tag3 != r.tag2)
            tag(p, r.tag3);
        if (r.tag4 != r.tag1 && r.tag4 != r.tag2 && r.tag4 != r.tag3)
            tag(p, r.tag4);
        // Author positions are appended without a duplicate check, as addAuthor does.
        const auto [it, created] = authorAt.emplace(r.author, authorIndex.size());
        if (created)
            authorIndex.emplace_back().text = r.author;
        authorIndex[it->second].recordIndices.push_back(p);
    }
}

int32_t KwPresetDatabase::addTag(uint32_t position, const std::string& text, bool sort)
{
    return addToIndex(tagIndex, position, text, true, sort);
}

int32_t KwPresetDatabase::addAuthor(uint32_t position, const std::string& text)
{
    return addToIndex(authorIndex, position, text, false, false);
}

int32_t KwPresetDatabase::removeTag(const KwPresetRecord& record, const std::string& tag)
{
    // The first entry with the tag text is used. With several positions, every copy of the
    // record's index is removed and the entry stays. Erasing an entry shifts later tag entries
    // down by one, so tag positions kept elsewhere, such as the i stored with each cloud word,
    // then name other entries.
    const auto it = std::find_if(tagIndex.begin(), tagIndex.end(),
                                 [&](const KwPresetIndexEntry& entry) { return entry.text == tag; });
    if (it == tagIndex.end())
        return 0;
    std::vector<uint32_t>& positions = it->recordIndices;
    if (positions.size() != 1)
    {
        positions.erase(std::remove(positions.begin(), positions.end(), record.index), positions.end());
        return 0;
    }
    tagIndex.erase(it);
    return 1;
}

void KwPresetDatabase::refreshPresetBrowserList(KwTagCloudWords& cloud) const
{
    cloud.words.clear();
    cloud.largestCount = 0;
    // Example: "Atmospheric Pads" (16 characters) shows as "Atmospheric.", and a one-letter or
    // empty tag held by 7 records shows as "7"; largestCount stays 0 without tags.
    for (uint32_t i = 0; i < tagIndex.size(); ++i)
    {
        const KwPresetIndexEntry& entry = tagIndex[i];
        const uint64_t count = entry.recordIndices.size();
        std::string text = entry.text;
        if (text.size() > 12)
            text = text.substr(0, 11) + ".";
        else if (text.size() <= 1)
            text = std::to_string(count);
        cloud.words.emplace_back(std::move(text), count, i);
        cloud.largestCount = std::max(cloud.largestCount, count);
    }
}

void KwPresetDatabase::presetRootPath(const KwPresetRecord& record, std::string& path)
{
    char text[kSettingStringSize] = {};
    // The root is read from the settings on every call; title carries no extension, which
    // joinPresetPath can add.
    path = readRegistryString("presetpath0", text) ? text : "";
    appendPathSeparator(path);
    path += record.path;
    appendPathSeparator(path);
    path += record.title;
}

int32_t KwPresetDatabase::joinPresetPath(std::string& path, const std::string& extension)
{
    // Example: "Bass" with "kwp" becomes "Bass.kwp" and answers 1; a second call answers 0 and
    // leaves the path as it is.
    if (endsWith(path, extension))
        return 0;
    path += ".";
    path += extension;
    return 1;
}
