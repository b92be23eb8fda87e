#include "plugin/KwUniClient.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwBitCrushVorn2.h"
#include "framework/dsp/KwChorusVorn2.h"
#include "framework/dsp/KwLevelDelay.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwPhaser.h"
#include "framework/dsp/KwReverb2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"
#include "framework/dsp/KwStereoPanAmp.h"
#include "framework/dsp/KwTapeFingerX.h"
#include "framework/dsp/KwTonalDelay.h"
#include "framework/dsp/KwVinyl.h"
#include "framework/dsp/KwYIPFilter.h"
#include "platform/vst/AEffEditor.h"
#include "platform/win/KwSleep.h"
#include "plugin/KwSectionPresets.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
constexpr int kTickFrames = 64;
constexpr const char* kProductName = "Stepweave";
} // namespace

KwUniClient::KwUniClient(audioMasterCallback audioMaster, int32_t /*reserved*/, uint8_t wrapped)
    : KwPluginBase(audioMaster, kNumPrograms, kHostParamCount, wrapped),
      systemInfo_(1, &stateBuffers_, &effects_, &undoManager_),
      transport_(transportBridge, systemInfo_, laneSwitches_, globalMix_),
      laneSelection_(laneSelectionBridge,
                     {lanes_, knobTables_.allBlocks(), laneSwitches_, laneScales_, patternSelect_, editorLink_}),
      midi_(midiBridge, systemInfo_, patternSelect_)
{
    // Every record starts plain and unbound; setupPresetSections binds it.
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        const KwParamDef& def = kParamDefs[i];
        records()[i].init(def.recordNumber, def.engineIndex, 1, nullptr, nullptr, def.name, nullptr,
                          KwParamRecord::kPlainFlags, 0.0f);
    }

    transport().createAreas();
    patternSelect().patternChoice.emplace();
    // The areas' values are positions in them, 0..1.
    for (KwMouseAreaChunk* area : {transport().tempoChoice(), &*patternSelect().patternChoice})
    {
        area->lowest = 0.0f;
        area->highest = 1.0f;
    }

    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        lanes()[lane].steps.emplace(&systemInfo(), 1, 12, false);
        buildLaneEffects(lane);
    }

    for (int block = 0; block < kLaneCount; ++block)
    {
        knobTables().makeTables(block, &tableReadGate);
        if (kLaneOfBlock[block] == kLaneStutter)
        {
            laneSelection().createListArea();
        }
    }

    loader().pendingProgram.store(-1);
    engineState.store(kEngineReady);

    char product[256] = {};
    getHostProductString(product);
    product[sizeof(product) - 1] = 0;
    if (hostVendor == 1)
        makerHost = 1;
    acidHost = std::strcmp(product, "Sony ACID Pro") == 0 ? 1 : 0;
    audioHandOver.inProcessFlag.store(0);
    audioHandOver.audioHoldCount.store(0);
    presetLoadingFlag().store(0);
    ignoreProgramChangeValue().store(1.0f);

    noTail(false);
    setUniqueID(kVstFourCC('k', 'w', 's', 't'));
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing(true);
    programsAreChunks(true);

    ccMap().learnTarget.store(CcMap::packLearnTarget(-1, 0));
    ccMap().companion = -1;
    outputBus.bufferedFrames = 0;

    // The first frame of the first block opens a tick.
    systemInfo().setControlTick(kTickFrames);
    tickDoneFlag = reinterpret_cast<int32_t*>(&systemInfo().tickFlag);

    setupPresetSections();

    setLibraryProductName(kProductName);
    KwSettingsSection sections[kPresetSectionCount];
    for (std::size_t i = 0; i < presetFiles().presetSections.size() && i < kPresetSectionCount; ++i)
    {
        const PresetSection& s = presetFiles().presetSections[i];
        sections[i] = KwSettingsSection{s.key.empty() ? s.name.c_str() : s.key.c_str(),
                                        s.name.c_str(),
                                        static_cast<int>(s.id),
                                        s.hasOwnKey != 0,
                                        s.writeOwnKey != 0,
                                        s.userSaveFolder != 0};
    }
    KwSettingsOptions options;
    {
        // The repair and the first use's values go to the file in one change: a first use writes it once, and a
        // repair that could not be saved is not replaced by another default before it is.
        const KwSettingsBatch batch;
        repairProgramFolderSetting(presetFiles());
        // The MIDI options live in the two values below (the MIDI-learn menu shows them); no option switch binds one.
        options =
            initSettingsStore(std::span<const KwSettingsSection>(sections, presetFiles().presetSections.size()), {});
    }
    makePresetSaveFolders(presetFiles());
    ignoreProgramChangeValue().store(options.ignoreProgramChangeValue);
    ccMapRecallIsolateValue().store(options.ccMapRecallIsolateValue);

    globalMix().masterGain = 0.0f;
    globalMix().masterGainTarget = 1.0f;
    globalMix().wetMixGain = 1.0f;
    globalMix().dryMixGain = 1.0f;
    for (KwSharedText& name : presetFiles().sectionPresetName)
        name = "default";

    // The editor object joins here once the editor exists; until then the instance runs without one.
    editor = nullptr;
    pluginEditor = nullptr;
    setFlag(effFlagsHasEditor, false);

    updateTimingCoefficients(0);
    touchEffectStatePages();

    midi().setNoteGate(systemInfo().heldNotes > 0.0f);
    transport().updateTransportGate();
    applyPatternRow();

    reserveTempoHeadroom();
    systemInfo().setTempo(80.0);
    for (KwEffect* effect : effects())
        effect->tempoChanged();
    systemInfo().setTempo(120.0);
    // The effects hear the tempo they will run at: left at 80, an instance that never gets a rate or tempo change
    // would sound unlike the same state read into a prepared one.
    for (KwEffect* effect : effects())
        effect->tempoChanged();

    deriveStepTiming();

    char folder[kSettingStringSize] = {};
    if (readRegistryString("presetpath0", folder))
    {
        presetFiles().presetFolder = folder;
        appendPathSeparator(presetFiles().presetFolder);
    }
    prepareProgramLoading();
    numPrograms = 0;
    programNumber.store(0);
    buildMidiProgramList();
    numPrograms = kNumPrograms;
    cEffect.numPrograms = numPrograms;

    allNotesOffAfterLoad = readSettingInt("allnotesoffafterload") != 0 ? 1 : 0;
    globalMix().masterLevel = 2.0f * globalMix().masterLevelValue.load();
}

