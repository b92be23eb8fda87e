/*
 * Adapts a VST plug-in object to the host's effect-parameter interface. The constructor prepares
 * the MIDI event list, creates the plug-in with hostCallback, sizes one echo mark per parameter
 * and enters the adapter in the instance table, which hostCallback uses to map an AEffect back to
 * it. EffectInit registers the effect packet, builds the host parameter list and passes the sample
 * rate to the plug-in. Host changes reach the plug-in through UpdateParameterNormalizedValue,
 * plug-in changes reach the host through hostCallback and showPluginValues, and echo marks keep a
 * change from returning to where it came from. State goes through one chunk cached per calling
 * thread, with a restore verdict kept per thread.
 */
#include "aax/KwAAXWrapper.h"

#include "aax/KwInstanceTable.h"
#include "aax/KwLibraryGlobals.h"
#include "aax/KwPluginFactory.h"
#include "framework/core/KwUnitClamp.h"
#include "platform/vst/AEffEditor.h"
#include "plugin/KwUniClient.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Both turn host tick counts into quarter notes: with 960000 ticks per quarter, a loop start of
// 1920000 ticks becomes cycleStartPos 2.0.
constexpr double kTicksPerQuarterFallback = 960000.0;
constexpr double kLoopTicksPerQuarter = 960000.0;
// Answered for both the vendor and the product string, copied with its terminator, 6 bytes in all.
constexpr const char kHostName[] = "KwAAX";

// "%d" into a zeroed 32-byte text, as host parameter identifiers are written.
struct ParamIdText
{
    // 32 bytes hold any int in decimal (at most 11 characters); this text is exactly the
    // identifier rebuildParameterList gives each parameter.
    char text[32] = {};
    explicit ParamIdText(int index) { std::snprintf(text, sizeof text, "%d", index); }
};

// A host parameter identifier as a plug-in index: only the plain decimal identifiers the list was built with.
bool parseParameterIndex(const char* id, int32_t limit, int32_t* index)
{
    if (!id || !*id)
        return false;
    int64_t value = 0;
    for (const char* p = id; *p; ++p)
    {
        // Checking value against limit before each new digit keeps a long digit string from
        // overflowing: with limit 10, "123" stops at the third digit since 12 exceeds 10.
        if (*p < '0' || *p > '9' || value > limit)
            return false;
        value = value * 10 + (*p - '0');
    }
    // Only 0 to limit - 1 is an index: with 12 parameters "11" is taken and "12" refused.
    if (value >= limit)
        return false;
    *index = static_cast<int32_t>(value);
    return true;
}
} // namespace

// The Linux thread id, truncated to 32 bits, keys the per-thread chunk cache, verdicts and
// refusals.
uint32_t kwCurrentThreadId()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

AAX_CEffectParameters* KwAAXWrapperParameters::create()
{
    // A failed allocation returns null instead of throwing.
    return new (std::nothrow) KwAAXWrapperParameters();
}

KwAAXWrapperParameters::KwAAXWrapperParameters()
{
    midiIn.capacity = kMaxMidiEvents;
    midiIn.count = 0;
    midiIn.block = new MidiEventList::Block();
    midiIn.firstEvent = midiIn.block->events;
    // Every list pointer is set once to its event and each event's type, size and flags are
    // preset, so renderBlock only writes timestamps, data bytes and the count.
    for (uint32_t i = 0; i < kMaxMidiEvents; ++i)
    {
        VstMidiEvent& e = midiIn.block->events[i];
        e.type = kVstMidiType;
        e.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
        e.flags = 1; // real-time
        midiIn.block->list.events[i] = reinterpret_cast<VstEvent*>(&e);
    }

    KwLibraryInfo info;
    info.versionString = "1.0.0.000";
    info.formatNumber = 9;
    info.productName = "Stepweave";
    initLibraryGlobals(info);

    // The plug-in may call hostCallback while being created, but the instance table learns this
    // adapter only at the end of the constructor, so until then each callback finds no adapter and
    // answers 0.
    plugin = createPluginObject(&KwAAXWrapperParameters::hostCallback);
    if (plugin)
        effectRecord = plugin->getAeffect();
    if (effectRecord && effectRecord->numParams > 0)
    {
        // One echo mark per plug-in parameter, all starting empty; echoCount bounds every mark,
        // take and drop.
        echoCount = effectRecord->numParams;
        echoes = std::make_unique<std::atomic<uint64_t>[]>(static_cast<std::size_t>(echoCount));
        for (int32_t i = 0; i < echoCount; ++i)
            echoes[static_cast<std::size_t>(i)].store(kNoEcho);
    }
    KwInstanceTable::add(this, effectRecord);
}

