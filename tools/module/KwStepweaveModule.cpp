#include "aax/KwPluginFactory.h"
#include "plugin/KwUniClient.h"
#include "tools/module/KwStandInEditor.h"

#include <new>

// The module's plug-in object: the adapter passes its host callback, 0 and 0.
namespace
{
AudioEffectX* createUniClient(audioMasterCallback hostCallback)
{
    auto* client = new (std::nothrow) KwUniClient(hostCallback, 0, 0);
    if (client && !client->getEditor())
        client->setEditor(new (std::nothrow) KwStandInEditor(client));
    return client;
}

// Installed when the module is loaded, before the host calls any entry point.
const bool factoryInstalled = (setPluginFactory(&createUniClient), true);
} // namespace