void KwUniClient::buildLaneEffects(int lane)
{
    const uint32_t type = kLaneDefs[lane].typeId;
    KwLane& l = lanes()[lane];
    switch (lane)
    {
    case kLaneXLoop:
        l.effect = std::make_unique<KwLooperX2>(type, &systemInfo(), nullptr);
        break;
    case kLaneLoop:
        l.effect = std::make_unique<KwLooperX>(type, &systemInfo(), nullptr);
        break;
    case kLaneScratchLoop:
        l.effect = std::make_unique<KwScratchLooper>(type, &systemInfo(), nullptr);
        break;
    case kLaneReverse:
        l.effect = std::make_unique<KwReverserX>(type, &systemInfo(), nullptr);
        break;
    case kLaneStretch:
        l.effect = std::make_unique<KwBeatStretcher>(type, &systemInfo(), nullptr);
        break;
    case kLaneVinyl:
        l.effect = std::make_unique<KwVinyl>(type, &systemInfo(), nullptr);
        l.altEffect = std::make_unique<KwTapeFingerX>(kTapeStopTypeId, &systemInfo(), nullptr);
        break;
    case kLaneTonalDelay:
        l.effect = std::make_unique<KwTonalDelay>(type, &systemInfo());
        break;
    case kLaneStutter:
        l.eventTables[0].emplace(&systemInfo(), 8, 0, 0);
        l.eventTables[1].emplace(&systemInfo(), 8, 0, 0);
        l.eventTables[0]->setReadGate(&tableReadGate);
        l.eventTables[1]->setReadGate(&tableReadGate);
        l.eventTables[0]->fixedRange = true;
        l.eventTables[1]->fixedRange = true;
        l.effect = std::make_unique<KwStereoPanAmp>(type, &systemInfo(), nullptr);
        break;
    case kLaneCrush:
        l.effect = std::make_unique<KwBitCrushVorn2>(type, &systemInfo());
        break;
    case kLaneFilter:
        l.effect = std::make_unique<KwYIPFilter>(type, &systemInfo(), nullptr);
        break;
    case kLanePhaser:
        l.effect = std::make_unique<KwPhaser>(type, &systemInfo(), nullptr);
        break;
    case kLaneChorus:
        l.effect = std::make_unique<KwChorusVorn2>(type, &systemInfo(), nullptr);
        break;
    case kLaneDelay:
        l.effect = std::make_unique<KwLevelDelay>(type, &systemInfo(), nullptr);
        break;
    case kLaneReverb:
        l.effect = std::make_unique<KwReverb2>(type, &systemInfo(), nullptr);
        break;
    default:
        break;
    }
}

