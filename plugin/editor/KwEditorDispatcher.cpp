/*
 * Routes one editor control change to the plug-in through a KwDispatchTarget and picks the action
 * by tag in a fixed order. The order is learn menu, host parameters, section preset buttons,
 * overlay, program steps, option menus, lane-name area, preset menus, then plain parameter
 * application. KwEditorDispatchTarget forwards each action to the instance's editor model or
 * services. It keeps a learn edit that could not go through in the caller's pending slot.
 * kSectionRoutes, built once from the lane table, lets button tags be matched back to their
 * section.
 */
#include "plugin/editor/KwEditorDispatcher.h"

#include "plugin/editor/KwEditorPresetMenus.h"
#include "plugin/editor/KwMidiLearnMenu.h"

#include "framework/gui/KwFrame.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwViewContainer.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/KwEditorModel.h"
#include "plugin/KwEditorServices.h"
#include "plugin/KwMidiControl.h"
#include "plugin/KwParamTable.h"

namespace
{
// Route 0 is the whole program with no button pair (-1), and lane n goes to slot n + 1.
std::array<KwSectionRoute, kSectionRouteCount> makeSectionRoutes()
{
    std::array<KwSectionRoute, kSectionRouteCount> routes{};
    routes[0] = {0, -1, -1};
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& laneDef = kLaneDefs[lane];
        routes[static_cast<std::size_t>(lane + 1)] = {laneDef.sectionId, laneDef.previousPresetButton,
                                                      laneDef.nextPresetButton};
    }
    return routes;
}
} // namespace

// Built once at static initialisation; routeOfButton searches it on every change that is not a
// host parameter.
const std::array<KwSectionRoute, kSectionRouteCount> kSectionRoutes = makeSectionRoutes();

void KwEditorDispatchTarget::setParameter(int32_t index, float value)
{
    model.setParameter(index, value);
}

void KwEditorDispatchTarget::setParameterAutomated(int32_t index, float value)
{
    services.setParameterAutomated(index, value);
}

int32_t KwEditorDispatchTarget::getProgram()
{
    return services.getProgram();
}

void KwEditorDispatchTarget::setProgram(int32_t program)
{
    services.setProgram(program);
}

void KwEditorDispatchTarget::updateDisplay()
{
    services.updateDisplay();
}

void KwEditorDispatchTarget::setLaneListPosition(float y)
{
    model.setLaneListPosition(y);
}

void KwEditorDispatchTarget::previousSectionPreset(int32_t section)
{
    services.previousSectionPreset(section);
}

void KwEditorDispatchTarget::nextSectionPreset(int32_t section)
{
    services.nextSectionPreset(section);
}

void KwEditorDispatchTarget::loadSectionPreset(const char* path, int32_t section, const char* extension)
{
    services.loadSectionPreset(path, section, extension);
}

void KwEditorDispatchTarget::saveSectionPreset(int32_t section, const char* extension)
{
    services.saveSectionPreset(section, extension);
}

// kNone falls to default and counts as done, so applying an empty edit empties the pending slot.
bool KwPendingLearnEdit::apply(KwEditorServices& services) const
{
    switch (kind)
    {
    case kLearn:
        return services.learnController(tag, sub);
    case kClear:
        return services.clearController(tag, sub);
    default:
        return true;
    }
}

void KwEditorDispatchTarget::tryLearnEdit(const KwPendingLearnEdit& edit)
{
    // On success the slot is emptied. On failure the edit is stored there and replaces any older
    // one. With no slot a failed edit is lost.
    const bool done = edit.apply(services);
    if (pendingLearn)
        *pendingLearn = done ? KwPendingLearnEdit{} : edit;
}

void KwEditorDispatchTarget::learn(int32_t tag, int32_t sub)
{
    tryLearnEdit({KwPendingLearnEdit::kLearn, tag, sub});
}

void KwEditorDispatchTarget::controllerMapFile(bool save)
{
    services.controllerMapFile(save);
}

