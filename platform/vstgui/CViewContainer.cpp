/*
 * Implements a view that holds an ordered list of child views, where the last child is the
 * topmost. Children are painted in list order over the background color and bitmap. Presses and
 * wheel turns are offered from the top of the list down. The child that handles a press is kept in
 * mouseDownView and gets the moves and the release until that release. Keys go through the list
 * from the bottom up. Attaching and removing pass down to every child.
 */
#include "platform/vstgui/CViewContainer.h"

#include "platform/vstgui/CFrame.h"

#include <algorithm>

CViewContainer::CViewContainer(const CRect& r, CFrame* frame, CBitmap* bitmap) : CView(r)
{
    // addView compares getFrame() with this, so a container constructed with itself as frame
    // attaches children as soon as they are added.
    parentFrame = frame;
    if (bitmap)
        setBackground(bitmap);
}

CViewContainer::~CViewContainer()
{
    removeAll(true);
}

bool CViewContainer::addView(CView* view)
{
    // Null and duplicate views are refused, so each child is in the list at most once.
    if (!view || isChild(view))
        return false;
    views.push_back(view);
    // A container that is not yet attached only links the child; its own attached call later
    // attaches every child.
    if (isAttached() || static_cast<CView*>(getFrame()) == this)
    {
        view->attached(this);
        view->invalid();
    }
    else
        view->setParentView(this);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    const auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end())
        return false;
    views.erase(it);
    // Ends the capture so later moves or a release never reach a view that has left the list.
    if (mouseDownView == view)
        mouseDownView = nullptr;
    view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    mouseDownView = nullptr;
    // Pops from the back, so the topmost child is removed first.
    while (!views.empty())
    {
        CView* view = views.back();
        views.pop_back();
        view->removed(this);
        if (withForget)
            view->forget();
    }
    return true;
}

bool CViewContainer::isChild(const CView* view) const
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CViewContainer::getView(long index) const
{
    // With three children, indexes 0 to 2 are valid, and 3 or -1 give null.
    return index >= 0 && index < getNbViews() ? views[static_cast<std::size_t>(index)] : nullptr;
}

void CViewContainer::draw(CDrawContext* context)
{
    if (hasBackgroundColor)
    {
        context->setFillColor(backgroundColor);
        context->fillRect(size);
    }
    if (background)
        background->draw(context, size);
    for (CView* view : views)
        if (view->isVisible())
            view->draw(context);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& update)
{
    // Everything below is limited to the part of the update that lies inside the container.
    CRect clip(update);
    clip.bound(size);
    if (clip.isEmpty())
        return;
    if (hasBackgroundColor)
    {
        context->setFillColor(backgroundColor);
        context->fillRect(clip);
    }
    if (background)
        background->draw(context, clip, CPoint(clip.left - size.left, clip.top - size.top));
    for (CView* view : views)
        if (view->isVisible() && view->checkUpdate(clip))
            view->drawRect(context, clip);
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const long& buttons)
{
    // From the back of the list, so the topmost child is asked first.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        if (!view->isVisible() || !view->getMouseEnabled() || !view->hitTest(where, buttons))
            continue;
        const CMouseEventResult result = view->onMouseDown(where, buttons);
        // The press falls through to the next child below.
        if (result == kMouseEventNotImplemented || result == kMouseEventNotHandled)
            continue;
        // Only kMouseEventHandled captures the mouse.
        if (result == kMouseEventHandled)
            mouseDownView = view;
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const long& buttons)
{
    if (!mouseDownView)
        return kMouseEventNotHandled;
    CView* view = mouseDownView;
    mouseDownView = nullptr;
    // The capture ends with the release, whatever the view answers.
    return view->onMouseUp(where, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const long& buttons)
{
    // The view that took the press keeps the mouse until the release, whatever it answers to moves.
    if (!mouseDownView)
        return kMouseEventNotHandled;
    // When no press is held, moves are not passed to any child.
    return mouseDownView->onMouseMoved(where, buttons);
}

bool CViewContainer::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        // The first child that takes the turn ends the search; a wheel turn captures nothing.
        if (view->isVisible() && view->getMouseEnabled() && view->hitTest(where, buttons) &&
            view->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

long CViewContainer::onKeyDown(VstKeyCode& key)
{
    // Unlike mouse events, keys are offered from the bottom of the list.
    for (CView* view : views)
        if (const long r = view->onKeyDown(key); r != -1)
            return r;
    return -1;
}

long CViewContainer::onKeyUp(VstKeyCode& key)
{
    for (CView* view : views)
        if (const long r = view->onKeyUp(key); r != -1)
            return r;
    return -1;
}

void CViewContainer::looseFocus()
{
    for (CView* view : views)
        view->looseFocus();
}

bool CViewContainer::isDirty() const
{
    // Child containers report their own children through their own override, so this covers the
    // whole subtree.
    if (CView::isDirty())
        return true;
    return std::any_of(views.begin(), views.end(), [](const CView* v) { return v->isDirty(); });
}

bool CViewContainer::attached(CView* parent)
{
    // The base is attached first, then each child with this container as parent; removed below
    // goes in the reverse order.
    CView::attached(parent);
    for (CView* view : views)
        view->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent)
{
    for (CView* view : views)
        view->removed(this);
    return CView::removed(parent);
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep) const
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        // Uses the mouseable area alone, without hitTest, unlike onMouseDown.
        if (!view->isVisible() || !view->getMouseEnabled() || !view->getMouseableArea().pointInside(where))
            continue;
        // When no child inside a hit container matches, the container itself is returned.
        if (deep)
            if (auto* container = dynamic_cast<CViewContainer*>(view))
                if (CView* inner = container->getViewAt(where, true))
                    return inner;
        return view;
    }
    return nullptr;
}

void CViewContainer::getViewsAt(const CPoint& where, std::vector<CView*>& out) const
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        if (!view->isVisible() || !view->getMouseEnabled() || !view->getMouseableArea().pointInside(where))
            continue;
        // A container's inner views are pushed before the container, so deeper views come before
        // their container in the output.
        if (auto* container = dynamic_cast<CViewContainer*>(view))
            container->getViewsAt(where, out);
        out.push_back(view);
    }
}

void CViewContainer::invalidateDirtyViews()
{
    for (CView* view : views)
    {
        // Hidden views are skipped even when dirty, and a dirty container passes the call to its
        // dirty children instead of redrawing its whole area.
        if (!view->isVisible() || !view->isDirty())
            continue;
        if (auto* container = dynamic_cast<CViewContainer*>(view))
            container->invalidateDirtyViews();
        else
            view->invalid();
    }
}
