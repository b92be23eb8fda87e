#pragma once

#include "platform/vst/VstKeyCode.h"

#include <cstdint>
#include <functional>

class KwUndoManager;
struct KwPresetBatchHost;

// What the editor's own keys reach of the plug-in: the undo history, the program and the batch runs.
struct KwEditorKeysHost
{
    virtual ~KwEditorKeysHost() = default;
    virtual KwUndoManager& undoManager() = 0;
    // The program number within the current bank entry, and the load of another one (host or UI thread).
    virtual int32_t getProgram() = 0;
    virtual void setProgram(int32_t program) = 0;
    // Tells the host and the editor that names and values changed.
    virtual void updateDisplay() = 0;
    virtual KwPresetBatchHost& presetBatch() = 0;
};

// The frame's key handler the editor passes unused keys to; a positive answer means handled.
using KwFrameKeyHandler = std::function<int32_t(VstKeyCode& key)>;

// UI thread: the editor's own keys. Left and Up load the previous whole-program preset of the program bank, Right
// and Down the next, each after one whole-state undo step; the answer is then true. Insert starts the preset
// re-save run and Page Down the layer check, when the settings value "resaveallpresets" is non-zero and the user
// confirms. Every key but the arrows, Insert and Page Down included, then goes to the frame's handler: true when
// it answers a positive value, false when it does not or there is no frame.
bool editorKeyDown(KwEditorKeysHost& host, VstKeyCode& key, const KwFrameKeyHandler& frame);
