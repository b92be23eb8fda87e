#include "plugin/KwControllerMapFile.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetFiles.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwEngineIndex.h"
#include "plugin/KwFileKindWords.h"
#include "plugin/KwMidiControl.h"
#include "plugin/KwSectionPresets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
constexpr const char* kEmptyPath = "EMPTY";
// A map of every controller driving every engine index twice over stays far below this.
constexpr uint64_t kMaxCcMapFileBytes = 16u << 20;

bool isEngineIndex(int32_t tag)
{
    return tag >= 0 && tag < kDispatchIndexCount;
}

// The file chooser's dialogs over the map's one file type; both start in the save folder "cc savepath", which only
// a save moves (a load, taken or refused, leaves it), and a saved file gets the map's extension (asking before it
// replaces a file).
bool runMapDialog(KwCcMapHost& host, bool save, std::string& path)
{
    if (save)
        makeSaveFolder(kCcMapFolderValue);
    KwFileChooser chooser(host.dialogOwner(), kCcMapFileLabel, kCcMapExtension);
    const bool chosen = save ? openFileSelector(chooser, path, kCcMapFolderValue, "Save File", nullptr)
                             : chooseFileToLoad(chooser, path, kCcMapFolderValue, false);
    return chosen && path != kEmptyPath && path.size() >= 2;
}
} // namespace

void writeCcMap(const CcMap& map, KwChunk& chunk)
{
    chunk.writeInt(kCcMapVersion);
    chunk.writeInt(kCcMapMarker);
    for (const std::vector<CcAssignment>& slot : map.slots)
    {
        chunk.writeInt(static_cast<int32_t>(slot.size()));
        for (const CcAssignment& entry : slot)
        {
            chunk.writeInt(entry.tag);
            chunk.writeInt(entry.sub);
        }
    }
}

KwCcMapVerdict parseCcMapBody(KwChunk& chunk, CcMap& staged)
{
    const int32_t version = chunk.readInt();
    if (chunk.hasFailed())
        return KwCcMapVerdict::malformed;
    if (version > kCcMapVersion)
        return KwCcMapVerdict::newerVersion;
    if (chunk.readInt() != kCcMapMarker || chunk.hasFailed())
        return chunk.hasFailed() ? KwCcMapVerdict::malformed : KwCcMapVerdict::wrongMarker;
    const uint64_t wordsPerEntry = version >= kCcMapVersion ? 2 : 1;
    for (std::vector<CcAssignment>& slot : staged.slots)
    {
        const int32_t count = chunk.readInt();
        // Every count is checked against the words that are left before anything is read for it.
        if (chunk.hasFailed() || count < 0 || !chunk.canRead(static_cast<uint64_t>(count) * wordsPerEntry))
            return KwCcMapVerdict::malformed;
        slot.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            CcAssignment entry;
            entry.tag = static_cast<int16_t>(chunk.readInt());
            entry.sub = wordsPerEntry == 2 ? static_cast<int16_t>(chunk.readInt()) : int16_t{0};
            if (isEngineIndex(entry.tag))
                slot.push_back(entry);
        }
    }
    return chunk.hasFailed() ? KwCcMapVerdict::malformed : KwCcMapVerdict::read;
}

KwCcMapVerdict parseCcMapFile(const void* bytes, std::size_t byteCount, CcMap& staged)
{
    KwChunkHeader header{};
    if (bytes == nullptr || byteCount < sizeof header)
        return KwCcMapVerdict::wrongMagic;
    std::memcpy(&header, bytes, sizeof header);
    if (!isAcceptedMagic(header.magic))
        return KwCcMapVerdict::wrongMagic;
    if (header.formatNumber > kwFormatNumber())
        return KwCcMapVerdict::newerFormat;
    // The length word decides how much is read, never more than the bytes hold.
    if (header.length < static_cast<int32_t>(kChunkHeaderWords) || static_cast<uint64_t>(header.length) * 4 > byteCount)
        return KwCcMapVerdict::truncated;
    KwChunk chunk;
    chunk.borrow(bytes, static_cast<std::size_t>(header.length) * 4);
    chunk.position = kChunkHeaderWords;
    return parseCcMapBody(chunk, staged);
}

