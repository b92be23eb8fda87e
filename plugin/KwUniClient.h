#pragma once

#include "framework/core/KwShared.h"
#include "framework/core/KwStateBufferList.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/core/KwThreads.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/dsp/KwEffect.h"
#include "plugin/KwAudioHandOver.h"
#include "plugin/KwEditorLink.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwGlobalMix.h"
#include "plugin/KwKnobTables.h"
#include "plugin/KwLane.h"
#include "plugin/KwLaneEngine.h"
#include "plugin/KwLaneScales.h"
#include "plugin/KwLaneSelection.h"
#include "plugin/KwLaneSwitches.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwMidiInput.h"
#include "plugin/KwMidiTypes.h"
#include "plugin/KwOutputBus.h"
#include "plugin/KwParamRecord.h"
#include "plugin/KwParamTable.h"
#include "plugin/KwParameterQueue.h"
#include "plugin/KwPatternChoice.h"
#include "plugin/KwPluginBase.h"
#include "plugin/KwProgramLoader.h"
#include "plugin/KwSectionPresetState.h"
#include "plugin/KwStateCodec.h"
#include "plugin/KwTransport.h"
#include "plugin/KwUniClientEditorBridge.h"
#include "plugin/KwUniClientServices.h"
#include "plugin/PresetSection.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class KwProgramBank;

// The plug-in object: one per instance, a table of contents. It holds the engine's parts (private, each reached
// through an accessor of its name) and the records that bind every engine index to the shared value or object that
// keeps it, and implements, with small adapter members at its end, the interfaces the parts are given. The audio
// thread, the editor, host threads and the program loader share it through atomic words and KwShared values; every
// operation below names the thread that calls it.
//
// The parts with behaviour: KwTransport, KwMidiInput, KwKnobTables, KwLaneSelection, KwStateCodec; the parts the
// records bind: KwLane, KwLaneSwitches, KwLaneScales, KwGlobalMix, KwPatternChoice, KwSectionPresetState,
// KwProgramLoaderState, KwEditorLink. The object's own files: KwUniClient.cpp (construction, teardown, suspend,
// resume, sample rate), KwUniClientSetup.cpp (record bindings and initial state), KwUniClientParameters.cpp (the
// parameter dispatch and the global parameters), KwUniClientTiming.cpp (sample-rate and tempo preparation),
// KwUniClientProcess.cpp (the block process), KwUniClientLanes.cpp (the lane engines), KwUniClientLoader.cpp (the
// program-change loader), KwUniClientHost.cpp (host-facing operations), KwUniClientUndo.cpp (undo and redo), one
// file per family of parameter cases (KwUniClientKnobs.cpp with its route table in KwLaneKnobRoutes.cpp,
// KwUniClientTables.cpp, KwUniClientButtons.cpp, KwUniClientSwitches.cpp, KwUniClientSteps.cpp), and the adapters
// the parts and the editor see (KwUniClientTransport.cpp, KwUniClientMidi.cpp, KwUniClientState.cpp,
// KwUniClientServices.cpp, KwUniClientEditorLink.cpp).
class alignas(64) KwUniClient : public KwPluginBase
{
  public:
    static constexpr int kNumPrograms = 128;
    static constexpr int kEngineIndexCount = kDispatchIndexCount;
    static constexpr int32_t kEngineReady = 3;
    static constexpr int32_t kEngineShuttingDown = 6;
    // Bound of a writer's wait for the audio thread to leave its block process.
    static constexpr int kHoldWaitMs = 2000;
    static constexpr int32_t kVendorVersion = 1044;
    // Parameter names, labels and displays are held to this many bytes, terminator included.
    static constexpr int kParamTextBytes = kVstMaxLabelLen;
    static constexpr uint32_t kTimeInfoMask = 0x1E02;
    static constexpr float kDcBlockerPole = 0.998f;

    // The cases of the parameter dispatch, one per family of engine indices.
    enum class ParamCase : uint8_t
    {
        Empty,
        PatternKeys,
        MasterLevel,
        LaneKnob,
        TableSmoothing,
        GlobalWet,
        LaneSwitch,
        Swing,
        Envelope,
        Button,
        ModeList,
        PageSwitch,
        PatternSwitch,
        LaneList,
        StepLength,
        LaneRow,
    };
    // The case of an engine index 0..520 (Empty for anything else).
    static ParamCase paramCaseOf(int32_t index);
    // The engine indices the timing preparation re-applies, in order (for tests and the state reader).
    static int reapplicationCount();
    static int reapplicationIndex(int position);
    // The parent page of a page switch (engine index 463..481 or 470), -1 for any other index.
    static int pageSwitchParentPage(int32_t index);
    // Bit n of a page mask: 0..31 in the first word, 32..63 the second, 64..95 the third, any other the fourth.
    static bool testPageMaskBit(const FlagSet128& mask, int32_t bit);
    // The manual folder under the settings value "installpath"; empty when there is none to open.
    static std::string manualFolder();

