/*
 * Shows and edits a table of step values. Layout splits the view into ruler, plot and range bar.
 * draw chooses a cached curve buffer, a bitmap strip, or vector bars and curves, and the mouse and
 * wheel write steps through the normalised setters. zoom, stepAtX and valueAtY map between pixels
 * and steps or values from zoomX, zoomY, offsetY and scrollX, so drawing and hit tests share one
 * mapping. Drawing and free-hand edits hold the table's drawing lock through acquireTable and
 * releaseTable. updateView polls the table and marks the view dirty on changes; button tags arrive
 * through valueChanged.
 */
#include "framework/gui/KwTableView.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/core/KwTruncate.h"
#include "framework/core/KwUnitClamp.h"
#include "framework/data/KwTable.h"
#include "framework/data/KwTableXY.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The beat fractions of the tempo-division list that the beat grid can reach (it starts at index 7).
constexpr double kBeatDivisions[8] = {0.25, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625};
constexpr int kCursorHorizontalSize = 32644;
// Normalised change per pixel of vertical drag in fine and offset modes. It is negative so that
// dragging up raises values: 50 pixels up add 0.1.
constexpr float kFineStep = -0.002f;
// Together with kWheelStep, a wheel distance of 1 raises a step by 0.35 × 0.05 = 0.0175, and by a
// quarter of that with Shift.
constexpr float kWheelScale = -0.35f;
constexpr float kWheelStep = 0.05f;

// Float to integer, truncating toward zero, with NaN and far values held.
int32_t truncInt(float v)
{
    return kwTruncSaturate(v);
}

// Reaches the protected busy hand-over of a table: the randomiser holds the busy bit while it rewrites steps.
struct TableBusy : KwTable
{
    // Taking the member pointers through the derived class lets these functions call the protected
    // members on any KwTable. randomise gives up when acquire returns false.
    static bool acquire(KwTable& t) { return (t.*(&TableBusy::acquireBusy))(false); }
    static void release(KwTable& t) { (t.*(&TableBusy::releaseBusy))(); }
};
} // namespace

KwTableView::KwTableView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool marker)
    : KwControl(r, listener, tag, frame, nullptr), layoutMarker(marker)
{
    buffer.lineColor = CColor{255, 128, 128, 0};
    buffer.backgroundColor = CColor{0, 0, 0, 0};
    buffer.fillColor = CColor{255, 255, 255, 0};
    // The raw pixel block starts at the full view rectangle; setBounds then sets the buffer to the
    // plot rectangle.
    buffer.raw = std::make_unique<KwRawBlit>(r);
    buffer.setRect(r);
    setDirty(true);
    CRect bounds = r;
    setBounds(bounds);
}

KwTableView::~KwTableView()
{
    // Children are released with forget; the snapshot table is owned outright and deleted.
    for (KwControl*& child : children)
    {
        if (child)
            child->forget();
        child = nullptr;
    }
    delete snapshot;
    snapshot = nullptr;
}

void KwTableView::setTable(KwTable* t)
{
    // Re-running setBounds lays out the ruler and range bar for the new table's flags. The watched
    // copy only grows, so a smaller table leaves the old tail in place.
    table = t;
    CRect r = size;
    setBounds(r);
    if (table && table->hasFlag(kWatchChanges))
        growStepCopy(table->size());
}

void KwTableView::growStepCopy(uint64_t n)
{
    if (n > stepCopy.size())
        stepCopy.resize(n, 0.0f);
}

void KwTableView::setContextMenu(KwOptionMenu* menu)
{
    contextMenu = menu;
}

void KwTableView::setBounds(CRect& r)
{
    KwControl::setBounds(r); // view rectangle, dirty, mouseable area
    // Layout starts from the whole view. A ruler takes the top 8 pixels and a range bar takes
    // viewSettings[0] pixels off the bottom. Example: a view 0..100 high with a ruler and a
    // 10-pixel bar plots 8..90, and the bar covers 90..100.
    plotRect = size;
    if (table)
    {
        const uint32_t flags = table->getFlags();
        if (flags & kRuler)
        {
            rulerRect = CRect(size.left, size.top, size.right, size.top + 8);
            plotRect.top = size.top + 8;
            if (showHeader)
                headerRect = CRect(size.right + 2, rulerRect.top, size.right + 12, rulerRect.bottom);
        }
        if (flags & kRangeBar)
        {
            plotRect.bottom = size.bottom - table->viewSettings[0];
            // min and max keep the rectangle ordered even when viewSettings[0] is negative.
            rangeRect = CRect(plotRect.left, std::min(plotRect.bottom, size.bottom), plotRect.right,
                              std::max(plotRect.bottom, size.bottom));
        }
    }
    buffer.setRect(plotRect);
}

bool KwTableView::acquireTable()
{
    // beginDrawing(0) may refuse; callers then skip their drawing or editing for this event.
    return table && table->beginDrawing(0);
}

void KwTableView::releaseTable()
{
    if (table)
        table->endDrawing();
}

