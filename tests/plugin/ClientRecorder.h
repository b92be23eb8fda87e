#pragma once

#include "plugin/KwUniClient.h"

#include <array>
#include <cstdint>
#include <memory>

// A plug-in object that notes every setParameter it receives, with the nesting depth, in a fixed array (so that
// noting allocates nothing and can run under an allocation guard).
struct KwRecordingClient : KwUniClient
{
    struct Call
    {
        int32_t index;
        float value;
        int depth;
    };
    static constexpr int kCapacity = 8192;

    static VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

    KwRecordingClient() : KwUniClient(silentHost, 0, 0) {}

    void setParameter(VstInt32 index, float value) override
    {
        if (recording && count < kCapacity)
            calls[static_cast<std::size_t>(count++)] = Call{index, value, depth};
        ++depth;
        KwUniClient::setParameter(index, value);
        --depth;
    }
    void startRecording()
    {
        count = 0;
        recording = true;
    }
    // Number of calls at `atDepth` for this engine index since recording started.
    int callsOf(int32_t index, int atDepth = -1) const
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (calls[static_cast<std::size_t>(i)].index == index &&
                (atDepth < 0 || calls[static_cast<std::size_t>(i)].depth == atDepth))
                ++n;
        return n;
    }

    std::array<Call, kCapacity> calls{};
    int count = 0;
    int depth = 0;
    bool recording = false;
};

inline std::unique_ptr<KwRecordingClient> makeRecordingClient()
{
    return std::make_unique<KwRecordingClient>();
}
