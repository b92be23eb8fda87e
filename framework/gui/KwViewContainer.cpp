/*
 * A container control keeps a list of child records, each holding a control and its offset from
 * the container's top-left corner, and places each child at the container's position plus that
 * offset. Drawing runs through the list in order, so later children paint over earlier ones.
 * Mouse, wheel, hit and drag lookups run from last to first, so the topmost child answers first.
 * Three pointers record which child gets follow-up events: capturedChild for the mouse, hoverChild
 * and dragChild. removeChild, removeAllChildren and looseFocus clear these pointers. showModal
 * adds the container to the frame, and looseFocus hides it and takes it out again.
 */
#include "framework/gui/KwViewContainer.h"

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwTypeNames.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

KwViewContainer::KwViewContainer(const CRect& r, CControlListener* l, long t, KwControlFrame* f)
    : KwControl(r, l, t, f, nullptr)
{
    // The type code marks the control as a container; placeChild compares a child's typeCode in
    // the same way to find images.
    typeCode = kTypeContainer;
}

KwViewContainer::~KwViewContainer()
{
    // Child records are freed and owned children forgotten before the offscreen context is
    // deleted.
    removeAllChildren();
    delete offscreen;
    offscreen = nullptr;
}

void KwViewContainer::drawBackground(CDrawContext* target, const CRect& area, bool withNoneBit)
{
    // draw passes true so that kStyleNone suppresses the background, while drawRect passes false
    // and ignores that bit. Only one style is drawn, tried in this order: a loaded bitmap, then
    // the fill colour, then the nine-part frame.
    if (withNoneBit && (drawStyle & kStyleNone))
        return;
    if ((drawStyle & kStyleBitmap) && background && ensureBitmapLoaded(background))
        background->draw(target, area, CPoint(area.left - size.left, area.top - size.top));
    else if (drawStyle & kStyleFill)
    {
        target->setFillColor(fillColor);
        target->fillRect(area);
    }
    else if (drawStyle & kStyleNinePart)
        drawNinePartFrame(frameParts, size, target);
}

void KwViewContainer::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    // With an offscreen context, everything is drawn there first and then copied to the real
    // context at the view position plus that context's offset.
    CDrawContext* target = offscreen ? offscreen : context;
    drawBackground(target, size, true);
    if (!(drawStyle & kStyleNone) && (drawStyle & kStyleShadow))
        drawDropShadow(this, target, size);
    CRect clip;
    target->getClipRect(clip);
    // The clip is saved here so that widening it for one child can be undone before the next child
    // draws.
    const CRect kept = clip;
    for (const ChildRecord* record : children)
    {
        if (!record->control->isVisible())
            continue;
        // A child that sticks out to the left may draw there; the widening holds for that child only.
        if (record->x < 0)
        {
            CRect wider(kept);
            wider.left += record->x;
            target->setClipRect(wider);
            record->control->draw(target);
            target->setClipRect(kept);
        }
        else
            record->control->draw(target);
    }
    if (offscreen)
    {
        const CPoint& o = context->getOffset();
        BitBlt(context->getSystemContext(), size.left + o.x, size.top + o.y, size.width(), size.height(),
               offscreen->getSystemContext(), size.left + offscreen->getOffset().x, size.top + offscreen->getOffset().y,
               SRCCOPY);
    }
}

bool KwViewContainer::checkUpdate(const CRect& update) const
{
    // The drop shadow reaches shadowWidth beyond the right and bottom edges, so an update that
    // touches only the shadow still counts. For example, with right edge 200 and shadowWidth 4, an
    // update at x 202 overlaps.
    CRect r(size);
    if (drawStyle & kStyleShadow)
    {
        r.right += shadowWidth;
        r.bottom += shadowWidth;
    }
    return update.rectOverlap(r);
}

void KwViewContainer::drawRect(CDrawContext* context, const CRect& update)
{
    if (!context || !checkUpdate(update) || !isVisible())
        return;
    CDrawContext* target = offscreen ? offscreen : context;
    CRect area(size);
    // The background is repainted only where the view and the update area intersect.
    area.bound(update);
    if (!area.isEmpty())
        drawBackground(target, area, false);
    // The shadow lies outside the view rectangle; the frame's clip keeps it to the update.
    if (drawStyle & kStyleShadow)
        drawDropShadow(this, target, size);
    for (const ChildRecord* record : children)
    {
        KwControl* child = record->control;
        // A dirty child is redrawn even when it lies outside the update area.
        if (child->isVisible() && (child->checkUpdate(update) || child->isDirty()))
            child->drawRect(target, update);
    }
    if (offscreen)
    {
        const CPoint& o = context->getOffset();
        BitBlt(context->getSystemContext(), size.left + o.x, size.top + o.y, size.width(), size.height(),
               offscreen->getSystemContext(), size.left + offscreen->getOffset().x, size.top + offscreen->getOffset().y,
               SRCCOPY);
    }
}