KwUniClient::~KwUniClient()
{
    beginShutdown();
    // An open window is closed while the values its widgets show still exist; the base class deletes the editor
    // after the members are gone, and the editor's destructor touches none of them.
    if (editor && editor->isOpen())
        editor->close();
    editorLink().client = nullptr;
    editorLink().editorFlagByte = nullptr;
    writeBackPersistentRecords();
    shutDownProgramLoading();
    Sleep(2);
    // Members go in reverse declaration order: the private fields, the preset sections and the chunk, the loader
    // and MIDI input, knob tables, lanes from Reverb back to X-Loop (effect before container), choices and loop
    // range, records, audio context, undo manager, lists and the controller map.
}

void KwUniClient::writeBackPersistentRecords()
{
    for (KwParamRecord* record : allRecords)
    {
        if (!record->persist)
            continue;
        if (record->stringSetting)
        {
            if (record->object && record->object->getName())
                writeRegistryValue(record->name.c_str(), record->object->getName());
            continue;
        }
        if (!record->valuePtr)
            continue;
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(record->valuePtr->load()));
        writeRegistryValue(record->name.c_str(), text);
    }
}

bool KwUniClient::holdAudio(int timeoutMs)
{
    if (!audioHandOver.hold(timeoutMs))
        return false;
    takeEngine(true);
    applyQueuedParameters();
    return true;
}

void KwUniClient::releaseAudio()
{
    leaveEngine();
    audioHandOver.release();
}

void KwUniClient::suspend()
{
    // The audio thread is held so that it never reads a block half refilled. A block process that does not
    // leave in time keeps its blocks: the next state read finds them touched and refills them then.
    if (!holdAudio())
        return;
    const int64_t calls = audioHandOver.processCallCount.load();
    refillStateBuffers(&stateBuffers());
    refilledAtProcessCall.store(calls);
    for (KwEffect* effect : effects())
        effect->stateBuffersRefilled(&stateBuffers());
    touchEffectStatePages();
    releaseAudio();
}

void KwUniClient::resume()
{
    callHost(audioMasterWantMidi);
    outputBus.dcBlockerLeft[0] = outputBus.dcBlockerLeft[1] = 0.0f;
    outputBus.dcBlockerRight[0] = outputBus.dcBlockerRight[1] = 0.0f;
}

void KwUniClient::setSampleRate(float rate)
{
    sampleRate = rate;
    // Preparing effects and resizing the step history may free blocks the block process reads: without the
    // audio thread held off nothing else changes.
    if (!holdAudio())
        return;
    const float previousRate = systemInfo().sampleRate;
    if (rate >= KwSystemInfo::kMinSampleRate && rate <= KwSystemInfo::kMaxSampleRate)
        systemInfo().setSampleRate(rate);
    if (rate != previousRate)
    {
        // Preparation may leave blocks as they are or fill them anew; the next read refills them all.
        refilledAtProcessCall.store(kBlocksNotKnownClean);
        for (KwEffect* effect : effects())
            effect->prepare();
    }
    updateTimingCoefficients(0);
    deriveStepTiming();
    reserveTempoHeadroom();
    touchEffectStatePages();
    releaseAudio();
}

void KwUniClient::touchEffectStatePages()
{
    // Every lane's effects: not all of them are in the effect list.
    for (KwLane& lane : lanes())
        for (KwEffect* effect : {lane.effect.get(), lane.altEffect.get()})
            if (effect != nullptr)
                effect->touchStatePages();
}

void KwUniClient::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    const KwAudioBlockMark audioBlock;
    startPendingProgramLoad();
    processReplacingBody(inputs, outputs, frames);
}
