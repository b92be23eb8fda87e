/*
 * Draws and edits one sequencer lane of zones. draw, pressZones and onMouseMoved use the zone
 * handler's list under lockZoneHandlerRegistry, and onMouseDown calls tellListener only after that
 * lock is let go. A press (onMouseDown, then pressZones) deletes, creates or grabs a zone and ends
 * in startDrag, which sets dragZone, grabOffset, grabLeft, moveMode and pushNeighbours.
 * onMouseMoved then moves or resizes that zone until onMouseUp clears dragZone. handleMessage
 * keeps dropStart and dropEnd as a preview that draw paints and a commit turns into a new zone,
 * while updateView purges deleted zones and valueChanged forwards pattern commands to the handler.
 */
#include "framework/gui/KwZoneView.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/data/KwZoneHandlerInterface.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Cursor ids passed to setCursor: the first on release, the second for a resize drag, the third
// for a move drag.
constexpr int kCursorDefault = 0;
constexpr int kCursorResize = 2;
constexpr int kCursorHand = 9;
// Alpha, out of 255, of the ghost tiles drawn at a blocked move's target.
constexpr uint8_t kGhostAlpha = 128;
// Rows of the drop preview's height scale: each thirteenth of the lane adds a step, the top two reach the next zone.
constexpr float kDropRows = 13.0f;
// Preview heights of up to this many rows extend the drop by that many steps past the pointer's
// step, capped at the free range; the higher rows take the whole free range.
constexpr int32_t kDropLongest = 11;

// The handler's busy wait reports a failed delete; while the view adds a zone it keeps that text from showing
// and, on refusal, says what failed.
constexpr const char* kAddRefusedMessage = "Can't add Zone. Reduce CPU Usage and try again.";

// Adds the zone with messageBoxOpen held true, then puts back its earlier value, so a box that was
// open before the call stays counted as open. The refusal text shows only when no box was open
// before and quietMessages is off; both callers delete a refused zone themselves.
bool addZoneQuietly(KwZoneHandlerInterface* handler, KwZone* zone)
{
    const bool wasOpen = messageBoxOpen.exchange(true);
    const bool added = handler->addZone(zone);
    messageBoxOpen.store(wasOpen);
    if (!added && !wasOpen && !quietMessages.load())
        showMessageBox("%s", kAddRefusedMessage);
    return added;
}
} // namespace

// Linear search of the handler's list comparing pointers only, so the zone is never dereferenced
// here; false for a null zone, a missing handler or a missing list.
bool KwZoneView::holdsZone(const KwZone* zone)
{
    if (!zone || !zoneHandler)
        return false;
    const std::vector<KwZone*>* list = zoneHandler->zoneList();
    return list && std::find(list->begin(), list->end(), zone) != list->end();
}

// No background bitmap is passed to KwControl; setup supplies the lane's strip bitmap separately.
KwZoneView::KwZoneView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                       KwZoneHandlerInterface* handler)
    : KwControl(r, listener, tag, frame, nullptr), zoneHandler(handler)
{
}

KwZoneView::~KwZoneView() = default;

// Stores the settings as given, without checks. scroll is kept as a pointer and read on every
// firstShownStep call, so it must stay valid while the view is in use; alpha 0 selects opaque
// tiles, other values are clamped to 0..255 when drawn.
void KwZoneView::setup(int32_t steps, float* scroll, CBitmap* bitmap, bool canDelete, bool multi, int32_t zoneType,
                       bool push, CColor gradientFrom, CColor gradientTo, bool outline, CColor outlineColor,
                       int32_t limit, int32_t alpha)
{
    stepCount = steps;
    scrollOffset = scroll;
    laneBitmap = bitmap;
    allowDelete = canDelete;
    multiZone = multi;
    newZoneType = zoneType;
    alwaysPush = push;
    gradientStart = gradientFrom;
    gradientEnd = gradientTo;
    outlineZones = outline;
    outlineColour = outlineColor;
    moveLimit = limit;
    bitmapAlpha = alpha;
}

int32_t KwZoneView::firstShownStep() const
{
    // Without a scroll source the lane starts at step 0.
    if (!scrollOffset)
        return 0;
    const float v = *scrollOffset;
    // Held to the handler's step range so that a wild offset cannot overflow the step arithmetic.
    if (!(v > 0.0f))
        return 0;
    // NaN and non-positive offsets fail the test above and give 0; 3.7 gives step 3 and 200 gives
    // 128.
    return v >= 128.0f ? 128 : static_cast<int32_t>(v);
}

