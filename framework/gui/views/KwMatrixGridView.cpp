/*
 * Draws a state matrix as a grid of film-strip frames and edits it with the mouse in the mode the
 * matrix itself stores. draw maps each cell's value to one frame of the bitmap; onMouseDown reads
 * the edit mode, records the press and the cell under it, and onMouseMoved keeps editing from that
 * cell until onMouseUp clears pressed. columnAt and rowAt turn coordinates into cells inside the
 * grid, and every edit goes through the matrix's own set, step and swap calls.
 */
#include "KwMatrixGridView.h"

#include "KwViewUndo.h"

#include "framework/data/KwDataMatrixPolyFloat.h"
#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

// ---- KwMatrixGridView ------------------------------------------------------------------------------------------

KwMatrixGridView::KwMatrixGridView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
}

KwMatrixGridView::~KwMatrixGridView() = default;

// Grid columns come from the matrix's rowCount and grid rows from its columns; both are 0 without
// a matrix, so every loop over the grid then runs zero times.
uint64_t KwMatrixGridView::gridColumns() const
{
    return matrix ? matrix->rowCount : 0;
}

uint64_t KwMatrixGridView::gridRows() const
{
    return matrix ? matrix->columns : 0;
}

// -1 without a matrix matches none of the mode constants, so the mouse switches fall to their
// default and edit nothing.
int64_t KwMatrixGridView::editMode() const
{
    return matrix ? matrix->reservedWords[0] : -1;
}

int64_t KwMatrixGridView::drawMode() const
{
    return matrix ? matrix->reservedWords[1] : -1;
}

namespace
{
// The cell under a coordinate along one axis: (p - start) div (extent div count), limited to 0 .. count - 1. A
// grid with more cells than pixels has cells of no width: everything then falls in cell 0 instead of dividing by
// zero; a coordinate before the start (a drag outside the view) falls in cell 0 too.
uint64_t cellAlong(CCoord p, CCoord start, CCoord extent, uint64_t count)
{
    if (count == 0)
        return 0;
    // Whole pixels per cell. Example: extent 100 and 8 cells give 12, so p - start = 99 gives 8,
    // limited to cell 7: the 4 pixels past 8 * 12 belong to the last cell.
    const int64_t cell = static_cast<int64_t>(extent) / static_cast<int64_t>(count);
    if (cell <= 0 || p < start)
        return 0;
    const uint64_t index = static_cast<uint64_t>((static_cast<int64_t>(p) - start) / cell);
    return std::min(index, count - 1);
}
} // namespace

uint64_t KwMatrixGridView::columnAt(CCoord x) const
{
    return cellAlong(x, size.left, size.right - size.left, gridColumns());
}

uint64_t KwMatrixGridView::rowAt(CCoord y) const
{
    return cellAlong(y, size.top, size.bottom - size.top, gridRows());
}

void KwMatrixGridView::setWholeRow(uint64_t row, uint32_t v)
{
    for (uint64_t c = 0; c < gridColumns(); ++c)
        matrix->setCell(c, row, static_cast<int32_t>(v));
}

void KwMatrixGridView::setWholeColumn(uint64_t column, uint32_t v)
{
    for (uint64_t r = 0; r < gridRows(); ++r)
        matrix->setCell(column, r, static_cast<int32_t>(v));
}

