/*
 * Holds the packets an effect sends to its algorithm, with one entry per context field, and posts
 * the dirty ones to the host controller. RegisterPacket adds or replaces an entry, and SetDirty
 * flags entries after a parameter change. Dispatch builds each flagged packet through its handler
 * or, when there is no handler, from the parameter's current value. Initialize should come before
 * Dispatch: without a parameter manager a single-value packet fails, and without a controller a
 * built packet is not posted.
 */
#include "platform/aax/AAX_CPacketDispatcher.h"

#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/AAX_IController.h"

void AAX_CPacketDispatcher::Initialize(AAX_IController* controller, const AAX_CParameterManager* parameters)
{
    hostController = controller;
    parameterManager = parameters;
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID id, AAX_CFieldIndex field)
{
    return add(id, field, nullptr);
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID id, AAX_CFieldIndex field,
                                                 const AAX_IPacketHandler& handler)
{
    // The handler is cloned so the entry owns its own copy, which lets the caller pass a
    // temporary.
    return add(id, field, std::unique_ptr<AAX_IPacketHandler>(handler.Clone()));
}

AAX_Result AAX_CPacketDispatcher::add(AAX_CParamID id, AAX_CFieldIndex field,
                                      std::unique_ptr<AAX_IPacketHandler> handler)
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    // A field that is already registered keeps its place in the list but takes the new id and
    // handler, and is flagged again.
    for (Entry& e : packets)
    {
        if (e.field == field)
        {
            e.id = id;
            e.handler = std::move(handler);
            e.dirty = true;
            return AAX_SUCCESS;
        }
    }
    Entry e;
    e.id = id;
    e.field = field;
    e.handler = std::move(handler);
    // A new Entry starts dirty, so its packet goes out on the next Dispatch.
    packets.push_back(std::move(e));
    return AAX_SUCCESS;
}

void AAX_CPacketDispatcher::SetDirty(AAX_CParamID id)
{
    if (!id)
        return;
    // This compares string contents and flags every field registered under this id.
    for (Entry& e : packets)
        if (e.id == id)
            e.dirty = true;
}

AAX_Result AAX_CPacketDispatcher::Dispatch()
{
    AAX_Result result = AAX_SUCCESS;
    for (Entry& e : packets)
    {
        if (!e.dirty)
            continue;
        AAX_CPacket packet(e.field);
        const AAX_Result r =
            e.handler ? e.handler->Call(e.id.c_str(), packet) : GenerateSingleValuePacket(e.id.c_str(), packet);
        // A failed entry stays dirty and is retried on the next call. The other entries still run,
        // and the last failure is the one returned.
        if (r != AAX_SUCCESS)
        {
            result = r;
            continue;
        }
        // The flag is cleared even without a controller, so a packet built before Initialize is
        // not sent later.
        e.dirty = false;
        if (hostController)
            hostController->PostPacket(e.field, packet.GetData(), packet.GetSize());
    }
    return result;
}

AAX_Result AAX_CPacketDispatcher::GenerateSingleValuePacket(AAX_CParamID id, AAX_CPacket& packet) const
{
    const AAX_IParameter* p = parameterManager ? parameterManager->GetParameterByID(id) : nullptr;
    if (!p)
        return AAX_ERROR_UNKNOWN_PARAMETER;
    if (p->IsBool())
    {
        bool value = false;
        // GetPtr sets the packet size: sizeof(int32_t) here and sizeof(float) below.
        p->GetValueAsBool(&value);
        *packet.GetPtr<int32_t>() = value ? 1 : 0;
    }
    else
    {
        float value = 0.0f;
        p->GetValueAsFloat(&value);
        *packet.GetPtr<float>() = value;
    }
    return AAX_SUCCESS;
}

const char* AAX_CPacketDispatcher::PacketIdForField(AAX_CFieldIndex field) const
{
    for (const Entry& e : packets)
        if (e.field == field)
            return e.id.c_str();
    return nullptr;
}