float KwZoneView::stepWidth() const
{
    // A non-positive step count gives width 0 instead of dividing by zero, so every position
    // collapses onto the left edge.
    if (stepCount <= 0)
        return 0.0f;
    return static_cast<float>(size.right - size.left) / static_cast<float>(stepCount);
}

int32_t KwZoneView::shownStepAt(const CPoint& where, CCoord top, CCoord bottom) const
{
    if (where.y < top || where.y > bottom)
        return -1;
    // Step i spans from size.left + trunc(i * w) to that plus trunc(w), both inclusive, so a
    // boundary pixel matches the lower step first: with w = 10 and left 0, x = 10 gives step 0 and
    // x = 11 step 1.
    const float w = stepWidth();
    const auto tileWidth = static_cast<int32_t>(w);
    for (int32_t i = 0; i < stepCount; ++i)
    {
        const int32_t x0 = size.left + static_cast<int32_t>(static_cast<float>(i) * w);
        if (where.x >= x0 && where.x <= x0 + tileWidth)
            return i;
    }
    return -1;
}

int32_t KwZoneView::tileRow(int32_t zoneIndex, int32_t piece) const
{
    // Rows come in sets of four pieces, shifted one set when isActiveZone reports this zone index
    // and further by the handler's activeZone() value, negative taken as 0. Example: active,
    // activeZone 2 and piece 3 give row 4 * 3 + 3 = 15.
    const int32_t active =
        zoneHandler && zoneIndex >= 0 && zoneHandler->isActiveZone(static_cast<uint32_t>(zoneIndex)) ? 1 : 0;
    const int64_t set = zoneHandler ? static_cast<int64_t>(zoneHandler->activeZone()) : 0;
    const int64_t row = kPiecesPerSet * (active + std::max<int64_t>(set, 0)) + piece;
    // A row set past the strip would read below the bitmap: such tiles fall back to the plain pieces.
    const CCoord viewHeight = size.height();
    // rows is 0 without a bitmap or with an empty view, so every piece then gives -1 and the
    // callers skip the tile; a 12-row strip turns row 15 back into row 3.
    const int64_t rows = laneBitmap && viewHeight > 0 ? laneBitmap->getHeight() / viewHeight : 0;
    if (row < rows)
        return static_cast<int32_t>(row);
    return piece < rows ? piece : -1;
}

void KwZoneView::drawTiles(CDrawContext* context, KwZone* zone, int32_t index, const CRect& r, int32_t s, int32_t e,
                           int32_t first, float w)
{
    const int32_t start = zone->getStart();
    const int32_t end = zone->getEnd();
    // A zone reaching past the last shown step is cut at the view's edge; its cut end shows an inner piece.
    const int32_t cutRight = std::max(e - (stepCount - 1), 0);
    // n is the count of shown tiles minus one: the zone's length less the steps hidden left of the
    // view and past its last step. Example with 48 steps and first 0: zone 45..50 has s = 45, e =
    // 50, cutRight 3, so n = 2 and tiles 45, 46 and 47 are drawn.
    const int32_t n = (end - start) + std::min(s, 0) - cutRight;
    const auto tileWidth = static_cast<int32_t>(w);
    const CCoord h = size.height();
    for (int32_t j = 0; j <= n; ++j)
    {
        // Piece 0 only for a one-tile zone cut on neither side; an end cut by either edge takes
        // the inner piece 2, so the zone above draws first, inner, inner.
        int32_t piece = 2;
        if (n == 0 && s >= 0 && cutRight == 0)
            piece = 0;
        else if (j == 0)
            piece = s < 0 ? 2 : 1;
        else if (j == n)
            piece = cutRight > 0 ? 2 : 3;
        const int32_t row = tileRow(index, piece);
        if (row < 0)
            continue;
        // Tiles are laid from r.left, which is size.left already when the zone starts left of the
        // view.
        const CCoord x = r.left + static_cast<int32_t>(static_cast<float>(j) * w);
        const CRect tile(x, size.top, x + tileWidth, size.top + h);
        // The source point picks the band of height h at that row of the strip.
        const CPoint source(0, row * h);
        if (bitmapAlpha == 0)
            laneBitmap->draw(context, tile, source);
        else
            laneBitmap->drawAlphaBlend(context, tile, source, static_cast<uint8_t>(std::clamp(bitmapAlpha, 0, 255)));
    }
    // The hook gets the drawn rectangle, the first drawn step and the tile count: the zone start
    // and 1 for a single tile, otherwise the zone's first shown step (max(s, 0) + first) and n +
    // 1.
    if (zoneDecorationHook)
    {
        CRect drawn(r.left, size.top, r.left + static_cast<int32_t>(static_cast<float>(n + 1) * w), size.bottom);
        if (n == 0)
            zoneDecorationHook(context, zone, drawn, start, 1);
        else
            zoneDecorationHook(context, zone, drawn, std::max(s, 0) + first, n + 1);
    }
}