// k is the vertical scale, 1 to 6 for zoomY 0 to 1. o is the vertical offset set by offsetY. v is
// the number of visible steps, p0 the first visible step, and d the steps per pixel. Example: 100
// steps, zoomX 0.5, scrollX 0.5 and width 200 give v 50, p0 25 and d 0.25.
KwTableView::Zoom KwTableView::zoom(uint64_t n) const
{
    const float W = static_cast<float>(plotRect.width());
    const float H = static_cast<float>(plotRect.height());
    Zoom z;
    z.k = 5.0f * zoomY + 1.0f;
    z.o = (1.0f - offsetY) * (H - z.k * H);
    const float visible = static_cast<float>(n) * (1.0f - zoomX);
    z.v = visible > 0.0f ? static_cast<uint64_t>(visible) : 0;
    // min keeps n - v from wrapping when v comes out above n, as with a zoomX below 0.
    z.p0 = static_cast<float>(n - std::min(z.v, n)) * scrollX;
    z.d = W > 0.0f ? static_cast<float>(z.v) / W : 0.0f;
    return z;
}

int64_t KwTableView::playingStep() const
{
    if (!table)
        return -1;
    // The position moves in fractions of a step while playing: the step it lies in is the one playing.
    const float p = table->getReadPosition();
    // The negated test also rejects NaN.
    if (!(p >= 0.0f) || p >= static_cast<float>(table->size()))
        return -1;
    return static_cast<int64_t>(p);
}

float KwTableView::stepAtX(int32_t x)
{
    if (!table)
        return 0.0f;
    const uint64_t n = table->size();
    // A point left of the plot clamps to step 0, and a point right of it to the last step.
    if (n == 0 || x < plotRect.left)
        return 0.0f;
    const float last = static_cast<float>(n - 1);
    if (x > plotRect.right)
        return last;
    const float W = static_cast<float>(plotRect.width());
    if (W <= 0.0f)
        return 0.0f;
    float p;
    const uint32_t flags = table->getFlags();
    if ((flags & kGridLines) && !(flags & kCurve))
        p = static_cast<float>(x - plotRect.left) / (W / static_cast<float>(n));
    else
    {
        const Zoom z = zoom(n);
        p = z.p0 + (static_cast<float>(z.v) / W) * static_cast<float>(x - plotRect.left);
    }
    // x on the right edge itself would name step n, one past the end.
    return std::min(p, last);
}

float KwTableView::valueAtY(int32_t y)
{
    // Below the plot reads as 0 and above it as 1. Inside, the offset and scale from zoom are
    // undone: with k 1 and o 0, a point 30 pixels above the bottom of a 120-pixel plot gives 0.25.
    if (!table || y > plotRect.bottom)
        return 0.0f;
    if (y < plotRect.top)
        return 1.0f;
    const float H = static_cast<float>(plotRect.height());
    const Zoom z = zoom(table->size());
    if (H <= 0.0f)
        return 0.0f;
    return (static_cast<float>(plotRect.bottom - y) - z.o) / H / z.k;
}

void KwTableView::reRender()
{
    // Only buffered tables keep a rendered curve; other modes draw straight from the table.
    if (table && table->hasFlag(kBuffered))
        renderCurveBuffer();
}

void KwTableView::renderCurveBuffer()
{
    const float source = rampSource ? *rampSource : 0.0f;
    // The ramp is cached before the early returns, so updateView stops seeing it as changed even
    // when nothing is rendered.
    cachedRamp = source;
    if (!table)
        return;
    const uint64_t n = table->size();
    const int32_t width = buffer.columnCount();
    if (n == 0 || width <= 0 || buffer.columns.empty())
        return;
    // The ramp is a fraction of a step: held to 0..1 so that the lead stays within the step.
    const float ramp = kwUnit(source);
    // Each step gets width / n whole columns, and the first `lead` of them ramp linearly from the
    // previous step's value. Example: 400 columns, 10 steps and ramp 0.25 give 40 columns per
    // step, of which the first 10 ramp.
    const auto cps = static_cast<int32_t>(static_cast<uint64_t>(width) / n);
    const int32_t lead = truncInt(static_cast<float>(cps) * ramp);
    float previous = 0.0f;
    float u = 0.0f;
    int32_t column = 0;
    auto put = [&](float v)
    {
        if (column < width)
            buffer.columns[static_cast<size_t>(column)] = kwUnit(v);
        ++column;
    };
    for (uint64_t i = 0; i < n && column < width; ++i)
    {
        u = table->getNormalized(i);
        for (int32_t j = 0; j < lead; ++j)
            put(previous + static_cast<float>(j) * (u - previous) / static_cast<float>(lead));
        for (int32_t j = lead; j < cps; ++j)
            put(u);
        previous = u;
    }
    // Columns left over by the integer division repeat the last step's value.
    while (column <= width)
    {
        buffer.columns[static_cast<size_t>(column)] = kwUnit(u);
        ++column;
    }
    // Bipolar tables fill the area; other tables plot a line through the columns.
    if (table->hasFlag(kBipolar))
        fillTableArea(buffer);
    else
        plotTableCurve(buffer, 0);
}

void KwTableView::draw(CDrawContext* context)
{
    if (!context || !isVisible() || !table)
        return;
    // When the lock is refused, the view stays dirty and nothing is drawn this time.
    if (!acquireTable())
        return;
    const uint64_t n = table->size();
    if (n == 0)
    {
        releaseTable();
        return;
    }
    if (updatePending)
    {
        // A deferred update runs here, inside the lock, before the drawing mode is chosen.
        updateView(nullptr);
        updatePending = false;
    }
    const uint32_t flags = table->getFlags();
    if (flags & kBuffered)
    {
        if (buffer.raw && buffer.raw->pixels)
            buffer.raw->blit(context, plotRect, CPoint(0, 0));
    }
    else if (stepBitmap)
        drawStrip(context, n);
    else
        drawVector(context, n);
    releaseTable();
    setDirty(false);
}

