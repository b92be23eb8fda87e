// The option menu's face and its open list.

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwScrollbarY.h"
#include "platform/vstgui/CFrame.h"
#include "skin/KwSkinTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
uint8_t alphaByte(int32_t alpha)
{
    // Clamps before narrowing so that out-of-range alphas saturate rather than wrap: 300 becomes
    // 255 and -5 becomes 0.
    return static_cast<uint8_t>(std::clamp(alpha, 0, 255));
}

// Draws the rows [sourceTop, sourceTop + dest height) of a bitmap into dest, cut to the bitmap's own pixels.
void drawBitmapRow(CDrawContext* context, CBitmap* bitmap, CRect dest, CCoord sourceTop, int32_t alpha)
{
    // Draws nothing when the bitmap is missing, fails to load, or the requested source row lies
    // above the bitmap.
    if (!bitmap || !KwControl::ensureBitmapLoaded(bitmap) || sourceTop < 0)
        return;
    // The count of bitmap rows left below sourceTop. For example, with a bitmap 100 high and
    // sourceTop 80, only 20 rows remain, so a 30-high destination is cut to 20.
    const CCoord available = bitmap->getHeight() - sourceTop;
    if (available <= 0)
        return;
    dest.bottom = std::min(dest.bottom, dest.top + available);
    // The width is cut the same way, so a destination wider than the bitmap never reads past its
    // right edge.
    dest.right = std::min(dest.right, dest.left + bitmap->getWidth());
    if (dest.isEmpty())
        return;
    // The source point (0, sourceTop) picks which horizontal band of a vertically stacked bitmap
    // is drawn.
    bitmap->drawAlphaBlend(context, dest, CPoint(0, sourceTop), alphaByte(alpha));
}

