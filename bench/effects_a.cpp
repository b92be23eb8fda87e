// Per-sample (stereo frame) cost of the lane effects of this family at 48 kHz, stereo, in 64-frame blocks (one control
// tick).
#include "framework/dsp/KwBitCrushVorn2.h"
#include "framework/dsp/KwBtest.h"
#include "framework/dsp/KwChorusVorn2.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/KwPhaser.h"
#include "framework/dsp/KwStateVariableFilter.h"
#include "framework/dsp/KwStereoPanAmp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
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
        info.setSampleRate(48000.0f);
        info.setControlTick(kFrames);
        info.setTempo(120.0);
    }
};

// Drives an effect as the engine does: per tick setMix, update, then process on one tick of frames. The input is
// a fresh block of a sine each tick so the effects never settle into silence.
void runEffect(benchmark::State& state, KwEffect& effect, const std::function<void(int)>& perTick)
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
        if (perTick)
            perTick(tick);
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

void BM_StereoPanAmp(benchmark::State& state)
{
    Context c;
    KwStereoPanAmp effect(KwStereoPanAmp::kTypeId, &c.info);
    // The stutter lane chops: the gains keep ramping between two levels.
    runEffect(state, effect,
              [&](int tick)
              {
                  effect.setParameter(0, (tick & 1) ? 0.25f : 0.05f);
                  effect.setParameter(1, (tick & 2) ? 0.25f : 0.1f);
              });
}

void BM_Phaser(benchmark::State& state)
{
    Context c;
    KwPhaser effect(KwPhaser::kTypeId, &c.info);
    effect.setParameter(3, static_cast<float>(state.range(0) - 1) / 6.0f);
    effect.setParameter(4, 1.0f);
    runEffect(state, effect, nullptr);
}

void BM_Chorus(benchmark::State& state)
{
    Context c;
    KwChorusVorn2 effect(KwChorusVorn2::kTypeId, &c.info);
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.5f);
    effect.setParameter(3, 0.5f);
    runEffect(state, effect, nullptr);
}

void BM_Crush(benchmark::State& state)
{
    Context c;
    KwBitCrushVorn2 effect(KwBitCrushVorn2::kTypeId, &c.info);
    effect.setParameter(0, 0.3f);
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.6f);
    runEffect(state, effect, nullptr);
}

void BM_TestEffect(benchmark::State& state)
{
    Context c;
    KwBtest effect(300, 0, &c.info);
    runEffect(state, effect, nullptr);
}

// One state-variable filter step per sample and channel, as its owners run it.
void BM_StateVariableFilter(benchmark::State& state)
{
    Context c;
    KwStateVariableFilter filterLeft(1.0, KwFilterTap::low, &c.info, nullptr);
    KwStateVariableFilter filterRight(1.0, KwFilterTap::low, &c.info, nullptr);
    filterLeft.coefficient = filterRight.coefficient = 0.38;
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i)
        left[i] = right[i] = std::sin(0.05f * static_cast<float>(i));
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            left[i] = filterLeft.step(left[i]);
            right[i] = filterRight.step(right[i]);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Seconds per stereo frame (printed with an SI prefix, "n" for nanoseconds).
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Interpolated LFO look-up, one per sample.
void BM_LfoLookup(benchmark::State& state)
{
    const KwLfoWaveTables& tables = kwLfoWaveTables();
    float phase = 0.0f;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
        {
            phase += 0.00173f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            sum += tables.lookup(KwLfoWaveTables::roundedTriangle, phase);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
} // namespace

BENCHMARK(BM_StereoPanAmp);
BENCHMARK(BM_Phaser)->Arg(1)->Arg(4)->Arg(7);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Crush);
BENCHMARK(BM_TestEffect);
BENCHMARK(BM_StateVariableFilter);
BENCHMARK(BM_LfoLookup);