void KwTableView::drawStrip(CDrawContext* context, uint64_t n)
{
    const CCoord l = size.left, t = size.top, b = size.bottom;
    // Cells are whole pixels: a 100-pixel view of 8 steps uses 12-pixel cells and leaves 4 pixels
    // unused at the right.
    const CCoord cw = static_cast<CCoord>(static_cast<uint64_t>(std::max(size.width(), 0)) / n);
    // Frame size in the strip: a horizontal strip's frames are one cell wide, and a vertical
    // strip's are as tall as the view.
    const CCoord fs = horizontalStrip ? cw : b - t;
    context->setFrameColor(connectorColor);
    const uint32_t flags = table->getFlags();
    const float span = std::fabs(table->maximum - table->minimum);
    // Integer tables with a range over 1 pick the frame by raw value minus minimum; other tables
    // spread the normalised value over frameCount frames.
    const bool discrete = span > 1.0f && (flags & kInteger);
    const CCoord B = plotRect.bottom;
    const CCoord H = plotRect.height();
    const int64_t playing = playingStep();
    float previous = 0.0f;
    int32_t previousLevel = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        const CCoord x = l + static_cast<CCoord>(i) * cw;
        const float raw = table->peek(i);
        const float u = table->getNormalized(i);
        // frameCount 10 and u 0.55 give frame 4.
        int32_t index = discrete ? truncInt(raw - table->minimum) : truncInt(static_cast<float>(frameCount - 1) * u);
        index = std::clamp(index, 0, std::max(frameCount - 1, 0));
        // The playing step uses the current-step bitmap when one is set.
        CBitmap* bitmap = currentStepBitmap && playing == static_cast<int64_t>(i) ? currentStepBitmap : stepBitmap;
        const CRect cell(x, t, x + cw, b);
        const CPoint source = horizontalStrip ? CPoint(index * fs, 0) : CPoint(0, index * fs);
        if (transparentStrip)
            bitmap->drawTransparent(context, cell, source);
        else
            bitmap->draw(context, cell, source);
        if (i > 0 && !discrete && (flags & kConnectors))
        {
            const CCoord hPrev = truncInt(previous * static_cast<float>(H));
            CCoord a = std::min(B - 1, B - hPrev);
            CCoord c = B - truncInt(static_cast<float>(H - 1) * u);
            // The connector runs from the previous step's height to this step's height at the cell
            // boundary. The swap puts the smaller y first and lengthens the line by a pixel at
            // each end.
            if (a > c)
            {
                const CCoord keep = a;
                a = c - 1;
                c = keep + 1;
            }
            if (a != c)
                context->drawLine(CPoint(x - 1, a), CPoint(x - 1, c));
        }
        // Discrete tables take connector heights from levelTable, indexed by raw value, and only
        // when the range fits in levelCount. The low 32 bits of each entry give the height above
        // the plot bottom in pixels.
        if (discrete && levelTable && (flags & kConnectors) && span <= static_cast<float>(levelCount))
        {
            const int32_t level = std::clamp(truncInt(raw - table->minimum), 0, static_cast<int32_t>(levelCount) - 1);
            const auto height = static_cast<int32_t>(levelTable[level] & 0xFFFFFFFF);
            if (i > 0)
                context->drawLine(CPoint(x - 1, B - previousLevel), CPoint(x - 1, B - height));
            previousLevel = height;
        }
        previous = u;
    }
}

void KwTableView::drawBars(CDrawContext* context, uint64_t n)
{
    const uint32_t flags = table->getFlags();
    const CCoord L = plotRect.left, T = plotRect.top, B = plotRect.bottom;
    const CCoord W = plotRect.width(), H = plotRect.height();
    const auto steps = static_cast<int64_t>(n);
    context->setFrameColor(gridColor);
    context->setLineWidth(1);
    context->setLineStyle((flags & kDotted) ? kLineOnOffDash : kLineSolid);
    context->setFillColor(currentColor);
    int64_t g = 1;
    // Without gaps, each bar is W/n - 1 pixels wide with a 1-pixel gap; with gaps, two pixels
    // separate the bars. Example: W 100 and 10 steps give pitch 10; with gaps, w = (100 - 18) / 10
    // = 8 and the pitch is still 10.
    int64_t w = W / steps - 1;
    if (flags & kGaps)
    {
        g = 2;
        w = (W - (2 * steps - 2)) / steps;
    }
    const int64_t pitch = g + w;
    // Bipolar bars grow up or down from the middle line M by their value.
    const CCoord M = B - H / 2;
    context->setFrameColor(connectorColor);
    int64_t x = L;
    // -1 marks that no bar has been drawn yet, so the first bar gets no connector.
    CCoord previousTop = -1;
    const int64_t playing = playingStep();
    for (uint64_t i = 0; i < n; ++i)
    {
        const float u = table->getNormalized(i);
        if (flags & kHighlight)
            context->setFillColor(playing == static_cast<int64_t>(i) ? currentColor : stepColor);
        const CCoord h = truncInt(u * static_cast<float>(H));
        const auto xi = static_cast<CCoord>(x);
        if (!(flags & kBipolar))
        {
            if (h != 0)
            {
                if (barBitmap)
                {
                    const CRect bar(xi, B - h, xi + static_cast<CCoord>(w), B);
                    if (flags & kBarTransparency)
                        barBitmap->drawTransparent(context, bar, CPoint(0, 0));
                    else
                        barBitmap->draw(context, bar, CPoint(0, 0));
                }
                else
                    context->fillRect(CRect(xi, B - h, xi + static_cast<CCoord>(w) + 1, B));
            }
            if ((flags & kConnectors) && previousTop != -1)
                context->drawLine(CPoint(xi, previousTop), CPoint(xi, B - h));
            previousTop = B - h;
        }
        else
        {
            const CCoord top = std::min(M, B - h);
            const CCoord bottom = std::max(M, B - h);
            context->fillRect(CRect(xi, top, xi + static_cast<CCoord>(w) + 1, bottom));
        }
        x += pitch;
    }
    if (flags & kGridLines)
    {
        context->setFrameColor(gridColor);
        // A grid line falls in the gap after each bar.
        int64_t gx = L + w + 1;
        for (uint64_t i = 0; i < n; ++i, gx += pitch)
            context->drawLine(CPoint(static_cast<CCoord>(gx), T), CPoint(static_cast<CCoord>(gx), B));
    }
}

