/*
 * A read-out widget that draws either a background bitmap, a frame of a horizontal or vertical
 * strip picked by its value, or a nine-part frame, then a caption or an item label, and the
 * formatted value. updateView pulls the bound float, text source and mode selector each idle tick
 * and marks the display dirty when they change. Mouse drags and the wheel change the value and
 * notify the listener. A right click opens the context menu through openContextMenu. valueText
 * picks between the info source, the two formatter hooks and the built-in number formats.
 */
#include "framework/gui/KwDisplay.h"

#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

#include <cstdio>
#include <cstring>

using kwwidget::truncToInt;

namespace
{
// Width and precision of a built format stay within what a read-out can show.
int32_t limitDigits(int32_t n)
{
    // For example -3 becomes 0 and 55 becomes 40.
    return n < 0 ? 0 : (n > 40 ? 40 : n);
}
} // namespace

// Accepts only a format with exactly one floating conversion, flags from "-+ #0", and at most two
// width and two precision digits. The user format handed to snprintf therefore reads a single
// double. "%6.2f dB" passes; "%d", "%lf", "%123f" and "%.2f %.2f" fail.
bool isSingleFloatFormat(const char* format)
{
    if (!format)
        return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        // "%%" is a literal percent. A trailing lone '%' reaches the null check below and fails.
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 2)
                return false;
        if (*p == '.')
        {
            ++p;
            for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
                if (++digits > 2)
                    return false;
        }
        if (!*p || !std::strchr("fFeEgG", *p))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

KwDisplay::KwDisplay(const CRect& r, CControlListener* l, long t, KwControlFrame* f) : KwControl(r, l, t, f, nullptr)
{
    initDefaults();
}

KwDisplay::KwDisplay(const CRect& r, CControlListener* l, long t, KwControlFrame* f, const char* caption, bool show)
    : KwControl(r, l, t, f, nullptr), showValue(show)
{
    if (caption)
    {
        text = caption;
        setDirty(true);
    }
    initDefaults();
}

KwDisplay::~KwDisplay() = default;

// Runs after the caption is set; items take the frame's font, and the text turns black.
void KwDisplay::initDefaults()
{
    itemStyle.font = frame ? frame->controlFont() : nullptr;
    fontColor = CColor{0, 0, 0, 255};
    typeCode = kTypeDisplay;
}

void KwDisplay::setContextMenu(KwOptionMenu* menu)
{
    contextMenu = menu;
}

void KwDisplay::markTextModified()
{
    // Adds one '*' at most; "Preset" becomes "Preset*" and stays so on later calls, while empty
    // text stays empty.
    if (text.empty())
        return;
    if (text.find('*') == std::string::npos)
        text += "*";
    setDirty(true);
}

void KwDisplay::notify()
{
    if (listener)
        listener->valueChanged(this);
}

std::string KwDisplay::valueText()
{
    std::string out;
    char buffer[kTextBufferSize] = {};
    bool ownNumber = false;
    // Precedence is info source, then formatter (with the prefix), then formatterWithData, then
    // the built-in number.
    if (infoSource)
    {
        const char* info = infoSource->getInfoText();
        out = info ? info : "";
    }
    else if (formatter)
    {
        formatter(value, buffer);
        // The last byte is forced to a terminator in case a formatter filled the whole buffer.
        buffer[kTextBufferSize - 1] = '\0';
        out = prefix + buffer;
    }
    else if (formatterWithData)
    {
        formatterWithData(value, buffer, formatterData);
        buffer[kTextBufferSize - 1] = '\0';
        out = buffer;
    }
    else
    {
        ownNumber = true;
        const int32_t width = limitDigits(numberWidth);
        const int32_t decimals = limitDigits(numberDecimals);
        // The built-in forms are tried as integer, then prefix, then a checked custom format, then
        // width and decimals. Prefix "Gain", width 5, decimals 1 and value 3.5 give "Gain   3.5".
        if (integerValue)
            std::snprintf(buffer, sizeof buffer, "%d", truncToInt(value));
        else if (!prefix.empty())
            std::snprintf(buffer, sizeof buffer, "%s %*.*f", prefix.c_str(), width, decimals,
                          static_cast<double>(value));
        else if (!numberFormat.empty() && isSingleFloatFormat(numberFormat.c_str()))
        {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::snprintf(buffer, sizeof buffer, numberFormat.c_str(), static_cast<double>(value));
#pragma GCC diagnostic pop
        }
        else
            std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, static_cast<double>(value));
        out = buffer;
    }
    // The unit suffix goes only on built-in numbers.
    if (ownNumber)
        out += unitSuffix;
    // Below the threshold the whole text is replaced, whatever source produced it.
    if (belowThreshold > value)
        out = belowText;
    return out;
}

