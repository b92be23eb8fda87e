// The option menu's list: opening, layout, scrolling, cascading sub-menus, mouse, wheel and hover.

#include "framework/core/KwTruncate.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwScrollbarY.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The one time stamp of the last wheel step through files, shared by every menu (UI thread only).
int64_t lastWheelStepMs = 0;

int32_t truncIndex(float v)
{
    return kwTruncOr(v, -1);
}
} // namespace

int32_t KwOptionMenu::rowHeight() const
{
    if (hasBitmapRows())
        return pictureRowHeight();
    return std::max(1, fontSize + rowPadding + rowGap);
}

bool KwOptionMenu::hasBitmapRows() const
{
    return highlightRowBitmap && ensureBitmapLoaded(highlightRowBitmap);
}

int32_t KwOptionMenu::pictureRowHeight() const
{
    // The pictures are cut to the face: one picture row is as tall as the closed control. Advancing by the font
    // size instead would drift a 16-pixel font over 15-pixel pictures and push the last entry out of the list.
    const CCoord h = size.height();
    return std::max(1, h > 0 ? static_cast<int32_t>(h) : fontSize);
}

int32_t KwOptionMenu::visibleRows() const
{
    const int32_t h = static_cast<int32_t>(popupRect.height()) - insets[0] - insets[1];
    return std::max(0, h / rowHeight());
}

int32_t KwOptionMenu::firstVisibleRow() const
{
    if (!scrollBar || !scrollBar->isVisible())
        return 0;
    const float first = static_cast<float>(entryCount - visibleRows()) * scrollPosition;
    return std::max(0, truncIndex(first));
}

int32_t KwOptionMenu::rowAt(const CPoint& where, CCoord rightLimit) const
{
    if (where.x < popupRect.left || where.x > (rightLimit ? rightLimit : popupRect.right))
        return -1;
    const int32_t pitch = rowHeight();
    const int32_t first = firstVisibleRow();
    const int32_t rows = visibleRows();
    for (int32_t k = 0; k < rows && first + k < entryCount; ++k)
    {
        const CCoord top = popupRect.top + insets[0] + k * pitch;
        if (where.y >= top && where.y <= top + pitch - 1)
            return first + k;
    }
    return -1;
}

int32_t KwOptionMenu::measureText(const char* text, int32_t sizeForText) const
{
    if (!text)
        return 0;
    if (pictureFont)
        return static_cast<int32_t>(std::min<int64_t>(pictureFont->textWidth(text), 1 << 20));
    KwPixelSurface scratch(1, 1);
    CDrawContext context(&scratch);
    context.setFont(font, std::max(1, sizeForText));
    return static_cast<int32_t>(context.getStringWidth(text));
}

bool KwOptionMenu::preparePopup()
{
    if (style & kRecentList)
    {
        removeAllEntries();
        std::vector<std::string> list;
        readRecentList(recentListName.c_str(), list, recentCount);
        for (std::size_t i = 0; i < list.size(); ++i)
            addEntry(list[i].c_str(), static_cast<int32_t>(i));
    }
    if (rescanOnOpen && presetMenuBuilder())
        presetMenuBuilder()(this, folderPath, extension.c_str(), -1, true);
    if (beforePopupCallback)
        return beforePopupCallback(this, beforePopupUserData) != 0;
    return true;
}

