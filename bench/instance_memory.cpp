// Instance creation as a host does it (construction, then setSampleRate) at 44.1, 48, 96 and 192 kHz: the time it
// takes, and the heap an instance holds afterwards ("bytes", from mallinfo2 around creation).
#include "plugin/KwUniClient.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The settings store must not touch the user's own file.
void useScratchSettings()
{
    static const std::string path = []
    {
        std::string p = "/tmp/stepweave-bench-settings-" + std::to_string(::getpid());
        ::setenv("STEPWEAVE_SETTINGS", p.c_str(), 1);
        return p;
    }();
    benchmark::DoNotOptimize(path.data());
}

std::unique_ptr<KwUniClient> createInstance(float rate)
{
    auto c = std::make_unique<KwUniClient>(nullptr, 0, 0);
    c->setSampleRate(rate);
    return c;
}

void BM_InstanceCreate(benchmark::State& state)
{
    useScratchSettings();
    const float rate = static_cast<float>(state.range(0));
    // One instance stays alive so that process-wide tables built on first use are not counted per instance.
    auto first = createInstance(rate);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const std::size_t before = heapInUse();
        auto c = createInstance(rate);
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize(c.get());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK(BM_InstanceCreate)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