    // --- the parts, for the editor's bridge, the tools and the tests -------------------------------------------------
    CcMap& ccMap() { return ccMap_; }
    const CcMap& ccMap() const { return ccMap_; }
    KwStateBufferList& stateBuffers() { return stateBuffers_; }
    const KwStateBufferList& stateBuffers() const { return stateBuffers_; }
    KwEffectList& effects() { return effects_; }
    const KwEffectList& effects() const { return effects_; }
    KwUndoManager& undoManager() { return undoManager_; }
    const KwUndoManager& undoManager() const { return undoManager_; }
    KwSystemInfo& systemInfo() { return systemInfo_; }
    const KwSystemInfo& systemInfo() const { return systemInfo_; }
    using RecordsArray = KwParamRecord[kParamRecordCount];
    RecordsArray& records() { return records_; }
    const RecordsArray& records() const { return records_; }
    KwTransport& transport() { return transport_; }
    const KwTransport& transport() const { return transport_; }
    KwGlobalMix& globalMix() { return globalMix_; }
    const KwGlobalMix& globalMix() const { return globalMix_; }
    KwPatternChoice& patternSelect() { return patternSelect_; }
    const KwPatternChoice& patternSelect() const { return patternSelect_; }
    KwLaneScales& laneScales() { return laneScales_; }
    const KwLaneScales& laneScales() const { return laneScales_; }
    KwLaneSwitches& laneSwitches() { return laneSwitches_; }
    const KwLaneSwitches& laneSwitches() const { return laneSwitches_; }
    using LanesArray = KwLane[kLaneCount];
    LanesArray& lanes() { return lanes_; }
    const LanesArray& lanes() const { return lanes_; }
    KwLaneSelection& laneSelection() { return laneSelection_; }
    const KwLaneSelection& laneSelection() const { return laneSelection_; }
    KwKnobTables& knobTables() { return knobTables_; }
    const KwKnobTables& knobTables() const { return knobTables_; }
    KwMidiInput& midi() { return midi_; }
    const KwMidiInput& midi() const { return midi_; }
    KwProgramLoaderState& loader() { return loader_; }
    const KwProgramLoaderState& loader() const { return loader_; }
    KwSectionPresetState& presetFiles() { return presetFiles_; }
    const KwSectionPresetState& presetFiles() const { return presetFiles_; }
    KwEditorLink& editorLink() { return editorLink_; }
    const KwEditorLink& editorLink() const { return editorLink_; }
    KwStateCodec& stateCodec() { return stateCodec_; }
    const KwStateCodec& stateCodec() const { return stateCodec_; }
    KwShared<float>& ignoreProgramChangeValue() { return ignoreProgramChangeValue_; }
    const KwShared<float>& ignoreProgramChangeValue() const { return ignoreProgramChangeValue_; }
    KwShared<float>& ccMapRecallIsolateValue() { return ccMapRecallIsolateValue_; }
    const KwShared<float>& ccMapRecallIsolateValue() const { return ccMapRecallIsolateValue_; }
    std::atomic<uint8_t>& presetLoadingFlag() { return presetLoadingFlag_; }
    const std::atomic<uint8_t>& presetLoadingFlag() const { return presetLoadingFlag_; }
    std::atomic<uint8_t>& ccMapEditFlag() { return ccMapEditFlag_; }
    const std::atomic<uint8_t>& ccMapEditFlag() const { return ccMapEditFlag_; }

  private:
    // --- engine infrastructure ---------------------------------------------------------------------------------------
    // Declared before the parts, which register with it, so that it outlives them; members go in reverse
    // declaration order, which is the designed one (the controller map last).
    CcMap ccMap_;
    KwStateBufferList stateBuffers_;
    KwEffectList effects_;
    KwUndoManager undoManager_;
    KwSystemInfo systemInfo_;
    // The step tables' read gate: the control tick holds it over the lanes and the knob tables, so that its 30
    // table reads register once. Declared before the tables, so that it outlives them.
    KwTableReadGate tableReadGate;
    KwParamRecord records_[kParamRecordCount];

