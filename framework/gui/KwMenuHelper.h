#pragma once

#include "framework/gui/KwControl.h"

class KwOptionMenu;

// The view the frame shows modally while an option menu's list is open. It draws nothing of its own and hands
// drawing, mouse, wheel and focus to its owner menu. UI thread.
class KwMenuHelper : public KwControl
{
  public:
    KwMenuHelper(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, KwOptionMenu* owner);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect&) override { draw(context); }
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis&, const float& distance, const long& buttons) override
    {
        return onWheel(where, distance, buttons);
    }
    void looseFocus() override;

    KwOptionMenu* owner;
    bool stateFlag = false;
};
