/*
 * Builds, publishes and serves the program bank. A rebuild or rescan holds writerMutex while it
 * fills a new Contents through scanPresetFolder. scanPresetFolder lists a folder, sorts it
 * naturally, checks each file's header and content, and preloads words within a byte budget.
 * publish then swaps the shared pointer under publishMutex. Readers take a snapshot with
 * contents() and reach presets through presetFromBank and openBankPreset. readPresetDescription
 * reads a description block whose fields depend on its tag.
 */
#include "framework/presets/KwProgramBank.h"

#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

constexpr int32_t kDescriptionTagNamed = 11001; // up to here the block starts with the name
constexpr int32_t kDescriptionTagWithPath = 11003;

// The lengths must match first. Then the bytes are compared with a-z raised to upper case, so
// "midi programs" matches "Midi Programs". b must not be null.
bool equalsIgnoringAsciiCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; };
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Cuts at the last dot: "Pad.v2.kwp" gives "Pad.v2", a name without a dot stays whole, and ".kwp"
// gives "".
std::string withoutExtension(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

void cutAtNul(std::string& text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
}

void upperAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
}

// The string is read into a fresh local, so field ends up holding exactly what readString
// produced.
void readText(KwChunk& chunk, std::string& field)
{
    std::string text;
    chunk.readString(text);
    field = std::move(text);
}

// Only presets that hold words count; header-only presets and presets dropped for budget add 0.
uint64_t preloadedBytes(const KwProgramBankEntry& entry)
{
    uint64_t total = 0;
    for (const KwBankPresetRef& preset : entry.presets)
        if (preset && preset->holdsWords())
            total += preset->chunk.byteSize();
    return total;
}

// Reads the preset's words: the header claims `length` words; only the bytes the file really holds are attached,
// so a reader of a truncated file runs into the bounded end instead of into zeros that were never there.
bool loadPresetWords(KwChunk& chunk, const std::string& path, int32_t length)
{
    // The scan admits at most 500000 words here, which is 2000000 bytes; the 64-bit product keeps
    // the multiplication wide.
    const uint64_t wanted = static_cast<uint64_t>(length) * 4;
    if (!chunk.allocateForReading(static_cast<uint32_t>(length)))
        return false;
    uint64_t got = 0;
    if (!readWholeFile(path.c_str(), chunk.words, wanted, &got) || got < kChunkHeaderWords * 4)
        return false;
    // A file shorter than its header claims gets a chunk of ceil(got / 4) words. A claim of 100
    // words from a 250-byte file becomes 63 words, with 250 bytes copied.
    if (got < wanted)
    {
        KwChunk shorter;
        if (!shorter.allocateForReading(static_cast<uint32_t>((got + 3) / 4)))
            return false;
        std::memcpy(shorter.words, chunk.words, got);
        chunk.swap(shorter);
    }
    return true;
}

} // namespace

void KwProgramBankEntry::clear()
{
    presets.clear();
    name = "empty";
}

// current starts as an empty state instead of null, so contents() can be dereferenced before the
// first rebuild.
KwProgramBank::KwProgramBank(std::string ext, int32_t minVersion, int32_t marker)
    : extension(std::move(ext)), minimumVersion(minVersion), contentMarker(marker),
      headerOnly(extension == "kwd" ? 1 : 0), current(std::make_shared<const Contents>())
{
}

// The caller's copy of the pointer keeps that state alive after later publishes.
KwProgramBank::ContentsRef KwProgramBank::contents() const
{
    std::lock_guard<std::mutex> lock(publishMutex);
    return current;
}

uint64_t KwProgramBank::presetCount(uint64_t entry) const
{
    const ContentsRef c = contents();
    // One snapshot serves both the bound check and the lookup, so they come from the same state.
    return entry < c->count ? c->entries[entry].presets.size() : 0;
}

