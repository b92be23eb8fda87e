// The whole engine per host block: 48 kHz stereo, 64-frame blocks, the host playing at 120 bpm, all fourteen
// lanes open over the whole loop. Reports frames per second; the real-time factor is that over 48000.
#include "plugin/KwUniClient.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
VstTimeInfo benchTime;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&benchTime) : 0;
}

std::unique_ptr<KwUniClient> makeOpenInstance(float rate)
{
    benchTime = VstTimeInfo{};
    benchTime.tempo = 120.0;
    benchTime.flags = kVstTransportPlaying | kVstCyclePosValid;
    auto c = std::make_unique<KwUniClient>(benchHost, 0, 0);
    c->setSampleRate(rate);
    c->rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    KwFloatZoneHandler* range = c->loopRange->currentHandler();
    range->zoneStarts[0].store(0.0f);
    range->zoneEnds[0].store(31.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        KwFloatZoneHandler* handler = c->laneSteps(lane)->currentHandler();
        KwZone* zone = handler->createZone(0);
        zone->setRange(0, 31);
        if (!handler->addZone(zone))
            delete zone;
        c->lanes[lane].laneSwitch = 1.0f;
    }
    return c;
}

void fullChain(benchmark::State& state)
{
    constexpr float kRate = 48000.0f;
    constexpr int kBlock = 64;
    auto c = makeOpenInstance(kRate);
    std::vector<float> left(kBlock), right(kBlock);
    int phase = 0;
    const double beatsPerBlock = kBlock / static_cast<double>(c->systemInfo.samplesPerBeat);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i, ++phase)
        {
            left[i] = 0.5f * std::sin(0.0288f * static_cast<float>(phase % 10000));
            right[i] = 0.4f * std::sin(0.0431f * static_cast<float>(phase % 10000));
        }
        float* io[2] = {left.data(), right.data()};
        c->processReplacing(io, io, kBlock);
        benchTime.ppqPos += beatsPerBlock;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    int open = 0;
    for (const KwLane& lane : c->lanes)
        open += lane.level > 0.0f;
    state.counters["lanes_open"] = open;
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) / kRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(fullChain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
