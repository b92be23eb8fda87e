#include "plugin/editor/KwEditorFactory.h"

#include "plugin/KwUniClient.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <new>

AEffGUIEditor* createStepweaveEditor(KwUniClient& client)
{
    // The adapter drives idle from its view's timer, so the editor's own timer stays off.
    return new (std::nothrow) KwUniClientEditor(&client, client.editorModel(), client.editorServices(), false);
}