void KwMatrixGridView::draw(CDrawContext* context)
{
    // Draws nothing unless shown, visible and given a matrix, a bitmap and a context; a bitmap
    // that fails to load also ends the draw.
    if (!shown || !matrix || !bitmap || !isVisible() || !context)
        return;
    const uint64_t columns = gridColumns();
    const uint64_t rows = gridRows();
    if (columns == 0 || rows == 0 || !ensureBitmapLoaded(bitmap))
        return;
    const CCoord cw = (size.right - size.left) / static_cast<CCoord>(columns);
    const CCoord ch = (size.bottom - size.top) / static_cast<CCoord>(rows);
    const int64_t mode = drawMode();
    for (uint64_t c = 0; c < columns; ++c)
        for (uint64_t r = 0; r < rows; ++r)
        {
            const int64_t v = static_cast<int64_t>(matrix->getCell(c, r));
            // The bitmap is a strip of frames stacked vertically, each one cell high. The frame is
            // the value, or value - 1 when skipZero is set, so value 0 then leaves its cell
            // undrawn, as does any value giving a negative frame.
            const int64_t frameIndex = skipZero > 0 ? v - 1 : v;
            if (frameIndex < 0)
                continue;
            const CCoord left = size.left + static_cast<CCoord>(c) * cw;
            const CCoord top = size.top + static_cast<CCoord>(r) * ch;
            const CRect cell(left, top, left + cw, top + ch);
            const CPoint source(0, static_cast<CCoord>(frameIndex) * ch);
            // A draw mode other than the three constants leaves every cell undrawn; alpha blending
            // uses the matrix's cellLimit as its alpha, cut to 8 bits.
            if (mode == kDrawPlain)
                bitmap->draw(context, cell, source);
            else if (mode == kDrawTransparent)
                bitmap->drawTransparent(context, cell, source);
            else if (mode == kDrawAlphaBlend)
                bitmap->drawAlphaBlend(context, cell, source, static_cast<uint8_t>(matrix->cellLimit()));
        }
    setDirty(false);
}

CMouseEventResult KwMatrixGridView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !shown || !matrix)
        return kMouseEventNotHandled;
    // Shift with the right button steps every cell once and answers not handled without recording
    // a press, so later moves do not edit.
    if ((buttons & kRButton) && (buttons & kShift))
    {
        for (uint64_t c = 0; c < gridColumns(); ++c)
            for (uint64_t r = 0; r < gridRows(); ++r)
                matrix->incrementCell(c, r);
        setDirty(true);
        return kMouseEventNotHandled;
    }
    pressPoint[0] = where.x;
    pressPoint[1] = where.y;
    pressed = 1;
    const uint64_t column = columnAt(where.x);
    const uint64_t row = rowAt(where.y);
    switch (editMode())
    {
    // Paint picks up the value under the press; the moves then spread it.
    case kPaint:
        paintValue = static_cast<uint32_t>(matrix->getCell(column, row));
        break;
    case kMove:
        dragColumn = column;
        dragRow = row;
        break;
    case kStepAndFill:
        // The step's result becomes the paint value. With Shift or Control, and not on a double
        // click, it fills the whole row or column and returns before a drag cell is recorded.
        paintValue = static_cast<uint32_t>((buttons & kRButton) ? matrix->decrementCell(column, row)
                                                                : matrix->incrementCell(column, row));
        if ((buttons & kShift) && !(buttons & kDoubleClick))
        {
            setWholeRow(row, paintValue);
            setDirty(true);
            return kMouseEventHandled;
        }
        if ((buttons & kControl) && !(buttons & kDoubleClick))
        {
            setWholeColumn(column, paintValue);
            setDirty(true);
            return kMouseEventHandled;
        }
        dragColumn = column;
        dragRow = row;
        break;
    case kStepAndMove:
        paintValue = static_cast<uint32_t>(matrix->incrementCell(column, row));
        dragColumn = column;
        dragRow = row;
        break;
    default:
        break;
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwMatrixGridView::onMouseMoved(CPoint& where, const long& buttons)
{
    // Edits only between a press that set pressed and onMouseUp.
    if (!matrix || !pressed)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    pressPoint[0] = where.x;
    pressPoint[1] = where.y;
    const uint64_t column = columnAt(where.x);
    const uint64_t row = rowAt(where.y);
    switch (editMode())
    {
    case kPaint:
        matrix->setCell(column, row, static_cast<int32_t>(paintValue));
        break;
    case kMove:
    case kStepAndMove:
        // Move swaps the value from the last cell into the new one, so it travels with the pointer
        // one cell at a time; staying inside one cell swaps nothing.
        if (column != dragColumn || row != dragRow)
        {
            matrix->swapCells(dragColumn, dragRow, column, row);
            dragColumn = column;
            dragRow = row;
        }
        break;
    case kStepAndFill:
        // Fill paints each cell passed over and, while Shift or Control is held, that cell's whole
        // row or column.
        matrix->setCell(column, row, static_cast<int32_t>(paintValue));
        if (buttons & kShift)
            setWholeRow(row, paintValue);
        else if (buttons & kControl)
            setWholeColumn(column, paintValue);
        break;
    default:
        break;
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwMatrixGridView::onMouseUp(CPoint&, const long&)
{
    pressed = 0;
    return kMouseEventHandled;
}