void KwZoneView::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    if (getBackground())
        getBackground()->draw(context, size);
    // Without a handler only the background is drawn.
    if (!zoneHandler)
    {
        setDirty(false);
        return;
    }
    // Font and colour matter only for the numbered boxes drawn when there is no strip bitmap.
    if (!laneBitmap)
    {
        context->setFont(font, fontSize);
        context->setFontColor(CColor{0, 0, 0, 255});
    }
    context->setFrameColor(CColor{0, 0, 0, 255});
    const float w = stepWidth();
    const int32_t first = firstShownStep();

    // The zones stay as they are while they are drawn: a state load on a host thread waits.
    const auto zoneLock = lockZoneHandlerRegistry();
    const int32_t count = zoneHandler->zoneCount();
    const std::vector<KwZone*>* list = zoneHandler->zoneList();
    // A list shorter than the reported count is left undrawn and the view stays dirty, so a later
    // draw tries again.
    if (!list || static_cast<int32_t>(list->size()) < count)
    {
        setDirty(true);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
    {
        // Drawing stops at the first zone reached while the handler reports busy; the remaining
        // zones are not drawn this time.
        if (zoneHandler->isBusy())
            break;
        KwZone* zone = (*list)[static_cast<size_t>(k)];
        if (!zone || zone->isDeleted())
            continue;
        // A draw hook replaces all drawing of the zone, its outline included.
        if (zoneDrawHook)
        {
            zoneDrawHook(context, zone);
            continue;
        }
        const int32_t start = zone->getStart();
        const int32_t end = zone->getEnd();
        const int32_t s = start - first;
        const int32_t e = end - first;
        // Zones wholly before the first shown step, or starting after the last shown one, are
        // skipped.
        if (e < 0 || s >= stepCount)
            continue;
        // Both sides are clipped: a zone starting before the first shown step begins at size.left,
        // one ending after the last ends at size.right.
        CRect r(s >= 0 ? size.left + static_cast<int32_t>(static_cast<float>(s) * w) : size.left, size.top,
                e < stepCount ? size.left + static_cast<int32_t>(static_cast<float>(e + 1) * w) : size.right,
                size.bottom);
        if (laneBitmap)
            drawTiles(context, zone, k, r, s, e, first, w);
        else
        {
            // t is the zone's middle step over the step count: zone 10..13 of 48 steps gives (10 +
            // 2) / 48 = 0.25, so a channel going 0 to 255 gets 63. Alpha always comes from
            // gradientStart.
            const float t = static_cast<float>(start + (end - start + 1) / 2) / static_cast<float>(stepCount);
            auto channel = [t](uint8_t a, uint8_t b)
            {
                const int32_t v = a + static_cast<int32_t>(static_cast<float>(b - a) * t);
                return static_cast<uint8_t>(std::clamp(v, 0, 255));
            };
            context->setFillColor(CColor{channel(gradientStart.red, gradientEnd.red),
                                         channel(gradientStart.green, gradientEnd.green),
                                         channel(gradientStart.blue, gradientEnd.blue), gradientStart.alpha});
            context->fillRect(r);
            char text[32];
            // The label is the zone's position k in the handler's list.
            std::snprintf(text, sizeof text, "%zu", static_cast<size_t>(k));
            drawTextGdi(context, text, r, false, 1);
        }
        if (outlineZones)
        {
            context->setFrameColor(outlineColour);
            context->drawRect(r);
            // The frame colour goes back to black for the next zone.
            context->setFrameColor(CColor{0, 0, 0, 255});
        }
    }

    // The ghost of a blocked move.
    if (dragZone && !holdsZone(dragZone))
        dragZone = nullptr;
    // A ghost is drawn only while moving with a strip bitmap and when the zone's start differs
    // from dragStep - grabOffset, that is, when the last move was refused and the zone stayed
    // behind.
    if (dragZone && moveMode && laneBitmap && dragStep - grabOffset != dragZone->getStart())
    {
        const int32_t span = dragZone->getEnd() - dragZone->getStart();
        const int32_t g = dragStep - grabOffset - first;
        const int32_t ge = g + span;
        // A target whose end lies past the last shown step ends draw here, so the drop preview
        // below is not drawn in this frame either.
        if (ge + 1 > stepCount)
        {
            setDirty(false);
            return;
        }
        // Example: first 0, w 10, zone 4..6 grabbed at offset 1 and dragged to step 9 gives g = 8
        // and span 2, so ghost tiles at x 80, 90 and 100. A target before moveMinimum starts at
        // size.left, and n drops the steps left of the view.
        const CCoord x0 = g >= moveMinimum ? size.left + static_cast<int32_t>(static_cast<float>(g) * w) : size.left;
        const int32_t n = span + std::min(g, 0);
        // Every ghost tile uses the zone's inner piece; no such row means no ghost.
        const int32_t row = tileRow(zoneHandler->indexOfZone(dragZone), 2);
        const auto tileWidth = static_cast<int32_t>(w);
        for (int32_t j = 0; row >= 0 && j <= n; ++j)
        {
            const CCoord x = x0 + static_cast<int32_t>(static_cast<float>(j) * w);
            laneBitmap->drawAlphaBlend(context, CRect(x, size.top, x + tileWidth, size.bottom),
                                       CPoint(0, row * size.height()), kGhostAlpha);
        }
    }

    // The drop preview.
    if (dropStart != -1 && dropEnd != -1)
    {
        // The preview covers dropStart to dropEnd inclusive, placed relative to the first shown
        // step, filled red and labelled with the handler's name.
        const CRect r(size.left + static_cast<int32_t>(static_cast<float>(dropStart - first) * w), size.top,
                      size.left + static_cast<int32_t>(static_cast<float>(dropEnd - first + 1) * w), size.bottom);
        context->setFillColor(CColor{255, 0, 0, 255});
        context->fillRect(r);
        drawTextGdi(context, zoneHandler->name(), r, false, 0);
    }
    setDirty(false);
}