std::vector<int32_t> KwTableView::beatGridLines() const
{
    std::vector<int32_t> lines;
    if (!table)
        return lines;
    const double W = plotRect.width();
    const double b = table->lengthInBeats;
    // vb is the number of visible beats, and bo the first visible beat.
    const double vb = (1.0 - zoomX) * b;
    // No beats (or no width) gives no grid: the spacing would divide by zero.
    if (!(vb > 0.0) || !(W > 0.0) || !std::isfinite(vb))
        return lines;
    const double bo = (b - vb) * scrollX;
    int index = 7;
    // The division is coarsened from the finest (index 7) until one division spans at least 16
    // pixels or index 0 is reached.
    while (index > 0 && W * kBeatDivisions[index] / vb < 16.0)
        --index;
    const double q = kBeatDivisions[index];
    auto s = static_cast<float>(W * (q / vb));
    // x is the first division boundary after bo: with bo/q at 2.5, x = left + 0.5 s.
    float x = static_cast<float>(plotRect.left) + static_cast<float>(1.0 - bo / q + std::trunc(bo / q)) * s;
    if (!(s > 0.0f))
        s = 1.0f;
    // The spacing is doubled until lines are at least 8 pixels apart.
    while (s < 8.0f)
        s *= 2.0f;
    for (; x < static_cast<float>(plotRect.right); x += s)
        lines.push_back(truncInt(x));
    return lines;
}

std::vector<KwTableView::RulerLabel> KwTableView::rulerLabels() const
{
    std::vector<RulerLabel> labels;
    if (!table)
        return labels;
    const float W = static_cast<float>(plotRect.width());
    const float b = table->lengthInBeats;
    const float vb = (1.0f - zoomX) * b;
    // A ruler over no beats has no labels: pixels per beat would divide by zero.
    if (!(vb > 0.0f) || !(W > 0.0f) || !std::isfinite(vb))
        return labels;
    const float bo = (b - vb) * scrollX;
    const float ppb = W / vb;
    int32_t k = truncInt(bo);
    // Labels start one beat before the first visible beat boundary, so a label partly hidden at
    // the left edge is still placed.
    float x = static_cast<float>(plotRect.left) + (1.0f - bo + std::trunc(bo)) * ppb - ppb;
    for (; x < static_cast<float>(plotRect.right); x += ppb, ++k)
    {
        const int32_t xi = truncInt(x);
        CRect r(xi - 3, rulerRect.top, xi + 16, rulerRect.bottom);
        // e is how far the label box hangs past the ruler's left edge. Boxes more than 14 pixels
        // out are dropped, nearer ones are pinned to the edge and widened by the overhang, and
        // boxes past the right edge are shifted back inside.
        const int32_t e = rulerRect.left - (xi - 3);
        if (e > 14)
            continue;
        if (e > 0)
        {
            r.left = rulerRect.left;
            r.right += e;
        }
        if (r.right > rulerRect.right)
            r.offset(rulerRect.right - r.right, 0);
        // Every fourth beat shows its bar number. Other beats show only when a beat is wider than
        // 20 pixels, and above 30 pixels they read as bar.beat. Example: k 6 at 35 pixels per beat
        // reads "2.3".
        const int32_t rest = k % 4;
        char text[32];
        CColor colour;
        if (rest == 0)
        {
            colour = CColor{0, 0, 0, 255};
            std::snprintf(text, sizeof text, "%d", k / 4 + 1);
        }
        else if (ppb > 20.0f)
        {
            colour = CColor{25, 25, 25, 0};
            if (ppb > 30.0f)
                std::snprintf(text, sizeof text, "%d.%d", k / 4 + 1, rest + 1);
            else
                std::snprintf(text, sizeof text, "%d", rest + 1);
        }
        else
            continue;
        labels.push_back({r, text, colour});
    }
    return labels;
}

