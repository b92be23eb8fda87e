// The first render calls where the audio thread meets fresh state: right after an instance is created (every
// lane open, so the loop and stretch triggers unroll their history rings on the first block), right after a
// sample-rate change, and right after a state load. The time is that of the slowest of the first four blocks of
// 256 frames (the goal is under half a block's duration); beside it:
//   budget_us    duration of one block at the rate;
//   faults       minor page faults of the four blocks (the thread's own).
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 256;
constexpr int kFirstBlocks = 4;

VstTimeInfo benchTime;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&benchTime) : 0;
}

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

long threadFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Blocks
{
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    uint32_t noise = 1;
    double beatsPerBlock = 0.0;

    // One block of noise through the instance; its time in microseconds.
    double render(KwUniClient& c)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            left[i] = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
            right[i] = -left[i];
        }
        float* io[2] = {left.data(), right.data()};
        const auto t0 = std::chrono::steady_clock::now();
        c.processReplacing(io, io, kBlock);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        benchTime.ppqPos += kBlock / static_cast<double>(c.systemInfo().samplesPerBeat);
        return us;
    }

    // The slowest of the first blocks, and their page faults added to faults.
    double first(KwUniClient& c, double& faults)
    {
        const long before = threadFaults();
        double slowest = 0.0;
        for (int b = 0; b < kFirstBlocks; ++b)
            slowest = std::max(slowest, render(c));
        faults += static_cast<double>(threadFaults() - before);
        return slowest;
    }
};

enum Moment
{
    kAfterCreation,
    kAfterRateChange,
    kAfterStateLoad
};

void BM_FirstBlocks(benchmark::State& state)
{
    useScratchSettings();
    const float rate = static_cast<float>(state.range(0));
    const auto moment = static_cast<Moment>(state.range(1));
    double faults = 0.0;
    for (auto _ : state)
    {
        benchTime = VstTimeInfo{};
        benchTime.tempo = 120.0;
        benchTime.flags = kVstTransportPlaying | kVstCyclePosValid;
        // The first creation, rate change or state load of the iteration is prepared outside the timing.
        auto c = std::make_unique<KwUniClient>(benchHost, 0, 0);
        // A rate change comes from another rate than the one measured.
        const float startRate = rate == 48000.0f ? 44100.0f : 48000.0f;
        c->setSampleRate(moment == kAfterRateChange ? startRate : rate);
        applyEveryLaneProgram(*c);
        Blocks blocks;
        std::vector<uint8_t> saved;
        if (moment != kAfterCreation)
        {
            void* data = nullptr;
            const VstInt32 bytes = c->getChunk(&data);
            saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
            // Two bars: every ring has been written through once.
            for (int b = 0; b < static_cast<int>(4.0 * rate / kBlock); ++b)
                blocks.render(*c);
            if (moment == kAfterRateChange)
                c->setSampleRate(rate);
            else
                c->setChunk(saved.data(), static_cast<VstInt32>(saved.size()));
        }
        state.SetIterationTime(blocks.first(*c, faults) * 1e-6);
    }
    state.counters["budget_us"] = 1e6 * kBlock / rate;
    state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK(BM_FirstBlocks)
    ->ArgNames({"rate", "moment"})
    ->ArgsProduct({{44100, 192000}, {kAfterCreation, kAfterRateChange, kAfterStateLoad}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
