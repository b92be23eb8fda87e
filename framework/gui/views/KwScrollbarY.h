#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

// The vertical bar of the sample view and the mapping editor: a drag changes two bound floats of the owner, the
// zoom by 0.005 per pixel moved right and the position by 0.005 per pixel moved down, both held to 0..1. It
// draws a track in `secondaryColour` with a thumb in `primaryColour` covering (1 - zoom) of it. UI thread; the
// owner keeps the floats and deletes the bar.
class KwScrollbarY : public KwControl
{
  public:
    using KwControl::KwControl;
    ~KwScrollbarY() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    int32_t lastMouse[2] = {0, 0};
    float* zoomValue = nullptr;
    float* positionValue = nullptr;
    bool zoomByDrag = true;
    bool dragging = false;
    CColor primaryColour{0, 0, 0, 255};
    CColor secondaryColour{255, 255, 255, 255};
};
