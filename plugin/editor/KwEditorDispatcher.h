#pragma once

#include "plugin/KwEngineIndex.h"
#include "plugin/KwLaneTable.h"

#include <array>
#include <cstdint>
#include <vector>

class CControl;
class KwControl;
class KwFrame;
class KwEditorModel;
class KwEditorServices;
class KwViewContainer;

// What the control-change dispatcher does to the plug-in. The editor hands it the instance's model and services
// (KwEditorDispatchTarget); tests hand it a recorder. UI thread.
class KwDispatchTarget
{
  public:
    virtual ~KwDispatchTarget() = default;
    // The engine's parameter application only.
    virtual void setParameter(int32_t index, float value) = 0;
    // The parameter application and the host's automation notice (engine indices 0 to 116).
    virtual void setParameterAutomated(int32_t index, float value) = 0;
    virtual int32_t getProgram() = 0;
    virtual void setProgram(int32_t program) = 0;
    // Asks the host to refresh its parameter display.
    virtual void updateDisplay() = 0;
    // The lane-name column's click height (0 top, 1 bottom), read by the parameter application of index 500.
    virtual void setLaneListPosition(float y) = 0;
    virtual void previousSectionPreset(int32_t section) = 0;
    virtual void nextSectionPreset(int32_t section) = 0;
    virtual void loadSectionPreset(const char* path, int32_t section, const char* extension) = 0;
    // Through the save dialog.
    virtual void saveSectionPreset(int32_t section, const char* extension) = 0;
    // "Midi Learn": the pair loses its controller bindings and becomes the learn target.
    virtual void learn(int32_t tag, int32_t sub) = 0;
    // "Clear": the guarded clear of the pair's bindings.
    virtual void clearLearned(int32_t tag, int32_t sub) = 0;
    // The learn menu's further entries: the controller map through its save or load dialog, and the two MIDI
    // options switched (and stored).
    virtual void controllerMapFile(bool /*save*/) {}
    virtual void toggleMidiOption(uint32_t /*option*/) {}
};

// A learn-menu choice that could not be carried out because the audio thread was not held in time: kept by the
// editor and tried again on its idle ticks until it goes through (a newer choice replaces it).
struct KwPendingLearnEdit
{
    enum Kind
    {
        kNone,
        kLearn,
        kClear
    };
    Kind kind = kNone;
    int32_t tag = 0;
    int32_t sub = 0;

    // Carries out the edit through the instance's services; true when it went through (kNone always does).
    bool apply(KwEditorServices& services) const;
};

// The plug-in object, through its editor model and services, as dispatch target.
class KwEditorDispatchTarget : public KwDispatchTarget
{
  public:
    // pending: where a learn-menu choice that could not be carried out now waits (null: it is dropped).
    KwEditorDispatchTarget(KwEditorModel& m, KwEditorServices& s, KwPendingLearnEdit* pending = nullptr)
        : model(m), services(s), pendingLearn(pending)
    {
    }
    void setParameter(int32_t index, float value) override;
    void setParameterAutomated(int32_t index, float value) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void updateDisplay() override;
    void setLaneListPosition(float y) override;
    void previousSectionPreset(int32_t section) override;
    void nextSectionPreset(int32_t section) override;
    void loadSectionPreset(const char* path, int32_t section, const char* extension) override;
    void saveSectionPreset(int32_t section, const char* extension) override;
    void learn(int32_t tag, int32_t sub) override;
    void clearLearned(int32_t tag, int32_t sub) override;
    void controllerMapFile(bool save) override;
    void toggleMidiOption(uint32_t option) override;

  private:
    void tryLearnEdit(const KwPendingLearnEdit& edit);
    KwEditorModel& model;
    KwEditorServices& services;
    KwPendingLearnEdit* pendingLearn = nullptr;
};

// One preset section as the editor's controls address it.
// A section's previous / next buttons (its preset menu's tag, section and extension are kPresetMenuRows').
struct KwSectionRoute
{
    int32_t section;
    int32_t previousTag; // -1: the whole program steps through the program number instead
    int32_t nextTag;
};
inline constexpr int kSectionRouteCount = kLaneCount + 1;
// Whole program first, then the lanes in chain order with their sections and preset buttons from the lane table.
// In every button pair the lower tag steps back, also where it is odd.
extern const std::array<KwSectionRoute, kSectionRouteCount> kSectionRoutes;

// Tags the dispatcher gives actions of their own.
inline constexpr int32_t kTagOverlayButton = kParamAbout;
inline constexpr int32_t kTagProgramUp = kParamNextProgram;
inline constexpr int32_t kTagProgramDown = kParamPreviousProgram;
inline constexpr int32_t kTagLaneNameArea = kParamMouseArea;
inline constexpr int32_t kTagFirstPresetMenu = 551;
inline constexpr int32_t kTagLastPresetMenu = 565;
// Longest preset path a menu hands over.
inline constexpr int kPresetMenuPathSize = 1024;

// The option-menu factor of a tag (its entry index times the factor is the parameter value); 0 for a tag that is
// no such menu. 1/n held slightly above, so that the engine's whole part of value x n is the index again.
float optionMenuFactor(int32_t tag);

// The editor's side of one dispatch: the hidden learn menu (recognised by identity), the overlay page, the frame
// and the preset menus filed per section. Null members are skipped.
struct KwDispatchContext
{
    const KwControl* learnMenu = nullptr;
    KwViewContainer* overlay = nullptr;
    KwFrame* frame = nullptr;
    const std::vector<KwControl*>* presetMenus = nullptr; // kSectionRouteCount lists, indexed by section id
};

// UI thread. Turns one control change into the plug-in's parameter application, a section-preset step, load or
// save, a program step, a MIDI-learn edit or the overlay page, by the control's tag; the control is then marked
// dirty (the learn menu excepted). Keeps no state.
void dispatchControlChange(CControl* control, const KwDispatchContext& context, KwDispatchTarget& target);
