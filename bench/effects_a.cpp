// Per-sample (stereo frame) cost of the lane effects of this family at 48 kHz, stereo, in 64-frame blocks (one control
// tick).
#include "bench/KwBenchSupport.h"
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
#include <vector>

namespace
{
// One control tick, matching the tick driver's block.
constexpr int kFrames = kBenchTickFrames;

void BM_StereoPanAmp(benchmark::State& state)
{
    KwBenchContext c;
    KwStereoPanAmp effect(KwStereoPanAmp::kTypeId, &c.info);
    // The stutter lane chops: the gains keep ramping between two levels.
    kwRunEffectTicks(state, effect,
                     [&](int tick)
                     {
                         // Bit 0 flips every tick and bit 1 every two ticks. Over ticks 0 to 3,
                         // parameter 0 goes 0.05, 0.25, 0.05, 0.25 and parameter 1 goes 0.1, 0.1,
                         // 0.25, 0.25.
                         effect.setParameter(0, (tick & 1) ? 0.25f : 0.05f);
                         effect.setParameter(1, (tick & 2) ? 0.25f : 0.1f);
                     });
}

void BM_Phaser(benchmark::State& state)
{
    KwBenchContext c;
    KwPhaser effect(KwPhaser::kTypeId, &c.info);
    // Arguments 1, 4 and 7 map to 0, 0.5 and 1.0.
    effect.setParameter(3, static_cast<float>(state.range(0) - 1) / 6.0f);
    effect.setParameter(4, 1.0f);
    kwRunEffectTicks(state, effect, nullptr);
}

void BM_Chorus(benchmark::State& state)
{
    KwBenchContext c;
    KwChorusVorn2 effect(KwChorusVorn2::kTypeId, &c.info);
    // These values are set before the driver runs clear, prepare and activate.
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.5f);
    effect.setParameter(3, 0.5f);
    kwRunEffectTicks(state, effect, nullptr);
}

void BM_Crush(benchmark::State& state)
{
    KwBenchContext c;
    KwBitCrushVorn2 effect(KwBitCrushVorn2::kTypeId, &c.info);
    effect.setParameter(0, 0.3f);
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 0.6f);
    kwRunEffectTicks(state, effect, nullptr);
}

void BM_TestEffect(benchmark::State& state)
{
    KwBenchContext c;
    KwBtest effect(300, 0, &c.info);
    kwRunEffectTicks(state, effect, nullptr);
}

// One state-variable filter step per sample and channel, as its owners run it.
void BM_StateVariableFilter(benchmark::State& state)
{
    KwBenchContext c;
    // The filters are driven directly, without the effect tick driver, so no mix or update step is
    // timed.
    KwStateVariableFilter filterLeft(1.0, KwFilterTap::low, &c.info, nullptr);
    KwStateVariableFilter filterRight(1.0, KwFilterTap::low, &c.info, nullptr);
    // The coefficient is assigned directly, and both channels use the same value.
    filterLeft.coefficient = filterRight.coefficient = 0.38;
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i)
        left[i] = right[i] = std::sin(0.05f * static_cast<float>(i));
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            // Filtered in place: each iteration filters the previous iteration's output, not a
            // fresh input block as the tick driver supplies.
            left[i] = filterLeft.step(left[i]);
            right[i] = filterRight.step(right[i]);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    kwCountFrames(state, kFrames);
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
            // The phase persists across iterations and wraps into [0, 1). At 0.00173 per sample
            // one cycle takes about 578 samples, about nine iterations.
            phase += 0.00173f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            sum += tables.lookup(KwLfoWaveTables::roundedTriangle, phase);
        }
        // The running sum keeps the look-ups from being optimised away. Items are single look-ups,
        // so no per_frame counter is added.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
} // namespace

BENCHMARK(BM_StereoPanAmp);
// One run per argument, covering the low, middle and top of the parameter range.
BENCHMARK(BM_Phaser)->Arg(1)->Arg(4)->Arg(7);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Crush);
BENCHMARK(BM_TestEffect);
BENCHMARK(BM_StateVariableFilter);
BENCHMARK(BM_LfoLookup);
