#include "plugin/KwStateCodec.h"

#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwZoneHandler.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetFiles.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwEngineIndex.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <zlib.h>

// The preset chunk: the host's state, the body of every preset file and the undo snapshots. The reader parses a
// whole chunk into staging first and touches the engine only once every word has been accepted, so a refused
// chunk leaves the instance as it was.

// A preset chunk read but not yet applied: what the parse step found, in chunk order, for the apply step.
struct KwStagedPresetChunk
{
    struct Record
    {
        KwParamRecord* record = nullptr;
        float value = 0.0f;
        uint32_t objectPosition = 0; // where the object's words start, for objects
        uint8_t skip = 0;            // an object that consumes its words without taking them (host-only records)
    };
    std::vector<Record> records;
    CcMap map;
    bool haveMap = false;
    bool haveExtraList = false;
    std::string names[kPresetSectionCount];
    int nameCount = 0; // section 0: names 0..nameCount-1; lane sections: the section's own name
    int32_t tailVersion = 0;
    bool haveProgram = false;
    int32_t program = 0;
    int32_t bankPosition = 0;
    // Why the parse refused the chunk: its first failure, naming the record at fault.
    std::string refusal;
    int recordsOfSection = 0;     // records found that the section being read stores
    std::vector<float> playState; // a host state's play state; empty when it brings none
};

