// Per-sample (stereo frame) cost of the loop-family lane effects at 48 kHz, stereo, in 64-frame blocks (one control
// tick), driven as the engine drives them.
#include "bench/KwBenchSupport.h"
#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"

#include <benchmark/benchmark.h>

namespace
{
// Per tick the lane's gate changes every 256 ticks (a new zone about every third of a second).
void runEffect(benchmark::State& state, KwEffect& effect, int gateIndex)
{
    kwRunEffectTicks(state, effect, [&](int tick) { effect.setParameter(gateIndex, (tick >> 8) & 1 ? 2.0f : 1.0f); });
}

void BM_XLoop(benchmark::State& state)
{
    KwBenchContext c;
    KwLooperX2 effect(182, &c.info, nullptr);
    effect.setParameter(0, 0.3f);
    effect.setParameter(1, 0.7f);
    effect.setParameter(3, 0.6f);
    runEffect(state, effect, 4);
}

void BM_Loop(benchmark::State& state)
{
    KwBenchContext c;
    KwLooperX effect(176, &c.info, nullptr);
    effect.setParameter(0, 0.5f);
    effect.setParameter(1, 0.8f);
    effect.setParameter(2, 0.3f);
    effect.setParameter(3, 0.7f);
    runEffect(state, effect, 4);
}

void BM_ScratchLoop(benchmark::State& state)
{
    KwBenchContext c;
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
    KwBenchContext c;
    KwReverserX effect(181, &c.info, nullptr);
    effect.setParameter(0, 0.6f);
    effect.setParameter(1, 0.4f);
    effect.setParameter(2, 0.8f);
    runEffect(state, effect, 3);
}

void BM_Stretch(benchmark::State& state)
{
    KwBenchContext c;
    KwBeatStretcher effect(177, &c.info, nullptr);
    effect.setParameter(0, 0.5f);
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.3f);
    runEffect(state, effect, 3);
}
// A closed lane as the engine leaves it: the gate latched (never released), the mix at 0.
void runClosed(benchmark::State& state, KwEffect& effect, int gateIndex)
{
    effect.setParameter(gateIndex, 1.0f);
    kwRunEffectTicks(
        state, effect, [&](int) { effect.setMix(0.0f); }, 0.0f);
}

void BM_ScratchLoopClosed(benchmark::State& state)
{
    KwBenchContext c;
    KwScratchLooper effect(184, &c.info, nullptr);
    effect.setParameter(0, 0.6f);
    runClosed(state, effect, 5);
}

void BM_StretchClosed(benchmark::State& state)
{
    KwBenchContext c;
    KwBeatStretcher effect(177, &c.info, nullptr);
    effect.setParameter(0, 0.5f);
    runClosed(state, effect, 3);
}
} // namespace

BENCHMARK(BM_XLoop);
BENCHMARK(BM_Loop);
BENCHMARK(BM_ScratchLoop);
BENCHMARK(BM_Reverse);
BENCHMARK(BM_Stretch);
BENCHMARK(BM_ScratchLoopClosed);
BENCHMARK(BM_StretchClosed);
