/*
 * Implements a button whose value steps through states according to its mode, drawn from a
 * background strip, a formatted value or a plain rectangle. The mouse handlers change value and
 * call notify, which reports to the listener, optionally inside beginEdit and endEdit; they also
 * set pressed and hover, which currentFrame turns into a strip frame. draw reads the value again
 * from a bound value or a state source before painting, and updateView marks the button dirty when
 * either has moved away from it. When a menu is set, a right click, or a left click if so
 * configured, opens it instead of changing the value.
 */
#include "framework/gui/KwButton.h"

#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwTypeNames.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

using kwwidget::truncToInt;

KwButton::KwButton(const CRect& r, CControlListener* l, long t, KwControlFrame* f, const char* text, bool initialState,
                   long m)
    : KwControl(r, l, t, f, nullptr), mode(static_cast<int32_t>(m))
{
    // Without a frame the label style has no font, and labels then fall back to the control's
    // font.
    labelStyle.font = f ? f->controlFont() : nullptr;
    setButtonText(text);
    value = initialState ? 1.0f : 0.0f;
    fontColor = CColor{200, 200, 200, 0};
    typeCode = kTypeButton;
}

KwButton::~KwButton() = default;

bool KwButton::isTypeOf(const char* name) const
{
    return isKwButtonTypeName(name);
}

void KwButton::setButtonText(const char* text)
{
    // Null or empty text leaves the current label in place, so this call cannot clear a label.
    if (!text || !*text)
        return;
    label = text;
    setDirty(true);
}

void KwButton::setContextMenu(KwOptionMenu* menu)
{
    contextMenu = menu;
}

void KwButton::popupOpened()
{
    // Value 1 while the popup is open gives the pressed look; popupClosed returns it to 0.
    setValue(1.0f);
    setDirty(true);
}

void KwButton::popupClosed()
{
    setValue(0.0f);
    setDirty(true);
}

void KwButton::notify()
{
    // With notifyEdits on, the listener call sits inside one begin and end edit pair.
    if (notifyEdits)
        beginEdit();
    if (listener)
        listener->valueChanged(this);
    if (notifyEdits)
        endEdit();
}

void KwButton::armHide()
{
    hideAttachedAt = hoverHideTime();
}

CRect& KwButton::getBoundsWithAttached(CRect& r)
{
    // r is both the output and the return value; each attached control adds its own bounds,
    // including those of its own attached controls.
    r = size;
    for (KwControl* c : attachedOnPress)
    {
        CRect other;
        r.unite(c->getBoundsWithAttached(other));
    }
    return r;
}

void KwButton::drawText(CDrawContext* context, const char* text)
{
    if (pictureFont)
    {
        // The styled path knows only alignments 1 and 0, so any other alignment draws as 0.
        drawTextStyled(pictureFont, context, size, text, alignment == 1 ? 1 : 0, true, 0);
        return;
    }
    context->setFont(font, fontSize);
    context->setFontColor(fontColor);
    drawTextGdi(context, text, size, false, alignment);
}

int32_t KwButton::currentFrame()
{
    // While flashCount is above 1 each call uses up one step, forces frame 1 and leaves value at
    // 0.33, which truncates to frame 0 on later calls.
    int32_t f = truncToInt(value);
    if (flashCount > 1)
    {
        --flashCount;
        f = 1;
        value = 0.33f;
    }
    // Frames per state: 1, plus one for pressed and one for hover. Example with both flags and
    // value 1: f = 3, pressed gives 4, hover without press 5.
    const int32_t perState = 1 + ((lookFlags & kPressedFrames) ? 1 : 0) + ((lookFlags & kHoverFrames) ? 1 : 0);
    f *= perState;
    // Three-frame strips ignore the value; on/off strips below likewise replace everything
    // computed above.
    if (lookFlags & kThreeFrames)
        return pressed ? 1 : (hover ? 2 : 0);
    if (pressed && (lookFlags & kPressedFrames))
        f += 1;
    else if (hover && (lookFlags & kHoverFrames))
        f += (lookFlags & kPressedFrames) ? 2 : 1;
    if (lookFlags & kOnOffFrames)
        f = value != 0.0f ? 1 : (hover ? 2 : 0);
    return f;
}

void KwButton::draw(CDrawContext* context)
{
    // A hidden button returns with its dirty flag left as it was.
    if (!isVisible())
        return;
    if (boundValue)
        value = kwwidget::readBound(boundValue);
    // Read after the bound value, so a state source wins when both are set.
    if (stateSource)
        value = stateSource->query() ? 1.0f : 0.0f;

    if (labelsOnly)
    {
        // A negative value names no state label, as one past the list does not.
        const int32_t i = truncToInt(value);
        if (i >= 0 && static_cast<size_t>(i) < stateLabels.size())
        {
            const StateLabel& entry = stateLabels[static_cast<size_t>(i)];
            CRect r = size;
            r.offset(labelStyle.x, labelStyle.y);
            context->setFont(labelStyle.font ? labelStyle.font : font, labelStyle.size);
            context->setFontColor(entry.colour);
            drawTextGdi(context, entry.text.c_str(), r, false, labelStyle.alignment);
        }
        // Labels-only buttons draw neither a background nor the button label.
        setDirty(false);
        return;
    }

    const int32_t f = currentFrame();
    if (background)
    {
        // The frame stays inside the strip whatever the value: a bound float out of range shows an end frame.
        const CCoord h = size.height();
        // Strip height over control height: a 120-pixel strip on a 30-pixel button holds 4 frames;
        // no height or no bitmap counts as 1.
        const int32_t frames = (h > 0 && ensureBitmapLoaded(background)) ? background->getHeight() / h : 1;
        background->draw(context, size, CPoint(0, kwwidget::clampFrame(f, frames) * h));
    }
    else if (valueFormatter && boundValue)
    {
        context->setFillColor(fillColor);
        context->fillRect(size);
        char text[256] = {};
        valueFormatter(kwwidget::readBound(boundValue), text);
        // The last byte is forced to 0 in case the formatter fills the whole buffer.
        text[sizeof text - 1] = '\0';
        drawText(context, text);
    }
    else
    {
        context->setFrameColor(CColor{200, 200, 200, 0});
        context->setFillColor(value != 0.0f ? CColor{60, 60, 60, 0} : CColor{150, 150, 150, 50});
        context->drawRect(size, kDrawFilledAndStroked);
    }
    // label takes precedence; secondLabel shows only when label is empty.
    if (!label.empty())
        drawText(context, label.c_str());
    else if (!secondLabel.empty())
        drawText(context, secondLabel.c_str());
    setDirty(false);
}

