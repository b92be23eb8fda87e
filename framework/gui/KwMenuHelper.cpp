/*
 * Stands in as a view for an option menu's open list, forwarding drawing, mouse, wheel and focus
 * loss to the owner menu.
 */
#include "framework/gui/KwMenuHelper.h"

#include "framework/gui/KwOptionMenu.h"

KwMenuHelper::KwMenuHelper(const CRect& r, CControlListener* l, long t, KwControlFrame* f, KwOptionMenu* o)
    : KwControl(r, l, t, f, nullptr), owner(o)
{
    // Tags the view with the menu-list type code.
    typeCode = kTypeMenuList;
}

void KwMenuHelper::draw(CDrawContext* context)
{
    if (owner)
        owner->drawList(context);
    setDirty(false);
}

CMouseEventResult KwMenuHelper::onMouseDown(CPoint& where, const long& buttons)
{
    // With no owner, mouse events go unhandled, the wheel reports false and focus loss falls back
    // to the base control.
    return owner ? owner->onMouseDown(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult KwMenuHelper::onMouseUp(CPoint& where, const long& buttons)
{
    return owner ? owner->onMouseUp(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult KwMenuHelper::onMouseMoved(CPoint& where, const long& buttons)
{
    return owner ? owner->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

bool KwMenuHelper::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    return owner ? owner->onWheel(where, distance, buttons) : false;
}

void KwMenuHelper::looseFocus()
{
    if (owner)
        owner->looseFocus();
    else
        KwControl::looseFocus();
}
