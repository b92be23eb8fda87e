// Per-sample (stereo frame) cost of the loop-family lane effects at 48 kHz, stereo, in 64-frame blocks (one control
// tick), driven as the engine drives them.
#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int kFrames = 64;

struct Context
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};
    Context()
    {
        info.setControlTick(kFrames);
        info.setSampleRate(48000.0f);
        info.setTempo(120.0);
    }
};

// Per tick: the lane's gate (a new zone every 256 ticks, about a third of a second), setMix, update, then process
// on one tick of a sine that never settles.
void runEffect(benchmark::State& state, KwEffect& effect, int gateIndex)
{
    std::vector<float> sourceLeft(kFrames * 16), sourceRight(kFrames * 16);
    for (size_t i = 0; i < sourceLeft.size(); ++i)
    {
        sourceLeft[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
        sourceRight[i] = 0.5f * std::sin(0.021f * static_cast<float>(i));
    }
    std::vector<float> left(kFrames), right(kFrames);
    effect.clear();
    effect.prepare();
    effect.activate();
    int tick = 0;
    for (auto _ : state)
    {
        const int offset = (tick & 15) * kFrames;
        for (int i = 0; i < kFrames; ++i)
        {
            left[i] = sourceLeft[offset + i];
            right[i] = sourceRight[offset + i];
        }
        effect.setParameter(gateIndex, (tick >> 8) & 1 ? 2.0f : 1.0f);
        effect.setMix(1.0f);
        effect.update();
        effect.process(left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        ++tick;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Seconds per stereo frame (printed with an SI prefix, "n" for nanoseconds).
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_XLoop(benchmark::State& state)
{
    Context c;
    KwLooperX2 effect(182, &c.info, nullptr);
    effect.setParameter(0, 0.3f);
    effect.setParameter(1, 0.7f);
    effect.setParameter(3, 0.6f);
    runEffect(state, effect, 4);
}

void BM_Loop(benchmark::State& state)
{
    Context c;
    KwLooperX effect(176, &c.info, nullptr);
    effect.setParameter(0, 0.5f);
    effect.setParameter(1, 0.8f);
    effect.setParameter(2, 0.3f);
    effect.setParameter(3, 0.7f);
    runEffect(state, effect, 4);
}

void BM_ScratchLoop(benchmark::State& state)
{
    Context c;
    KwScratchLooper effect(184, &c.info, nullptr);
    effect.setParameter(0, 0.6f);
    effect.setParameter(1, 0.7f);
    effect.setParameter(2, 0.3f);
    effect.setParameter(3, 0.4f);
    effect.setParameter(4, 0.8f);
    runEffect(state, effect, 5);
}

void BM_Reverse(benchmark::State& state)
{
    Context c;
    KwReverserX effect(181, &c.info, nullptr);
    effect.setParameter(0, 0.6f);
    effect.setParameter(1, 0.4f);
    effect.setParameter(2, 0.8f);
    runEffect(state, effect, 3);
}

void BM_Stretch(benchmark::State& state)
{
    Context c;
    KwBeatStretcher effect(177, &c.info, nullptr);
    effect.setParameter(0, 0.5f);
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.3f);
    runEffect(state, effect, 3);
}
} // namespace

BENCHMARK(BM_XLoop);
BENCHMARK(BM_Loop);
BENCHMARK(BM_ScratchLoop);
BENCHMARK(BM_Reverse);
BENCHMARK(BM_Stretch);
