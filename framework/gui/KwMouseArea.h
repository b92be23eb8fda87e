#pragma once

#include "framework/gui/KwControl.h"

// An invisible control that turns the mouse into numbers: while pressed, dragged or wheeled (or hovered, with
// trackHover) it records buttons, modifiers and the pointer as fractions of its rectangle, and tells its
// listener after every change. Its own value is the horizontal fraction. UI thread.
class KwMouseArea : public KwControl
{
  public:
    KwMouseArea(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwMouseArea() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    void updateView(void* context = nullptr) override;

    float leftDown = 0.0f;
    float rightDown = 0.0f;
    float fractionX = 0.0f;
    float fractionY = 0.0f;
    float shiftDown = 0.0f;
    float controlDown = 0.0f;
    float wheelDistance = 0.0f;
    bool clampToArea = true;
    bool pressed = false;
    bool hoverInside = false;
    bool trackHover = false;
    bool undoOnLeftOnly = false;

  private:
    void record(const CPoint& where, long buttons, bool clamp);
    void notify();
};
