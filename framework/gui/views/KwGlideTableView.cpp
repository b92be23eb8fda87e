/*
 * Draws and edits one row of a glide table: the row is whichever one the table marks as current,
 * and every read and write goes through the four step accessors below. Screen mapping runs x to
 * step through stepAt and y to level through levelAt for input, and level to row through levelRow
 * for drawing. A press picks the mode (level drag, flag paint, right-button clear or context menu)
 * and records it in valueDrag, paintingFlags and flagsChanged. onMouseMoved and onMouseUp then
 * read those fields, so the three handlers must run in that order for one gesture.
 */
#include "framework/gui/views/KwGlideTableView.h"

#include "framework/data/KwGlideTable.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CFrame.h"

#include <cmath>
#include <cstdlib>

using kwwidget::truncToInt;

uint64_t KwGlideTableView::stepCount() const
{
    // Without a table there are no steps, and stepWidth then reports 0, which stepAt and the mouse
    // handlers treat as nothing to hit.
    return glideTable != nullptr ? glideTable->columns : 0;
}

float KwGlideTableView::level(uint64_t step) const
{
    return glideTable->value(glideTable->currentRow, step);
}

uint64_t KwGlideTableView::flag(uint64_t step) const
{
    return glideTable->glide(glideTable->currentRow, step);
}

void KwGlideTableView::setLevel(uint64_t step, float v)
{
    glideTable->setValue(glideTable->currentRow, step, v);
}

void KwGlideTableView::setFlag(uint64_t step, uint64_t f)
{
    glideTable->setGlide(glideTable->currentRow, step, f);
}

int32_t KwGlideTableView::stepWidth() const
{
    const uint64_t n = stepCount();
    if (n == 0 || n > 0x7FFFFFFFu)
        return 0;
    // Integer division drops the remainder: a width of 165 over 16 steps gives 10, so the last 5
    // pixels lie outside every column.
    return static_cast<int32_t>(static_cast<int64_t>(size.width()) / static_cast<int64_t>(n));
}

int64_t KwGlideTableView::stepAt(CCoord x) const
{
    const int64_t w = stepWidth();
    const auto n = static_cast<int64_t>(stepCount());
    const auto offset = static_cast<int64_t>(x - size.left);
    // A view narrower than its step count has columns of no width: no step can be hit.
    if (w <= 0 || offset < 0 || offset > n * w)
        return -1;
    int64_t b = offset / w;
    // An offset on a column boundary belongs to the step on its left: with w = 10, offset 10 gives
    // b = 1, which becomes 0. Offset 0 stays at step 0.
    if (offset % w == 0 && b > 0)
        --b;
    return b;
}

float KwGlideTableView::levelAt(CCoord y) const
{
    const CCoord dy = y - size.top;
    if (dy < 0)
        return 1.0f;
    // A value area of no height has only its top row, which stands for the full level.
    const int32_t h = std::abs(valueAreaHeight);
    if (h == 0)
        return 1.0f;
    // Linear from the top: with a height of 100, a press 25 pixels down gives 0.75.
    return 1.0f - static_cast<float>(dy) / static_cast<float>(h);
}

CCoord KwGlideTableView::levelRow(float v) const
{
    // The inverse of levelAt, truncated: with a height of 100, level 0.25 lands 75 rows below the
    // top and level 0 on the area's bottom row.
    return size.top + truncToInt((1.0f - v) * static_cast<float>(valueAreaHeight));
}

void KwGlideTableView::draw(CDrawContext* context)
{
    // Cleared first, so an early return below still leaves the view clean.
    setDirty(false);
    if (!isVisible() || stripBitmap == nullptr || glideTable == nullptr)
        return;
    const uint64_t n = stepCount();
    const int32_t w = stepWidth();
    const int32_t h = valueAreaHeight;
    context->setFrameColor(CColor{255, 255, 255, 255});
    for (uint64_t b = 0; b < n; ++b)
    {
        const CCoord x0 = size.left + static_cast<CCoord>(b) * w;
        const CCoord x1 = x0 + w;
        const CCoord p0 = levelRow(level(b));
        // The last step joins back to step 0, so the curve wraps around the row.
        const CCoord p1 = levelRow(level(b + 1 < n ? b + 1 : 0));
        // A step without glide is a flat line at its own level, plus a one-pixel vertical
        // connector on its right edge down or up to the next step's level.
        if (flag(b) == 0)
        {
            if (segmentBitmap != nullptr)
            {
                segmentBitmap->draw(context, CRect(x0, p0 - 1, x1, p0), CPoint(0, h - 1));
                CRect connector = p1 > p0 ? CRect(x1, p0 - 1, x1 + 1, p1) : CRect(x1, p1, x1 + 1, p0);
                if (connector.height() > h)
                    connector.bottom -= 1;
                segmentBitmap->draw(context, connector, CPoint(0, 2 * h * h + 2 * h));
            }
            else
            {
                context->drawLine(CPoint(x0, p0), CPoint(x1, p0));
            }
            // Skips the strip bitmap, which this loop paints only under steps whose glide flag is
            // set.
            continue;
        }
        if (segmentBitmap != nullptr)
        {
            // With glide, the segment runs from this step's level to the next one's. The bitmap
            // source row is chosen from the rise d and the area height, with separate offsets for
            // rising and falling segments.
            if (p1 == p0)
            {
                segmentBitmap->draw(context, CRect(x0, p0 - 1, x1, p0), CPoint(0, h - 1));
            }
            else if (p1 < p0)
            {
                const CCoord d = p0 - p1;
                segmentBitmap->draw(context, CRect(x0, d < 4 ? p1 - 1 : p1, x1, p0 + 1), CPoint(0, h * d + h - d - 1));
            }
            else
            {
                const CCoord d = p1 - p0;
                segmentBitmap->draw(context, CRect(x0, p0, x1, p1), CPoint(0, h * h + h * d + h - d));
            }
        }
        else
        {
            context->drawLine(CPoint(x0, p0), CPoint(x1, p1));
        }
        stripBitmap->draw(context, CRect(x0, size.top + h, x1, size.bottom), CPoint(0, 0));
    }
}

