#pragma once

#include "platform/vst/AudioEffectX.h"

// The adapter builds its plug-in object through one factory, installed by the module (the real plug-in) or by a
// test (a small stand-in plug-in). The object must be deletable through AudioEffect's virtual destructor.
using KwPluginFactoryProc = AudioEffectX* (*)(audioMasterCallback hostCallback);

// host thread: installs the factory (null removes it)
void setPluginFactory(KwPluginFactoryProc factory);
// host thread: a new plug-in object, or null without a factory or when building fails
AudioEffectX* createPluginObject(audioMasterCallback hostCallback);