void KwOptionMenu::buildPopup(const CPoint& at, bool alignLeft)
{
    if (!frame)
        return;
    if (selectedEntry == -1)
        selectedEntry = 0;
    selectionMade = false;
    if (!preparePopup())
        return;

    const bool bitmapRows = hasBitmapRows();
    const int32_t textSize = fontSize - fontSizeReduction + rowPadding;
    int32_t width = 0;
    int32_t widest = 0;
    int32_t marker = 0;
    int32_t markerGap = 0;
    if (bitmapRows)
    {
        width = static_cast<int32_t>(highlightRowBitmap->getWidth());
        // Entries past the background's pictures are drawn as text (KwOptionMenuDraw.cpp) and widen the list to
        // their texts.
        CBitmap* pictures = getBackground();
        const CCoord pictured = pictures && ensureBitmapLoaded(pictures) ? pictures->getHeight() : 0;
        for (int32_t i = 0; i < entryCount; ++i)
            if (i * pictureRowHeight() + insets[0] >= pictured)
                width = std::max(width, measureText(entries[static_cast<std::size_t>(i)].name.c_str(), textSize) +
                                            kTextRowMargin * 2 + 4);
    }
    else
    {
        widest = (style & kWidthFromTexts) ? 0 : static_cast<int32_t>(size.width());
        char numbered[1100];
        for (int32_t i = 0; i < entryCount; ++i)
        {
            const std::string& text = entries[static_cast<std::size_t>(i)].name;
            const char* measured = text.c_str();
            if ((style & kNumberedRows) && (style & kWidthFromTexts))
            {
                std::snprintf(numbered, sizeof numbered, "%d. %s", static_cast<int>(i), text.c_str());
                measured = numbered;
            }
            widest = std::max(widest, measureText(measured, textSize));
        }
        width = widest + insets[2] + 8 + insets[3] + ((style & kNumberedRows) ? 16 : 0);
        if (subMenuMarkBitmap && ensureBitmapLoaded(subMenuMarkBitmap))
        {
            marker = static_cast<int32_t>(subMenuMarkBitmap->getWidth());
            markerGap = marker;
            width += marker;
        }
        else if (hasSubMenus(*this))
        {
            marker = measureText(">  ", textSize);
            markerGap = marker + scrollBarGap;
            width += marker;
        }
    }

    int32_t folderRow = -1;
    int32_t fileIndex = -1;
    if ((style & kMarkedAcrossCascade) && (style & kFileMenu) && menuId == 0 && programFinder() &&
        programFinder()(this, folderRow, fileIndex))
    {
        const int32_t row = folderRow + headCount();
        if (KwOptionMenuEntryInfo* e = getEntry(row); e && e->subMenu)
        {
            if (KwOptionMenuEntryInfo* previous = getEntry(markedRow); previous && previous->subMenu)
                previous->subMenu->markedRow = -1;
            e->subMenu->markedRow = fileIndex;
            markedRow = row;
        }
    }

    CRect area(frame->getViewSize());
    area.inset(2, 2);
    const int32_t pitch = rowHeight();
    const int32_t listHeight = pitch * entryCount + insets[0] + insets[1];
    if (style & kWidthFromTexts)
    {
        width = widest + markerGap + insets[2] + insets[3] + 12;
        if (listHeight > area.height())
            width += scrollBarWidth + scrollBarGap;
    }
    if (maxPopupWidth != 0)
        width = std::min(width, maxPopupWidth);
    if (minPopupWidth != 0)
        width = std::max(width, minPopupWidth);
    popupWidth = width;

    CCoord x = at.x;
    if (x + width > area.right)
        x = area.right - width;
    const CCoord y = std::max<CCoord>(1, at.y + popupOffset[1]);
    x += popupOffset[0];
    popupRect = CRect(x, y, x + width, y + listHeight);
    CBitmap* kitBackground = getBackground();
    if (bitmapRows && kitBackground && ensureBitmapLoaded(kitBackground))
    {
        // Every entry keeps a row, also past the pictures the bitmap holds.
        const CCoord h = std::max<CCoord>(kitBackground->getHeight(), listHeight);
        popupRect = CRect(x, y, x + std::max<CCoord>(kitBackground->getWidth(), width), y + h);
    }
    scrollBar->setVisible(false);

    const CCoord limit = frame->getViewSize().height() + (frame->getOwner() ? frame->getOwner()->getExtraHeight() : 0);
    if (popupRect.bottom > limit)
        popupRect.offset(0, -(popupRect.bottom - limit));
    if (popupRect.right > area.right)
        popupRect.offset(-(popupRect.right - area.right), 0);
    if ((style & kStriped) && popupFrameBitmaps.parts[KwNinePartFrame::kTop] &&
        popupFrameBitmaps.parts[KwNinePartFrame::kBottom])
    {
        const CCoord edges = popupFrameBitmaps.parts[KwNinePartFrame::kTop]->getHeight() +
                             popupFrameBitmaps.parts[KwNinePartFrame::kBottom]->getHeight();
        if (popupRect.height() < edges)
            popupRect.bottom = popupRect.top + edges - 25;
    }

    if (popupRect.top <= 0)
    {
        scrollPosition = 0.0f;
        hiddenShare = listHeight > 0 ? 1.0f - static_cast<float>(area.height()) / static_cast<float>(listHeight) : 0.0f;
        hiddenShare = std::clamp(hiddenShare, 0.0f, 1.0f);
        popupRect.top = 0;
        popupRect.bottom = maxPopupHeight != 0 ? maxPopupHeight : area.height() + 4;
        if (!(style & kWidthFromTexts))
            popupRect.right += scrollBarWidth;
        else
        {
            const int32_t whole =
                std::max(0, (static_cast<int32_t>(popupRect.height()) - insets[0] - insets[1]) / pitch);
            popupRect.bottom = popupRect.top + insets[0] + pitch * whole + insets[1];
        }
        CRect bar(popupRect.right - 3 - scrollBarWidth, 2, popupRect.right - 3, popupRect.bottom - 2);
        const KwNinePartFrame& nine = popupFrameBitmaps;
        if (nine.enabled && nine.parts[KwNinePartFrame::kRight] && nine.parts[KwNinePartFrame::kTopRight] &&
            nine.parts[KwNinePartFrame::kBottomRight])
        {
            bar.offset(-(nine.parts[KwNinePartFrame::kRight]->getWidth() - 3), 0);
            bar.top = 2 + nine.parts[KwNinePartFrame::kTopRight]->getHeight();
            bar.bottom = popupRect.bottom - 6 - nine.parts[KwNinePartFrame::kBottomRight]->getHeight();
        }
        if (style & kWidthFromTexts)
        {
            const CCoord left = popupRect.right - scrollBarWidth - insets[3];
            bar = CRect(left, popupRect.top + insets[0], left + scrollBarWidth, popupRect.bottom - insets[1] - rowGap);
        }
        if (style & kStriped)
        {
            bar.right = popupRect.right - insets[3];
            bar.left = bar.right - 16;
        }
        scrollBarRect = bar;
        scrollBar->setBounds(bar);
        scrollBar->setVisible(true);
        scrollBar->fillColor = scrollTrackColor;
        scrollBar->thumbColor = scrollThumbColor;
    }

    ignoreNextMouseUp = popupRect.rectTouches(size);
    popupOpen = true;
    listDirty = true;
    hoverRow = -1;
    if (style & kFolderTree)
        subMenuChoicePath = "none";
    if (alignLeft && popupRect.left < at.x)
        popupRect.offset(at.x - 2 - popupRect.right, 0);

    CRect helperRect(popupRect);
    popupView->setBounds(helperRect);
    if (!frame->isChild(popupView))
    {
        // The frame holds a reference of its own while the list is shown.
        popupView->remember();
        if (!frame->addView(popupView))
            popupView->forget();
    }
    popupView->KwControl::showModal(2);
    if (extraCallBack)
        extraCallBack->popupOpened();
}