namespace
{
// Why a map file with our header was refused, after its verdict; the bytes as read.
std::string ccMapRefusal(KwCcMapVerdict verdict, const uint32_t* words, uint64_t byteCount)
{
    const auto word = [&](std::size_t at) { return (at + 1) * 4 <= byteCount ? static_cast<int32_t>(words[at]) : 0; };
    switch (verdict)
    {
    case KwCcMapVerdict::newerFormat:
    case KwCcMapVerdict::newerVersion:
        return std::string("midi map was written with a newer version of ") + libraryProductName();
    case KwCcMapVerdict::truncated:
        if (word(0) < static_cast<int32_t>(kChunkHeaderWords))
            return "the CC map is damaged: its header gives a length of " + std::to_string(word(0)) + " words";
        return "the CC map is cut short: its header gives " + std::to_string(word(0)) + " words, the file holds " +
               std::to_string(byteCount) + " bytes";
    case KwCcMapVerdict::wrongMarker:
        return "the CC map is damaged: its marker is " + std::to_string(word(kChunkHeaderWords + 1)) + ", not " +
               std::to_string(kCcMapMarker);
    case KwCcMapVerdict::malformed:
        return "the CC map is damaged: a controller's count of assignments runs past the end of its data";
    case KwCcMapVerdict::audioBusy:
        return "the CC map was not loaded: the audio did not pause in time; try again";
    case KwCcMapVerdict::read:
    case KwCcMapVerdict::wrongMagic:
        break;
    }
    return "the CC map is damaged";
}

KwCcMapVerdict replaceCcMap(KwCcMapHost& host, CcMap& staged)
{
    // The flag keeps the MIDI handler out of the slots from its next message on; the hold waits for a handler
    // that is already walking one to finish.
    host.ccMapEditFlag().store(1);
    if (!host.holdAudio(kCcMapHoldWaitMs))
    {
        host.ccMapEditFlag().store(0);
        return KwCcMapVerdict::audioBusy;
    }
    CcMap& map = host.ccMap();
    for (int number = 0; number < CcMap::kSlots; ++number)
        map.slots[number].swap(staged.slots[number]);
    map.changeCount.fetch_add(1);
    host.releaseAudio();
    host.ccMapEditFlag().store(0);
    return KwCcMapVerdict::read;
}
} // namespace

KwCcMapVerdict readCcMap(KwCcMapHost& host, KwChunk& chunk)
{
    CcMap staged;
    const KwCcMapVerdict verdict = parseCcMapBody(chunk, staged);
    return verdict == KwCcMapVerdict::read ? replaceCcMap(host, staged) : verdict;
}

bool saveCcMapFile(KwCcMapHost& host, const char* path)
{
    std::string target;
    if (path == nullptr)
    {
        if (!runMapDialog(host, true, target))
            return false;
    }
    else
        target = path;

    // Both passes write one copy taken in a hold: the lists they count are the lists they write.
    CcMap map;
    const bool copied = copyCcMap(host, map);
    KwChunk chunk;
    chunk.writeHeader(kMagicPlain);
    writeCcMap(map, chunk);
    chunk.allocateForWriting();
    chunk.writeHeader(kMagicPlain);
    writeCcMap(map, chunk);
    const uint64_t words = std::min<uint64_t>(chunk.position, chunk.byteSize() / 4);
    std::string reason;
    if (!copied || chunk.hasFailed() || chunk.words == nullptr ||
        !writeFileBytes(target.c_str(), chunk.words, words * 4, &reason))
    {
        showSaveFailure("saving cc map to %s failed", target.c_str(), reason);
        return false;
    }
    return true;
}

bool loadCcMapFile(KwCcMapHost& host, const char* path)
{
    std::string target;
    if (path == nullptr)
    {
        if (!runMapDialog(host, false, target))
            return false;
    }
    else
        target = path;
    if (target.size() < 2)
        return false;

    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(target, error);
    if (error || fileBytes > kMaxCcMapFileBytes)
        return false;
    // One word more than the bytes need, so that an empty file still has a buffer and reads as too short.
    std::vector<uint32_t> words((fileBytes + 3) / 4 + 1, 0u);
    uint64_t got = 0;
    if (readWholeFile(target.c_str(), words.data(), fileBytes, &got) == 0)
        return false;

    CcMap staged;
    const bool quiet = messageBoxOpen.load();
    // A file of another kind is named as what it is, in an error box.
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const std::string otherKind =
        kwOtherKindLine(target, std::vector<uint8_t>(bytes, bytes + got), KwFileKindId::ccMap, "a MIDI controller map");
    if (!otherKind.empty())
    {
        if (!quiet)
            showError(otherKind.c_str());
        return false;
    }
    KwCcMapVerdict verdict = parseCcMapFile(words.data(), static_cast<std::size_t>(got), staged);
    if (verdict == KwCcMapVerdict::wrongMagic)
    {
        KwChunk::reportInvalidFormat(quiet);
        return false;
    }
    if (verdict == KwCcMapVerdict::read)
        verdict = replaceCcMap(host, staged);
    if (verdict == KwCcMapVerdict::read)
        return true;
    // Every other refusal says why, in the words the host's refusal line quotes.
    if (!quiet)
        showError(ccMapRefusal(verdict, words.data(), got).c_str());
    return false;
}
