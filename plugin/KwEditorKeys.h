#pragma once

#include "platform/vst/VstKeyCode.h"
#include "plugin/KwEditorKeysHost.h"

#include <cstdint>
#include <functional>

// The frame's key handler the editor passes unused keys to; a positive answer means handled.
using KwFrameKeyHandler = std::function<int32_t(VstKeyCode& key)>;

// UI thread: the editor's own keys. Left and Up load the previous whole-program preset of the program bank, Right
// and Down the next, each after one whole-state undo step; the answer is then true. Insert starts the preset
// re-save run and Page Down the layer check, when the settings value "resaveallpresets" is non-zero and the user
// confirms. Every key but the arrows, Insert and Page Down included, then goes to the frame's handler: true when
// it answers a positive value, false when it does not or there is no frame.
bool editorKeyDown(KwEditorKeysHost& host, VstKeyCode& key, const KwFrameKeyHandler& frame);
