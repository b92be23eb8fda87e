/*
 * Lays out rows × columns equal cells from an origin and turns a click into a cell index, stored
 * as the control's float value, then tells the parent listener. press maps the point against
 * mouseableArea and records an undo step for each selection, while plainPress maps it against the
 * view rectangle with no undo. Idle updates through updateView call trackHover, which tests the
 * mouse against the same cell rectangles and marks the view dirty only when the hovered index
 * changes. draw then fills the selected cell and outlines the hovered one.
 */
#include "KwCellGridView.h"

#include "KwViewUndo.h"

#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

KwCellGridView::KwCellGridView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
}

KwCellGridView::~KwCellGridView() = default;

CRect KwCellGridView::cellRect(uint64_t i) const
{
    // Cells run row by row: with 4 columns, index 6 is column 2 of row 1.
    const int64_t column = static_cast<int64_t>(i % columns);
    const int64_t row = static_cast<int64_t>(i / columns);
    const int64_t x0 = originX + column * cellWidth;
    const int64_t y0 = originY + row * cellHeight;
    const int64_t x1 = x0 + cellWidth;
    const int64_t y1 = y0 + cellHeight;
    // A negative cell size would put x1 left of x0; min and max keep left and top as the smaller
    // coordinates.
    return CRect(static_cast<CCoord>(std::min(x0, x1)), static_cast<CCoord>(std::min(y0, y1)),
                 static_cast<CCoord>(std::max(x0, x1)), static_cast<CCoord>(std::max(y0, y1)));
}

bool KwCellGridView::cellHolds(uint64_t i, int64_t lx, int64_t ly) const
{
    const CRect r = cellRect(i);
    // Edges count as inside, so a point on a border shared by two cells lies in both.
    return lx >= r.left && lx <= r.right && ly >= r.top && ly <= r.bottom;
}

void KwCellGridView::select(uint64_t i, bool withUndo)
{
    if (withUndo)
        recordViewUndo(this, undoObject);
    setValue(static_cast<float>(i));
    if (parent)
        parent->valueChanged(this);
}

int32_t KwCellGridView::press(const CPoint& where)
{
    if (mouseableArea.pointInsideInclusive(where))
    {
        const int64_t lx = where.x - mouseableArea.left;
        const int64_t ly = where.y - mouseableArea.top;
        // Every cell is tested, so a point on a shared border selects both cells in index order,
        // each with its own undo step, and the higher index ends up as the value.
        const uint64_t count = columns * rows;
        for (uint64_t i = 0; i < count; ++i)
            if (cellHolds(i, lx, ly))
                select(i, true);
    }
    looseFocus();
    return 1;
}

int32_t KwCellGridView::plainPress(const CPoint& where)
{
    if (!mouseableArea.pointInsideInclusive(where))
        return 1;
    const int64_t lx = where.x - size.left;
    const int64_t ly = where.y - size.top;
    const uint64_t count = columns * rows;
    for (uint64_t i = 0; i < count; ++i)
        if (cellHolds(i, lx, ly))
            select(i, false);
    looseFocus();
    return 1;
}

void KwCellGridView::trackHover()
{
    if (!frame)
        return;
    CPoint mouse;
    if (!frame->kitFrame()->getCurrentLocation(mouse))
        return;
    const int64_t lx = mouse.x - size.left;
    const int64_t ly = mouse.y - size.top;
    const uint64_t count = columns * rows;
    for (uint64_t i = 0; i < count; ++i)
        if (cellHolds(i, lx, ly))
        {
            // Redraws only when the hovered cell changes; a mouse outside every cell keeps the
            // last hover index.
            if (hoverCell != i)
            {
                hoverCell = static_cast<uint32_t>(i);
                setDirty(true);
            }
            return;
        }
}

CMouseEventResult KwCellGridView::onMouseDown(CPoint& where, const long&)
{
    if (!isVisible())
        return kMouseEventNotHandled;
    return static_cast<CMouseEventResult>(press(where));
}

void KwCellGridView::updateView(void*)
{
    if (isVisible())
        trackHover();
    updateWithAttachedViews();
}

void KwCellGridView::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    if (background && ensureBitmapLoaded(background))
        background->draw(context, size);
    const uint64_t count = columns * rows;
    const float v = getValue();
    for (uint64_t i = 0; i < count; ++i)
    {
        CRect r = cellRect(i);
        r.offset(size.left, size.top);
        // A negative value selects nothing; the value is truncated, so 2.7 fills cell 2.
        if (v >= 0.0f && static_cast<uint64_t>(v) == i)
        {
            context->setFillColor(fillColor);
            context->fillRect(r);
        }
        if (i == hoverCell)
        {
            context->setFrameColor(fontColor);
            context->drawRect(r, kDrawStroked);
        }
    }
    setDirty(false);
}