namespace
{
constexpr int32_t kContentFamily = 1;
constexpr int32_t kRecordsMarker = 110108;
constexpr int32_t kEndOfRecords = -1;
constexpr int32_t kEndOfSlot = -2;
constexpr int32_t kEndOfMap = -3;
constexpr int32_t kEndOfExtraList = -4;
constexpr int32_t kDescriptionTag = kPresetDescriptionTag;
constexpr int32_t kTrailerMark = 2620001;
constexpr int32_t kTrailerString = 2620000;
constexpr int32_t kOldBlockStart = 66;
constexpr int32_t kOldBlockEnd = 670000;
// The play state (knob tables, step clock, tick phase) in a host's state: a record number no parameter record
// uses, so that a reader that does not know it steps over it by its size. Its words: the version, then the state.
constexpr int32_t kPlayStateVersion = 1;
constexpr const char* kTrailerText = "Host";
constexpr const char* kWholeProgramExtension = "kwe";

// Content versions: the records marker follows the version word from 2 on, controller entries are tag and sub
// pairs from 3 on, and the trailer's marker step runs for versions above 5.
constexpr int32_t kMarkedContentVersion = 2;
constexpr int32_t kPairedCcContentVersion = 3;
constexpr int32_t kMarkerStepContentVersion = 5;

// Tail versions of the section part: the program number is carried by 10 to 21, the bank position from 11, and
// both are restored from a host state from 13; the extra controller list follows from 14, two reserved words from
// 15, the trailer string from 16 and the trailer's marker step right after it from 20.
constexpr int32_t kTailProgramFirst = 10;
constexpr int32_t kTailProgramLast = 21;
constexpr int32_t kTailBankPosition = 11;
constexpr int32_t kTailProgramRestored = 13;
constexpr int32_t kTailExtraList = 14;
constexpr int32_t kTailReservedWords = 15;
constexpr int32_t kTailTrailerString = 16;
constexpr int32_t kTailTrailerMarker = 20;

// Chunk tags of the objects whose read also sets their record's parameter.
constexpr int32_t kMouseAreaChunkTag = 6;
constexpr int32_t kMatrixChunkTag = 8;

// Inflation: deflate never does better than about 1032:1, and no state of ours comes near 64 MiB.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxInflatedBytes = 64u << 20;
constexpr std::size_t kInflatePiece = 64u << 10;
// A refused host chunk is kept for the next save only up to this size.
constexpr std::size_t kMaxKeptHostBytes = 64u << 20;

constexpr bool isZipped(uint32_t magic)
{
    return magic == kMagicPlainZipped || magic == kMagicDescriptionZipped;
}

constexpr bool hasDescription(uint32_t magic)
{
    return magic == kMagicDescription || magic == kMagicDescriptionZipped;
}

// The reader only steps over the description.
bool skipDescriptionBlock(KwChunk& chunk)
{
    std::string text;
    const int32_t tag = chunk.readInt();
    for (int i = 0; i < 5; ++i)
        chunk.readString(text);
    chunk.readInt();
    if (tag >= kDescriptionTag)
        chunk.readString(text);
    return !chunk.hasFailed();
}

// An assignment keeps its tag and sub in 16 bits: a stored word outside them would come back as another number
// (65534 as the end-of-slot mark), so the chunk is refused rather than read into another map.
bool fitsAssignment(int32_t tag, int32_t sub)
{
    return tag >= INT16_MIN && tag <= INT16_MAX && sub >= INT16_MIN && sub <= INT16_MAX;
}

void writeCcMapWords(KwChunk& chunk, const CcMap& map)
{
    for (int number = 0; number < CcMap::kSlots; ++number)
    {
        const std::vector<CcAssignment>& slot = map.slots[number];
        if (slot.empty())
            continue;
        chunk.writeInt(number);
        for (const CcAssignment& a : slot)
        {
            chunk.writeInt(a.tag);
            chunk.writeInt(a.sub);
        }
        chunk.writeInt(kEndOfSlot);
    }
    chunk.writeInt(kEndOfMap);
}

void writeCcExtraWords(KwChunk& chunk, const CcMap& map)
{
    chunk.writeInt(static_cast<int32_t>(map.extra.size()));
    for (const CcAssignment& a : map.extra)
    {
        chunk.writeInt(a.tag);
        chunk.writeInt(a.sub);
    }
    chunk.writeInt(kEndOfExtraList);
}

// An object's size word and then its words. The size is what the object wrote, put in its word afterwards; a chunk
// that writes to a stream cannot go back, so there the object is measured first by a counting write.
void writeObjectWithSize(KwChunk& chunk, KwChunkableClass& object)
{
    if (chunk.streamBacked != 0)
    {
        KwChunk measure;
        object.writeChunk(measure);
        chunk.writeInt(static_cast<int32_t>(measure.position));
        object.writeChunk(chunk);
        return;
    }
    const uint32_t sizeWord = chunk.position;
    chunk.writeInt(0);
    object.writeChunk(chunk);
    const uint32_t end = chunk.position;
    chunk.position = sizeWord;
    chunk.writeInt(static_cast<int32_t>(end - sizeWord - 1));
    chunk.position = end;
}

// A stored name, up to its first zero byte (the writer stores C strings).
std::string nameFromWords(KwChunk& chunk)
{
    std::string text;
    chunk.readString(text);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

// Inflates a zlib stream into out, growing it only as output arrives; true when the stream ends after exactly
// `expected` bytes.
bool inflateExactly(const uint8_t* source, uint64_t sourceBytes, uint64_t expected, std::vector<uint8_t>& out)
{
    out.clear();
    if (source == nullptr || sourceBytes == 0 || sourceBytes > UINT32_MAX || expected > kMaxInflatedBytes)
        return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(sourceBytes);
    int result = Z_OK;
    for (;;)
    {
        const std::size_t before = out.size();
        // One byte of room beyond the expected size shows a stream that would run over.
        const std::size_t room = std::min<std::size_t>(kInflatePiece, expected + 1 - before);
        out.resize(before + room);
        stream.next_out = out.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + (room - stream.avail_out));
        if (result != Z_OK || out.size() > expected)
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && out.size() == expected;
}

// Tries the cursor's record first, as chunks list their records in order; then the whole list.
KwParamRecord* findRecordByNumber(const std::vector<KwParamRecord*>& list, int32_t number, std::size_t& cursor)
{
    if (cursor < list.size() && list[cursor]->recordNumber == number)
        return list[cursor++];
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (list[i]->recordNumber == number)
        {
            cursor = i + 1;
            return list[i];
        }
    }
    return nullptr;
}

// A lane section's name for a refusal; empty for an unknown id.
const char* presetSectionNameOr(int section)
{
    const char* name = section >= 0 ? presetSectionName(static_cast<uint32_t>(section)) : nullptr;
    return name ? name : "";
}

enum class ChunkVerdict
{
    accepted,
    malformed,
    wrongFamily,  // another product's family word
    notOurFormat, // a version or records marker of no chunk of ours
    wrongSection, // a lane section's chunk with none of the section's records: another section's preset
};

// Steps over the description and inflates a zipped body in place; `original` takes over the words handed in, so
// that they stay alive while the caller may still keep them. False for a description or body that does not read.
bool unpackPresetChunk(KwChunk& chunk, KwChunk& original)
{
    if (hasDescription(chunk.magic) && !skipDescriptionBlock(chunk))
        return false;
    if (!isZipped(chunk.magic))
        return true;
    const uint32_t leadWords = chunk.position;
    const int32_t inflatedSize = chunk.readInt();
    const uint64_t sourceBytes = chunk.remainingBytes();
    if (chunk.hasFailed() || inflatedSize < 0 ||
        static_cast<uint64_t>(inflatedSize) > sourceBytes * kMaxInflateRatio + 64)
        return false;
    std::vector<uint8_t> inflated;
    if (!inflateExactly(chunk.bytes() + static_cast<uint64_t>(chunk.position) * 4, sourceBytes,
                        static_cast<uint64_t>(inflatedSize), inflated))
        return false;
    const uint32_t magic = chunk.magic == kMagicDescriptionZipped ? kMagicDescription : kMagicPlain;
    const uint64_t total = leadWords + (inflated.size() + 3) / 4;
    if (!original.allocateForReading(static_cast<uint32_t>(total)))
        return false;
    std::memcpy(original.words, chunk.bytes(), static_cast<std::size_t>(leadWords) * 4);
    if (!inflated.empty())
        std::memcpy(original.words + leadWords, inflated.data(), inflated.size());
    original.words[0] = static_cast<uint32_t>(total);
    original.words[4] = magic;
    const float tempo = chunk.tempo;
    const float sampleRate = chunk.sampleRate;
    const int32_t formatNumber = chunk.formatNumber;
    chunk.swap(original);
    chunk.tempo = tempo;
    chunk.sampleRate = sampleRate;
    chunk.formatNumber = formatNumber;
    chunk.magic = magic;
    chunk.headerLength = static_cast<uint32_t>(total);
    chunk.position = leadWords;
    return true;
}

// A record as a refusal names it: its number, and its name when the plug-in has one.
std::string recordText(int32_t number, const KwParamRecord* record)
{
    std::string text = "record " + std::to_string(number);
    if (record != nullptr && !record->name.empty())
        text += " \"" + record->name + "\"";
    return text;
}

// The play state: taken from a host's state only, as all its words or none (a size or version of
// another writer is stepped over); a word that is no number refuses the chunk.
bool stagePlayState(KwChunk& chunk, bool fromHost, KwStateCodecHost& host, KwStagedPresetChunk& staged)
{
    const int32_t size = chunk.readInt();
    if (chunk.hasFailed() || size <= 0 || !chunk.canRead(static_cast<uint64_t>(size)))
        return false;
    const uint32_t end = chunk.position + static_cast<uint32_t>(size);
    const int32_t version = chunk.readInt();
    if (fromHost && version == kPlayStateVersion)
    {
        staged.playState.resize(static_cast<std::size_t>(size - 1));
        for (float& word : staged.playState)
        {
            word = chunk.readFloat();
            if (!std::isfinite(word))
                return false;
        }
        if (!host.playStateFits(staged.playState.data(), staged.playState.size()))
            staged.playState.clear();
    }
    chunk.position = end;
    return !chunk.hasFailed();
}

// The record list up to its end mark. Objects are checked with checkChunk, never read, so that a chunk refused
// later in its words has touched none of them.
bool stageRecords(KwChunk& chunk, const std::vector<KwParamRecord*>& list, bool fromHost, KwStateCodecHost& host,
                  KwStagedPresetChunk& staged)
{
    std::size_t cursor = 0;
    auto refuse = [&staged](std::string why)
    {
        staged.refusal = std::move(why);
        return false;
    };
    for (;;)
    {
        const int32_t number = chunk.readInt();
        if (chunk.hasFailed())
            return refuse("the data ends early, within the records");
        if (number == kEndOfRecords)
            return true;
        if (number == KwStateCodec::kPlayStateRecord)
        {
            if (!stagePlayState(chunk, fromHost, host, staged))
                return refuse("the play state (record " + std::to_string(KwStateCodec::kPlayStateRecord) +
                              ") ends early or holds a word that is no number");
            continue;
        }
        KwParamRecord* record = findRecordByNumber(list, number, cursor);
        if (record != nullptr)
            ++staged.recordsOfSection;
        const int32_t size = chunk.readInt();
        if (chunk.hasFailed())
            return refuse("the data ends early, in " + recordText(number, record));
        if (size == 0)
            return refuse(recordText(number, record) + " claims 0 words");
        // A host-only record keeps its value when a preset or an undo step is read.
        const bool hostOnly = record != nullptr && record->hostStateOnly != 0 && !fromHost;
        if (record == nullptr || record->object == nullptr)
        {
            // Unknown records are stepped over by their size, whatever they hold.
            if (size < 0 || !chunk.canRead(static_cast<uint64_t>(size)))
                return refuse(recordText(number, record) + " claims " + std::to_string(size) + " words, more than " +
                              "the data holds");
            const float value = chunk.readFloat();
            chunk.position += static_cast<uint32_t>(size - 1);
            if (record == nullptr)
                continue;
            // A value record holds a normalised host value: no number refuses the chunk, and the engine plays
            // 0..1 only.
            if (!std::isfinite(value))
                return refuse(recordText(number, record) + " holds " +
                              (std::isnan(value) ? "NaN"
                               : value > 0       ? "+infinity"
                                                 : "-infinity"));
            if (!hostOnly)
                staged.records.push_back(KwStagedPresetChunk::Record{record, std::clamp(value, 0.0f, 1.0f), 0, 0});
            continue;
        }
        const uint32_t objectPosition = chunk.position;
        const uint8_t skip = hostOnly ? 1 : 0;
        if (record->object->checkChunk(chunk, skip) == kChunkReadMalformed || chunk.hasFailed())
            return refuse(recordText(number, record) +
                          (chunk.hasFailed() ? ": the data ends early within it" : " holds words its reader refuses"));
        staged.records.push_back(KwStagedPresetChunk::Record{record, 0.0f, objectPosition, skip});
    }
}

// The section part after the records: section 0's controller map, names, program words and extra list, or a
// lane section's name; each with the tail version and the words it brings.
bool stageSectionPart(KwChunk& chunk, int section, int32_t version, KwStagedPresetChunk& staged)
{
    if (section != 0)
    {
        staged.names[section] = nameFromWords(chunk);
        staged.tailVersion = chunk.readInt();
        if (staged.tailVersion >= kTailReservedWords)
        {
            chunk.readInt();
            chunk.readInt();
        }
        return !chunk.hasFailed();
    }
    if (!KwStateCodec::readCcMap(chunk, version, staged.map))
        return false;
    staged.haveMap = true;
    const int32_t count = chunk.readInt();
    for (int32_t i = 0; i < count && i < kPresetSectionCount; ++i)
        staged.names[i] = nameFromWords(chunk);
    staged.nameCount = std::clamp<int32_t>(count, 0, kPresetSectionCount);
    const int32_t tailVersion = chunk.readInt();
    staged.tailVersion = tailVersion;
    if (tailVersion >= kTailProgramFirst && tailVersion <= kTailProgramLast)
    {
        staged.program = chunk.readInt();
        if (tailVersion >= kTailBankPosition)
            staged.bankPosition = chunk.readInt();
        staged.haveProgram = tailVersion >= kTailProgramRestored;
    }
    if (tailVersion >= kTailExtraList)
    {
        if (!KwStateCodec::readCcExtraList(chunk, version, staged.map))
            return false;
        staged.haveExtraList = true;
        if (tailVersion >= kTailReservedWords)
        {
            chunk.readInt();
            chunk.readInt();
        }
    }
    return !chunk.hasFailed();
}

// The trailer carries nothing the engine keeps, but a chunk must hold it whole.
bool skipTrailer(KwChunk& chunk, int32_t version, int32_t tailVersion)
{
    const uint64_t available = chunk.byteSize() / 4;
    const uint64_t total = std::min<uint64_t>(chunk.headerLength, available);
    bool stringStep = true;
    if (chunk.canRead(1))
    {
        if (chunk.readInt() == kOldBlockStart)
        {
            stringStep = false;
            while (!chunk.hasFailed() && static_cast<uint64_t>(chunk.position) + 1 < total)
            {
                if (chunk.readInt() == kOldBlockEnd)
                {
                    stringStep = true;
                    break;
                }
            }
        }
        else
            chunk.unreadWord();
    }
    auto markerStep = [&chunk]()
    {
        std::string text;
        for (;;)
        {
            const int32_t word = chunk.readInt();
            if (chunk.hasFailed() || word == kTrailerMark)
                return;
            if (word == kTrailerString)
                chunk.readString(text);
        }
    };
    bool markerDone = false;
    if (stringStep && tailVersion >= kTailTrailerString)
    {
        std::string text;
        chunk.readString(text);
        if (tailVersion >= kTailTrailerMarker)
        {
            markerStep();
            markerDone = true;
        }
    }
    if (!markerDone && version > kMarkerStepContentVersion)
        markerStep();
    return !chunk.hasFailed();
}

// The parse step: reads every word after the header (and the unpacking) into staging and changes nothing but the
// chunk's read position.
ChunkVerdict parsePresetChunk(KwChunk& chunk, KwStateCodecHost& host, int section, bool fromHost,
                              KwStagedPresetChunk& staged)
{
    chunk.readInt(); // the position word
    const int32_t family = chunk.readInt();
    const int32_t version = chunk.readInt();
    // Words missing before the records are a chunk cut short, not another product's or format's.
    if (chunk.hasFailed())
    {
        staged.refusal = "the data ends early, before the records";
        return ChunkVerdict::malformed;
    }
    if (family != kContentFamily)
    {
        staged.refusal = "wrong plugin version";
        return ChunkVerdict::wrongFamily;
    }
    const bool marked = version < kMarkedContentVersion || chunk.readInt() == kRecordsMarker;
    if (chunk.hasFailed())
    {
        staged.refusal = "the data ends early, before the records";
        return ChunkVerdict::malformed;
    }
    if (version < 1 || !marked)
    {
        staged.refusal = std::string("This is not a ") + libraryProductName() + " file";
        return ChunkVerdict::notOurFormat;
    }
    if (!stageRecords(chunk, host.sectionRecords(section), fromHost, host, staged))
        return ChunkVerdict::malformed;
    // Records of other sections are stepped over: a preset of another lane would change nothing but the name.
    if (section != 0 && staged.recordsOfSection == 0)
    {
        staged.refusal = std::string("it holds none of the ") + presetSectionNameOr(section) +
                         " section's settings (a preset of another section?)";
        return ChunkVerdict::wrongSection;
    }
    if (!stageSectionPart(chunk, section, version, staged))
    {
        if (section == 0 && !staged.haveMap)
            staged.refusal = "the controller map ends early or holds an assignment outside 16 bits";
        else if (section == 0 && staged.tailVersion >= kTailExtraList && !staged.haveExtraList)
            staged.refusal = "the extra controller list ends early or holds an assignment outside 16 bits";
        else
            staged.refusal = "the data ends early, in the section part";
        return ChunkVerdict::malformed;
    }
    if (!skipTrailer(chunk, version, staged.tailVersion))
    {
        staged.refusal = "the data ends early, in the trailer";
        return ChunkVerdict::malformed;
    }
    return ChunkVerdict::accepted;
}

// Clears presetLoadingFlag on every way out of a read.
struct LoadingScope
{
    explicit LoadingScope(std::atomic<uint8_t>& f) : flag(f) {}
    ~LoadingScope() { flag.store(0); }
    std::atomic<uint8_t>& flag;
};
} // namespace

