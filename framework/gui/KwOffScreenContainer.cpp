/*
 * Holds child controls that are painted into one offscreen picture, which draw and drawRect copy
 * to the screen. Children paint into it when added and once more on the first draw; after that
 * draw only copies. Mouse presses are moved into the container's coordinates and offered to the
 * children in order.
 */
#include "framework/gui/KwOffScreenContainer.h"

#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"

// The picture is at least 1 by 1 even for an empty rectangle.
KwOffScreenContainer::KwOffScreenContainer(const CRect& r, CControlListener* l, long t, KwControlFrame* f)
    : KwControl(r, l, t, f, nullptr), offscreen(std::make_unique<COffscreenContext>(
                                          f ? f->kitFrame() : nullptr, std::max(1, r.width()), std::max(1, r.height())))
{
}

KwOffScreenContainer::~KwOffScreenContainer()
{
    // Children are removed front to back and deleted; the picture goes with the container.
    while (!children.empty())
    {
        KwControl* child = children.front();
        children.erase(children.begin());
        child->forget();
    }
}

void KwOffScreenContainer::addChild(KwControl* control)
{
    if (!control)
        return;
    children.push_back(control);
    control->draw(offscreen.get());
}

void KwOffScreenContainer::draw(CDrawContext* context)
{
    if (!painted)
    {
        painted = true;
        for (KwControl* child : children)
            child->draw(offscreen.get());
    }
    // copyFrom adds the context's offset.
    offscreen->copyFrom(context, size, CPoint());
    setDirty(false);
}

void KwOffScreenContainer::drawRect(CDrawContext* context, const CRect&)
{
    offscreen->copyFrom(context, size, CPoint());
}

CMouseEventResult KwOffScreenContainer::onMouseDown(CPoint& where, const long& buttons)
{
    where.offset(-size.left, -size.top);
    for (KwControl* child : children)
    {
        // The first child that reports anything but not-implemented decides the result; the
        // caller's point stays shifted.
        const CMouseEventResult result = child->onMouseDown(where, buttons);
        if (result != kMouseEventNotImplemented)
            return result;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void KwOffScreenContainer::updateView(void*)
{
    for (KwControl* child : children)
        child->updateView(nullptr);
    updateWithAttachedViews();
}

// New bounds are ignored, so the container keeps its rectangle and picture size.
void KwOffScreenContainer::setBounds(CRect&) {}
