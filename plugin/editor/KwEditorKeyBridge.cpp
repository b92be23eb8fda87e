/*
 * Copies a toolkit key into a VstKeyCode for editorKeyDown and, when a frame forward exists, wraps
 * it so unhandled keys return to the frame in toolkit form.
 */
#include "plugin/editor/KwEditorKeyBridge.h"

#include "plugin/KwEditorKeys.h"
#include "plugin/KwUniClient.h"

bool pluginEditorKey(KwUniClient& client, KwKeyEvent& key, const KwKeyForward& frame)
{
    VstKeyCode code;
    code.character = key.character;
    code.virt = key.virt;
    code.modifier = key.modifier;
    KwFrameKeyHandler handler;
    if (frame)
        handler = [&frame](VstKeyCode& k) -> int32_t
        {
            KwKeyEvent e{k.character, k.virt, k.modifier};
            return frame(e);
        };
    return editorKeyDown(client.editorKeysHost(), code, handler);
}
