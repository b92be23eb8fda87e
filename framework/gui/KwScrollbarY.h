#pragma once

#include "framework/gui/KwControl.h"

// A vertical scroll bar over two floats of its owner: the share of the content that cannot be shown (the handle
// is shorter the larger it is) and the scroll position 0 (top) to 1 (bottom). Dragging moves the position by
// 0.005 per pixel and tells the listener (tag 0 for an option menu's list). UI thread.
class KwScrollbarY : public KwControl
{
  public:
    KwScrollbarY(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, float* hiddenShare,
                 float* position);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint&, const float&, const long&) override { return false; }
    void updateView(void*) override {}

    // The handle in pixels for the current floats (inside the 2-pixel inset).
    CRect handleRect() const;

    CColor thumbColor{255, 255, 255, 255};
    CBitmap* handleTop = nullptr;
    CBitmap* handleMiddle = nullptr;
    CBitmap* handleBottom = nullptr;
    KwControl* contentView = nullptr;
    int32_t lastMouse[2] = {0, 0};
    int32_t handleTopY = 0;
    int32_t handleBottomY = 0;
    float* hiddenShareSource;
    float* positionSource;
    bool horizontalDrag = true;
    bool dragging = false;
};
