// The whole engine per host block, 48 kHz stereo, the host playing at 120 bpm: every lane open, the demo program
// and no lane open in blocks of 512 frames, and every lane open in blocks of 64. Reports ns per stereo frame and
// the real-time factor (frames per second over 48000) of each.
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
// One second of input, played round and round; long enough that the delays and the reverb never see a loop.
constexpr int kSourceFrames = 48000;

VstTimeInfo benchTime;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&benchTime) : 0;
}

enum class Program
{
    EveryLane,
    Demo,
    NoLane,
};

std::unique_ptr<KwUniClient> makeInstance(Program program)
{
    benchTime = VstTimeInfo{};
    benchTime.tempo = 120.0;
    benchTime.flags = kVstTransportPlaying | kVstCyclePosValid;
    auto c = std::make_unique<KwUniClient>(benchHost, 0, 0);
    c->setSampleRate(kRate);
    switch (program)
    {
    case Program::EveryLane:
        applyEveryLaneProgram(*c);
        break;
    case Program::Demo:
        applyDemoProgram(*c);
        break;
    case Program::NoLane:
        applyDemoSwitches(*c);
        break;
    }
    return c;
}

// Two tones a fifth apart with a little noise, so that no effect settles into silence.
void fillSource(std::vector<float>& left, std::vector<float>& right)
{
    left.resize(kSourceFrames);
    right.resize(kSourceFrames);
    uint32_t noise = 1;
    for (int i = 0; i < kSourceFrames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
        const float t = static_cast<float>(i) / kRate;
        left[i] = 0.5f * std::sin(6.2831853f * 220.0f * t) + 0.05f * n;
        right[i] = 0.4f * std::sin(6.2831853f * 330.0f * t) - 0.05f * n;
    }
}

void runEngine(benchmark::State& state, Program program, int block)
{
    auto c = makeInstance(program);
    std::vector<float> sourceLeft, sourceRight;
    fillSource(sourceLeft, sourceRight);
    std::vector<float> left(block), right(block);
    const double beatsPerBlock = block / static_cast<double>(c->systemInfo().samplesPerBeat);
    int offset = 0;
    for (auto _ : state)
    {
        if (offset + block > kSourceFrames)
            offset = 0;
        std::memcpy(left.data(), sourceLeft.data() + offset, sizeof(float) * block);
        std::memcpy(right.data(), sourceRight.data() + offset, sizeof(float) * block);
        offset += block;
        float* io[2] = {left.data(), right.data()};
        c->processReplacing(io, io, block);
        benchTime.ppqPos += beatsPerBlock;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void everyLaneOpen(benchmark::State& state)
{
    runEngine(state, Program::EveryLane, static_cast<int>(state.range(0)));
}

void demoProgram(benchmark::State& state)
{
    runEngine(state, Program::Demo, static_cast<int>(state.range(0)));
}

void noLaneOpen(benchmark::State& state)
{
    runEngine(state, Program::NoLane, static_cast<int>(state.range(0)));
}
} // namespace

BENCHMARK(everyLaneOpen)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(demoProgram)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(noLaneOpen)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
