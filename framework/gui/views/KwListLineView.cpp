/*
 * Edits one row of a list line through bitmap step buttons and a chooser popup. A press on
 * `KwListLineView` picks the action from the buttons: Shift+left starts painting the pressed
 * step's state, Control steps a state with wrap-around, a plain left press starts a drag or opens
 * the chooser as `editMode` says, Shift with right opens the context menu when one is set, and
 * right alone writes the line's fill value. Moves then paint or drag through `pressed`,
 * `pressedStep`, `dragValue` and `dragState`; in drag-or-popup mode a release that never became a
 * drag opens the chooser via `popupPending`. The `KwStepPopup` writes the picked state, clears the
 * view's `popupOpen` and hides itself.
 */
#include "KwListLineView.h"

#include "KwBtnLineView.h"
#include "KwViewUndo.h"

#include "framework/data/KwStepRow.h"
#include "framework/data/KwTable.h"
#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cstdlib>

// ---- KwStepPopup -----------------------------------------------------------------------------------------------

KwStepPopup::KwStepPopup(CBitmap* picture, KwControlFrame* frame)
    : KwControl(CRect(0, 0, 0, 0), nullptr, 0, frame, picture)
{
    // Hidden, with an empty rectangle, until `openPopup` places and shows it.
    setVisible(false);
}

void KwStepPopup::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    if (background && ensureBitmapLoaded(background))
        background->draw(context, size);
    setDirty(false);
}

// Only a press with an edited step counts; one outside the chooser still closes it without
// changing the cell, and the modal view is handed back only if the chooser still holds it.
CMouseEventResult KwStepPopup::onMouseDown(CPoint& where, const long&)
{
    if (!isVisible() || !line || editedStep < 0)
        return kMouseEventNotHandled;
    const int32_t h = size.bottom - size.top;
    const int32_t count = kwTruncInt(line->valueCount);
    if (size.pointInside(where) && h > 0 && count > 0)
    {
        // Bands split the height evenly from the top: height 100 and 4 states put a press 60
        // pixels down in band 240 / 100 = 2; the product is taken in 64 bits before dividing.
        selection = static_cast<int32_t>(static_cast<int64_t>(where.y - size.top) * count / h);
        line->setCell(line->currentRow, static_cast<uint64_t>(editedStep), static_cast<float>(selection));
        if (owner)
            owner->setDirty(true);
    }
    if (frame && frame->getModalView() == this)
        frame->setModalView(previousModal);
    previousModal = nullptr;
    setVisible(false);
    if (owner)
        owner->popupOpen = 0;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// ---- KwListLineView --------------------------------------------------------------------------------------------

KwListLineView::KwListLineView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
}

KwListLineView::~KwListLineView() = default;

// Without a line this reads 0, but `setState` below does not check, so callers test `line` first.
float KwListLineView::stateAt(uint64_t k) const
{
    return line ? line->cell(line->currentRow, k) : 0.0f;
}

void KwListLineView::setState(uint64_t k, float v)
{
    line->setCell(line->currentRow, k, v);
}

int64_t KwListLineView::stepAt(const CPoint& where) const
{
    return line ? stepUnderPoint(mouseableArea, line->columns, where) : -1;
}

int64_t KwListLineView::highlightStep() const
{
    return line ? line->reservedWordA : -1;
}

bool KwListLineView::popupReady() const
{
    // `openPopup` sizes the chooser from this bitmap without checking it, so every caller gates on
    // this first.
    return popup && popup->getBackground() && ensureBitmapLoaded(popup->getBackground());
}

void KwListLineView::applyDragValue()
{
    // Example: 8 states and `dragValue` 0.5 give trunc(7 x 0.5 + 0.5) = 4; the drag's cap of 0.99
    // gives trunc(7.43) = 7, the last state.
    setState(pressedStep, static_cast<float>(kwTruncInt((line->valueCount - 1.0f) * dragValue + 0.5f)));
}

void KwListLineView::draw(CDrawContext* context)
{
    if (!isVisible() || !line || !bitmap || !context)
        return;
    const float* row = line->currentCells();
    // The highlight step is -1, marking nothing, when there is no highlight bitmap.
    if (row)
        drawStepButtons(context, size, bitmap, highlightBitmap, highlightBitmap ? highlightStep() : -1, row,
                        line->columns, zeroHidden != 0);
    setDirty(false);
}

