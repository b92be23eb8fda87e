/*
 * Draws the browser's result rows and turns mouse and wheel input into selections, double-click
 * picks, drags and host requests. Each row shows the record at the matching visibleList position.
 * The model decides the first shown row, the row count, sorting and scrolling, and each handler
 * first copies the current row height and view height into it, since the browser's row height can
 * change. A press remembers the record under it. A move past kDragDistance makes it a drag, and
 * releasing the drag outside sends a "drop" notice to the program-change list. Releasing on the
 * pressed record selects it and tells the listener.
 */
#include "framework/gui/views/KwPresetResultList.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/views/KwPresetBrowserView.h"
#include "framework/gui/views/KwPrgChangeList.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <cstdlib>

namespace
{
const CFontDesc kSystemFont{"Arial", 12};
} // namespace

KwPresetResultList::KwPresetResultList(const CRect& r, CControlListener* l, long t, KwControlFrame* f,
                                       KwPresetDatabase* db, KwPresetBrowserView* owner)
    : KwControl(r, l, t, f, nullptr), database(db), browser(owner)
{
    model.database = db;
    model.viewHeight = r.height();
    // The body runs after browser is set, so rowHeight can already read the browser's value.
    model.rowHeight = rowHeight();
}

KwPresetResultList::~KwPresetResultList() = default;

int32_t KwPresetResultList::rowHeight() const
{
    // Falls back to 14 without a browser, or when the browser's row height is zero or negative.
    return browser != nullptr && browser->rowHeight > 0 ? browser->rowHeight : 14;
}

int32_t KwPresetResultList::visibleCount() const
{
    return database != nullptr ? static_cast<int32_t>(database->visibleList.size()) : 0;
}

void KwPresetResultList::setViewSize(const CRect& r, bool invalidate)
{
    // Keeps the model's view height in step, so the rows shown follow resizing.
    KwControl::setViewSize(r, invalidate);
    model.viewHeight = r.height();
}

void KwPresetResultList::sortResults(bool ascendingOrder, bool keepSelection)
{
    // Without a browser the model keeps its previous sort column.
    model.sortColumn = browser != nullptr ? browser->sortColumn : model.sortColumn;
    model.rowHeight = rowHeight();
    model.viewHeight = size.height();
    model.sortResults(ascendingOrder, keepSelection);
}

// For a row height of 14: dy 20 gives row 1, and dy 28, exactly on a boundary, also gives row 1
// rather than 2. dy 0 gives row 0, and a point above the top gives -1.
int32_t KwPresetResultList::rowAt(CCoord y) const
{
    const int32_t rh = rowHeight();
    const int32_t dy = y - size.top;
    if (dy < 0)
        return -1;
    int32_t row = dy / rh;
    // A boundary belongs to both rows; the upper one is found first.
    if (dy % rh == 0 && row > 0)
        --row;
    return row;
}

CCoord KwPresetResultList::getContentHeight()
{
    return visibleCount() * rowHeight();
}

// Empty, because draw reads the database afresh each time.
void KwPresetResultList::updateView(void*) {}

