// Software pixel code: a whole render of the pixel buffer in each fill mode, and the tail rasteriser that the
// line-object views use.
#include "framework/gui/views/KwBufferAlpha.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void renderTestPattern(benchmark::State& state)
{
    KwBufferAlpha buf(400, 120);
    buf.fillMode = static_cast<int32_t>(state.range(0));
    buf.fillColour = {160, 90, 40, 200};
    buf.fillColour2 = {60, 30, 200, 255};
    buf.setGradientMode(2);
    for (auto _ : state)
    {
        buf.drawTestPattern();
        benchmark::DoNotOptimize(buf.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 400 * 120);
}
BENCHMARK(renderTestPattern)->Arg(0)->Arg(1)->Arg(2);

void drawValuesThin(benchmark::State& state)
{
    KwBufferAlpha buf(400, 120);
    buf.fillMode = 1;
    std::vector<float> values(401);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.05f);
    for (auto _ : state)
    {
        buf.drawValues(0, 400, values.data());
        benchmark::DoNotOptimize(buf.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(drawValuesThin);
} // namespace
