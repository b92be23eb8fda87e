/*
 * A knob or slider that shows its value as a film-strip frame, a moving handle bitmap, a bar or
 * plain text, optionally with a second indicator value overlaid. Dragging, clicks that jump to the
 * pointer, Ctrl or double-click resets, and the wheel all change value. Each change is reported to
 * the listener through notify, with optional begin/end edit calls and an edit flag marking the
 * gesture. updateView keeps value in step with a bound float when not dragging, watches the
 * indicator, and drops a wheel-held edit flag once its time has passed.
 */
#include "framework/gui/KwKnob.h"

#include "framework/core/KwShared.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

#include <cstdio>
#include <cstdlib>

using kwwidget::truncToInt;

KwKnob::KwKnob(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* strip, long height, long count,
               float sensitivity)
    : KwControl(r, l, t, f, nullptr), stripBitmap(strip), frameHeight(static_cast<int32_t>(height)),
      frameCount(static_cast<int32_t>(count)), dragSensitivity(sensitivity)
{
    typeCode = kTypeKnob;
}

KwKnob::~KwKnob() = default;

float KwKnob::displayedValue() const
{
    // A bound value is mapped into 0..1 against valueMin and valueMax; otherwise the stored value
    // is shown.
    if (boundValue)
        return kwwidget::normalise(kwwidget::readBound(boundValue), valueMin, valueMax);
    return value;
}

int32_t KwKnob::frameIndexFor(float v) const
{
    const double n = frameCount;
    // Example: 10 frames and v 0.95 give index 9 with roundFrames (9.5 truncated) and 8 without it
    // (8.55 truncated). The result is then clamped against frameCount.
    const int32_t index = roundFrames ? truncToInt(n * static_cast<double>(v)) : truncToInt((n - 1.0) * v);
    return kwwidget::clampFrame(index, frameCount);
}

void KwKnob::notify()
{
    if (listener)
        listener->valueChanged(this);
}

void KwKnob::storeEditFlag(float held)
{
    // editFlag is dereferenced here, so callers check it first; the listener, when set, hears each
    // change.
    editFlag->store(held);
    if (editFlagListener)
        editFlagListener->editFlagChanged(this, held);
}

void KwKnob::drawBar(CDrawContext* context)
{
    context->setFillColor(kBlackCColor);
    context->setFrameColor(kBlackCColor);
    context->drawRect(size, kDrawFilledAndStroked);
    // A 5-pixel white band rises with value over a black field. Example: height 45 and value 0.5
    // lift it 20 pixels, so it runs from bottom minus 25 to bottom minus 20.
    const int32_t lift = truncToInt(static_cast<double>(size.height() - 5) * value);
    context->setFillColor(kWhiteCColor);
    context->setFrameColor(kWhiteCColor);
    context->drawRect(CRect(size.left, size.bottom - 5 - lift, size.right, size.bottom - lift), kDrawFilledAndStroked);
}

namespace
{
// One bitmap drawn by a draw mode: 1 alpha-blended, 2 transparent, anything else opaque.
void drawByMode(CBitmap* bitmap, CDrawContext* context, const CRect& dest, const CPoint& offset, int32_t mode,
                int32_t alpha)
{
    if (mode == 1)
        bitmap->drawAlphaBlend(context, dest, offset, static_cast<uint8_t>(kwwidget::clampFrame(alpha, 256)));
    else if (mode == 2)
        bitmap->drawTransparent(context, dest, offset);
    else
        bitmap->draw(context, dest, offset);
}
} // namespace

