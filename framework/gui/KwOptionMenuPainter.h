#pragma once

#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CRect.h"

class KwOptionMenu;

// The colours an open list is drawn in (KwOptionMenu::listColours).
struct KwOptionMenuListColours
{
    CColor ground;
    CColor ink;
    CColor highlightGround;
    CColor highlightInk;
    CColor valueInk;
};

// Draws an option menu: its closed face and its open list, rows, marks and scroll bar, from the menu's pictures,
// fonts, colours and metrics. The menu owns its painter. UI thread.
class KwOptionMenuPainter
{
  public:
    explicit KwOptionMenuPainter(KwOptionMenu& owner) : menu(owner) {}

    void drawFace(CDrawContext* context);
    void drawList(CDrawContext* context);
    void drawFaceText(CDrawContext* context, const CRect& r, const char* text, int align);
    // The menu's own colours, except a pair of ink and ground without contrast takes the skin's pair.
    KwOptionMenuListColours listColours() const;

  private:
    KwOptionMenu& menu;
};