bool KwViewContainer::isDirty() const
{
    if (CView::isDirty())
        return true;
    // Only direct children are asked here; a child container answers through this same override,
    // so the check reaches every level.
    return std::any_of(children.begin(), children.end(), [](const ChildRecord* r) { return r->control->isDirty(); });
}

void KwViewContainer::invalid()
{
    if (!isVisible())
        return;
    // When the container itself is dirty, its whole rectangle (shadow included) is invalidated and
    // the dirty flags of its direct children and itself are cleared. Otherwise only the dirty,
    // visible children are handled.
    if (CView::isDirty())
    {
        CRect r(size);
        if (drawStyle & kStyleShadow)
        {
            r.right += shadowWidth;
            r.bottom += shadowWidth;
        }
        invalidRect(r);
        for (ChildRecord* record : children)
            record->control->setDirty(false);
        setDirty(false);
        return;
    }
    CRect region;
    for (ChildRecord* record : children)
    {
        KwControl* child = record->control;
        if (!child->isDirty() || !child->isVisible())
            continue;
        // A dirty child container invalidates its own area. Other controls add their rectangle to
        // one united region, which is invalidated in a single call.
        if (child->isContainer())
            child->invalid();
        else
        {
            region.unite(child->getViewSize());
            child->setDirty(false);
        }
    }
    if (!region.isEmpty())
        invalidRect(region);
}

void KwViewContainer::setVisible(bool state)
{
    // Hiding also invalidates the rectangle so that whatever lies beneath gets repainted; showing
    // relies on the dirty flag alone.
    shown = state;
    setDirty(true);
    if (!state)
        invalidRect(size);
}