    // --- parts -------------------------------------------------------------------------------------------------------
    KwTransport transport_;                   // transport, step clock, loop range, step length (KwTransport.h)
    KwGlobalMix globalMix_;                   // master level and global wet (KwGlobalMix.h)
    KwPatternChoice patternSelect_;           // pattern keys, MIDI pattern and pattern switch (KwPatternChoice.h)
    KwLaneScales laneScales_;                 // lane constants and knob spans (KwLaneScales.h)
    KwLaneSwitches laneSwitches_;             // transport, lane-level and editor switches (KwLaneSwitches.h)
    KwLane lanes_[kLaneCount];                // the fourteen lanes in chain order (KwLane.h)
    KwKnobTables knobTables_{knobTablesHost}; // knob tables in block order, Reverb .. X-Loop (KwKnobTables.h)
    KwLaneSelection laneSelection_;           // lane rows and list, pattern row, page switches (KwLaneSelection.h)
    KwMidiInput midi_;                        // MIDI queue, note ring, sustain pedal, note gate (KwMidiInput.h)
    KwProgramLoaderState loader_;             // program-change loader thread and pending program (KwProgramLoader.h)
    KwSectionPresetState presetFiles_;        // preset sections, names, folders, bank (KwSectionPresetState.h)
    KwEditorLink editorLink_;                 // page mask, redraw requests, editor flag (KwEditorLink.h)
    // State and preset chunks, the host's chunk and the verdicts on the host's bytes (KwStateCodec.h).
    KwStateCodec stateCodec_{stateCodecBridge, stateCodecParts()};

    // --- shared state that the adapter, the editor and the preset files reach ----------------------------------------
    // The settings "ignorePrgChange" and "CC Map Recall isolate", read at construction.
    KwShared<float> ignoreProgramChangeValue_{1.0f};
    KwShared<float> ccMapRecallIsolateValue_{0.0f};
    // The program number: the current preset's index within the bank entry (the one this object uses in place of
    // the base class's curProgram). Host threads and the section-preset code write it, any thread reads it.
    KwShared<VstInt32> programNumber{0};
    // Raised by a preset load, by a controller-map edit.
    std::atomic<uint8_t> presetLoadingFlag_{0};
    std::atomic<uint8_t> ccMapEditFlag_{0};
    // Up while the audio thread's controller handlers look at the edit flag and use the map; a state save raises
    // the edit flag and waits for this one to drop before it copies the map (it does not hold the audio thread).
    std::atomic<uint8_t> ccMapVisit{0};

  public:
    // --- any host thread ---------------------------------------------------------------------------------------------
    // host thread: the adapter passes its callback, 0 and 0
    KwUniClient(audioMasterCallback audioMaster, int32_t reserved, uint8_t wrapped);
    // host thread
    ~KwUniClient() override;
    KwUniClient(const KwUniClient&) = delete;
    KwUniClient& operator=(const KwUniClient&) = delete;

    // host thread: refills every registered state block
    void suspend() override;
    // host thread
    void resume() override;
    // host thread: holds the audio thread while buffers are re-prepared
    void setSampleRate(float rate) override;
    // host thread: sample-rate and tempo preparation (KwUniClientTiming.cpp)
    void updateTimingCoefficients(int flag);
    // host thread (construction, rate changes): tells every effect the slowest tempo the transport accepts and
    // then the present one again, so that buffers that grow with the beat length are sized before playback.
    void reserveTempoHeadroom();
    // host thread, from the destructor: stops the loader thread (it ends between loads) and frees the bank. A
    // subclass that overrides applyProgramChunk calls it from its own destructor, after raising the shutdown state.
    void shutDownProgramLoading();
    // host thread, first in a destructor: the loader ends after the program it reads and starts no other
    void beginShutdown() { engineState.exchange(kEngineShuttingDown); }
    // host thread: holds the audio thread off: raises audioHoldCount, then waits (bounded) until no block process
    // runs. false (the hold taken back) when the audio thread did not leave in time; holds of several writers overlap.
    // The holder owns the engine until it lets go: it first applies the parameter changes still queued for the
    // audio thread, and its own apply at once.
    bool holdAudio(int timeoutMs = kHoldWaitMs);
    // The same without waiting, for a writer that knows no block process runs (the program loader).
    void holdAudioWithoutWaiting();
    void releaseAudio();
    // any thread: a writer holds the audio thread off
    bool audioHeld() const { return audioHandOver.audioHoldCount.load() != 0; }