void KwZoneView::invalid()
{
    // The dirty flag is cleared because the redraw is requested directly, over the view grown by
    // one pixel above and below.
    setDirty(false);
    invalidRect(CRect(size.left, size.top - 1, size.right, size.bottom + 1));
}

void KwZoneView::tellListener(float v)
{
    // The listener reads the value: 1 after a press that changed or grabbed a zone, 0 on release.
    setValue(v);
    if (listener)
        listener->valueChanged(this);
}

CMouseEventResult KwZoneView::startDrag(KwZone* zone, int32_t step, long buttons)
{
    dragZone = zone;
    dragStep = step;
    const int32_t start = zone->getStart();
    const int32_t end = zone->getEnd();
    const int32_t length = end - start;
    // grabLeft picks the end a resize drags, the left half of the zone rounded up going to the
    // start: zone 4..7 has length 3, so steps 4 and 5 grab the start, 6 and 7 the end.
    grabLeft = step < start + (length + 1) / 2;
    // A press inside a zone of more than one step always moves it.
    moveMode = (buttons & kControl) != 0 || (length > 0 && step != start && step != end);
    // grabOffset keeps the pressed step's distance from the start, so a move puts the start at
    // pointer step - grabOffset.
    grabOffset = step - start;
    // Pushing the shared boundary with a neighbour is on for the whole drag when the view always
    // pushes or shift was held at the press.
    pushNeighbours = alwaysPush || (buttons & kShift) != 0;
    if (frame)
        frame->kitFrame()->setCursor(moveMode ? kCursorHand : kCursorResize);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwZoneView::onMouseDown(CPoint& where, const long& buttons)
{
    // Presses outside the mouseable area, on a hidden view or without a handler are not handled.
    if (!getMouseableArea().pointInsideInclusive(where) || !isVisible() || !zoneHandler)
        return kMouseEventNotHandled;
    // i is -1 for a press beside the steps; such a press skips the popup and the undo entry and
    // goes straight to pressZones.
    const int32_t i = shownStepAt(where, size.top, size.bottom);
    if (i >= 0)
    {
        showAttached();
        const int32_t step = firstShownStep() + i;
        // A right or kApple press with a popup set opens it at the pointer and records the pressed
        // step as its owner tag; no zone is touched and no move or up events follow.
        if (stepPopup && (buttons & (kRButton | kApple)) != 0)
        {
            invalid();
            CRect r = stepPopup->getViewSize();
            r.moveTo(where.x, where.y);
            stepPopup->setBounds(r);
            CPoint at = where;
            stepPopup->showModal(2, &at, static_cast<int>(getTag()));
            stepPopup->setOwnerTag(step);
            stepPopup->setOwnerIndex(0);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        // An undo entry is pushed before pressZones changes anything: for the handler's owner when
        // it has one, otherwise for the whole state.
        if (undoMode != kUndoNone && frame)
        {
            KwSystemInfo* info = frame->getSystemInfo();
            if (info && info->undoManager)
            {
                if (KwChunkableClass* chunkable = zoneHandler->owner())
                    pushChunkUndo(info->undoManager, chunkable);
                else
                    pushFullStateUndo(info->undoManager);
            }
        }
    }
    // The zones are used under the zone lock, the listener told after it is let go (it may reach the plug-in,
    // whose state readers take the zone lock on other threads).
    bool tell = false;
    CMouseEventResult result = kMouseEventHandled;
    {
        const auto zoneLock = lockZoneHandlerRegistry();
        result = pressZones(where, buttons, i, tell);
    }
    if (tell)
        tellListener(1.0f);
    return result;
}

CMouseEventResult KwZoneView::pressZones(const CPoint& where, long buttons, int32_t i, bool& tell)
{
    const int32_t first = firstShownStep();
    if (i >= 0)
    {
        const int32_t step = first + i;
        KwZone* zone = zoneHandler->zoneAt(step);
        bool remove = false;
        // Deleting needs allowDelete, a zone under the press, and the right button or a
        // double-click while doubleClickDeletes is set; a delete wins over a grab.
        if (allowDelete && zone)
            remove = (buttons & kRButton) != 0 || ((buttons & kDoubleClick) != 0 && doubleClickDeletes);
        if (remove)
        {
            zoneHandler->removeZone(zone);
            tell = true;
            setDirty(true);
            return kMouseEventHandled;
        }
        if (zone)
        {
            tell = true;
            return startDrag(zone, step, buttons);
        }
        // Create.
        if ((buttons & kLButton) == 0)
            return kMouseEventHandled;
        // Reached only by a left press on an empty step. With multiZone a one-step zone of
        // newZoneType is made there and grabbed, so the same drag can stretch it; a refused add
        // leaves it here and it is deleted.
        if (multiZone)
        {
            KwZone* fresh = zoneHandler->createZone(newZoneType);
            if (!fresh)
                return kMouseEventHandled;
            fresh->setRange(step, step);
            setDirty(true);
            if (!addZoneQuietly(zoneHandler, fresh))
            {
                delete fresh;
                return kMouseEventHandled;
            }
            tell = true;
            return startDrag(fresh, step, buttons);
        }
        // With a single zone, zone 0 is grown so its range reaches the pressed step and then
        // grabbed; when there is no zone 0 no further events are wanted.
        KwZone* only = zoneHandler->zoneByIndex(0);
        if (!only)
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        if (step < only->getStart())
            only->setRange(step, only->getEnd());
        else if (step > only->getEnd())
            only->setRange(only->getStart(), step);
        tell = true;
        return startDrag(only, step, buttons);
    }
    // Presses beside the steps only count in single-zone mode.
    if (multiZone)
        return kMouseEventHandled;
    KwZone* only = zoneHandler->zoneByIndex(0);
    if (!only)
        return kMouseEventHandled;
    int32_t step = 0;
    // Left of the view the zone's start goes to the first shown step, right of it the end goes to
    // the last shown step; a press beside the steps within the view's width does nothing.
    if (where.x < size.left)
    {
        only->setRange(first, only->getEnd());
        step = first;
    }
    else if (where.x > size.right)
    {
        step = first + stepCount - 1;
        only->setRange(only->getStart(), step);
    }
    else
        return kMouseEventHandled;
    tell = true;
    return startDrag(only, step, buttons);
}

bool KwZoneView::resizeStart(int32_t p, int32_t s, int32_t)
{
    // The neighbour is the zone at the step just left of the start, and only it may be pushed.
    // Growing left is refused when a step from p to s - 1 holds any other zone, or the neighbour
    // while not pushing or with p not right of its start. Example: dragged 5..8, neighbour 2..4,
    // push on: p = 3 gives neighbour 2..2 and zone 3..8, p = 2 is refused.
    KwZone* neighbour = zoneHandler->zoneAt(s - 1);
    if (neighbour == dragZone)
        neighbour = nullptr;
    if (p < s)
    {
        for (int32_t q = p; q < s; ++q)
        {
            KwZone* z = zoneHandler->zoneAt(q);
            if (!z || z == dragZone)
                continue;
            // Pushing keeps at least one step of the neighbour.
            if (!(pushNeighbours && z == neighbour && p > z->getStart()))
                return false;
        }
    }
    // When pushing, the neighbour's end also follows a shrinking start, so the shared boundary
    // moves both ways.
    if (pushNeighbours && neighbour && neighbour->getEnd() != p - 1)
        neighbour->setEnd(p - 1);
    if (dragZone->getStart() != p)
        dragZone->setStart(p);
    return true;
}

bool KwZoneView::resizeEnd(int32_t p, int32_t, int32_t e)
{
    // Mirror of resizeStart: the neighbour sits at e + 1, the scan runs from e to p, and a push
    // needs p left of the neighbour's end.
    KwZone* neighbour = zoneHandler->zoneAt(e + 1);
    if (neighbour == dragZone)
        neighbour = nullptr;
    if (p >= e)
    {
        for (int32_t q = e; q <= p; ++q)
        {
            KwZone* z = zoneHandler->zoneAt(q);
            if (!z || z == dragZone)
                continue;
            if (!(pushNeighbours && z == neighbour && p < z->getEnd()))
                return false;
        }
    }
    if (pushNeighbours && neighbour && neighbour->getStart() != p + 1)
        neighbour->setStart(p + 1);
    if (dragZone->getEnd() != p)
        dragZone->setEnd(p);
    return true;
}

CMouseEventResult KwZoneView::onMouseMoved(CPoint& where, const long&)
{
    // Only the column counts: a drag that leaves the lane vertically keeps working.
    where.y = getMouseableArea().top + 1;
    const int32_t i = shownStepAt(where, getMouseableArea().top, getMouseableArea().bottom);
    // A pointer beside the step columns, or no drag in progress, changes nothing.
    if (i < 0 || !dragZone || !zoneHandler)
        return kMouseEventHandled;
    // The dragged zone may have gone meanwhile (a state load on a host thread): then the drag ends here.
    const auto zoneLock = lockZoneHandlerRegistry();
    if (!holdsZone(dragZone))
    {
        dragZone = nullptr;
        return kMouseEventHandled;
    }
    const int32_t p = firstShownStep() + i;
    const int32_t s = dragZone->getStart();
    const int32_t e = dragZone->getEnd();
    if (moveMode)
    {
        if (p != s)
        {
            // dragStep follows the pointer even when the move is refused; draw places the ghost
            // from it.
            dragStep = p;
            const int32_t ns = p - grabOffset;
            // The moved range must start at or after moveMinimum, end before moveLimit and cover
            // only free steps or the zone itself. Example: zone 4..7 grabbed at offset 2 with the
            // pointer at 10 becomes 8..11 when 12 <= moveLimit and steps 8 to 11 are free.
            bool allowed = ns >= moveMinimum && ns + (e - s) + 1 <= moveLimit;
            for (int32_t q = ns; allowed && q <= ns + (e - s); ++q)
            {
                KwZone* z = zoneHandler->zoneAt(q);
                allowed = !z || z == dragZone;
            }
            if (allowed)
                dragZone->setRange(ns, ns + (e - s));
        }
        setDirty(true);
        return kMouseEventHandled;
    }
    // The grabbed end switches when the pointer passes the other end: grabbing the start of 4..7
    // and reaching step 9 switches to the end and gives 4..9.
    if (grabLeft && p > e)
        grabLeft = false;
    else if (!grabLeft && p < s)
        grabLeft = true;
    const bool done = grabLeft ? resizeStart(p, s, e) : resizeEnd(p, s, e);
    if (done)
        setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwZoneView::onMouseUp(CPoint&, const long&)
{
    dragZone = nullptr;
    if (frame)
    {
        // The attached views' hide time is set from the frame's clock and hide delay before
        // hideAttached is called.
        hideAttachedAt = frame->clockNow() + frame->hideDelay();
        frame->kitFrame()->setCursor(kCursorDefault);
    }
    // A release always tells the listener 0, whether or not a drag was active.
    tellListener(0.0f);
    hideAttached();
    setDirty(true);
    return kMouseEventHandled;
}

void KwZoneView::clearDropPreview()
{
    // Only a preview that is shown is invalidated.
    if (dropStart != -1 || dropEnd != -1)
        invalid();
    dropStart = -1;
    dropEnd = -1;
}

long KwZoneView::handleMessage(void*, int32_t value, long id, const CPoint& where, bool commit)
{
    // Other message ids are not handled.
    if (id != kDropMessage)
        return 0;
    // A pointer outside the view, no handler or no steps clears the preview and reports the
    // message as not handled.
    if (!zoneHandler || !size.pointInside(where) || stepCount <= 0)
    {
        clearDropPreview();
        return 0;
    }
    // The step is the pointer's fraction of the width: 48 steps, a 480 px view and x 125 px past
    // the left edge give step first + 12.
    const int32_t step = firstShownStep() + static_cast<int32_t>(static_cast<float>(where.x - size.left) /
                                                                 static_cast<float>(size.right - size.left) *
                                                                 static_cast<float>(stepCount));
    int32_t lastFree = 0;
    // When freeRangeEnd refuses the step the preview is cleared, yet the message counts as
    // handled.
    if (!zoneHandler->freeRangeEnd(step, lastFree))
    {
        clearDropPreview();
        return 1;
    }
    // h counts rows up from the lane's bottom, 0 at the bottom edge to 13 at the top: in a 40 px
    // lane, 10 px below the top gives trunc(0.75 * 13) = 9, so the preview runs from step to step
    // + 9 unless lastFree comes first.
    const auto h = static_cast<int32_t>(
        (1.0f - static_cast<float>(where.y - size.top) / static_cast<float>(size.bottom - size.top)) * kDropRows);
    const int32_t end = h <= kDropLongest ? std::min(step + h, lastFree) : lastFree;
    // The view is invalidated only when the previewed range or type changes.
    if (step != dropStart || end != dropEnd || value != dropType)
    {
        dropStart = step;
        dropEnd = end;
        dropType = value;
        invalid();
    }
    // A commit creates a zone of the dropped type over the preview's range, deleting it here when
    // the add is refused; the preview is reset either way.
    if (commit)
    {
        if (KwZone* fresh = zoneHandler->createZone(value))
        {
            fresh->setRange(dropStart, dropEnd);
            if (!addZoneQuietly(zoneHandler, fresh))
                delete fresh;
        }
        dropStart = -1;
        dropEnd = -1;
        setDirty(true);
    }
    return 1;
}

void KwZoneView::updateView(void*)
{
    // Attached views are updated even without a handler.
    updateWithAttachedViews();
    if (!zoneHandler)
        return;
    zoneHandler->purgeDeletedZones();
    const auto pattern = static_cast<int64_t>(zoneHandler->patternIndex());
    // A pattern change marks the view and skips the container check for this tick.
    if (pattern != shownPattern)
    {
        shownPattern = pattern;
        setDirty(true);
        return;
    }
    // Only a KwZoneHandlerContainer reports changes; exchanging its flag with 0 turns each report
    // into one redraw.
    if (auto* container = dynamic_cast<KwZoneHandlerContainer*>(zoneHandler);
        container && container->changed.exchange(0))
        setDirty(true);
}

void KwZoneView::valueChanged(CControl* control)
{
    // Commands act only on a control value of exactly 1; other tags and values just redraw.
    if (control && zoneHandler && control->getValue() == 1.0f)
    {
        switch (control->getTag())
        {
        case kClearPatternTag:
            zoneHandler->removeAllZones(false);
            break;
        case kCopyPatternsTag:
            zoneHandler->copyAllInInstance(0, 0);
            break;
        case kPastePatternsTag:
            zoneHandler->pasteAllInInstance(0, 0);
            break;
        default:
            break;
        }
    }
    // The view and the frame are redrawn after every call, command or not.
    setDirty(true);
    if (frame)
        frame->requestRedraw();
}
