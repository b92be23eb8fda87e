// The option menu's face and its open list.

#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwScrollbarY.h"
#include "skin/KwSkinTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
uint8_t alphaByte(int32_t alpha)
{
    return static_cast<uint8_t>(std::clamp(alpha, 0, 255));
}

// Draws the rows [sourceTop, sourceTop + dest height) of a bitmap into dest, cut to the bitmap's own pixels.
void drawBitmapRow(CDrawContext* context, CBitmap* bitmap, CRect dest, CCoord sourceTop, int32_t alpha)
{
    if (!bitmap || !KwControl::ensureBitmapLoaded(bitmap) || sourceTop < 0)
        return;
    const CCoord available = bitmap->getHeight() - sourceTop;
    if (available <= 0)
        return;
    dest.bottom = std::min(dest.bottom, dest.top + available);
    dest.right = std::min(dest.right, dest.left + bitmap->getWidth());
    if (dest.isEmpty())
        return;
    bitmap->drawAlphaBlend(context, dest, CPoint(0, sourceTop), alphaByte(alpha));
}

// Relative luminance of a colour (sRGB), and the contrast ratio of two, from 1 (equal) to 21 (black and white).
double luminance(const CColor& c)
{
    const auto linear = [](uint8_t v)
    {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast(const CColor& a, const CColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

CColor skinColour(uint32_t rgb)
{
    return CColor{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

// Below this ratio a pair is taken as one left to the system to draw (black on black in the original layouts)
// rather than a chosen look; the toolkit's own orange list with white text (2.6) stays as it is.
constexpr double kLeftToTheSystem = 2.0;

// Ink and ground of a list part: as the widget set them, or the skin's pair when they do not read.
void makeReadable(CColor& ink, CColor& ground, uint32_t skinInk, uint32_t skinGround)
{
    if (contrast(ink, ground) >= kLeftToTheSystem)
        return;
    ink = skinColour(skinInk);
    ground = skinColour(skinGround);
}
} // namespace

KwOptionMenuListColours KwOptionMenu::listColours() const
{
    KwOptionMenuListColours c{popupBackgroundColor, fontColor, highlightColor, highlightTextColor, valueTextColor};
    makeReadable(c.ink, c.ground, KwSkinColours::text, KwSkinColours::panel);
    makeReadable(c.highlightInk, c.highlightGround, KwSkinColours::background, KwSkinColours::focus);
    if (contrast(c.valueInk, c.ground) < kLeftToTheSystem)
        c.valueInk = skinColour(KwSkinColours::focus);
    return c;
}

void KwOptionMenu::drawFaceText(CDrawContext* context, const CRect& r, const char* text, int align)
{
    if (closedPictureFont)
    {
        drawTextStyled(closedPictureFont, context, r, text, align, true, 1);
        return;
    }
    context->setFont(closedFont ? closedFont : font, fontSize - fontSizeReduction);
    context->setFontColor(closedTextColor == CColor{1, 1, 1, 0} ? highlightTextColor : closedTextColor);
    context->charSpacing = closedCharSpacing;
    if (align == 3)
        drawTextRight(context, r, text);
    else
        drawFittedText(context, r, text, align);
    context->charSpacing = 0.0f;
}

void KwOptionMenu::draw(CDrawContext* context)
{
    if (!context || !isVisible() || size.width() <= 0)
    {
        setDirty(false);
        return;
    }
    context->setFillColor((style & kHighlightFace) ? highlightColor : popupBackgroundColor);
    context->setFontColor(highlightTextColor);
    CRect textRect(size);
    textRect.left += closedTextOffset;
    int align = 1;
    if (style & kAlignLeft)
        align = 0;
    if (style & kCentreWhenFits)
        align = 2;
    if (style & kAlignRight)
        align = 3;
    const bool arrowLoaded = arrowBitmap && ensureBitmapLoaded(arrowBitmap);
    CBitmap* kitBackground = getBackground();

    if ((style & kShowSelection) && selectedEntry >= 0)
    {
        if (closedStripBitmap && ensureBitmapLoaded(closedStripBitmap))
        {
            CRect dest(textRect.left, textRect.top, textRect.left + closedStripBitmap->getWidth(), textRect.bottom);
            const CCoord sourceTop = static_cast<CCoord>(closedStripFrameHeight) * selectedEntry;
            drawBitmapRow(context, closedStripBitmap, dest, sourceTop, 255);
        }
        else if (hasBitmapRows() && kitBackground && ensureBitmapLoaded(kitBackground))
        {
            CRect dest(textRect);
            if ((style & kArrowLeft) && arrowLoaded)
                dest.offset(arrowBitmap->getWidth(), 0);
            dest.right = dest.left + kitBackground->getWidth();
            // The face shows the selected entry's picture row; an entry past the pictures shows none.
            const CCoord sourceTop = static_cast<CCoord>(pictureRowHeight()) * selectedEntry;
            drawBitmapRow(context, kitBackground, dest, sourceTop, backgroundAlpha);
        }
        else if (const KwOptionMenuEntryInfo* e = entryAtFlat(selectedEntry))
        {
            if ((style & kArrowLeft) && arrowLoaded && !popupOpen && !(style & kPopupOnly))
                textRect.left += arrowBitmap->getWidth();
            drawFaceText(context, textRect, e->name.c_str(), align);
        }
    }
    else if ((style & kStepFiles) && boundName)
    {
        if (kitBackground && ensureBitmapLoaded(kitBackground))
            kitBackground->draw(context, size);
        if ((style & kArrowLeft) && arrowLoaded)
            textRect.left += arrowBitmap->getWidth();
        const std::string name = boundName->get();
        if (boundSecondLine && twoLines != 0)
        {
            const CCoord middle = textRect.top + textRect.height() / 2;
            drawFaceText(context, CRect(textRect.left, textRect.top, textRect.right, middle), boundSecondLine->c_str(),
                         align);
            drawFaceText(context, CRect(textRect.left, middle, textRect.right, textRect.bottom), name.c_str(), align);
        }
        else
            drawFaceText(context, textRect, name.c_str(), align);
    }
    else if (style & kStriped)
    {
    }
    else if (!(style & kPopupOnly))
    {
        const CFontDesc* keep = closedFont;
        const CColor keepColour = closedTextColor;
        closedFont = nullptr;
        closedTextColor = fontColor;
        drawFaceText(context, textRect, title ? title : "MENU", align);
        closedFont = keep;
        closedTextColor = keepColour;
    }

    if (!(style & kPopupOnly) && arrowLoaded)
    {
        const CCoord w = arrowBitmap->getWidth();
        CRect r = (style & kArrowLeft) ? CRect(size.left, size.top, size.left + w, size.bottom)
                                       : CRect(size.right - w, size.top, size.right, size.bottom);
        if (!popupOpen)
            arrowBitmap->draw(context, r, CPoint(0, 0));
        else
        {
            CRect keep;
            context->getClipRect(keep);
            context->setClipRect(r);
            arrowBitmap->draw(context, r, CPoint(0, size.height()));
            context->setClipRect(keep);
        }
    }
    setDirty(false);
}

void KwOptionMenu::drawList(CDrawContext* context)
{
    if (!context || !popupOpen)
        return;
    const KwNinePartFrame& nine = popupFrameBitmaps;
    bool allParts = true;
    for (CBitmap* part : nine.parts)
        allParts = allParts && part;
    CBitmap* kitBackground = getBackground();
    const bool bitmapRows = hasBitmapRows();
    const KwOptionMenuListColours colours = listColours();
    if (allParts)
        drawNinePartFrame(nine, popupRect, context);
    else if (!kitBackground || !ensureBitmapLoaded(kitBackground) || kitBackground->getWidth() < popupRect.width() ||
             kitBackground->getHeight() < popupRect.height())
    {
        // Picture rows blend over the widget's own colour; text rows lie on the readable ground.
        context->setFillColor(bitmapRows ? popupBackgroundColor : colours.ground);
        context->fillRect(popupRect);
        if (bitmapRows && kitBackground && ensureBitmapLoaded(kitBackground) &&
            kitBackground->getWidth() < popupRect.width())
        {
            // Beside the pictures, in a list widened for its text rows.
            context->setFillColor(colours.ground);
            context->fillRect(
                CRect(popupRect.left + kitBackground->getWidth(), popupRect.top, popupRect.right, popupRect.bottom));
        }
        if (bitmapRows && kitBackground && ensureBitmapLoaded(kitBackground))
            drawBitmapRow(context, kitBackground, popupRect, 0, backgroundAlpha);
    }
    else
        kitBackground->drawAlphaBlend(context, popupRect, CPoint(0, 0), alphaByte(backgroundAlpha));

    CColor fill = colours.highlightGround;
    context->setFontColor(colours.ink);
    const int32_t textSize = fontSize - fontSizeReduction + rowPadding;
    context->setFont(font, std::max(1, textSize));

    const bool barShown = scrollBar && scrollBar->isVisible();
    CRect row;
    row.top = popupRect.top + insets[0];
    row.bottom = row.top + fontSize + rowPadding;
    row.left = bitmapRows ? popupRect.left : popupRect.left + insets[2];
    row.right = popupRect.right - 1;
    if (nine.enabled && nine.parts[KwNinePartFrame::kRight])
        row.right = popupRect.right - nine.parts[KwNinePartFrame::kRight]->getWidth();
    if (barShown)
        row.right -= scrollBarRect.width();
    if (style & kWidthFromTexts)
        row.right = popupRect.right - insets[3] - (barShown ? scrollBarRect.width() + scrollBarGap : 0);
    if (style & kStriped)
        row.right = popupRect.right - insets[3] + 2;

    const bool striped = (style & kStriped) && rowStripeBitmap && ensureBitmapLoaded(rowStripeBitmap);
    if (striped)
    {
        if (highlightPictureFont)
            drawTextStyled(highlightPictureFont, context,
                           CRect(popupRect.left, popupRect.top - 15, popupRect.right, popupRect.top),
                           recentListName.c_str(), 0, true, 0);
        fill = CColor{0, 0, 255, 255};
    }

    const int32_t pitch = bitmapRows ? pictureRowHeight() : fontSize + rowPadding + rowGap;
    if (bitmapRows)
        row.bottom = row.top + pitch;
    const CCoord limit = popupRect.bottom - insets[1];
    char numbered[1100];
    for (int32_t i = firstVisibleRow(); i < entryCount; ++i)
    {
        if (row.bottom > limit)
            break;
        KwOptionMenuEntryInfo& e = entries[static_cast<std::size_t>(i)];
        const bool hover = i == hoverRow;
        const bool pastPictures = bitmapRows && (!kitBackground || !ensureBitmapLoaded(kitBackground) ||
                                                 i * pitch + insets[0] >= kitBackground->getHeight());
        if (pastPictures)
        {
            // An entry the pictures do not show is drawn as text, as the original platform's system list did.
            context->setFillColor(hover ? colours.highlightGround : colours.ground);
            context->fillRect(row);
            context->setFontColor(hover ? colours.highlightInk : colours.ink);
            CRect textRow(row);
            textRow.left += kTextRowMargin;
            drawTextGdi(context, e.name.c_str(), textRow, false, 0);
            context->setFontColor(colours.ink);
            row.offset(0, pitch);
            continue;
        }
        if (bitmapRows)
        {
            CBitmap* picture = kitBackground;
            if (i == selectedEntry && selectedRowBitmap)
                picture = selectedRowBitmap;
            if (hover)
                picture = highlightRowBitmap;
            const CCoord sourceTop = static_cast<CCoord>(i) * pitch + insets[0];
            if (hover && (!picture || sourceTop >= picture->getHeight()))
            {
                // A row past the pictures still shows where the mouse is.
                context->setFillColor(colours.highlightGround);
                context->fillRect(row);
            }
            drawBitmapRow(context, picture, row, sourceTop, backgroundAlpha);
            row.offset(0, pitch);
            continue;
        }
        if (striped && i % 2 == 0)
        {
            for (CCoord x = row.left - 3; x < row.right;)
            {
                const CCoord w = std::min<CCoord>(rowStripeBitmap->getWidth(), row.right - x);
                if (w <= 0)
                    break;
                rowStripeBitmap->draw(context, CRect(x, row.top, x + w, row.bottom));
                x += w;
            }
        }
        CRect textRow(row);
        if (striped)
            textRow.offset(0, 2);
        if (rowDrawCallback)
            rowDrawCallback(this, context, textRow, &e, hover, i);
        else
        {
            const std::string shown = (style & kNamesWithoutExtension) ? stripExtension(e.name) : e.name;
            const char* text = shown.c_str();
            if (style & kNumberedRows)
            {
                std::snprintf(numbered, sizeof numbered, "%d. %s", static_cast<int>(i), shown.c_str());
                text = numbered;
            }
            const bool highlighted = (hover || i == markedRow) && !e.isTitle;
            if (highlighted)
            {
                context->setFontColor(colours.highlightInk);
                if (!(style & kNoHighlightFill))
                {
                    context->setFillColor(fill);
                    context->fillRect(CRect(popupRect.left, row.top, row.right, row.bottom));
                }
                if (highlightPictureFont)
                    drawTextStyled(highlightPictureFont, context, textRow, text, 0, true, 0);
                else
                    drawTextGdi(context, text, textRow, false, 0);
                context->setFontColor(colours.ink);
            }
            else if (e.isTitle)
            {
                if (disabledPictureFont)
                    drawTextStyled(disabledPictureFont, context, textRow, text, 1, true, 0);
                else
                    drawTextGdi(context, text, textRow, false, 1);
            }
            else
            {
                KwPictureFont* picture = pictureFont;
                if ((style & kNumberedRows) && !e.enabled && disabledPictureFont)
                    picture = disabledPictureFont;
                if (picture)
                {
                    const bool centreFirst = i == 0 && (style & kSaveRow) && (style & kBracketRows);
                    drawTextStyled(picture, context, textRow, text, centreFirst ? 1 : 0, true, 0);
                }
                else
                {
                    const bool marked = (style & kValueMark) && i == static_cast<int32_t>(value);
                    if (marked)
                        context->setFontColor(colours.valueInk);
                    drawTextGdi(context, text, textRow, false, 0);
                    if (marked)
                        context->setFontColor(colours.ink);
                }
            }
        }
        if (e.subMenu && e.subMenu->entryCount > 0)
        {
            if (subMenuMarkBitmap && ensureBitmapLoaded(subMenuMarkBitmap))
            {
                const CCoord w = subMenuMarkBitmap->getWidth();
                const CCoord right = row.right - (barShown ? 13 : 0);
                subMenuMarkBitmap->draw(context, CRect(right - w, row.top, right, row.bottom),
                                        CPoint(0, hover ? fontSize : 0));
            }
            else
            {
                const char* mark = (style & kWidthFromTexts) ? ">" : ">  ";
                context->setFontColor(hover ? colours.highlightInk : colours.ink);
                const CCoord w = context->getStringWidth(mark);
                const CCoord right = row.right - insets[3];
                drawTextGdi(context, mark, CRect(right - w - 1, textRow.top, right, textRow.bottom), false, 0);
                context->setFontColor(colours.ink);
            }
        }
        row.offset(0, striped ? fontSize : pitch);
    }

    if (barShown)
        scrollBar->draw(context);
    if (drawPopupOutline)
    {
        context->setFrameColor(popupOutlineColor);
        context->drawRect(popupRect);
    }
    if (!openSubMenu && (drawStyle & kStyleShadow))
        drawDropShadow(this, context, popupRect);
    listDirty = false;
}
