#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwPresetRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The program bank: every sub-folder of the preset root is one entry, every accepted preset file of it one preset,
// numbered in natural file-name order. Presets are held in memory so that a program change applies one without
// touching the disk.
//
// Sharing: the UI thread rebuilds and rescans the bank while the program-change loader (and the host's program
// calls) read it. A rebuild or rescan assembles new contents aside and publishes them in one step; a published
// state is never changed. presetFromBank hands out a counted reference, so a preset stays alive while a reader
// uses it even when a rebuild has dropped it meanwhile.

inline constexpr std::size_t kBankEntryCount = 128;
inline constexpr std::size_t kBankPresetsPerEntry = 128;
inline constexpr int32_t kBankMinPresetWords = 10;
inline constexpr int32_t kBankMaxPresetWords = 500000;
// A folder scan looks at no more candidate files than this; it ends at 128 accepted presets anyway.
inline constexpr std::size_t kBankMaxCandidateFiles = 16384;
// Preloaded words of one bank. 128 x 128 presets of 500000 words would be 32 GiB: presets past the budget are kept
// like header-only ones (name and path) and read from their file when applied. Their numbering is unchanged.
inline constexpr uint64_t kBankDefaultPreloadBudgetBytes = uint64_t(512) << 20;

inline constexpr const char* kMidiProgramsFolder = "Midi Programs";

// One preset of the bank. The chunk owns the file's words, header included (read position 0, header fields
// those of the file); a preset without words carries its file's full path in chunk.sourcePath.
struct KwBankPreset
{
    KwChunk chunk;
    std::string name; // file name without its extension

    bool holdsWords() const { return chunk.words != nullptr && chunk.byteSize() > 0; }
};
using KwBankPresetRef = std::shared_ptr<const KwBankPreset>;

struct KwProgramBankEntry
{
    std::string name = "empty";
    std::vector<KwBankPresetRef> presets;

    // Drops the presets and names the entry "empty".
    void clear();
};

class KwProgramBank
{
  public:
    // One published state of the bank.
    struct Contents
    {
        std::string rootPath;
        std::array<KwProgramBankEntry, kBankEntryCount> entries;
        int32_t midiProgramsIndex = -1;
        uint64_t count = 0;
    };
    using ContentsRef = std::shared_ptr<const Contents>;

    // headerOnly is set exactly when the extension is "kwd": presets then keep only their name and path.
    KwProgramBank(std::string extension, int32_t minimumVersion, int32_t contentMarker);
    KwProgramBank(const KwProgramBank&) = delete;
    KwProgramBank& operator=(const KwProgramBank&) = delete;

    // Any thread but the audio thread. The current state; later rebuilds do not change it.
    ContentsRef contents() const;
    uint64_t count() const { return contents()->count; }
    int32_t midiProgramsIndex() const { return contents()->midiProgramsIndex; }
    std::string rootPath() const { return contents()->rootPath; }
    // Presets of an entry in use; 0 for an index at or beyond count.
    uint64_t presetCount(uint64_t entry) const;

    // UI thread. Every entry emptied, count 0.
    void clear();

    void setPreloadBudgetBytes(uint64_t bytes) { preloadBudget.store(bytes); }
    uint64_t preloadBudgetBytes() const { return preloadBudget.load(); }

    const std::string extension;
    const int32_t minimumVersion;
    const int32_t contentMarker;
    const uint8_t headerOnly;

  private:
    friend void rebuildProgramBank(KwProgramBank& bank, const char* root, bool clear);
    friend void rescanBankFolder(KwProgramBank& bank, uint64_t entry);

    void publish(std::shared_ptr<Contents> next);

    mutable std::mutex publishMutex; // guards `current` only; held for a pointer copy
    ContentsRef current;
    std::mutex writerMutex; // one rebuild or rescan at a time
    std::atomic<uint64_t> preloadBudget{kBankDefaultPreloadBudgetBytes};
};

// UI thread. Rebuilds the bank from the sub-folders of root (names holding "Kestrelvane " first, then
// case-insensitive with '_' as '0'); with clear unset the entries in use stay and new ones are appended. At most 128
// entries.
void rebuildProgramBank(KwProgramBank& bank, const char* root, bool clear);
// UI thread. Rescans entry `entry` (below count) from the bank's root and the entry's name.
void rescanBankFolder(KwProgramBank& bank, uint64_t entry);

// Fills a detached entry from one folder: files ending with extension, in natural order, accepted by header and
// content checks, at most 128. A missing trailing separator is appended to folderPath. *preloadBytesLeft, when
// given, is the budget for preloaded words and is reduced by what the entry keeps.
void scanPresetFolder(KwProgramBankEntry& entry, std::string& folderPath, const std::string& extension,
                      int32_t minimumVersion, int32_t contentMarker, uint8_t headerOnly,
                      uint64_t* preloadBytesLeft = nullptr);

// The content checks of the scan on a chunk whose words start with a file header (read position anywhere):
// version at least minimumVersion and, from content revision 2 on, the marker word. A chunk too short to hold
// the words checked is refused.
bool presetContentAccepted(KwChunk& chunk, int32_t minimumVersion, int32_t contentMarker);

// Any thread but the audio thread. The preset at (entry, preset), or null when the entry index is at or beyond
// count or the preset index beyond the entry's presets.
KwBankPresetRef presetFromBank(const KwProgramBank* bank, uint64_t entry, uint64_t preset);
KwBankPresetRef presetFromBank(const KwProgramBank::Contents& contents, uint64_t entry, uint64_t preset);

// Longest program name handed out.
inline constexpr std::size_t kProgramNameLength = 64;
// The preset's name cut to 64 characters, or "empty" when there is no such preset. Negative indices name none.
std::string programBankEntryName(const KwProgramBank* bank, int64_t entry, int64_t preset);
// The same into a caller's buffer of at least kProgramNameLength + 1 bytes.
void programBankEntryName(const KwProgramBank* bank, char* text, int64_t entry, int64_t preset);

// Index of the first entry in use whose name equals name exactly, or -1.
int32_t findBankFolder(const KwProgramBank& bank, const std::string& name);
// Index of the first preset of the entry whose name equals name exactly, or -1 (also for an entry not in use).
int32_t findBankPreset(const KwProgramBank& bank, uint64_t entry, const std::string& name);

// Loader or UI thread. Makes `reader` a chunk to apply the preset from: over the preset's own words (borrowed:
// the caller keeps its KwBankPresetRef while it reads) or, for a preset without words, over its file read with
// KwChunk::loadWholeFile. Header fields are set and the read position is 0. False when there is nothing to read.
bool openBankPreset(const KwBankPreset& preset, KwChunk& reader, bool quiet);

// The plug-in's buildMidiProgramList: rebuilds the bank (clear set) from the settings value "presetpath0". When the
// value cannot be read the bank is left empty; answers whether it could be read.
bool rebuildProgramBankFromSettings(KwProgramBank& bank);

// Reads one preset-description block at the chunk's read position. With keepCase unset the author and the tags
// are turned to ASCII upper case; author and tags are cut at their first NUL either way.
void readPresetDescription(KwPresetRecord& record, KwChunk& chunk, bool keepCase);
