// Graph views: rendering a column array into the drawing buffer with each renderer, and a whole wave update.
#include "framework/gui/views/KwGraphBuffer.h"
#include "framework/gui/views/KwWaveFormView.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// The columns hold a sine between 0.05 and 0.95 (0.5 ± 0.45). range(0) picks the renderer: 0, 1,
// or any other value for the area fill.
void renderColumns(benchmark::State& state)
{
    KwGraphBuffer buffer(CRect(0, 0, 400, 120));
    for (size_t i = 0; i < buffer.columnValues.size(); ++i)
        buffer.columnValues[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.07f);
    const auto renderer = state.range(0);
    for (auto _ : state)
    {
        if (renderer == 0)
            plotTableCurve(buffer, 0);
        else if (renderer == 1)
            plotTableCurveAbove(buffer);
        else
            fillTableArea(buffer);
        benchmark::DoNotOptimize(buffer.raw.pixels);
        benchmark::ClobberMemory();
    }
    // Items are the 400 × 120 pixels of the buffer, so each renderer's throughput is given per
    // pixel.
    state.SetItemsProcessed(state.iterations() * 400 * 120);
}
BENCHMARK(renderColumns)->Arg(0)->Arg(1)->Arg(2);

void waveUpdate(benchmark::State& state)
{
    KwWaveFormView view(CRect(0, 0, 400, 120), nullptr, 0, nullptr);
    float density = 0.3f;
    float shape = 0.0f;
    // The view reads density and shape through pointers to these locals, which live as long as the
    // view does.
    view.density = &density;
    view.shape = &shape;
    view.borderRings = 3;
    for (auto _ : state)
    {
        // Density alternates between 0.3 and 0.31, so consecutive updateView calls never see the
        // same density.
        density = density == 0.3f ? 0.31f : 0.3f;
        view.updateView();
        benchmark::DoNotOptimize(view.buffer.raw.pixels);
    }
}
BENCHMARK(waveUpdate);
} // namespace
