// Per-frame cost of the tone-family lane effects at 48 kHz, stereo, in 64-frame control ticks: each iteration is
// one tick (update, then process of 64 frames), the way the engine drives them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench/KwBenchSupport.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwLevelDelay.h"
#include "framework/dsp/KwReverb2.h"
#include "framework/dsp/KwTapeFingerX.h"
#include "framework/dsp/KwTonalDelay.h"
#include "framework/dsp/KwVinyl.h"
#include "framework/dsp/KwYIPClassic.h"
#include "framework/dsp/KwYIPFilter.h"

namespace
{
// Every buffer and every process call below uses kTick frames, and kwCountFrames is given the same
// count, so each timed iteration is one tick's worth of frames.
constexpr int kTick = kBenchTickFrames;

// every1024 runs once per 1024 ticks outside the timed region's hot path (a counter test per tick).
void runEffect(benchmark::State& state, const std::function<KwEffect*(KwSystemInfo*)>& make,
               const std::function<void(KwEffect&)>& setup,
               const std::function<void(KwEffect&, unsigned)>& every1024 = nullptr)
{
    KwBenchContext rig;
    // The effect is prepared and set to full mix before the setup callback sets its parameters;
    // all of this runs before the timed loop, so none of it is measured.
    std::unique_ptr<KwEffect> effect(make(&rig.info));
    effect->prepare();
    effect->setMix(1.0f);
    if (setup)
        setup(*effect);
    // The input is worked out once: computing sines per frame would cost as much as some effects.
    constexpr int kSourceTicks = 64;
    // The source holds 64 ticks of input, laid end to end.
    std::vector<float> sourceLeft(kTick * kSourceTicks), sourceRight(kTick * kSourceTicks);
    float phase = 0.0f;
    for (size_t i = 0; i < sourceLeft.size(); ++i)
    {
        // The phase moves 0.0137 rad per frame and wraps at 2π. At 48 kHz this is a tone of about
        // 0.0137 × 48000 / 6.2832 ≈ 105 Hz.
        phase += 0.0137f;
        if (phase > 6.2831855f)
            phase -= 6.2831855f;
        // Sine on the left and cosine on the right, both at 0.3, give two channels a quarter cycle
        // apart.
        sourceLeft[i] = 0.3f * std::sin(phase);
        sourceRight[i] = 0.3f * std::cos(phase);
    }
    std::vector<float> left(kTick), right(kTick);
    unsigned ticks = 0;
    for (auto _ : state)
    {
        // When every1024 is given, ticks advances once per iteration and the callback fires at
        // ticks 1024, 2048 and so on, receiving ticks >> 10 (1, 2, ...).
        if (every1024 && (++ticks & 1023u) == 0)
            every1024(*effect, ticks >> 10);
        // The tick count picks one of the 64 source slices. For example, ticks 65 gives slice 1,
        // which starts at frame kTick.
        const size_t offset = (ticks % kSourceTicks) * kTick;
        // Fresh copies each tick keep the source unchanged, whatever process writes into left and
        // right.
        std::copy(sourceLeft.begin() + offset, sourceLeft.begin() + offset + kTick, left.begin());
        std::copy(sourceRight.begin() + offset, sourceRight.begin() + offset + kTick, right.begin());
        // Mix is applied again every tick, before update and process, so that call is part of each
        // measured tick.
        effect->setMix(1.0f);
        effect->update();
        effect->process(left.data(), right.data(), kTick);
        // Marking both outputs as used keeps the compiler from dropping the processing whose
        // results are never read.
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    kwCountFrames(state, kTick);
}

void BM_Delay(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(189, i); },
        [](KwEffect& e) { e.setParameter(2, 0.6f); });
}
void BM_Reverb(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(191, i); },
        [](KwEffect& e) { e.setParameter(5, 0.5f); });
}
// This matches BM_Reverb except for parameter 4, so the gap between the two results is the cost of
// that one setting.
void BM_ReverbCutoff(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(191, i); },
        [](KwEffect& e)
        {
            e.setParameter(5, 0.5f);
            e.setParameter(4, 0.3f);
        });
}
void BM_TonalDelay(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(188, i); },
        [](KwEffect& e)
        {
            // The option, then four parameters, are set before activate, which is called last.
            e.setOption(-1, 1);
            e.setParameter(0, 0.5f);
            e.setParameter(1, 0.8f);
            e.setParameter(3, 0.2f);
            e.setParameter(4, 0.8f);
            e.activate();
        });
}
// There is no setup callback, so the effect runs with the state prepare leaves it in, at full mix.
void BM_Vinyl(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwVinyl(190, i, nullptr); }, nullptr);
}
// The gate starts at 1, and callback n sets n % 7 + 1: n = 1 gives 2, n = 6 gives 7, and n = 7
// gives 1. Each new value therefore differs from the one before it.
void BM_TapeStop(benchmark::State& s)
{
    // "Time" 0: a two-second stop at 120 bpm (1500 ticks); a new gate value every 1024 ticks restarts the tape
    // before it stops, so the measurement covers the running tape.
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(180, i, nullptr); },
        [](KwEffect& e) { e.setParameter(2, 1.0f); },
        [](KwEffect& e, unsigned n) { e.setParameter(2, static_cast<float>(n % 7 + 1)); });
}
// Parameters 0 and 1 are the same in every filter case; only type and bank, captured by value,
// change between the benchmarks below.
void filterBench(benchmark::State& s, float type, float bank)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwYIPFilter(179, i); },
        [type, bank](KwEffect& e)
        {
            e.setParameter(0, 0.5f);
            e.setParameter(1, 0.6f);
            e.setParameter(2, type);
            e.setParameter(3, bank);
        });
}
void BM_FilterPlain24HighPass(benchmark::State& s)
{
    filterBench(s, 0.1f, 0.0f);
}
void BM_FilterPlainComb(benchmark::State& s)
{
    filterBench(s, 0.6f, 0.0f);
}
void BM_FilterPlainSampleHold(benchmark::State& s)
{
    filterBench(s, 0.9f, 0.0f);
}
void BM_FilterFormant24(benchmark::State& s)
{
    filterBench(s, 0.3f, 1.0f);
}
// The two comb benchmarks share type 0.6 and differ only in bank, 0 against 1.
void BM_FilterFormantComb(benchmark::State& s)
{
    filterBench(s, 0.6f, 1.0f);
}
void BM_MorphingFilter(benchmark::State& s)
{
    runEffect(
        s, [](KwSystemInfo* i) -> KwEffect* { return new KwYIPClassic(7, i, nullptr); },
        [](KwEffect& e)
        {
            e.setParameter(0, 0.6f);
            e.setParameter(1, 0.3f);
            e.setParameter(2, 0.5f);
        });
}
} // namespace

// The benchmarks are registered in the order they appear here.
BENCHMARK(BM_Delay);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_ReverbCutoff);
BENCHMARK(BM_TonalDelay);
BENCHMARK(BM_Vinyl);
BENCHMARK(BM_TapeStop);
BENCHMARK(BM_FilterPlain24HighPass);
BENCHMARK(BM_FilterPlainComb);
BENCHMARK(BM_FilterPlainSampleHold);
BENCHMARK(BM_FilterFormant24);
BENCHMARK(BM_FilterFormantComb);
BENCHMARK(BM_MorphingFilter);
