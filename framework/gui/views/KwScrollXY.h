#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

// A small two-axis pad: a drag moves two bound floats of the owner at once (the first pair), or the second pair
// while the right button is held. UI thread. The owner keeps the floats and deletes the pad.
class KwScrollXY : public KwControl
{
  public:
    using KwControl::KwControl;
    ~KwScrollXY() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    // Every move that reaches the pad changes the values by 0.005 per pixel, clamped to [0, 1] (the second pair
    // also to its limits); the listener is notified.
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    int32_t lastMouse[2] = {0, 0};
    float* firstX = nullptr;
    float* firstY = nullptr;
    float* secondX = nullptr;
    float* secondY = nullptr;
    float secondLimitX = 1.0f;
    float secondLimitY = 1.0f;
    // The outline and the inside.
    CColor primaryColour{0, 0, 0, 255};
    CColor secondaryColour{60, 60, 60, 0};
};
