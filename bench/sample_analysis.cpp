// The slice sampler's tick with sixteen sounding voices, and the note detector over one second of a tone.

#include "framework/core/KwSystemInfo.h"
#include "framework/samples/AnalysisFrameState.h"
#include "framework/samples/KwSliceSampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
void sliceTickSixteenVoices(benchmark::State& state)
{
    KwSystemInfo info;
    KwSliceSampler sampler(&info, 1, 1);
    // data holds one frame more than buffer.frames reports (1,000,001 against 1,000,000), and the
    // same array feeds both channels.
    std::vector<float> data(1'000'001);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::sin(0.01f * static_cast<float>(i));
    SliceSampleBuffer buffer;
    buffer.left = buffer.right = data.data();
    buffer.frames = 1'000'000;
    auto start = [&](int v)
    {
        // Each voice gets a different first argument (0.37 × v) and alternates the byte argument v
        // & 1 between 0 and 1.
        sampler.startVoice(sampler.voices[v], 0.37f * static_cast<float>(v), 0.0f, 1.0f, 0.5f, 1.0f,
                           static_cast<std::uint8_t>(v & 1), 0, 999'000, 1.0f, buffer);
    };
    for (int v = 0; v < KwSliceSampler::kVoices; ++v)
        start(v);
    for (auto _ : state)
    {
        // A voice that ended starts again, so all sixteen always sound.
        for (int v = 0; v < KwSliceSampler::kVoices; ++v)
            if (!KwSliceSampler::renderVoice(sampler.voices[v], sampler.outLeft, sampler.outRight, 200))
                start(v);
        benchmark::DoNotOptimize(sampler.outLeft[0]);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    // buffer is left with null pointers, rather than pointing into data, when it goes out of
    // scope.
    buffer.left = buffer.right = nullptr;
}
BENCHMARK(sliceTickSixteenVoices);

void noteDetectorOneSecond(benchmark::State& state)
{
    KwSystemInfo info;
    auto detector = std::make_unique<AnalysisFrameState>();
    std::vector<float> x(44100);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * std::sin(6.2831853f * 220.0f * static_cast<float>(i) / 44100.0f);
    for (auto _ : state)
    {
        // The detector is set up again on every iteration, so each pass analyses the full second
        // starting from the same state.
        setupAnalysisFrameState(*detector, info, 12);
        analyseSamples(*detector, x.data(), static_cast<std::int32_t>(x.size()));
        benchmark::DoNotOptimize(detector->currentNote);
    }
    // One item per input sample: 44100 per iteration.
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(noteDetectorOneSecond);
} // namespace
