/*
 * Shows a list of text rows, drawn by a `KwListViewDetail`, inside a `KwListView` container with
 * an optional `KwScrollbarX` at its right. One float, the detail's `scrollPosition` in 0..1, is
 * shared with the scrollbar and maps to the first visible row over the rows that do not fit. The
 * detail handles the mouse: a press picks a row, a drag across rows scrolls, and with `kFlick` a
 * released drag keeps scrolling in `updateView` with a fading velocity. Each scroll raises the
 * owner's `needsRedraw`, which makes `paint` rebuild its offscreen image; row picks reach the
 * container through `valueChanged` on tag 0, which keeps the selected row and passes the change
 * on.
 */
#include "KwListView.h"

#include "KwScrollbarX.h"

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
// The flick's clock: milliseconds since 1970 from the system time.
int64_t clockMs()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return systemTimeToUnixMs(now);
}

int32_t heightOf(const CRect& r)
{
    return r.bottom - r.top;
}
} // namespace

// ---- KwListViewDetail ------------------------------------------------------------------------------------------

KwListViewDetail::KwListViewDetail(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr),
      visibleRows(heightOf(r) > 0 ? static_cast<uint64_t>(heightOf(r)) / kRowHeight : 0)
{
}

KwListViewDetail::~KwListViewDetail()
{
    rows.clear();
}

// Position scales over the rows that do not fit: 100 rows with 10 visible at position 0.5 start at
// row 45; if all rows fit, the first is 0.
uint64_t KwListViewDetail::firstVisibleRow(float position) const
{
    const uint64_t n = rows.size();
    if (n < visibleRows)
        return 0;
    const float first = position * static_cast<float>(n - visibleRows);
    return first > 0.0f ? static_cast<uint64_t>(first) : 0;
}

float KwListViewDetail::positionForRow(uint64_t row) const
{
    const uint64_t n = rows.size();
    // Fewer rows than fit would make the unsigned difference wrap: such a list has only the position 0.
    if (n <= visibleRows)
        return 0.0f;
    // Inverse of `firstVisibleRow`; the small bias keeps float rounding from truncating back to
    // the row before: row 45 of 90 gives 0.5001, which maps to 45.009 and so to 45.
    return static_cast<float>(row) / static_cast<float>(n - visibleRows) + 0.0001f;
}

CCoord KwListViewDetail::getContentHeight()
{
    return static_cast<CCoord>(rows.size() * rowHeight);
}

int32_t KwListViewDetail::rowAtY(int32_t y) const
{
    // The visible row under y, counted from the view's top, not an index into `rows`.
    return static_cast<int32_t>(static_cast<int64_t>(y - size.top) / rowPitch());
}

bool KwListViewDetail::rowsFit() const
{
    // Strictly less: rows filling the height exactly still count as not fitting and can scroll.
    return static_cast<int64_t>(rows.size() * rowHeight) < static_cast<int64_t>(heightOf(size));
}

// Marks both the container's offscreen image and this control for redrawing; scrolls and hover
// changes all go through here.
void KwListViewDetail::scrolled()
{
    if (owner)
        owner->needsRedraw = 1;
    setDirty(true);
}

void KwListViewDetail::tell(const char* message)
{
    if (observer)
        observer->notify(this, message);
}