void KwListLineView::openPopup(uint64_t k, const CPoint& where, bool fromRelease)
{
    CBitmap* picture = popup->getBackground();
    const CCoord w = picture->getWidth();
    const CCoord h = picture->getHeight();
    // Centred on the point, then pushed left to end at the area's right edge, or else held to
    // start at its left edge: width 40 at x 50 starts at 30.
    CCoord left = where.x - w / 2;
    if (left + w > mouseableArea.right)
        left = mouseableArea.right - w;
    else
        left = std::max(mouseableArea.left, left);
    CCoord right = left + w;
    CCoord top = where.y + popupOffsetY;
    CCoord bottom = where.y + h + popupOffsetY;
    // A set horizontal offset replaces the centring and its clamping, and `popupAlign` 1 overrides
    // both by centring on column k: an area 160 wide with 8 columns puts step 3's centre 70 past
    // `size.left`.
    if (popupOffsetX != 0)
    {
        left = where.x + popupOffsetX;
        right = left + w;
    }
    if (popupAlign == 1 && line && line->columns > 0)
    {
        const CCoord cw = (mouseableArea.right - mouseableArea.left) / static_cast<CCoord>(line->columns);
        left = size.left + static_cast<CCoord>(k) * cw + cw / 2 - w / 2;
        right = left + w;
    }
    // Only a chooser opened on release is shifted up, keeping its height, so its bottom stays
    // within the frame's height.
    if (fromRelease && frame)
    {
        const CRect& f = frame->kitFrame()->getViewSize();
        const CCoord limit = f.bottom - f.top;
        if (bottom > limit)
        {
            top -= bottom - limit;
            bottom = limit;
        }
    }
    CRect placed(left, top, right, bottom);
    popup->setMouseableArea(placed);
    popup->setBounds(placed);
    popup->setMouseableArea(placed);
    popup->line = line;
    popup->owner = this;
    // The chooser keeps the line, this view and the step so its own press can write the cell and
    // clear `popupOpen`.
    popup->editedStep = static_cast<int64_t>(k);
    popup->selection = -1;
    popup->setVisible(true);
    popup->showModal(2);
    if (frame)
        frame->kitFrame()->addView(popup);
    popup->setDirty(true);
    popupOpen = 1;
    showAttached();
}