KwStateCodec::KwStateCodec(KwStateCodecHost& host, const KwStateCodecParts& parts) : host(host), parts(parts) {}

KwStateCodec::~KwStateCodec() = default;

void KwStateCodec::writeCcMap(KwChunk& chunk, const CcMap& map)
{
    writeCcMapWords(chunk, map);
}

void KwStateCodec::writeCcExtraList(KwChunk& chunk, const CcMap& map)
{
    writeCcExtraWords(chunk, map);
}

bool KwStateCodec::readCcMap(KwChunk& chunk, int32_t contentVersion, CcMap& staged)
{
    for (;;)
    {
        const int32_t number = chunk.readInt();
        if (chunk.hasFailed())
            return false;
        if (number == kEndOfMap)
            return true;
        // Entries of a controller number outside the map are read and dropped.
        const bool kept = number >= 0 && number < CcMap::kSlots;
        for (;;)
        {
            const int32_t tag = chunk.readInt();
            if (chunk.hasFailed())
                return false;
            if (tag == kEndOfSlot)
                break;
            const int32_t sub = contentVersion >= kPairedCcContentVersion ? chunk.readInt() : 0;
            if (chunk.hasFailed() || !fitsAssignment(tag, sub))
            {
                chunk.markFailed();
                return false;
            }
            if (kept)
                staged.slots[number].push_back(CcAssignment{static_cast<int16_t>(tag), static_cast<int16_t>(sub)});
        }
    }
}