int32_t KwDisplay::stripFrame()
{
    int32_t index;
    // A bound float is normalised over valueMin..valueMax and scaled to frameCount - 1. With 11
    // frames, 0.46 gives 4.6: frame 4, or 5 with roundFrame. rawValue uses the float itself as the
    // index.
    if (boundValue)
    {
        const float p = kwwidget::readBound(boundValue);
        const double n = kwwidget::normalise(p, valueMin, valueMax);
        if (rawValue)
            index = truncToInt(p);
        else if (roundFrame)
            index = truncToInt(n * (frameCount - 1) + 0.5);
        else
            index = truncToInt(n * (frameCount - 1));
    }
    else
    {
        index = truncToInt(static_cast<double>(frameCount - 1) * value);
    }
    // The strip may hold fewer frames than the display counts: never read past either.
    int32_t available = frameCount;
    // The strip's own frame count is its extent divided by frameHeight; a 300-pixel strip with
    // frameHeight 30 holds 10 even when frameCount is 16.
    if (stripBitmap && frameHeight > 0 && ensureBitmapLoaded(stripBitmap))
    {
        const CCoord extent = horizontalStrip ? stripBitmap->getWidth() : stripBitmap->getHeight();
        available = std::min(available, static_cast<int32_t>(extent / frameHeight));
    }
    return kwwidget::clampFrame(index, available);
}

CRect KwDisplay::insetRect(const CRect& r) const
{
    // The insets are left, top, right and bottom, taken inward.
    return CRect(r.left + textInsets[0], r.top + textInsets[1], r.right - textInsets[2], r.bottom - textInsets[3]);
}

CCoord KwDisplay::drawTextIn(CDrawContext* context, const std::string& s, const CRect& r, bool styled)
{
    // A picture font reports width 0, so only kit text moves the value past the caption.
    if (pictureFont)
    {
        CRect rect = r;
        if (lineHeight > 0)
            drawPictureTextLines(pictureFont, context, rect, lineHeight, s.c_str(), alignment == 2 ? 3 : alignment,
                                 true, styled && condenseText);
        else
            drawTextStyled(pictureFont, context, rect, s.c_str(), alignment == 2 ? 3 : alignment, true,
                           styled && condenseText ? 1 : 0);
        return 0;
    }
    drawLabelText(this, context, r, s.c_str(), lineHeight, alignment);
    return context->getStringWidth(s.c_str());
}

void KwDisplay::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    // Only one backdrop is drawn: the background bitmap, else a strip frame, else the nine-part
    // frame unless noFrame is set.
    if (background)
    {
        if (alphaBackground)
            background->drawAlphaBlend(context, size, CPoint(),
                                       static_cast<uint8_t>(kwwidget::clampFrame(backgroundAlpha, 256)));
        else if (transparent)
            background->drawTransparent(context, size);
        else
            background->draw(context, size);
    }
    else if (stripBitmap)
    {
        const int32_t offset = stripFrame() * frameHeight;
        // The offset is remembered only for bound displays; updateView compares against it.
        if (boundValue)
            lastFrameOffset = offset;
        stripBitmap->draw(context, size, horizontalStrip ? CPoint(offset, 0) : CPoint(0, offset));
    }
    else if (!noFrame)
    {
        drawNinePartFrame(frameParts, size, context);
    }

    // Without a selector both parts show; 0 shows only the caption, 1 only the value, and any
    // other value neither.
    const bool labelMode = !modeSelector || *modeSelector == 0.0f;
    const bool valueMode = !modeSelector || *modeSelector == 1.0f;
    CRect textRect = insetRect(size);
    bool captionDrawn = false;
    if ((!text.empty() || !items.empty()) && labelMode)
    {
        context->setFont(font, fontSize, fontStyle);
        context->setFontColor(fontColor);
        context->charSpacing = charSpacing;
        // Item mode: the bound float picks an item. An index out of range draws "Err" only with a
        // picture font and a non-negative index.
        if (lineHeight == 0 && !items.empty() && boundValue)
        {
            const int32_t i = truncToInt(kwwidget::readBound(boundValue));
            CRect r = size;
            r.offset(itemStyle.x, itemStyle.y);
            if (i >= 0 && static_cast<size_t>(i) < items.size())
            {
                const Item& item = items[static_cast<size_t>(i)];
                if (pictureFont)
                    drawTextStyled(pictureFont, context, r, item.text.c_str(), itemStyle.alignment, true, 0);
                else
                {
                    context->setFont(itemStyle.font ? itemStyle.font : font, itemStyle.size);
                    context->setFontColor(item.colour);
                    drawTextGdi(context, item.text.c_str(), r, false, itemStyle.alignment);
                }
            }
            else if (pictureFont && i >= 0)
            {
                drawTextStyled(pictureFont, context, r, "Err", itemStyle.alignment, true, 0);
            }
        }
        else
        {
            const CCoord width = drawTextIn(context, text, textRect, true);
            // The caption's width moves the text rectangle's left edge, so the value follows the
            // caption.
            textRect.left += width;
        }
        captionDrawn = true;
    }
    if (showValue && valueMode)
    {
        // After a caption the rectangle is inset a second time.
        const CRect r = captionDrawn ? insetRect(textRect) : textRect;
        context->setFont(font, fontSize, fontStyle);
        context->setFontColor(fontColor);
        context->charSpacing = charSpacing;
        drawTextIn(context, valueText(), r, false);
    }
    // Character spacing is reset on the shared context after drawing.
    context->charSpacing = 0.0f;
    setDirty(false);
}