void KwPresetResultList::draw(CDrawContext* context)
{
    // Dirty is cleared before the early return too, so a hidden list is not left marked.
    setDirty(false);
    if (!isVisible() || database == nullptr)
        return;
    model.rowHeight = rowHeight();
    model.viewHeight = size.height();
    const int32_t rh = model.rowHeight;
    const int32_t n = visibleCount();
    const int32_t rows = model.rowsShown();
    const int32_t first = model.firstShownRow();
    // Without a picture font, text is drawn in white Arial sized one row minus 2. For example, a
    // 14-pixel row gives 12.
    if (pictureFont == nullptr)
    {
        context->setFont(&kSystemFont, rh - 2, -1);
        context->setFontColor(CColor{255, 255, 255, 255});
    }
    // The stripe is tiled only on even row indexes counted from the list start, so stripes move
    // with their rows when scrolling. Tiles start 2 pixels in, the last one is clipped at the
    // right edge, and tiling stops at the first row whose bitmap would pass the bottom.
    if (stripeBitmap != nullptr && ensureBitmapLoaded(stripeBitmap))
    {
        const CCoord bw = stripeBitmap->getWidth();
        const CCoord bh = stripeBitmap->getHeight();
        for (int32_t k = first; k < first + rows; ++k)
        {
            const CCoord rowTop = size.top + (k - first) * rh;
            if (rowTop + bh > size.bottom)
                break;
            if (k % 2 != 0 || bw <= 0)
                continue;
            for (CCoord x = size.left + 2; x < size.right; x += bw)
                stripeBitmap->draw(context, CRect(x, rowTop, std::min(x + bw, size.right), rowTop + bh));
        }
    }
    // extraRow adds one row past the data, index n. Only the row painter draws it, and clicking it
    // raises a host request.
    const int32_t last = extraRow != 0 ? n : n - 1;
    for (int32_t k = first; k <= last; ++k)
    {
        const CRect row(size.left, size.top + (k - first) * rh, size.right, size.top + (k - first + 1) * rh);
        const bool cut = row.bottom > size.bottom;
        // With a painter, every row goes to it with the text "empty" and flags: 1 on the first
        // row, 2 on the last or cut row (18 with extraRow), plus 4 on the extra row. For example,
        // an extra row that is also last gets 22. Drawing stops after the first cut row.
        if (rowPainter != nullptr)
        {
            int32_t flags = k == first ? 1 : 0;
            if (k == last || cut)
                flags |= extraRow != 0 ? 18 : 2;
            if (k == n)
                flags += 4;
            rowPainter(context, row, "empty", k, &flags, rowPainterData);
            if (cut)
                break;
            continue;
        }
        // Without a painter, drawing stops before the first row that would pass the bottom, so a
        // partial row is never drawn.
        if (cut || k >= n)
            break;
        const uint32_t position = database->visibleList[static_cast<std::size_t>(k)];
        // A position past records leaves its row blank without ending the loop.
        if (position >= database->records.size())
            continue;
        const KwPresetRecord& record = database->records[position];
        // selectedIndex is a row index into visibleList, not a record index.
        if (k == database->selectedIndex && selectionLeft != nullptr)
            drawThreePartBitmap(context, selectionLeft, selectionMiddle, selectionRight, row);
        const std::string name = KwPresetResultListModel::displayName(record.name);
        const CRect nameRect(size.left + kNameLeft, row.top + 1, size.left + kAuthorLeft, row.bottom + 1);
        const CRect authorRect(size.left + kAuthorLeft, row.top + 1, size.left + kRatingLeft, row.bottom + 1);
        if (pictureFont != nullptr)
        {
            drawTextStyled(pictureFont, context, nameRect, name.c_str(), 0, false, 1);
            drawTextStyled(pictureFont, context, authorRect, record.author.c_str(), 0, false, 1);
        }
        else
        {
            drawTextGdi(context, name.c_str(), nameRect, false, 0);
            drawTextGdi(context, record.author.c_str(), authorRect, false, 0);
        }
        // The rating bitmap is read as a stack of row-high frames. Rating r is drawn from offset
        // rh*r, and negative ratings use frame 0.
        if (ratingBitmap != nullptr)
            ratingBitmap->draw(context,
                               CRect(size.left + kRatingLeft, row.top + 1, size.left + kRatingRight, row.bottom + 1),
                               CPoint(0, rh * std::max<int32_t>(record.rating, 0)));
    }
}

