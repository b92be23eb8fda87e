#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class CBitmap;

// A scroll bar with two modes. Standalone (no attached view) it is a horizontal bar over two bound floats of
// the owner: a zoom value (the hidden fraction of the content, the thumb covers 1 - zoom of the track) and a
// position. Attached to a scrollable view it is that view's vertical bar: the thumb is sized from the view's
// content height, clicks beside the thumb page, the wheel is forwarded. UI thread; the owner keeps the floats
// and the attached view and deletes the bar.
class KwScrollbarX : public KwControl
{
  public:
    using KwControl::KwControl;
    ~KwScrollbarX() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    void updateView(void* context = nullptr) override;

    // The thumb length in pixels (loads the thumb bitmaps when they are deferred).
    int32_t thumbLength();
    // content height / view height, at least 1 (attached mode).
    float contentRatio() const;

    int32_t lastMouse[2] = {0, 0};
    KwControl* attachedView = nullptr;
    CBitmap* thumbTopBitmap = nullptr;
    CBitmap* thumbMiddleBitmap = nullptr;
    CBitmap* thumbBottomBitmap = nullptr;
    int32_t thumbStart = 0;
    int32_t thumbEnd = 0;
    float* zoomValue = nullptr;
    float* positionValue = nullptr;
    float maxZoom = 0.98f;
    bool zoomByDrag = true;
    bool keepDragAfterPage = false;
    bool dragging = false;
    // Thumb fill and outline of the standalone bar.
    CColor primaryColour{60, 60, 60, 0};
    CColor secondaryColour{60, 60, 60, 0};

  private:
    float position() const { return positionValue ? *positionValue : 0.0f; }
    // The thumb's top for the stored position (attached mode).
    int32_t thumbTop(int32_t length) const;
};
