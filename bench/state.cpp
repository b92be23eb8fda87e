// State save and load in-process, as the host calls them: getChunk of the demo program's whole state, and setChunk
// of those bytes into a second instance, which holds its audio thread for the apply. A load refills the effects'
// state blocks; the large ones (19 MiB of page mappings at 48 kHz) only when audio has run since the last refill,
// and then by giving back the pages audio wrote. The load is measured both with the instance idle (as at project
// load) and with a block of audio before each load (untimed).
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KwUniClient> makeDemo()
{
    auto c = std::make_unique<KwUniClient>(quietHost, 0, 0);
    c->setSampleRate(48000.0f);
    applyDemoProgram(*c);
    return c;
}

void stateSave(benchmark::State& state)
{
    auto c = makeDemo();
    int64_t bytes = 0;
    for (auto _ : state)
    {
        void* data = nullptr;
        bytes = c->getChunk(&data);
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void stateLoad(benchmark::State& state, bool audioBetween)
{
    auto source = makeDemo();
    void* data = nullptr;
    const VstInt32 size = source->getChunk(&data);
    const auto* first = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(first, first + size);
    auto c = std::make_unique<KwUniClient>(quietHost, 0, 0);
    c->setSampleRate(48000.0f);
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    for (auto _ : state)
    {
        if (audioBetween)
        {
            state.PauseTiming();
            float* io[2] = {left.data(), right.data()};
            c->processReplacing(io, io, 512);
            state.ResumeTiming();
        }
        c->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void stateLoadIdle(benchmark::State& state)
{
    stateLoad(state, false);
}

void stateLoadAfterAudio(benchmark::State& state)
{
    stateLoad(state, true);
}
} // namespace

BENCHMARK(stateSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(stateLoadIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(stateLoadAfterAudio)->Unit(benchmark::kMicrosecond);
