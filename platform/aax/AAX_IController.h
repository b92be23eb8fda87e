#pragma once

#include "platform/aax/AAX.h"

// What the host offers an effect instance: its sample rate, automation requests and the delivery of data
// packets into the instance's algorithm context. Implemented by the host.
class AAX_IController
{
  public:
    virtual ~AAX_IController() = default;
    // any host thread
    virtual AAX_Result GetSampleRate(AAX_CSampleRate* rate) const = 0;
    // any host thread: the plug-in asks the host to set a parameter; the host answers through
    // UpdateParameterNormalizedValue, now or later
    virtual AAX_Result PostSetValueRequest(AAX_CParamID id, double normalized) = 0;
    // UI thread: edit gestures
    virtual AAX_Result PostTouchRequest(AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID id) = 0;
    // host thread: copies size bytes into the context field
    virtual AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) = 0;
};

// The host's transport. Implemented by the host.
class AAX_ITransport
{
  public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentTempo(double* bpm) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* playing) const = 0;
    virtual AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
    virtual AAX_Result GetCurrentTickPosition(int64_t* ticks) const = 0;
    virtual AAX_Result GetTicksPerQuarter(uint32_t* ticks) const = 0;
    virtual AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* startTick, int64_t* endTick) const = 0;
};

// One MIDI message of a block: frame offset, byte count, up to four bytes.
struct AAX_CMidiPacket
{
    uint32_t mTimestamp = 0;
    uint32_t mLength = 0;
    uint8_t mData[4] = {};
    bool mIsImmediate = false;
};
static_assert(sizeof(AAX_CMidiPacket) == 16);

struct AAX_CMidiStream
{
    uint32_t mBufferSize = 0;
    AAX_CMidiPacket* mBuffer = nullptr;
};

class AAX_IMIDINode
{
  public:
    virtual ~AAX_IMIDINode() = default;
    // audio thread
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
};

// The host window that holds an effect's view.
class AAX_IViewContainer
{
  public:
    virtual ~AAX_IViewContainer() = default;
    virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
    // The host's native window that holds the view (a HWND of the window stand-in); null when there is none.
    virtual void* GetPtr() { return nullptr; }
};
