#pragma once

#include "plugin/KwUniClient.h"

#include <memory>
#include <utility>
#include <vector>

// A host whose transport the test sets: audioMasterGetTime answers `hostTime`, or null while `hostHasTime` is
// false. One host per process is enough: the tests run one after the other.
inline VstTimeInfo hostTime;
inline bool hostHasTime = true;

inline VstIntPtr clockHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterGetTime)
        return hostHasTime ? reinterpret_cast<VstIntPtr>(&hostTime) : 0;
    return 0;
}

inline void hostStopped()
{
    hostTime = VstTimeInfo{};
    hostTime.tempo = 120.0;
    hostTime.flags = kVstCyclePosValid;
    hostHasTime = true;
}

inline void hostPlays(double ppq, double tempo = 120.0)
{
    hostStopped();
    hostTime.ppqPos = ppq;
    hostTime.tempo = tempo;
    hostTime.flags = kVstCyclePosValid | kVstTransportPlaying;
}

// Records what the engine asks of an effect; passes audio through untouched.
class ProbeEffect : public KwEffect
{
  public:
    explicit ProbeEffect(KwSystemInfo* info) : KwEffect(1, 8, info, nullptr)
    {
        blocks.reserve(4096);
        parameters.reserve(4096);
    }
    void process(float*, float*, int frames) override { blocks.push_back(frames); }
    void setParameter(int index, float value) override
    {
        parameters.emplace_back(index, value);
        last[index & 7] = value;
    }
    void update() override { ++updates; }
    void setMix(float m) override
    {
        mix = m;
        ++mixes;
    }

    std::vector<int> blocks;
    std::vector<std::pair<int, float>> parameters;
    float last[8] = {};
    float mix = -1.0f;
    int updates = 0;
    int mixes = 0;
};

// Puts a probe in place of a lane's effect (or its alternative) and gives the original back at the end.
class ProbeSwap
{
  public:
    ProbeSwap(KwUniClient& c, int lane, bool alternative = false)
        : slot(alternative ? c.lanes()[lane].altEffect : c.lanes()[lane].effect)
    {
        auto fresh = std::make_unique<ProbeEffect>(&c.systemInfo());
        probe = fresh.get();
        original = std::move(slot);
        slot = std::move(fresh);
    }
    ~ProbeSwap() { slot = std::move(original); }
    ProbeSwap(const ProbeSwap&) = delete;
    ProbeSwap& operator=(const ProbeSwap&) = delete;

    ProbeEffect* probe = nullptr;

  private:
    std::unique_ptr<KwEffect>& slot;
    std::unique_ptr<KwEffect> original;
};

// Adds a zone over steps first..last to the playing pattern of a lane (or of the loop range when lane is -1).
inline void addZone(KwUniClient& c, int lane, int first, int last)
{
    KwZoneHandlerContainer* steps = lane < 0 ? c.transport().loopRange() : c.laneSteps(lane);
    KwFloatZoneHandler* handler = steps->currentHandler();
    KwZone* zone = handler->createZone(0);
    zone->setRange(first, last);
    if (!handler->addZone(zone))
        delete zone;
}

// Sets the loop range's first zone as the engine reads it.
inline void setLoopRange(KwUniClient& c, float first, float last)
{
    KwFloatZoneHandler* handler = c.transport().loopRange()->currentHandler();
    handler->zoneStarts[0].store(first);
    handler->zoneEnds[0].store(last);
}

// Runs `frames` frames of a constant input through the block process in host blocks of `block` frames, moving
// the host's song position on while it plays.
inline std::vector<float> runFrames(KwUniClient& c, int frames, int block, float input = 0.0f)
{
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(frames));
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    for (int done = 0; done < frames; done += block)
    {
        const int n = frames - done < block ? frames - done : block;
        for (int i = 0; i < n; ++i)
            left[i] = right[i] = input;
        float* io[2] = {left.data(), right.data()};
        c.processReplacing(io, io, n);
        // The host's clock moves on with the audio.
        if (hostTime.flags & kVstTransportPlaying)
            hostTime.ppqPos += static_cast<double>(n) / static_cast<double>(c.systemInfo().samplesPerBeat);
        out.insert(out.end(), left.begin(), left.begin() + n);
    }
    return out;
}