void KwListViewDetail::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    CRect area = size;
    // With `kOwnOrigin` the rows draw from 0,0 and the container moves the context's origin to the
    // view.
    if (flags & kOwnOrigin)
        area.moveTo(0, 0);
    const uint64_t n = rows.size();
    const uint64_t first = firstVisibleRow(scrollPosition);
    // With `kVisibleRowsOnly` a full page of slots is drawn even past the last row, so a row
    // drawer also sees empty slots; otherwise drawing runs to the list's end and stops at the
    // view's bottom.
    const uint64_t last = (flags & kVisibleRowsOnly) ? first + visibleRows : n;
    // The text font is set once here, only for plain text drawing.
    if (!rowDrawer && !pictureFont)
    {
        context->setFont(font, fontSize);
        context->setFontColor(fontColor);
    }
    const int64_t pitch = static_cast<int64_t>(rowHeight);
    for (uint64_t i = first; i < last; ++i)
    {
        const int64_t k = static_cast<int64_t>(i - first);
        const int64_t rowTop = area.top + k * pitch;
        const int64_t rowBottom = rowTop + pitch;
        // A row that would cross the bottom edge is not drawn, nor any after it.
        if (rowBottom > area.bottom)
            break;
        const CRect rowRect(area.left, static_cast<CCoord>(rowTop), area.right, static_cast<CCoord>(rowBottom));
        if (rowDrawer)
        {
            // `kRowLast` marks the list's last index or a row after which no full row fits;
            // `hoverRow` counts visible rows, so it is offset by `first`.
            int32_t state = k == 0 ? kRowFirst : 0;
            if (i == last - 1 || rowBottom + pitch > area.bottom)
                state |= kRowLast;
            if (hoverRow >= 0 && i == static_cast<uint64_t>(hoverRow) + first)
                state += kRowHover;
            // Slots past the end still go to the row drawer, with `kRowEmpty` added.
            if (i < n)
                rowDrawer(context, rowRect, rows[i].c_str(), static_cast<int64_t>(i), &state, rowDrawerData);
            else
            {
                state += kRowEmpty;
                rowDrawer(context, rowRect, "empty", static_cast<int64_t>(i), &state, rowDrawerData);
            }
            continue;
        }
        // Without a row drawer, empty slots are skipped.
        if (i >= n)
            continue;
        if (pictureFont)
            drawTextStyled(pictureFont, context, rowRect, rows[i].c_str(), 1, true, 0);
        else
            drawTextGdi(context, rows[i].c_str(), rowRect, false, 1);
    }
    setDirty(false);
}

CMouseEventResult KwListViewDetail::onMouseDown(CPoint& where, const long& buttons)
{
    if (!isVisible() || !insideMouseable(where) || !getMouseEnabled())
        return kMouseEventNotHandled;
    // Every press stops a running flick and restarts the timing the flick speed is measured from.
    const int64_t now = clockMs();
    lastMoveTime = now;
    pressTime = now;
    velocity = 0.0f;
    lastY = where.y;
    pressX = where.x;
    // A press below the last row selects nothing; so does one on a partly shown row past the list's end, whose
    // index no row has. Such a row is checked before it is kept, and a press state left from before ends, so no
    // later move drags from a row that is not there.
    const int32_t row = rowAtY(where.y);
    const uint64_t absolute = firstVisibleRow(scrollPosition) + static_cast<uint64_t>(std::max(row, 0));
    if (row < 0 || static_cast<uint64_t>(row) >= rows.size() || absolute >= rows.size())
    {
        flags &= ~kPressed;
        return kMouseEventHandled;
    }
    // `pressedRow` counts visible rows, not list indices.
    pressedRow = row;
    flags |= kPressed;
    // Cleared so the release picks the row unless a move turns the press into a drag.
    flags &= ~kDragging;
    tell("onMouseDown");
    // With `kSelectOnPress` the row is picked at once; a release on the same row without a drag
    // reports it again.
    if (flags & kSelectOnPress)
    {
        setValue(static_cast<float>(absolute));
        if (listener)
            listener->valueChanged(this);
    }
    rightButton = (buttons & (kRButton | kApple)) ? 1 : 0;
    return kMouseEventHandled;
}

CMouseEventResult KwListViewDetail::onMouseMoved(CPoint& where, const long&)
{
    if (!isVisible() || !getMouseEnabled() || !(flags & kPressed))
        return kMouseEventHandled;
    movedRow = rowAtY(where.y);
    tell("onMouseMoved");
    // Rows move with the pointer: pressed on visible row 5 and moved to row 3, the first row goes
    // down the list by 2, and `pressedRow` follows so the next move counts from here.
    if (movedRow != pressedRow && (flags & kDragScrolls))
    {
        if (rowsFit())
            return kMouseEventHandled;
        flags |= kDragging;
        int64_t target = static_cast<int64_t>(firstVisibleRow(scrollPosition)) + pressedRow - movedRow;
        pressedRow = movedRow;
        // The last first row that still fills the view: 100 rows, height 200 and pitch 20 give 90.
        const int64_t highest =
            static_cast<int64_t>(rows.size()) - static_cast<int64_t>(heightOf(size) / static_cast<int32_t>(rowPitch()));
        target = std::min(target, highest);
        target = std::max<int64_t>(target, 0);
        scrollPosition = std::clamp(positionForRow(static_cast<uint64_t>(target)), 0.0f, 1.0f);
        scrolled();
    }
    const int64_t now = clockMs();
    // Speed in pixels per second, upward positive, averaged with the last velocity and scaled: 10
    // pixels up in 20 ms is 500, which with a velocity of 300 gives 400 times `velocityScale`,
    // held to `kMaxVelocity`.
    if ((flags & kFlick) && (flags & kDragging))
    {
        if (where.y != lastY)
        {
            // Two moves within one millisecond would divide by zero: count such a gap as 1 ms.
            const int64_t dt = std::max<int64_t>(now - lastMoveTime, 1);
            const float speed = 1000.0f / static_cast<float>(dt) * static_cast<float>(lastY - where.y);
            velocity = std::clamp((speed + velocity) * 0.5f * velocityScale, -kMaxVelocity, kMaxVelocity);
        }
        else
            velocity = 0.0f;
    }
    lastY = where.y;
    lastMoveTime = now;
    return kMouseEventHandled;
}