void KwEditorDispatchTarget::toggleMidiOption(uint32_t option)
{
    // The option is read and written back inverted, so each choice flips it.
    services.setMidiOption(option, !services.midiOption(option));
}

void KwEditorDispatchTarget::clearLearned(int32_t tag, int32_t sub)
{
    tryLearnEdit({KwPendingLearnEdit::kClear, tag, sub});
}

// Entry 5 of a six-entry menu sends 5 x 0.16667667 = 0.83338, and the engine's 0.83338 x 6 =
// 5.0003 truncates back to 5 with margin to spare. The groups use 1/6, 1/5 and 1/7, 1/14 for the
// lane select and 1/4 for the filter type.
float optionMenuFactor(int32_t tag)
{
    if ((tag >= kParamReverbModeListA && tag <= kParamDelayModeListB) || tag == kParamLoopModeListA ||
        tag == kParamLoopModeListB)
        return 0.16667667f;
    if (tag == kParamCrushModeListA || tag == kParamCrushModeListB || tag == kParamStutterModeListA ||
        tag == kParamStutterModeListB || (tag >= kParamReverseModeListA && tag <= kParamVinylModeListB))
        return 0.20001f;
    if (tag == kParamTonalDelayModeListA || tag == kParamTonalDelayModeListB ||
        (tag >= kParamScratchLoopModeListA && tag <= kParamXLoopModeListB))
        return 0.14286715f;
    if (tag == kParamLaneSelect)
        return 0.071428575f;
    if (tag == kParamFilterType)
        return 0.25f;
    return 0.0f;
}

namespace
{
// The route whose button pair holds the tag; `previous` tells which of the two it is.
const KwSectionRoute* routeOfButton(int32_t tag, bool& previous)
{
    // Route 0 is skipped by its -1 tag, and the first route whose pair holds the tag wins.
    for (const KwSectionRoute& route : kSectionRoutes)
    {
        if (route.previousTag >= 0 && (tag == route.previousTag || tag == route.nextTag))
        {
            previous = tag == route.previousTag;
            return &route;
        }
    }
    return nullptr;
}

void markFrameDirty(const KwDispatchContext& context)
{
    if (context.frame)
        context.frame->setDirty(true);
}

// Section-preset menu: its save entry saves through the dialog and refills the section's menus, any other entry
// loads the file it names.
void presetMenuAction(CControl* control, const KwPresetMenuRow& route, const KwDispatchContext& context,
                      KwDispatchTarget& target)
{
    // menu is null for a control that is not a KwOptionMenu. Its style is then 0, which turns off
    // the load and save tests, and no path is read.
    auto* menu = dynamic_cast<KwOptionMenu*>(control);
    const float value = control->getValue();
    const uint32_t style = menu ? menu->style : 0u;
    // Counts the rows above the load entry, one each for a select-folder row and a save row. With
    // both, the load entry is index 2; with neither, it is index 0.
    const float loadRow =
        (style & KwOptionMenu::kSelectFolderRow ? 1.0f : 0.0f) + (style & KwOptionMenu::kSaveRow ? 1.0f : 0.0f);
    if (menu && (style & KwOptionMenu::kLoadRow) && value == loadRow)
    {
        // "Load Preset": a file of any folder through the open dialog.
        target.loadSectionPreset(nullptr, route.section, route.extension);
        target.updateDisplay();
        markFrameDirty(context);
        return;
    }
    // Entry 0 is a save only in menus that have a save row; other menus fall through to the file
    // lookup.
    if (value == 0.0f && menu && (menu->style & KwOptionMenu::kSaveRow))
    {
        target.saveSectionPreset(route.section, route.extension);
        // The new file shows in every menu of the section: each is filled again from its own folder.
        if (context.presetMenus)
            if (KwOptionMenu::PresetMenuBuilder builder = KwOptionMenu::presetMenuBuilder())
                for (KwControl* listed : context.presetMenus[route.section])
                    if (auto* sectionMenu = dynamic_cast<KwOptionMenu*>(listed))
                        builder(sectionMenu, nullptr, route.extension, -1, true);
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        markFrameDirty(context);
        return;
    }
    char path[kPresetMenuPathSize] = {};
    // An empty or failed path lookup loads nothing, but the display is still refreshed and the
    // frame marked dirty.
    if (menu && menu->getSelectedFilePath(path, route.extension) && path[0] != 0)
        target.loadSectionPreset(path, route.section, route.extension);
    target.updateDisplay();
    markFrameDirty(context);
}

void learnMenuAction(CControl* control, const KwDispatchContext& context, KwDispatchTarget& target)
{
    const float value = control->getValue();
    // The owner tag and index that the learn menu reports become the pair to learn or clear.
    const int32_t tag = context.learnMenu->getOwnerTag();
    const int32_t sub = context.learnMenu->getOwnerIndex();
    switch (static_cast<int>(value))
    {
    case kLearnEntryLearn:
        target.learn(tag, sub);
        break;
    case kLearnEntryClear:
        target.clearLearned(tag, sub);
        break;
    case kLearnEntrySaveMap:
    // Both map entries share one call, and the value tells save from load.
    case kLearnEntryLoadMap:
        target.controllerMapFile(static_cast<int>(value) == kLearnEntrySaveMap);
        break;
    case kLearnEntryIgnoreProgramChange:
        target.toggleMidiOption(kMidiOptionIgnoreProgramChange);
        break;
    case kLearnEntryKeepMap:
        target.toggleMidiOption(kMidiOptionCcMapRecallIsolate);
        break;
    default:
        break;
    }
}
} // namespace

