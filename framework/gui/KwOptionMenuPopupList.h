#pragma once

#include "platform/vstgui/CRect.h"
#include "platform/vstgui/CView.h"

#include <cstdint>

class KwOptionMenu;

// An option menu's open list: its placement and size, its rows and scrolling, cascaded sub-menus, and the mouse,
// wheel and hover over the face and the list. The menu owns its list. UI thread.
class KwOptionMenuPopupList
{
  public:
    explicit KwOptionMenuPopupList(KwOptionMenu& owner) : menu(owner) {}

    bool preparePopup();
    void buildPopup(const CPoint& at, bool alignLeft);
    void closePopup();
    void closeOpenSubMenu();
    void hoverTo(int32_t row, const CPoint& mouse);

    int32_t rowHeight() const;
    int32_t visibleRows() const;
    int32_t firstVisibleRow() const;
    int32_t rowAt(const CPoint& where, CCoord rightLimit = 0) const;
    bool hasBitmapRows() const;
    int32_t pictureRowHeight() const;
    int32_t measureText(const char* text, int32_t fontSizeForText) const;

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    bool onWheel(const CPoint& where, const float& distance, const long& buttons);

  private:
    KwOptionMenu& menu;
};