void KwTableView::drawVector(CDrawContext* context, uint64_t n)
{
    const uint32_t flags = table->getFlags();
    const CCoord L = plotRect.left, T = plotRect.top, R = plotRect.right, B = plotRect.bottom;
    const CCoord W = plotRect.width(), H = plotRect.height();
    const float Hf = static_cast<float>(H);
    const Zoom z = zoom(n);
    const float span = std::fabs(table->maximum - table->minimum);
    if (!(flags & kNoBackground))
    {
        context->setFillColor(backgroundColor);
        if (backgroundBitmap)
            backgroundBitmap->draw(context, size, CPoint(0, 0));
        else
            context->fillRect(size);
    }
    if (flags & kHeaderLine)
    {
        context->drawRect(headerRect);
        const CCoord m = headerRect.top + headerRect.height() / 2;
        context->drawLine(CPoint(headerRect.left + 1, m), CPoint(headerRect.right - 1, m));
    }
    auto valueLine = [&](float value)
    {
        // Maps the value to the plot height through minimum and span; a zero span draws the line
        // at the zoomed bottom.
        const float zv = span > 0.0f ? kwUnit((value - table->minimum) / span) : 0.0f;
        context->setFrameColor(gridColor);
        const CCoord y = truncInt(static_cast<float>(B) + z.o - Hf * zv);
        context->drawLine(CPoint(L, y), CPoint(R, y));
    };
    if (showZeroLine)
        valueLine(0.0f);
    if (showDefaultLine)
        valueLine(table->defaultValue);
    if (overlay && W > 0)
    {
        // The overlay table is sampled once per pixel column with the same zoom fraction and
        // scroll, scaled to its own step count.
        const uint64_t n2 = overlay->size();
        const float v2 = std::trunc(static_cast<float>(n2) * (1.0f - zoomX));
        float p = (static_cast<float>(n2) - v2) * scrollX;
        const float d2 = v2 / static_cast<float>(W);
        context->setFrameColor(gridColor);
        context->moveTo(CPoint(L, truncInt(static_cast<float>(B) - overlay->normalizedAt(p) * Hf + z.o)));
        for (CCoord c = 0; c < W; ++c, p += d2)
        {
            const CCoord y = std::clamp(truncInt(overlay->normalizedAt(p) * Hf * z.k + z.o), 0, H);
            context->lineTo(CPoint(L + c, B - y));
        }
    }
    context->setLineWidth(2);
    context->setFrameColor(currentColor);
    CCoord marker = -1;
    if (flags & kCurve)
    {
        // The curve is sampled at p, which advances z.d steps per pixel, so each column shows the
        // table at its fractional step position.
        float p = z.p0;
        const float position = table->getReadPosition();
        context->moveTo(CPoint(L, truncInt(static_cast<float>(B) - table->normalizedAt(p) * Hf + z.o)));
        for (CCoord c = 0; c < W; ++c, p += z.d)
        {
            const CCoord y = std::clamp(truncInt(table->normalizedAt(p) * Hf * z.k + z.o), 0, H);
            // The marker ends at the last column within z.d steps of the read position.
            if ((flags & kHighlight) && std::fabs(position - p) <= z.d)
                marker = L + c;
            context->lineTo(CPoint(L + c, B - y));
            if (flags & kStems)
            {
                context->lineTo(CPoint(L + c, B));
                context->moveTo(CPoint(L + c, B - y));
            }
        }
    }
    else
        drawBars(context, n);
    context->setLineWidth(1);
    context->setLineStyle(kLineSolid);
    context->setFrameColor(gridColor);
    // Beat grid lines are drawn only when kGaps is set.
    if (flags & kGaps)
        for (int32_t x : beatGridLines())
            context->drawLine(CPoint(x, T), CPoint(x, B));
    if (flags & kRuler)
    {
        context->setFillColor(CColor{60, 60, 60, 0});
        context->fillRect(rulerRect);
        context->setFont(font, fontSize);
        for (const RulerLabel& label : rulerLabels())
        {
            context->setFontColor(label.colour);
            drawTextGdi(context, label.text.c_str(), label.rect, false, 0);
        }
        context->setFrameColor(CColor{0, 0, 0, 255});
        context->drawRect(rulerRect);
    }
    if (flags & kRangeBar)
    {
        context->setFrameColor(stepColor);
        context->setFillColor(stepColor);
        const float rw = static_cast<float>(rangeRect.width());
        const float nf = static_cast<float>(n);
        // The active range is drawn as a share of the bar: start 4 and end 12 of 16 steps on a
        // 160-pixel bar fill 40 to 120.
        context->fillRect(CRect(rangeRect.left + truncInt(table->activeStart / nf * rw), rangeRect.top,
                                rangeRect.left + truncInt(table->activeEnd / nf * rw), rangeRect.bottom));
    }
    if (marker != -1)
    {
        // At position 0, the first two columns both lie within z.d, and the later one wins; this
        // moves the marker back onto the left edge.
        if (table->getReadPosition() == 0.0f && marker == L + 1)
            marker = L;
        context->setFrameColor(stepColor);
        context->drawLine(CPoint(marker, T + 1), CPoint(marker, B - 1));
    }
}

