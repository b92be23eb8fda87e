// The option menu's list: opening, layout, scrolling, cascading sub-menus, mouse, wheel and hover.

#include "framework/core/KwTruncate.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwScrollbarY.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The one time stamp of the last wheel step through files, shared by every menu (UI thread only).
int64_t lastWheelStepMs = 0;

// Same conversion as in the file code: a menu value becomes a row index, with -1 as kwTruncOr's
// fallback.
int32_t truncIndex(float v)
{
    return kwTruncOr(v, -1);
}
} // namespace

// The row pitch. Picture rows take the control's height; text rows take font size plus padding
// plus gap, for example 12 + 2 + 1 = 15, never below 1.
int32_t KwOptionMenuPopupList::rowHeight() const
{
    if (hasBitmapRows())
        return pictureRowHeight();
    return std::max(1, menu.fontSize + menu.rowPadding + menu.rowGap);
}

// True only when a highlight-row bitmap is set and loads.
bool KwOptionMenuPopupList::hasBitmapRows() const
{
    return menu.highlightRowBitmap && menu.ensureBitmapLoaded(menu.highlightRowBitmap);
}

int32_t KwOptionMenuPopupList::pictureRowHeight() const
{
    // The pictures are cut to the face: one picture row is as tall as the closed control. Advancing by the font
    // size instead would drift a 16-pixel font over 15-pixel pictures and push the last entry out of the list.
    const CCoord h = menu.size.height();
    // A control with no height falls back to the font size.
    return std::max(1, h > 0 ? static_cast<int32_t>(h) : menu.fontSize);
}

// Whole rows that fit between the top and bottom insets. Example: height 200, insets 4 and 4,
// pitch 16 gives 192 / 16 = 12.
int32_t KwOptionMenuPopupList::visibleRows() const
{
    const int32_t h = static_cast<int32_t>(menu.popupRect.height()) - menu.insets[0] - menu.insets[1];
    return std::max(0, h / rowHeight());
}

// The scroll position, from 0 to 1, spans the rows that do not fit. Example: 40 entries, 12
// visible, position 0.5 gives row 14. With no visible scroll bar the list starts at 0, and a
// negative result is held at 0.
int32_t KwOptionMenuPopupList::firstVisibleRow() const
{
    if (!menu.scrollBar || !menu.scrollBar->isVisible())
        return 0;
    const float first = static_cast<float>(menu.entryCount - visibleRows()) * menu.scrollPosition;
    return std::max(0, truncIndex(first));
}

// Returns the entry under the point, or -1 when the point is left or right of the list, in an
// inset, or below the last entry. A non-zero rightLimit replaces the list's right edge, which lets
// updateView leave out the scroll bar. Each row covers top to top + pitch - 1. Example: list top
// 100, inset 4, pitch 16, first row 14: y 125 gives k 1, which is row 15.
int32_t KwOptionMenuPopupList::rowAt(const CPoint& where, CCoord rightLimit) const
{
    if (where.x < menu.popupRect.left || where.x > (rightLimit ? rightLimit : menu.popupRect.right))
        return -1;
    const int32_t pitch = rowHeight();
    const int32_t first = firstVisibleRow();
    const int32_t rows = visibleRows();
    for (int32_t k = 0; k < rows && first + k < menu.entryCount; ++k)
    {
        const CCoord top = menu.popupRect.top + menu.insets[0] + k * pitch;
        if (where.y >= top && where.y <= top + pitch - 1)
            return first + k;
    }
    return -1;
}

int32_t KwOptionMenuPopupList::measureText(const char* text, int32_t sizeForText) const
{
    if (!text)
        return 0;
    // The picture font's width is capped at 1 << 20 before narrowing to int32_t. Otherwise the
    // text is measured with the menu font, at least size 1, on a 1x1 scratch surface.
    if (menu.pictureFont)
        return static_cast<int32_t>(std::min<int64_t>(menu.pictureFont->textWidth(text), 1 << 20));
    KwPixelSurface scratch(1, 1);
    CDrawContext context(&scratch);
    context.setFont(menu.font, std::max(1, sizeForText));
    return static_cast<int32_t>(context.getStringWidth(text));
}

