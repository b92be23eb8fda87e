#pragma once

#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwEditorKeysHost.h"
#include "plugin/KwMidiControl.h"
#include "plugin/KwPresetBatch.h"
#include "plugin/KwSectionPresets.h"

class KwUniClient;

// The plug-in object's side of the narrow interfaces the section preset files, the controller-map edits and files,
// the editor's MIDI control, the batch runs and the editor's keys take: each operation forwards to the object's own
// parts and operations, on the thread its interface names.
class KwUniClientServices final : public KwSectionPresetHost,
                                  public KwCcMapHost,
                                  public KwMidiControlHost,
                                  public KwPresetBatchHost,
                                  public KwEditorKeysHost
{
  public:
    explicit KwUniClientServices(KwUniClient& client) : owner(client) {}
    KwUniClientServices(const KwUniClientServices&) = delete;
    KwUniClientServices& operator=(const KwUniClientServices&) = delete;

    // Shared by several interfaces.
    bool holdAudio(int timeoutMs) override;
    bool holdAudio() override;
    void releaseAudio() override;
    void updateDisplay() override;
    AudioEffect* dialogOwner() override;

    // KwSectionPresetHost
    KwSectionPresetState& presetFiles() override;
    void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) override;
    bool applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                          bool updateFolders) override;
    bool programLoadInProgress() override;
    bool waitForProgramLoad() override;
    void setProgramBankPosition(int64_t position) override;
    void setProgramNumber(int32_t program) override;

    // KwCcMapHost
    CcMap& ccMap() override;
    std::atomic<uint8_t>& ccMapEditFlag() override;

    // KwMidiControlHost
    const std::vector<KwParamRecord*>& sectionRecordList(int section) override;
    KwShared<float>& ignoreProgramChangeValue() override;
    KwShared<float>& ccMapRecallIsolateValue() override;

    // KwPresetBatchHost
    KwSectionPresetHost& sectionPresets() override { return *this; }
    void setTempo(double beatsPerMinute) override;
    const KwParamRecord* hostParamRecord(int32_t index) override;
    float getParameter(int32_t index) override;
    void setParameter(int32_t index, float value) override;

    // KwEditorKeysHost
    KwUndoManager& undoManager() override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    KwPresetBatchHost& presetBatch() override { return *this; }

  private:
    KwUniClient& owner;
};
