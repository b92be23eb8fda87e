#include "framework/gui/KwEditorZoom.h"
#include "framework/gui/KwSkinBitmaps.h"
#include "framework/gui/KwZoomPainter.h"
#include "skin/KwSkin.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The design-size frame scaled to the whole window at a factor of the list: 1.5 takes the bilinear kernel,
// 0.9 the area average.
void scaleWholeFrame(benchmark::State& state)
{
    const float factor = static_cast<float>(state.range(0)) / 10.0f;
    KwEditorZoom zoom;
    const int32_t w = static_cast<int32_t>(770.0f * factor);
    const int32_t h = static_cast<int32_t>(525.0f * factor);
    std::vector<uint32_t> source(770 * 525);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> destination(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (auto _ : state)
    {
        scaleImage(zoom, source.data(), 770, 525, destination.data(), w, h, 0, h, 0, w);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}
BENCHMARK(scaleWholeFrame)->Arg(9)->Arg(15)->Unit(benchmark::kMillisecond);

// What the first editor to open pays for the skin: entering the resources and decoding the ten ids that are
// decoded at once.
void openSkinTable(benchmark::State& state)
{
    KwSkin::install();
    for (auto _ : state)
    {
        KwSkinBitmaps::createBitmaps();
        benchmark::DoNotOptimize(KwSkinBitmaps::getBitmap(1000));
        KwSkinBitmaps::releaseBitmaps();
    }
}
BENCHMARK(openSkinTable)->Unit(benchmark::kMillisecond);
} // namespace
