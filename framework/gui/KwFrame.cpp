/*
 * Adds a stack of modal views to the kit's frame: modalView is the top and each view's
 * previousModal links to the one it displaced. Drawing, mouse, wheel, key and focus events go to
 * the top modal view first, and a routed container's close mode decides whether a click outside it
 * reaches the views below. The frame also tracks registered controls so they can drop their
 * pointer to it, sends zoom keys and invalidation through the owner's zoom, and drives each
 * control's updateView from idle. Every chain walk stops after kChainWalkLimit steps.
 */
#include "framework/gui/KwFrame.h"

#include "framework/gui/KwEditorZoom.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwRoutedContainer.h"
#include "framework/gui/KwZoomPainter.h"

#include <algorithm>
#include <vector>

namespace
{
// Enough for any chain of modal views the toolkit builds; a guard against walking a damaged chain for ever.
constexpr int32_t kChainWalkLimit = 4096;

KwRoutedContainer* asContainer(CView* view)
{
    // Only a control whose typeCode says container is cast further; any other view, null included,
    // gives null.
    auto* control = dynamic_cast<KwControl*>(view);
    return control && control->typeCode == KwControl::kTypeContainer ? dynamic_cast<KwRoutedContainer*>(control)
                                                                     : nullptr;
}

bool inside(KwControl* control, KwRoutedContainer& container, const CPoint& where, bool withAttached)
{
    CRect r;
    // With attached views the control's bounds include them; otherwise only the container's click
    // area counts. The test includes the edges.
    if (withAttached)
        control->getBoundsWithAttached(r);
    else
        container.getClickArea(r);
    return r.pointInsideInclusive(where);
}
} // namespace

KwFrame::KwFrame(const CRect& r, HWND w, KwFrameOwner* o) : CFrame(r, w, o), owner(o)
{
    // The clock is set at once so it holds a time before the first idle pass.
    updateClock();
}

KwFrame::~KwFrame()
{
    // Every stacked modal view is closed (each brings back the one it displaced), however many there are.
    for (int32_t guard = 0; modalView && guard < kChainWalkLimit; ++guard)
    {
        KwControl* before = modalView;
        modalView->looseFocus();
        // If looseFocus left the same view on top, stepping to previousModal by hand keeps the
        // loop moving.
        if (modalView == before)
            modalView = before->previousModal;
    }
    // Cleared even when the limit stopped the walk, so the removal below sees no modal view.
    modalView = nullptr;
    // The children go while the frame is whole: their destructors ask it about the modal chain.
    removeAll(true);
    // Controls that outlive the frame (a closed panel its owner deletes later) forget it.
    for (KwControl* control : controls)
        control->forgetFrame();
    controls.clear();
}

void KwFrame::registerControl(KwControl* control)
{
    // A set, so registering twice keeps one entry and a single unregister removes it.
    controls.insert(control);
}

void KwFrame::unregisterControl(KwControl* control)
{
    controls.erase(control);
}

void KwFrame::updateClock()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    // GetSystemTime gives UTC, so the frame clock is UTC-based; it is refreshed at construction
    // and on each idle pass.
    frameClock = systemTimeToUnixMs(now);
}

KwSystemInfo* KwFrame::getSystemInfo() const
{
    // Without an owner this answers null, and extraHeight answers 0.
    return owner ? owner->getSystemInfo() : nullptr;
}

CCoord KwFrame::extraHeight() const
{
    return owner ? owner->getExtraHeight() : 0;
}

bool KwFrame::isInModalChain(const KwControl* view) const
{
    int32_t guard = 0;
    // Walks from the top down; a view not in the chain, or beyond the limit, gives false.
    for (const KwControl* c = modalView; c && guard < kChainWalkLimit; c = c->previousModal, ++guard)
        if (c == view)
            return true;
    return false;
}

void KwFrame::unlinkFromModalChain(KwControl* view)
{
    if (!view)
        return;
    // Removing the top makes the view it displaced the new top; removing a lower one links its
    // upper neighbour past it, so the rest keeps its order. A view not in the chain changes only
    // its own link.
    if (modalView == view)
        modalView = view->previousModal;
    else
    {
        int32_t guard = 0;
        for (KwControl* c = modalView; c && guard < kChainWalkLimit; c = c->previousModal, ++guard)
            if (c->previousModal == view)
            {
                c->previousModal = view->previousModal;
                break;
            }
    }
    // Clearing the link keeps a removed view from pointing back into the chain.
    view->previousModal = nullptr;
}