void KwProgramBank::clear()
{
    std::lock_guard<std::mutex> writer(writerMutex);
    auto next = std::make_shared<Contents>();
    // The root is kept and every entry is dropped. contents() locks publishMutex, not writerMutex,
    // so nesting the two does not block itself.
    next->rootPath = contents()->rootPath;
    publish(std::move(next));
}

void KwProgramBank::publish(std::shared_ptr<Contents> next)
{
    ContentsRef old;
    {
        std::lock_guard<std::mutex> lock(publishMutex);
        old = std::move(current);
        current = std::move(next);
    }
    // `old` is released here, outside the lock: freeing a whole bank takes a while.
}

// The checks read from a fresh header. A description block, when present, is read into scratch
// only to move past it, so the three words after it land at the right position.
bool presetContentAccepted(KwChunk& chunk, int32_t minimumVersion, int32_t contentMarker)
{
    chunk.clearFailed();
    chunk.readHeader();
    if (chunk.magic == kMagicDescription)
    {
        KwPresetRecord scratch;
        readPresetDescription(scratch, chunk, false);
    }
    chunk.readInt(); // word position of the content: not needed here
    const int32_t version = chunk.readInt();
    const int32_t revision = chunk.readInt();
    if (chunk.hasFailed() || version < minimumVersion)
        return false;
    // Below revision 2 there is no marker word, so a passing version is enough. For example,
    // version 5 against a minimum of 4 with revision 1 is accepted. With revision 2 the marker
    // must also equal contentMarker.
    if (revision < 2)
        return true;
    const int32_t marker = chunk.readInt();
    return !chunk.hasFailed() && marker == contentMarker;
}

void scanPresetFolder(KwProgramBankEntry& entry, std::string& folderPath, const std::string& extension,
                      int32_t minimumVersion, int32_t contentMarker, uint8_t headerOnly, uint64_t* preloadBytesLeft)
{
    if (!folderPath.empty() && !isPathSeparator(folderPath.back()))
        folderPath += kPathSeparator;
    // The entry is named after the last component of folderPath here; rebuildProgramBank and
    // rescanBankFolder overwrite that name afterwards.
    entry.clear();
    entry.name = pathComponent(folderPath);

    std::vector<std::string> files;
    listDirectory(folderPath, files, kListFilesOnly);
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return compareNatural(a, b); });

    std::size_t candidates = 0;
    for (const std::string& fileName : files)
    {
        if (!endsWith(fileName, extension))
            continue;
        // Only files that match the extension count toward the candidate limit.
        if (++candidates > kBankMaxCandidateFiles)
            break;
        const std::string path = folderPath + fileName;

        uint32_t header[kChunkHeaderWords] = {};
        if (!readWholeFile(path.c_str(), header, sizeof header))
            continue;
        const auto length = static_cast<int32_t>(header[0]);
        if (!isAcceptedMagic(header[4]))
            continue;
        if (length < kBankMinPresetWords || length > kBankMaxPresetWords)
            break;

        auto preset = std::make_shared<KwBankPreset>();
        preset->name = withoutExtension(fileName);
        KwChunk& chunk = preset->chunk;
        // Header-only presets copy the raw 4-byte patterns into the header fields without
        // conversion. They hold no words, so openBankPreset later reads them from their file.
        if (headerOnly)
        {
            chunk.headerLength = header[0];
            std::memcpy(&chunk.formatNumber, &header[1], 4);
            std::memcpy(&chunk.tempo, &header[2], 4);
            std::memcpy(&chunk.sampleRate, &header[3], 4);
            chunk.magic = header[4];
        }
        else
        {
            if (!loadPresetWords(chunk, path, length))
                continue;
            if (!presetContentAccepted(chunk, minimumVersion, contentMarker))
                continue;
            if (preloadBytesLeft)
            {
                // The budget goes to presets in scan order. With 1 MiB left, a 2 MiB preset keeps
                // only its path, and a later 0.5 MiB preset is still preloaded.
                if (chunk.byteSize() > *preloadBytesLeft)
                    chunk.allocateForReading(0); // over budget: kept by path, read when applied
                else
                    *preloadBytesLeft -= chunk.byteSize();
            }
        }
        chunk.sourcePath = path;
        chunk.hasSourcePath = true;
        // The checks moved the read position and may have set the failed flag, so both are reset
        // for later readers.
        chunk.position = 0;
        chunk.clearFailed();
        entry.presets.push_back(std::move(preset));
        if (entry.presets.size() >= kBankPresetsPerEntry)
            break;
    }
}

