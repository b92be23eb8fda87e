/*
 * Turns editor key presses into program steps or maintenance runs on the given host; only the
 * arrows stop there, and every other key then reaches the frame's handler.
 */
#include "plugin/KwEditorKeys.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "framework/presets/KwFileUtilities.h"
#include "plugin/KwPresetBatch.h"

namespace
{
constexpr const char* kMaintenanceValue = "resaveallpresets";

void stepProgram(KwEditorKeysHost& host, int32_t direction)
{
    // The undo step is pushed before the program changes, so one undo returns to the state from
    // before the key.
    pushFullStateUndo(&host.undoManager());
    host.setProgram(host.getProgram() + direction);
    host.updateDisplay();
}

bool maintenanceConfirmed(const char* question)
{
    // The && reads the setting first, so the confirm dialog appears only when the setting is
    // non-zero.
    return readSettingInt(kMaintenanceValue) != 0 && confirmf("%s", question);
}
} // namespace

bool editorKeyDown(KwEditorKeysHost& host, VstKeyCode& key, const KwFrameKeyHandler& frame)
{
    switch (key.virt)
    {
    case VKEY_LEFT:
    case VKEY_UP:
        stepProgram(host, -1);
        return true;
    case VKEY_RIGHT:
    case VKEY_DOWN:
        stepProgram(host, 1);
        return true;
    case VKEY_INSERT:
        if (maintenanceConfirmed("resaving all presets ?"))
            resaveAllPresets(host.presetBatch());
        break;
    case VKEY_PAGEDOWN:
        if (maintenanceConfirmed("check layer 1 kwde"))
            checkLayerOnePresets(host.presetBatch());
        break;
    default:
        break;
    }
    return frame && frame(key) > 0;
}
