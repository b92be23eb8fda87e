#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwViewContainer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// A widget that fills its rectangle and writes a short value, as most editor widgets do.
class ValueBox : public KwControl
{
  public:
    using KwControl::KwControl;
    void draw(CDrawContext* context) override
    {
        context->setFillColor(CColor{38, 44, 53, 255});
        context->fillRect(size);
        context->setFontColor(CColor{216, 222, 230, 255});
        drawTextGdi(context, "0.50", size, false, 1);
        setDirty(false);
    }
    void drawRect(CDrawContext* context, const CRect&) override { draw(context); }
};

// The editor's size with about five hundred widgets on a panel: one full repaint.
void frameFullRepaint(benchmark::State& state)
{
    KwFrame frame(CRect(0, 0, 770, 525), nullptr);
    frame.setBackgroundColor(CColor{21, 24, 29, 255});
    frame.open();
    auto* panel = new KwViewContainer(CRect(0, 0, 770, 525), nullptr, 0, &frame);
    for (int i = 0; i < 500; ++i)
    {
        const int x = (i % 25) * 30;
        const int y = (i / 25) * 26;
        panel->addChildAt(new ValueBox(CRect(0, 0, 28, 24), nullptr, i, &frame, nullptr), x, y);
    }
    frame.addView(panel);
    KwPixelSurface surface(770, 525);
    CDrawContext context(&surface);
    for (auto _ : state)
    {
        frame.draw(&context);
        benchmark::DoNotOptimize(surface.pixel(10, 10));
    }
}
BENCHMARK(frameFullRepaint)->Unit(benchmark::kMillisecond);

// The idle pass with nothing to redraw.
void frameIdle(benchmark::State& state)
{
    KwFrame frame(CRect(0, 0, 770, 525), nullptr);
    frame.open();
    for (int i = 0; i < 500; ++i)
        frame.addView(new ValueBox(CRect(i, 0, i + 28, 24), nullptr, i, &frame, nullptr));
    KwPixelSurface surface(770, 525);
    CDrawContext context(&surface);
    frame.draw(&context);
    for (auto _ : state)
        frame.idle();
}
BENCHMARK(frameIdle)->Unit(benchmark::kMicrosecond);
} // namespace
