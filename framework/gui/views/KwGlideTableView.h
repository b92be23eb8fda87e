#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwGlideTable;
class CBitmap;

// One row of a glide table: the step levels as a white staircase in the value area (a step with glide set slides
// to the next step's level) and a strip below it that marks the glide flags. Clicks and drags in the value area
// set levels, in the strip they set or clear flags; shift with the right button in the strip opens the shared
// context menu for the step. The view follows the table's current row for drawing and editing alike. UI thread.
class KwGlideTableView : public KwControl
{
  public:
    using KwControl::KwControl;

    // UI thread.
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    void setContextMenu(KwOptionMenu* menu) override { contextMenu = menu; }

    // The step whose column holds x (on a shared edge the lower step), -1 when none.
    int64_t stepAt(CCoord x) const;
    // Pixel width of one step: (right - left) / steps, 0 without steps.
    int32_t stepWidth() const;
    // The level a press at y gives: 1 at the top and above, 0 at the value area's bottom and below.
    float levelAt(CCoord y) const;

    KwOptionMenu* contextMenu = nullptr;
    KwGlideTable* glideTable = nullptr;
    CBitmap* stripBitmap = nullptr;
    CBitmap* segmentBitmap = nullptr;
    int32_t valueAreaHeight = 0;
    uint64_t lastStep = 0;
    float paintValue = 0.0f;
    uint8_t flagsChanged = 0;
    uint8_t dragging = 0;
    uint8_t paintingFlags = 0;
    uint8_t valueDrag = 0;

  private:
    uint64_t stepCount() const;
    float level(uint64_t step) const;
    uint64_t flag(uint64_t step) const;
    void setLevel(uint64_t step, float v);
    void setFlag(uint64_t step, uint64_t f);
    // The screen row of a level inside the value area.
    CCoord levelRow(float v) const;
};
