/*
 * Carries the client's side of its editor. Registering stores the editor pointers in the client's
 * editor link and sets the has-editor flag. A parameter index is mapped to the float that holds a
 * switch's state, and every bridge method is a one-step forward from the editor to the part of the
 * client that keeps the value or does the work. Most results are pointers into the client's shared
 * floats and tables, so the editor reads and writes the live values and never a copy.
 */
#include "plugin/KwUniClient.h"

#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwEditorKeys.h"
#include "plugin/KwMidiControl.h"
#include "plugin/KwSectionPresets.h"

// The instance's side of its editor: registration, the state floats that the editor's switches show, and the
// editor's model and services (KwUniClientEditorBridge.h).

void KwUniClient::registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor, KwEditorClient* client,
                                 const uint8_t* flagByte)
{
    setEditor(editorObject);
    pluginEditor = fullEditor;
    // The flag follows whether an editor object was given, so registering with nulls clears it.
    setFlag(effFlagsHasEditor, editorObject != nullptr);
    // Stored as given; editorFlag reads a null flag byte as 0, and notifyEditor skips a null
    // client.
    editorLink().client = client;
    editorLink().editorFlagByte = flagByte;
}

KwShared<float>* KwUniClient::switchStateFor(int32_t index)
{
    // The range is inclusive and its first index maps to lane 0, for example kParamFirstLaneSwitch
    // + 2 gives lanes()[2]; it is tested first, so buttons and page switches are never asked about
    // these indices.
    if (index >= kParamFirstLaneSwitch && index <= kParamLastLaneSwitch)
        return &lanes()[index - kParamFirstLaneSwitch].laneSwitch;
    // The first lookup that matches wins; an index that none of them knows gives nullptr.
    if (ButtonState* button = buttonFor(index))
        return &button->stateValue;
    if (PageSwitch* pageSwitch = pageSwitchFor(index))
        return &pageSwitch->stateValue;
    if (index == kParamFilterType)
        return &laneSwitches().filterTypeSelector.stateValue;
    return nullptr;
}

// The editor's model and services: each a forward to the part that keeps it.

void KwUniClientEditorBridge::registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor,
                                             KwEditorClient* client, const uint8_t* flagByte)
{
    owner.registerEditor(editorObject, fullEditor, client, flagByte);
}

bool KwUniClientEditorBridge::engineReady() const
{
    return owner.engineStateNow() == KwUniClient::kEngineReady;
}

KwZoneHandlerContainer* KwUniClientEditorBridge::laneSteps(int lane)
{
    return owner.laneSteps(lane);
}

KwZoneHandlerContainer* KwUniClientEditorBridge::loopRangeSteps()
{
    return owner.transport().loopRange();
}

KwTableXY* KwUniClientEditorBridge::knobTable(int lane, int side)
{
    // Taken by reference so that the pointer returned points at the stored table; an empty
    // optional gives nullptr. Neither lane nor side is checked here, so both must be in range.
    std::optional<KwTableXY>& table = owner.tablesOf(lane).side[side].table;
    return table ? &*table : nullptr;
}

KwTableXY* KwUniClientEditorBridge::eventTable(int lane, int which)
{
    // Same rule as knobTable: a pointer to the stored event table, or nullptr when it is empty.
    std::optional<KwTableXY>& table = owner.lanes()[lane].eventTables[which];
    return table ? &*table : nullptr;
}

KwEditorAudioView KwUniClientEditorBridge::audioView() const
{
    const KwEditorLink& link = owner.editorLink();
    KwEditorAudioView view;
    // Each load is relaxed and separate, so the four values may come from different audio ticks;
    // the view is not one consistent snapshot.
    view.stepPosition = link.stepPosition.load(std::memory_order_relaxed);
    view.filterCutoff = link.filterCutoff.load(std::memory_order_relaxed);
    view.outputPeakLeft = link.outputPeakLeft.load(std::memory_order_relaxed);
    view.outputPeakRight = link.outputPeakRight.load(std::memory_order_relaxed);
    return view;
}