CMouseEventResult KwListViewDetail::onMouseUp(CPoint& where, const long&)
{
    if (!isVisible() || !(flags & kPressed))
        return kMouseEventHandled;
    // A click picks only when released on the pressed row, inside the control and on an existing
    // row; a dragged press picks nothing.
    if (getMouseEnabled() && !(flags & kDragging))
    {
        tell("onMouseUp");
        const int32_t row = rowAtY(where.y);
        const uint64_t absolute = firstVisibleRow(scrollPosition) + static_cast<uint64_t>(std::max(row, 0));
        if (row == pressedRow && row >= 0 && insideMouseable(where) && absolute < rows.size())
        {
            setValue(static_cast<float>(absolute));
            if (listener)
                listener->valueChanged(this);
            rightButton = 0;
        }
    }
    // A flick needs the release at the last move's height, and its speed fades with the pause
    // since that move: velocity 400 and a 100 ms pause give (0.5 - 0.1) x 400 x 0.3 = 48, while
    // half a second gives 0.
    if ((flags & kDragging) && (flags & kFlick) && where.y == lastY)
    {
        const int64_t now = clockMs();
        const float dt = static_cast<float>(now - lastMoveTime) / 1000.0f;
        float speed = dt < 0.5f ? (0.5f - dt) * velocity * 0.3f : 0.0f;
        // Drags whose last move came within 50 ms of the press, and speeds under 10, leave no
        // flick.
        if (lastMoveTime - pressTime < 50 || std::fabs(speed) < 10.0f)
            speed = 0.0f;
        velocity = std::clamp(speed, -kMaxVelocity, kMaxVelocity);
    }
    // `kDragging` stays set until the next press; the flick in `updateView` waits only for
    // `kPressed` to clear.
    flags &= ~kPressed;
    return kMouseEventHandled;
}

bool KwListViewDetail::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    if (!isVisible())
        return false;
    if (rowsFit())
        return true;
    // Shift scrolls 20 rows a notch instead of 1; a positive distance moves toward row 0.
    const float stepRows = (buttons & kShift) ? 20.0f : 1.0f;
    int64_t target = static_cast<int64_t>(static_cast<float>(firstVisibleRow(scrollPosition)) - stepRows * distance);
    // The same limit as in a drag, worked in float here and truncated.
    const int64_t highest = static_cast<int64_t>(static_cast<float>(rows.size()) -
                                                 static_cast<float>(heightOf(size)) / static_cast<float>(rowPitch()));
    target = std::min(target, highest);
    target = std::max<int64_t>(target, 0);
    // `positionForRow` never goes below 0, so only the top end is held.
    scrollPosition = std::min(1.0f, positionForRow(static_cast<uint64_t>(target)));
    scrolled();
    return true;
}

void KwListViewDetail::updateView(void*)
{
    // With `kTrackHover` the pointer is polled on each update; the hovered visible row, or -1
    // outside, redraws only when it changes.
    if ((flags & kTrackHover) && isVisible() && frame)
    {
        CPoint mouse;
        if (frame->kitFrame()->getCurrentLocation(mouse))
        {
            if (size.pointInsideInclusive(mouse))
            {
                const int32_t row = rowAtY(mouse.y);
                if (row != hoverRow)
                {
                    hoverRow = row;
                    scrolled();
                }
            }
            else if (hoverRow != -1)
            {
                hoverRow = -1;
                scrolled();
            }
        }
    }
    // The flick moves the position by elapsed ms / 100 x velocity over the content height: 20 ms
    // at velocity 400 over 2000 pixels adds 0.04. Each update keeps 80% of the velocity, and it
    // stops under 3.
    if (!(flags & kPressed) && (flags & kFlick) && velocity != 0.0f)
    {
        const int64_t now = clockMs();
        const int64_t dt = now - lastMoveTime;
        lastMoveTime = now;
        const uint64_t content = rows.size() * rowHeight;
        // An empty list has nothing to scroll: the flick ends instead of dividing by zero.
        if (content == 0)
        {
            velocity = 0.0f;
            return;
        }
        scrollPosition += static_cast<float>(dt) / 100.0f * velocity / static_cast<float>(content);
        scrollPosition = std::clamp(scrollPosition, 0.0f, 1.0f);
        scrolled();
        velocity *= 0.8f;
        if (std::fabs(velocity) < 3.0f)
            velocity = 0.0f;
    }
}