void KwTableView::drawRect(CDrawContext* context, const CRect& update)
{
    if (!context || !checkUpdate(update) || !isVisible())
        return;
    // Tables that are not buffered redraw fully. Buffered tables re-render only when an update is
    // pending, then copy from the buffer.
    if (!table || !table->hasFlag(kBuffered))
    {
        draw(context);
        return;
    }
    if (updatePending)
        renderCurveBuffer();
    updatePending = false;
    if (!buffer.raw)
        return;
    buffer.raw->blit(context, plotRect, CPoint(0, 0));
    // The buffer covers plotRect: the part under the update rectangle is copied from the same place of it.
    CRect part = update;
    part.bound(plotRect);
    if (!part.isEmpty())
        buffer.raw->blit(context, part, CPoint(part.left - plotRect.left, part.top - plotRect.top));
    setDirty(false);
}

CMouseEventResult KwTableView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || !table || !table->hasFlag(kEditable))
        return kMouseEventNotHandled;
    lastMouse = where;
    // A click in the header only notifies the listener.
    if (headerRect.pointInsideInclusive(where) && !headerRect.isEmpty())
    {
        if (listener)
            listener->valueChanged(this);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    const uint64_t n = table->size();
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        const auto steps = static_cast<CCoord>(std::max<uint64_t>(n, 1));
        // The anchor is one step cell wide at the click, with the same 2-pixel gaps as the bar
        // layout.
        const CRect anchor(where.x, size.top, where.x + (size.width() - 2 * steps + 2) / steps, size.bottom);
        // The menu opens at the click, owned by this view and the step under the pointer.
        KwContextMenuRequest request;
        request.ownerTag = static_cast<int>(tag);
        request.ownerIndex = truncInt(stepAtX(where.x));
        request.kind = 2;
        request.atPoint = true;
        request.where = where;
        request.anchor = anchor;
        request.extra = 0;
        openContextMenu(contextMenu, request);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The undo point is taken before any edit this press makes.
    if (undoMode != kUndoNone && frame)
    {
        KwSystemInfo* info = frame->getSystemInfo();
        if (info && info->undoManager)
            pushChunkUndo(info->undoManager, table);
    }
    trackedMouse = where;
    inRangeBar = false;
    const uint32_t flags = table->getFlags();
    // A click outside the active range grabs the end on that side and sets the resize cursor.
    // Inside the range, the outer fifths grab an end and the middle moves the whole range from
    // rangeAnchor. Example: with range 4..14, a click at step 6 gives f 0.2, which moves the
    // range.
    if ((flags & kRangeBar) && rangeRect.pointInsideInclusive(where))
    {
        inRangeBar = true;
        const float q = stepAtX(where.x);
        const float s = table->activeStart;
        const float e = table->activeEnd;
        if (q < s || q > e)
        {
            (q < s ? dragRangeStart : dragRangeEnd) = true;
            if (frame)
                frame->kitFrame()->setCursor(kCursorHorizontalSize);
            return kMouseEventHandled;
        }
        const float f = e > s ? (q - s) / (e - s) : 0.5f;
        if (f < 0.2f)
            dragRangeStart = true;
        else if (f > 0.8f)
            dragRangeEnd = true;
        else
        {
            dragRangeMove = true;
            rangeAnchor = truncInt(q);
        }
        dragging = true;
        return kMouseEventHandled;
    }
    if (flags & kToggle)
    {
        // Toggle tables flip the clicked step between 0 and 1 and ask for no drag events.
        const auto p = static_cast<float>(truncInt(stepAtX(where.x)));
        table->setNormalizedAt(p, table->normalizedAt(p) == 0.0f ? 1.0f : 0.0f);
        markDirty();
        reRender();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Children under the point take the press before the table does.
    for (KwControl* child : children)
        if (child && child->hitTest(where, 0))
            return child->onMouseDown(where, buttons);
    // The press sets the anchor step and value; line mode later ramps from this anchor.
    anchorStep = static_cast<uint64_t>(truncInt(stepAtX(where.x)));
    anchorValue = valueAtY(where.y);
    // Alt copies every normalised step into a 0..1 snapshot, so the drag offsets all steps from
    // their starting values. The snapshot is reused across presses and resized to the step count.
    if (!(buttons & kAlt))
        table->setNormalized(anchorStep, anchorValue);
    else
    {
        dragValue = 0.0f;
        if (!snapshot)
        {
            snapshot = new KwTable(table->system, n);
            snapshot->minimum = 0.0f;
            snapshot->maximum = 1.0f;
        }
        snapshot->resizeValues(n, 0);
        for (uint64_t i = 0; i < n; ++i)
            snapshot->setNormalized(i, table->getNormalized(i));
        offsetMode = true;
    }
    showAttached();
    dragging = true;
    fineMode = (buttons & kShift) != 0;
    lineMode = (buttons & kControl) != 0;
    // Shift starts fine mode from the step's current value, so the drag adjusts the value relative
    // to where it was.
    if (buttons & kShift)
        dragValue = table->normalizedAt(stepAtX(where.x));
    if (editIndicator)
        *editIndicator = 1.0f;
    markDirty();
    return kMouseEventHandled;
}

CMouseEventResult KwTableView::onMouseMoved(CPoint& where, const long& buttons)
{
    // Moves without a drag are also reported as handled.
    if (!dragging || !table)
        return kMouseEventHandled;
    const CCoord dx = where.x - lastMouse.x;
    const CCoord dy = where.y - lastMouse.y;
    lastMouse = where;
    // trackedMouse follows the mouse by deltas from the press point.
    trackedMouse.offset(dx, dy);
    const uint64_t n = table->size();
    if (offsetMode)
    {
        // Each step is written as its snapshot value plus the accumulated drag, held to 0..1.
        dragValue += static_cast<float>(dy) * kFineStep;
        for (uint64_t i = 0; i < n; ++i)
            table->setNormalized(i, kwUnit(snapshot ? snapshot->getNormalized(i) + dragValue : 0.0f));
        markDirty();
        reRender();
        return kMouseEventHandled;
    }
    if (fineMode)
    {
        dragValue += static_cast<float>(dy) * kFineStep;
        table->setNormalized(anchorStep, dragValue);
        markDirty();
        reRender();
        return kMouseEventHandled;
    }
    if (inRangeBar)
    {
        // A move with no buttons ends the range drag without changing the range.
        if (buttons == 0)
        {
            dragRangeStart = dragRangeMove = dragRangeEnd = false;
            rangeAnchor = 0;
            return kMouseEventHandled;
        }
        int32_t s = truncInt(table->activeStart);
        int32_t e = truncInt(table->activeEnd);
        const int32_t q = truncInt(stepAtX(trackedMouse.x));
        if (dragRangeStart)
            s = q;
        else if (dragRangeEnd)
            e = q;
        else
        {
            const int32_t shift = q - rangeAnchor;
            rangeAnchor = q;
            s += shift;
            e += shift;
        }
        // viewSettings[1] is the shortest range allowed. The end is pushed out first, up to the
        // step count, and the start is pulled back if that is not enough. Example: m 4, 16 steps,
        // s 14 and e 15 give e 16, then s 12.
        const int32_t m = table->viewSettings[1];
        const auto steps = static_cast<int32_t>(std::min<uint64_t>(n, 0x7FFFFFFF));
        if (e - s < m)
            e = std::min(s + m, steps);
        if (e - s < m)
            s = std::max(0, e - m);
        // An end outside 0 to the step count is not written.
        if (s >= 0 && s <= steps)
            table->activeStart = static_cast<float>(s);
        if (e >= 0 && e <= steps)
            table->activeEnd = static_cast<float>(e);
        setValue(0.0f);
        if (listener)
            listener->valueChanged(this);
        markDirty();
        reRender();
        return kMouseEventHandled;
    }
    if (!acquireTable())
        return kMouseEventHandled;
    // If the buttons were released without an up event, the drag ends, but this move still writes.
    if (buttons == 0)
    {
        dragRangeStart = dragRangeMove = dragRangeEnd = false;
        dragging = false;
    }
    if (lineMode)
    {
        const auto q = static_cast<uint64_t>(truncInt(stepAtX(trackedMouse.x)));
        const float u = valueAtY(trackedMouse.y);
        if (q == anchorStep)
        {
            anchorValue = u;
            table->setNormalized(q, u);
        }
        else
        {
            const bool up = q > anchorStep;
            const uint64_t distance = up ? q - anchorStep : anchorStep - q;
            const float inc = (u - anchorValue) / static_cast<float>(distance);
            float running = anchorValue;
            for (uint64_t j = 1; j <= distance; ++j)
            {
                running += inc;
                table->setNormalized(up ? anchorStep + j : anchorStep - j, running);
            }
        }
    }
    else
    {
        // Otherwise every step between the previous x and the current x gets the pointer's value,
        // so fast drags leave no gaps.
        const CCoord x1 = trackedMouse.x - dx;
        const CCoord x2 = trackedMouse.x;
        const float u = valueAtY(trackedMouse.y);
        const int32_t from = truncInt(stepAtX(std::min(x1, x2)));
        const int32_t to = truncInt(stepAtX(std::max(x1, x2)));
        for (int32_t j = from; j <= to; ++j)
            table->setNormalizedAt(static_cast<float>(j), u);
    }
    markDirty();
    reRender();
    releaseTable();
    return kMouseEventHandled;
}

CMouseEventResult KwTableView::onMouseUp(CPoint&, const long& buttons)
{
    dragging = false;
    offsetMode = false;
    if (frame)
        hideAttachedAt = frame->clockNow() + frame->hideDelay();
    // With all buttons up, a range-bar drag ends here without touching the edit indicator or
    // redrawing.
    if (buttons == 0)
    {
        dragRangeStart = dragRangeMove = dragRangeEnd = false;
        if (inRangeBar)
        {
            rangeAnchor = 0;
            return kMouseEventHandled;
        }
    }
    if (editIndicator)
        *editIndicator = 0.0f;
    markDirty();
    reRender();
    return kMouseEventHandled;
}

CMouseEventResult KwTableView::onMouseEntered(CPoint&, const long&)
{
    // Entering schedules the attached views to show after a delay and cancels a pending hide.
    // Exiting does the reverse, except that a drag keeps them shown.
    if (frame)
        showAttachedAt = frame->clockNow() + frame->showDelay();
    hideAttachedAt = -1;
    return kMouseEventHandled;
}

CMouseEventResult KwTableView::onMouseExited(CPoint&, const long&)
{
    if (!dragging && frame)
        hideAttachedAt = frame->clockNow() + frame->hideDelay();
    showAttachedAt = -1;
    return kMouseEventHandled;
}

bool KwTableView::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || !table || !table->hasFlag(kEditable))
        return false;
    float d = distance * kWheelScale;
    if (buttons & kShift)
        d *= 0.25f;
    const auto i = static_cast<uint64_t>(truncInt(stepAtX(where.x)));
    // Integer tables step the raw value by one per event in the wheel's direction, whatever the
    // distance, held to the table's range.
    if (!table->hasFlag(kInteger))
        table->setNormalized(i, kwUnit(table->getNormalized(i) - d * kWheelStep));
    else
    {
        const float raw = table->peek(i);
        // raw 3.6 moved up gives 4.
        float u = static_cast<float>(truncInt(distance > 0.0f ? raw + 1.0f : raw - 1.0f));
        u = std::clamp(u, std::min(table->minimum, table->maximum), std::max(table->minimum, table->maximum));
        table->setValue(i, u);
    }
    markDirty();
    reRender();
    return true;
}

