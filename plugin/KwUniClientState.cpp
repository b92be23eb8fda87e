/*
 * Forwards the chunk, preset and controller-map operations to the state codec, and gives the
 * codec, through StateCodecBridge, the record lists, the audio hold, the program-state lock,
 * parameter sets, play-state capture and the host calls made after a load. The controller-map
 * reads and writes go to static codec functions that are handed the map directly.
 */
#include "plugin/KwUniClient.h"

// The plug-in object's side of the state codec (KwStateCodec.h): the operations callers name, forwarded, the fields
// the codec is given, and the bridge through which it reaches the rest of the object.

namespace
{
// The host call that tells a host the tempo of a loaded program.
constexpr int32_t kHostTempoOpcode = 50;
} // namespace

void KwUniClient::writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description)
{
    stateCodec().writePresetFile(chunk, section, description);
}

void KwUniClient::writePresetChunk(KwChunk& chunk, int section, KwPresetRecord* description)
{
    stateCodec().writePresetChunk(chunk, section, description);
}

VstInt32 KwUniClient::getChunk(void** data, bool /*isPreset*/)
{
    // The isPreset flag is ignored, so bank and program chunks take the same path.
    return stateCodec().getChunk(data);
}

VstInt32 KwUniClient::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/)
{
    stateCodec().setChunk(data, byteSize);
    // Returns 0 whatever the codec's read did.
    return 0;
}

int KwUniClient::loadPresetChunk(KwChunk& chunk, int section)
{
    // Reports 1 and discards whether the apply succeeded; readPresetChunk likewise drops the
    // codec's result.
    readPresetChunk(chunk, section, false, false, false, false);
    return 1;
}

void KwUniClient::readPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                                  bool updateFolders)
{
    stateCodec().applyPresetChunk(chunk, section, fromHost, quiet, noWait, updateFolders);
}

bool KwUniClient::applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                                   bool updateFolders)
{
    return stateCodec().applyPresetChunk(chunk, section, fromHost, quiet, noWait, updateFolders);
}

void KwUniClient::writeCcMap(KwChunk& chunk)
{
    KwStateCodec::writeCcMap(chunk, ccMap());
}

void KwUniClient::writeCcExtraList(KwChunk& chunk)
{
    KwStateCodec::writeCcExtraList(chunk, ccMap());
}

bool KwUniClient::readCcMap(KwChunk& chunk, int32_t contentVersion, CcMap& staged)
{
    // Reads into the staged map, not the live one.
    return KwStateCodec::readCcMap(chunk, contentVersion, staged);
}

bool KwUniClient::readCcExtraList(KwChunk& chunk, int32_t contentVersion, CcMap& staged)
{
    return KwStateCodec::readCcExtraList(chunk, contentVersion, staged);
}

void KwUniClient::refillStateBuffersAfterRead()
{
    // If no process call has run since the last refill, records with zero fill and at least
    // kLargeStateBlockBytes are skipped. Otherwise every record is refilled, and the call count is
    // then stored so the next refill can compare against it.
    const int64_t calls = audioHandOver.processCallCount.load();
    const bool untouched = refilledAtProcessCall.load() == calls;
    for (const KwStateBufferRecord& record : stateBuffers())
        if (!untouched || record.fill != 0.0f || record.bytes < kLargeStateBlockBytes)
            refillStateBlock(record);
    refilledAtProcessCall.store(calls);
    for (KwEffect* effect : effects())
        effect->stateBuffersRefilled(&stateBuffers());
    touchEffectStatePages();
}

KwStateCodecParts KwUniClient::stateCodecParts()
{
    return KwStateCodecParts{
        .ccMap = ccMap(),
        .ccMapEditFlag = ccMapEditFlag(),
        .ccMapVisit = ccMapVisit,
        .ccMapRecallIsolate = ccMapRecallIsolateValue(),
        .presetFiles = presetFiles(),
        .programNumber = programNumber,
        .systemInfo = systemInfo(),
        .presetLoadingFlag = presetLoadingFlag(),
        .parameterQueue = parameterQueue,
    };
}

const std::vector<KwParamRecord*>& KwUniClient::StateCodecBridge::sectionRecords(int section)
{
    return owner.sectionRecords[section];
}

const std::vector<KwParamRecord*>& KwUniClient::StateCodecBridge::presetResetRecords()
{
    return owner.presetResetRecords;
}

std::unique_lock<std::recursive_mutex> KwUniClient::StateCodecBridge::lockProgramState()
{
    return owner.lockProgramState();
}

bool KwUniClient::StateCodecBridge::holdAudio()
{
    return owner.holdAudio();
}

void KwUniClient::StateCodecBridge::holdAudioWithoutWaiting()
{
    owner.holdAudioWithoutWaiting();
}

void KwUniClient::StateCodecBridge::releaseAudio()
{
    owner.releaseAudio();
}

void KwUniClient::StateCodecBridge::setParameter(int32_t index, float value)
{
    owner.setParameter(index, value);
}

bool KwUniClient::StateCodecBridge::knobTablesPlayed()
{
    return owner.knobTables().havePlayed();
}

void KwUniClient::StateCodecBridge::capturePlayState(std::vector<float>& words)
{
    owner.capturePlayState(words);
}

bool KwUniClient::StateCodecBridge::playStateFits(const float* words, std::size_t count)
{
    return KwUniClient::playStateFits(words, count);
}

void KwUniClient::StateCodecBridge::restorePlayState(const float* words)
{
    owner.restorePlayState(words);
}

void KwUniClient::StateCodecBridge::refillStateBuffersAfterRead()
{
    owner.refillStateBuffersAfterRead();
}

void KwUniClient::StateCodecBridge::tellHostTempoAfterLoad(float tempo)
{
    // The tempo goes to the host only when hostVendor is 1, passed as the float argument of the
    // host call.
    if (owner.hostVendor == 1)
        owner.callHost(kHostTempoOpcode, 0, 0, nullptr, tempo);
}

void KwUniClient::StateCodecBridge::requestAllNotesOffAfterLoad()
{
    // All notes off with the load's value 100, due at once: the audio thread applies it at its next control tick,
    // since the queue belongs to that thread alone.
    if (owner.allNotesOffAfterLoad)
        owner.requestAllNotesOff();
}

void KwUniClient::StateCodecBridge::requestRedraw()
{
    owner.requestRedraw();
}
