/*
 * Implements the base widget that every toolkit control builds on. Construction registers the
 * control with its frame and takes the frame's font, and destruction removes it from that
 * registry, the modal chain, the kit frame's child list and a container parent. Visibility needs
 * both the own `shown` flag and this control's bit of a shared 128-bit page mask, which is read
 * and written through atomic_ref. Mouse enter and exit arm the showAttachedAt and hideAttachedAt
 * times, and updateWithAttachedViews acts on them on each idle tick through showAttached and
 * hideAttached. showModal and looseFocus keep the frame's modal chain through each control's
 * previousModal link.
 */
#include "framework/gui/KwControl.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwControlParent.h"
#include "framework/gui/KwTypeNames.h"
#include "platform/vstgui/CFrame.h"

#include <atomic>
#include <vector>

KwControl::KwControl(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* b)
    : CControl(r, l, t, b), frame(f)
{
    // Without a frame the control keeps the field defaults (white text, null font, size 10) and is
    // neither registered nor given a parent frame.
    if (frame)
    {
        fontColor = CColor{0, 0, 0, 255};
        font = frame->controlFont();
        fontSize = frame->controlFontSize();
        setParentFrame(frame->kitFrame());
        frame->registerControl(this);
    }
}

KwControl::~KwControl()
{
    if (frame)
    {
        // A destroyed control leaves the modal chain and the frame's child list, so nothing points at it.
        frame->unregisterControl(this);
        frame->unlinkFromModalChain(this);
        CFrame* kit = frame->kitFrame();
        kit->forgetRoutingOf(this);
        if (kit->isChild(this))
            kit->CFrame::removeView(this, false);
    }
    // Only a parent reporting the container type name is cast to KwControlParent; any other parent
    // is left as is.
    if (parentView && parentView->isTypeOf(kKwViewContainerTypeName))
        if (auto* parent = dynamic_cast<KwControlParent*>(parentView))
            parent->removeChild(this);
    // Clearing and shrinking frees the list storage only; the attached controls themselves are not
    // deleted here.
    attachedOnHover.clear();
    attachedOnHover.shrink_to_fit();
    attachedOnPress.clear();
    attachedOnPress.shrink_to_fit();
}

void KwControl::draw(CDrawContext*) {}

// An invisible control never reports dirty, even when its value changed.
bool KwControl::isDirty() const
{
    // A NaN on either side counts as a change.
    return isVisible() && (!(oldValue == value) || CView::isDirty());
}

void KwControl::setVisible(bool state)
{
    // Only the own flag is stored; the page bit still decides what isVisible answers.
    shown = state;
    setDirty(true);
}

bool KwControl::isVisible() const
{
    if (!shown)
        return false;
    return pageBitSet();
}

bool KwControl::pageBitSet() const
{
    // A null mask means the control belongs to no page and counts as shown.
    return !pageMask || testPageBit(pageMask, pageIndex);
}

// Bit n lives in word n / 32 at position n % 32; for example n = 37 reads bit 5 of mask[1].
bool KwControl::testPageBit(const uint32_t* mask, int32_t n)
{
    if (!mask || n < 0 || n > 127)
        return false;
    // The plug-in's page switches set the mask on whichever thread owns its engine (the audio thread, mostly).
    const uint32_t word =
        std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(&mask[n / 32])).load(std::memory_order_relaxed);
    return (word >> (n % 32)) & 1u;
}