CMouseEventResult KwPresetResultList::onMouseDown(CPoint& where, const long& buttons)
{
    if (!isVisible() || !size.pointInsideInclusive(where) || !getMouseEnabled() || database == nullptr)
        return kMouseEventNotHandled;
    model.rowHeight = rowHeight();
    model.viewHeight = size.height();
    const int32_t n = visibleCount();
    const int32_t first = model.firstShownRow();
    // Plain division here, so a press exactly on a boundary counts as the lower row, unlike rowAt.
    pressedRow = (where.y - size.top) / model.rowHeight;
    const int32_t p = first + pressedRow;
    // In browser style 1, a double click on a data row picks it at once: the value becomes its
    // record, the listener is told, and the browser hides. No move or up events follow.
    if (browser != nullptr && browser->browserStyle == 1 && (buttons & kDoubleClick) != 0 && p < n)
    {
        setValue(static_cast<float>(database->visibleList[static_cast<std::size_t>(p)]));
        database->selectedIndex = p;
        if (listener != nullptr)
            listener->valueChanged(this);
        browser->setVisible(false);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Otherwise the press only remembers the record under it (-1 on the extra row or below the
    // data) and the point, for drag detection.
    pressedRecord = p < n ? static_cast<int32_t>(database->visibleList[static_cast<std::size_t>(p)]) : -1;
    downX = where.x;
    downY = where.y;
    mouseState = 0;
    return kMouseEventHandled;
}

CMouseEventResult KwPresetResultList::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!isVisible() || !getMouseEnabled() || (buttons & (kLButton | kMButton | kRButton)) == 0)
        return kMouseEventNotHandled;
    // Moving kDragDistance or more on either axis with a button held turns the press into a drag
    // of the pressed record. The state stays a drag until release.
    if (std::abs(where.x - downX) >= kDragDistance || std::abs(where.y - downY) >= kDragDistance)
    {
        dragRecord = pressedRecord;
        mouseState = 2;
    }
    return kMouseEventHandled;
}

CMouseEventResult KwPresetResultList::onMouseUp(CPoint& where, const long&)
{
    const bool inside = size.pointInsideInclusive(where);
    // A drag released outside the list sends the drop notice, hides the drag label and redraws the
    // browser. The notice can still read dragRecord, because it is reset only at the end.
    if (!inside && dragRecord >= 0 && mouseState == 2 && browser != nullptr)
    {
        if (browser->prgChangeList != nullptr)
            browser->prgChangeList->notify(this, "drop");
        if (browser->dragLabel != nullptr)
            browser->dragLabel->setVisible(false);
        browser->setDirty(true);
    }
    // Only a release inside, with no drag started, can select.
    if (isVisible() && inside && getMouseEnabled() && mouseState == 0 && database != nullptr)
    {
        model.rowHeight = rowHeight();
        model.viewHeight = size.height();
        const int32_t n = visibleCount();
        const int32_t first = model.firstShownRow();
        const int32_t i = rowAt(where.y);
        const int32_t p = first + i;
        const int32_t limit = extraRow != 0 ? n : n - 1;
        if (i >= 0 && p <= limit)
        {
            // Clicking the extra row, or with extraRow set clicking a row whose next row would be
            // cut, raises a host request instead of selecting. For example, with a row height of
            // 14 and a height of 100, row index 6 is the first to do so.
            const bool nextRowCut = size.top + (i + 2) * model.rowHeight > size.bottom;
            if (extraRow != 0 && (p == n || nextRowCut))
            {
                if (hostRequest != nullptr)
                    hostRequest(hostRequestData);
            }
            else
            {
                SetCursor(LoadCursorA(nullptr, IDC_WAIT));
                const uint32_t record = database->visibleList[static_cast<std::size_t>(p)];
                setValue(static_cast<float>(record));
                database->selectedIndex = p;
                // Value and selection follow any inside release, but the listener hears only when
                // the release lands on the record that was pressed. Pressing one row and releasing
                // on another just moves the selection.
                if (pressedRecord == static_cast<int32_t>(record) && listener != nullptr)
                    listener->valueChanged(this);
                SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            }
        }
    }
    // Reset on every release, so the next press starts clean.
    dragRecord = -1;
    pressedRecord = -1;
    return kMouseEventHandled;
}

bool KwPresetResultList::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    if (!isVisible())
        return false;
    model.rowHeight = rowHeight();
    model.viewHeight = size.height();
    // Shift is passed on to the model. A redraw is asked for only when the model reports that it
    // scrolled.
    if (!model.scrollByWheel(distance, (buttons & kShift) != 0))
        return false;
    setDirty(true);
    return true;
}
