// The sample players and the period analysis: a one-second analysis of pitched material at 44.1 kHz (the reason
// for the ".kwaf" cache), 16 overlapping grains rendered in 256-frame blocks, and the preview player's plain and
// synced rendering.
#include "framework/samples/KwGrainPlayer.h"
#include "framework/samples/KwPreview.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// One second of frames at 44.1 kHz.
constexpr uint64_t kFrames = 44100;

std::vector<float> pitched()
{
    // Indices run from 0 through kFrames inclusive, so x has kFrames + 1 samples. Its partials at
    // 220 Hz and 661 Hz have amplitudes 0.5 and 0.2, so its peak stays below 0.7.
    std::vector<float> x(kFrames + 1);
    for (uint64_t i = 0; i <= kFrames; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * i / 44100.0) +
                                  0.2 * std::sin(2.0 * M_PI * 661.0 * i / 44100.0));
    return x;
}

void periodMapOneSecond(benchmark::State& state)
{
    const std::vector<float> x = pitched();
    std::vector<uint32_t> map(kFrames + 1);
    for (auto _ : state)
    {
        // The benchmark argument, 0 or 3, goes in as the last parameter. kFrames is passed, while
        // map has kFrames + 1 entries.
        computePeriodMap(x.data(), map.data(), kFrames, 44100.0f, static_cast<uint32_t>(state.range(0)));
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(periodMapOneSecond)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void grainBlocks(benchmark::State& state)
{
    const std::vector<float> x = pitched();
    KwAnalysedSample sample;
    // The buffer is sized to kFrames + 1, the length of x, and the same buffer is adopted as both
    // left and right.
    float* left = KwAnalysedSample::allocateSampleBuffer(kFrames + 1);
    std::copy(x.begin(), x.end(), left);
    sample.adoptSampleBuffers(left, left, kFrames, 44100);
    KwGrainPlayer player;
    player.sample = &sample;
    player.voiceCount = 16;
    // 2048 / 127 is about 16.1, close to the 16 voices set above.
    player.grainLength = 2048;
    player.spawnSpacing = 127.0f;
    std::vector<float> l(256), r(256);
    for (auto _ : state)
    {
        // The position advances one block before each render and wraps at kFrames. For example,
        // 44032 + 256 = 44288 wraps to 188.
        player.position = (player.position + 256) % kFrames;
        player.renderGrainBlock(l.data(), r.data(), 256);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256));
}
BENCHMARK(grainBlocks);

void previewBlocks(benchmark::State& state)
{
    const std::vector<float> x = pitched();
    KwPreview preview;
    // range(0) is 0 for plain rendering and 1 for synced rendering.
    preview.synced = static_cast<uint8_t>(state.range(0));
    std::vector<float> l(256), r(256);
    for (auto _ : state)
    {
        // Whenever ready reads 0, including on the first iteration, a new one-second buffer is
        // adopted for both channels with timing paused, so loading is never measured.
        if (preview.ready.load() == 0)
        {
            state.PauseTiming();
            auto* samples = new float[kFrames];
            std::copy(x.begin(), x.begin() + kFrames, samples);
            preview.adoptBuffers(samples, samples, static_cast<int32_t>(kFrames));
            state.ResumeTiming();
        }
        preview.render(l.data(), r.data(), 256);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256));
}
BENCHMARK(previewBlocks)->Arg(0)->Arg(1);
} // namespace