KwShared<float>* KwUniClientEditorBridge::storageFor(int32_t index)
{
    return owner.storageFor(index);
}

KwShared<float>* KwUniClientEditorBridge::switchStateFor(int32_t index)
{
    return owner.switchStateFor(index);
}

KwShared<float>* KwUniClientEditorBridge::displayValueFor(int32_t index)
{
    return owner.displayValueFor(index);
}

KwShared<float>* KwUniClientEditorBridge::editFlagFor(int32_t index)
{
    return owner.editFlagFor(index);
}

KwShared<float>* KwUniClientEditorBridge::tableSmoothTime(int lane, int side)
{
    return &owner.tablesOf(lane).side[side].smoothMs;
}

KwShared<float>* KwUniClientEditorBridge::tableTargetSelect(int lane, int side)
{
    return &owner.tablesOf(lane).side[side].targetSelect;
}

KwShared<float>* KwUniClientEditorBridge::stepLengthIndex()
{
    return &owner.transport().stepLengthIndex();
}

KwShared<float>* KwUniClientEditorBridge::lanePageState()
{
    return &owner.laneSwitches().lanePageSwitch.stateValue;
}

KwShared<float>* KwUniClientEditorBridge::selectedLaneMarkerY()
{
    return &owner.laneSelection().selectedLaneMarkerY();
}

KwShared<float>* KwUniClientEditorBridge::patternKeyValue()
{
    return &owner.patternSelect().patternKeyValue;
}

KwShared<float>* KwUniClientEditorBridge::patternDisplay()
{
    return &owner.patternSelect().patternDisplay;
}

const KwSharedText* KwUniClientEditorBridge::sectionPresetName(int section)
{
    return &owner.presetFiles().sectionPresetName[section];
}

std::optional<float> KwUniClientEditorBridge::hostParamRandomRange(int32_t index)
{
    // nullopt when the index has no host record, which tells it apart from a real range of 0.
    if (const KwParamRecord* record = owner.hostParamRecord(index))
        return record->randomRange;
    return std::nullopt;
}

FlagSet128& KwUniClientEditorBridge::pageMask()
{
    // Returns the mask itself, so changes through it reach the client at once.
    return owner.editorLink().visiblePages;
}

bool KwUniClientEditorBridge::testEditorPage(int bit) const
{
    return owner.testEditorPage(bit);
}

void KwUniClientEditorBridge::setEditorPage(int bit, bool on)
{
    owner.setEditorPage(bit, on);
}

bool KwUniClientEditorBridge::takeRedrawRequest()
{
    return owner.editorLink().takeRedrawRequest();
}

bool KwUniClientEditorBridge::takeDisplayDirty()
{
    // exchange(0) reads and clears in one atomic step, so a mark set between two calls is reported
    // by the next call and not lost.
    return owner.systemInfo().displayDirty.exchange(0) != 0;
}

KwSystemInfo* KwUniClientEditorBridge::systemInfo()
{
    return owner.getSystemInfo();
}

float KwUniClientEditorBridge::getParameter(int32_t index)
{
    return owner.getParameter(index);
}

void KwUniClientEditorBridge::setParameter(int32_t index, float value)
{
    owner.setParameter(index, value);
}

void KwUniClientEditorBridge::setKnobEditFlag(int32_t index, float held)
{
    owner.setKnobEditFlag(index, held);
}

void KwUniClientEditorBridge::setLaneListPosition(float y)
{
    owner.laneSelection().pointAtList(y);
}

int KwUniClientEditorBridge::hostVendor() const
{
    return owner.getHostVendor();
}

void KwUniClientEditorBridge::notifyHostOfPage(int32_t page, bool visible)
{
    // Sent only when a host callback exists, with the page as the index argument and visibility as
    // 1 or 0 in the value argument.
    if (audioMasterCallback host = owner.getHostCallback())
        host(owner.getAeffect(), kEditorPageNoticeOpcode, page, visible ? 1 : 0, nullptr, 0.0f);
}

void KwUniClientEditorBridge::setParameterAutomated(int32_t index, float value)
{
    owner.setParameterAutomated(index, value);
}