bool KwStateCodec::readCcExtraList(KwChunk& chunk, int32_t contentVersion, CcMap& staged)
{
    const int32_t count = chunk.readInt();
    const uint64_t wordsPerEntry = contentVersion >= kPairedCcContentVersion ? 2 : 1;
    if (chunk.hasFailed() || count < 0 || !chunk.canRead(static_cast<uint64_t>(count) * wordsPerEntry + 1))
    {
        chunk.markFailed();
        return false;
    }
    staged.extra.clear();
    staged.extra.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t tag = chunk.readInt();
        const int32_t sub = contentVersion >= kPairedCcContentVersion ? chunk.readInt() : 0;
        if (!fitsAssignment(tag, sub))
        {
            chunk.markFailed();
            return false;
        }
        staged.extra.push_back(CcAssignment{static_cast<int16_t>(tag), static_cast<int16_t>(sub)});
    }
    chunk.readInt(); // the end mark, not tested
    return !chunk.hasFailed();
}

void KwStateCodec::freezeStateParts(FrozenParts& frozen)
{
    // The MIDI input leaves the map alone while the edit flag is up; a controller handler that looked before it
    // went up finishes its visit first (one learned append and its parameter sets: it never waits).
    const uint8_t wasEditing = parts.ccMapEditFlag.exchange(1);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (parts.ccMapVisit.load() != 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    frozen.map = parts.ccMap;
    if (!wasEditing)
        parts.ccMapEditFlag.store(0);
    for (int i = 0; i < kPresetSectionCount; ++i)
        frozen.names[i] = parts.presetFiles.sectionPresetName[i];
    frozen.program = parts.programNumber.load();
    frozen.bankPosition = store.programBankPosition.load();
}

void KwStateCodec::freezePlayState(FrozenParts& frozen)
{
    frozen.hostState = true;
    frozen.playState.clear();
    if (!host.knobTablesPlayed())
        return;
    host.capturePlayState(frozen.playState);
}

void KwStateCodec::writePresetChunk(KwChunk& chunk, int section, KwPresetRecord* description)
{
    FrozenParts frozen;
    freezeStateParts(frozen);
    writePresetChunkFrom(chunk, section, description, frozen);
}

void KwStateCodec::writePresetChunkFrom(KwChunk& chunk, int section, KwPresetRecord* description,
                                        const FrozenParts& frozen)
{
    if (section < 0 || section >= kPresetSectionCount)
        return;
    chunk.writeHeader(description ? kMagicDescription : kMagicPlain);
    if (description)
        writePresetDescription(*description, chunk);
    chunk.writeInt(static_cast<int32_t>(chunk.position));
    chunk.writeInt(kContentFamily);
    chunk.writeInt(KwStateChunkStore::kPresetChunkVersion);
    chunk.writeInt(kRecordsMarker);

    for (KwParamRecord* record : host.sectionRecords(section))
    {
        chunk.writeInt(record->recordNumber);
        if (record->object)
        {
            if (chunk.counting)
                record->object->prepareForSave();
            writeObjectWithSize(chunk, *record->object);
        }
        else
        {
            chunk.writeInt(1);
            // A save runs beside the audio thread, which stores these values atomically; a change still queued for
            // it is saved as the value it will leave.
            float value = 0.0f;
            if (!parts.parameterQueue.pendingValue(record->engineIndex, value))
                value = record->valuePtr ? record->valuePtr->load() : 0.0f;
            chunk.writeFloat(value);
        }
    }
    // Without words (nothing played yet) a reader takes nothing from the record: a fresh instance's clock is not
    // one to go on from.
    if (section == 0 && frozen.hostState)
    {
        chunk.writeInt(kPlayStateRecord);
        chunk.writeInt(static_cast<int32_t>(1 + frozen.playState.size()));
        chunk.writeInt(kPlayStateVersion);
        for (const float word : frozen.playState)
            chunk.writeFloat(word);
    }
    chunk.writeInt(kEndOfRecords);

    if (section == 0)
    {
        writeCcMapWords(chunk, frozen.map);
        chunk.writeInt(kPresetSectionCount);
        for (const std::string& name : frozen.names)
            chunk.writeString(name.c_str());
        chunk.writeInt(KwStateChunkStore::kTailVersion);
        chunk.writeInt(frozen.program);
        chunk.writeInt(static_cast<int32_t>(static_cast<uint32_t>(frozen.bankPosition)));
        writeCcExtraWords(chunk, frozen.map);
    }
    else
    {
        chunk.writeString(frozen.names[section].c_str());
        chunk.writeInt(KwStateChunkStore::kTailVersion);
    }
    chunk.writeInt(0);
    chunk.writeInt(0);
    chunk.writeString(kTrailerText);
    chunk.writeInt(kTrailerMark);
}

void KwStateCodec::writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description)
{
    writePresetFileAs(chunk, section, description, false);
}