// Refreshes the entries before opening. A recent-list menu is refilled from the registry each
// time, with each entry tagged with its list position. rescanOnOpen rebuilds the entries through
// the preset builder. A before-popup callback returning 0 stops the list from opening.
bool KwOptionMenuPopupList::preparePopup()
{
    if (menu.style & KwOptionMenu::kRecentList)
    {
        menu.removeAllEntries();
        std::vector<std::string> list;
        menu.readRecentList(menu.recentListName.c_str(), list, menu.recentCount);
        for (std::size_t i = 0; i < list.size(); ++i)
            menu.addEntry(list[i].c_str(), static_cast<int32_t>(i));
    }
    if (menu.rescanOnOpen && menu.presetMenuBuilder())
        menu.presetMenuBuilder()(&menu, menu.folderPath, menu.extension.c_str(), -1, true);
    if (menu.beforePopupCallback)
        return menu.beforePopupCallback(&menu, menu.beforePopupUserData) != 0;
    return true;
}

// Opens the list at the point. Steps, in order: prepare the entries; measure the width; mark the
// current program across the cascade; place the list and keep it inside the frame; turn it into a
// scrolling list when it reaches the top; show it as modal. Without a control frame, or when
// preparePopup refuses, nothing opens.
void KwOptionMenuPopupList::buildPopup(const CPoint& at, bool alignLeft)
{
    if (!menu.getControlFrame())
        return;
    // With no selection, the first entry counts as selected.
    if (menu.selectedEntry == -1)
        menu.selectedEntry = 0;
    menu.selectionMade = false;
    if (!preparePopup())
        return;

    const bool bitmapRows = hasBitmapRows();
    const int32_t textSize = menu.fontSize - menu.fontSizeReduction + menu.rowPadding;
    int32_t width = 0;
    int32_t widest = 0;
    int32_t marker = 0;
    int32_t markerGap = 0;
    // Width starts at the highlight picture. Entries whose row top (i * pitch + top inset) lies at
    // or below the bottom of the background picture widen it to their text. Example: background
    // 150 high, pitch 15, inset 0 gives rows from i = 10.
    if (bitmapRows)
    {
        width = static_cast<int32_t>(menu.highlightRowBitmap->getWidth());
        // Entries past the background's pictures are drawn as text (KwOptionMenuDraw.cpp) and widen the list to
        // their texts.
        CBitmap* pictures = menu.getBackground();
        const CCoord pictured = pictures && menu.ensureBitmapLoaded(pictures) ? pictures->getHeight() : 0;
        for (int32_t i = 0; i < menu.entryCount; ++i)
            if (i * pictureRowHeight() + menu.insets[0] >= pictured)
                width = std::max(width, measureText(menu.entries[static_cast<std::size_t>(i)].name.c_str(), textSize) +
                                            KwOptionMenu::kTextRowMargin * 2 + 4);
    }
    else
    {
        // Unless the width comes from the texts, the list is never narrower than the control plus
        // its padding.
        widest = (menu.style & KwOptionMenu::kWidthFromTexts) ? 0 : static_cast<int32_t>(menu.size.width());
        char numbered[1100];
        for (int32_t i = 0; i < menu.entryCount; ++i)
        {
            const std::string& text = menu.entries[static_cast<std::size_t>(i)].name;
            const char* measured = text.c_str();
            // Numbered rows are measured with their "i. " prefix only when the width comes from
            // the texts; otherwise the flat 16 pixels at the width sum stand for the number.
            if ((menu.style & KwOptionMenu::kNumberedRows) && (menu.style & KwOptionMenu::kWidthFromTexts))
            {
                std::snprintf(numbered, sizeof numbered, "%d. %s", static_cast<int>(i), text.c_str());
                measured = numbered;
            }
            widest = std::max(widest, measureText(measured, textSize));
        }
        width = widest + menu.insets[2] + 8 + menu.insets[3] + ((menu.style & KwOptionMenu::kNumberedRows) ? 16 : 0);
        // markerGap is used only in the width-from-texts sum below. Without a mark picture, the
        // text ">  " plus scrollBarGap makes room for the sub-menu mark.
        if (menu.subMenuMarkBitmap && menu.ensureBitmapLoaded(menu.subMenuMarkBitmap))
        {
            marker = static_cast<int32_t>(menu.subMenuMarkBitmap->getWidth());
            markerGap = marker;
            width += marker;
        }
        else if (hasSubMenus(menu))
        {
            marker = measureText(">  ", textSize);
            markerGap = marker + menu.scrollBarGap;
            width += marker;
        }
    }

    int32_t folderRow = -1;
    int32_t fileIndex = -1;
    // Only a top-level file menu that keeps a mark across its cascade asks programFinder for the
    // current program's folder row and file index. The finder's folder row counts from the first
    // row after the head rows.
    if ((menu.style & KwOptionMenu::kMarkedAcrossCascade) && (menu.style & KwOptionMenu::kFileMenu) &&
        menu.menuId == 0 && menu.programFinder() && menu.programFinder()(&menu, folderRow, fileIndex))
    {
        const int32_t row = folderRow + menu.headCount();
        if (KwOptionMenuEntryInfo* e = menu.getEntry(row); e && e->subMenu)
        {
            // The file mark in the previously marked folder's sub-menu is cleared first, so only
            // one sub-menu shows a marked file.
            if (KwOptionMenuEntryInfo* previous = menu.getEntry(menu.markedRow); previous && previous->subMenu)
                previous->subMenu->markedRow = -1;
            e->subMenu->markedRow = fileIndex;
            menu.markedRow = row;
        }
    }

    // The space the list may use: the frame's view inset by 2 pixels on each side.
    CRect area(menu.getControlFrame()->kitFrame()->getViewSize());
    area.inset(2, 2);
    const int32_t pitch = rowHeight();
    // listHeight is the full list before any clipping, so it is still the reference for the hidden
    // share below.
    const int32_t listHeight = pitch * menu.entryCount + menu.insets[0] + menu.insets[1];
    // Width from texts replaces the sum above instead of adding to it. It adds the scroll bar's
    // width and gap only when the full list is taller than the area.
    if (menu.style & KwOptionMenu::kWidthFromTexts)
    {
        width = widest + markerGap + menu.insets[2] + menu.insets[3] + 12;
        if (listHeight > area.height())
            width += menu.scrollBarWidth + menu.scrollBarGap;
    }
    // The maximum is applied before the minimum, so a minimum above the maximum wins. 0 leaves a
    // limit off.
    if (menu.maxPopupWidth != 0)
        width = std::min(width, menu.maxPopupWidth);
    if (menu.minPopupWidth != 0)
        width = std::max(width, menu.minPopupWidth);
    menu.popupWidth = width;

    // The list is first pulled left so that its right edge fits the area; the offsets are added
    // after that, and y is at least 1.
    CCoord x = at.x;
    if (x + width > area.right)
        x = area.right - width;
    const CCoord y = std::max<CCoord>(1, at.y + menu.popupOffset[1]);
    x += menu.popupOffset[0];
    menu.popupRect = CRect(x, y, x + width, y + listHeight);
    CBitmap* kitBackground = menu.getBackground();
    // With picture rows, the list is at least as large as the background picture, and at least as
    // tall as every entry's row.
    if (bitmapRows && kitBackground && menu.ensureBitmapLoaded(kitBackground))
    {
        // Every entry keeps a row, also past the pictures the bitmap holds.
        const CCoord h = std::max<CCoord>(kitBackground->getHeight(), listHeight);
        menu.popupRect = CRect(x, y, x + std::max<CCoord>(kitBackground->getWidth(), width), y + h);
    }
    // The scroll bar stays hidden unless the list turns into a scrolling list below.
    menu.scrollBar->setVisible(false);

    // The list is moved up until its bottom is within the frame height plus the control frame's
    // extra height, then left until it fits the area.
    const CCoord limit =
        menu.getControlFrame()->kitFrame()->getViewSize().height() + (menu.getControlFrame()->extraHeight());
    if (menu.popupRect.bottom > limit)
        menu.popupRect.offset(0, -(menu.popupRect.bottom - limit));
    if (menu.popupRect.right > area.right)
        menu.popupRect.offset(-(menu.popupRect.right - area.right), 0);
    if ((menu.style & KwOptionMenu::kStriped) && menu.popupFrameBitmaps.parts[KwNinePartFrame::kTop] &&
        menu.popupFrameBitmaps.parts[KwNinePartFrame::kBottom])
    {
        const CCoord edges = menu.popupFrameBitmaps.parts[KwNinePartFrame::kTop]->getHeight() +
                             menu.popupFrameBitmaps.parts[KwNinePartFrame::kBottom]->getHeight();
        if (menu.popupRect.height() < edges)
            menu.popupRect.bottom = menu.popupRect.top + edges - 25;
    }

    // A top at or above 0 means the full list does not fit in the frame, so it becomes a scrolling
    // list from the top. hiddenShare is the part out of view: area 400 and list 800 give 0.5.
    if (menu.popupRect.top <= 0)
    {
        menu.scrollPosition = 0.0f;
        menu.hiddenShare =
            listHeight > 0 ? 1.0f - static_cast<float>(area.height()) / static_cast<float>(listHeight) : 0.0f;
        menu.hiddenShare = std::clamp(menu.hiddenShare, 0.0f, 1.0f);
        menu.popupRect.top = 0;
        menu.popupRect.bottom = menu.maxPopupHeight != 0 ? menu.maxPopupHeight : area.height() + 4;
        if (!(menu.style & KwOptionMenu::kWidthFromTexts))
            menu.popupRect.right += menu.scrollBarWidth;
        else
        {
            // Width from texts trims the height to whole rows. Example: height 404, insets 4 and
            // 4, pitch 16 gives 24 rows and a bottom at 4 + 384 + 4 = 392.
            const int32_t whole =
                std::max(0, (static_cast<int32_t>(menu.popupRect.height()) - menu.insets[0] - menu.insets[1]) / pitch);
            menu.popupRect.bottom = menu.popupRect.top + menu.insets[0] + pitch * whole + menu.insets[1];
        }
        // The bar's default place is 3 pixels inside the right edge and 2 inside the top and
        // bottom. The rules below override it in order, and the last one that applies wins:
        // nine-part frame, then width from texts, then striped (16 wide at the right inset).
        CRect bar(menu.popupRect.right - 3 - menu.scrollBarWidth, 2, menu.popupRect.right - 3,
                  menu.popupRect.bottom - 2);
        const KwNinePartFrame& nine = menu.popupFrameBitmaps;
        if (nine.enabled && nine.parts[KwNinePartFrame::kRight] && nine.parts[KwNinePartFrame::kTopRight] &&
            nine.parts[KwNinePartFrame::kBottomRight])
        {
            bar.offset(-(nine.parts[KwNinePartFrame::kRight]->getWidth() - 3), 0);
            bar.top = 2 + nine.parts[KwNinePartFrame::kTopRight]->getHeight();
            bar.bottom = menu.popupRect.bottom - 6 - nine.parts[KwNinePartFrame::kBottomRight]->getHeight();
        }
        if (menu.style & KwOptionMenu::kWidthFromTexts)
        {
            const CCoord left = menu.popupRect.right - menu.scrollBarWidth - menu.insets[3];
            bar = CRect(left, menu.popupRect.top + menu.insets[0], left + menu.scrollBarWidth,
                        menu.popupRect.bottom - menu.insets[1] - menu.rowGap);
        }
        if (menu.style & KwOptionMenu::kStriped)
        {
            bar.right = menu.popupRect.right - menu.insets[3];
            bar.left = bar.right - 16;
        }
        menu.scrollBarRect = bar;
        menu.scrollBar->setBounds(bar);
        menu.scrollBar->setVisible(true);
        menu.scrollBar->fillColor = menu.scrollTrackColor;
        menu.scrollBar->thumbColor = menu.scrollThumbColor;
    }

    // When the list overlaps the control, the release of the click that opened it would land on a
    // row; onMouseUp swallows that one release.
    menu.ignoreNextMouseUp = menu.popupRect.rectTouches(menu.size);
    menu.popupOpen = true;
    menu.listDirty = true;
    menu.hoverRow = -1;
    // Reset so that getSelectedFilePath reads the row until a file is picked in a sub-menu.
    if (menu.style & KwOptionMenu::kFolderTree)
        menu.subMenuChoicePath = "none";
    // Moves the list so that its right edge sits 2 pixels left of the point.
    if (alignLeft && menu.popupRect.left < at.x)
        menu.popupRect.offset(at.x - 2 - menu.popupRect.right, 0);

    CRect helperRect(menu.popupRect);
    menu.popupView->setBounds(helperRect);
    // The view is added only once. Its extra reference is dropped again if the frame refuses it.
    if (!menu.getControlFrame()->kitFrame()->isChild(menu.popupView))
    {
        // The frame holds a reference of its own while the list is shown.
        menu.popupView->remember();
        if (!menu.getControlFrame()->kitFrame()->addView(menu.popupView))
            menu.popupView->forget();
    }
    menu.popupView->KwControl::showModal(2);
    if (menu.extraCallBack)
        menu.extraCallBack->popupOpened();
}

