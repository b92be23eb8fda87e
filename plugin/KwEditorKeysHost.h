#pragma once

#include <cstdint>

class KwUndoManager;
struct KwPresetBatchHost;

// What the editor's own keys (KwEditorKeys.h) reach of the plug-in: the undo history, the program and the batch
// runs. A header of its own: the plug-in object's header includes it, and the editor sources that include that one
// take their key code type from the editor kit, not from the keys' header.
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