void KwStateCodec::writePresetFileAs(KwChunk& chunk, int section, KwPresetRecord* description, bool hostState)
{
    const auto programLock = host.lockProgramState();
    if (section < 0 || section >= kPresetSectionCount)
        return;
    FrozenParts frozen;
    freezeStateParts(frozen);
    if (hostState)
        freezePlayState(frozen);

    // The objects are measured anew in each pass; one that changed size in between (an edit on another thread)
    // shows as a count that does not match, and the chunk is written again. The zones stand still for both passes:
    // the editor's zone edits wait on the zone lock.
    const auto zoneLock = lockZoneHandlerRegistry();
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        chunk.resetForCounting();
        chunk.tempo = static_cast<float>(parts.systemInfo.tempo);
        chunk.sampleRate = parts.systemInfo.sampleRate;
        writePresetChunkFrom(chunk, section, description, frozen);
        const uint32_t counted = chunk.position;
        chunk.allocateForWriting();
        writePresetChunkFrom(chunk, section, description, frozen);
        if (!chunk.hasFailed() && chunk.position == counted)
            return;
    }
}

bool KwStateCodec::rewriteStateInPlace(KwChunk& chunk)
{
    const auto programLock = host.lockProgramState();
    if (!chunk.beginWritingInPlace())
        return false;
    FrozenParts frozen;
    freezeStateParts(frozen);
    freezePlayState(frozen);
    chunk.tempo = static_cast<float>(parts.systemInfo.tempo);
    chunk.sampleRate = parts.systemInfo.sampleRate;
    for (KwParamRecord* record : host.sectionRecords(0))
        if (record->object)
            record->object->prepareForSave();
    writePresetChunkFrom(chunk, 0, nullptr, frozen);
    if (chunk.hasFailed())
        return false;
    chunk.finishWritingInPlace();
    return true;
}

