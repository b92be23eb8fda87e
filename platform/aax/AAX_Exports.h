#pragma once

#include "platform/aax/AAX_Descriptions.h"

// The module's registration entry points, as a host finds them with dlsym. Every one answers an AAX result.
extern "C"
{
    // host thread, once after loading
    using ACFStartupProc = AAX_Result (*)(void* host);
    // host thread, before unloading: frees what registration made
    using ACFShutdownProc = AAX_Result (*)(void* host);
    // host thread: describes the module's effects; the collection stays the module's until the next
    // registration or shutdown
    using ACFRegisterPluginProc = AAX_Result (*)(void* host, const AAX_CCollection** outCollection);
    // host thread: further components; this module has none beyond its effects
    using ACFRegisterComponentProc = AAX_Result (*)(void* host, uint32_t index, void** outComponent);
    // host thread: the create procedure of the effect-parameters object of the effect with that identifier
    using ACFGetClassFactoryProc = AAX_Result (*)(void* host, const char* effectID, void** outFactory);
    // any host thread: AAX_SUCCESS when no object of the module is alive
    using ACFCanUnloadNowProc = AAX_Result (*)(void* host);
    using ACFGetSDKVersionProc = AAX_Result (*)(uint64_t* outVersion);
}

// The description every module of this SDK provides; called by ACFRegisterPlugin.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);

// Our SDK's version, as ACFGetSDKVersion reports it: major in the high 32 bits.
constexpr uint64_t kAAXStandInSDKVersion = (uint64_t{1} << 32) | 0;