void rebuildProgramBank(KwProgramBank& bank, const char* root, bool clear)
{
    std::lock_guard<std::mutex> writer(bank.writerMutex);
    // Without clear, the current state is copied, so the kept entries share their preset objects
    // with the old state.
    auto next = clear ? std::make_shared<KwProgramBank::Contents>()
                      : std::make_shared<KwProgramBank::Contents>(*bank.contents());
    // A null root gives an empty root path. The root is replaced even when entries are kept.
    next->rootPath = root ? root : "";

    uint64_t budget = bank.preloadBudgetBytes();
    // The budget is reduced by what the kept entries already preload, but never below 0. With
    // clear set the count is 0, so the whole budget is left.
    for (uint64_t i = 0; i < next->count; ++i)
        budget -= std::min(budget, preloadedBytes(next->entries[i]));

    std::vector<KwFolderItem> folders;
    listDirectoryItems(next->rootPath, folders, kListFoldersOnly);
    sortPresetNamesMakerFirst(folders);

    // The settings keep the root with a trailing separator; one is added when it is missing.
    std::string base = next->rootPath;
    appendPathSeparator(base);
    for (const KwFolderItem& folder : folders)
    {
        // New entries go after the kept ones, until there are 128 in all.
        if (next->count >= kBankEntryCount)
            break;
        KwProgramBankEntry& entry = next->entries[next->count];
        std::string path = base + folder.name;
        scanPresetFolder(entry, path, bank.extension, bank.minimumVersion, bank.contentMarker, bank.headerOnly,
                         &budget);
        entry.name = folder.name;
        // The folder is found without regard to ASCII case. If several folders match, the last one
        // scanned sets the index.
        if (equalsIgnoringAsciiCase(folder.name, kMidiProgramsFolder))
            next->midiProgramsIndex = static_cast<int32_t>(next->count);
        ++next->count;
    }
    bank.publish(std::move(next));
}

void rescanBankFolder(KwProgramBank& bank, uint64_t entry)
{
    std::lock_guard<std::mutex> writer(bank.writerMutex);
    const KwProgramBank::ContentsRef now = bank.contents();
    if (entry >= now->count)
        return;
    auto next = std::make_shared<KwProgramBank::Contents>(*now);

    // The target entry's own preloaded words are left out of the sum, since its rescan replaces
    // them.
    uint64_t budget = bank.preloadBudgetBytes();
    for (uint64_t i = 0; i < next->count; ++i)
        if (i != entry)
            budget -= std::min(budget, preloadedBytes(next->entries[i]));

    KwProgramBankEntry& target = next->entries[entry];
    std::string path = next->rootPath;
    appendPathSeparator(path);
    // The path is rebuilt from the root and the stored entry name. A renamed or removed folder
    // therefore scans as empty.
    path += target.name;
    path += kPathSeparator;
    // scanPresetFolder clears and renames the entry, so the name is saved and put back afterwards.
    const std::string name = target.name;
    scanPresetFolder(target, path, bank.extension, bank.minimumVersion, bank.contentMarker, bank.headerOnly, &budget);
    target.name = name;
    bank.publish(std::move(next));
}

KwBankPresetRef presetFromBank(const KwProgramBank::Contents& contents, uint64_t entry, uint64_t preset)
{
    if (entry >= contents.count || entry >= kBankEntryCount)
        return nullptr;
    const std::vector<KwBankPresetRef>& presets = contents.entries[entry].presets;
    // A preset index at or past the entry's size gives null.
    return preset < presets.size() ? presets[preset] : nullptr;
}