int32_t KwStateCodec::getChunk(void** data)
{
    if (data == nullptr)
        return 0;
    // Loads on other threads wait while the state is written and the kept host chunk is weighed.
    const auto programLock = host.lockProgramState();
    if (store.refusedStale.exchange(false))
    {
        store.refusedHostChunk.clear();
        store.stateAtRefusal.clear();
    }
    // A state rarely outgrows the words of the last save: one pass into them then, and two (count, write) when it
    // does or on the first save.
    if (!rewriteStateInPlace(store.stateChunk))
    {
        store.stateChunk.resetForCounting();
        writePresetFileAs(store.stateChunk, 0, nullptr, true);
    }
    const uint64_t bytes =
        std::min<uint64_t>(static_cast<uint64_t>(store.stateChunk.position) * 4, store.stateChunk.byteSize());

    if (!store.refusedHostChunk.empty())
    {
        // Compared as it was kept, without the play state, which moves on whenever audio runs.
        KwChunk settled;
        writePresetFile(settled, 0, nullptr);
        const uint32_t* own = settled.words;
        const std::size_t ownWords = std::min<std::size_t>(settled.position, settled.byteSize() / 4);
        const bool unchanged =
            own != nullptr && ownWords >= kChunkHeaderWords &&
            ownWords - kChunkHeaderWords == store.stateAtRefusal.size() &&
            std::equal(store.stateAtRefusal.begin(), store.stateAtRefusal.end(), own + kChunkHeaderWords);
        if (unchanged)
        {
            *data = store.refusedHostChunk.data();
            return static_cast<int32_t>(store.refusedHostChunk.size());
        }
        store.refusedHostChunk.clear();
        store.stateAtRefusal.clear();
    }
    *data = store.stateChunk.words;
    return store.stateChunk.words ? static_cast<int32_t>(bytes) : 0;
}