void KwKnob::paint(CDrawContext* context, const CRect& clip, bool clipped)
{
    if (!isVisible() || invisibleLook)
        return;
    if (drawMode == 1)
    {
        drawBar(context);
        setDirty(false);
        return;
    }
    const float v = displayedValue();
    // This is the offset from the control's top-left corner to the clip. It is added to source
    // points so a partial redraw reads the matching part of a bitmap.
    const CPoint shift(clip.left - size.left, clip.top - size.top);
    auto shifted = [&](CPoint p) { return p.offset(shift.x, shift.y); };

    if (underlayBitmap)
        underlayBitmap->draw(context, clip, shifted(CPoint()));

    if (stripBitmap)
    {
        // Style 2 moves a handle bitmap across the control instead of choosing a strip frame.
        if (knobStyle == 2)
        {
            if (ensureBitmapLoaded(stripBitmap))
            {
                const CCoord w = stripBitmap->getWidth();
                const CCoord h = stripBitmap->getHeight();
                CRect handle;
                if (orientation == 1)
                {
                    const CCoord left = truncToInt(static_cast<double>(size.width() - w) * v) + size.left;
                    handle = CRect(left, size.top, left + w, size.top + h);
                }
                else
                {
                    // Vertical handles put value 1 at the top. Example: height 100, handle height
                    // 20 and v 0.25 give top 60 (80 times 0.75).
                    const CCoord top = truncToInt(static_cast<double>(size.height() - h) * (1.0f - v)) + size.top;
                    handle = CRect(size.left, top, size.left + w, top + h);
                }
                // Only orientations 1 and 2 draw the handle.
                if (orientation == 1 || orientation == 2)
                {
                    CRect part = handle;
                    if (clipped)
                        part.bound(clip);
                    const CPoint from(part.left - handle.left, part.top - handle.top);
                    if (transparent)
                        stripBitmap->drawTransparent(context, part, from);
                    else
                        stripBitmap->draw(context, part, from);
                }
            }
        }
        else
        {
            // Frames lie frameHeight apart along x for a horizontal strip and along y otherwise.
            const CCoord offset = frameIndexFor(v) * frameHeight;
            const CPoint from = horizontalStrip ? CPoint(offset, 0) : CPoint(0, offset);
            if (clipped)
                drawByMode(stripBitmap, context, clip, shifted(from), indicatorDrawMode, indicatorAlpha);
            else if (transparent)
                stripBitmap->drawTransparent(context, size, from);
            else
                stripBitmap->draw(context, size, from);
        }
    }
    else
    {
        context->setFillColor(kWhiteCColor);
        context->fillRect(size);
        context->setFont(font, fontSize);
        context->setFontColor(kBlackCColor);
        char text[64];
        // Without a strip, the raw bound value, or the stored value when unbound, is printed with
        // two decimals.
        std::snprintf(text, sizeof text, "%2.2f",
                      static_cast<double>(boundValue ? kwwidget::readBound(boundValue) : v));
        drawTextGdi(context, text, size, false, 1);
    }

    // A negative indicator value turns the overlay off. It is also skipped when it equals the
    // shown value, or when the suppression float is missing or exactly 1.
    if (indicatorBitmap && orientation != 0 && indicatorValue && *indicatorValue >= 0.0f)
    {
        const float overlay = *indicatorValue;
        if (overlay != v)
        {
            lastIndicatorValue = overlay;
            if (overlaySuppression && *overlaySuppression != 1.0f && ensureBitmapLoaded(indicatorBitmap))
            {
                const CCoord w = indicatorBitmap->getWidth();
                const CCoord h = indicatorBitmap->getHeight();
                CRect dest = size;
                CPoint from;
                if (orientation == 1)
                {
                    const CCoord left = truncToInt(static_cast<double>(size.width() - w) * overlay) + size.left;
                    dest = CRect(left, size.top, left + w, size.top + h);
                }
                else if (orientation == 2)
                {
                    const CCoord top = truncToInt(static_cast<double>(size.height() - h) * overlay) + size.top;
                    dest = CRect(size.left, top, size.left + w, top + h);
                }
                else
                {
                    // For any other orientation, the indicator bitmap is a strip whose frame is
                    // chosen without rounding.
                    const int32_t f = kwwidget::clampFrame(truncToInt((frameCount - 1.0) * overlay), frameCount);
                    from = horizontalStrip ? CPoint(f * frameHeight, 0) : CPoint(0, f * frameHeight);
                }
                CRect part = dest;
                if (clipped)
                    part.bound(clip);
                from.offset(part.left - dest.left, part.top - dest.top);
                drawByMode(indicatorBitmap, context, part, from, indicatorDrawMode, indicatorAlpha);
            }
        }
    }
    setDirty(false);
}

