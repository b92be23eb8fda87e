#pragma once

#include "framework/core/KwShared.h"
#include "plugin/KwEngineTypes.h"

#include <cstdint>
#include <optional>

class AEffEditor;
class KwEditorClient;
class KwSharedText;
class KwSystemInfo;
class KwTableXY;
class KwUniClientEditor;
class KwZoneHandlerContainer;

// What the audio thread publishes for the editor once per block: the loop-range play position in steps, the
// Filter lane's cutoff as sent (0..1), and the output peaks of the last block.
struct KwEditorAudioView
{
    float stepPosition = 0.0f;
    float filterCutoff = 0.0f;
    float outputPeakLeft = 0.0f;
    float outputPeakRight = 0.0f;
};

// What the editor reads and edits of one instance: the step zones and tables its views draw and edit, the floats
// its widgets are bound to, the page mask, the audio thread's published values, and the parameter application.
// The editor keeps this (and KwEditorServices for files, programs and the controller map) instead of the plug-in
// object. Pointers stay valid for the instance's lifetime; null where the instance has none. UI thread unless
// an operation says otherwise.
class KwEditorModel
{
  public:
    // host or UI thread: the editor registers itself (the has-editor flag set) with the services the instance
    // asks of it and its flag byte; null pointers unregister.
    virtual void registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor, KwEditorClient* client,
                                const uint8_t* flagByte) = 0;
    // any thread: the engine runs (not yet, or no longer, being built or torn down)
    virtual bool engineReady() const = 0;

    // Steps and tables: a lane's step zones (chain order), the loop-range lane's, a lane's knob table (side 0 A,
    // 1 B) and the Stutter lane's event tables (0 first, 1 second).
    virtual KwZoneHandlerContainer* laneSteps(int lane) = 0;
    virtual KwZoneHandlerContainer* loopRangeSteps() = 0;
    virtual KwTableXY* knobTable(int lane, int side) = 0;
    virtual KwTableXY* eventTable(int lane, int which) = 0;
    // The values the audio thread published with its last block (relaxed loads).
    virtual KwEditorAudioView audioView() const = 0;

    // Bound values of an engine index: the float its last applied value is kept in, its switch state, the
    // derived display value and a lane knob's edit flag.
    virtual KwShared<float>* storageFor(int32_t index) = 0;
    virtual KwShared<float>* switchStateFor(int32_t index) = 0;
    virtual KwShared<float>* displayValueFor(int32_t index) = 0;
    virtual KwShared<float>* editFlagFor(int32_t index) = 0;
    // Bound values without an engine index of their own: a knob table's smoothing time and target list state,
    // the step length, the lane page switch's state, the selected lane's marker, the pattern key and display.
    virtual KwShared<float>* tableSmoothTime(int lane, int side) = 0;
    virtual KwShared<float>* tableTargetSelect(int lane, int side) = 0;
    virtual KwShared<float>* stepLengthIndex() = 0;
    virtual KwShared<float>* lanePageState() = 0;
    virtual KwShared<float>* selectedLaneMarkerY() = 0;
    virtual KwShared<float>* patternKeyValue() = 0;
    virtual KwShared<float>* patternDisplay() = 0;
    // The name of the preset a section (0 the whole program) holds, as its preset menus show it.
    virtual const KwSharedText* sectionPresetName(int section) = 0;
    // How far the editor's randomise key moves host parameter `index`; none for an index without a record.
    virtual std::optional<float> hostParamRandomRange(int32_t index) = 0;

    // The page mask the widgets test (its words stay where they are), bit n of it, and bit n set or cleared
    // without losing another thread's bits.
    virtual FlagSet128& pageMask() = 0;
    virtual bool testEditorPage(int bit) const = 0;
    virtual void setEditorPage(int bit, bool on) = 0;
    // The redraw requests raised since the last call, and the audio context's display flag, each taken.
    virtual bool takeRedrawRequest() = 0;
    virtual bool takeDisplayDirty() = 0;
    // The audio context the editor's widgets share.
    virtual KwSystemInfo* systemInfo() = 0;

    // Edits: the engine's parameter application (queued for the audio thread while it runs), a lane knob's edit
    // flag on the same path, and the lane-name column's click height (0 top, 1 bottom) that index 500 reads: the
    // lane there is selected by the next value of 500, whatever lane was selected since.
    virtual float getParameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
    virtual void setKnobEditFlag(int32_t index, float held) = 0;
    virtual void setLaneListPosition(float y) = 0;

  protected:
    ~KwEditorModel() = default;
};
