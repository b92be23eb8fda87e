#pragma once

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CFrame.h"

// The undo step the step-line and grid views record before a mouse edit: nothing while the control's undo mode
// is 0 or its frame reaches no audio context; else the object's chunk, or the whole state without an object.
// UI thread.
inline void recordViewUndo(KwControl* control, KwChunkableClass* object)
{
    if (!control || control->undoMode == KwControl::kUndoNone || !control->getControlFrame())
        return;
    KwSystemInfo* info = control->getControlFrame()->getSystemInfo();
    if (!info || !info->undoManager)
        return;
    if (object)
        pushChunkUndo(info->undoManager, object);
    else
        pushFullStateUndo(info->undoManager);
}
