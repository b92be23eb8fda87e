/*
 * Holds one factory pointer atomically; creation reads it once, calls it, and returns null when
 * none is installed.
 */
#include "aax/KwPluginFactory.h"

#include <atomic>

namespace
{
std::atomic<KwPluginFactoryProc> installedFactory{nullptr};
}

void setPluginFactory(KwPluginFactoryProc factory)
{
    installedFactory.store(factory);
}

AudioEffectX* createPluginObject(audioMasterCallback hostCallback)
{
    const KwPluginFactoryProc factory = installedFactory.load();
    return factory ? factory(hostCallback) : nullptr;
}
