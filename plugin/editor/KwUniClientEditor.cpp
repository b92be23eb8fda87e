#include "plugin/editor/KwUniClientEditor.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwFrameWindow.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwSkinBitmaps.h"
#include "framework/gui/KwViewContainer.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/vst/AudioEffect.h"
#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwParamTable.h"
#include "plugin/editor/KwEditorDispatcher.h"
#include "plugin/editor/KwMidiLearnMenu.h"
#include "plugin/editor/KwPresetFileMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{
// The save dialogs mark the editor of the plug-in object they run for.
void markFileDialogOpen(AudioEffect* effect, bool open)
{
    if (auto* editor = effect ? dynamic_cast<KwUniClientEditor*>(effect->getEditor()) : nullptr)
        editor->fileDialogOpen.store(open);
}

// The editor whose window holds a menu.
KwUniClientEditor* editorOf(KwOptionMenu* menu)
{
    return menu && menu->getControlFrame() ? dynamic_cast<KwUniClientEditor*>(menu->getControlFrame()->getOwner())
                                           : nullptr;
}

// UI thread: the whole-program menu marks the folder and the file of the program the instance holds.
bool findLoadedProgram(KwOptionMenu* menu, int32_t& folder, int32_t& file)
{
    KwUniClientEditor* editor = editorOf(menu);
    int f = -1;
    int i = -1;
    if (!editor || !editor->getServices().findLoadedProgram(&f, &i))
        return false;
    folder = f;
    file = i;
    return true;
}

// UI thread: a rebuilt preset menu rebuilds the MIDI program list on the loader thread.
void rebuildProgramList(KwOptionMenu* menu)
{
    if (KwUniClientEditor* editor = editorOf(menu))
        editor->getServices().rebuildProgramList();
}

// UI thread, while a dialog program runs: the window keeps its idle refresh.
void idleWhileDialogRuns(void* context)
{
    static_cast<KwUniClientEditor*>(context)->idle();
}
} // namespace

KwUniClientEditor::KwUniClientEditor(AudioEffect* plugin, KwEditorModel& editorModel, KwEditorServices& editorServices,
                                     bool ownTimer)
    : KwEditorBase(plugin), model(editorModel), services(editorServices)
{
    model.registerEditor(this, this, this, &editorFlag);
    // The option menus' own rescans fill preset menus the way the editor does.
    KwOptionMenu::setPresetMenuBuilder(&buildPresetFileMenu);
    setFileDialogOpenMarker(&markFileDialogOpen);
    KwOptionMenu::setProgramFinder(&findLoadedProgram);
    KwOptionMenu::setProgramListRebuilder(&rebuildProgramList);
    guiTimer.setReceiver(this, kTimerIntervalMs);
    // Row 2 of the host table asks for its size once the window opens.
    zoom.hostSizeCheckPending = services.hostVendor() == 2;
    zoom.zoomEnabled = false;
    // The page mask is the model's, which the instance's switches have kept since construction; the main page
    // shows.
    model.setEditorPage(0, true);
    skinFont = new CFontDesc("Arial", 12, 0);
    if (ownTimer)
        guiTimer.start();
}

KwUniClientEditor::~KwUniClientEditor()
{
    // The instance's members are gone by now: nothing here reaches them.
    delete skinFont;
    for (KwPictureFont*& font : fontTable)
    {
        delete font;
        font = nullptr;
    }
    guiTimer.stop();
}

bool KwUniClientEditor::open(void* parentWindow)
{
    if (openFlag)
        return true;
    KwSkinBitmaps::createBitmaps();
    openFlag = true;
    systemWindow = parentWindow;

    frame = new KwFrame(CRect(0, 0, zoom.zoomedWidth, zoom.zoomedHeight), nullptr, this);
    // The frame's own window, a child of the host's: the window procedure paints it and routes the host's mouse,
    // wheel and key messages to the frame.
    if (parentWindow)
        createFrameWindow(frame, static_cast<HWND>(parentWindow));
    frame->modalView = nullptr;
    frame->topLayerView = nullptr;
    frame->updateClock();
    frame->fontSize = 10;
    frame->hoverShowDelay = 2;
    frame->hoverHideDelay = 5;
    frame->redrawCounter = 0;

    CBitmap* background = getBitmap(1000);
    if (background && KwControl::ensureBitmapLoaded(background))
        frame->setBackground(background);
    else
        frame->setBackgroundColor(CColor{0, 0, 0, 0});

    controlGroups.clearControlGroupMembers();
    frame->defaultFont = *skinFont;

    aboutBox = new KwViewContainer(CRect(kAboutBoxLeft, kAboutBoxTop, kAboutBoxRight, kAboutBoxBottom), this,
                                   kAboutBoxTag, frame);
    aboutBox->setBackground(getBitmap(kAboutBoxBitmap));
    // Its bitmap draws the captions; a click on its background closes it.
    aboutBox->drawStyle = KwControl::kStyleBitmap | KwControl::kStyleShadow;
    aboutBox->defaultMode = 3;
    aboutBox->setVisible(false);
    frame->addView(aboutBox);

    buildLayout();
    setUpPresetMenus();
    controlGroups.refreshControlGroups();

    if (auto* menu = dynamic_cast<KwOptionMenu*>(learnMenu))
    {
        for (KwControl* control : learnable)
            control->setContextMenu(menu);
        menu->setVisible(false);
        menu->beforePopupCallback = fillMidiLearnMenuCallback;
        menu->beforePopupUserData = this;
    }
    frame->open();
    frame->setDirty(true);
    computeDisplayValues();
    // A window a person sees: dialogs and message boxes appear on the desktop while it is open.
    if (parentWindow)
    {
        acquireDesktopDialogs();
        setDialogWaitHook(&idleWhileDialogRuns, this);
        holdsDesktopDialogs = true;
    }
    return true;
}