CMouseEventResult KwGlideTableView::onMouseDown(CPoint& where, const long& buttons)
{
    const bool inside = where.x >= size.left && where.x <= size.right && where.y >= size.top && where.y <= size.bottom;
    if (!inside || !isVisible() || glideTable == nullptr || stripBitmap == nullptr)
        return kMouseEventNotHandled;
    // paintingFlags is not reset here; onMouseUp clears it at the end of every gesture.
    valueDrag = 0;
    flagsChanged = 0;
    const int64_t step = stepAt(where.x);
    // A press outside every column is taken but starts no drag: dragging stays 0.
    if (stepCount() == 0 || step < 0)
        return kMouseEventHandled;
    const auto b = static_cast<uint64_t>(step);
    if (where.y > size.top + valueAreaHeight)
    {
        showAttached();
        if ((buttons & kRButton) != 0)
        {
            if ((buttons & kShift) != 0 && contextMenu != nullptr)
            {
                KwContextMenuRequest request;
                request.ownerTag = static_cast<int>(getTag());
                request.ownerIndex = static_cast<int>(b);
                request.kind = 2;
                request.atPoint = true;
                request.where = where;
                request.anchor = size;
                openContextMenu(contextMenu, request);
                // The menu takes over, so no moved or up events follow and dragging stays unset.
                return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
            }
            setFlag(b, 0);
            paintValue = 0.0f;
            // Marks the gesture as having changed flags, so releasing it does not toggle the step
            // again.
            flagsChanged = 1;
        }
        else
        {
            paintingFlags = 1;
            const uint64_t toggled = flag(b) == 1 ? 0 : 1;
            setFlag(b, toggled);
            // The flag's new value becomes the paint value, so a drag copies the same state onto
            // the steps it crosses.
            paintValue = static_cast<float>(toggled);
        }
    }
    else
    {
        valueDrag = 1;
        setLevel(b, levelAt(where.y));
        // Shift with a level press also turns glide on for that step.
        if ((buttons & kShift) != 0)
            setFlag(b, 1);
    }
    // lastStep stays the pressed step for the whole drag; onMouseMoved never moves it.
    lastStep = b;
    dragging = 1;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwGlideTableView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (dragging == 0 || glideTable == nullptr)
        return kMouseEventHandled;
    const int64_t step = stepAt(where.x);
    if (step < 0 || stepCount() == 0)
        return kMouseEventHandled;
    const auto b = static_cast<uint64_t>(step);
    const CCoord stripTop = size.top + valueAreaHeight;
    // A drag that began in the value area keeps setting levels wherever it goes and writes 0 once
    // it is over the strip. A strip drag edits levels too when it rises into the value area.
    if (where.y <= stripTop || valueDrag != 0)
    {
        setLevel(b, where.y > stripTop ? 0.0f : levelAt(where.y));
    }
    else if (b != lastStep)
    {
        if ((buttons & kRButton) != 0)
        {
            setFlag(b, 0);
        }
        else
        {
            // Paints every step from the current one back toward the pressed step, leaving the
            // pressed step itself alone. Pressed at 2 and moved to 5, steps 5, 4 and 3 are set.
            // Moving back to 3 sets only 3, so 4 and 5 keep the paint.
            const auto painted = static_cast<uint64_t>(truncToInt(paintValue));
            if (b > lastStep)
                for (uint64_t s = b; s > lastStep; --s)
                    setFlag(s, painted);
            else
                for (uint64_t s = b; s < lastStep; ++s)
                    setFlag(s, painted);
        }
        flagsChanged = 1;
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwGlideTableView::onMouseUp(CPoint& where, const long&)
{
    hideAttachedAt = hoverHideTime();
    const bool inside = where.x >= size.left && where.x <= size.right && where.y >= size.top && where.y <= size.bottom;
    // Only a gesture that neither toggled, painted nor cleared the strip gets here, such as one
    // pressed in the value area and released over the strip. It then toggles the flag under the
    // release point.
    if (glideTable != nullptr && inside && where.y > size.top + valueAreaHeight && flagsChanged == 0 &&
        paintingFlags == 0)
    {
        const int64_t step = stepAt(where.x);
        if (step >= 0)
            setFlag(static_cast<uint64_t>(step), flag(static_cast<uint64_t>(step)) == 1 ? 0 : 1);
    }
    dragging = 0;
    paintingFlags = 0;
    setDirty(true);
    return kMouseEventHandled;
}