void KwOptionMenuPopupList::closeOpenSubMenu()
{
    // openSubMenu is cleared before the sub-menu closes, so calls reached while it closes see no
    // open sub-menu. The sub-menu's closePopup closes any sub-menu of its own, so the whole chain
    // below closes.
    if (!menu.openSubMenu)
        return;
    KwOptionMenu* sub = menu.openSubMenu;
    menu.openSubMenu = nullptr;
    sub->closePopup();
    if (menu.getControlFrame() && menu.getControlFrame()->kitFrame()->isChild(sub))
        menu.getControlFrame()->kitFrame()->removeView(sub, true);
}

// Closes the open sub-menu chain first. popupClosed is sent only when the list was open, so a
// repeated close notifies once.
void KwOptionMenuPopupList::closePopup()
{
    closeOpenSubMenu();
    const bool wasOpen = menu.popupOpen;
    menu.popupOpen = false;
    menu.hoverRow = -1;
    if (menu.popupView)
    {
        menu.popupView->KwControl::looseFocus();
        if (menu.getControlFrame() && menu.getControlFrame()->kitFrame()->isChild(menu.popupView))
            menu.getControlFrame()->kitFrame()->removeView(menu.popupView, true);
    }
    if (menu.getControlFrame())
        menu.getControlFrame()->requestRedraw();
    if (wasOpen && menu.extraCallBack)
        menu.extraCallBack->popupClosed();
}