KwAAXWrapperParameters::~KwAAXWrapperParameters()
{
    // Uninitialize normally has left the table already; a host that never called it must not leave a dangling
    // entry behind, nor the plug-in object.
    detachView();
    KwInstanceTable::remove(this);
    if (plugin)
    {
        // close runs before delete, and the chunk cache and the event block are released only
        // after the plug-in object.
        plugin->close();
        delete plugin;
        plugin = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(chunkMutex);
        chunkCache.clear();
    }
    delete midiIn.block;
    midiIn.block = nullptr;
}

AAX_Result KwAAXWrapperParameters::EffectInit()
{
    // The bypass identifier is fixed from here on: updates on any host thread compare against it.
    GetMasterBypassParameter(&bypassID);
    {
        // Registering the effect packet under parameterLock ties field 6 to generateEffectPacket.
        std::lock_guard<std::mutex> lock(parameterLock);
        mPacketDispatcher.RegisterPacket(kKwEffectPacketID, kFieldEffect, this,
                                         &KwAAXWrapperParameters::generateEffectPacket);
    }
    // Built after GetMasterBypassParameter, as the list's bypass uses bypassID, and before the
    // sample rate reaches the plug-in.
    rebuildParameterList();

    double rate = 0.0;
    // !(rate > 0.0) also catches NaN; a missing controller, an error, a zero or a negative rate
    // all fall back to 44100.
    if (!Controller() || Controller()->GetSampleRate(&rate) != AAX_SUCCESS || !(rate > 0.0))
        rate = 44100.0;
    timeInfo.sampleRate = rate;

    double tempo = 0.0;
    if (!Transport() || Transport()->GetCurrentTempo(&tempo) != AAX_SUCCESS || !(tempo > 0.0))
        tempo = 120.0;
    timeInfo.tempo = tempo;
    timeInfo.barStartPos = 0.0;

    // While set, rebuildParameterList returns at once, so no rebuild runs during the sample-rate
    // call.
    settingSampleRate.store(1);
    if (effectRecord && effectRecord->dispatcher)
        effectRecord->dispatcher(effectRecord, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    settingSampleRate.store(0);
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::Uninitialize()
{
    detachView();
    KwInstanceTable::remove(this);
    if (plugin)
    {
        plugin->close();
        delete plugin;
        plugin = nullptr;
        // effectRecord is cleared with the plug-in, so parameter updates, rendering and chunk
        // calls find no record afterwards.
        effectRecord = nullptr;
    }
    return AAX_SUCCESS;
}

void KwAAXWrapperParameters::rebuildParameterList()
{
    if (settingSampleRate.load())
        return;
    // The new list is built aside and swapped in under the parameter lock; the old one is freed after the lock
    // is let go, when no lookup can still hold one of its parameters.
    AAX_CParameterManager fresh;
    auto* bypass = new AAX_CParameter<bool>(bypassID.Get(), "Master Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
                                            AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
    bypass->SetNumberOfSteps(2);
    bypass->SetType(AAX_eParameterType_Discrete);
    fresh.AddParameter(bypass);

    AudioEffectX* vst = plugin;
    for (VstInt32 i = 0; vst && effectRecord && i < effectRecord->numParams; ++i)
    {
        VstParameterProperties properties;
        vst->getParameterProperties(i, &properties);
        char name[128] = {};
        vst->getParameterName(i, name);
        // Forced terminator: a name that fills all 128 bytes is cut to 127.
        name[sizeof name - 1] = 0;
        // The identifier is the plug-in index in decimal, so index 7 is "7", which
        // parseParameterIndex turns back into 7.
        const ParamIdText id(i);
        AAX_IParameter* parameter = nullptr;
        // Switches become two-step bool parameters; every other parameter is a float from 0 to 1
        // shown as a percent, with 2147483647 steps.
        if (properties.flags & kVstParameterIsSwitch)
        {
            parameter = new AAX_CParameter<bool>(id.text, name, false, AAX_CBinaryTaperDelegate<bool>(),
                                                 AAX_CBinaryDisplayDelegate<bool>("Off", "On"), true);
            parameter->SetNumberOfSteps(2);
        }
        else
        {
            parameter = new AAX_CParameter<float>(
                id.text, name, 0.0f, AAX_CLinearTaperDelegate<float, 2147483647>(0.0f, 1.0f),
                AAX_CPercentDisplayDelegateDecorator<float>(AAX_CNumberDisplayDelegate<float, 2, 0>()), true);
            parameter->SetNumberOfSteps(2147483647);
        }
        const double value = static_cast<double>(vst->getParameter(i));
        parameter->SetNormalizedDefaultValue(value);
        // The host reads the plug-in's value from the start, not the constructed false or 0.0.
        parameter->SetNormalizedValue(value);
        fresh.AddParameter(parameter);
    }
    // Cleared before the swap: a request that arrives after this point stays set for the next
    // timer wake-up.
    rebuildRequested.store(0);
    ReplaceParameters(fresh,
                      [this, &fresh](AAX_CPacketDispatcher& packets)
                      {
                          // The bypass is the host's own: a rebuild must not switch it off.
                          const AAX_IParameter* old = fresh.GetParameterByID(bypassID.Get());
                          AAX_IParameter* now = mParameterManager.GetParameterByID(bypassID.Get());
                          if (old && now)
                              now->SetNormalizedValue(old->GetNormalizedValue());
                          // The bypass reaches the algorithm as the int32 of field 0, which
                          // renderBlock reads.
                          packets.RegisterPacket(bypassID.Get(), kFieldBypass);
                      });
    // A value that changed while the list was built aside (a program load on the loader thread) reaches the host
    // now.
    showPluginValues();
}

void KwAAXWrapperParameters::showPluginValues()
{
    // One pass at a time: a pass that read older values never lands after one that read newer ones.
    std::lock_guard<std::recursive_mutex> pass(showMutex);
    AudioEffectX* vst = plugin;
    for (VstInt32 i = 0; vst && effectRecord && i < effectRecord->numParams; ++i)
    {
        const ParamIdText id(i);
        // Clamped as the parameter stores it, so that a value the host can show is sent once and NaN never.
        const double value = static_cast<double>(kwUnit(vst->getParameter(i)));
        // A switch stores on or off through its binary taper: what it would show is compared, so that a value in
        // between (0.5 shows on) is not sent again on every pass.
        VstParameterProperties properties;
        vst->getParameterProperties(i, &properties);
        const AAX_CBinaryTaperDelegate<bool> switchTaper;
        const double stored = (properties.flags & kVstParameterIsSwitch)
                                  ? switchTaper.RealToNormalized(switchTaper.NormalizedToReal(value))
                                  : value;
        double shown = -1.0;
        // A parameter the host does not know is skipped, as is one that already shows the stored
        // value, so unchanged values are not sent again.
        if (GetParameterNormalizedValue(id.text, &shown) != AAX_SUCCESS || shown == stored)
            continue;
        // The mark is placed before the request so it is already there whenever the host's update
        // arrives. A refused request takes its mark back, so a later host change to the same value
        // still reaches the plug-in.
        markEcho(i, value);
        if (SetParameterNormalizedValue(id.text, value) != AAX_SUCCESS)
            dropEcho(i, value);
    }
}

void KwAAXWrapperParameters::markEcho(int32_t index, double value)
{
    // Stores the value's bits; a newer mark replaces an older one, and an index outside the
    // plug-in's parameters is ignored.
    if (index >= 0 && index < echoCount)
        echoes[static_cast<std::size_t>(index)].store(std::bit_cast<uint64_t>(value));
}

void KwAAXWrapperParameters::dropEcho(int32_t index, double value)
{
    if (index < 0 || index >= echoCount)
        return;
    uint64_t expected = std::bit_cast<uint64_t>(value);
    // Clears only when the mark still holds this value: if thread A marks 0.4, thread B marks 0.6
    // and A's request fails, A's drop finds 0.6 and leaves it.
    echoes[static_cast<std::size_t>(index)].compare_exchange_strong(expected, kNoEcho);
}

bool KwAAXWrapperParameters::takeEcho(int32_t index, double value)
{
    if (index < 0 || index >= echoCount)
        return false;
    // The exchange empties the mark whatever it held; only a bit-equal value counts as an echo.
    // With 0.25 marked, an update to 0.25 returns true and is kept from the plug-in; an update to
    // 0.3 returns false, clears the mark and is forwarded.
    return echoes[static_cast<std::size_t>(index)].exchange(kNoEcho) == std::bit_cast<uint64_t>(value);
}

AAX_Result KwAAXWrapperParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value,
                                                                  AAX_EUpdateSource source)
{
    int32_t index = 0;
    // The master bypass is never forwarded, nor an identifier that is not a decimal index below
    // numParams, nor an echo; the value narrows to float for the plug-in.
    const bool isBypass = id && std::strcmp(id, bypassID.Get()) == 0;
    if (!isBypass && effectRecord && effectRecord->setParameter &&
        parseParameterIndex(id, effectRecord->numParams, &index) && !takeEcho(index, value))
        effectRecord->setParameter(effectRecord, index, static_cast<float>(value));
    // The base class records every update, forwarded or not, so the host's list holds the value
    // either way.
    return AAX_CEffectParameters::UpdateParameterNormalizedValue(id, value, source);
}

// Writes this adapter's address into the context's field 6, which render takes as the instance's
// adapter.
AAX_Result KwAAXWrapperParameters::generateEffectPacket(AAX_CPacket& packet)
{
    *packet.GetPtr<KwAAXWrapperParameters*>() = this;
    return AAX_SUCCESS;
}

VstIntPtr KwAAXWrapperParameters::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                                               float opt)
{
    KwAAXWrapperParameters* self = KwInstanceTable::findAdapter(effect);
    // An AEffect the instance table does not map to an adapter, or an opcode outside 0 to 44,
    // answers 0.
    if (!self || opcode < 0 || opcode > 44)
        return 0;
    switch (opcode)
    {
    case audioMasterAutomate:
        // A plug-in that holds the value has applied it already (setParameterAutomated): the host's answer must
        // not apply it a second time.
        if (self->plugin && index >= 0 && index < self->echoCount && self->plugin->getParameter(index) == opt)
            self->markEcho(index, static_cast<double>(opt));
        if (self->SetParameterNormalizedValue(ParamIdText(index).text, static_cast<double>(opt)) != AAX_SUCCESS)
            self->dropEcho(index, static_cast<double>(opt));
        return 0;
    case audioMasterVersion:
        return 2;
    case audioMasterGetTime:
        // A pointer to the adapter's own timeInfo, refreshed by each call.
        return reinterpret_cast<VstIntPtr>(self->fillTimeInfo());
    case audioMasterProcessEvents:
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        if (!events)
            return 0;
        // At most kCapacity entries are looked at; the answer is 1 when one of them is a MIDI
        // event, otherwise 0.
        const VstInt32 n = events->numEvents < VstEvents::kCapacity ? events->numEvents : VstEvents::kCapacity;
        for (VstInt32 i = 0; i < n; ++i)
            if (events->events[i] && events->events[i]->type == kVstMidiType)
                return 1;
        return 0;
    }
    case audioMasterSizeWindow:
        return self->resizeHostView();
    case audioMasterGetSampleRate:
    {
        double rate = 0.0;
        // Falls back to the rate EffectInit stored; the result is truncated to an integer, so
        // 44100.0 answers 44100.
        if (!self->Controller() || self->Controller()->GetSampleRate(&rate) != AAX_SUCCESS || !(rate > 0.0))
            rate = self->timeInfo.sampleRate;
        return static_cast<VstIntPtr>(rate);
    }
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (!ptr)
            return 0;
        // The caller's buffer must take the 6 bytes, terminator included.
        std::memcpy(ptr, kHostName, sizeof kHostName);
        return 1;
    case audioMasterCanDo:
    {
        const char* text = static_cast<const char*>(ptr);
        if (!text)
            return 0;
        return std::strcmp(text, "sendVstMidiEvent") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ||
               std::strcmp(text, "sizeWindow") == 0;
    }
    case audioMasterUpdateDisplay:
        // The plug-in's values may have changed wholesale (a program load): the host sees them now, the list's
        // names and defaults on the view's next timer wake-up.
        self->rebuildRequested.store(1);
        self->showPluginValues();
        return 0;
    case audioMasterBeginEdit:
        // Touch and release use the same decimal identifier as the list, so index 3 names
        // parameter "3".
        self->TouchParameter(ParamIdText(index).text);
        return 0;
    case audioMasterEndEdit:
        self->ReleaseParameter(ParamIdText(index).text);
        return 0;
    default:
        return 0;
    }
}

