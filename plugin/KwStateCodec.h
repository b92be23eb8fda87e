#pragma once

#include "framework/core/KwShared.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "plugin/KwMidiTypes.h"
#include "plugin/KwParamRecord.h"
#include "plugin/KwParameterQueue.h"
#include "plugin/KwSectionPresetState.h"
#include "plugin/KwStateChunkStore.h"
#include "plugin/PresetSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct KwPresetRecord;
struct KwStagedPresetChunk;

// What the state codec asks of the plug-in object: its record lists, the program lock, the audio hold, parameter
// sets, the play state of the knob tables and the steps that finish a load. Every call comes from the thread that
// saves or loads (any host, UI or loader thread), never from the audio thread.
struct KwStateCodecHost
{
    virtual ~KwStateCodecHost() = default;
    // The records of a preset section in chunk order (section 0 the whole program), and the records a load of
    // their section sets to their defaults before it reads its own.
    virtual const std::vector<KwParamRecord*>& sectionRecords(int section) = 0;
    virtual const std::vector<KwParamRecord*>& presetResetRecords() = 0;
    // The lock through which saves, loads and program loads take turns.
    virtual std::unique_lock<std::recursive_mutex> lockProgramState() = 0;
    // The bounded audio hold (false: the audio thread did not stand still in time), the hold for a writer that knows
    // no block process runs, and its release.
    virtual bool holdAudio() = 0;
    virtual void holdAudioWithoutWaiting() = 0;
    virtual void releaseAudio() = 0;
    // The parameter path every engine value takes.
    virtual void setParameter(int32_t index, float value) = 0;
    // The knob tables' play state: whether they have played, its words, whether words of a state fit this build,
    // and their restore.
    virtual bool knobTablesPlayed() = 0;
    virtual void capturePlayState(std::vector<float>& words) = 0;
    virtual bool playStateFits(const float* words, std::size_t count) = 0;
    virtual void restorePlayState(const float* words) = 0;
    // The finishing steps of a load, with the audio thread held: the state blocks' refill, the host told the tempo
    // of a whole-program load (hosts that ask for it), the all-notes-off the settings ask for; and the redraw of
    // the editor's window.
    virtual void refillStateBuffersAfterRead() = 0;
    virtual void tellHostTempoAfterLoad(float tempo) = 0;
    virtual void requestAllNotesOffAfterLoad() = 0;
    virtual void requestRedraw() = 0;
};

// The fields of the plug-in object the codec reads and writes, given at construction.
struct KwStateCodecParts
{
    // The controller map with its edit flag, the audio thread's visit flag and the recall-isolation setting.
    CcMap& ccMap;
    std::atomic<uint8_t>& ccMapEditFlag;
    std::atomic<uint8_t>& ccMapVisit;
    const KwShared<float>& ccMapRecallIsolate;
    // Section names, paths and folders and the load counter.
    KwSectionPresetState& presetFiles;
    KwShared<int32_t>& programNumber;
    // Tempo and rate stamped on chunks, the tick counter, the display flag.
    KwSystemInfo& systemInfo;
    // Raised while a load runs; a second load meanwhile is refused.
    std::atomic<uint8_t>& presetLoadingFlag;
    // Changes still queued for the audio thread, saved as the values they will leave.
    const KwParameterQueue& parameterQueue;
};

// The preset chunk codec: the host's state, the body of every preset file and the undo snapshots. It writes the
// records of a section, the controller map, the names and the program words in two passes (count, write) over
// parts frozen once; it reads a chunk into staging first and touches the engine only once every word has been
// accepted, so that a refused chunk leaves the instance as it was. It keeps the host's state chunk, the host chunk
// last refused and the verdicts.
class KwStateCodec
{
  public:
    // The record number of the play state every host state carries, its words once the knob tables have played.
    static constexpr int32_t kPlayStateRecord = KwStateChunkStore::kPlayStateRecord;

    KwStateCodec(KwStateCodecHost& host, const KwStateCodecParts& parts);
    ~KwStateCodec();
    KwStateCodec(const KwStateCodec&) = delete;
    KwStateCodec& operator=(const KwStateCodec&) = delete;