void KwControl::assignPageBit(uint32_t* mask, int32_t n, bool state)
{
    if (!mask || n < 0 || n > 127)
        return;
    // fetch_or and fetch_and change one bit atomically, so writers touching other bits of the same
    // word do not undo each other.
    const uint32_t bit = 1u << (n % 32);
    std::atomic_ref<uint32_t> word(mask[n / 32]);
    if (state)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

CMouseEventResult KwControl::onMouseDown(CPoint& where, const long&)
{
    if (isVisible() && getMouseEnabled() && size.pointInsideInclusive(where))
        return kMouseEventHandled;
    return kMouseEventNotHandled;
}

CMouseEventResult KwControl::onMouseUp(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult KwControl::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult KwControl::onMouseEntered(CPoint&, const long&)
{
    // Arms the show time at now plus the frame's show delay and cancels a pending hide. Without a
    // frame both hoverShowTime and frameClock give 0, and since 0 < 0 is false the attached
    // controls never show.
    showAttachedAt = hoverShowTime();
    hideAttachedAt = -1;
    if (frame && frame->hoverShowSuppressed())
        showAttachedAt = -1;
    return kMouseEventHandled;
}

CMouseEventResult KwControl::onMouseExited(CPoint&, const long&)
{
    // Arms the hide time and cancels a pending show, so a quick enter and exit shows nothing.
    hideAttachedAt = hoverHideTime();
    showAttachedAt = -1;
    return kMouseEventHandled;
}

bool KwControl::hitTest(const CPoint& where, const long)
{
    // Hit testing uses the mouseable area, which is the bounds grown by mouseMargins, not the
    // bounds themselves.
    return mouseableArea.pointInsideInclusive(where) && isVisible() && getMouseEnabled();
}

void KwControl::looseFocus()
{
    if (!frame)
        return;
    // The current modal view hands the slot back to the view it displaced and drops that link.
    if (frame->getModalView() == this)
    {
        frame->setModalView(previousModal);
        previousModal = nullptr;
        frame->kitFrame()->setDirty(true);
    }
    else if (frame->isInModalChain(this))
    {
        // Closed out of turn: the views above it must not bring it back.
        frame->unlinkFromModalChain(this);
        frame->kitFrame()->setDirty(true);
    }
}

long KwControl::handleMessage(long, const CPoint&)
{
    return 0;
}

void KwControl::showModal(long kind, CPoint*, int)
{
    if (!frame)
        return;
    if (frame->getModalView() != this)
    {
        // Kinds 7 and 8 replace the whole chain; every other kind pushes this view on top of the
        // current modal view.
        if (kind != 7 && kind != 8)
        {
            // A view already further down the chain leaves its old place first: the chain never loops.
            if (frame->isInModalChain(this))
                frame->unlinkFromModalChain(this);
            previousModal = frame->getModalView();
        }
        else
        {
            // The displaced chain is given up: its links are cleared so none can bring back a closed view.
            for (KwControl* c = frame->getModalView(); c && c != this;)
            {
                KwControl* next = c->previousModal;
                c->previousModal = nullptr;
                c = next;
            }
        }
        frame->setModalView(this);
    }
    // Every attached control in the frame is hidden before the modal view is raised.
    hideAttachedInFrame();
    CFrame* kit = frame->kitFrame();
    // Removing and re-adding the view moves it to the end of the kit frame's child list (topmost).
    // Kinds 1 to 3 go above the top layer through appendOnTop. A control that was not a child is
    // not added.
    const bool wasChild = kit->isChild(this);
    kit->CFrame::removeView(this, false);
    if (wasChild)
    {
        if (kind >= 1 && kind <= 3)
            frame->appendOnTop(this);
        else
            kit->addView(this);
    }
    CRect r(size);
    // A shadow widens the invalid area right and down; a 100 by 20 control at (10,10) with
    // shadowWidth 5 invalidates (10,10)-(115,35).
    if (drawStyle & kStyleShadow)
    {
        r.right += shadowWidth;
        r.bottom += shadowWidth;
    }
    kit->invalidRect(r);
    setDirty(true);
}

CRect& KwControl::getBoundsWithAttached(CRect& r)
{
    r = size;
    return r;
}

void KwControl::placeNear(const CRect& anchor)
{
    if (!placeable)
        return;
    const CCoord w = size.width();
    const CCoord h = size.height();
    // Goes 10 pixels left of the anchor unless that left edge would fall below 11, then 10 pixels
    // to its right. For example, anchor.left 50 and width 60 give 50 - 60 = -10, so left =
    // anchor.right + 10. The top centres the control on the anchor, and both are clamped at 0.
    CCoord left = anchor.left - w < 11 ? anchor.right + 10 : anchor.left - w - 10;
    CCoord top = anchor.top + (anchor.bottom - anchor.top) / 2 - h / 2;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    CRect r(left, top, left + w, top + h);
    setBounds(r);
}

const char* KwControl::getInfoText()
{
    return "no info";
}

CCoord KwControl::getContentHeight()
{
    return size.height();
}

void KwControl::updateView(void*)
{
    updateWithAttachedViews();
}

void KwControl::setBounds(CRect& r)
{
    // size is stored before the margins are added, so the bounds exclude them. Margins {2,3,2,3}
    // on (10,10,50,30) give the mouseable area (8,7,52,33).
    size = r;
    setDirty(true);
    r.left -= mouseMargins[0];
    r.top -= mouseMargins[1];
    r.right += mouseMargins[2];
    r.bottom += mouseMargins[3];
    setMouseableArea(r);
}

void KwControl::resize(CRect r)
{
    setMouseableArea(r);
    // setBounds sets the final mouseable area, which is r grown by the margins.
    setBounds(r);
}

void KwControl::moveTo(const CRect& r)
{
    auto* parent = parentView && parentView->isTypeOf(kKwViewContainerTypeName)
                       ? dynamic_cast<KwControlParent*>(parentView)
                       : nullptr;
    // Inside a container, the container moves the control by its offset from the container's
    // top-left corner.
    if (parent)
    {
        const CRect& c = parentView->getViewSize();
        parent->moveChild(this, r.left - c.left, r.top - c.top);
        return;
    }
    // The old area and bounds are kept so the move preserves the margin between them. Bounds
    // (10,10,50,30), area (8,7,52,33) and target (100,100,140,120) give the area (98,97,142,123).
    const CRect m = mouseableArea;
    const CRect v = size;
    // Images move their picture through moveHomeTo instead of setBounds.
    if (typeCode == kTypeImage)
        moveHomeTo(r.left, r.top);
    else
    {
        CRect copy(r);
        setBounds(copy);
    }
    if (m == v)
        setMouseableArea(r);
    else
        setMouseableArea(CRect(r.left - (v.left - m.left), r.top - (v.top - m.top), r.right - (v.right - m.right),
                               r.bottom - (v.bottom - m.bottom)));
}

void KwControl::setContextMenu(KwOptionMenu*) {}

void KwControl::setOwnerTag(int) {}

void KwControl::setOwnerIndex(int) {}

int KwControl::getOwnerTag() const
{
    return -1;
}

int KwControl::getOwnerIndex() const
{
    return -1;
}

void KwControl::attachShowOnPress(KwControl* control)
{
    if (!control)
        return;
    // Duplicates are not filtered, and each attached control starts hidden until shown.
    attachedOnPress.push_back(control);
    control->setVisible(false);
}

void KwControl::attachShowOnHover(KwControl* control)
{
    if (!control)
        return;
    attachedOnHover.push_back(control);
    control->setVisible(false);
}

void KwControl::showAttached()
{
    CRect bounds;
    for (KwControl* c : attachedOnPress)
    {
        // A press-attached control whose page bit is clear stays hidden.
        if (!c->pageBitSet())
            continue;
        c->setVisible(true);
        c->setDirty(true);
        invalidRect(c->getBoundsWithAttached(bounds));
    }
    if (!attachedOnHover.empty())
        for (KwControl* c : attachedOnHover)
        {
            if (c->isVisible())
                continue;
            // A hover-attached control is placed beside this control's bounds only when it is not
            // already visible.
            c->placeNear(size);
            c->setVisible(true);
            c->setDirty(true);
            invalidRect(c->getBoundsWithAttached(bounds));
        }
    // Both timers are cleared so the next tick does not repeat the show.
    hideAttachedAt = -1;
    showAttachedAt = -1;
    attachedShown = true;
}

void KwControl::hideAttached()
{
    CRect bounds;
    // Each visible attached control in both lists has its area invalidated before it is hidden.
    for (auto* list : {&attachedOnHover, &attachedOnPress})
        for (KwControl* c : *list)
            if (c->isVisible())
            {
                invalidRect(c->getBoundsWithAttached(bounds));
                c->setVisible(false);
            }
    attachedShown = false;
}

void KwControl::updateWithAttachedViews()
{
    // A hidden control drops any attached controls it shows.
    if (!isVisible())
    {
        if (attachedShown)
            hideAttached();
        return;
    }
    const int64_t clock = frameClock();
    if (attachedShown)
    {
        // Shown attached controls stay until a hide time strictly earlier than the clock. After
        // hiding, a show time that has passed can show them again in the same tick. For example,
        // at clock 1000 with hideAttachedAt 990 they hide, and with showAttachedAt -1 nothing more
        // happens.
        if (hideAttachedAt == -1 || !(hideAttachedAt < clock))
            return;
        hideAttached();
    }
    if (showAttachedAt != -1 && showAttachedAt < clock)
        showAttached();
}

void KwControl::forgetFrame()
{
    // The font is dropped only when it is still the frame's font; a font the control set itself is
    // kept.
    if (frame && font == frame->controlFont())
        font = nullptr;
    frame = nullptr;
    setParentFrame(nullptr);
}

CFrame* KwControl::kitFrame() const
{
    return frame ? frame->kitFrame() : nullptr;
}

int64_t KwControl::frameClock() const
{
    return frame ? frame->clockNow() : 0;
}

int64_t KwControl::hoverShowTime() const
{
    return frame ? frame->clockNow() + frame->showDelay() : 0;
}

int64_t KwControl::hoverHideTime() const
{
    return frame ? frame->clockNow() + frame->hideDelay() : 0;
}

bool KwControl::ensureBitmapLoaded(CBitmap* bitmap)
{
    return bitmap && bitmap->loadIfNeeded();
}

void KwControl::hideAttachedInFrame()
{
    // The loop works on a copy of the child list and skips children that are not KwControl.
    const std::vector<CView*> children = frame->kitFrame()->getChildren();
    for (CView* view : children)
        if (auto* control = dynamic_cast<KwControl*>(view))
            control->hideAttachedBelow();
}

CMouseEventResult KwPageSwitch::onMouseUp(CPoint&, const long& buttons)
{
    // Acts only when no mouse button is still held. It copies the template's bits
    // firstPage..lastPage (limited to 0..127) into the mask. The defaults 0 and -1 copy nothing,
    // and the event is answered handled either way.
    if (isVisible() && switchEnabled && !(buttons & (kLButton | kMButton | kRButton)) && pageMask && pageTemplate)
    {
        for (int32_t i = firstPage; i <= lastPage; ++i)
            if (i >= 0 && i < 128)
                assignPageBit(pageMask, i, testPageBit(pageTemplate, i));
        if (frame)
            frame->kitFrame()->setDirty(true);
    }
    return kMouseEventHandled;
}

void recordUndoForControl(KwControl* control)
{
    // Needs an undo mode, a frame and that frame's system information; it then hands the undo
    // manager, mode and tag to the overload.
    if (!control || control->undoMode == KwControl::kUndoNone || !control->getControlFrame())
        return;
    KwSystemInfo* info = control->getControlFrame()->getSystemInfo();
    if (!info)
        return;
    recordUndoForControl(info->undoManager, control->undoMode, static_cast<int32_t>(control->getTag()));
}
