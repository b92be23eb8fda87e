#include "aax/KwAAXWrapper.h"
#include "aax/KwPluginFactory.h"
#include "aax/KwPluginValueExport.h"
#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwTemporaryFiles.h"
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

// The host's list of temporary files, for its signal handler to remove the ones this module's writers make.
extern "C" __attribute__((visibility("default"))) void KwShareTemporaryFiles(KwTemporaryFiles* shared)
{
    kwUseTemporaryFiles(shared);
}

// The plug-in's own value of a parameter, for a host that checks its parameters against it (KwPluginValueExport.h).
extern "C" __attribute__((visibility("default"))) AAX_Result KwGetPluginValue(AAX_CEffectParameters* effect,
                                                                              int32_t index, float* value)
{
    auto* adapter = dynamic_cast<KwAAXWrapperParameters*>(effect);
    AudioEffectX* plugin = adapter ? adapter->getPlugin() : nullptr;
    if (!plugin || !value)
        return AAX_ERROR_NULL_OBJECT;
    if (index < 0 || index >= plugin->getAeffect()->numParams)
        return AAX_ERROR_UNKNOWN_PARAMETER;
    *value = plugin->getParameter(index);
    return AAX_SUCCESS;
}

// The module's own dialogs, for a host whose session is ending (a signal) to end them with its own.
extern "C" __attribute__((visibility("default"))) void KwEndDesktopDialogs()
{
    endDesktopDialogs();
}
