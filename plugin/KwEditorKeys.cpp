#include "plugin/KwEditorKeys.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "framework/presets/KwFileUtilities.h"
#include "plugin/KwPresetBatch.h"
#include "plugin/KwUniClient.h"

namespace
{
constexpr const char* kMaintenanceValue = "resaveallpresets";

void stepProgram(KwUniClient& client, int32_t direction)
{
    pushFullStateUndo(&client.undoManager);
    client.setProgram(client.getProgram() + direction);
    client.updateDisplay();
}

bool maintenanceConfirmed(const char* question)
{
    return readSettingInt(kMaintenanceValue) != 0 && confirmf("%s", question);
}
} // namespace

bool editorKeyDown(KwUniClient& client, VstKeyCode& key, const KwFrameKeyHandler& frame)
{
    switch (key.virt)
    {
    case VKEY_LEFT:
    case VKEY_UP:
        stepProgram(client, -1);
        return true;
    case VKEY_RIGHT:
    case VKEY_DOWN:
        stepProgram(client, 1);
        return true;
    case VKEY_INSERT:
        if (maintenanceConfirmed("resaving all presets ?"))
            resaveAllPresets(client);
        break;
    case VKEY_PAGEDOWN:
        if (maintenanceConfirmed("check layer 1 kwde"))
            checkLayerOnePresets(client);
        break;
    default:
        break;
    }
    return frame && frame(key) > 0;
}