void KwOptionMenu::looseFocus()
{
    KwOptionMenu* top = this;
    // A sub-menu's root is its cascade's top menu; the walk is bounded against a damaged chain.
    for (int32_t guard = 0; top->rootMenu && top->rootMenu != top && guard < 64; ++guard)
        top = top->rootMenu;
    top->closePopup();
}

void KwOptionMenu::showModal(long kind, CPoint* where, int owner)
{
    showModalAt(kind, where, owner, false);
}

// The kind argument is ignored. A given point is moved 1 pixel right and down; without one, the
// list opens at the control's top-left corner.
void KwOptionMenu::showModalAt(long, CPoint* where, int owner, bool alignLeft)
{
    ownerTag = owner;
    setVisible(true);
    if (where)
        buildPopup(CPoint(where->x + 1, where->y + 1), alignLeft);
    else
        buildPopup(CPoint(size.left, size.top), alignLeft);
}

// Unites the control, its open list and, recursively, the open sub-menu's area, so a redraw covers
// the whole cascade.
CRect& KwOptionMenu::getBoundsWithAttached(CRect& r)
{
    r = size;
    if (popupOpen)
        r.unite(popupRect);
    if (openSubMenu)
    {
        CRect sub;
        r.unite(openSubMenu->getBoundsWithAttached(sub));
    }
    return r;
}