void KwTableView::updateView(void* context)
{
    if (!isVisible() || !table)
        return;
    const bool relayoutBit = table->hasFlag(kRelayout);
    // The view relays out when the table's relayout bit equals layoutMarker and then flips the
    // marker, so each toggle of the bit triggers exactly one relayout.
    if (relayoutBit == layoutMarker)
    {
        layoutMarker = !relayoutBit;
        CRect r = size;
        setBounds(r);
    }
    for (KwControl* child : children)
        if (child)
            child->updateView(context);
    if (table->hasFlag(kHighlight))
    {
        const float position = table->getReadPosition();
        // A change of the read position re-renders the buffered curve and redraws.
        if (position != cachedStepPosition)
        {
            cachedStepPosition = position;
            reRender();
            markDirty();
        }
    }
    if (rampSource && *rampSource != cachedRamp)
    {
        if (table->hasFlag(kBuffered))
            renderCurveBuffer();
        cachedRamp = *rampSource;
        markDirty();
    }
    const auto row = static_cast<int64_t>(table->getCurrentRow());
    if (row != cachedRow)
    {
        cachedRow = row;
        markDirty();
    }
    updateWithAttachedViews();
    if (table->hasFlag(kWatchChanges))
    {
        // Steps are compared only up to the copy's size.
        const uint64_t n = std::min<uint64_t>(table->size(), stepCopy.size());
        bool changed = false;
        for (uint64_t i = 0; i < n; ++i)
        {
            const float w = table->peek(i);
            if (stepCopy[i] != w)
            {
                stepCopy[i] = w;
                changed = true;
            }
        }
        if (changed)
            markDirty();
    }
}