    // any thread
    KwSystemInfo* getSystemInfo() override { return &systemInfo(); }
    float getParameter(VstInt32 index) override;
    // host or UI thread: a program of the current bank entry; one applied asks the host to update its display
    void setProgram(VstInt32 program) override;
    // host thread
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* p) override;
    VstInt32 getTailSize() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return kVendorVersion; }
    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) override;
    VstInt32 canDo(char* text) override;

    // State chunk (KwUniClientState.cpp)
    // any host thread: both passes of the preset chunk into `chunk` (counting mode, position 0)
    void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) override;
    // any host thread: one pass of the preset chunk; counting or writing as the chunk's flag says
    void writePresetChunk(KwChunk& chunk, int section, KwPresetRecord* description);
    // host thread: the whole state in the member chunk, valid until the next call; answers its size in bytes
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    // host thread: reads the host's bytes (never beyond byteSize); always 0, as hosts expect. Whether the bytes
    // were taken is kept for the adapter to ask: lastHostChunkVerdict().
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    // host thread: 1 when the last setChunk applied the host's bytes, 0 when it refused them, -1 before any
    int lastHostChunkVerdict() const { return stateCodec().lastHostChunkVerdict(); }
    // any host thread: reads a preset chunk into the running engine
    void readPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                         bool updateFolders) override;
    // any host thread: readPresetChunk with its verdict, true when the chunk was applied. A refused chunk changes
    // nothing.
    bool applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait, bool updateFolders);
    // The controller map's words: the slots (controller, tag and sub pairs, -2; then -3) and the extra list (count,
    // pairs, -4). The readers parse into a staging map and answer false for words that do not form a map.
    void writeCcMap(KwChunk& chunk);
    void writeCcExtraList(KwChunk& chunk);
    static bool readCcMap(KwChunk& chunk, int32_t contentVersion, CcMap& staged);
    static bool readCcExtraList(KwChunk& chunk, int32_t contentVersion, CcMap& staged);

    // Any thread but the audio thread: state saves and loads, program loads and the program-name requests take
    // turns through this lock, so that a save never reads what a load is writing (a load holds it for one
    // preset read, which waits at most the bounded audio hold).
    std::unique_lock<std::recursive_mutex> lockProgramState() { return std::unique_lock(programStateMutex); }
    // host thread: true when the loader thread has nothing to do
    bool programLoaderIdle() const { return programLoadBusy.load() == 0; }
    // any thread: while set, a program change is being loaded and preset file loads stand aside
    bool programLoadInProgress() const { return programLoadBusy.load() != 0; }
    // any thread: the program number within the current bank entry, without loading anything
    void setProgramNumber(VstInt32 program) { programNumber.store(program); }
    // any host thread
    VstInt32 getProgram() override { return programNumber.load(); }

    // --- loader ------------------------------------------------------------------------------------------------------
    // loader thread: loads the newest pending program until no newer one is pending, then clears
    // programLoadBusy; `object` is the plug-in object
    static void programLoadThread(void* object);
    // loader thread: one program of the bank's "Midi Programs" folder through the state reader; a program applied
    // asks the host to update its display, so that its parameters show the program's values
    void loadMidiProgram(int32_t program);
    // host or UI thread: setProgram's work under the program lock; true when a bank preset was applied
    bool selectBankProgram(VstInt32 program);
    // loader or host thread: a bank preset through the state reader as section 0; true when it was applied
    virtual bool applyProgramChunk(KwChunk& chunk, bool quiet, bool noWait);
    // UI or loader thread: rebuilds the program bank from the preset folder
    void buildMidiProgramList() override;
    // UI thread: hands a rebuild of the MIDI program list (the program bank) to the loader thread, which
    // runs it between loads; false when the loader is not running (nothing is rebuilt then).
    bool requestMidiProgramListRebuild();

    // --- narrow views for the preset files, the controller map, the batch runs and the editor keys ------------------
    // any thread: the object's services adapter (KwUniClientServices.h) as the interface each of those files takes
    KwSectionPresetHost& sectionPresetHost() { return services; }
    KwCcMapHost& ccMapHost() { return services; }
    KwMidiControlHost& midiControlHost() { return services; }
    KwPresetBatchHost& presetBatchHost() { return services; }
    KwEditorKeysHost& editorKeysHost() { return services; }

    // --- UI ----------------------------------------------------------------------------------------------------------
    void notifyEditor() override;
    void openManual() override;
    VstIntPtr editorFlag() override;
    VstIntPtr testEditorBit(VstInt32 bit) override;
    void setParameterAutomated(VstInt32 index, float value) override;
    int findProgramByName(int* folder, int* item) override;
    // undo and redo restores; 1
    int loadPresetChunk(KwChunk& chunk, int section) override;
    // one step of the undo manager
    void undo() override;
    void redo() override;

    // --- audio -------------------------------------------------------------------------------------------------------
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    // before the block's process call: queues the block's MIDI messages; answers 1
    VstInt32 processEvents(VstEvents* events) override { return midi().processEvents(events); }
    // applies one due record
    void handleMidiEvent(const MidiQueueEvent& event) { midi().handleEvent(event); }
    // once per control tick: ages the first queued record by KwMidiInput::kTickFrames and applies every record
    // that has fallen due
    void applyDueMidiEvents() { midi().applyDueEvents(); }
    // Block start: reads the host's time information and derives the song-position rate of the block.
    void readHostTransport(int32_t frames);
    // By `frames` frames, after they were buffered: the position of the block's frame reached, from the run's
    // start position (wrapping at the host's cycle end frame by frame).
    void advanceSongPosition(int32_t frames = 1);
    // Control tick: tempo change, loop range, step clock, swing, loop-start retrigger, master gain target.
    void stepClockTick();
    // Inside tableReadGate: the lane engines, then the knob tables.
    void runLanes();
    void runStutterLane(KwLane& lane, float sentGate, float mix, float ticksPerMs);
    void runFilterLane(KwLane& lane, float sentGate, float mix, float ticksPerMs);
    void runKnobTables()
    {
        knobTables().run(transport().currentStep(), patternSelect().currentPattern, systemInfo().ticksPerMs);
    }
    // The play state (the knob tables' detectors, glides, output slots and knob watches, the step clock's own
    // state, the tick phase and the swing history it reads): a host's state carries it once the tables have played
    // (before, the record without words), so that an instance loading it goes on as the one that saved it.
    // kPlayStateWords fixed words, the last the count of history words that follow.
    static constexpr int kPlayStateWords = KwKnobTables::kPlayStateWords;
    void capturePlayState(std::vector<float>& words) const { knobTables().capturePlayState(words); }
    static bool playStateFits(const float* words, std::size_t count)
    {
        return KwKnobTables::playStateFits(words, count);
    }
    void restorePlayState(const float* words) { knobTables().restorePlayState(words); }
    // The effect that lane runs in the chain (the Vinyl lane's by its mode; null for none).
    KwEffect* chainEffect(int lane);
    // Filter lane: the input level follower over one frame.
    void followInputFrame(float left, float right) { followInput(&left, &right, 1); }

    // --- any thread that applies parameters --------------------------------------------------------------------------
    // Audio (MIDI and automation), UI, loader or any host thread, no lock: the one routine through which every
    // parameter value reaches the engine. Only the engine's owner changes engine values: the audio thread during a
    // block, a writer that holds it off, or, between blocks, the thread that renders (any thread before the first
    // block) once it has held the audio thread off without waiting. Any other thread queues the change, and the
    // audio thread applies the queue, in order, at the start of its next block (parameterQueue).
    void setParameter(VstInt32 index, float value) override;
    // The editor's thread: a lane knob's edit flag (1 while the user holds the knob), on setParameter's path, so
    // that the engine takes it in order with the knob's values.
    void setKnobEditFlag(int32_t index, float held);
    // The engine's owner: what setParameter does with a change.
    void applyParameter(VstInt32 index, float value);
    // The engine's owner: what setKnobEditFlag does with a flag; the lane's table targets follow it.
    void applyKnobEditFlag(int32_t index, float held);
    // The engine's owner: applies the queued changes in order (at most `limit`). With waitForTick (the audio
    // thread's block start), a knob's flag that drops before any control tick saw it raised waits, with every
    // change after it, for a block after such a tick: a reset (raise, value, drop) is recorded by the knob tables.
    void applyQueuedParameters(int limit = KwParameterQueue::kCapacity, bool waitForTick = false);
    // Whether the calling thread owns the engine now.
    bool ownsEngine() const;
    // The families of parameter cases that tests and the tables reach directly; each stores the raw value in its
    // bound float first.
    void applyLaneKnob(int32_t index, float value); // 2..72
    // Pattern-row steps that follow the current pattern (the pattern switch runs them on its own).
    void applyPatternRowToLanes();
    // Step timing from samples per beat, sample rate and the stored steps per beat.
    void deriveStepTiming();
    // Copies the selected knob's value and touched flag into the recording fields of both tables of a lane
    // (chain order), then the table targets; refreshTableTarget does the same for table 0 (A) or 1 (B) alone.
    void refreshTableTargets(int lane) { knobTables().refreshTableTargets(lane); }
    void refreshTableTarget(int lane, int table) { knobTables().refreshTableTarget(lane, table); }
    // The value that option `option` of a lane's target list shows the step tables (0 for option 0 and "none").
    float tableOptionValue(int lane, int option) const { return knobTables().tableOptionValue(lane, option); }
    // Resolves the A/B output slots of one knob-table block (block order) into knob values and applies the
    // changed ones (the mode lists call it too).
    void applyKnobWatches(int block) { knobTables().applyKnobWatches(block); }
    // Hands each table slot that changed to its knob, the slot that changed last winning: applyKnobWatches for the
    // lane's block (per tick).
    void combineTableSlots(int lane) { knobTables().combineTableSlots(lane); }
    // transportGate (run state), transportEnable (times the sequencer switch) and transportRun (the factor every
    // lane multiplies into its gate) from the switches, the held notes and the host's run state.
    void updateTransportGate();
    // The next control tick applies an all-notes-off record (the state reader after a load).
    void requestAllNotesOff() { midi().requestAllNotesOff(); }
    // Bit n (0..127) of the editor's page mask; setEditorPage sets or clears it without losing another thread's bits.
    bool testEditorPage(int bit) const;
    void setEditorPage(int bit, bool on);

    // The record table: the float in which engine index `index` keeps its last applied value (null for an index
    // without one), the record of an engine index, and the page switch of 463..481 (not 477).
    KwShared<float>* storageFor(int32_t index);
    // The float a switch widget shows as its state for an engine index: the state of a button, switch, selector
    // or lane on/off switch; null for an index that has none (KwUniClientEditorLink.cpp).
    KwShared<float>* switchStateFor(int32_t index);
    // The derived float a display shows next to an engine index's value (times in ms, sizes as strip positions,
    // levels, rates, stage counts; KwUniClientDisplayValues.cpp), and the edit flag a lane knob holds at 1 while the
    // user turns it; null for an index without one.
    KwShared<float>* displayValueFor(int32_t index);
    KwShared<float>* editFlagFor(int32_t index);
    // any thread: the engine state word (kEngineReady while the engine runs)
    int32_t engineStateNow() const { return engineState.load(); }
    // host or UI thread: the editor object registers itself as this instance's editor (has-editor flag set), with
    // the services the instance asks of it and its flag byte.
    void registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor, KwEditorClient* client,
                        const uint8_t* flagByte);
    // The editor's view of this object: what it reads and edits, and what it asks of it beyond that.
    KwEditorModel& editorModel() { return editorBridge; }
    KwEditorServices& editorServices() { return editorBridge; }
    KwParamRecord* recordFor(int32_t index);
    // The records of a preset section (section order), the record behind host parameter `index` (null for none or
    // out of range) and the option controls bound to settings: what the batch runs and MIDI options walk.
    const std::vector<KwParamRecord*>& sectionRecordList(int section) const { return sectionRecords[section]; }
    KwParamRecord* hostParamRecord(int32_t index) const
    {
        return index >= 0 && index < kHostParamCount ? hostParamRecords[index] : nullptr;
    }
    PageSwitch* pageSwitchFor(int32_t index);
    KwZoneHandlerContainer* laneSteps(int lane) { return lanes()[lane].steps ? &*lanes()[lane].steps : nullptr; }
    KwKnobTableBlock& tablesOf(int lane) { return knobTables().ofLane(lane); }
    // Knob table `side` (0 A, 1 B) of a lane (chain order); null when there is none.
    KwTableXY* knobTable(int lane, int side) { return knobTables().table(lane, side); }

  private:
    friend struct KwUniClientTestProbe;

    // Record table and set-up (KwUniClientSetup.cpp), in the order setupPresetSections runs them: the record lists
    // and bindings, the page switches, the whole program's section with the loop-bar block, the lane sections, the
    // knob tables.
    void setupPresetSections();
    void setupRecordLists();
    void setupPageSwitches();
    void setupProgramSection();
    void setupLaneSections();
    void setupKnobTables();
    // The object a record of this engine index is bound to; null for value records.
    KwChunkableClass* objectFor(int32_t index);
    // The button of an engine index 336..433; null otherwise.
    ButtonState* buttonFor(int32_t index);
    // The lane effects in chain order, built in place of the lanes' effect slots.
    void buildLaneEffects(int lane);
    void writeBackPersistentRecords();

    // Parameter cases, one family each (any thread that applies parameters).
    void applyTableSmoothing(int32_t index, float value); // 73..100
    void applyLaneButton(int32_t index, float value);     // 336..433
    void applyModeList(int32_t index, float value);       // 434..461
    void applyPageSwitch(int32_t index, float value);     // 462..479, 481
    void applyPatternSwitch(float value);                 // 480
    void applyLaneList(float value);                      // 500
    void applyStepLength(float value);                    // 501
    void applyLaneRow(int32_t index, float value);        // 506..518, 520
    // The current pattern from the keys or MIDI, then every lane's row.
    void applyPatternRow();
    // Marks the editor window for a full redraw once it is open; counted until the editor exists.
    void requestRedraw();

    // The MIDI input's view of this object (KwUniClientMidi.cpp); audio thread.
    struct MidiBridge final : KwMidiInputHost
    {
        explicit MidiBridge(KwUniClient& client) : owner(client) {}
        bool controllerMapEditing() const override;
        bool applyControllerMap(int32_t controller, float value) override;
        void applyPressureMap(float pressure) override;
        bool programChangesIgnored() const override;
        void requestProgramLoad(int32_t program) override;
        void deferProgramLoad(int32_t program) override;
        void followNoteGate() override;
        void applyPatternRow() override;
        KwUniClient& owner;
    };
    MidiBridge midiBridge{*this};

    // Program-change loader (KwUniClientLoader.cpp).
    // audio thread: records the program and wakes the loader unless a load runs already
    void requestProgramLoad(int32_t program);
    // audio thread, at the start of every block before the engine is entered: starts the loader for a program
    // change that arrived while the last load was finishing
    void startPendingProgramLoad();
    // host thread, from the constructor: the program bank, the default program and the loader thread
    void prepareProgramLoading();

    // State chunk steps (KwUniClientState.cpp).
    // The refill that ends a read: every registered block gets its fill value, except that a large zero-filled
    // block is passed over while it still holds the zeros of the last whole refill. That holds while no block
    // process has run since then: only the effects' process puts anything but zeros into those blocks (allocation
    // and growth zero what they add). Any host thread, with the audio thread held.
    void refillStateBuffersAfterRead();
    // Every effect's touchStatePages: the first blocks after creation, a rate change or a refill take no page
    // faults on the audio thread.
    void touchEffectStatePages();

    // Block process (KwUniClientProcess.cpp, KwUniClientTransport.cpp, KwUniClientLanes.cpp, KwKnobTables.cpp);
    // audio thread.
    void processReplacingBody(float** inputs, float** outputs, int32_t frames);
    // One control tick at frame `frame` of the block, and the flush of the sub-block that ends there. A null
    // second output means the first one serves both channels.
    void runControlTick(float* outFirst, float* outSecond, int32_t frame);
    void flushSubBlock(float* outFirst, float* outSecond, int32_t frame);
    // Block end: master gain ramp, output peaks, DC blocker.
    void finishOutput(float* outFirst, float* outSecond, int32_t frames);
    void updateFollowerCoefficients(float attackValue, float decayValue);
    // Filter lane: the input level follower over m buffered frames (the larger channel of each frame).
    void followInput(const float* left, const float* right, int32_t m);
    // Queues the larger channel of m buffered frames for the follower (running the queue first when it is full),
    // and runs the queued frames through it.
    void queueFollowerInput(const float* left, const float* right, int32_t m);
    void runQueuedFollowerInput();
    // Buffers frames from .. from + m - 1 of the inputs (null reads silence) in the sub-block's wet and dry rows
    // and lets the follower take them; the caller keeps m within the room left in the rows.
    void bufferInput(const float* inLeft, const float* inRight, int32_t from, int32_t m);

    // --- fields only the object uses ---------------------------------------------------------------------------------
    std::vector<KwParamRecord*> allRecords;
    std::vector<KwParamRecord*> presetResetRecords;
    std::vector<KwParamRecord*> sectionRecords[kPresetSectionCount];
    KwParamRecord* hostParamRecords[kHostParamCount] = {};
    KwOutputBus outputBus; // sub-block rows, output peaks, DC blockers (KwOutputBus.h)
    // Seven small offsets with fixed start values, kept with the object (a test checks them); the MIDI
    // application adds none of them.
    float midiOffsets[7] = {1.2e-6f, 2.4e-6f, -1.0e-7f, 1.5e-6f, -1.7e-6f, 2.1e-6f, -1.9e-6f};
    std::atomic<int32_t> engineState{0};
    KwAudioHandOver audioHandOver;   // hold and in-process flags, block count (KwAudioHandOver.h)
    KwParameterQueue parameterQueue; // changes waiting for the audio thread (KwParameterQueue.h)
    // The thread that ran the last block process (a per-thread address, 0 before the first block).
    std::atomic<uintptr_t> lastAudioThread{0};
    // The calling thread's ownership of the engine (nested holds count). Writers off the audio thread that own it
    // at once (overlapping holds) take turns through engineMutex, which the audio thread never takes: the hold
    // keeps it out.
    void takeEngine(bool offAudio);
    void leaveEngine();
    std::recursive_mutex engineMutex;
    // Audio thread, at the start of a block that runs: takes the engine and applies queued changes.
    void markAudioBlockStart();
    KwStutterFilterLanes laneEngine; // Stutter and Filter lane engine state, audio thread only (KwLaneEngine.h)
    // Host detection: a host of this plug-in's own vendor (which skips the default program), and a host whose time
    // information counts as playing without the playing flag. allNotesOffAfterLoad: the setting read at construction.
    uint8_t makerHost = 0;
    uint8_t acidHost = 0;
    uint8_t allNotesOffAfterLoad = 0;
    std::recursive_mutex programStateMutex;

    // Blocks of at least this many bytes are the ones refillStateBuffersAfterRead passes over (delay lines and
    // loop buffers); the small ones, which parameter setters may write, are always refilled.
    static constexpr uint64_t kLargeStateBlockBytes = 64 * 1024;
    static constexpr int64_t kBlocksNotKnownClean = INT64_MIN;
    // processCallCount at the last whole refill, or kBlocksNotKnownClean.
    std::atomic<int64_t> refilledAtProcessCall{kBlocksNotKnownClean};

    // The engine's owner: a knob's edit flag was raised since the last control tick; and a drop taken from the
    // queue that waits for one (index -1: none), with the block starts it has waited.
    static constexpr int32_t kMaxEditFlagWaitBlocks = 16;
    bool editFlagRaisedUnseen = false;
    int32_t waitingEditFlagIndex = -1;
    float waitingEditFlag = 0.0f;
    int32_t waitingEditFlagBlocks = 0;
    // Where setParameter and setKnobEditFlag send a change: applied here when this thread may own the engine now,
    // else queued.
    void routeChange(int32_t index, float value, bool editFlag);
    void applyChange(int32_t index, float value, bool editFlag);

    // The undo manager's view of this object; its constructor hands itself to the manager.
    struct UndoBridge final : KwUndoPlugin
    {
        explicit UndoBridge(KwUniClient& client) : owner(client) { owner.undoManager().plugin = this; }
        float getParameter(int32_t index) override { return owner.getParameter(index); }
        void setParameter(int32_t index, float value) override { owner.setParameter(index, value); }
        void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) override
        {
            owner.writePresetFile(chunk, section, description);
        }
        int loadPresetChunk(KwChunk& chunk, int section) override { return owner.loadPresetChunk(chunk, section); }
        KwUniClient& owner;
    };
    UndoBridge undoBridge{*this};

    // The lane selection's view of this object: the parameter routine.
    struct LaneSelectionBridge final : KwLaneSelectionHost
    {
        explicit LaneSelectionBridge(KwUniClient& client) : owner(client) {}
        void setParameter(int32_t index, float value) override { owner.setParameter(index, value); }
        KwUniClient& owner;
    };
    LaneSelectionBridge laneSelectionBridge{*this};

    // The transport's view of this object.
    struct TransportBridge final : KwTransportHost
    {
        explicit TransportBridge(KwUniClient& client) : owner(client) {}
        const VstTimeInfo* hostTimeInfo() override { return owner.getTimeInfo(static_cast<VstInt32>(kTimeInfoMask)); }
        float noteGate() const override { return owner.midi().noteGate(); }
        float noteGateOff() const override { return owner.midi().noteGateOff(); }
        bool playsWithoutFlag() const override { return owner.acidHost != 0; }
        void tempoChanged() override;
        KwUniClient& owner;
    };
    TransportBridge transportBridge{*this};

    // The narrow views the preset, controller-map, MIDI-control, batch and key functions take.
    KwUniClientServices services{*this};

    // The editor's model and services (KwEditorModel.h, KwEditorServices.h).
    KwUniClientEditorBridge editorBridge{*this};

    // The state codec's view of this object (KwUniClientState.cpp).
    struct StateCodecBridge final : KwStateCodecHost
    {
        explicit StateCodecBridge(KwUniClient& client) : owner(client) {}
        const std::vector<KwParamRecord*>& sectionRecords(int section) override;
        const std::vector<KwParamRecord*>& presetResetRecords() override;
        std::unique_lock<std::recursive_mutex> lockProgramState() override;
        bool holdAudio() override;
        void holdAudioWithoutWaiting() override;
        void releaseAudio() override;
        void setParameter(int32_t index, float value) override;
        bool knobTablesPlayed() override;
        void capturePlayState(std::vector<float>& words) override;
        bool playStateFits(const float* words, std::size_t count) override;
        void restorePlayState(const float* words) override;
        void refillStateBuffersAfterRead() override;
        void tellHostTempoAfterLoad(float tempo) override;
        void requestAllNotesOffAfterLoad() override;
        void requestRedraw() override;
        KwUniClient& owner;
    };
    StateCodecBridge stateCodecBridge{*this};
    // The fields the codec reads and writes.
    KwStateCodecParts stateCodecParts();

    // The knob tables' view of this object: a table's output reaches its knob as a parameter change; the lanes,
    // the transport and the system information are this object's.
    struct KnobTablesHost final : KwKnobTablesHost
    {
        explicit KnobTablesHost(KwUniClient& client) : owner(client) {}
        void setKnobFromTable(int32_t index, float value) override { owner.setParameter(index, value); }
        const KwLane& knobTableLane(int lane) const override { return owner.lanes()[lane]; }
        KwTransport& knobTableTransport() override { return owner.transport(); }
        KwSystemInfo& knobTableSystemInfo() override { return owner.systemInfo(); }
        KwUniClient& owner;
    };
    KnobTablesHost knobTablesHost{*this};
};
