#pragma once

#include "aax/KwAAXWrapper.h"
#include "aax/KwInstanceTable.h"
#include "tests/aax/KwTestPlugin.h"

#include <cstring>
#include <string>
#include <vector>

// The host side of the adapter's tests: a controller whose automation answers at once, a transport and a MIDI
// node the test sets, and the context fields the packets fill.
class TestController : public AAX_IController
{
  public:
    // Returned by GetSampleRate unless failSampleRate is set, in which case the call fails and
    // writes nothing.
    double sampleRate = 48000.0;
    bool failSampleRate = false;
    AAX_CEffectParameters* effect = nullptr;
    std::vector<std::string> touched;
    std::vector<std::string> released;
    std::vector<std::pair<std::string, double>> setRequests;
    int32_t bypassWord = 0;
    KwAAXWrapperParameters* effectAddress = nullptr;
    int packetsPosted = 0;

    AAX_Result GetSampleRate(AAX_CSampleRate* rate) const override
    {
        if (failSampleRate)
            return AAX_ERROR_NOT_IMPLEMENTED;
        *rate = sampleRate;
        return AAX_SUCCESS;
    }
    // Set: the host refuses every set-value request, as one does for a parameter it is not ready for.
    bool refuseSetValue = false;
    // Each request is logged, even a refused one. When effect is set, the value goes straight back
    // into the adapter as a delegate update. This is how automation from the plug-in comes round
    // to the plug-in again within the same call.
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override
    {
        setRequests.emplace_back(id, value);
        if (refuseSetValue)
            return AAX_ERROR_INVALID_ARGUMENT;
        return effect ? effect->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Delegate) : AAX_SUCCESS;
    }
    AAX_Result PostTouchRequest(AAX_CParamID id) override
    {
        touched.emplace_back(id);
        return AAX_SUCCESS;
    }
    AAX_Result PostReleaseRequest(AAX_CParamID id) override
    {
        released.emplace_back(id);
        return AAX_SUCCESS;
    }
    // Only a 4-byte bypass packet and a pointer-sized effect packet are copied out. Any other
    // packet is only counted.
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) override
    {
        ++packetsPosted;
        if (field == kFieldBypass && size == 4)
            std::memcpy(&bypassWord, data, 4);
        if (field == kFieldEffect && size == sizeof(void*))
            std::memcpy(&effectAddress, data, sizeof(void*));
        return AAX_SUCCESS;
    }
};

class TestTransport : public AAX_ITransport
{
  public:
    // When set, every transport query returns -1 and leaves its output arguments untouched.
    bool fail = false;
    double tempo = 120.0;
    bool playing = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    int64_t tick = 0;
    // Ticks per quarter note, as reported to the adapter. Tests set it to 0 to exercise the
    // adapter's fallback.
    uint32_t ticksPerQuarter = 960000;
    bool looping = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;

    AAX_Result GetCurrentTempo(double* v) const override { return fail ? -1 : (*v = tempo, AAX_SUCCESS); }
    AAX_Result IsTransportPlaying(bool* v) const override { return fail ? -1 : (*v = playing, AAX_SUCCESS); }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override
    {
        if (fail)
            return -1;
        *n = numerator;
        *d = denominator;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentTickPosition(int64_t* v) const override { return fail ? -1 : (*v = tick, AAX_SUCCESS); }
    AAX_Result GetTicksPerQuarter(uint32_t* v) const override
    {
        return fail ? -1 : (*v = ticksPerQuarter, AAX_SUCCESS);
    }
    AAX_Result GetCurrentLoopPosition(bool* l, int64_t* s, int64_t* e) const override
    {
        if (fail)
            return -1;
        *l = looping;
        *s = loopStart;
        *e = loopEnd;
        return AAX_SUCCESS;
    }
};

class TestMidiNode : public AAX_IMIDINode
{
  public:
    AAX_CMidiStream stream;
    bool noStream = false;
    // noStream simulates a node that has no buffer to give.
    AAX_CMidiStream* GetNodeBuffer() override { return noStream ? nullptr : &stream; }
};

// The plug-in that adapters built on this thread get: the test plug-in unless the thread asks for another. The
// adapter's factory is process-wide, so threads that need different plug-ins at once choose here.
inline thread_local KwPluginFactoryProc threadPluginFactory = &createTestPlugin;
// Matches the factory signature passed to setPluginFactory, and forwards to whatever this thread
// has selected.
inline AudioEffectX* createThreadPlugin(audioMasterCallback cb)
{
    return threadPluginFactory(cb);
}

// One created and initialised instance with its host objects and an algorithm context.
struct TestInstance
{
    TestController controller;
    TestTransport transport;
    TestMidiNode midi;
    KwAAXWrapperParameters* adapter = nullptr;
    std::vector<AAX_CMidiPacket> packets;
    float* inputs[2] = {};
    float* outputs[2] = {};
    int32_t frames = 0;
    KwAAXContext context{};

    // The factory hook is set again on every construction so that this thread's thread_local
    // choice is the one create() uses. The host objects are members declared before adapter, so
    // they are still alive when the destructor's body runs Uninitialize and Release.
    explicit TestInstance(bool initialise = true, bool withTransport = true)
    {
        setPluginFactory(&createThreadPlugin);
        adapter = static_cast<KwAAXWrapperParameters*>(KwAAXWrapperParameters::create());
        controller.effect = adapter;
        if (initialise)
        {
            adapter->Initialize(&controller, withTransport ? &transport : nullptr);
            // Run once here so that the bypass and effect packets are already posted before a test
            // renders.
            adapter->GenerateCoefficients();
        }
        context.bypass = &controller.bypassWord;
        context.inputs = inputs;
        context.outputs = outputs;
        context.bufferLength = &frames;
        context.midiIn = &midi;
        // The render path reads the bypass and the adapter pointer from the controller fields that
        // PostPacket fills.
        context.effect = &controller.effectAddress;
    }
    ~TestInstance()
    {
        if (adapter)
        {
            adapter->Uninitialize();
            adapter->Release();
        }
    }
    TestInstance(const TestInstance&) = delete;
    TestInstance& operator=(const TestInstance&) = delete;

    // Only valid while the adapter still holds a plug-in, meaning before Uninitialize.
    KwTestPlugin& plugin() { return *static_cast<KwTestPlugin*>(adapter->getPlugin()); }
    // The list is copied into this object and the stream points at the copy, so the caller's
    // vector may go away. An empty list gives a null buffer with size 0.
    void setPackets(const std::vector<AAX_CMidiPacket>& list)
    {
        packets = list;
        midi.stream.mBuffer = packets.empty() ? nullptr : packets.data();
        midi.stream.mBufferSize = static_cast<uint32_t>(packets.size());
    }
    // In mono, the second input and output channels are set to null, so a mono render never sees
    // stale stereo pointers.
    void render(bool mono, float** in, float** out, int32_t n)
    {
        inputs[0] = in[0];
        inputs[1] = mono ? nullptr : in[1];
        outputs[0] = out[0];
        outputs[1] = mono ? nullptr : out[1];
        frames = n;
        void* contexts[1] = {&context};
        (mono ? renderAudioMono : renderAudioStereo)(contexts, contexts + 1);
    }
};