CMouseEventResult KwViewContainer::onMouseDown(CPoint& where, const long& buttons)
{
    if (!isVisible())
        return kMouseEventNotHandled;
    // This is cleared first so that a capture left from an earlier press can never receive this
    // press's up or move events.
    capturedChild = nullptr;
    for (std::size_t i = children.size(); i-- > 0;)
    {
        KwControl* child = children[i]->control;
        const CMouseEventResult result = child->onMouseDown(where, buttons);
        if (result == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
            return result;
        // The child that handles the press and wants follow-up events becomes capturedChild;
        // onMouseUp and onMouseMoved go to it.
        if (result == kMouseEventHandled)
        {
            capturedChild = child;
            return result;
        }
    }
    CRect area;
    const bool in = getClickArea(area).pointInsideInclusive(where);
    // This is reached only when no child took the press. Mode 5 closes on any such press, mode 3
    // only inside the click area, mode 2 only outside it, and mode 4 on both. Closing is done
    // through looseFocus, and the press is reported as handled without follow-up events.
    if (mode == 5 || ((mode == 3 || mode == 4) && in) || ((mode == 2 || mode == 4) && !in))
    {
        looseFocus();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult KwViewContainer::onMouseUp(CPoint& where, const long& buttons)
{
    KwControl* child = capturedChild;
    CMouseEventResult result = kMouseEventHandled;
    if (child)
        result = child->onMouseUp(where, buttons);
    // Mode 8 closes when there was no captured child, or when the child's own handling cleared
    // capturedChild. Mode 5 closes on every release.
    if ((!child || !capturedChild) && mode == 8)
        close();
    else if (mode == 5)
        close();
    capturedChild = nullptr;
    return result;
}

CMouseEventResult KwViewContainer::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!isVisible())
        return kMouseEventNotHandled;
    // Without a captured child, moves are answered as handled and not passed on.
    if (!capturedChild)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return capturedChild->onMouseMoved(where, buttons);
}

CMouseEventResult KwViewContainer::onMouseEntered(CPoint& where, const long&)
{
    return isVisible() && size.pointInsideInclusive(where) ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseEventResult KwViewContainer::onMouseExited(CPoint&, const long&)
{
    return isVisible() ? kMouseEventHandled : kMouseEventNotHandled;
}

bool KwViewContainer::hitTest(const CPoint& where, const long buttons)
{
    if (!mouseableArea.pointInsideInclusive(where) || !isVisible() || !getMouseEnabled())
        return false;
    // When children are not hit through, any point in the mouseable area hits the container.
    // Otherwise only a point over a child that hits counts, so empty parts of the container let
    // clicks pass.
    if (!hitThroughChildren)
        return true;
    for (std::size_t i = children.size(); i-- > 0;)
        if (children[i]->control->hitTest(where, buttons))
            return true;
    return false;
}

bool KwViewContainer::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    if (!isVisible())
        return false;
    // The wheel goes to the topmost child containing the point that accepts it; false means no
    // child did.
    for (std::size_t i = children.size(); i-- > 0;)
    {
        KwControl* child = children[i]->control;
        if (child->getViewSize().pointInsideInclusive(where) && child->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

KwControl* KwViewContainer::childUnder(const CPoint& where)
{
    for (std::size_t i = children.size(); i-- > 0;)
    {
        KwControl* child = children[i]->control;
        if (child->isVisible() && child->hitTest(where, -1))
            return child;
    }
    return nullptr;
}

void KwViewContainer::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    KwControl* under = childUnder(where);
    // A different previous drag child is told to leave before the new child under the point is
    // told to enter.
    if (dragChild && dragChild != under)
        dragChild->onDragLeave(drag, where);
    dragChild = under;
    if (dragChild)
        dragChild->onDragEnter(drag, where);
}

void KwViewContainer::onDragMove(CDragContainer* drag, const CPoint& where)
{
    KwControl* under = childUnder(where);
    // While the child under the point stays the same, it gets move events. A change of child sends
    // leave to the old one and enter to the new one, so each child sees enter and leave as a pair.
    if (under == dragChild)
    {
        if (dragChild)
            dragChild->onDragMove(drag, where);
        return;
    }
    if (dragChild)
        dragChild->onDragLeave(drag, where);
    dragChild = under;
    if (dragChild)
        dragChild->onDragEnter(drag, where);
}

void KwViewContainer::onDragLeave(CDragContainer* drag, const CPoint& where)
{
    if (dragChild)
        dragChild->onDragLeave(drag, where);
    dragChild = nullptr;
}

bool KwViewContainer::onDrop(CDragContainer* drag, const CPoint& where)
{
    // Only the current drag child receives the drop, and the result is false when there is none.
    // The pointer is cleared either way because the drag has ended.
    const bool result = dragChild ? dragChild->onDrop(drag, where) : false;
    dragChild = nullptr;
    return result;
}

long KwViewContainer::onKeyDown(VstKeyCode& key)
{
    // Children are asked in list order, and the first answer other than -1 is returned; -1 means
    // that no child handled the key.
    for (ChildRecord* record : children)
        if (const long r = record->control->onKeyDown(key); r != -1)
            return r;
    return -1;
}

long KwViewContainer::onKeyUp(VstKeyCode& key)
{
    for (ChildRecord* record : children)
        if (const long r = record->control->onKeyUp(key); r != -1)
            return r;
    return -1;
}

void KwViewContainer::looseFocus()
{
    KwControl::looseFocus();
    if (frame)
        frame->requestRedraw();
    setVisible(false);
    if (openIndicator)
        *openIndicator = 0.0f;
    // The qualified call uses CFrame's own removeView and skips any override in the frame class.
    if (frame)
        frame->kitFrame()->CFrame::removeView(this, false);
    // A closed container receives no more events, so all routing pointers are dropped.
    capturedChild = nullptr;
    hoverChild = nullptr;
    dragChild = nullptr;
}

bool KwViewContainer::isTypeOf(const char* name) const
{
    return isKwViewContainerTypeName(name);
}

void KwViewContainer::showModal(long kind, CPoint* where, int owner)
{
    if (where && frame)
    {
        const CCoord w = size.width();
        const CCoord h = size.height();
        const CCoord frameWidth = frame->kitFrame()->getViewSize().width();
        const CCoord frameHeight = frame->kitFrame()->getViewSize().height() + (frame->extraHeight());
        // The panel is pushed back so that it fits inside the frame. For example, with a frame
        // width of 400, a panel width of 150 and x at 300, x becomes 250. The usable height
        // includes the frame's extra height.
        if (where->x + w > frameWidth)
            where->x = frameWidth - w;
        if (where->y + h > frameHeight)
            where->y = frameHeight - h;
        // A panel never opens above or left of the frame, where its top-left part could not be reached.
        where->x = std::max<CCoord>(where->x, 0);
        where->y = std::max<CCoord>(where->y, 0);
        CRect r(where->x, where->y, where->x + w, where->y + h);
        setBounds(r);
    }
    // A defaultMode other than kModeFromCaller overrides the kind the caller passes.
    mode = defaultMode != kModeFromCaller ? defaultMode : static_cast<int32_t>(kind);
    setVisible(true);
    if (openIndicator)
        *openIndicator = 1.0f;
    if (frame)
        frame->kitFrame()->addView(this);
    if (showCallback)
    {
        // The owner tag is stored only when a show callback exists, just before that callback
        // runs.
        setOwnerTag(owner);
        showCallback(this, showCallbackData);
    }
    KwControl::showModal(kind);
}

void KwViewContainer::updateView(void* context)
{
    if (!isVisible())
        return;
    updateWithAttachedViews();
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->control->updateView(context);
    // Hover tracking is skipped while any mouse button is held.
    if (!frame || (frame->kitFrame()->getCurrentMouseButtons() & (kLButton | kMButton | kRButton)))
        return;
    CPoint location;
    KwControl* under = nullptr;
    // If the current location cannot be read, no child counts as under the mouse, so the hover
    // child, if any, gets an exit.
    if (frame->kitFrame()->getCurrentLocation(location))
        for (std::size_t i = children.size(); i-- > 0;)
        {
            KwControl* child = children[i]->control;
            if (child->isVisible() && child->hitTest(location, -1))
            {
                under = child;
                break;
            }
        }
    if (under != hoverChild)
    {
        // The exit event gets the point (0, 0), and both events get no buttons.
        CPoint origin(0, 0);
        long none = 0;
        if (hoverChild)
            hoverChild->onMouseExited(origin, none);
        if (under)
            under->onMouseEntered(location, none);
        hoverChild = under;
    }
    if (updateCallback)
        updateCallback(this, updateCallbackData);
}

void KwViewContainer::placeChild(ChildRecord& record)
{
    KwControl* child = record.control;
    const CRect before = child->getViewSize();
    const CRect mouse = child->getMouseableArea();
    // The child keeps its size and moves to the container's corner plus the offset. For example, a
    // container at (100, 100) with offset (10, 20) places a child at (110, 120).
    CRect placed(size.left + record.x, size.top + record.y, size.left + record.x + before.width(),
                 size.top + record.y + before.height());
    // An image child also gets its home position moved to the new corner.
    if (child->typeCode == kTypeImage)
        child->moveHomeTo(placed.left, placed.top);
    // setBounds takes a non-const reference; the copy keeps placed intact for the shift of the
    // mouse area below.
    CRect copy(placed);
    child->setBounds(copy);
    CRect moved(mouse);
    // The mouse area moves by the same amount as the view, so its margins around the child are
    // kept.
    moved.offset(placed.left - before.left, placed.top - before.top);
    child->setMouseableArea(moved);
}

void KwViewContainer::setBounds(CRect& r)
{
    // The old rectangle is invalidated before it is replaced, so the area the container leaves
    // gets repainted.
    invalidRect(size);
    const bool moved = r.left != size.left || r.top != size.top;
    size = r;
    setDirty(true);
    setMouseableArea(r);
    // Children are re-placed only when the top-left corner moves; a change of size alone leaves
    // them where they are.
    if (moved)
        for (ChildRecord* record : children)
            placeChild(*record);
}

void KwViewContainer::addChildAt(KwControl* child, int32_t x, int32_t y)
{
    if (!child)
        return;
    auto* record = new ChildRecord{child, x, y, true};
    // With kNoPosition the child is not moved and its record holds offset (0, 0), so a later move
    // of the container puts the child at the container's corner.
    if (x == kNoPosition)
    {
        record->x = 0;
        record->y = 0;
    }
    children.push_back(record);
    if (x != kNoPosition)
        placeChild(*record);
    child->attached(this);
    child->setDirty(true);
}

void KwViewContainer::addChildCentered(KwControl* child, int32_t y)
{
    // The child is centred horizontally; for example, a container 200 wide with a child 50 wide
    // gives x = 75.
    if (child)
        addChildAt(child, size.width() / 2 - child->getWidth() / 2, y);
}

void KwViewContainer::setChildrenVisible(bool state)
{
    for (ChildRecord* record : children)
        record->control->setVisible(state);
}

void KwViewContainer::setChildrenDirty(bool state)
{
    for (ChildRecord* record : children)
        record->control->setDirty(state);
}

void KwViewContainer::setChildPositionByTag(const CPoint& p, long tag)
{
    ChildRecord* record = findChildRecordByTag(tag);
    if (!record)
        return;
    KwControl* child = record->control;
    CRect r(p.x, p.y, p.x + child->getWidth(), p.y + child->getHeight());
    child->setBounds(r);
    // p is in frame coordinates, so the stored offset is p minus the container's corner.
    record->x = p.x - size.left;
    record->y = p.y - size.top;
}

void KwViewContainer::moveChildByTag(CPoint p, long tag)
{
    ChildRecord* record = findChildRecordByTag(tag);
    if (!record)
        return;
    KwControl* child = record->control;
    child->resize(CRect(p.x, p.y, p.x + child->getWidth(), p.y + child->getHeight()));
    record->x = p.x - size.left;
    record->y = p.y - size.top;
}

void KwViewContainer::setChildSizeByTag(long tag, int32_t width, int32_t height)
{
    ChildRecord* record = findChildRecordByTag(tag);
    if (!record)
        return;
    CRect r = record->control->getViewSize();
    r.right = r.left + width;
    // A negative height keeps the current height; only the right edge moves.
    if (height >= 0)
        r.bottom = r.top + height;
    record->control->resize(r);
}

KwControl* KwViewContainer::childAt(const CPoint& where) const
{
    for (auto r = children.rbegin(); r != children.rend(); ++r)
        if ((*r)->control->isVisible() && (*r)->control->hitTest(where, -1))
            return (*r)->control;
    return nullptr;
}

void KwViewContainer::childrenAt(const CPoint& where, std::vector<CView*>& under) const
{
    for (auto r = children.rbegin(); r != children.rend(); ++r)
        if ((*r)->control->isVisible() && (*r)->control->hitTest(where, -1))
            under.push_back((*r)->control);
}

// Closing is done through looseFocus, and the result is always true.
bool KwViewContainer::close()
{
    looseFocus();
    return true;
}

CRect& KwViewContainer::getClickArea(CRect& r)
{
    r = size;
    return r;
}

KwControl* KwViewContainer::findChildByTag(long tag) const
{
    for (const ChildRecord* record : children)
        if (record->control != nullptr && record->control->getTag() == tag)
            return record->control;
    return nullptr;
}

void KwViewContainer::hideAttachedBelow()
{
    for (const ChildRecord* record : children)
        record->control->hideAttachedBelow();
    hideAttached();
}

void KwViewContainer::moveChild(KwControl* control, int32_t x, int32_t y)
{
    for (ChildRecord* record : children)
        if (record->control == control)
        {
            record->x = x;
            record->y = y;
            placeChild(*record);
        }
}

std::size_t KwViewContainer::findChildRecord(const KwControl* control, int32_t* x, int32_t* y) const
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i]->control == control)
        {
            if (x)
                *x = children[i]->x;
            if (y)
                *y = children[i]->y;
            return i;
        }
    // The record count serves as the "not found" index.
    return children.size();
}