void dispatchControlChange(CControl* control, const KwDispatchContext& context, KwDispatchTarget& target)
{
    if (!control)
        return;
    const auto tag = static_cast<int32_t>(control->getTag());
    // Matched by identity before any tag test, so its tag never reaches the parameter branches.
    if (context.learnMenu && control == static_cast<const CControl*>(context.learnMenu))
    {
        learnMenuAction(control, context, target);
        return;
    }
    const float value = control->getValue();
    bool previous = false;
    // Tags below kHostParamCount always take this branch, so no later branch sees them even where
    // they would also match there.
    if (tag >= 0 && tag < kHostParamCount)
        target.setParameterAutomated(tag, value);
    else if (const KwSectionRoute* route = routeOfButton(tag, previous))
    {
        // Push buttons: the press acts, the release only redraws.
        if (value == 1.0f)
        {
            if (previous)
                target.previousSectionPreset(route->section);
            else
                target.nextSectionPreset(route->section);
            target.updateDisplay();
        }
    }
    else if (tag == kTagOverlayButton)
    {
        // The overlay opens on the release.
        if (value == 0.0f && context.overlay)
            context.overlay->showModal(3);
    }
    else if (tag == kTagProgramUp || tag == kTagProgramDown)
    {
        // The plug-in's setProgram moves across bank folders for numbers past either end, and asks the host for
        // the display update once it has applied a program: the step asks for none of its own.
        if (value == 1.0f)
            target.setProgram(target.getProgram() + (tag == kTagProgramUp ? 1 : -1));
    }
    else if (const float factor = optionMenuFactor(tag); factor != 0.0f)
        target.setParameter(tag, value * factor);
    else if (tag == kTagLaneNameArea)
    {
        // Only a KwMouseArea reports a click height; any other control with this tag just applies
        // its value.
        if (auto* area = dynamic_cast<KwMouseArea*>(control))
            target.setLaneListPosition(area->fractionY);
        target.setParameter(tag, value);
    }
    else if (const KwPresetMenuRow* menuRow = presetMenuRowForTag(tag))
        presetMenuAction(control, *menuRow, context, target);
    else
        target.setParameter(tag, value);
    // Every branch except the learn menu ends here, including changes that did nothing, such as a
    // button release.
    control->setDirty(true);
}