// ---- KwListView ------------------------------------------------------------------------------------------------

KwListView::KwListView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                       bool withoutScrollbar, int32_t scrollbarWidth)
    : KwViewContainer(r, listener, tag, frame)
{
    const int32_t w = r.right - r.left;
    const int32_t h = heightOf(r);
    CControlListener* self = this;
    // Both children report to this container: the row control as tag 0, which `valueChanged`
    // watches, and the scrollbar as tag 1.
    if (withoutScrollbar)
    {
        detail = new KwListViewDetail(CRect(0, 0, w, h), self, 0, frame);
        addChildAt(detail, 0, 0);
    }
    else
    {
        detail = new KwListViewDetail(CRect(0, 0, w - scrollbarWidth, h), self, 0, frame);
        scrollbar = new KwScrollbarX(CRect(0, 0, scrollbarWidth, h), self, 1, frame, nullptr);
        // Both scrollbar values point at the rows' own `scrollPosition`, the one float the two
        // controls share.
        scrollbar->zoomValue = &detail->scrollPosition;
        scrollbar->positionValue = &detail->scrollPosition;
        scrollbar->primaryColour = CColor{60, 60, 60, 0};
        scrollbar->secondaryColour = CColor{60, 60, 60, 0};
        addChildAt(detail, 0, 0);
        addChildAt(scrollbar, w - scrollbarWidth, 0);
        scrollbar->attachedView = detail;
    }
    detail->owner = this;
    // Set in both layouts: the row control draws from 0,0 and `draw` or `drawContent` supply its
    // place.
    detail->flags |= KwListViewDetail::kOwnOrigin;
}

KwListView::~KwListView()
{
    // The offscreen image is created in `paint` and owned here.
    delete offscreenImage;
    offscreenImage = nullptr;
}

void KwListView::resize(CRect r)
{
    setMouseableArea(r);
    setBounds(r);
    detail->resize(CRect(r.left, r.top, r.right - 20, r.bottom));
    // The raised flag makes the next `paint` rebuild, recreating the image if the size changed.
    needsRedraw = 1;
}

void KwListView::valueChanged(CControl* control)
{
    needsRedraw = 1;
    if (control && control->getTag() == 0)
    {
        // The old selection is kept in `previousRow` before the row control's value, a list index,
        // becomes the new one.
        previousRow = selectedRow;
        selectedRow = static_cast<int32_t>(control->getValue());
        if (listener)
            listener->valueChanged(this);
    }
    setDirty(true);
}

void KwListView::updateView(void* context)
{
    // Children, and with them the flick and hover updates, run only while the list is shown.
    if (isVisible())
        KwViewContainer::updateView(context);
}

void KwListView::drawTrack(CDrawContext* context, CCoord x, CCoord h)
{
    // A single track bitmap wins over the three-part one.
    if (trackBitmap && ensureBitmapLoaded(trackBitmap))
    {
        trackBitmap->draw(context, CRect(x, 0, x + trackBitmap->getWidth(), h));
        return;
    }
    if (!trackTopBitmap || !trackMiddleBitmap || !trackBottomBitmap)
        return;
    if (!ensureBitmapLoaded(trackTopBitmap) || !ensureBitmapLoaded(trackMiddleBitmap) ||
        !ensureBitmapLoaded(trackBottomBitmap))
        return;
    const CCoord w = trackTopBitmap->getWidth();
    const CCoord topH = trackTopBitmap->getHeight();
    const CCoord middleH = trackMiddleBitmap->getHeight();
    const CCoord bottomH = trackBottomBitmap->getHeight();
    // The top cap sits at 0 and the bottom cap ends at h; middle tiles repeat while a whole tile
    // ends above the bottom cap: height 100, caps of 10 and a middle of 20 put tiles at 10, 30 and
    // 50.
    trackTopBitmap->draw(context, CRect(x, 0, x + w, topH));
    // A middle part of no height would never fill the track.
    if (middleH > 0)
        for (CCoord y = topH; y + middleH < h - bottomH; y += middleH)
            trackMiddleBitmap->draw(context, CRect(x, y, x + w, y + middleH));
    trackBottomBitmap->draw(context, CRect(x, h - bottomH, x + w, h));
}