CMouseEventResult KwDisplay::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !getMouseEnabled() || !isVisible())
        return kMouseEventNotHandled;
    // A right click with a menu opens it at the click, beside the mouseable area, and asks for no
    // move or up events, so no drag starts.
    if ((buttons & kRButton) && contextMenu)
    {
        KwContextMenuRequest request;
        request.ownerTag = static_cast<int>(tag);
        request.atPoint = true;
        request.where = where;
        request.anchor = getMouseableArea();
        openContextMenu(contextMenu, request);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    dragging = true;
    dragPoint[0] = where.x;
    dragPoint[1] = where.y;
    return kMouseEventHandled;
}

CMouseEventResult KwDisplay::onMouseMoved(CPoint& where, const long& buttons)
{
    // Dragging changes the value only when the value is shown and a left or right button is held.
    if (!showValue || !(buttons & (kLButton | kRButton)) || !dragging)
        return kMouseEventNotHandled;
    const int32_t dx = where.x - dragPoint[0];
    const int32_t dy = where.y - dragPoint[1];
    dragPoint[0] = where.x;
    dragPoint[1] = where.y;
    // A vertical drag down lowers the value; a horizontal drag is negated so moving right raises
    // it. dy 10 with sensitivity 1 lowers the value by 0.1, or by 0.005 with shift.
    const int32_t d = horizontalDrag ? -dx : dy;
    const float step = (buttons & kShift) ? 0.0005f : 0.01f;
    value = kwwidget::clampValue(value - step * dragSensitivity * static_cast<float>(d), vmin, vmax);
    notify();
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwDisplay::onMouseUp(CPoint&, const long&)
{
    dragging = false;
    // Integer displays snap to the truncated value when the drag ends.
    if (integerValue)
        setValue(static_cast<float>(truncToInt(value)));
    setDirty(true);
    return kMouseEventNotHandled;
}

bool KwDisplay::onWheel(const CPoint&, const float& distance, const long&)
{
    if (!getMouseEnabled() || !isVisible())
        return false;
    // Each unit of wheel distance moves the value by 0.0175, clamped to vmin..vmax.
    value = kwwidget::clampValue(value + distance * 0.35f * 0.05f, vmin, vmax);
    notify();
    setDirty(true);
    return true;
}

void KwDisplay::updateView(void* context)
{
    if (isVisible())
    {
        if (textSource && *textSource != text)
        {
            text = *textSource;
            setDirty(true);
        }
        if (modeSelector && *modeSelector != lastModeValue)
        {
            lastModeValue = *modeSelector;
            setDirty(true);
        }
        // The bound float is ignored while dragging, so polling does not overwrite the user's
        // drag.
        if (boundValue && !dragging)
        {
            const float p = kwwidget::readBound(boundValue);
            const float next = rawValue ? p : kwwidget::normalise(p, valueMin, valueMax);
            if (next != value)
            {
                value = next;
                // A redraw is requested only when the strip offset would differ from the last one
                // drawn.
                if (stripFrame() * frameHeight != lastFrameOffset)
                    setDirty(true);
            }
        }
        // When the change source reports a change, the writer receives the text, and the display
        // redraws.
        if (textChangeSource && textWriter && textChangeSource->changed())
        {
            textWriter(text);
            setDirty(true);
        }
    }
    // The base then runs the attached-control timing, even for a hidden display.
    KwControl::updateView(context);
}
