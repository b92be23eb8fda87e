#include "framework/gui/views/KwWaveFormView.h"

#include "framework/core/KwRandom.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/gui/views/KwPixelHolder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int32_t kPoints = KwWaveFormView::kTablePeriod + 1;
static_assert(KwLfoWaveTables::kCycleLength == KwWaveFormView::kTablePeriod);

// The square is the one shape no effect keeps a table of: +1 for the first half period, -1 for the second.
struct SquareTable
{
    std::array<float, kPoints> points{};
    SquareTable()
    {
        for (int32_t i = 0; i < kPoints; ++i)
            points[static_cast<size_t>(i)] = i % KwWaveFormView::kTablePeriod < 512 ? 1.0f : -1.0f;
    }
};
} // namespace

const float* KwWaveFormView::waveTable(int32_t index)
{
    // The sine, the falling saw and the triangle are the effects' own stored waves, so the preview shows what
    // is heard.
    const KwLfoWaveTables& stored = kwLfoWaveTables();
    switch (index)
    {
    case 0:
        return stored.waves[KwLfoWaveTables::sine];
    case 1:
    {
        static const SquareTable square;
        return square.points.data();
    }
    case 2:
        return stored.waves[KwLfoWaveTables::roundedFallingRamp];
    case 3:
        return stored.waves[KwLfoWaveTables::roundedTriangle];
    default:
        return nullptr;
    }
}

void kwDrawGraphBorder(KwGraphBuffer& buffer, uint32_t colour, int32_t rings)
{
    KwPixelHolder holder = KwPixelHolder::of(buffer.raw);
    KwPixelColour c;
    c.r = static_cast<uint8_t>(colour);
    c.g = static_cast<uint8_t>(colour >> 8);
    c.b = static_cast<uint8_t>(colour >> 16);
    holder.drawFadeBorder(c, rings);
}

KwWaveFormView::KwWaveFormView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr), buffer(r)
{
    int32_t state = KwRandom::seed();
    for (float& step : randomSteps)
    {
        state = KwRandom::step(state);
        step = static_cast<float>(state) * 4.656613e-10f;
    }
    KwRandom::setSeed(state);
}

bool KwWaveFormView::boundChanged() const
{
    return (density && !(*density == drawnDensity)) || (shape && !(*shape == drawnShape));
}

void KwWaveFormView::draw(CDrawContext* context)
{
    if (isVisible())
    {
        if (boundChanged())
            updateView(nullptr);
        buffer.raw.blit(context, size, CPoint(0, 0));
    }
    setDirty(false);
}

void KwWaveFormView::drawRect(CDrawContext* context, const CRect& update)
{
    if (!checkUpdate(update) || !isVisible())
        return;
    if (boundChanged())
        updateView(nullptr);
    const CCoord left = std::max(update.left, size.left);
    const CCoord top = std::max(update.top, size.top);
    const CCoord right = std::max(left, std::min(update.right, size.right));
    const CCoord bottom = std::max(top, std::min(update.bottom, size.bottom));
    buffer.raw.blit(context, CRect(left, top, right, bottom), CPoint(left - size.left, top - size.top));
    setDirty(false);
}

CMouseEventResult KwWaveFormView::onMouseDown(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

void KwWaveFormView::updateView(void*)
{
    if (!isVisible() || !density || !shape || !boundChanged())
        return;
    drawnShape = *shape;
    drawnDensity = *density;
    calcWave();
    setDirty(true);
}

void KwWaveFormView::setBounds(CRect& r)
{
    const CRect unchanged = r;
    KwControl::setBounds(r);
    buffer.setRect(unchanged);
}

void KwWaveFormView::calcWave()
{
    // trunc(shape) as a 64-bit index; out of range (or not a number) keeps the columns.
    if (!(drawnShape > -1.0f && drawnShape < 5.0f))
        return;
    const auto index = static_cast<int64_t>(drawnShape);
    const int32_t w = std::min<int32_t>(buffer.columnCount(), static_cast<int32_t>(buffer.columnValues.size()));
    if (!buffer.hasPixels() || w <= 0)
        return;
    const bool random = index == 4;
    const float* table = random ? randomSteps : waveTable(static_cast<int32_t>(index));
    const float period = random ? static_cast<float>(kRandomSteps) : static_cast<float>(kTablePeriod);
    // A density above its range would make the divisor 0 or negative and the phase run backward out of the
    // table: it is held to 0..1.
    const float d = drawnDensity > 0.0f ? std::min(drawnDensity, 1.0f) : 0.0f;
    const float step = (period / static_cast<float>(w)) / (0.95f - 0.9f * d);
    float phase = 0.0f;
    for (int32_t i = 0; i < w; ++i)
    {
        auto point = static_cast<int32_t>(phase);
        if (random)
            point &= kRandomSteps - 1;
        else
            point = std::clamp(point, 0, kTablePeriod);
        buffer.columnValues[static_cast<size_t>(i)] = table[point] * 0.5f + 0.5f;
        phase += step;
        if (phase > period)
            phase -= period;
        // A narrow buffer steps more than a period: the phase is brought back inside.
        if (phase > period)
            phase = std::fmod(phase, period);
    }
    fillTableArea(buffer);
    if (borderRings != 0)
        kwDrawGraphBorder(buffer, borderColour, borderRings);
}