void KwListView::drawContent(CDrawContext* context)
{
    detail->draw(context);
    if (!scrollbar || !scrollbar->isVisible())
        return;
    // The track is drawn relative to the view's origin, so the offset is moved there and back
    // around it; with own origin it is already there.
    const bool ownOrigin = detail->flags & KwListViewDetail::kOwnOrigin;
    const CCoord originX = ownOrigin ? 0 : size.left;
    const CCoord originY = ownOrigin ? 0 : size.top;
    const CCoord w = size.right - size.left;
    const CCoord h = heightOf(size);
    context->setOffset(CPoint(context->getOffset().x + originX, context->getOffset().y + originY));
    drawTrack(context, w - static_cast<CCoord>(trackWidth), h);
    context->setOffset(CPoint(context->getOffset().x - originX, context->getOffset().y - originY));
    if (!ownOrigin)
    {
        scrollbar->draw(context);
        return;
    }
    // With own origin the scrollbar is moved for this draw to the same 0,0-based place, then its
    // bounds and mouse area are put back and it is marked clean, since it has just been drawn.
    const CRect kept = scrollbar->getViewSize();
    const CRect keptMouse = scrollbar->getMouseableArea();
    CRect moved(kept.left - size.left, 0, kept.left - size.left + kept.width(), kept.height());
    scrollbar->setBounds(moved);
    scrollbar->draw(context);
    CRect back = kept;
    scrollbar->setBounds(back);
    scrollbar->setMouseableArea(keptMouse);
    scrollbar->setDirty(false);
}

void KwListView::paint(CDrawContext* context, const CRect& area)
{
    const CCoord w = size.right - size.left;
    const CCoord h = heightOf(size);
    // The image is rebuilt only when missing or when a scroll, resize or value change raised
    // `needsRedraw`; otherwise each paint only copies it.
    if (!offscreenImage || needsRedraw)
    {
        // The image is made at the view's size, so a size change recreates it.
        if (offscreenImage && (offscreenImage->getWidth() != w || offscreenImage->getHeight() != h))
        {
            delete offscreenImage;
            offscreenImage = nullptr;
        }
        if (!offscreenImage)
            offscreenImage = new COffscreenContext(kitFrame(), w, h, fillColor);
        if ((drawStyle & kStyleBitmap) && background && ensureBitmapLoaded(background))
            background->draw(offscreenImage, CRect(0, 0, w, h));
        else
        {
            offscreenImage->setFillColor(fillColor);
            offscreenImage->fillRect(CRect(0, 0, w, h));
        }
        drawContent(offscreenImage);
        needsRedraw = 0;
    }
    // Copies the requested area, read from the image at the view-relative point of its top left.
    offscreenImage->copyFrom(context, area, CPoint(area.left - size.left, area.top - size.top));
}

void KwListView::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    if (!useOffscreen)
    {
        // The row control draws at its own origin: move the screen context's origin to the view for it.
        const bool ownOrigin = detail->flags & KwListViewDetail::kOwnOrigin;
        const CPoint kept = context->getOffset();
        if (ownOrigin)
            context->setOffset(CPoint(kept.x + size.left, kept.y + size.top));
        drawContent(context);
        // Puts back the caller's origin whether or not it was moved.
        context->setOffset(kept);
    }
    else
        paint(context, size);
    // Both the container and the row control are left clean, since the row control was drawn
    // through the container.
    setDirty(false);
    detail->setDirty(false);
}

void KwListView::drawRect(CDrawContext* context, const CRect& update)
{
    if (!isVisible() || !context)
        return;
    if (!useOffscreen)
    {
        draw(context);
        return;
    }
    // The update rectangle clipped to the view; the outer max keeps it from turning inside out, so
    // an update left of the view gives zero width: update 0..50 over a view from 100 gives
    // 100..100.
    CRect area;
    area.left = std::max(update.left, size.left);
    area.top = std::max(update.top, size.top);
    area.right = std::max(area.left, std::min(update.right, size.right));
    area.bottom = std::max(area.top, std::min(update.bottom, size.bottom));
    paint(context, area);
    setDirty(false);
    detail->setDirty(false);
}