KwBankPresetRef presetFromBank(const KwProgramBank* bank, uint64_t entry, uint64_t preset)
{
    if (bank == nullptr)
        return nullptr;
    const KwProgramBank::ContentsRef contents = bank->contents();
    return presetFromBank(*contents, entry, preset);
}

std::string programBankEntryName(const KwProgramBank* bank, int64_t entry, int64_t preset)
{
    if (entry < 0 || preset < 0)
        return "empty";
    const KwBankPresetRef found = presetFromBank(bank, static_cast<uint64_t>(entry), static_cast<uint64_t>(preset));
    if (!found)
        return "empty";
    // The name is cut to 64 bytes.
    return found->name.substr(0, kProgramNameLength);
}

void programBankEntryName(const KwProgramBank* bank, char* text, int64_t entry, int64_t preset)
{
    if (text == nullptr)
        return;
    const std::string name = programBankEntryName(bank, entry, preset);
    // The terminator is copied too, so the buffer needs at most 65 bytes.
    std::memcpy(text, name.c_str(), name.size() + 1);
}

int32_t findBankFolder(const KwProgramBank& bank, const std::string& name)
{
    const KwProgramBank::ContentsRef contents = bank.contents();
    // The names are compared byte for byte, so case matters.
    for (uint64_t i = 0; i < contents->count; ++i)
        if (contents->entries[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t findBankPreset(const KwProgramBank& bank, uint64_t entry, const std::string& name)
{
    const KwProgramBank::ContentsRef contents = bank.contents();
    if (entry >= contents->count)
        return -1;
    const std::vector<KwBankPresetRef>& presets = contents->entries[entry].presets;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i] && presets[i]->name == name)
            return static_cast<int32_t>(i);
    return -1;
}

bool openBankPreset(const KwBankPreset& preset, KwChunk& reader, bool quiet)
{
    if (preset.holdsWords())
    {
        // The words stay owned by the preset, and the reader only points at them.
        reader.borrow(preset.chunk.words, preset.chunk.byteSize());
        reader.counting = false;
        reader.readHeader();
    }
    else
    {
        if (!preset.chunk.hasSourcePath || !reader.loadWholeFile(preset.chunk.sourcePath.c_str(), quiet))
            return false;
    }
    reader.sourcePath = preset.chunk.sourcePath;
    reader.hasSourcePath = preset.chunk.hasSourcePath;
    // readHeader moved the position; it is set back to 0 while the header fields keep their
    // values.
    reader.position = 0;
    reader.clearFailed();
    return true;
}

bool rebuildProgramBankFromSettings(KwProgramBank& bank)
{
    char root[kSettingStringSize] = {};
    if (!readRegistryString("presetpath0", root))
    {
        // The bank is emptied but keeps its earlier root path.
        bank.clear();
        return false;
    }
    rebuildProgramBank(bank, root, true);
    return true;
}

void readPresetDescription(KwPresetRecord& record, KwChunk& chunk, bool keepCase)
{
    // Up to tag 11000, the block holds name, author, three tags and rating, and tag4 becomes
    // "Untagged". Tag 11001 adds tag4. Tag 11002 drops the name. From 11003 on, a path follows the
    // rating.
    const int32_t tag = chunk.readInt();
    if (tag <= kDescriptionTagNamed)
        readText(chunk, record.name);
    readText(chunk, record.author);
    readText(chunk, record.tag1);
    readText(chunk, record.tag2);
    readText(chunk, record.tag3);
    if (tag < kDescriptionTagNamed)
    {
        record.tag4 = "Untagged";
    }
    else
    {
        readText(chunk, record.tag4);
    }
    record.rating = chunk.readInt();
    if (tag >= kDescriptionTagWithPath)
        readText(chunk, record.path);

    // The name and the path are neither cut at a NUL nor raised to upper case.
    for (std::string* text : {&record.author, &record.tag1, &record.tag2, &record.tag3, &record.tag4})
    {
        cutAtNul(*text);
        if (!keepCase)
            upperAscii(*text);
    }
}
