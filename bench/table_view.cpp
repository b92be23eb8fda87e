// Step-table and lane views: painting a track view's bars, rendering its buffered curve, painting a lane.
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwTable.h"
#include "framework/gui/KwTableView.h"
#include "framework/gui/KwZoneView.h"
#include "platform/win/gui/KwPixelSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// A track view: 576 x 51, 32 steps.
void trackBars(benchmark::State& state)
{
    KwTable table(nullptr, 32);
    // The argument decides whether kBuffered is added to the fixed flags, so the two runs compare
    // drawing with and without it.
    table.setFlags(0x20200 | (state.range(0) ? KwTableView::kBuffered : 0));
    for (uint64_t i = 0; i < 32; ++i)
        table.setNormalized(i, 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.4f));
    KwTableView view(CRect(0, 0, 576, 51), nullptr, 0, nullptr, true);
    view.setTable(&table);
    // The curve buffer is rendered once before timing, so the loop measures only draw.
    view.renderCurveBuffer();
    KwPixelSurface surface(576, 51);
    CDrawContext context(&surface);
    for (auto _ : state)
    {
        view.draw(&context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(trackBars)->Arg(0)->Arg(1);

void renderTrackCurve(benchmark::State& state)
{
    KwTable table(nullptr, 32);
    table.setFlags(0x20200 | KwTableView::kBuffered);
    float ramp = 0.3f;
    KwTableView view(CRect(0, 0, 576, 51), nullptr, 0, nullptr, true);
    // The view keeps a pointer to ramp, which is declared before the view and so outlives it.
    view.rampSource = &ramp;
    view.setTable(&table);
    for (auto _ : state)
    {
        view.renderCurveBuffer();
        // DoNotOptimize on the pixels together with ClobberMemory keeps the render from being
        // dropped as unused work.
        benchmark::DoNotOptimize(view.buffer.raw->pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(renderTrackCurve);

// A lane of 32 steps with eight zones, drawn without a tile strip.
void lane(benchmark::State& state)
{
    KwFloatZoneHandler handler(nullptr, -1, true);
    for (int z = 0; z < 8; ++z)
    {
        KwZone* zone = handler.createZone(0);
        // Zone z covers steps 4z..4z+2, so all eight zones fit within the 32 steps, the last at
        // 28..30, with a gap between each pair.
        zone->setRange(4 * z, 4 * z + 2);
        handler.addZone(zone);
    }
    KwZoneView view(CRect(0, 0, 576, 17), nullptr, 0, nullptr, &handler);
    view.setup(32, nullptr, nullptr, true, true, 0, false, CColor{0, 255, 0, 255}, CColor{255, 255, 0, 255}, false,
               CColor{255, 0, 0, 255}, 32, 0);
    KwPixelSurface surface(576, 17);
    CDrawContext context(&surface);
    for (auto _ : state)
    {
        view.draw(&context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(lane);
} // namespace
