#include "aax/KwPluginFactory.h"
#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwTemporaryFiles.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorFactory.h"

#include <new>

// A module that is the plug-in, editor and all, except that it never hands over a state: the host's tests load it
// through $STEPWEAVE_MODULE to see what a verb does when the plug-in gives no state to write.
namespace
{
class KwNoStateClient final : public KwUniClient
{
  public:
    KwNoStateClient(audioMasterCallback hostCallback) : KwUniClient(hostCallback, 0, 0) {}
    VstInt32 getChunk(void** data, bool) override
    {
        if (data)
            *data = nullptr;
        return 0;
    }
};

AudioEffectX* createNoStateClient(audioMasterCallback hostCallback)
{
    auto* client = new (std::nothrow) KwNoStateClient(hostCallback);
    if (client)
        createStepweaveEditor(*client);
    return client;
}

const bool factoryInstalled = (setPluginFactory(&createNoStateClient), true);
} // namespace

extern "C" __attribute__((visibility("default"))) KwMessageSink* KwSetMessageSink(KwMessageSink* sink)
{
    return setMessageSink(sink);
}

// The host's list of temporary files, for its signal handler to remove the ones this module's writers make.
extern "C" __attribute__((visibility("default"))) void KwShareTemporaryFiles(KwTemporaryFiles* shared)
{
    kwUseTemporaryFiles(shared);
}

// The module's own dialogs, for a host whose session is ending (a signal) to end them with its own.
extern "C" __attribute__((visibility("default"))) void KwEndDesktopDialogs()
{
    endDesktopDialogs();
}
