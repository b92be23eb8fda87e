/*
 * Shows one row of a step table as a strip of step buttons, each drawn as one frame of a
 * film-strip bitmap chosen by the step's cell value in the table's current row. A left press
 * either toggles at once (one-value rows) or cycles the step on release. A drag paints the pressed
 * step's value across the steps passed over. A right press clears, and with Shift opens a context
 * menu. In radio mode any press or wheel turn makes the step exclusive. Most edits record an undo
 * step first and then notify the listener. updateView redraws when the table's current row or
 * marked column changes.
 */
#include "KwBtnLineView.h"

#include "KwViewUndo.h"

#include "framework/data/KwStepRow.h"
#include "framework/data/KwTable.h"
#include "framework/gui/KwContextMenu.h"

#include <algorithm>
#include <cmath>

int64_t stepUnderPoint(const CRect& mouseable, uint64_t stepCount, const CPoint& where)
{
    // A line without steps has nothing to divide the width by.
    if (stepCount == 0 || where.y < mouseable.top || where.y > mouseable.bottom)
        return -1;
    // Integer division: 100 pixels over 8 steps gives 12-pixel cells.
    const int64_t cw = static_cast<int64_t>(mouseable.right - mouseable.left) / static_cast<int64_t>(stepCount);
    for (uint64_t k = 0; k < stepCount; ++k)
    {
        const int64_t left = mouseable.left + static_cast<int64_t>(k) * cw;
        // Both cell edges are inclusive, so a shared edge belongs to the lower step. Pixels past
        // the last cell (97..100 in the example) hit no step.
        if (where.x >= left && where.x <= left + cw)
            return static_cast<int64_t>(k);
    }
    return -1;
}

int32_t frameForState(float state, bool zeroHasNoFrame)
{
    // NaN has no frame.
    if (std::isnan(state))
        return -1;
    const int32_t n = kwTruncInt(state);
    // Truncates the state: state 2.7 gives frame 2, or frame 1 when a zero state has no frame
    // (then state 0 gives -1, the blank).
    return zeroHasNoFrame ? n - 1 : n;
}

void drawStepButtons(CDrawContext* context, const CRect& view, CBitmap* bitmap, CBitmap* highlightBitmap,
                     int64_t highlightStep, const float* states, uint64_t count, bool zeroHasNoFrame)
{
    if (!KwControl::ensureBitmapLoaded(bitmap))
        return;
    const CCoord w = bitmap->getWidth();
    const CCoord h = view.bottom - view.top;
    CRect r(view.left, view.top, view.left + w, view.bottom);
    // Each step is one bitmap-width wide, laid out left to right from the view's left edge.
    for (uint64_t k = 0; k < count; ++k, r.offset(w, 0))
    {
        const int32_t frame = frameForState(states[k], zeroHasNoFrame);
        // Frame -1 is the blank state; a negative state below it has no frame either.
        if (frame < 0)
            continue;
        CBitmap* b = bitmap;
        if (highlightBitmap && static_cast<int64_t>(k) == highlightStep &&
            KwControl::ensureBitmapLoaded(highlightBitmap))
            b = highlightBitmap;
        // Frames are stacked vertically, each as tall as the view.
        b->draw(context, r, CPoint(0, frame * h));
    }
}

void openStepContextMenu(KwOptionMenu* menu, const CRect& view, long tag, const CPoint& where, uint64_t step)
{
    KwContextMenuRequest request;
    request.ownerTag = static_cast<int>(tag);
    request.ownerIndex = static_cast<int>(step);
    request.kind = 2;
    request.atPoint = true;
    request.where = where;
    // The menu is anchored from the click's x to the view's right edge.
    request.anchor = CRect(where.x, view.top, view.right, view.bottom);
    openContextMenu(menu, request);
}

KwBtnLineView::KwBtnLineView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
}

KwBtnLineView::~KwBtnLineView() = default;

float KwBtnLineView::stateAt(uint64_t k) const
{
    // Reads 0 without a bound table.
    return line ? line->cell(line->currentRow, k) : 0.0f;
}

void KwBtnLineView::setState(uint64_t k, float v)
{
    // Needs a bound table.
    line->setCell(line->currentRow, k, v);
}

int64_t KwBtnLineView::stepAt(const CPoint& where) const
{
    return line ? stepUnderPoint(mouseableArea, line->columns, where) : -1;
}

void KwBtnLineView::tellListener()
{
    if (notifyListener && listener)
        listener->valueChanged(this);
}

void KwBtnLineView::toggleExclusive(uint64_t k)
{
    // If step k was on, all steps end up off; if it was off, only k is left on.
    const float o = static_cast<float>(kwTruncInt(stateAt(k)));
    for (uint64_t c = 0; c < line->columns; ++c)
        setState(c, 0.0f);
    setState(k, 1.0f - o);
}

