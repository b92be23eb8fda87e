/*
 * Builds the columns of a five-segment envelope and drives two graph views that show it. Each view
 * binds five floats. On its update tick, takeChanges copies any changed values into drawnValues,
 * then calcCurve turns them into columns through kwEnvelopeColumns, and setDirty schedules a
 * redraw. KwAHDSRView plots on every draw and sizes the curve by its own width. KwEnvelopeView
 * sizes it by the buffer's column count and plots when the values change.
 */
#include "framework/gui/views/KwAHDSRView.h"

#include "framework/core/KwTruncate.h"

#include <algorithm>

namespace
{
// Column counts are 64-bit and held to +-1e9 so that sums of four never overflow, whatever the values.
int64_t truncColumns(float v)
{
    return kwTruncHold64(v, -1000000000, 1000000000);
}
} // namespace

void kwEnvelopeColumns(std::vector<float>& columns, int32_t w, const float values[5], bool minimumAttack)
{
    const float attack = values[0], hold = values[1], decay = values[2], sustain = values[3], release = values[4];
    // Writes stop at the smaller of the vector's size and w, with a negative w counting as 0, so a
    // short vector or a bad width never indexes out of range.
    const auto limit = static_cast<int64_t>(std::min<size_t>(columns.size(), static_cast<size_t>(std::max(w, 0))));
    auto put = [&](int64_t i, float v)
    {
        if (i >= 0 && i < limit)
            columns[static_cast<size_t>(i)] = v;
    };
    // One unit of value is a fifth of the width. For example, w 100, attack 0.5, hold 0.25, decay
    // 0.5, sustain 0.6 and release 0.5 give a ramp over columns 0-9 and hold over 10-14. Decay
    // covers 15-24, falling 0.04 a column. Sustain covers 25-89, and release covers 90-99, falling
    // from 0.6 to 0.06.
    const float u = static_cast<float>(w) / 5.0f;
    int64_t nA = truncColumns(attack * u);
    if (minimumAttack && nA == 0)
        nA = 1;
    for (int64_t i = 0; i < std::min(nA, limit); ++i)
        put(i, static_cast<float>(i) / static_cast<float>(nA));
    const int64_t nH = nA + truncColumns(hold * u);
    for (int64_t i = std::max<int64_t>(nA, 0); i < std::min(nH, limit); ++i)
        put(i, 1.0f);
    const int64_t nD = nH + truncColumns(decay * u);
    const float decayColumns = decay * u;
    const float k = decayColumns != 0.0f ? (1.0f - sustain) / decayColumns : 0.0f;
    // Segments that start left of column 0 (values outside 0..1) skip ahead instead of walking the columns.
    float a = nH < 0 ? static_cast<float>(-nH) * k : 0.0f;
    for (int64_t i = std::max<int64_t>(nH, 0); i < std::min(nD, limit); ++i, a += k)
        put(i, 1.0f - a);
    // The plateau takes whatever the other four segments leave of five fifths, but it never runs
    // past w, so release starts at w at the latest.
    const int64_t nS = std::min<int64_t>(w, nD + truncColumns(u * (5.0f - attack - hold - decay - release)));
    for (int64_t i = std::max<int64_t>(nD, 0); i < std::min(nS, limit); ++i)
        put(i, sustain);
    const float slope = w - nS != 0 ? sustain / static_cast<float>(w - nS) : k;
    float b = nS < 0 ? static_cast<float>(-nS) * slope : 0.0f;
    for (int64_t i = std::max<int64_t>(nS, 0); i < std::min<int64_t>(w, limit); ++i, b += slope)
        put(i, sustain - b);
    if (minimumAttack)
        put(static_cast<int64_t>(w) - 1, 0.0f);
}

namespace
{
// Copies the bound values that changed (a NaN always counts as changed); false when none did or one is unbound.
bool takeChanges(const float* const bound[5], float drawn[5])
{
    // All five values must be bound before anything is copied, so a partly bound view keeps its
    // old values.
    for (int i = 0; i < 5; ++i)
        if (!bound[i])
            return false;
    bool changed = false;
    for (int i = 0; i < 5; ++i)
        if (!(*bound[i] == drawn[i]))
        {
            drawn[i] = *bound[i];
            changed = true;
        }
    return changed;
}
} // namespace

KwAHDSRView::KwAHDSRView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr), buffer(r)
{
}

KwAHDSRView::~KwAHDSRView()
{
    delete ownedObject;
    ownedObject = nullptr;
}

void KwAHDSRView::draw(CDrawContext* context)
{
    if (!shown)
        return;
    plotTableCurve(buffer, 0);
    buffer.raw.blit(context, buffer.rect, CPoint(0, 0));
    setDirty(false);
}

CMouseEventResult KwAHDSRView::onMouseDown(CPoint& where, const long&)
{
    // The right and bottom edges count as inside. Only attack is tested for being bound.
    const bool inside = where.x >= size.left && where.x <= size.right && where.y >= size.top && where.y <= size.bottom;
    if (!inside || !shown || !attack)
        return kMouseEventNotHandled;
    pressPoint = where;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult KwAHDSRView::onMouseMoved(CPoint&, const long&)
{
    setDirty(true);
    return kMouseEventHandled;
}

void KwAHDSRView::updateView(void*)
{
    if (!isVisible())
        return;
    const float* const bound[5] = {attack, hold, decay, sustainLevel, release};
    if (!takeChanges(bound, drawnValues))
        return;
    calcCurve();
    setDirty(true);
}

void KwAHDSRView::calcCurve()
{
    kwEnvelopeColumns(buffer.columnValues, static_cast<int32_t>(size.width()), drawnValues, false);
}

KwEnvelopeView::KwEnvelopeView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr), buffer(r)
{
}

void KwEnvelopeView::draw(CDrawContext* context)
{
    if (isVisible())
        buffer.raw.blit(context, buffer.rect, CPoint(0, 0));
    setDirty(false);
}

void KwEnvelopeView::updateView(void*)
{
    // Without pixels no change is taken, so drawnValues stay as they were until a tick after the
    // buffer has pixels.
    if (!isVisible() || !buffer.hasPixels())
        return;
    const float* const bound[5] = {attack, hold, decay, sustainLevel, release};
    if (takeChanges(bound, drawnValues))
    {
        calcCurve();
        setDirty(true);
    }
    updateWithAttachedViews();
}

void KwEnvelopeView::setBounds(CRect& r)
{
    // r is copied before the base call, which takes it by non-const reference, so the buffer gets
    // the rectangle as it was passed in.
    const CRect unchanged = r;
    KwControl::setBounds(r);
    buffer.setRect(unchanged);
}

void KwEnvelopeView::calcCurve()
{
    kwEnvelopeColumns(buffer.columnValues, buffer.columnCount(), drawnValues, true);
    plotTableCurve(buffer, 0);
}