CCoord KwOptionMenu::getContentHeight()
{
    return popupRect.height() - insets[0] - insets[1];
}

bool KwOptionMenu::checkUpdate(const CRect& update) const
{
    return update.rectTouches(size);
}

// While the list is open with picture rows, the bounds take the background picture's size. If they
// pass the frame's right edge, they are moved to end 5 pixels inside it.
void KwOptionMenu::setBounds(CRect& r)
{
    CBitmap* kitBackground = getBackground();
    if (popupOpen && kitBackground && highlightRowBitmap && frame && ensureBitmapLoaded(kitBackground))
    {
        r.right = r.left + kitBackground->getWidth();
        r.bottom = r.top + kitBackground->getHeight();
        if (r.right > frame->kitFrame()->getViewSize().width())
        {
            const CCoord w = r.width();
            r.left = frame->kitFrame()->getViewSize().width() - w - 5;
            r.right = r.left + w;
        }
    }
    KwControl::setBounds(r);
}

// The guard keeps inMouseDown set for the whole call, so updateView and onMouseMoved do nothing
// meanwhile. A closed menu opens its list, or, on a right click, its context menu at the click. An
// open one drags the scroll bar, picks a row, or closes the cascade.
CMouseEventResult KwOptionMenuPopupList::onMouseDown(CPoint& where, const long& buttons)
{
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(menu.inMouseDown);
    menu.openSubMenuRow = -1;
    menu.scrollDragging = false;
    if (!menu.isVisible())
        return kMouseEventNotHandled;
    if (!menu.popupOpen)
    {
        if (!menu.mouseableArea.pointInsideInclusive(where))
            return kMouseEventNotHandled;
        if ((buttons & kRButton) && menu.contextMenu)
        {
            // The second setBounds replaces the first, leaving the context menu at the click point
            // with its own size.
            const CRect& c = menu.contextMenu->getViewSize();
            CRect horizontal(where.x, c.top, where.x + c.width(), c.bottom);
            menu.contextMenu->setBounds(horizontal);
            CRect vertical(where.x, where.y, where.x + c.width(), where.y + c.height());
            menu.contextMenu->setBounds(vertical);
            menu.contextMenu->showModalAt(2, &where, static_cast<int>(menu.tag), false);
            menu.contextMenu->setOwnerTag(static_cast<int>(menu.tag));
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        buildPopup(CPoint(menu.size.left, menu.size.top), false);
        menu.hideAttached();
        return kMouseEventHandled;
    }
    if (menu.scrollBar->isVisible() && menu.scrollBarRect.pointInsideInclusive(where))
    {
        menu.scrollDragging = true;
        menu.scrollBar->onMouseDown(where, buttons);
        menu.listDirty = true;
        return kMouseEventHandled;
    }
    if (menu.popupRect.pointInsideInclusive(where))
    {
        const int32_t row = rowAt(where);
        // Title rows and clicks between rows keep the list open. A disabled row becomes selected
        // but neither notifies nor closes.
        if (row < 0 || menu.entries[static_cast<std::size_t>(row)].isTitle)
            return kMouseEventHandled;
        menu.selectedEntry = row;
        menu.value = static_cast<float>(row);
        if (!menu.entries[static_cast<std::size_t>(row)].enabled)
            return kMouseEventHandled;
        menu.selectionMade = true;
        if (menu.style & KwOptionMenu::kMarkedAcrossCascade)
            menu.markedRow = row;
        menu.valueChanged(&menu);
    }
    else if (menu.rootMenu && menu.rootMenu != &menu)
        return menu.rootMenu->onMouseDown(where, buttons);
    menu.looseFocus();
    return kMouseEventHandled;
}

// A release picks a row only when the press made no selection. Only enabled rows with no sub-menu
// and no title notify and close; others only move selectedEntry and value.
CMouseEventResult KwOptionMenuPopupList::onMouseUp(CPoint& where, const long&)
{
    if (menu.ignoreNextMouseUp)
    {
        menu.ignoreNextMouseUp = false;
        return kMouseEventHandled;
    }
    if (menu.scrollDragging)
    {
        menu.scrollDragging = false;
        CPoint p(where);
        menu.scrollBar->onMouseUp(p, 0);
        return kMouseEventHandled;
    }
    if (menu.popupOpen && menu.popupRect.pointInsideInclusive(where))
    {
        if (!menu.selectionMade)
        {
            const int32_t row = rowAt(where);
            if (row >= 0)
            {
                menu.selectedEntry = row;
                menu.value = static_cast<float>(row);
                const KwOptionMenuEntryInfo& e = menu.entries[static_cast<std::size_t>(row)];
                if (!e.isTitle && !e.subMenu && e.enabled)
                {
                    menu.valueChanged(&menu);
                    menu.selectionMade = true;
                    menu.looseFocus();
                }
            }
        }
        return kMouseEventHandled;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult KwOptionMenuPopupList::onMouseMoved(CPoint& where, const long& buttons)
{
    if (menu.inMouseDown)
        return kMouseEventHandled;
    // The top menu is updated first, so it keeps tracking the pointer while a sub-menu holds the
    // mouse.
    if (menu.rootMenu && menu.rootMenu != &menu)
        menu.rootMenu->onMouseMoved(where, buttons);
    if (menu.scrollDragging)
    {
        // A drag ends once no button is held, for example after a release outside the window.
        if (!(buttons & (kLButton | kMButton | kRButton)))
            menu.scrollDragging = false;
        else
        {
            const float before = menu.scrollPosition;
            menu.scrollBar->onMouseMoved(where, buttons);
            if (menu.scrollPosition != before && menu.getControlFrame())
                menu.getControlFrame()->kitFrame()->invalidRect(menu.popupRect);
        }
    }
    menu.listDirty = true;
    return kMouseEventHandled;
}

// With the list open and scrolling, the wheel moves 0.4 row per distance unit. Example: 28 hidden
// rows, position 0.5, distance 1 gives (-0.4 + 14) / 28 = 0.486; positive distance scrolls toward
// the top. Outside the list, the wheel goes to the top menu.
bool KwOptionMenuPopupList::onWheel(const CPoint& where, const float& distance, const long&)
{
    if (menu.popupOpen)
    {
        if (menu.scrollBar->isVisible() && menu.popupRect.pointInsideInclusive(where))
        {
            const int32_t n = menu.entryCount - visibleRows();
            if (n != 0)
            {
                const float rows = static_cast<float>(n);
                menu.scrollPosition = std::clamp((distance * -0.4f + menu.scrollPosition * rows) / rows, 0.0f, 1.0f);
            }
            if (menu.getControlFrame())
            {
                menu.getControlFrame()->kitFrame()->invalidRect(menu.popupRect);
                menu.getControlFrame()->kitFrame()->setDirty(true);
            }
            menu.listDirty = true;
            return true;
        }
        if (menu.rootMenu && menu.rootMenu != &menu)
            menu.rootMenu->onWheel(where, distance, 0);
        return false;
    }
    if (!(menu.style & KwOptionMenu::kStepFiles))
    {
        // A closed menu steps one row and wraps: past the end it goes to the first row after the
        // load and save rows (0, 1 or 2), and below 0 it goes to the last row. Example: 10 entries
        // with both rows present, value 9 stepped up gives 2.
        int32_t next = truncIndex(menu.value) + (distance > 0.0f ? 1 : -1);
        if (next >= menu.entryCount)
            next = ((menu.style & KwOptionMenu::kLoadRow) ? 1 : 0) + ((menu.style & KwOptionMenu::kSaveRow) ? 1 : 0);
        if (next < 0)
            next = menu.entryCount - 1;
        menu.setValue(static_cast<float>(next));
        if (menu.listener)
            menu.listener->valueChanged(&menu);
        menu.setDirty(true);
        return true;
    }
    // Stepping through files works only in folder trees. It is limited to one step per
    // kWheelStepIntervalMs across all menus, and a negative distance steps forward. It returns
    // false even after a step.
    if (distance == 0.0f || !(menu.style & KwOptionMenu::kFolderTree))
        return false;
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int64_t nowMs = systemTimeToUnixMs(now);
    if (nowMs - lastWheelStepMs > KwOptionMenu::kWheelStepIntervalMs)
    {
        menu.stepFile(distance < 0.0f);
        lastWheelStepMs = nowMs;
    }
    return false;
}

bool KwOptionMenu::onDrop(CDragContainer* drag, const CPoint&)
{
    if (!(style & kAcceptDrops) || !drag)
        return false;
    // The dropped text is the menu's path only while the listener runs, because
    // getSelectedFilePath puts overridePath first. The path is cleared right after, and the drop
    // always returns false.
    overridePath = drag->text();
    value = 5.0f;
    if (listener)
        listener->valueChanged(this);
    overridePath.clear();
    return false;
}

void KwOptionMenu::onDragEnter(CDragContainer*, const CPoint&)
{
    // The kit's drag container keeps no flag of its own here; a drop asks for its text again.
}

// Hovering a row with a different sub-menu closes the old one and opens the new one if it has
// entries. Any other row, including one whose sub-menu is already open, closes the open sub-menu.
void KwOptionMenuPopupList::hoverTo(int32_t row, const CPoint& mouse)
{
    KwOptionMenu* sub = menu.entries[static_cast<std::size_t>(row)].subMenu;
    if (sub && sub != menu.openSubMenu)
    {
        closeOpenSubMenu();
        if (sub->entryCount > 0 && menu.getControlFrame())
        {
            menu.openSubMenu = sub;
            // Every sub-menu points at the cascade's top menu, not its parent, so clicks, wheel
            // and focus loss go to the top.
            sub->rootMenu = menu.rootMenu ? menu.rootMenu : &menu;
            CRect r(menu.popupRect.right + 2, mouse.y, menu.popupRect.right + 20, mouse.y + 5);
            sub->setBounds(r);
            sub->remember();
            if (!menu.getControlFrame()->kitFrame()->addView(sub))
                sub->forget();
            const int32_t k = row - firstVisibleRow();
            // The sub-list opens right of the list at the hovered row's bottom less the top inset.
            // Example: top 100, inset 4, k 2, pitch 16 gives rowBottom 151 and y 147.
            const CCoord rowBottom = menu.popupRect.top + menu.insets[0] + k * rowHeight() + rowHeight() - 1;
            sub->buildPopup(CPoint(menu.popupRect.right + menu.subMenuOffset + 2, rowBottom - menu.insets[0]), false);
            menu.openSubMenuRow = row;
        }
    }
    else
    {
        closeOpenSubMenu();
        menu.setDirty(true);
    }
    menu.hoverRow = row;
    menu.popupView->setDirty(true);
}

// Polled redraw: it follows a bound selection, runs the refresh callback, then tracks hover.
// Nothing happens while hidden, during a mouse-down or while notifying.
void KwOptionMenu::updateView(void*)
{
    if (!isVisible() || inMouseDown || notifying)
        return;
    if (boundSelection && truncIndex(kwwidget::readBound(boundSelection)) != selectedEntry)
    {
        setValue(kwwidget::readBound(boundSelection));
        // An outside change of the selection clears the cascade's program mark.
        markedRow = -1;
    }
    if (beforePopupPolling && beforePopupUserData && beforePopupCallback)
    {
        // The record's first byte asks for a refresh.
        auto* refresh = static_cast<uint8_t*>(beforePopupUserData);
        if (*refresh)
        {
            *refresh = 0;
            beforePopupCallback(this, beforePopupUserData);
        }
    }
    KwControl::updateView(nullptr);
    if (!frame)
        return;
    CPoint mouse;
    if (!frame->kitFrame()->getCurrentLocation(mouse))
        return;
    if (popupOpen && popupRect.pointInsideInclusive(mouse) && !scrollDragging)
    {
        CCoord right = 0;
        // In folder trees, the scroll bar and the frame's right edge picture are left out, so
        // pointing at the bar does not hover a row.
        if ((style & kFolderTree) && scrollBar->isVisible())
        {
            right = popupRect.right - scrollBarWidth - 3;
            if (popupFrameBitmaps.enabled && popupFrameBitmaps.parts[KwNinePartFrame::kRight])
                right -= popupFrameBitmaps.parts[KwNinePartFrame::kRight]->getWidth();
        }
        const int32_t row = rowAt(mouse, right);
        if (row >= 0 && row != hoverRow)
            hoverTo(row, mouse);
        return;
    }
    if (openSubMenu)
    {
        openSubMenu->updateView(nullptr);
        return;
    }
    if ((style & kOpenOnHover) && !popupOpen && size.pointInsideInclusive(mouse))
    {
        // The list opens only on the poll that finds the countdown at exactly 0.
        const int32_t before = hoverCountdown--;
        if (before != 0)
            return;
        KwControl* modal = frame->getModalView();
        bool allowed = !modal;
        // Another modal view blocks opening unless it is a hover-opening menu or that menu's
        // helper; such a view is closed first.
        if (modal)
        {
            auto* menu = dynamic_cast<KwOptionMenu*>(modal);
            auto* helper = dynamic_cast<KwMenuHelper*>(modal);
            allowed = (menu && (menu->style & kOpenOnHover)) ||
                      (helper && helper->owner && (helper->owner->style & kOpenOnHover));
            if (allowed)
                modal->looseFocus();
        }
        if (allowed)
        {
            hoverDelay = 0;
            hoverCountdown = 0;
            buildPopup(mouse, false);
            openedByHover = true;
        }
    }
}