CMouseEventResult KwListLineView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible() || !line || !popupReady())
        return kMouseEventNotHandled;
    // Each press starts undecided; only drag-or-popup moves decide it.
    dragState = kUndecided;
    const int64_t step = stepAt(where);
    // A press between steps only redraws.
    if (step < 0)
    {
        setDirty(true);
        return kMouseEventHandled;
    }
    const uint64_t k = static_cast<uint64_t>(step);
    const float maxValue = line->valueCount;
    // Paint start: `dragValue` holds the raw state here, not a 0..1 share, and later Shift+left
    // moves copy it into every step passed.
    if ((buttons & kLButton) && (buttons & kShift))
    {
        dragValue = stateAt(k);
        pressedStep = k;
        pressed = 1;
        setDirty(true);
        return kMouseEventHandled;
    }
    // Left adds one and other buttons subtract one, wrapping: with 4 states, 3 goes to 0 and 0
    // goes to 3.
    if (buttons & kControl)
    {
        recordViewUndo(this, line);
        const float s = stateAt(k);
        if (buttons & kLButton)
            setState(k, s + 1.0f >= maxValue ? 0.0f : s + 1.0f);
        else
            setState(k, s <= 0.0f ? maxValue - 1.0f : s - 1.0f);
        setDirty(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (!(buttons & (kRButton | kApple)))
    {
        if (editMode != kClickOpensPopup && (buttons & kLButton))
        {
            recordViewUndo(this, line);
            // A line of one state has no range to drag over (and would divide by zero): it starts at 0.
            dragValue = maxValue > 1.0f ? (stateAt(k) - 0.5f) / (maxValue - 1.0f) : 0.0f;
            // State 4 of 8 maps to 3.5 / 7 = 0.5, which `applyDragValue` turns back into trunc(7 x
            // 0.5 + 0.5) = 4, so a drag starts without a jump.
            lastX = where.x;
            lastY = where.y;
            pressedStep = k;
            pressed = 1;
            // Lets a release that never became a drag open the chooser in drag-or-popup mode.
            popupPending = 1;
            setDirty(true);
            return kMouseEventHandled;
        }
        // Reached in click-opens-popup mode, or for a press without the left button.
        openPopup(k, where, false);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if ((buttons & kShift) && contextMenu)
    {
        openStepContextMenu(contextMenu, size, getTag(), where, k);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Right (or Apple) alone writes the fill value, and `pressed` lets right-button moves keep
    // filling the steps passed.
    recordViewUndo(this, line);
    setState(k, line->fillValue);
    pressed = 1;
    popupPending = 0;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwListLineView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!pressed || !line)
        return kMouseEventHandled;
    const int64_t under = stepAt(where);
    // Shift+left paints the raw state taken at the press onto the step under the pointer.
    if ((buttons & kLButton) && (buttons & kShift))
    {
        if (under >= 0)
            setState(static_cast<uint64_t>(under), dragValue);
        setDirty(true);
        return kMouseEventHandled;
    }
    if (buttons & kRButton)
    {
        if (under >= 0)
            setState(static_cast<uint64_t>(under), line->fillValue);
        setDirty(true);
        return kMouseEventHandled;
    }
    if (!(buttons & kLButton) || editMode == kClickOpensPopup)
        return kMouseEventHandled;
    // Ten pixels upward raise `dragValue` by 0.1, held to 0..0.99.
    if (editMode == kVerticalDrag)
    {
        dragValue = std::clamp(dragValue - 0.01f * static_cast<float>(where.y - lastY), 0.0f, 0.99f);
        lastX = where.x;
        lastY = where.y;
        applyDragValue();
        setDirty(true);
        return kMouseEventHandled;
    }
    if (editMode == kDragOrPopup)
    {
        // Leaving the pressed step's column sideways turns the drag into painting with that step's
        // state; moving more than `dragThreshold` from the press height turns it vertical, and
        // since that test runs second it wins when both happen in one move. `lastY` stays at the
        // press height until then.
        if (dragState == kUndecided)
        {
            const CCoord cw = (mouseableArea.right - mouseableArea.left) / static_cast<CCoord>(line->columns);
            const CCoord columnLeft = mouseableArea.left + static_cast<CCoord>(pressedStep) * cw;
            if (where.x < columnLeft || where.x > columnLeft + cw)
            {
                dragState = kPainting;
                dragValue = stateAt(pressedStep);
            }
            if (std::abs(where.y - lastY) > dragThreshold)
                dragState = kVertical;
        }
        if (dragState == kPainting)
        {
            if (under >= 0)
                setState(static_cast<uint64_t>(under), dragValue);
        }
        else if (dragState == kVertical)
        {
            // As in vertical mode, but scaled by `dragSensitivity`.
            dragValue = std::clamp(dragValue - dragSensitivity * static_cast<float>(where.y - lastY), 0.0f, 0.99f);
            lastX = where.x;
            lastY = where.y;
            applyDragValue();
        }
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwListLineView::onMouseUp(CPoint& where, const long&)
{
    // Every release ends the press, whichever button and wherever: a press left set would let later moves edit
    // the line without a button down on the view.
    pressed = 0;
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible() || !line)
    {
        popupPending = 0;
        return kMouseEventNotHandled;
    }
    // The chooser opens at the step under the release, which may differ from the pressed step.
    if (editMode == kDragOrPopup && dragState == kUndecided && popupPending)
    {
        const int64_t step = stepAt(where);
        if (step >= 0 && popupReady())
            openPopup(static_cast<uint64_t>(step), where, true);
        popupPending = 0;
        return kMouseEventHandled;
    }
    popupPending = 0;
    return kMouseEventHandled;
}

bool KwListLineView::onWheel(const CPoint& where, const float& distance, const long&)
{
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible())
        return false;
    // `stepAt` gives -1 without a line, so the line is there below this check.
    const int64_t step = stepAt(where);
    if (step < 0)
        return true;
    const uint64_t k = static_cast<uint64_t>(step);
    const float s = stateAt(k);
    // Wheel up raises the state and down lowers it, wrapping at both ends as the Control press
    // does.
    if (distance > 0.0f)
        setState(k, s + 1.0f >= line->valueCount ? 0.0f : s + 1.0f);
    else
        setState(k, s <= 0.0f ? line->valueCount - 1.0f : s - 1.0f);
    setDirty(true);
    return true;
}
