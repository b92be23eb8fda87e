#pragma once

// What the effect benchmarks share: the audio context as the plug-in sets it up (64-frame control tick, 48 kHz,
// 120 bpm), the engine-like tick driver and the per-frame counter.
#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

constexpr int kBenchTickFrames = 64;

struct KwBenchContext
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};
    KwBenchContext()
    {
        info.setControlTick(kBenchTickFrames);
        info.setSampleRate(48000.0f);
        info.setTempo(120.0);
    }
};

// Items are stereo frames; "per_frame" is seconds per stereo frame, shown by the library with an SI prefix.
inline void kwCountFrames(benchmark::State& state, int framesPerIteration)
{
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * framesPerIteration),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Drives an effect as the engine does after its set-up (clear, prepare, activate): per tick perTick (when given),
// setMix(mix), update, then process on one tick of frames. The input is a fresh block of a two-tone sine each tick,
// so the effects never settle into silence.
inline void kwRunEffectTicks(benchmark::State& state, KwEffect& effect, const std::function<void(int)>& perTick,
                             float mix = 1.0f)
{
    std::vector<float> sourceLeft(kBenchTickFrames * 16), sourceRight(kBenchTickFrames * 16);
    for (size_t i = 0; i < sourceLeft.size(); ++i)
    {
        sourceLeft[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
        sourceRight[i] = 0.5f * std::sin(0.021f * static_cast<float>(i));
    }
    std::vector<float> left(kBenchTickFrames), right(kBenchTickFrames);
    effect.clear();
    effect.prepare();
    effect.activate();
    int tick = 0;
    for (auto _ : state)
    {
        const int offset = (tick & 15) * kBenchTickFrames;
        for (int i = 0; i < kBenchTickFrames; ++i)
        {
            left[i] = sourceLeft[offset + i];
            right[i] = sourceRight[offset + i];
        }
        if (perTick)
            perTick(tick);
        effect.setMix(mix);
        effect.update();
        effect.process(left.data(), right.data(), kBenchTickFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        ++tick;
    }
    kwCountFrames(state, kBenchTickFrames);
}
