/*
 * Holds three graph views that fill a KwGraphBuffer's column values and paint them with the shared
 * plot routines. The flex view resamples a KwValueSource across the width on each visible update.
 * The history reads an owner's circular float buffer through a borrowed write-position pointer.
 * The auto view plots that history on its first visible update. Drawing only blits pixels that
 * were computed earlier in updateView or the draw* calls.
 */
#include "framework/gui/views/KwTableFlexView.h"

#include "framework/gui/views/KwWaveFormView.h"

#include <algorithm>

KwTableFlexView::KwTableFlexView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr), buffer(r)
{
}

void KwTableFlexView::draw(CDrawContext* context)
{
    if (isVisible())
        buffer.raw.blit(context, size, CPoint(0, 0));
    setDirty(false);
}

void KwTableFlexView::drawRect(CDrawContext* context, const CRect& update)
{
    if (!checkUpdate(update) || !isVisible())
        return;
    // The update rectangle is clipped to the control. Right and bottom are kept no less than left
    // and top, so a disjoint update blits an empty rectangle. The source offset is the clipped
    // corner relative to the control.
    const CCoord left = std::max(update.left, size.left);
    const CCoord top = std::max(update.top, size.top);
    const CCoord right = std::max(left, std::min(update.right, size.right));
    const CCoord bottom = std::max(top, std::min(update.bottom, size.bottom));
    buffer.raw.blit(context, CRect(left, top, right, bottom), CPoint(left - size.left, top - size.top));
    setDirty(false);
}

CMouseEventResult KwTableFlexView::onMouseDown(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

void KwTableFlexView::updateView(void*)
{
    if (!isVisible())
        return;
    calcCurve();
    setDirty(true);
}

void KwTableFlexView::calcCurve()
{
    const int32_t w = std::min<int32_t>(buffer.columnCount(), static_cast<int32_t>(buffer.columnValues.size()));
    if (!source || w <= 0)
        return;
    const uint32_t n = source->count();
    // An empty source would wrap n - 1 to four billion and sample far past its end: its columns are 0.
    const float step = n > 0 ? static_cast<float>(n - 1) / static_cast<float>(w) : 0.0f;
    float position = 0.0f;
    for (int32_t i = 0; i < w; ++i, position += step)
        buffer.columnValues[static_cast<size_t>(i)] = n > 0 ? source->valueAt(position) : 0.0f;
    plotTableCurve(buffer, 0);
    // The border is painted after the curve, so it lies over it.
    if (borderRings != 0)
        kwDrawGraphBorder(buffer, borderColour, borderRings);
}

KwBufferHistory::KwBufferHistory(const CRect& r, const float* v, const uint32_t* position, uint32_t n)
    : buffer(r), values(v), writePosition(position), count(n)
{
    buffer.setColours(0xFFA9A9A9u, 0xFF767676u, 0xFF6D826Du);
}

void KwBufferHistory::calcColumns()
{
    const int32_t w = std::min<int32_t>(buffer.columnCount(), static_cast<int32_t>(buffer.columnValues.size()));
    if (w <= 0)
        return;
    if (!values || !writePosition || count == 0)
    {
        std::fill_n(buffer.columnValues.begin(), w, 0.0f);
        return;
    }
    const float total = static_cast<float>(count);
    const float step = total / static_cast<float>(w);
    // Fewer values than columns give a whole step of 0, which would divide by zero: one value is the least.
    const auto whole = std::max<uint32_t>(static_cast<uint32_t>(step), 1u);
    // Starting one step past the write position begins at the oldest values the columns cover.
    float start = static_cast<float>(*writePosition) + step;
    if (start >= total)
        start -= total;
    // The 4e9 cap keeps the float-to-unsigned conversion inside uint32_t range. The same holds for
    // the index below.
    const auto first = start > 0.0f ? static_cast<uint32_t>(std::min(start, 4.0e9f)) : 0u;
    // With count 1000 and w 250, step and whole are 4. Write position 10 gives start 14, which is
    // rounded down to 12, so the columns sample 12, 16 and so on. Snapping to multiples of whole
    // keeps the sample points fixed as the writer advances.
    float p = static_cast<float>(first / whole * whole);
    for (int32_t i = 0; i < w; ++i)
    {
        const auto index = static_cast<uint32_t>(std::min(p, 4.0e9f));
        // A write position past the end leaves the first index outside: that column shows 0.
        float v = index < count ? values[index] : 0.0f;
        if (!(v >= 0.0f && v <= 1.0f))
            v = 0.0f;
        buffer.columnValues[static_cast<size_t>(i)] = v;
        p += step;
        // A wrap resets p to 0 rather than subtracting total, so any fractional leftover is
        // dropped there.
        if (p >= total)
            p = 0.0f;
    }
}

void KwBufferHistory::drawCurve(CDrawContext* context)
{
    // With no columns the plot and the blit still run on the columns as they were.
    if (buffer.columnCount() >= 1)
        calcColumns();
    plotTableCurve(buffer, 0);
    buffer.raw.blit(context, buffer.rect, CPoint(0, 0));
}

void KwBufferHistory::drawCurveAbove(CDrawContext* context)
{
    if (buffer.columnCount() >= 1)
        calcColumns();
    plotTableCurveAbove(buffer);
    buffer.raw.blit(context, buffer.rect, CPoint(0, 0));
}

void KwBufferHistory::drawArea(CDrawContext* context)
{
    if (buffer.columnCount() >= 1)
        calcColumns();
    fillTableArea(buffer);
    buffer.raw.blit(context, buffer.rect, CPoint(0, 0));
}

KwBufferDrawAutoView::KwBufferDrawAutoView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                                           const float* values, const uint32_t* writePosition, uint32_t count)
    : KwControl(r, listener, tag, frame, nullptr), history(r, values, writePosition, count)
{
}

void KwBufferDrawAutoView::draw(CDrawContext* context)
{
    if (isVisible())
        history.buffer.raw.blit(context, history.buffer.rect, CPoint(0, 0));
    setDirty(false);
}

void KwBufferDrawAutoView::updateView(void*)
{
    // An update while invisible leaves plotted false, so the plot waits until the view is visible.
    if (!isVisible() || plotted)
        return;
    history.calcColumns();
    if (plotMode == 0)
        plotTableCurve(history.buffer, 0);
    else if (plotMode == 1)
        plotTableCurveAbove(history.buffer);
    else if (plotMode == 2)
        fillTableArea(history.buffer);
    plotted = true;
    setDirty(true);
}