void KwStateCodec::setChunk(void* data, int32_t byteSize)
{
    if (data == nullptr || byteSize <= 0)
    {
        store.lastHostChunkTaken.store(0);
        return;
    }
    KwChunk chunk;
    chunk.borrow(data, static_cast<std::size_t>(byteSize));
    const bool taken = applyPresetChunk(chunk, 0, true, false, false, true);
    store.lastHostChunkTaken.store(taken ? 1 : 0);
}

void KwStateCodec::keepRefusedHostChunk(const uint8_t* bytes, uint64_t byteCount)
{
    store.refusedStale.store(false);
    store.refusedHostChunk.clear();
    store.stateAtRefusal.clear();
    if (bytes == nullptr || byteCount == 0 || byteCount > kMaxKeptHostBytes)
        return;
    KwChunk own;
    writePresetFile(own, 0, nullptr);
    const std::size_t ownWords = std::min<std::size_t>(own.position, own.byteSize() / 4);
    if (own.words == nullptr || own.hasFailed() || ownWords < kChunkHeaderWords)
        return;
    store.refusedHostChunk.assign(bytes, bytes + byteCount);
    store.stateAtRefusal.assign(own.words + kChunkHeaderWords, own.words + ownWords);
}

bool KwStateCodec::applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                                    bool updateFolders)
{
    const auto programLock = host.lockProgramState();
    // The reader steps back to the objects' words once the chunk is accepted: it needs the words in memory. No
    // caller hands it a file stream; preset files are loaded whole first.
    if (chunk.streamBacked != 0 || chunk.words == nullptr)
        return false;
    if (section < 0 || section >= kPresetSectionCount)
        return false;

    const bool silent = quiet || quietMessages.load();
    if (!chunk.readHeader())
    {
        store.noteRefusal(chunk.hasFailed() ? std::string("the data ends early, in the header")
                                            : std::string("This is no valid ") + libraryProductName() + " format!");
        KwChunk::reportInvalidFormat(silent);
        return false;
    }
    if (parts.presetLoadingFlag.exchange(1) != 0)
    {
        store.noteRefusal("another load was running");
        return false;
    }
    LoadingScope loading(parts.presetLoadingFlag);

    // Host bytes of our format that are refused from here on are kept, so that a re-save does not replace the
    // project's data with the state that stayed. `original` keeps them alive when the chunk is inflated.
    KwChunk original;
    const uint8_t* originalBytes = chunk.bytes();
    const uint64_t originalSize = chunk.byteSize();
    auto refuse = [&](std::string why)
    {
        store.noteRefusal(std::move(why));
        if (fromHost)
            keepRefusedHostChunk(originalBytes, originalSize);
        return false;
    };
    if (!unpackPresetChunk(chunk, original))
        return refuse(isZipped(chunk.magic) ? "the compressed body does not inflate to the size it gives"
                                            : "the description does not read");

    // Parse everything; nothing of the engine changes before the whole chunk is accepted.
    KwStagedPresetChunk staged;
    switch (parsePresetChunk(chunk, host, section, fromHost, staged))
    {
    case ChunkVerdict::accepted:
        break;
    case ChunkVerdict::wrongFamily:
        if (!quiet)
            showMessage("wrong plugin version");
        return refuse(staged.refusal);
    case ChunkVerdict::notOurFormat:
        if (!silent)
            showMessageBox("This is not a %s file", libraryProductName());
        return refuse(staged.refusal);
    case ChunkVerdict::wrongSection:
        if (!silent)
            showMessageBox("This preset holds none of the %s section's settings (a preset of another section?)",
                           presetSectionNameOr(section));
        return refuse(staged.refusal);
    case ChunkVerdict::malformed:
        return refuse(staged.refusal);
    }

    // The audio thread is held off for every change; one that does not leave in time refuses the load.
    if (noWait)
        host.holdAudioWithoutWaiting();
    else if (!host.holdAudio())
        return refuse("the audio thread did not stand still in time");
    store.noteRefusal({});
    applyStagedPresetChunk(chunk, staged, section, fromHost, noWait, updateFolders);
    return true;
}

