#pragma once

#include "framework/gui/KwControl.h"

// A level shown as a bar of one-pixel lines from yellow at its start to red at its far end, on a fourth-root
// scale (a level of 0.0625 fills half the bar). Horizontal bars grow to the right, vertical ones upward. The
// owner sets the fields and marks the control dirty when the level changes.
class KwLevelBar : public KwControl
{
  public:
    using KwControl::KwControl;

    // UI thread.
    void draw(CDrawContext* context) override;

    CColor barBackground{0, 0, 0, 255};
    const float* levelSource = nullptr;
    float shownLevel = 0.0f;
    bool horizontal = true;
};