int32_t KwFrame::modalChainLength() const
{
    int32_t length = 0;
    // Counts at most kChainWalkLimit views.
    for (const KwControl* c = modalView; c && length < kChainWalkLimit; c = c->previousModal)
        ++length;
    return length;
}

void KwFrame::appendOnTop(CView* view)
{
    // Unlike addView, this puts the view at the very end, above any top-layer view, and does not
    // refuse an already attached view.
    if (!view || isChild(view))
        return;
    views.push_back(view);
    // An open frame attaches and repaints the view now; a closed one only records itself as
    // parent.
    if (isOpen())
    {
        view->attached(this);
        view->invalid();
    }
    else
        view->setParentView(this);
}

bool KwFrame::addView(CView* view)
{
    if (!view || view->isAttached() || isChild(view))
        return false;
    // New views go just below the top-layer view so it stays on top; if that view is no longer
    // listed, below the last view. Example: views A, T with T on top; adding B gives A, B, T.
    if (!topLayerView)
        views.push_back(view);
    else
    {
        auto it = std::find(views.begin(), views.end(), topLayerView);
        if (it == views.end())
            it = views.empty() ? views.end() : views.end() - 1;
        views.insert(it, view);
    }
    if (isOpen())
    {
        view->attached(this);
        view->invalid();
    }
    else
        view->setParentView(this);
    return true;
}

void KwFrame::draw(CDrawContext* context)
{
    // A modal view that is not a child is painted apart: the frame is drawn with it hidden, then
    // it is drawn last, so it covers everything else.
    if (modalView && !isChild(modalView))
    {
        modalView->setVisible(false);
        CFrame::drawRect(context, size);
        modalView->setVisible(true);
        modalView->draw(context);
        return;
    }
    CFrame::draw(context);
}

void KwFrame::drawRect(CDrawContext* context, const CRect& rect)
{
    // An empty area or a null context draws nothing.
    if (rect.isEmpty() || !context)
        return;
    if (modalView && !isChild(modalView))
    {
        CRect bounds;
        modalView->getBoundsWithAttached(bounds);
        // Only an area touching the modal view's bounds with attached views repaints it on top,
        // clipped to the area; otherwise the normal path suffices.
        if (rect.rectTouches(bounds))
        {
            modalView->setVisible(false);
            CFrame::drawRect(context, rect);
            modalView->setVisible(true);
            context->setClipRect(rect);
            modalView->drawRect(context, rect);
            context->resetClipRect();
            return;
        }
    }
    CFrame::drawRect(context, rect);
}

CMouseEventResult KwFrame::routeMouseDown(CPoint& where, const long& buttons)
{
    return CFrame::onMouseDown(where, buttons);
}

CMouseEventResult KwFrame::onMouseDown(CPoint& where, const long& buttons)
{
    // A click gives the frame's window keyboard focus so key events reach the frame.
    if (window && GetFocus() != window)
        SetFocus(window);
    // The owner sees every click before routing, even one the modal view then takes.
    if (owner)
        owner->onFrameMouseDown(where, buttons);
    // Reset per click; set to 1 only when a close mode 7 or 8 container lets the click through,
    // and read by onMouseUp and onMouseMoved.
    clickPassedModal = 0;
    if (!modalView)
        return routeMouseDown(where, buttons);
    KwRoutedContainer* routed = asContainer(modalView);
    // A modal view that is not a routed container takes every click, inside it or not.
    if (!routed)
        return modalView->onMouseDown(where, buttons);
    KwControl* container = modalView;
    switch (routed->closeMode())
    {
    // Mode 9: a click outside the container and its attached views takes its focus away, then goes
    // to the views below.
    case 9:
        if (!inside(container, *routed, where, true))
        {
            container->looseFocus();
            return routeMouseDown(where, buttons);
        }
        return container->onMouseDown(where, buttons);
    // Modes 7 and 8: an outside click goes to the views below and is marked as passed, so the
    // release and the moves that follow skip the modal view too.
    case 7:
    case 8:
        if (!inside(container, *routed, where, true))
        {
            clickPassedModal = 1;
            return routeMouseDown(where, buttons);
        }
        return container->onMouseDown(where, buttons);
    // Modes 0 and 6 test only the click area, without attached views.
    case 0:
    case 6:
        if (inside(container, *routed, where, false))
            return container->onMouseDown(where, buttons);
        return routeMouseDown(where, buttons);
    // Any other mode sends every click to the container, wherever it lands.
    default:
        return container->onMouseDown(where, buttons);
    }
}