void KwBtnLineView::stepDown(uint64_t k)
{
    const float s = stateAt(k);
    // Steps down with wrap-around: with valueCount 3, 0 becomes 3 and 3 becomes 2.
    setState(k, s <= 0.0f ? line->valueCount : s - 1.0f);
}

void KwBtnLineView::draw(CDrawContext* context)
{
    if (!isVisible() || !line || !bitmap || !context)
        return;
    const float* row = line->currentCells();
    if (row)
        drawStepButtons(context, size, bitmap, highlightBitmap,
                        highlightBitmap ? static_cast<int64_t>(line->markedColumn) : -1, row, line->columns,
                        !zeroHasFrame);
    setDirty(false);
}

CMouseEventResult KwBtnLineView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible() || !line)
        return kMouseEventNotHandled;
    // Reset on every press; onMouseUp relies on it.
    movedWhilePressed = 0;
    const int64_t step = stepAt(where);
    // A press inside the area but between steps is consumed without starting a drag.
    if (step < 0)
        return kMouseEventHandled;
    const uint64_t k = static_cast<uint64_t>(step);
    showAttached();
    if (radioMode == 1)
    {
        recordViewUndo(this, line);
        toggleExclusive(k);
        tellListener();
        setDirty(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Right or Apple clears the step and starts a clearing drag; movedWhilePressed keeps the
    // release from cycling it.
    if (buttons & (kRButton | kApple))
    {
        recordViewUndo(this, line);
        if ((buttons & kShift) && contextMenu)
        {
            openStepContextMenu(contextMenu, size, getTag(), where, k);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        setState(k, 0.0f);
        paintValue = 0.0f;
        movedWhilePressed = 1;
        tellListener();
        setDirty(true);
    }
    else
    {
        recordViewUndo(this, line);
        // One-value steps toggle at once, and toggledOnPress stops the release from toggling
        // again. Other steps only remember their value for painting and cycle on release.
        if (line->valueCount == 1.0f)
        {
            toggledOnPress = 1;
            line->stepUp(k);
            paintValue = stateAt(k);
            tellListener();
            setDirty(true);
        }
        else
            paintValue = stateAt(k);
    }
    // The anchor stays fixed for the whole drag.
    anchorStep = k;
    dragging = 1;
    return kMouseEventHandled;
}

CMouseEventResult KwBtnLineView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!dragging || !line)
        return kMouseEventHandled;
    const int64_t step = stepAt(where);
    if (step < 0 || static_cast<uint64_t>(step) == anchorStep)
        return kMouseEventHandled;
    const uint64_t j = static_cast<uint64_t>(step);
    // A right-button drag clears only the step under the mouse.
    if (buttons & kRButton)
        setState(j, 0.0f);
    else if (j < anchorStep)
        for (uint64_t c = j; c < anchorStep; ++c)
            setState(c, paintValue);
    else
        for (uint64_t c = anchorStep + 1; c <= j; ++c)
            setState(c, paintValue);
    tellListener();
    movedWhilePressed = 1;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwBtnLineView::onMouseUp(CPoint& where, const long&)
{
    if (!dragging)
        return kMouseEventHandled;
    const int64_t step = stepAt(where);
    // A press without a drag cycles the step under the release point, which may differ from the
    // pressed one.
    if (step >= 0 && !movedWhilePressed && !toggledOnPress)
    {
        line->stepUp(static_cast<uint64_t>(step));
        tellListener();
    }
    dragging = 0;
    toggledOnPress = 0;
    setDirty(true);
    return kMouseEventHandled;
}

bool KwBtnLineView::onWheel(const CPoint& where, const float& distance, const long&)
{
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible())
        return false;
    const int64_t step = stepAt(where);
    // A wheel turn between steps is consumed without a change.
    if (step < 0)
        return true;
    const uint64_t k = static_cast<uint64_t>(step);
    // Only the radio branch records an undo step for a wheel turn.
    if (radioMode == 1)
    {
        recordViewUndo(this, line);
        toggleExclusive(k);
    }
    else if (distance > 0.0f)
        line->stepUp(k);
    else
        stepDown(k);
    tellListener();
    setDirty(true);
    return true;
}

void KwBtnLineView::updateView(void*)
{
    if (line)
    {
        // A new marked column or current row needs a repaint even when no cell changed.
        if (line->markedColumn != drawnHighlightStep)
        {
            drawnHighlightStep = line->markedColumn;
            setDirty(true);
        }
        if (line->currentRow != drawnRow)
        {
            drawnRow = line->currentRow;
            setDirty(true);
        }
    }
    updateWithAttachedViews();
}

void KwBtnLineView::valueChanged(CControl*)
{
    // Any attached sender only triggers a repaint.
    setDirty(true);
}