float KwButton::nextState(long buttons) const
{
    float next = (boundValue ? kwwidget::readBound(boundValue) : value) + 1.0f;
    // Example with stateCount 3: 0, 1, 2, then back to 0.
    if (next >= static_cast<float>(stateCount))
        next = 0.0f;
    // A right click on a button with more than two states resets it to 0.
    if ((buttons & kRButton) && stateCount > 2)
        next = 0.0f;
    return next;
}

CMouseEventResult KwButton::onMouseDown(CPoint& where, const long& buttons)
{
    // A hidden button takes clicks only when clickWhenHidden is set.
    if (!getMouseableArea().pointInsideInclusive(where) || (!isVisible() && !clickWhenHidden))
        return kMouseEventNotHandled;
    if (mode == kMenu && contextMenu)
    {
        KwContextMenuRequest request;
        request.ownerTag = static_cast<int>(tag);
        request.anchor = size;
        openContextMenu(contextMenu, request);
        // Menu mode reports the click as not handled even though the menu was opened.
        return kMouseEventNotHandled;
    }
    if (contextMenu && ((buttons & (kRButton | kApple)) || leftClickMenu))
    {
        KwContextMenuRequest request;
        request.ownerTag = static_cast<int>(tag);
        request.ownerIndex = 0;
        request.atPoint = menuAtClick;
        request.where = where;
        request.anchor = getMouseableArea();
        openContextMenu(contextMenu, request);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Clicks without the left button are swallowed with no value change, except in toggle mode.
    if (!(buttons & kLButton) && mode != kToggle)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;

    // The undo record is taken before any mode changes the value.
    recordUndoForControl(this);
    showAttached();
    pressed = true;
    switch (mode)
    {
    case kMultiState:
        value = nextState(buttons);
        notify();
        break;
    case kSetOnPress:
        value = 1.0f;
        notify();
        break;
    // Set now but reported only on release.
    case kNotifyOnRelease:
        value = 1.0f;
        break;
    case kToggle:
        // A right click turns an off toggle to 2 instead of 1.
        value = value != 0.0f ? 0.0f : ((buttons & kRButton) ? 2.0f : 1.0f);
        notify();
        break;
    case kStepOnRelease:
        break;
    default:
        value = 1.0f;
        // A flash already enabled restarts at 3; a button whose flashCount is 0 never flashes.
        if (flashCount > 0)
            flashCount = 3;
        notify();
        break;
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwButton::onMouseUp(CPoint& where, const long& buttons)
{
    pressed = false;
    armHide();
    switch (mode)
    {
    case kMomentary:
        // Notifies only while the value is still set, so a repeated release sends nothing.
        if (value != 0.0f)
        {
            value = 0.0f;
            notify();
        }
        break;
    case kResetOnReleaseQuiet:
    case kResetOnRelease:
    case kNotifyOnRelease:
        value = 0.0f;
        notify();
        break;
    case kStepOnRelease:
        // Only a release inside the button's rectangle advances the state.
        if (size.pointInsideInclusive(where))
        {
            value = nextState(buttons);
            notify();
        }
        break;
    default:
        break;
    }
    // The quiet variant notifies but does not ask for a redraw.
    if (mode != kResetOnReleaseQuiet)
        setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwButton::onMouseMoved(CPoint& where, const long& buttons)
{
    // Repeats the notification on every move while the value is 1 and no mouse button is held.
    if (mode == kResetOnRelease && value == 1.0f && !(buttons & (kLButton | kRButton)))
        notify();
    if (mode == kStepOnRelease)
    {
        const bool inside = getMouseableArea().pointInsideInclusive(where);
        // Redraws only when the hover state actually changes.
        if (inside != hover)
        {
            hover = inside;
            setDirty(true);
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult KwButton::onMouseEntered(CPoint& where, const long& buttons)
{
    hover = true;
    if (hoverLooks())
        setDirty(true);
    return KwControl::onMouseEntered(where, buttons);
}

CMouseEventResult KwButton::onMouseExited(CPoint&, const long&)
{
    armHide();
    showAttachedAt = -1;
    hover = false;
    if (hoverLooks())
        setDirty(true);
    return kMouseEventHandled;
}

void KwButton::updateView(void* context)
{
    if (isVisible())
    {
        // Changes made from outside the button show up here as a redraw; a changed bound value
        // also calls armHide again.
        if (boundValue && kwwidget::readBound(boundValue) != value)
        {
            setDirty(true);
            armHide();
        }
        if (stateSource && (stateSource->query() ? 1.0f : 0.0f) != value)
            setDirty(true);
    }
    KwControl::updateView(context);
}
