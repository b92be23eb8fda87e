#pragma once

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CPacketDispatcher.h"
#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/AAX_IController.h"

#include <atomic>
#include <mutex>

// Reference counting as the host sees every object it creates through the plug-in's procedures.
class AAX_IRefCounted
{
  public:
    virtual ~AAX_IRefCounted() = default;
    uint32_t AddRef() { return ++references; }
    // Deletes the object when the last reference goes.
    uint32_t Release()
    {
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }

  private:
    std::atomic<uint32_t> references{1};
};

// The effect-parameters object the host creates once per instance: it owns the parameter manager and the packet
// dispatcher and, after Initialize, knows the host's controller and transport.
class AAX_CEffectParameters : public AAX_IRefCounted
{
  public:
    AAX_CEffectParameters();
    ~AAX_CEffectParameters() override;
    AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;

    // host thread: keeps the interfaces (transport may be null) and runs EffectInit
    virtual AAX_Result Initialize(AAX_IController* controller, AAX_ITransport* transport);
    virtual AAX_Result Uninitialize();

    // host threads: the parameter list. Every call below that reaches the list or a parameter in it holds
    // parameterLock while it does, so that a list replaced on another thread is never freed under it; none of them
    // holds it while it asks the controller's automation or a subclass's plug-in for anything.
    virtual AAX_Result GetNumberOfParameters(int32_t* count) const;
    virtual AAX_Result GetMasterBypassParameter(AAX_CString* id) const;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const;
    // The plug-in's own change: goes to the host's automation, which answers through UpdateParameterNormalizedValue.
    virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value);
    // The host's change: stores the value and marks the parameter's packets for dispatch.
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source);
    virtual AAX_Result TouchParameter(AAX_CParamID id);
    virtual AAX_Result ReleaseParameter(AAX_CParamID id);
    // host thread (never the audio thread: it takes parameterLock): sends the dirty packets into the algorithm
    // context
    virtual AAX_Result GenerateCoefficients();

    // host threads: saved data chunks; the base class keeps none
    virtual AAX_Result GetNumberOfChunks(int32_t* count) const;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) const;
    virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const;
    virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk);
    // Whether the plug-in took the bytes of the calling thread's last SetChunk of id (SetChunk's own result says
    // only that the call arrived): AAX_SUCCESS with *accepted set, or AAX_ERROR_NOT_IMPLEMENTED when the plug-in
    // cannot tell. The base class keeps no chunks and answers as GetChunk does.
    virtual AAX_Result GetChunkAccepted(AAX_CTypeID id, bool* accepted) const;
    // Why the plug-in refused the calling thread's last SetChunk of id: one sentence, cut to size - 1 bytes and
    // ended with a zero; empty when it was taken. AAX_ERROR_NOT_IMPLEMENTED when the plug-in cannot tell.
    virtual AAX_Result GetChunkRefusal(AAX_CTypeID id, char* text, uint32_t size) const;

    AAX_IController* Controller() const { return controller; }
    AAX_ITransport* Transport() const { return transport; }
    // The list itself, for a caller that knows no other thread reaches it (set-up, single-threaded tests).
    const AAX_CParameterManager& Parameters() const { return mParameterManager; }

    // Objects of this family alive in the process (the module may unload at 0).
    static int32_t LiveObjects() { return liveObjects.load(); }

  protected:
    // host thread, from Initialize
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
    // any host thread: whether the list holds a parameter of this identifier
    bool HasParameter(AAX_CParamID id) const;

    // Replaces the whole list with `fresh` under the lock and (re)registers the packets `registerPackets` names
    // there; the old parameters end up in `fresh`, for the caller to free outside the lock.
    template <typename Register> void ReplaceParameters(AAX_CParameterManager& fresh, Register registerPackets)
    {
        std::lock_guard<std::mutex> lock(parameterLock);
        mParameterManager.Swap(fresh);
        registerPackets(mPacketDispatcher);
    }

    // Guards mParameterManager, the parameters in it and mPacketDispatcher. Host threads only: the audio thread
    // never reaches either.
    mutable std::mutex parameterLock;
    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

  private:
    AAX_IController* controller = nullptr;
    AAX_ITransport* transport = nullptr;
    static std::atomic<int32_t> liveObjects;
};

// The effect's view object, created through procedure id 1. The host initialises it with the instance's
// effect-parameters object, then hands it a view container (its window) and takes the container away again,
// possibly several times in the view's life; every call comes on the host's UI thread.
class AAX_CEffectGUI : public AAX_IRefCounted
{
  public:
    AAX_CEffectGUI() = default;
    // UI thread: keeps the parameters object, creates the contents, and attaches the container when given.
    virtual AAX_Result Initialize(AAX_CEffectParameters* parameters, AAX_IViewContainer* container = nullptr)
    {
        effectParameters = parameters;
        CreateViewContents();
        if (container)
            SetViewContainer(container);
        return AAX_SUCCESS;
    }
    // UI thread: detaches the container (deleting it) and forgets the parameters object.
    virtual AAX_Result Uninitialize()
    {
        SetViewContainer(nullptr);
        effectParameters = nullptr;
        return AAX_SUCCESS;
    }
    // UI thread: a new container replaces the old one (deleted first); null only deletes.
    AAX_Result SetViewContainer(AAX_IViewContainer* container)
    {
        if (viewContainer)
        {
            DeleteViewContainer();
            viewContainer = nullptr;
        }
        viewContainer = container;
        if (viewContainer)
            CreateViewContainer();
        return AAX_SUCCESS;
    }
    // UI thread
    virtual AAX_Result GetViewSize(AAX_Point* size) const { return size ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT; }
    // UI thread: draws an area of the view (null: all of it)
    virtual AAX_Result Draw(AAX_Rect*) { return AAX_SUCCESS; }
    // UI thread: the host's periodic wake-up
    virtual AAX_Result TimerWakeup() { return AAX_SUCCESS; }

    AAX_IViewContainer* GetViewContainer() const { return viewContainer; }
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters; }
    // The container's native window handle, null without a container.
    void* GetViewContainerPtr() const { return viewContainer ? viewContainer->GetPtr() : nullptr; }

  protected:
    // UI thread
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

  private:
    AAX_CEffectParameters* effectParameters = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
};

using AAX_CreateEffectParametersProc = AAX_CEffectParameters* (*)();
using AAX_CreateEffectGUIProc = AAX_CEffectGUI* (*)();
// The native process procedure: the algorithm contexts of the instances processed in this call.
using AAX_CProcessProc_Native = void (*)(void* const instancesBegin[], const void* instancesEnd);