CMouseEventResult KwFrame::onMouseUp(CPoint& where, const long& buttons)
{
    if (!modalView)
        return CViewContainer::onMouseUp(where, buttons);
    KwRoutedContainer* routed = asContainer(modalView);
    if (!routed)
        return modalView->onMouseUp(where, buttons);
    KwControl* container = modalView;
    const int32_t mode = routed->closeMode();
    // A release after a click that passed the modal view goes the same way the press went.
    if ((mode == 7 || mode == 8) && clickPassedModal == 1)
        return CViewContainer::onMouseUp(where, buttons);
    // A release in the click area goes to the container; outside it, mode 6 asks the container to
    // close and falls back to the views below when close answers false, and other modes still hand
    // the release to the container.
    if (inside(container, *routed, where, false))
        return container->onMouseUp(where, buttons);
    if (mode == 6)
        return routed->close() ? kMouseEventHandled : CViewContainer::onMouseUp(where, buttons);
    return container->onMouseUp(where, buttons);
}

CMouseEventResult KwFrame::onMouseMoved(CPoint& where, const long& buttons)
{
    if (owner)
        owner->onFrameMouseMoved(where, buttons);
    // Moves reach only the modal view unless the last press passed it; the owner sees every move.
    if (modalView && clickPassedModal == 0)
        return modalView->onMouseMoved(where, buttons);
    return CFrame::onMouseMoved(where, buttons);
}

bool KwFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const long& buttons)
{
    // A modal view takes every wheel event; while a press is in progress (mouseDownView set)
    // nothing scrolls.
    if (modalView)
        return modalView->onWheel(where, axis, distance, buttons);
    if (mouseDownView)
        return false;
    // The candidates in the order the kit walks them: the view under the point, then each one below it.
    std::vector<CView*> under;
    // The point is made relative to the frame's origin before testing the children's areas.
    const CPoint p(where.x - size.left, where.y - size.top);
    // Walked from the last child, drawn on top, to the first; a routed container adds its own
    // children at the point instead of itself.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* child = *it;
        if (!child->getMouseableArea().pointInsideInclusive(p) || !child->isVisible() || !child->getMouseEnabled())
            continue;
        if (KwRoutedContainer* container = asContainer(child))
            container->childrenAt(p, under);
        else
            under.push_back(child);
    }
    // The focused view, if any, gets the first try even when the pointer is elsewhere.
    CView* first = focusView ? focusView : getViewAt(where);
    if (!first)
        return false;
    if (first->onWheel(where, axis, distance, buttons))
        return true;
    auto next = std::find(under.begin(), under.end(), first);
    // After the first view declines, the walk resumes after it in the list, or from the start when
    // it is not listed; example: with C, B, A and first B, A is tried next.
    next = next == under.end() ? under.begin() : next + 1;
    for (; next != under.end(); ++next)
        if (*next != first && (*next)->onWheel(where, axis, distance, buttons))
            return true;
    return false;
}

bool KwFrame::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    if (modalView)
        return modalView->onWheel(where, distance, buttons);
    // The form without an axis uses the vertical axis.
    return onWheel(where, kMouseWheelAxisY, distance, buttons);
}

CView* KwFrame::findChildInContainer(KwControl* container, const CPoint& where)
{
    KwRoutedContainer* routed = asContainer(container);
    // Null for a view that is not a routed container.
    return routed ? routed->childAt(where) : nullptr;
}

CView* KwFrame::getViewAt(const CPoint& where, bool) const
{
    const CPoint p(where.x - size.left, where.y - size.top);
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* child = *it;
        if (!child->getMouseableArea().pointInsideInclusive(p) || !child->isVisible() || !child->getMouseEnabled())
            continue;
        // A routed container is never answered itself, only a child it finds at the point; when it
        // finds none the search goes on beneath it. The second parameter is ignored.
        if (KwRoutedContainer* container = asContainer(child))
        {
            if (CView* inner = container->childAt(p))
                return inner;
            continue;
        }
        return child;
    }
    return nullptr;
}

void KwFrame::looseFocus()
{
    // With a modal view only that view loses focus; otherwise each child still in the list when
    // reached.
    if (modalView)
    {
        modalView->looseFocus();
        return;
    }
    // A copy is walked because looseFocus may remove views from the list while it runs.
    const std::vector<CView*> children = views;
    for (CView* view : children)
        if (isChild(view))
            view->looseFocus();
}

