#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwListLine;
class KwListLineView;

// The chooser a list-line view opens over a step: its background bitmap gives its size and shows the states as
// `valueCount` equal bands from the top. A press picks the band under it for the edited step, tells the view and
// closes the chooser. UI thread.
class KwStepPopup : public KwControl
{
  public:
    KwStepPopup(CBitmap* picture, KwControlFrame* frame);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

    KwListLine* line = nullptr;
    KwListLineView* owner = nullptr;
    int64_t editedStep = -1;
    int32_t selection = -1;
};

// One row of a list line as bitmap buttons: clicks, the wheel, a vertical drag that changes a state continuously,
// a drag that paints, and a chooser that opens over a step. The owner sets every member. UI thread.
class KwListLineView : public KwControl
{
  public:
    // `editMode`.
    static constexpr int32_t kClickOpensPopup = 0;
    static constexpr int32_t kVerticalDrag = 1;
    static constexpr int32_t kDragOrPopup = 2;
    // `dragState`.
    static constexpr int32_t kUndecided = 0;
    static constexpr int32_t kPainting = 1;
    static constexpr int32_t kVertical = 2;

    KwListLineView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwListLineView() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    void setContextMenu(KwOptionMenu* menu) override { contextMenu = menu; }

    // Places the chooser over step k for the point and shows it; `fromRelease` keeps it inside the frame's
    // height.
    void openPopup(uint64_t k, const CPoint& where, bool fromRelease);
    float stateAt(uint64_t k) const;
    int64_t stepAt(const CPoint& where) const;
    // The step the line marks as its position (the line keeps it before its current row).
    int64_t highlightStep() const;

    KwOptionMenu* contextMenu = nullptr;
    KwListLine* line = nullptr;
    KwStepPopup* popup = nullptr;
    int32_t lastX = 0;
    int32_t lastY = 0;
    CBitmap* bitmap = nullptr;
    CBitmap* highlightBitmap = nullptr;
    uint64_t pressedStep = 0;
    float dragValue = 0.0f;
    int32_t popupOffsetY = 0;
    int32_t popupOffsetX = 0;
    int32_t popupAlign = 0;
    int32_t editMode = kClickOpensPopup;
    int32_t dragState = kUndecided;
    int32_t dragThreshold = 4;
    float dragSensitivity = 0.01f;
    uint8_t pressed = 0;
    uint8_t zeroHidden = 0;
    uint8_t popupOpen = 0;
    uint8_t popupPending = 0;

  private:
    void setState(uint64_t k, float v);
    // State = trunc((valueCount - 1) x dragValue + 0.5) for the pressed step.
    void applyDragValue();
    bool popupReady() const;
};
