/*
 * Exports the module's ACF entry points and keeps the one registered effect collection they share.
 * ACFRegisterPlugin fills a new collection through GetEffectDescriptions and, under
 * registrationMutex, installs it in place of any earlier one, freeing that one. ACFGetClassFactory
 * looks up effects in whatever collection is installed, and ACFShutdown frees it, so factories are
 * found only between a successful registration and shutdown. ACFCanUnloadNow reads
 * AAX_CEffectParameters' count of live objects.
 */
#include "platform/aax/AAX_Exports.h"

#include <cstring>
#include <memory>
#include <mutex>

// Built into the module itself (not the static library), so that the entry points are exported from it.

#define AAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::mutex registrationMutex;
// Owns the collection whose address the host last received; each successful registration replaces
// it, so the pointer handed out before it no longer holds.
std::unique_ptr<AAX_CCollection> registered;
} // namespace

AAX_EXPORT AAX_Result ACFStartup(void*)
{
    return AAX_SUCCESS;
}

AAX_EXPORT AAX_Result ACFShutdown(void*)
{
    std::lock_guard<std::mutex> lock(registrationMutex);
    registered.reset();
    return AAX_SUCCESS;
}

// Nothing the description throws leaves the module.
AAX_EXPORT AAX_Result ACFRegisterPlugin(void*, const AAX_CCollection** outCollection)
{
    if (!outCollection)
        return AAX_ERROR_NULL_OBJECT;
    *outCollection = nullptr;
    try
    {
        // The description is built into a fresh collection outside the lock, so a description that
        // fails or throws leaves the installed registration untouched.
        auto collection = std::make_unique<AAX_CCollection>();
        const AAX_Result result = GetEffectDescriptions(collection.get());
        if (result != AAX_SUCCESS)
            return result;
        std::lock_guard<std::mutex> lock(registrationMutex);
        registered = std::move(collection);
        *outCollection = registered.get();
        return AAX_SUCCESS;
    }
    catch (...)
    {
        return AAX_ERROR_EXCEPTION;
    }
}

AAX_EXPORT AAX_Result ACFRegisterComponent(void*, uint32_t, void** outComponent)
{
    if (outComponent)
        *outComponent = nullptr;
    return AAX_ERROR_NOT_IMPLEMENTED;
}

AAX_EXPORT AAX_Result ACFGetClassFactory(void*, const char* effectID, void** outFactory)
{
    if (!outFactory || !effectID)
        return AAX_ERROR_NULL_OBJECT;
    *outFactory = nullptr;
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (!registered)
        return AAX_ERROR_NULL_OBJECT;
    for (const auto& effect : registered->Effects())
    {
        if (effect.id == effectID && effect.descriptor)
        {
            *outFactory = effect.descriptor->ProcPtr(kAAX_ProcPtrID_Create_EffectParameters);
            return *outFactory ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
        }
    }
    // Reached when no effect that has a descriptor carries this identifier.
    return AAX_ERROR_INVALID_ARGUMENT;
}

AAX_EXPORT AAX_Result ACFCanUnloadNow(void*)
{
    return AAX_CEffectParameters::LiveObjects() == 0 ? AAX_SUCCESS : 1;
}

AAX_EXPORT AAX_Result ACFGetSDKVersion(uint64_t* outVersion)
{
    if (!outVersion)
        return AAX_ERROR_NULL_OBJECT;
    *outVersion = kAAXStandInSDKVersion;
    return AAX_SUCCESS;
}