void KwOptionMenu::closeOpenSubMenu()
{
    if (!openSubMenu)
        return;
    KwOptionMenu* sub = openSubMenu;
    openSubMenu = nullptr;
    sub->closePopup();
    if (frame && frame->isChild(sub))
        frame->removeView(sub, true);
}

void KwOptionMenu::closePopup()
{
    closeOpenSubMenu();
    const bool wasOpen = popupOpen;
    popupOpen = false;
    hoverRow = -1;
    if (popupView)
    {
        popupView->KwControl::looseFocus();
        if (frame && frame->isChild(popupView))
            frame->removeView(popupView, true);
    }
    if (frame)
        frame->requestRedraw();
    if (wasOpen && extraCallBack)
        extraCallBack->popupClosed();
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

void KwOptionMenu::showModalAt(long, CPoint* where, int owner, bool alignLeft)
{
    ownerTag = owner;
    setVisible(true);
    if (where)
        buildPopup(CPoint(where->x + 1, where->y + 1), alignLeft);
    else
        buildPopup(CPoint(size.left, size.top), alignLeft);
}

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

void KwOptionMenu::setBounds(CRect& r)
{
    CBitmap* kitBackground = getBackground();
    if (popupOpen && kitBackground && highlightRowBitmap && frame && ensureBitmapLoaded(kitBackground))
    {
        r.right = r.left + kitBackground->getWidth();
        r.bottom = r.top + kitBackground->getHeight();
        if (r.right > frame->getViewSize().width())
        {
            const CCoord w = r.width();
            r.left = frame->getViewSize().width() - w - 5;
            r.right = r.left + w;
        }
    }
    KwControl::setBounds(r);
}

CMouseEventResult KwOptionMenu::onMouseDown(CPoint& where, const long& buttons)
{
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(inMouseDown);
    openSubMenuRow = -1;
    scrollDragging = false;
    if (!isVisible())
        return kMouseEventNotHandled;
    if (!popupOpen)
    {
        if (!mouseableArea.pointInsideInclusive(where))
            return kMouseEventNotHandled;
        if ((buttons & kRButton) && contextMenu)
        {
            const CRect& c = contextMenu->getViewSize();
            CRect horizontal(where.x, c.top, where.x + c.width(), c.bottom);
            contextMenu->setBounds(horizontal);
            CRect vertical(where.x, where.y, where.x + c.width(), where.y + c.height());
            contextMenu->setBounds(vertical);
            contextMenu->showModalAt(2, &where, static_cast<int>(tag), false);
            contextMenu->setOwnerTag(static_cast<int>(tag));
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        buildPopup(CPoint(size.left, size.top), false);
        hideAttached();
        return kMouseEventHandled;
    }
    if (scrollBar->isVisible() && scrollBarRect.pointInsideInclusive(where))
    {
        scrollDragging = true;
        scrollBar->onMouseDown(where, buttons);
        listDirty = true;
        return kMouseEventHandled;
    }
    if (popupRect.pointInsideInclusive(where))
    {
        const int32_t row = rowAt(where);
        if (row < 0 || entries[static_cast<std::size_t>(row)].isTitle)
            return kMouseEventHandled;
        selectedEntry = row;
        value = static_cast<float>(row);
        if (!entries[static_cast<std::size_t>(row)].enabled)
            return kMouseEventHandled;
        selectionMade = true;
        if (style & kMarkedAcrossCascade)
            markedRow = row;
        valueChanged(this);
    }
    else if (rootMenu && rootMenu != this)
        return rootMenu->onMouseDown(where, buttons);
    looseFocus();
    return kMouseEventHandled;
}

CMouseEventResult KwOptionMenu::onMouseUp(CPoint& where, const long&)
{
    if (ignoreNextMouseUp)
    {
        ignoreNextMouseUp = false;
        return kMouseEventHandled;
    }
    if (scrollDragging)
    {
        scrollDragging = false;
        CPoint p(where);
        scrollBar->onMouseUp(p, 0);
        return kMouseEventHandled;
    }
    if (popupOpen && popupRect.pointInsideInclusive(where))
    {
        if (!selectionMade)
        {
            const int32_t row = rowAt(where);
            if (row >= 0)
            {
                selectedEntry = row;
                value = static_cast<float>(row);
                const KwOptionMenuEntryInfo& e = entries[static_cast<std::size_t>(row)];
                if (!e.isTitle && !e.subMenu && e.enabled)
                {
                    valueChanged(this);
                    selectionMade = true;
                    looseFocus();
                }
            }
        }
        return kMouseEventHandled;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult KwOptionMenu::onMouseMoved(CPoint& where, const long& buttons)
{
    if (inMouseDown)
        return kMouseEventHandled;
    if (rootMenu && rootMenu != this)
        rootMenu->onMouseMoved(where, buttons);
    if (scrollDragging)
    {
        if (!(buttons & (kLButton | kMButton | kRButton)))
            scrollDragging = false;
        else
        {
            const float before = scrollPosition;
            scrollBar->onMouseMoved(where, buttons);
            if (scrollPosition != before && frame)
                frame->invalidRect(popupRect);
        }
    }
    listDirty = true;
    return kMouseEventHandled;
}

bool KwOptionMenu::onWheel(const CPoint& where, const float& distance, const long&)
{
    if (popupOpen)
    {
        if (scrollBar->isVisible() && popupRect.pointInsideInclusive(where))
        {
            const int32_t n = entryCount - visibleRows();
            if (n != 0)
            {
                const float rows = static_cast<float>(n);
                scrollPosition = std::clamp((distance * -0.4f + scrollPosition * rows) / rows, 0.0f, 1.0f);
            }
            if (frame)
            {
                frame->invalidRect(popupRect);
                frame->setDirty(true);
            }
            listDirty = true;
            return true;
        }
        if (rootMenu && rootMenu != this)
            rootMenu->onWheel(where, distance, 0);
        return false;
    }
    if (!(style & kStepFiles))
    {
        int32_t next = truncIndex(value) + (distance > 0.0f ? 1 : -1);
        if (next >= entryCount)
            next = ((style & kLoadRow) ? 1 : 0) + ((style & kSaveRow) ? 1 : 0);
        if (next < 0)
            next = entryCount - 1;
        setValue(static_cast<float>(next));
        if (listener)
            listener->valueChanged(this);
        setDirty(true);
        return true;
    }
    if (distance == 0.0f || !(style & kFolderTree))
        return false;
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int64_t nowMs = systemTimeToUnixMs(now);
    if (nowMs - lastWheelStepMs > kWheelStepIntervalMs)
    {
        stepFile(distance < 0.0f);
        lastWheelStepMs = nowMs;
    }
    return false;
}

bool KwOptionMenu::onDrop(CDragContainer* drag, const CPoint&)
{
    if (!(style & kAcceptDrops) || !drag)
        return false;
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

void KwOptionMenu::hoverTo(int32_t row, const CPoint& mouse)
{
    KwOptionMenu* sub = entries[static_cast<std::size_t>(row)].subMenu;
    if (sub && sub != openSubMenu)
    {
        closeOpenSubMenu();
        if (sub->entryCount > 0 && frame)
        {
            openSubMenu = sub;
            sub->rootMenu = rootMenu ? rootMenu : this;
            CRect r(popupRect.right + 2, mouse.y, popupRect.right + 20, mouse.y + 5);
            sub->setBounds(r);
            sub->remember();
            if (!frame->addView(sub))
                sub->forget();
            const int32_t k = row - firstVisibleRow();
            const CCoord rowBottom = popupRect.top + insets[0] + k * rowHeight() + rowHeight() - 1;
            sub->buildPopup(CPoint(popupRect.right + subMenuOffset + 2, rowBottom - insets[0]), false);
            openSubMenuRow = row;
        }
    }
    else
    {
        closeOpenSubMenu();
        setDirty(true);
    }
    hoverRow = row;
    popupView->setDirty(true);
}

void KwOptionMenu::updateView(void*)
{
    if (!isVisible() || inMouseDown || notifying)
        return;
    if (boundSelection && truncIndex(kwwidget::readBound(boundSelection)) != selectedEntry)
    {
        setValue(kwwidget::readBound(boundSelection));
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
    if (!frame->getCurrentLocation(mouse))
        return;
    if (popupOpen && popupRect.pointInsideInclusive(mouse) && !scrollDragging)
    {
        CCoord right = 0;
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
        const int32_t before = hoverCountdown--;
        if (before != 0)
            return;
        KwControl* modal = frame->getModalView();
        bool allowed = !modal;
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