void KwUniClientEditor::close()
{
    // Only an editor that opened holds a share of the skin: a closed one closing again must not take another
    // open editor's share and delete the bitmaps under it.
    const bool heldSkin = openFlag;
    openFlag = false;
    if (holdsDesktopDialogs)
    {
        setDialogWaitHook(nullptr, nullptr);
        releaseDesktopDialogs();
        holdsDesktopDialogs = false;
    }
    controlGroups.clearControlGroupMembers();
    if (frame)
    {
        if (KwControl* modal = frame->getModalView())
        {
            modal->looseFocus();
            frame->setModalView(nullptr);
        }
        // A box that was shown and closed is off the frame, and its reference came back to the editor: the frame
        // will not release it.
        if (aboutBox && !frame->isChild(aboutBox))
            aboutBox->forget();
        destroyFrameWindow(frame);
        delete frame;
    }
    frame = nullptr;
    systemWindow = nullptr;
    // The widgets went with the frame: nothing may reach them any more.
    aboutBox = nullptr;
    learnMenu = nullptr;
    builtWidgets.clear();
    learnable.clear();
    if (heldSkin)
        KwSkinBitmaps::releaseBitmaps();
    for (auto& list : presetMenuLists)
        list.clear();
}

void KwUniClientEditor::computeDisplayValues()
{
    const KwEditorAudioView audio = model.audioView();
    playCursorX.store(kLaneAreaWidth * (0.03125f * audio.stepPosition));
    const float f = audio.filterCutoff;
    filterCutoffValue.store(f);
    cutoffDisplayHz.store(45.0f + ((19965.0f * f) * f) * f);
    outputLevelLeft.store(audio.outputPeakLeft);
    outputLevelRight.store(audio.outputPeakRight);
}

void KwUniClientEditor::idle()
{
    if (frame)
    {
        if (cursorResetCountdown > 0)
        {
            frame->setCursor(0);
            --cursorResetCountdown;
        }
        if (!model.engineReady())
            return;
        computeDisplayValues();
        // Redraw requests: the instance's page switches and loads count them; a broadcast to the engine's parts
        // (a preset or state read among them) raises the audio context's flag.
        const bool displayDirty = model.takeDisplayDirty();
        if (model.takeRedrawRequest() || displayDirty)
        {
            frame->setDirty(true);
            ++fullRedrawCount;
        }
    }
    if (!inIdle && frame)
        AEffGUIEditor::idle();
    // Messages the audio thread put aside reach the person at the window.
    // A box open meanwhile keeps idle running (the dialog wait hook): the next message waits for it to close.
    if (holdsDesktopDialogs && !drainingMessages)
    {
        drainingMessages = true;
        drainDeferredMessages();
        drainingMessages = false;
    }
    if (randomProgramRequest)
    {
        randomProgramRequest = false;
        loadRandomProgram();
    }
    if (pendingLearnEdit.kind != KwPendingLearnEdit::kNone && pendingLearnEdit.apply(services))
        pendingLearnEdit = KwPendingLearnEdit{};
}

bool KwUniClientEditor::onTimer()
{
    idle();
    return true;
}

void KwUniClientEditor::notifyHostOfPage(int32_t page, bool visible)
{
    services.notifyHostOfPage(page, visible);
}

void KwUniClientEditor::setPageVisible(int32_t page, bool visible)
{
    if (page < 0 || page > 127)
        return;
    if (model.testEditorPage(page) == visible)
        return;
    model.setEditorPage(page, visible);
    notifyHostOfPage(page, visible);
}

void KwUniClientEditor::hidePage(int32_t page)
{
    if (!model.testEditorPage(page))
        return;
    model.setEditorPage(page, false);
    notifyHostOfPage(page, false);
}

CBitmap* KwUniClientEditor::getBitmap(int32_t id)
{
    return KwSkinBitmaps::getBitmap(id);
}

void KwUniClientEditor::requestRedraw()
{
    if (openFlag && frame)
    {
        frame->requestRedraw();
        ++fullRedrawCount;
    }
}