void KwKnob::draw(CDrawContext* context)
{
    paint(context, size, false);
}

void KwKnob::drawRect(CDrawContext* context, const CRect& update)
{
    CRect clip = size;
    clip.bound(update);
    if (clip.isEmpty())
        return;
    paint(context, clip, true);
}

float KwKnob::positionValue(const CPoint& where) const
{
    // On the horizontal axis the left edge gives 0 and the right edge 1, and positions outside are
    // clamped.
    if (dragAxis == 1)
    {
        if (where.x > size.right)
            return 1.0f;
        if (where.x < size.left)
            return 0.0f;
        const float span = static_cast<float>(std::abs(size.left - size.right));
        return span == 0.0f ? 0.0f : static_cast<float>(where.x - size.left) / span;
    }
    // On the vertical axis the top gives 1 and the bottom 0. Example: top 0, bottom 100 and y 25
    // give 0.75.
    if (where.y > size.bottom)
        return 0.0f;
    if (where.y < size.top)
        return 1.0f;
    const float span = static_cast<float>(std::abs(size.top - size.bottom));
    return span == 0.0f ? 0.0f : 1.0f - static_cast<float>(where.y - size.top) / span;
}

CMouseEventResult KwKnob::onMouseDown(CPoint& where, const long& buttons)
{
    if (!getMouseableArea().pointInsideInclusive(where) || !isVisible())
        return kMouseEventNotHandled;
    const int64_t clock = frameClock();
    const int64_t hideDelay = frame ? frame->hideDelay() : 0;
    // Right button or kApple with a menu opens the menu instead of editing. The owner tag falls
    // back to the control's tag when menuOwnerTag is negative, and the attached views are
    // scheduled to hide after the hide delay.
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        KwContextMenuRequest request;
        request.ownerTag = menuOwnerTag < 0 ? static_cast<int>(tag) : menuOwnerTag;
        request.ownerIndex = 0;
        request.kind = 2;
        request.atPoint = menuAtClick;
        request.where = where;
        request.anchor = size;
        request.extra = 1;
        openContextMenu(contextMenu, request);
        setDirty(true);
        hideAttachedAt = clock + hideDelay;
        dragging = false;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Undo is recorded before any of the changes below.
    recordUndoForControl(this);
    // A double-click resets only for style 0 or relative dragging, while a Ctrl-click always
    // resets.
    const bool doubleResets = (buttons & kDoubleClick) && (knobStyle == 0 || relativeDrag);
    if ((buttons & kControl) || doubleResets)
    {
        if (notifyEdits)
            beginEdit();
        value = getDefaultValue();
        // With an edit flag, the reset is framed as a held edit: flag 1, notify, flag 0, then the
        // plain notify that follows.
        if (editFlag)
        {
            storeEditFlag(1.0f);
            notify();
            storeEditFlag(0.0f);
        }
        notify();
        if (notifyEdits)
            endEdit();
        hideAttachedAt = clock + hideDelay;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    showAttached();
    dragging = true;
    // The press point starts the relative drag; onMouseMoved measures each move from the previous
    // point.
    dragPoint[0] = where.x;
    dragPoint[1] = where.y;
    // The flag stays raised until the button is released.
    if (editFlag)
    {
        storeEditFlag(1.0f);
        notify();
    }
    if (notifyEdits)
        beginEdit();
    // Jump mode sets the value from the press point at once, and onMouseMoved then follows the
    // pointer absolutely.
    if (jumpsToClicks())
    {
        setValue(positionValue(where));
        notify();
        setDirty(true);
    }
    return kMouseEventHandled;
}

CMouseEventResult KwKnob::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & (kLButton | kRButton)) || !dragging)
        return kMouseEventNotHandled;
    if (jumpsToClicks())
    {
        value = positionValue(where);
    }
    else
    {
        const int32_t dx = where.x - dragPoint[0];
        const int32_t dy = where.y - dragPoint[1];
        dragPoint[0] = where.x;
        dragPoint[1] = where.y;
        // Axis 0 uses vertical movement, axis 1 horizontal movement with the sign flipped, and
        // axis 2 both. The value falls by step times sensitivity times d, so moving up or right
        // raises it. Example: dy -10, sensitivity 1 and step 0.01 add 0.1; with Shift, the step
        // 0.0005 adds 0.005.
        int32_t d = 0;
        if (dragAxis == 0)
            d = dy;
        else if (dragAxis == 1)
            d = -dx;
        else if (dragAxis == 2)
            d = dy - dx;
        const float step = (buttons & kShift) ? 0.0005f : 0.01f;
        value = value - step * dragSensitivity * static_cast<float>(d);
    }
    // Both modes end clamped to vmin..vmax before the listener hears of the change.
    value = kwwidget::clampValue(value, vmin, vmax);
    notify();
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKnob::onMouseUp(CPoint& where, const long&)
{
    // When the button is released outside the control, the attached views are scheduled to hide.
    if (!size.pointInsideInclusive(where))
        hideAttachedAt = hoverHideTime();
    dragging = false;
    // springBack returns the value to 0.5 on release; otherwise a raised edit flag is dropped.
    if (springBack)
    {
        value = 0.5f;
        notify();
    }
    else if (editFlag)
    {
        storeEditFlag(0.0f);
        notify();
    }
    if (notifyEdits)
        endEdit();
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKnob::onMouseEntered(CPoint& where, const long& buttons)
{
    return KwControl::onMouseEntered(where, buttons);
}

CMouseEventResult KwKnob::onMouseExited(CPoint&, const long&)
{
    // While dragging, the attached views stay shown; the pending show is cancelled either way.
    if (!dragging)
        hideAttachedAt = hoverHideTime();
    showAttachedAt = -1;
    return kMouseEventHandled;
}

bool KwKnob::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    // Spring-back knobs ignore the wheel.
    if (!isVisible() || springBack)
        return false;
    // Each notch adds 0.0175, or 0.0055 with Shift. Example: distance 2 adds 0.035.
    const float step = (buttons & kShift) ? 0.11f * 0.05f : 0.35f * 0.05f;
    value = kwwidget::clampValue(value + distance * step, vmin, vmax);
    // With a hold time, the edit flag stays raised after the wheel stops, and updateView drops it
    // once the clock passes editFlagReleaseAt.
    if (wheelHoldTime != 0 && editFlag)
    {
        storeEditFlag(1.0f);
        editFlagReleaseAt = frameClock() + wheelHoldTime;
    }
    if (notifyEdits)
        beginEdit();
    notify();
    if (notifyEdits)
        endEdit();
    setDirty(true);
    return true;
}

