/*
 * Presents one KwUniClient to its editor through the two editor interfaces, KwEditorModel and
 * KwEditorServices, by keeping a reference to the client and passing each call on to it or to one
 * of its parts. Because the bridge is a separate member object, the client's own functions with
 * matching names are not overrides. A bridge is tied for life to the client it was built with, and
 * that client must outlive it, since every call goes through the stored reference.
 */
#pragma once

#include "plugin/KwEditorModel.h"
#include "plugin/KwEditorServices.h"

// A reference is the only use, so a forward declaration is enough here.
class KwUniClient;

// The plug-in object as its editor sees it: one-line forwards to the object's parts (KwUniClientEditorLink.cpp).
// A member of the object, so that the object's own functions of the same names stay non-virtual.
class KwUniClientEditorBridge final : public KwEditorModel, public KwEditorServices
{
  public:
    // Keeps only the reference; no state of its own, so construction has no other work.
    explicit KwUniClientEditorBridge(KwUniClient& client) : owner(client) {}
    // Copying is deleted so that no second bridge ends up forwarding to the same client.
    KwUniClientEditorBridge(const KwUniClientEditorBridge&) = delete;
    KwUniClientEditorBridge& operator=(const KwUniClientEditorBridge&) = delete;

    // KwEditorModel
    void registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor, KwEditorClient* client,
                        const uint8_t* flagByte) override;
    // True only while the client's engine state is exactly kEngineReady; any other state reads
    // false.
    bool engineReady() const override;
    KwZoneHandlerContainer* laneSteps(int lane) override;
    KwZoneHandlerContainer* loopRangeSteps() override;
    KwTableXY* knobTable(int lane, int side) override;
    KwTableXY* eventTable(int lane, int which) override;
    KwEditorAudioView audioView() const override;
    // These return pointers into the client's own shared floats, so an editor write through them
    // changes the client's state directly; a null return means the index has no such float.
    KwShared<float>* storageFor(int32_t index) override;
    KwShared<float>* switchStateFor(int32_t index) override;
    KwShared<float>* displayValueFor(int32_t index) override;
    KwShared<float>* editFlagFor(int32_t index) override;
    KwShared<float>* tableSmoothTime(int lane, int side) override;
    KwShared<float>* tableTargetSelect(int lane, int side) override;
    KwShared<float>* stepLengthIndex() override;
    KwShared<float>* lanePageState() override;
    KwShared<float>* selectedLaneMarkerY() override;
    KwShared<float>* patternKeyValue() override;
    KwShared<float>* patternDisplay() override;
    const KwSharedText* sectionPresetName(int section) override;
    // Empty when the index has no host parameter record.
    std::optional<float> hostParamRandomRange(int32_t index) override;
    FlagSet128& pageMask() override;
    bool testEditorPage(int bit) const override;
    void setEditorPage(int bit, bool on) override;
    bool takeRedrawRequest() override;
    // Reads and clears the flag in one step, so each dirty mark is reported once.
    bool takeDisplayDirty() override;
    KwSystemInfo* systemInfo() override;
    float getParameter(int32_t index) override;
    void setParameter(int32_t index, float value) override;
    void setKnobEditFlag(int32_t index, float held) override;
    void setLaneListPosition(float y) override;

    // KwEditorServices
    int hostVendor() const override;
    void notifyHostOfPage(int32_t page, bool visible) override;
    void setParameterAutomated(int32_t index, float value) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void updateDisplay() override;
    void previousSectionPreset(int32_t section) override;
    void nextSectionPreset(int32_t section) override;
    void loadSectionPreset(const char* path, int32_t section, const char* extension) override;
    void saveSectionPreset(int32_t section, const char* extension) override;
    KwProgramBank* programBank() override;
    void loadProgramChunk(KwChunk& chunk) override;
    bool findLoadedProgram(int* folder, int* file) override;
    void rebuildProgramList() override;
    // A frame forward that is empty leaves the key to the editor-keys host alone.
    bool editorKey(KwKeyEvent& key, const KwKeyForward& frame) override;
    bool learnController(int32_t tag, int32_t sub) override;
    bool clearController(int32_t tag, int32_t sub) override;
    int32_t findController(int32_t tag, int32_t sub) override;
    void controllerMapFile(bool save) override;
    bool midiOption(uint32_t option) const override;
    void setMidiOption(uint32_t option, bool on) override;

  private:
    // Every method reaches the client through this reference.
    KwUniClient& owner;
};
