#include "aax/KwPluginFactory.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorFactory.h"

#include <new>

// The module's plug-in object with its editor: the adapter passes its host callback, 0 and 0.
namespace
{
AudioEffectX* createUniClient(audioMasterCallback hostCallback)
{
    auto* client = new (std::nothrow) KwUniClient(hostCallback, 0, 0);
    // The editor registers itself with the instance; an instance whose editor cannot be made runs without one.
    if (client)
        createStepweaveEditor(*client);
    return client;
}

// Installed when the module is loaded, before the host calls any entry point.
const bool factoryInstalled = (setPluginFactory(&createUniClient), true);
} // namespace

// The module's message boxes, for a host that shows them itself (the module exports nothing else of them).
extern "C" __attribute__((visibility("default"))) KwMessageSink* KwSetMessageSink(KwMessageSink* sink)
{
    return setMessageSink(sink);
}