KwSystemInfo* KwUniClientEditor::getSystemInfo()
{
    return model.systemInfo();
}

void KwUniClientEditor::showAboutBox()
{
    if (openFlag && frame && aboutBox)
        aboutBox->showModal(3);
}

void KwUniClientEditor::randomiseHostParameters()
{
    for (int32_t i = 0; i < kHostParamCount; ++i)
    {
        const std::optional<float> range = model.hostParamRandomRange(i);
        if (!range)
            continue;
        // A unit random number of the project's generator: the C runtime's range here is 2^31 - 1, so dividing
        // rand() by 32767 would push nearly every parameter to 0 or 1.
        const float r = KwRandom::nextUnit();
        const float current = model.getParameter(i);
        const float v = std::clamp(current + (2.0f * r - 1.0f) * *range, 0.0f, 1.0f);
        model.setParameter(i, v);
    }
}

long KwUniClientEditor::onKeyDown(VstKeyCode& key)
{
    if (key.virt == kKeyRandomise)
    {
        randomiseHostParameters();
        return 1;
    }
    if (key.virt >= kKeyLeft && key.virt <= kKeyDown)
        return 1;
    return frame && frame->onKeyDown(key) > 0 ? 1 : 0;
}

long KwUniClientEditor::onKeyUp(VstKeyCode& key)
{
    KwFrame* target = frame;
    KwKeyForward forward;
    if (target)
        forward = [target](KwKeyEvent& e) -> int32_t
        {
            VstKeyCode k;
            k.character = e.character;
            k.virt = e.virt;
            k.modifier = e.modifier;
            return static_cast<int32_t>(target->onKeyUp(k));
        };
    KwKeyEvent event{static_cast<int32_t>(key.character), key.virt, key.modifier};
    return services.editorKey(event, forward) ? 1 : 0;
}

void KwUniClientEditor::loadRandomProgram()
{
    KwProgramBank* bank = services.programBank();
    if (!bank)
        return;
    const KwProgramBank::ContentsRef contents = bank->contents();
    std::vector<uint64_t> candidates;
    for (uint64_t i = 0; i < contents->count && i < 128; ++i)
        if (contents->entries[i].presets.size() >= 2)
            candidates.push_back(i);
    if (candidates.empty())
        return;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const uint64_t k = static_cast<uint64_t>(std::rand()) % candidates.size();
    const uint64_t p = candidates[k];
    const uint64_t n = contents->entries[p].presets.size();
    const uint64_t j = static_cast<uint64_t>(std::rand()) % n;
    KwBankPresetRef preset = presetFromBank(*contents, p, j);
    if (!preset)
        return;
    KwChunk reader;
    if (!openBankPreset(*preset, reader, true))
        return;
    services.loadProgramChunk(reader);
}

void KwUniClientEditor::fillZoomMenu(KwOptionMenu* menu, KwUniClientEditor* editor)
{
    if (!menu || !editor)
        return;
    menu->removeAllEntries();
    const KwEditorZoom& zoom = editor->zoom;
    const std::vector<std::string> labels = editor->zoomMenuLabels();
    int32_t added = 0;
    int32_t selection = 0;
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const float factor = i < zoom.factors.size() ? zoom.factors[i] : 0.0f;
        if (factor != 1.0f)
        {
            // A factor too large for the screen is not offered.
            const auto pixels = [](float v) -> int64_t
            { return std::isfinite(v) && std::fabs(v) < 9.0e18f ? static_cast<int64_t>(v) : INT64_MAX; };
            const int64_t w = pixels(static_cast<float>(zoom.baseWidth) * factor * zoom.baseScale);
            const int64_t h = pixels(static_cast<float>(zoom.baseHeight) * factor * zoom.baseScale);
            if (w > GetSystemMetrics(SM_CXFULLSCREEN) || h > GetSystemMetrics(SM_CYFULLSCREEN))
                continue;
        }
        menu->addEntryWithValue(labels[i].c_str(), -1, -1);
        if (labels[i] == zoom.currentZoomLabel)
            selection = added;
        ++added;
    }
    menu->setValue(static_cast<float>(selection));
}

KwControl* KwUniClientEditor::findWidget(int tag, KwWidgetKind kind) const
{
    for (const Widget& w : builtWidgets)
        if (w.placement->tag == tag && w.placement->kind == kind)
            return w.control;
    return nullptr;
}

void KwUniClientEditor::editFlagChanged(KwKnob* knob, float held)
{
    model.setKnobEditFlag(static_cast<int32_t>(knob->getTag()), held);
}

void KwUniClientEditor::valueChanged(CControl* control)
{
    KwDispatchContext context;
    context.learnMenu = learnMenu;
    context.overlay = aboutBox;
    context.frame = frame;
    context.presetMenus = presetMenuLists;
    KwEditorDispatchTarget target(model, services, &pendingLearnEdit);
    dispatchControlChange(control, context, target);
}