void KwStateCodec::applyStagedPresetChunk(KwChunk& chunk, KwStagedPresetChunk& staged, int section, bool fromHost,
                                          bool noWait, bool updateFolders)
{
    applyStagedRecords(chunk, staged, section);
    if (staged.haveMap)
        applyStagedCcMap(staged, fromHost);
    bool folderUpdate[kPresetSectionCount] = {};
    if (section == 0)
    {
        for (int i = 0; i < staged.nameCount; ++i)
        {
            parts.presetFiles.sectionPresetName[i] = staged.names[i];
            folderUpdate[i] = updateFolders;
        }
        if (fromHost && staged.haveProgram)
        {
            store.programBankPosition.store(staged.bankPosition);
            parts.programNumber.store(staged.program);
        }
    }
    else
    {
        parts.presetFiles.sectionPresetName[section] = staged.names[section];
        folderUpdate[section] = updateFolders;
    }

    host.refillStateBuffersAfterRead();
    if (!noWait)
        parts.systemInfo.tickFrameCounter.store(static_cast<uint32_t>(parts.systemInfo.tickFrames));
    if (section == 0 && fromHost && !staged.playState.empty())
    {
        // The tables go on from where the saver's were, and the next tick falls where its would. The mode lists'
        // cases above ran the knob watches from this instance's own play state: the lane knobs take their stored
        // values once more.
        host.restorePlayState(staged.playState.data());
        for (const KwStagedPresetChunk::Record& entry : staged.records)
            if (entry.record->object == nullptr && entry.record->engineIndex >= kParamFirstLaneKnob &&
                entry.record->engineIndex <= kParamLastLaneKnob)
                host.setParameter(entry.record->engineIndex, entry.value);
    }
    for (const PresetSection& descriptor : parts.presetFiles.presetSections)
    {
        if (descriptor.id == static_cast<uint32_t>(section))
        {
            if (descriptor.countsLoads)
                parts.presetFiles.loadCounter += 1.0f;
            break;
        }
    }
    if (section == 0)
        host.tellHostTempoAfterLoad(chunk.tempo);
    // The settings may ask for all notes off after a load (applied at the audio thread's next control tick).
    host.requestAllNotesOffAfterLoad();
    host.releaseAudio();
    parts.systemInfo.displayDirty.store(1);
    // The editor's window shows the new state on its next idle.
    host.requestRedraw();

    // The kept host chunk no longer describes the state. A load may run on the loader thread while the host
    // still reads the bytes its last save handed out, so only the host's own next call lets go of them.
    store.refusedStale.store(true);
    // The folder search walks the preset tree: done after the audio thread has been let go.
    updatePresetFolders(folderUpdate);
}

void KwStateCodec::applyStagedRecords(KwChunk& chunk, const KwStagedPresetChunk& staged, int section)
{
    for (KwParamRecord* record : host.presetResetRecords())
        if (record->resetSection == section && record->object == nullptr)
            host.setParameter(record->engineIndex, record->defaultValue);

    for (const KwStagedPresetChunk::Record& entry : staged.records)
    {
        KwParamRecord& record = *entry.record;
        if (record.object == nullptr)
        {
            host.setParameter(record.engineIndex, entry.value);
            continue;
        }
        chunk.position = entry.objectPosition;
        // A reader answering 3 here (a table its views kept busy) has left its object as it was.
        record.object->readChunk(chunk, entry.skip);
        switch (record.object->chunkTag)
        {
        case kMouseAreaChunkTag:
            if (const KwShared<float>* first = static_cast<KwMouseAreaChunk*>(record.object)->values[0])
                host.setParameter(record.engineIndex, first->load());
            break;
        case kMatrixChunkTag:
            host.setParameter(record.engineIndex, -1.0f);
            break;
        default:
            break;
        }
    }
}

void KwStateCodec::applyStagedCcMap(KwStagedPresetChunk& staged, bool fromHost)
{
    // The change counter tells the learn menus to look again: one for clearing the slots, one for reading the map
    // (also when the isolation keeps it), one for clearing the extra list.
    const bool replace = parts.ccMapRecallIsolate.load() == 0.0f || fromHost;
    parts.ccMapEditFlag.store(1);
    if (replace)
    {
        for (int number = 0; number < CcMap::kSlots; ++number)
            parts.ccMap.slots[number].swap(staged.map.slots[number]);
        parts.ccMap.changeCount.fetch_add(1);
    }
    parts.ccMap.changeCount.fetch_add(1);
    if (replace && staged.haveExtraList)
    {
        parts.ccMap.extra.swap(staged.map.extra);
        parts.ccMap.changeCount.fetch_add(1);
    }
    parts.ccMapEditFlag.store(0);
}

void KwStateCodec::updatePresetFolders(const bool (&folderUpdate)[kPresetSectionCount])
{
    char root[kSettingStringSize] = {};
    if (std::any_of(std::begin(folderUpdate), std::end(folderUpdate), [](bool b) { return b; }) &&
        readRegistryString("presetpath0", root))
    {
        for (int s = 0; s < kPresetSectionCount; ++s)
        {
            if (!folderUpdate[s])
                continue;
            const std::string fileName = parts.presetFiles.sectionPresetName[s].get() + "." + kWholeProgramExtension;
            std::string path;
            parts.presetFiles.sectionPresetFolder[s] = findPresetFolder(root, fileName, &path);
            if (!path.empty())
                parts.presetFiles.sectionPresetPath[s] = path;
        }
    }
}