CRect& KwKnob::getBoundsWithAttached(CRect& r)
{
    r = size;
    // Attached controls contribute their own attachments as well, so the rectangle covers the
    // whole nested set.
    for (KwControl* c : attachedOnPress)
    {
        CRect other;
        r.unite(c->getBoundsWithAttached(other));
    }
    return r;
}

void KwKnob::updateView(void* context)
{
    // The bound value is not read back while dragging, so the drag's own value is not overwritten.
    if (isVisible() && !dragging && boundValue)
    {
        const float v = displayedValue();
        if (v != value)
        {
            value = v;
            setDirty(true);
        }
    }
    if (indicatorValue && *indicatorValue != lastIndicatorValue)
    {
        lastIndicatorValue = *indicatorValue;
        setDirty(true);
    }
    const int64_t clock = frameClock();
    // -1 means no release is pending, and a drag in progress postpones the release.
    if (editFlagReleaseAt != -1 && editFlagReleaseAt < clock && !dragging)
    {
        editFlagReleaseAt = -1;
        if (editFlag && editFlag->load() != 0.0f)
            storeEditFlag(0.0f);
    }
    KwControl::updateView(context);
}

void KwKnob::resize(CRect r)
{
    // Only the bounds change; the mouseable area stays as it is.
    CRect copy = r;
    setBounds(copy);
}

void KwKnob::setContextMenu(KwOptionMenu* menu)
{
    contextMenu = menu;
}