void KwFrame::idle()
{
    updateClock();
    // A pending full redraw or the kit's dirty flag invalidates the whole frame once, then both
    // are cleared.
    if (fullRedrawRequested || CView::isDirty())
    {
        invalidRect(size);
        fullRedrawRequested = false;
        CView::setDirty(false);
    }
    // In modal-only mode just the modal view updates; otherwise each control child does, skipping
    // one whose page mask passes testPageBit for 127 unless its pageIndex is 100.
    if (modalOnlyIdle)
    {
        if (modalView)
            modalView->updateView(nullptr);
    }
    else
    {
        // A copy again, since an update may change the child list.
        const std::vector<CView*> children = views;
        for (CView* view : children)
        {
            auto* control = dynamic_cast<KwControl*>(view);
            if (!control || !isChild(view))
                continue;
            if (control->pageMask && KwControl::testPageBit(control->pageMask, 127) && control->pageIndex != 100)
                continue;
            control->updateView(nullptr);
        }
    }
    if (isOpen())
        invalidateDirtyViews();
    // A modal view outside the child list is not reached by the loop, so it is updated here; in
    // modal-only mode it already was.
    if (modalView && !isChild(modalView) && !modalOnlyIdle)
        modalView->updateView(nullptr);
}

long KwFrame::onKeyDown(VstKeyCode& key)
{
    KwEditorZoom* zoom = owner ? owner->getZoom() : nullptr;
    // Control or Command counts only when it is the sole modifier set.
    const bool control = key.modifier == MODIFIER_CONTROL || key.modifier == MODIFIER_COMMAND;
    if (zoom && control)
    {
        // Plus and minus step one entry from the nearest factor; at either end stepFactor gives 0
        // and nothing changes, but the key is still consumed.
        if (zoom->zoomEnabled && (key.virt == VKEY_ADD || key.virt == VKEY_SUBTRACT))
        {
            const float f = zoom->stepFactor(key.virt == VKEY_ADD);
            if (f != 0.0f)
                owner->applyZoomSize(f);
            return 1;
        }
        // Control with numpad 0 or the character 0 goes back to baseScale; this branch does not
        // test zoomEnabled.
        if (key.virt == VKEY_NUMPAD0 || key.character == '0')
        {
            owner->applyZoomSize(zoom->baseScale);
            return 1;
        }
    }
    return CFrame::onKeyDown(key);
}

void KwFrame::invalidRect(const CRect& r)
{
    KwEditorZoom* zoom = owner ? owner->getZoom() : nullptr;
    // Without a zoom or at factor 1 the kit's invalidation suffices; scaled modes keep their own
    // region and map the area into window pixels.
    if (!zoom || zoom->paintMode == 0)
    {
        CFrame::invalidRect(r);
        return;
    }
    if (!isVisible())
        return;
    CRect clipped(r);
    // The region gets the area clipped to the frame's size; an empty clip ends here, and an
    // invisible frame records nothing.
    clipped.bound(size);
    if (clipped.isEmpty())
        return;
    invalidRegion.unite(clipped);
    if (window)
    {
        const RECT mapped = mapInvalidRect(*zoom, r);
        // The last argument asks Windows to erase the background before the repaint.
        InvalidateRect(window, &mapped, true);
    }
}

bool KwFrame::getCurrentLocation(CPoint& where)
{
    POINT p;
    RECT r;
    if (!GetCursorPos(&p))
        return false;
    // Screen coordinates become window-relative, then inverseFactor turns window pixels into frame
    // coordinates; example: factor 1.5 and a cursor 300 px in gives 200.
    if (window && GetWindowRect(window, &r))
    {
        p.x -= r.left;
        p.y -= r.top;
    }
    const KwEditorZoom* zoom = owner ? owner->getZoom() : nullptr;
    const float inverse = zoom ? zoom->inverseFactor : 1.0f;
    where = CPoint(static_cast<CCoord>(static_cast<float>(p.x) * inverse),
                   static_cast<CCoord>(static_cast<float>(p.y) * inverse));
    return true;
}

COffscreenContext* KwFrame::getBackBuffer()
{
    // Created once at the frame's size and then reused on every later call.
    if (!backBuffer)
        backBuffer = std::make_unique<COffscreenContext>(this, size.width(), size.height(), kBlackCColor);
    return backBuffer.get();
}

void KwFrame::resizeToZoom()
{
    KwEditorZoom* zoom = owner ? owner->getZoom() : nullptr;
    if (!zoom)
        return;
    // Only the window size changes (SWP_NOMOVE); the frame is then marked dirty and fully
    // invalidated so it is redrawn at the new scale.
    SetWindowPos(getSystemWindow(), nullptr, 0, 0, zoom->zoomedWidth, zoom->zoomedHeight, SWP_NOMOVE);
    setDirty(true);
    invalidRect(getViewSize());
}
