#pragma once

#include "platform/aax/AAX.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class AAX_IController;
class AAX_CParameterManager;

// The data of one packet on its way into an algorithm context field.
class AAX_CPacket
{
  public:
    static constexpr uint32_t kMaxSize = 16;

    explicit AAX_CPacket(AAX_CFieldIndex field = 0) : fieldIndex(field) {}
    AAX_CFieldIndex GetID() const { return fieldIndex; }
    uint32_t GetSize() const { return dataSize; }
    const void* GetData() const { return data; }
    // Sets the data size to sizeof(T) and answers the place to write it.
    template <typename T> T* GetPtr()
    {
        static_assert(sizeof(T) <= kMaxSize);
        dataSize = sizeof(T);
        return reinterpret_cast<T*>(data);
    }

  private:
    AAX_CFieldIndex fieldIndex;
    uint32_t dataSize = 0;
    alignas(8) unsigned char data[kMaxSize] = {};
};

class AAX_IPacketHandler
{
  public:
    virtual ~AAX_IPacketHandler() = default;
    virtual AAX_IPacketHandler* Clone() const = 0;
    virtual AAX_Result Call(AAX_CParamID id, AAX_CPacket& packet) const = 0;
};

// Calls a member generator of the effect object.
template <typename T> class AAX_CPacketHandler : public AAX_IPacketHandler
{
  public:
    using Generator = AAX_Result (T::*)(AAX_CPacket&);
    AAX_CPacketHandler(T* object, Generator generator) : owner(object), method(generator) {}
    AAX_CPacketHandler* Clone() const override { return new AAX_CPacketHandler(*this); }
    AAX_Result Call(AAX_CParamID, AAX_CPacket& packet) const override { return (owner->*method)(packet); }

  private:
    T* owner;
    Generator method;
};

// Keeps one packet per context field, keyed by a parameter identifier. A registered packet is dirty at once;
// a parameter change marks its packets dirty; Dispatch generates every dirty packet and posts it to the host.
class AAX_CPacketDispatcher
{
  public:
    AAX_CPacketDispatcher() = default;
    AAX_CPacketDispatcher(const AAX_CPacketDispatcher&) = delete;
    AAX_CPacketDispatcher& operator=(const AAX_CPacketDispatcher&) = delete;

    void Initialize(AAX_IController* controller, const AAX_CParameterManager* parameters);
    // The SDK's single-value packet: the parameter's value, as int32 for a bool parameter, else as float.
    AAX_Result RegisterPacket(AAX_CParamID id, AAX_CFieldIndex field);
    AAX_Result RegisterPacket(AAX_CParamID id, AAX_CFieldIndex field, const AAX_IPacketHandler& handler);
    template <typename T>
    AAX_Result RegisterPacket(AAX_CParamID id, AAX_CFieldIndex field, T* object,
                              typename AAX_CPacketHandler<T>::Generator generator)
    {
        return RegisterPacket(id, field, AAX_CPacketHandler<T>(object, generator));
    }
    void SetDirty(AAX_CParamID id);
    // host thread
    AAX_Result Dispatch();
    AAX_Result GenerateSingleValuePacket(AAX_CParamID id, AAX_CPacket& packet) const;

    int32_t NumPackets() const { return static_cast<int32_t>(packets.size()); }
    // The identifier registered for a field, or null.
    const char* PacketIdForField(AAX_CFieldIndex field) const;

  private:
    struct Entry
    {
        std::string id;
        AAX_CFieldIndex field = 0;
        std::unique_ptr<AAX_IPacketHandler> handler; // null: single-value packet
        bool dirty = true;
    };
    AAX_Result add(AAX_CParamID id, AAX_CFieldIndex field, std::unique_ptr<AAX_IPacketHandler> handler);

    AAX_IController* hostController = nullptr;
    const AAX_CParameterManager* parameterManager = nullptr;
    std::vector<Entry> packets;
};