void KwTableView::randomise()
{
    // The busy bit keeps the engine off a table while its steps are rewritten. A two-dimensional table writes to
    // its current row, which stays free: its own busy bit would make our row store refuse every write, so it is
    // left alone there and the rows change as they should.
    const bool holdBusy = dynamic_cast<KwTableXY*>(table) == nullptr;
    // If the busy bit is already taken, nothing changes.
    if (holdBusy && !TableBusy::acquire(*table))
        return;
    float lo = 0.0f, hi = 1.0f;
    kwRandomRange(table->system, lo, hi);
    const float c = kwRampCycle(table->system);
    // A range with lo above hi wraps: values start at lo, and those past 1 wrap to the bottom.
    // Example: lo 0.8 and hi 0.2 give a width of 0.4, so values run from 0.8 up to 1.2, and 1.1
    // becomes 0.1.
    const float w = lo <= hi ? std::fabs(lo - hi) : 1.0f - std::fabs(lo - hi);
    const uint64_t n = table->size();
    for (uint64_t i = 0; i < n; ++i)
    {
        float x = KwRandom::nextUnit() * w + lo;
        if (x > 1.0f)
            x -= 1.0f;
        // Tables with the ramp default, a cycle other than 100 and a maximum above c - 1 have
        // their values scaled by (c - 1) / maximum.
        if (c != 100.0f && table->defaultValue == KwTable::kRampDefault && table->maximum > c - 1.0f &&
            table->maximum != 0.0f)
            x = x * (c - 1.0f) / table->maximum;
        // randomDensity is the chance that a step is reset to its default instead.
        const float p = table->randomDensity;
        if (p > 0.0f && p > KwRandom::nextUnit())
            table->setValue(i, table->defaultValue);
        else
            table->setNormalized(i, x);
    }
    if (holdBusy)
        TableBusy::release(*table);
}

void KwTableView::valueChanged(CControl* control)
{
    if (!control)
        return;
    const long tag = control->getTag();
    switch (tag)
    {
    case kCopyTag:
    case kPasteTag:
    case kRandomiseTag:
    case kResetTag:
        // Only a value of exactly 1 acts; other values, such as 0, do nothing.
        if (table && control->getValue() == 1.0f)
        {
            if (tag == kCopyTag)
                table->makeCurrent();
            else if (tag == kPasteTag)
                table->copyFromCurrent();
            else if (tag == kRandomiseTag && table->size() > 0)
                randomise();
            else if (tag == kResetTag)
                table->resetToDefault();
        }
        break;
    default:
        // Unknown tags show a message box unless quietMessages is set; the view is marked dirty
        // either way.
        if (!quietMessages.load())
            // The text has no conversion for the tag it is given: it shows as it is.
            showMessageBox("%s", "unknown value innKwTableView valuechanged : val:");
        break;
    }
    markDirty();
}