    // any host thread: both passes of the preset chunk into `chunk` (counting mode, position 0)
    void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description);
    // any host thread: one pass of the preset chunk; counting or writing as the chunk's flag says
    void writePresetChunk(KwChunk& chunk, int section, KwPresetRecord* description);
    // host thread: the whole state in the member chunk, valid until the next call; answers its size in bytes
    int32_t getChunk(void** data);
    // host thread: reads the host's bytes (never beyond byteSize) and records whether they were taken
    void setChunk(void* data, int32_t byteSize);
    // host thread: 1 when the last setChunk applied the host's bytes, 0 when it refused them, -1 before any
    int lastHostChunkVerdict() const { return store.lastHostChunkTaken.load(); }
    // any host thread: reads a preset chunk into the running engine; true when it was applied. A refused chunk
    // changes nothing.
    bool applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait, bool updateFolders);

    // Any host or UI thread: why the last chunk read was refused, empty when it was taken (one sentence, the first
    // failure found, naming the record at fault); noteRefusal sets it (empty clears it).
    std::string lastRefusal() const { return store.lastRefusal(); }
    void noteRefusal(std::string why) { store.noteRefusal(std::move(why)); }
    // Any thread: the program bank position the state records. The UI thread moves it as it steps presets, a host
    // state load or a program step on any host thread sets it.
    int64_t programBankPosition() const { return store.programBankPosition.load(); }
    void setProgramBankPosition(int64_t position) { store.programBankPosition.store(position); }

    // The controller map's words: the slots (controller, tag and sub pairs, -2; then -3) and the extra list (count,
    // pairs, -4). The readers parse into a staging map and answer false for words that do not form a map.
    static void writeCcMap(KwChunk& chunk, const CcMap& map);
    static void writeCcExtraList(KwChunk& chunk, const CcMap& map);
    static bool readCcMap(KwChunk& chunk, int32_t contentVersion, CcMap& staged);
    static bool readCcExtraList(KwChunk& chunk, int32_t contentVersion, CcMap& staged);

  private:
    // The variable-length parts that other threads may change, taken once so that both passes write the same words.
    struct FrozenParts
    {
        CcMap map;
        std::string names[kPresetSectionCount];
        int32_t program = 0;
        int64_t bankPosition = 0;
        // A host's state carries the play state record, with no words until the knob tables have played: the
        // record is what tells a saved state from a program file. Every other chunk goes without it.
        bool hostState = false;
        std::vector<float> playState;
    };

    void freezeStateParts(FrozenParts& frozen);
    // A host's state also carries the play state.
    void freezePlayState(FrozenParts& frozen);
    void writePresetFileAs(KwChunk& chunk, int section, KwPresetRecord* description, bool hostState);
    void writePresetChunkFrom(KwChunk& chunk, int section, KwPresetRecord* description, const FrozenParts& frozen);
    // The whole state in one writing pass into the words the chunk keeps from an earlier save; false (the chunk to
    // be written afresh) when it keeps none or the state no longer fits them.
    bool rewriteStateInPlace(KwChunk& chunk);
    // Keeps host bytes that could not be applied, with the state they left in place (see KwStateChunkStore).
    void keepRefusedHostChunk(const uint8_t* bytes, uint64_t byteCount);
    // The apply step of an accepted chunk, with the audio thread held: the records, the controller map, the names
    // and program, the finishing steps; the audio thread is let go before the folder search.
    void applyStagedPresetChunk(KwChunk& chunk, KwStagedPresetChunk& staged, int section, bool fromHost, bool noWait,
                                bool updateFolders);
    void applyStagedRecords(KwChunk& chunk, const KwStagedPresetChunk& staged, int section);
    void applyStagedCcMap(KwStagedPresetChunk& staged, bool fromHost);
    // Finds the folder and path of every flagged section's preset under the settings value "presetpath0".
    void updatePresetFolders(const bool (&folderUpdate)[kPresetSectionCount]);

    KwStateCodecHost& host;
    KwStateCodecParts parts;
    KwStateChunkStore store;
};
