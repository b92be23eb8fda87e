#include "plugin/KwUniClient.h"

// The instance's side of its editor: registration and the state floats that the editor's switches show.

void KwUniClient::registerEditor(AEffEditor* editorObject, KwUniClientEditor* fullEditor, KwEditorClient* client,
                                 const uint8_t* flagByte)
{
    setEditor(editorObject);
    pluginEditor = fullEditor;
    setFlag(effFlagsHasEditor, editorObject != nullptr);
    editorLink.client = client;
    editorLink.editorFlagByte = flagByte;
}

KwShared<float>* KwUniClient::switchStateFor(int32_t index)
{
    if (index >= kParamFirstLaneSwitch && index <= kParamLastLaneSwitch)
        return &lanes[index - kParamFirstLaneSwitch].laneSwitch;
    if (ButtonState* button = buttonFor(index))
        return &button->stateValue;
    if (PageSwitch* pageSwitch = pageSwitchFor(index))
        return &pageSwitch->stateValue;
    if (index == kParamFilterType)
        return &laneSwitches.filterTypeSelector.stateValue;
    return nullptr;
}
