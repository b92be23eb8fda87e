// Instance memory and creation as a host does it (construction, then setSampleRate) at 44.1, 48, 96 and 192 kHz.
// The large state blocks (loop captures, history rings, delay lines: sized for the slowest tempo) are page
// mappings that take memory only where they are written, so three figures tell what an instance costs:
//   heap_MiB      heap the instance holds (mallinfo2 around creation);
//   reserved_MiB  address space of its page-mapped state blocks (what the slowest tempo may fill);
//   resident_MiB  memory the process gained (resident set), right after creation, and in the playing cases
//                 after every lane has run at 120 bpm or at the slowest tempo (45 bpm) long enough to fill its
//                 rings (eight bars of the slowest tempo).
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
VstTimeInfo benchTime;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&benchTime) : 0;
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Resident set of the process, from /proc/self/statm.
double residentBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0.0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0.0;
}

double reservedBytes(const KwUniClient& c)
{
    double bytes = 0.0;
    for (const KwStateBufferRecord& r : c.stateBuffers())
        if (r.pages)
            bytes += static_cast<double>(KwPageBlock::mappedBytes(static_cast<std::size_t>(r.bytes)));
    return bytes;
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
    auto c = std::make_unique<KwUniClient>(benchHost, 0, 0);
    c->setSampleRate(rate);
    return c;
}

void BM_InstanceCreate(benchmark::State& state)
{
    useScratchSettings();
    benchTime = VstTimeInfo{};
    const float rate = static_cast<float>(state.range(0));
    // One instance stays alive so that process-wide tables built on first use are not counted per instance.
    auto first = createInstance(rate);
    double heap = 0.0, resident = 0.0, reserved = 0.0;
    for (auto _ : state)
    {
        const std::size_t heapBefore = heapInUse();
        const double residentBefore = residentBytes();
        auto c = createInstance(rate);
        heap = static_cast<double>(heapInUse() - heapBefore);
        resident = residentBytes() - residentBefore;
        benchmark::DoNotOptimize(c.get());
        state.PauseTiming();
        reserved = reservedBytes(*c);
        c.reset();
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = mib(heap);
    state.counters["reserved_MiB"] = mib(reserved);
    state.counters["resident_MiB"] = mib(resident);
}

// Every lane open, played at a tempo until the slowest rings have wrapped: the memory an instance settles at.
void BM_InstancePlaying(benchmark::State& state)
{
    useScratchSettings();
    constexpr float kRate = 48000.0f;
    constexpr int kBlock = 512;
    const double tempo = static_cast<double>(state.range(0));
    // Eight bars at the slowest tempo: every capture and ring has been written through.
    const int blocks = static_cast<int>(8.0 * 4.0 * 60.0 / 45.0 * kRate / kBlock);
    auto first = createInstance(kRate);
    std::vector<float> left(kBlock), right(kBlock);
    double resident = 0.0, reserved = 0.0;
    for (auto _ : state)
    {
        benchTime = VstTimeInfo{};
        benchTime.tempo = tempo;
        benchTime.flags = kVstTransportPlaying | kVstCyclePosValid;
        const double residentBefore = residentBytes();
        auto c = createInstance(kRate);
        applyEveryLaneProgram(*c);
        const double beatsPerBlock = kBlock / static_cast<double>(c->systemInfo().samplesPerBeat);
        uint32_t noise = 1;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                left[i] = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
                right[i] = -left[i];
            }
            float* io[2] = {left.data(), right.data()};
            c->processReplacing(io, io, kBlock);
            benchTime.ppqPos += beatsPerBlock;
        }
        resident = residentBytes() - residentBefore;
        reserved = reservedBytes(*c);
        c.reset();
    }
    state.counters["resident_MiB"] = mib(resident);
    state.counters["reserved_MiB"] = mib(reserved);
}
} // namespace

BENCHMARK(BM_InstanceCreate)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancePlaying)->Arg(120)->Arg(45)->Iterations(1)->Unit(benchmark::kMillisecond);
