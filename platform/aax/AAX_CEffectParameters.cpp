/*
 * Serves the host's parameter calls from mParameterManager, taking parameterLock for every read or
 * change of the list, and counts live objects in a process-wide atomic. Initialize keeps the
 * controller and transport and points the packet dispatcher at them. A change the plug-in makes
 * goes to the controller when there is one, and is otherwise stored directly through
 * UpdateParameterNormalizedValue. That call marks the parameter's packets dirty, and
 * GenerateCoefficients later dispatches them. The base class keeps no chunks: it reports zero of
 * them and answers unknown chunk to every chunk call.
 */
#include "platform/aax/AAX_CEffectParameters.h"

std::atomic<int32_t> AAX_CEffectParameters::liveObjects{0};

// Each constructed object adds one and each destroyed one takes it away, so LiveObjects counts
// those alive now.
AAX_CEffectParameters::AAX_CEffectParameters()
{
    ++liveObjects;
}

AAX_CEffectParameters::~AAX_CEffectParameters()
{
    --liveObjects;
}

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* hostController, AAX_ITransport* hostTransport)
{
    // The interfaces are stored before EffectInit runs, so a subclass's EffectInit can already
    // reach Controller() and Transport().
    controller = hostController;
    transport = hostTransport;
    {
        std::lock_guard<std::mutex> lock(parameterLock);
        mPacketDispatcher.Initialize(controller, &mParameterManager);
    }
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    // The swap moves the current parameters into this local manager, which frees them when the
    // function returns, after the lock has been released.
    AAX_CParameterManager old;
    {
        std::lock_guard<std::mutex> lock(parameterLock);
        mParameterManager.Swap(old);
        // The dispatcher is re-pointed at the now empty list with no controller, so it reaches
        // neither the old parameters nor the host.
        mPacketDispatcher.Initialize(nullptr, &mParameterManager);
    }
    controller = nullptr;
    transport = nullptr;
    return AAX_SUCCESS;
}

bool AAX_CEffectParameters::HasParameter(AAX_CParamID id) const
{
    std::lock_guard<std::mutex> lock(parameterLock);
    return mParameterManager.GetParameterByID(id) != nullptr;
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    std::lock_guard<std::mutex> lock(parameterLock);
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

// Our SDK names the master bypass with one fixed identifier, whether or not the parameter exists yet.
AAX_Result AAX_CEffectParameters::GetMasterBypassParameter(AAX_CString* id) const
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    id->Set(cDefaultMasterBypassID);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID id, double* value) const
{
    std::lock_guard<std::mutex> lock(parameterLock);
    const AAX_IParameter* p = mParameterManager.GetParameterByID(id);
    // An unknown identifier is reported before a null output pointer is checked.
    if (!p)
        return AAX_ERROR_UNKNOWN_PARAMETER;
    if (!value)
        return AAX_ERROR_NULL_OBJECT;
    *value = p->GetNormalizedValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID id, double value)
{
    // HasParameter takes and drops the lock, so the controller request runs unlocked. The host
    // answers through UpdateParameterNormalizedValue, which takes the non-recursive parameterLock
    // itself. Without a controller, for example after Uninitialize, the value is stored at once.
    if (!HasParameter(id))
        return AAX_ERROR_UNKNOWN_PARAMETER;
    if (controller)
        return controller->PostSetValueRequest(id, value);
    return UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Unspecified);
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource)
{
    std::lock_guard<std::mutex> lock(parameterLock);
    AAX_IParameter* p = mParameterManager.GetParameterByID(id);
    if (!p)
        return AAX_ERROR_UNKNOWN_PARAMETER;
    p->SetNormalizedValue(value);
    mPacketDispatcher.SetDirty(id);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID id)
{
    if (!HasParameter(id))
        return AAX_ERROR_UNKNOWN_PARAMETER;
    // Without a controller, touch and release of a known parameter succeed and do nothing.
    return controller ? controller->PostTouchRequest(id) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID id)
{
    if (!HasParameter(id))
        return AAX_ERROR_UNKNOWN_PARAMETER;
    return controller ? controller->PostReleaseRequest(id) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients()
{
    std::lock_guard<std::mutex> lock(parameterLock);
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t, AAX_CTypeID*) const
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID, uint32_t*) const
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID, AAX_SPlugInChunk*) const
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*)
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}

AAX_Result AAX_CEffectParameters::GetChunkAccepted(AAX_CTypeID, bool*) const
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}

AAX_Result AAX_CEffectParameters::GetChunkRefusal(AAX_CTypeID, char*, uint32_t) const
{
    return AAX_ERROR_UNKNOWN_CHUNK;
}
