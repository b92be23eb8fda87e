#include "plugin/KwUniClient.h"

// Undo and redo reach the instance's own undo manager; whole-state steps come back through the state writer and
// reader (writePresetFile, loadPresetChunk), so a snapshot restore holds the audio thread like any preset load.

void KwUniClient::undo()
{
    undoManager().undo();
}

void KwUniClient::redo()
{
    undoManager().redo();
}
