#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwBtnLine;

// The step under a point of a row of `stepCount` steps across the mouseable rectangle: step k spans
// left + k x cw to that + cw (cw = width div stepCount) over the rectangle's height, edges included; the first
// step that holds the point, or -1 (also for a line without steps).
int64_t stepUnderPoint(const CRect& mouseable, uint64_t stepCount, const CPoint& where);

// One row of a button line as a row of bitmap buttons, one per step, each state choosing a frame of a film strip:
// click to step a state (two-state lines toggle on the press), right-click to clear, drag to paint the pressed
// state, an exclusive mode with one step on, the wheel, and a shift + right-click context menu. Any control it
// listens to makes it redraw. UI thread.
class KwBtnLineView : public KwControl, public CControlListener
{
  public:
    KwBtnLineView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwBtnLineView() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    // UI thread, each idle tick: redraws when the line's highlighted step or current row moved.
    void updateView(void* context = nullptr) override;
    void setContextMenu(KwOptionMenu* menu) override { contextMenu = menu; }
    // UI thread: a control this view listens to changed.
    void valueChanged(CControl* control) override;

    // The state of step k of the shown row (0 outside the row).
    float stateAt(uint64_t k) const;
    int64_t stepAt(const CPoint& where) const;

    KwOptionMenu* contextMenu = nullptr;
    KwBtnLine* line = nullptr;
    CBitmap* bitmap = nullptr;
    CBitmap* highlightBitmap = nullptr;
    uint64_t drawnHighlightStep = 0;
    uint64_t drawnRow = 0;
    uint64_t anchorStep = 0;
    float paintValue = 0.0f;
    int32_t radioMode = 0;
    uint8_t movedWhilePressed = 0;
    uint8_t dragging = 0;
    uint8_t toggledOnPress = 0;
    uint8_t notifyListener = 0;
    uint8_t zeroHasFrame = 0;

  private:
    void setState(uint64_t k, float v);
    // Exclusive toggle: every step 0, k the opposite of its former whole state.
    void toggleExclusive(uint64_t k);
    void stepDown(uint64_t k);
    void tellListener();
};

// The frame of a film strip that a state shows: its whole part, less 1 when state 0 has no frame; -1 or less
// draws nothing. A NaN state draws nothing.
int32_t frameForState(float state, bool zeroHasNoFrame);
// Draws a row of states as film-strip frames, one bitmap width apart from the view's left edge.
void drawStepButtons(CDrawContext* context, const CRect& view, CBitmap* bitmap, CBitmap* highlightBitmap,
                     int64_t highlightStep, const float* states, uint64_t count, bool zeroHasNoFrame);
// The context-menu request of the step views: the owner pair (tag, step), kind 2, at the press point, beside the
// rectangle from the press x to the view's right edge over the view's height.
void openStepContextMenu(KwOptionMenu* menu, const CRect& view, long tag, const CPoint& where, uint64_t step);