VstTimeInfo* KwAAXWrapperParameters::fillTimeInfo()
{
    AAX_ITransport* transport = Transport();
    if (!transport)
        return &timeInfo;
    // The locals start at 120 bpm, 4/4, stopped, no loop, so a transport call that leaves its
    // output untouched keeps these; the calls' results are not checked.
    double tempo = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool playing = false;
    int64_t tickPosition = 0;
    uint32_t ticksPerQuarter = 0;
    bool looping = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    transport->GetCurrentTempo(&tempo);
    transport->IsTransportPlaying(&playing);
    transport->GetCurrentMeter(&numerator, &denominator);
    transport->GetCurrentTickPosition(&tickPosition);
    transport->GetTicksPerQuarter(&ticksPerQuarter);
    transport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd);

    // Loop positions always use the fixed 960000 rate, whatever ticksPerQuarter reports.
    timeInfo.cycleStartPos = static_cast<double>(loopStart) / kLoopTicksPerQuarter;
    timeInfo.cycleEndPos = static_cast<double>(loopEnd) / kLoopTicksPerQuarter;
    timeInfo.tempo = tempo;
    timeInfo.timeSigNumerator = numerator;
    timeInfo.timeSigDenominator = denominator;
    // The cycle-position flag is always set; the playing and cycle-active flags are set or cleared
    // on each call, and the other flags are kept.
    VstInt32 flags = timeInfo.flags | kVstCyclePosValid;
    flags = looping ? (flags | kVstTransportCycleActive) : (flags & ~kVstTransportCycleActive);
    flags = playing ? (flags | kVstTransportPlaying) : (flags & ~kVstTransportPlaying);
    timeInfo.flags = flags;
    // A host without a ticks-per-quarter value counts in the AAX tick rate, as the loop positions do.
    const double perQuarter = ticksPerQuarter > 0 ? static_cast<double>(ticksPerQuarter) : kTicksPerQuarterFallback;
    // Tick positions below 1 give 0; with 960 ticks per quarter, tick 2400 gives ppqPos 2.5.
    timeInfo.ppqPos = tickPosition >= 1 ? static_cast<double>(tickPosition) / perQuarter : 0.0;
    return &timeInfo;
}