KwControl* KwViewContainer::findChildByTypeCode(int32_t code) const
{
    for (const ChildRecord* record : children)
        if (record->control->typeCode == code)
            return record->control;
    return nullptr;
}

KwViewContainer::ChildRecord* KwViewContainer::findChildRecordByTag(long tag)
{
    for (ChildRecord* record : children)
        if (record->control->getTag() == tag)
            return record;
    return nullptr;
}

void KwViewContainer::removeChild(KwControl* control)
{
    // Only the first record of the control is erased, and the control itself is not destroyed. Its
    // parent is reset only when that parent is this container.
    for (auto it = children.begin(); it != children.end(); ++it)
        if ((*it)->control == control)
        {
            delete *it;
            children.erase(it);
            if (control->getParentView() == this)
                control->setParentView(nullptr);
            break;
        }
    // The routing pointers are cleared so that no event reaches a removed control.
    if (capturedChild == control)
        capturedChild = nullptr;
    if (hoverChild == control)
        hoverChild = nullptr;
    if (dragChild == control)
        dragChild = nullptr;
}

void KwViewContainer::removeAllChildren()
{
    capturedChild = nullptr;
    hoverChild = nullptr;
    dragChild = nullptr;
    std::vector<ChildRecord*> records;
    // The list is emptied first, so any call back into the container while children are released
    // finds no records.
    records.swap(children);
    for (ChildRecord* record : records)
    {
        record->control->setParentView(nullptr);
        // Only records marked as owned have their control forgotten; the others are just detached.
        if (record->owned)
            record->control->forget();
        delete record;
    }
}