// Relative luminance of a colour (sRGB), and the contrast ratio of two, from 1 (equal) to 21 (black and white).
double luminance(const CColor& c)
{
    const auto linear = [](uint8_t v)
    {
        const double x = v / 255.0;
        // Standard sRGB decoding: small channel values are linear, and larger ones follow the 2.4
        // power curve.
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // Rec. 709 weights, so green counts most toward brightness and blue least.
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast(const CColor& a, const CColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both terms keeps the ratio finite for black. Black against white gives
    // 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

CColor skinColour(uint32_t rgb)
{
    // Unpacks 0xRRGGBB by shifting, letting each narrowing cast keep only the low byte. Any high
    // byte is dropped, and the result is always opaque.
    return CColor{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

// Below this contrast ratio a pair is taken as colours the layout left unset (black on black, as the learn menu's
// rows come) rather than a chosen look, and the skin's pair replaces it; the toolkit's own orange list with white
// text (2.6) stays as it is.
constexpr double kLeftToTheSystem = 2.0;

// Ink and ground of a list part: as the widget set them, or the skin's pair when they do not read.
void makeReadable(CColor& ink, CColor& ground, uint32_t skinInk, uint32_t skinGround)
{
    // Both members are replaced together, so a skin ink is never shown on a widget ground, or the
    // reverse.
    if (contrast(ink, ground) >= kLeftToTheSystem)
        return;
    ink = skinColour(skinInk);
    ground = skinColour(skinGround);
}
} // namespace

KwOptionMenuListColours KwOptionMenuPainter::listColours() const
{
    // Starts from the widget's own colours, and each pair is then checked on its own.
    KwOptionMenuListColours c{menu.popupBackgroundColor, menu.fontColor, menu.highlightColor, menu.highlightTextColor,
                              menu.valueTextColor};
    makeReadable(c.ink, c.ground, KwSkinColours::text, KwSkinColours::panel);
    // The highlighted row uses the skin's background colour as ink on the focus colour.
    makeReadable(c.highlightInk, c.highlightGround, KwSkinColours::background, KwSkinColours::focus);
    // The value ink is checked only against the plain ground, and only the ink is replaced, by the
    // focus colour.
    if (contrast(c.valueInk, c.ground) < kLeftToTheSystem)
        c.valueInk = skinColour(KwSkinColours::focus);
    return c;
}

void KwOptionMenuPainter::drawFaceText(CDrawContext* context, const CRect& r, const char* text, int align)
{
    // A closed picture font, when set, draws the whole face, and the font, colour and spacing
    // setup below is skipped.
    if (menu.closedPictureFont)
    {
        drawTextStyled(menu.closedPictureFont, context, r, text, align, true, 1);
        return;
    }
    // Falls back to the list font when no closed font is set. The size is reduced by
    // fontSizeReduction.
    context->setFont(menu.closedFont ? menu.closedFont : menu.font, menu.fontSize - menu.fontSizeReduction);
    // A closed text colour of exactly {1, 1, 1, 0} makes the face use the highlight text colour
    // instead.
    context->setFontColor(menu.closedTextColor == CColor{1, 1, 1, 0} ? menu.highlightTextColor : menu.closedTextColor);
    context->charSpacing = menu.closedCharSpacing;
    // Align 3 goes to drawTextRight; every other value goes to drawFittedText.
    if (align == 3)
        drawTextRight(context, r, text);
    else
        drawFittedText(context, r, text, align);
    // Character spacing is set on the shared context, so it is reset here; later text would
    // otherwise be spaced too.
    context->charSpacing = 0.0f;
}

void KwOptionMenuPainter::drawFace(CDrawContext* context)
{
    // Even when nothing is drawn, the dirty flag is cleared so the control counts as drawn.
    if (!context || !menu.isVisible() || menu.size.width() <= 0)
    {
        menu.setDirty(false);
        return;
    }
    context->setFillColor((menu.style & KwOptionMenu::kHighlightFace) ? menu.highlightColor
                                                                      : menu.popupBackgroundColor);
    context->setFontColor(menu.highlightTextColor);
    CRect textRect(menu.size);
    textRect.left += menu.closedTextOffset;
    // Later flags override earlier ones: right beats centre, which beats left, and the default is
    // 1. For example, kAlignLeft together with kAlignRight gives 3.
    int align = 1;
    if (menu.style & KwOptionMenu::kAlignLeft)
        align = 0;
    if (menu.style & KwOptionMenu::kCentreWhenFits)
        align = 2;
    if (menu.style & KwOptionMenu::kAlignRight)
        align = 3;
    // Loaded once here; this flag decides both the text offsets below and whether the arrow is
    // drawn at the end.
    const bool arrowLoaded = menu.arrowBitmap && menu.ensureBitmapLoaded(menu.arrowBitmap);
    CBitmap* kitBackground = menu.getBackground();

    // The face content is chosen in this order: the selection's strip frame, its picture row or
    // its text; then the bound file name; then nothing for striped menus; then the title.
    if ((menu.style & KwOptionMenu::kShowSelection) && menu.selectedEntry >= 0)
    {
        if (menu.closedStripBitmap && menu.ensureBitmapLoaded(menu.closedStripBitmap))
        {
            CRect dest(textRect.left, textRect.top, textRect.left + menu.closedStripBitmap->getWidth(),
                       textRect.bottom);
            // Strip frames are stacked vertically. With a frame height of 20 and selected entry 3,
            // the source starts at row 60.
            const CCoord sourceTop = static_cast<CCoord>(menu.closedStripFrameHeight) * menu.selectedEntry;
            drawBitmapRow(context, menu.closedStripBitmap, dest, sourceTop, 255);
        }
        else if (menu.hasBitmapRows() && kitBackground && menu.ensureBitmapLoaded(kitBackground))
        {
            CRect dest(textRect);
            // A left arrow pushes the picture right by the arrow's width so the arrow does not
            // cover it.
            if ((menu.style & KwOptionMenu::kArrowLeft) && arrowLoaded)
                dest.offset(menu.arrowBitmap->getWidth(), 0);
            dest.right = dest.left + kitBackground->getWidth();
            // The face shows the selected entry's picture row; an entry past the pictures shows none.
            const CCoord sourceTop = static_cast<CCoord>(menu.pictureRowHeight()) * menu.selectedEntry;
            drawBitmapRow(context, kitBackground, dest, sourceTop, menu.backgroundAlpha);
        }
        else if (const KwOptionMenuEntryInfo* e = menu.entryAtFlat(menu.selectedEntry))
        {
            // The text starts after a left arrow only while the list is closed and the menu is not
            // popup-only.
            if ((menu.style & KwOptionMenu::kArrowLeft) && arrowLoaded && !menu.popupOpen &&
                !(menu.style & KwOptionMenu::kPopupOnly))
                textRect.left += menu.arrowBitmap->getWidth();
            drawFaceText(context, textRect, e->name.c_str(), align);
        }
    }
    else if ((menu.style & KwOptionMenu::kStepFiles) && menu.boundName)
    {
        if (kitBackground && menu.ensureBitmapLoaded(kitBackground))
            kitBackground->draw(context, menu.size);
        if ((menu.style & KwOptionMenu::kArrowLeft) && arrowLoaded)
            textRect.left += menu.arrowBitmap->getWidth();
        const std::string name = menu.boundName->get();
        // Two lines split the face at its middle: the second-line text goes on top and the bound
        // name below. For a face 40 high starting at 0, the split is at 20.
        if (menu.boundSecondLine && menu.twoLines != 0)
        {
            const CCoord middle = textRect.top + textRect.height() / 2;
            drawFaceText(context, CRect(textRect.left, textRect.top, textRect.right, middle),
                         menu.boundSecondLine->c_str(), align);
            drawFaceText(context, CRect(textRect.left, middle, textRect.right, textRect.bottom), name.c_str(), align);
        }
        else
            drawFaceText(context, textRect, name.c_str(), align);
    }
    else if (menu.style & KwOptionMenu::kStriped)
    {
    }
    else if (!(menu.style & KwOptionMenu::kPopupOnly))
    {
        // The title is drawn with the list font and the list font colour by clearing closedFont
        // and swapping closedTextColor for the call, then restoring both. A closed picture font
        // still takes priority inside drawFaceText.
        const CFontDesc* keep = menu.closedFont;
        const CColor keepColour = menu.closedTextColor;
        menu.closedFont = nullptr;
        menu.closedTextColor = menu.fontColor;
        drawFaceText(context, textRect, menu.title ? menu.title : "MENU", align);
        menu.closedFont = keep;
        menu.closedTextColor = keepColour;
    }

    if (!(menu.style & KwOptionMenu::kPopupOnly) && arrowLoaded)
    {
        const CCoord w = menu.arrowBitmap->getWidth();
        // The arrow spans the full face height at the left or right edge, as wide as its bitmap.
        CRect r = (menu.style & KwOptionMenu::kArrowLeft)
                      ? CRect(menu.size.left, menu.size.top, menu.size.left + w, menu.size.bottom)
                      : CRect(menu.size.right - w, menu.size.top, menu.size.right, menu.size.bottom);
        // The closed state shows the arrow bitmap's top band. The open state shows the band
        // starting one face height down, clipped to the arrow's rectangle, and the previous clip
        // is restored afterward.
        if (!menu.popupOpen)
            menu.arrowBitmap->draw(context, r, CPoint(0, 0));
        else
        {
            CRect keep;
            context->getClipRect(keep);
            context->setClipRect(r);
            menu.arrowBitmap->draw(context, r, CPoint(0, menu.size.height()));
            context->setClipRect(keep);
        }
    }
    menu.setDirty(false);
}

void KwOptionMenuPainter::drawList(CDrawContext* context)
{
    // Draws nothing while the list is closed.
    if (!context || !menu.popupOpen)
        return;
    const KwNinePartFrame& nine = menu.popupFrameBitmaps;
    // The nine-part frame is used only when every part pointer is set.
    bool allParts = true;
    for (CBitmap* part : nine.parts)
        allParts = allParts && part;
    CBitmap* kitBackground = menu.getBackground();
    const bool bitmapRows = menu.hasBitmapRows();
    const KwOptionMenuListColours colours = listColours();
    // The background is chosen in this order: the nine-part frame; otherwise a flat fill when the
    // skin background is missing, fails to load, or is smaller than the popup in either dimension;
    // otherwise the skin background blended over the whole popup.
    if (allParts)
        drawNinePartFrame(nine, menu.popupRect, context);
    else if (!kitBackground || !menu.ensureBitmapLoaded(kitBackground) ||
             kitBackground->getWidth() < menu.popupRect.width() || kitBackground->getHeight() < menu.popupRect.height())
    {
        // Picture rows blend over the widget's own colour; text rows lie on the readable ground.
        context->setFillColor(bitmapRows ? menu.popupBackgroundColor : colours.ground);
        context->fillRect(menu.popupRect);
        // With pictures 120 wide in a popup 200 wide, columns 120 to 200 get the readable ground.
        if (bitmapRows && kitBackground && menu.ensureBitmapLoaded(kitBackground) &&
            kitBackground->getWidth() < menu.popupRect.width())
        {
            // Beside the pictures, in a list widened for its text rows.
            context->setFillColor(colours.ground);
            context->fillRect(CRect(menu.popupRect.left + kitBackground->getWidth(), menu.popupRect.top,
                                    menu.popupRect.right, menu.popupRect.bottom));
        }
        // The pictures are drawn from their top; drawBitmapRow cuts them to their own size inside
        // the popup.
        if (bitmapRows && kitBackground && menu.ensureBitmapLoaded(kitBackground))
            drawBitmapRow(context, kitBackground, menu.popupRect, 0, menu.backgroundAlpha);
    }
    else
        kitBackground->drawAlphaBlend(context, menu.popupRect, CPoint(0, 0), alphaByte(menu.backgroundAlpha));

    CColor fill = colours.highlightGround;
    context->setFontColor(colours.ink);
    // The text size includes the row padding, and the max keeps the font size at least 1.
    const int32_t textSize = menu.fontSize - menu.fontSizeReduction + menu.rowPadding;
    context->setFont(menu.font, std::max(1, textSize));

    const bool barShown = menu.scrollBar && menu.scrollBar->isVisible();
    CRect row;
    // Insets are indexed as used here: [0] top, [1] bottom, [2] left and [3] right. Picture rows
    // ignore the left inset.
    row.top = menu.popupRect.top + menu.insets[0];
    row.bottom = row.top + menu.fontSize + menu.rowPadding;
    row.left = bitmapRows ? menu.popupRect.left : menu.popupRect.left + menu.insets[2];
    // The right edge by default is 1 px inside the popup, then inside the nine-part right edge and
    // the scrollbar. kWidthFromTexts and then kStriped each replace it outright.
    row.right = menu.popupRect.right - 1;
    if (nine.enabled && nine.parts[KwNinePartFrame::kRight])
        row.right = menu.popupRect.right - nine.parts[KwNinePartFrame::kRight]->getWidth();
    if (barShown)
        row.right -= menu.scrollBarRect.width();
    if (menu.style & KwOptionMenu::kWidthFromTexts)
        row.right =
            menu.popupRect.right - menu.insets[3] - (barShown ? menu.scrollBarRect.width() + menu.scrollBarGap : 0);
    if (menu.style & KwOptionMenu::kStriped)
        row.right = menu.popupRect.right - menu.insets[3] + 2;

    // Stripes apply only when the stripe bitmap loads; a striped style without one draws as a
    // plain list.
    const bool striped =
        (menu.style & KwOptionMenu::kStriped) && menu.rowStripeBitmap && menu.ensureBitmapLoaded(menu.rowStripeBitmap);
    if (striped)
    {
        // The recent-list name is drawn in a 15 px band just above the popup.
        if (menu.highlightPictureFont)
            drawTextStyled(
                menu.highlightPictureFont, context,
                CRect(menu.popupRect.left, menu.popupRect.top - 15, menu.popupRect.right, menu.popupRect.top),
                menu.recentListName.c_str(), 0, true, 0);
        // In a striped list, highlighted rows are filled with opaque blue instead of the highlight
        // ground.
        fill = CColor{0, 0, 255, 255};
    }

    // For text rows with font size 14, padding 2 and gap 3, the pitch is 19 and each row is 16
    // high, leaving the gap unpainted.
    const int32_t pitch = bitmapRows ? menu.pictureRowHeight() : menu.fontSize + menu.rowPadding + menu.rowGap;
    if (bitmapRows)
        row.bottom = row.top + pitch;
    // Rows that would cross the bottom inset are not drawn at all, rather than drawn cut.
    const CCoord limit = menu.popupRect.bottom - menu.insets[1];
    char numbered[1100];
    // Starts at the first scrolled-in row; row i is drawn at the list top plus its offset from
    // that row.
    for (int32_t i = menu.firstVisibleRow(); i < menu.entryCount; ++i)
    {
        if (row.bottom > limit)
            break;
        KwOptionMenuEntryInfo& e = menu.entries[static_cast<std::size_t>(i)];
        const bool hover = i == menu.hoverRow;
        // Picture rows are chosen by entry index, not screen position. With pitch 20, top inset 4
        // and pictures 100 high, entry 4 reads from 84 and shows a picture, while entry 5 would
        // read from 104 and falls back to text.
        const bool pastPictures = bitmapRows && (!kitBackground || !menu.ensureBitmapLoaded(kitBackground) ||
                                                 i * pitch + menu.insets[0] >= kitBackground->getHeight());
        if (pastPictures)
        {
            // An entry the pictures do not show is drawn as text in the list's colours, so that every entry shows.
            context->setFillColor(hover ? colours.highlightGround : colours.ground);
            context->fillRect(row);
            context->setFontColor(hover ? colours.highlightInk : colours.ink);
            CRect textRow(row);
            textRow.left += KwOptionMenu::kTextRowMargin;
            drawTextGdi(context, e.name.c_str(), textRow, false, 0);
            // The ink is restored for the rows that follow.
            context->setFontColor(colours.ink);
            row.offset(0, pitch);
            continue;
        }
        if (bitmapRows)
        {
            CBitmap* picture = kitBackground;
            // The hover picture overrides the selected picture, even when no hover picture is set.
            if (i == menu.selectedEntry && menu.selectedRowBitmap)
                picture = menu.selectedRowBitmap;
            if (hover)
                picture = menu.highlightRowBitmap;
            const CCoord sourceTop = static_cast<CCoord>(i) * pitch + menu.insets[0];
            // The fill goes under the picture, so a missing or too-short hover picture still
            // leaves the row marked; drawBitmapRow then draws nothing.
            if (hover && (!picture || sourceTop >= picture->getHeight()))
            {
                // A row past the pictures still shows where the mouse is.
                context->setFillColor(colours.highlightGround);
                context->fillRect(row);
            }
            drawBitmapRow(context, picture, row, sourceTop, menu.backgroundAlpha);
            row.offset(0, pitch);
            continue;
        }
        // Stripe tiles are laid from 3 px left of the row to its right edge, with the last tile
        // cut to fit. For example, with a stripe 50 wide and a row from 10 to 120, tiles start at
        // 7, 57 and 107, and the last one is 13 wide.
        if (striped && i % 2 == 0)
        {
            for (CCoord x = row.left - 3; x < row.right;)
            {
                const CCoord w = std::min<CCoord>(menu.rowStripeBitmap->getWidth(), row.right - x);
                if (w <= 0)
                    break;
                menu.rowStripeBitmap->draw(context, CRect(x, row.top, x + w, row.bottom));
                x += w;
            }
        }
        CRect textRow(row);
        // Striped rows draw their text 2 px lower.
        if (striped)
            textRow.offset(0, 2);
        // A row callback replaces all text drawing for the row; the sub-menu mark below is still
        // drawn.
        if (menu.rowDrawCallback)
            menu.rowDrawCallback(&menu, context, textRow, &e, hover, i);
        else
        {
            const std::string shown =
                (menu.style & KwOptionMenu::kNamesWithoutExtension) ? menu.stripExtension(e.name) : e.name;
            const char* text = shown.c_str();
            if (menu.style & KwOptionMenu::kNumberedRows)
            {
                // Numbering uses the zero-based entry index, and snprintf cuts overlong names to
                // the buffer.
                std::snprintf(numbered, sizeof numbered, "%d. %s", static_cast<int>(i), shown.c_str());
                text = numbered;
            }
            // Title rows never take the highlight, whether hovered or marked.
            const bool highlighted = (hover || i == menu.markedRow) && !e.isTitle;
            if (highlighted)
            {
                context->setFontColor(colours.highlightInk);
                if (!(menu.style & KwOptionMenu::kNoHighlightFill))
                {
                    context->setFillColor(fill);
                    // The highlight fill starts at the popup's left edge, not the row's, so it
                    // also covers the left inset.
                    context->fillRect(CRect(menu.popupRect.left, row.top, row.right, row.bottom));
                }
                if (menu.highlightPictureFont)
                    drawTextStyled(menu.highlightPictureFont, context, textRow, text, 0, true, 0);
                else
                    drawTextGdi(context, text, textRow, false, 0);
                context->setFontColor(colours.ink);
            }
            else if (e.isTitle)
            {
                if (menu.disabledPictureFont)
                    drawTextStyled(menu.disabledPictureFont, context, textRow, text, 1, true, 0);
                else
                    drawTextGdi(context, text, textRow, false, 1);
            }
            else
            {
                KwPictureFont* picture = menu.pictureFont;
                // The disabled picture font replaces the normal one only for disabled entries in
                // numbered lists.
                if ((menu.style & KwOptionMenu::kNumberedRows) && !e.enabled && menu.disabledPictureFont)
                    picture = menu.disabledPictureFont;
                if (picture)
                {
                    // Only the first row of a list with both the save-row and bracket-rows styles
                    // gets align 1.
                    const bool centreFirst =
                        i == 0 && (menu.style & KwOptionMenu::kSaveRow) && (menu.style & KwOptionMenu::kBracketRows);
                    drawTextStyled(picture, context, textRow, text, centreFirst ? 1 : 0, true, 0);
                }
                else
                {
                    // The value is truncated to an index, so the row whose index equals it is
                    // drawn in the value ink.
                    const bool marked =
                        (menu.style & KwOptionMenu::kValueMark) && i == static_cast<int32_t>(menu.value);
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
            if (menu.subMenuMarkBitmap && menu.ensureBitmapLoaded(menu.subMenuMarkBitmap))
            {
                const CCoord w = menu.subMenuMarkBitmap->getWidth();
                // The mark sits 13 px further left while the scrollbar shows. When hovered, it
                // reads the bitmap band one font size down.
                const CCoord right = row.right - (barShown ? 13 : 0);
                menu.subMenuMarkBitmap->draw(context, CRect(right - w, row.top, right, row.bottom),
                                             CPoint(0, hover ? menu.fontSize : 0));
            }
            else
            {
                // The trailing spaces keep the mark clear of the right inset unless the width
                // comes from the texts.
                const char* mark = (menu.style & KwOptionMenu::kWidthFromTexts) ? ">" : ">  ";
                context->setFontColor(hover ? colours.highlightInk : colours.ink);
                const CCoord w = context->getStringWidth(mark);
                const CCoord right = row.right - menu.insets[3];
                drawTextGdi(context, mark, CRect(right - w - 1, textRow.top, right, textRow.bottom), false, 0);
                context->setFontColor(colours.ink);
            }
        }
        // Striped rows advance by the font size alone, while other rows advance by the full pitch.
        row.offset(0, striped ? menu.fontSize : pitch);
    }

    // The scrollbar, outline and shadow are drawn after the rows so they lie on top.
    if (barShown)
        menu.scrollBar->draw(context);
    if (menu.drawPopupOutline)
    {
        context->setFrameColor(menu.popupOutlineColor);
        context->drawRect(menu.popupRect);
    }
    // No shadow is drawn while a sub-menu list is open.
    if (!menu.openSubMenu && (menu.drawStyle & KwOptionMenu::kStyleShadow))
        drawDropShadow(&menu, context, menu.popupRect);
    menu.listDirty = false;
}
