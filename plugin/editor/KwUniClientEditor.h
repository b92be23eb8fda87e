#pragma once

#include <atomic>

#include "framework/data/KwTimerReceiver.h"
#include "framework/gui/KwControlBinding.h"
#include "framework/gui/KwEditorBase.h"
#include "framework/gui/KwGuiTimer.h"
#include "framework/gui/KwKnob.h"
#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFontDesc.h"
#include "plugin/KwEditorLink.h"
#include "plugin/KwEditorModel.h"
#include "plugin/KwEditorServices.h"
#include "plugin/editor/KwEditorDispatcher.h"
#include "plugin/editor/KwEditorLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class KwControl;
class KwOptionMenu;
class KwPictureFont;
class KwViewContainer;

// The plug-in's editor: owns the window (a KwFrame with every widget of the layout) while it is open, and the
// services the widgets and the plug-in reach through it. One per instance, created with the instance and
// destroyed with it, always closed by then. It sees the instance through its model (KwEditorModel.h) and services
// (KwEditorServices.h) only. The page mask the widgets test is the model's, so the instance's page switches act on
// the window directly. Every operation runs on the UI thread unless it says
// otherwise.
class KwUniClientEditor : public KwEditorBase,
                          public CControlListener,
                          public KwTimerReceiver,
                          public KwEditorClient,
                          public KwEditFlagListener
{
  public:
    static constexpr int kFontTableSize = 36;
    static constexpr uint32_t kTimerIntervalMs = 25;
    // The F2 key randomises the host parameters.
    static constexpr unsigned char kKeyRandomise = 41;
    // Left, up, right, down: taken on key down, acted on at key up.
    static constexpr unsigned char kKeyLeft = 11;
    static constexpr unsigned char kKeyDown = 14;
    // The play cursor moves this many pixels over the 32 steps of the lane area.
    static constexpr float kLaneAreaWidth = 576.0f;
    // The host callback's opcode for a page shown or hidden.
    static constexpr int32_t kPageNoticeOpcode = kEditorPageNoticeOpcode;
    // Chain index of the Stretch lane, whose assign menus use a larger font.
    static constexpr int kStretchLane = 4;
    // Alpha the step cursor is drawn with.
    static constexpr float kCursorAlpha = 50.0f;

    // host thread: the instance's constructor or factory; registers the editor with the instance's model, which
    // with the services outlives the editor's open window. With ownTimer the editor's own 25 ms timer drives idle.
    KwUniClientEditor(AudioEffect* plugin, KwEditorModel& editorModel, KwEditorServices& editorServices, bool ownTimer);
    ~KwUniClientEditor() override;
    KwUniClientEditor(const KwUniClientEditor&) = delete;
    KwUniClientEditor& operator=(const KwUniClientEditor&) = delete;

    // UI thread: builds the window in the host's window; true in every case (an open editor stays as it is).
    bool open(void* parentWindow) override;
    // UI thread: tears the window down; on a closed editor it only clears state.
    void close() override;
    // UI thread: the display values, the requests, and the frame's refresh of every widget.
    void idle() override;
    // UI thread: F2 randomises the host parameters, the arrows are taken (onKeyUp acts on them), any other key
    // goes to the frame: 1 when it was handled, 0 otherwise.
    long onKeyDown(VstKeyCode& key) override;
    // UI thread: program stepping and the preset maintenance keys; 1 when handled.
    long onKeyUp(VstKeyCode& key) override;

    void setPageVisible(int32_t page, bool visible) override;
    void hidePage(int32_t page) override;
    CBitmap* getBitmap(int32_t id) override;
    // Any thread: a full redraw on the frame's next idle while open.
    void requestRedraw() override;
    KwSystemInfo* getSystemInfo() override;
    void* getFontTable() override { return fontTable; }

    // UI thread: every widget reports here; the control-change dispatcher acts on it (KwEditorDispatcher.h).
    void valueChanged(CControl* control) override;
    // UI thread: a lane knob's edit flag goes to the engine the way its values do, in order with them.
    void editFlagChanged(KwKnob* knob, float held) override;
    // UI thread: the editor's own timer; calls idle and keeps running.
    bool onTimer() override;
    // UI thread: the about box as a modal view, while the window is open.
    void showAboutBox() override;

    // UI thread: fills a zoom menu with the zoom's labels that fit on the screen and selects the current one (no
    // layout of this editor has a zoom menu).
    static void fillZoomMenu(KwOptionMenu* menu, KwUniClientEditor* editor);

    // UI thread: loads a random preset of a random program of the bank (at least two presets) when asked.
    void loadRandomProgram();

    // The page mask every widget tests (the model's).
    FlagSet128& visiblePages() { return model.pageMask(); }
    KwEditorModel& getModel() const { return model; }
    KwEditorServices& getServices() const { return services; }
    KwGuiTimer& getGuiTimer() { return guiTimer; }

    // The widgets of the open window in build order (images and displays included), each with its layout
    // record; empty while closed.
    struct Widget
    {
        KwControl* control;
        const KwWidgetPlacement* placement;
    };
    const std::vector<Widget>& widgets() const { return builtWidgets; }
    // The open window's widget with this tag and kind; null while closed or for none.
    KwControl* findWidget(int tag, KwWidgetKind kind) const;
    KwViewContainer* getAboutBox() const { return aboutBox; }
    KwControl* getLearnMenu() const { return learnMenu; }
    const std::vector<KwControl*>& learnableControls() const { return learnable; }
    const std::vector<KwControl*>& presetMenus(int section) const { return presetMenuLists[section]; }
    // UI thread: files one more preset menu under a section (0 to 14) of the open window; others are ignored.
    void filePresetMenu(int32_t section, KwControl* menu);
    // UI thread: fills every preset menu filed under the section again from its own folder (after a save).
    void rebuildSectionMenus(int32_t section, const char* extension);

    // Values the editor computes for its widgets on every idle tick with a ready engine.
    KwShared<float> playCursorX;
    KwShared<float> cutoffDisplayHz;
    KwShared<float> filterCutoffValue;
    KwShared<float> outputLevelLeft;
    KwShared<float> outputLevelRight;
    float cursorAlpha = kCursorAlpha;

    // Requests other code may raise for the next idle.
    int32_t cursorResetCountdown = 0;
    bool randomProgramRequest = false;
    // A "Midi Learn" or clear choice that waits for the audio thread to be held.
    KwPendingLearnEdit pendingLearnEdit;
    // Answered by the instance's editorFlag; nothing sets it.
    uint8_t editorFlag = 0;
    // Full redraws the open window has been asked for (the frame's full-redraw flag raised).
    int32_t fullRedrawCount = 0;
    // Raised by the file choosers while a save dialog runs; idle keeps running meanwhile.
    std::atomic<bool> fileDialogOpen{false};

  private:
    // Builds every widget of editorLayout() into the open frame (KwUniClientEditorLayout.cpp).
    void buildLayout();
    // Files and fills the preset menus of the open window (KwEditorPresetMenus.cpp).
    void setUpPresetMenus();
    KwControl* makeWidget(const KwWidgetPlacement& placement);
    KwControl* makeOptionMenu(const KwWidgetPlacement& placement, const CRect& r, CBitmap* bitmap, CBitmap* highlight);
    KwShared<float>* boundFloat(const KwWidgetPlacement& placement);
    void computeDisplayValues();
    void randomiseHostParameters();
    void notifyHostOfPage(int32_t page, bool visible);

    KwEditorModel& model;
    KwEditorServices& services;
    KwControl* learnMenu = nullptr;
    KwPictureFont* fontTable[kFontTableSize] = {};
    KwViewContainer* aboutBox = nullptr;
    std::vector<Widget> builtWidgets;
    std::vector<KwControl*> learnable;
    CFontDesc* skinFont = nullptr;
    std::vector<KwControl*> presetMenuLists[15];
    KwControlGroups controlGroups;
    KwGuiTimer guiTimer;
    // The open window holds the desktop's dialogs and message boxes (KwDesktopDialog.h).
    bool holdsDesktopDialogs = false;
    bool drainingMessages = false;
};