int32_t KwUniClientEditorBridge::getProgram()
{
    return owner.getProgram();
}

void KwUniClientEditorBridge::setProgram(int32_t program)
{
    owner.setProgram(program);
}

void KwUniClientEditorBridge::updateDisplay()
{
    owner.updateDisplay();
}

void KwUniClientEditorBridge::previousSectionPreset(int32_t section)
{
    ::previousSectionPreset(owner.sectionPresetHost(), section);
}

void KwUniClientEditorBridge::nextSectionPreset(int32_t section)
{
    ::nextSectionPreset(owner.sectionPresetHost(), section);
}

void KwUniClientEditorBridge::loadSectionPreset(const char* path, int32_t section, const char* extension)
{
    ::loadSectionPreset(owner.sectionPresetHost(), path, section, extension);
}

// Always saves with a null path and null final arguments; only section and extension come from the
// editor.
void KwUniClientEditorBridge::saveSectionPreset(int32_t section, const char* extension)
{
    ::saveSectionPreset(owner.sectionPresetHost(), nullptr, section, extension, nullptr, nullptr);
}

KwProgramBank* KwUniClientEditorBridge::programBank()
{
    return owner.presetFiles().programBank;
}

void KwUniClientEditorBridge::loadProgramChunk(KwChunk& chunk)
{
    owner.readPresetChunk(chunk, 0, false, false, false, true);
}

bool KwUniClientEditorBridge::findLoadedProgram(int* folder, int* file)
{
    // findProgramByName gives 1 only on a name match, and folder and file are written only then.
    return owner.findProgramByName(folder, file) != 0;
}

void KwUniClientEditorBridge::rebuildProgramList()
{
    owner.requestMidiProgramListRebuild();
}

bool KwUniClientEditorBridge::editorKey(KwKeyEvent& key, const KwKeyForward& frame)
{
    // The editor's key fields are copied into the host key type, and the frame forward is wrapped
    // the other way so that it sees the editor's own type.
    VstKeyCode code;
    code.character = key.character;
    code.virt = key.virt;
    code.modifier = key.modifier;
    KwFrameKeyHandler handler;
    // An empty frame leaves the handler empty. The lambda keeps frame by reference, which holds
    // because the handler dies when this call returns.
    if (frame)
        handler = [&frame](VstKeyCode& k) -> int32_t
        {
            KwKeyEvent e{k.character, k.virt, k.modifier};
            return frame(e);
        };
    return editorKeyDown(owner.editorKeysHost(), code, handler);
}

bool KwUniClientEditorBridge::learnController(int32_t tag, int32_t sub)
{
    return learnCcAssignment(owner.ccMapHost(), tag, sub);
}

bool KwUniClientEditorBridge::clearController(int32_t tag, int32_t sub)
{
    return removeCcAssignments(owner.ccMapHost(), tag, sub);
}

int32_t KwUniClientEditorBridge::findController(int32_t tag, int32_t sub)
{
    return findCcController(owner.ccMapHost(), tag, sub);
}

void KwUniClientEditorBridge::controllerMapFile(bool save)
{
    // Both directions pass a null path to the controller-map file functions.
    if (save)
        saveCcMapFile(owner.ccMapHost(), nullptr);
    else
        loadCcMapFile(owner.ccMapHost(), nullptr);
}

bool KwUniClientEditorBridge::midiOption(uint32_t option) const
{
    // Only kMidiOptionIgnoreProgramChange reads its own value; any other option reads the
    // recall-isolate value. For example, option 7 answers from ccMapRecallIsolateValue, and any
    // nonzero float counts as on.
    const float value = option == kMidiOptionIgnoreProgramChange ? owner.ignoreProgramChangeValue().load()
                                                                 : owner.ccMapRecallIsolateValue().load();
    return value != 0.0f;
}

// Writes go through the MIDI control host as 1 or 0 with the final argument fixed at true, not
// straight into the floats that midiOption reads.
void KwUniClientEditorBridge::setMidiOption(uint32_t option, bool on)
{
    ::setMidiOption(owner.midiControlHost(), option, on ? 1 : 0, true);
}