VstIntPtr KwAAXWrapperParameters::resizeHostView()
{
    if (!viewLink || !viewLink->GetViewContainer())
        return 0;
    AAX_Point size;
    viewLink->GetViewSize(&size);
    return viewLink->GetViewContainer()->SetViewSize(size) == AAX_SUCCESS ? 1 : 0;
}

// One chunk only; GetChunkIDFromIndex answers kKwChunkID for any index.
AAX_Result KwAAXWrapperParameters::GetNumberOfChunks(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::GetChunkIDFromIndex(int32_t, AAX_CTypeID* id) const
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    *id = kKwChunkID;
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::GetChunkSize(AAX_CTypeID id, uint32_t* size) const
{
    if (id != kKwChunkID)
        return AAX_CEffectParameters::GetChunkSize(id, size);
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    // The cache is per thread, so GetChunkSize and the GetChunk that follows must come from the
    // same thread.
    const uint32_t thread = kwCurrentThreadId();
    std::lock_guard<std::mutex> lock(chunkMutex);
    void* data = nullptr;
    VstIntPtr bytes = 0;
    if (effectRecord && effectRecord->dispatcher)
        bytes = effectRecord->dispatcher(effectRecord, effGetChunk, 0, 0, &data, 0.0f);
    // A negative size or no data becomes an empty entry of size 0.
    if (bytes < 0 || !data)
        bytes = 0;
    std::vector<uint8_t>& entry = chunkCache[thread];
    const auto* first = static_cast<const uint8_t*>(data);
    // The bytes are copied out at once, as the plug-in's buffer changes with its next save.
    entry.assign(first, first + bytes);
    *size = static_cast<uint32_t>(bytes);
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const
{
    if (id != kKwChunkID)
        return AAX_CEffectParameters::GetChunk(id, chunk);
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    const uint32_t thread = kwCurrentThreadId();
    std::lock_guard<std::mutex> lock(chunkMutex);
    std::vector<uint8_t>& entry = chunkCache[thread];
    // There is no entry without a prior GetChunkSize on this thread, and none after a first
    // GetChunk, which clears it; a 0-byte save also lands here.
    if (entry.empty())
        return AAX_RESULT_NO_CACHED_CHUNK;
    chunk->fSize = static_cast<int32_t>(entry.size());
    // fData receives entry.size() bytes, the size GetChunkSize reported for this thread.
    std::memcpy(chunk->fData, entry.data(), entry.size());
    entry.clear();
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk)
{
    if (id != kKwChunkID)
        return AAX_CEffectParameters::SetChunk(id, chunk);
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    // A negative fSize is passed as 0 bytes.
    const VstIntPtr bytes = chunk->fSize > 0 ? chunk->fSize : 0;
    const uint32_t thread = kwCurrentThreadId();
    // -1 stays when plugin is not a KwUniClient: the plug-in cannot tell whether it took the
    // state.
    int8_t verdict = -1;
    {
        std::lock_guard<std::mutex> lock(chunkMutex);
        if (effectRecord && effectRecord->dispatcher)
            effectRecord->dispatcher(effectRecord, effSetChunk, 0, bytes, const_cast<char*>(chunk->fData), 0.0f);
        // The plug-in's setChunk answers 0 whatever became of the bytes; our own plug-in keeps its verdict for us.
        std::string refusal;
        if (auto* client = dynamic_cast<KwUniClient*>(plugin))
        {
            // An empty chunk counts as refused with its own reason; otherwise the plug-in's last
            // verdict and refusal are read.
            verdict = bytes > 0 ? static_cast<int8_t>(client->lastHostChunkVerdict()) : 0;
            refusal = bytes > 0 ? client->stateCodec().lastRefusal() : std::string("the chunk holds no bytes");
            if (verdict == 0 && refusal.empty())
                refusal = "the plug-in gave no reason";
        }
        chunkVerdicts[thread] = verdict;
        // The reason is kept only beside a refusal; any other verdict stores an empty one.
        chunkRefusals[thread] = verdict == 0 ? refusal : std::string();
    }
    // A refused state left the plug-in as it was. Outside the chunk lock: the host answers these requests, and may
    // save or restore meanwhile.
    if (verdict != 0)
        showPluginValues();
    // AAX_SUCCESS whatever the verdict; the host learns the verdict through GetChunkAccepted and
    // GetChunkRefusal.
    return AAX_SUCCESS;
}

int8_t KwAAXWrapperParameters::callersChunkVerdict() const
{
    const auto found = chunkVerdicts.find(kwCurrentThreadId());
    // A thread with no restore yet answers -1.
    return found == chunkVerdicts.end() ? int8_t{-1} : found->second;
}

AAX_Result KwAAXWrapperParameters::GetChunkAccepted(AAX_CTypeID id, bool* accepted) const
{
    if (id != kKwChunkID)
        return AAX_CEffectParameters::GetChunkAccepted(id, accepted);
    if (!accepted)
        return AAX_ERROR_NULL_OBJECT;
    std::lock_guard<std::mutex> lock(chunkMutex);
    const int8_t verdict = callersChunkVerdict();
    // -1 answers AAX_ERROR_NOT_IMPLEMENTED; otherwise accepted is true only for verdict 1.
    if (verdict < 0)
        return AAX_ERROR_NOT_IMPLEMENTED;
    *accepted = verdict == 1;
    return AAX_SUCCESS;
}

AAX_Result KwAAXWrapperParameters::GetChunkRefusal(AAX_CTypeID id, char* text, uint32_t size) const
{
    if (id != kKwChunkID)
        return AAX_CEffectParameters::GetChunkRefusal(id, text, size);
    if (!text || size == 0)
        return AAX_ERROR_NULL_OBJECT;
    std::lock_guard<std::mutex> lock(chunkMutex);
    if (callersChunkVerdict() < 0)
        return AAX_ERROR_NOT_IMPLEMENTED;
    const auto reason = chunkRefusals.find(kwCurrentThreadId());
    const std::string why = reason != chunkRefusals.end() ? reason->second : std::string();
    // Cut to size - 1 and terminated: with size 8, a 26-character reason arrives as its first 7
    // characters. After an accepted restore the text is empty.
    const std::size_t length = std::min<std::size_t>(why.size(), size - 1);
    std::memcpy(text, why.data(), length);
    text[length] = '\0';
    return AAX_SUCCESS;
}

void KwAAXWrapperParameters::detachView()
{
    if (!viewLink)
        return;
    // An editor still open in the host's window closes before the plug-in object (and the editor with it) goes.
    if (viewLink->GetViewContainer() && plugin && plugin->getEditor())
        plugin->getEditor()->close();
    // The view forgets the adapter before the link is dropped, so it cannot reach an adapter that
    // is going away.
    viewLink->forgetAdapter();
    viewLink = nullptr;
}

void KwAAXWrapperParameters::setViewLink(KwAAXWrapperCustomView* view)
{
    // Relinking the same view changes nothing; a different, older view is told to forget the
    // adapter first.
    if (viewLink && viewLink != view)
        viewLink->forgetAdapter();
    viewLink = view;
}
