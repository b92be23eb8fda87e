#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>
#include <string>

class KwPresetDatabase;
class KwPresetBrowserView;
class KwPictureFont;

// The browser's view of the MIDI program list: 128 rows, each the program number and the name of the preset in
// that slot. A record dragged from the result list and dropped on a row fills that slot; dragging one row onto
// another exchanges the two slots; a click selects a slot and tells the listener. UI thread.
class KwPrgChangeList : public KwControl
{
  public:
    using RowPainter = void (*)(CDrawContext* context, const CRect& row, const char* text, int32_t slot, int32_t flags,
                                void* data);
    static constexpr int32_t kSlots = 128;
    static constexpr int32_t kNameOffset = 24;

    KwPrgChangeList(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                    KwPresetDatabase* database, KwPresetBrowserView* browser);
    ~KwPrgChangeList() override;

    // UI thread. "drop": the result list's dragged record was released over the list.
    long notify(CView* sender, const char* message);
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    CCoord getContentHeight() override;
    void updateView(void* context = nullptr) override;

    int32_t rowHeight() const;
    // Rows that fit by the height (R), and the first shown slot.
    int32_t rowsShown() const;
    int32_t firstShownSlot() const;
    // The slot of the row (from the first shown slot down to slot 127, rows going on below the view) whose span
    // holds the point, both ends included; -1 when none.
    int32_t slotAt(const CPoint& where) const;

    RowPainter rowPainter = nullptr;
    void* rowPainterData = nullptr;
    int32_t pressedRow = 0;
    int32_t mouseState = 0;
    KwPresetDatabase* database = nullptr;
    KwPresetBrowserView* browser = nullptr;
    int32_t dragSlot = -1;
    int32_t pressedSlot = -1;
    int32_t downX = 0;
    int32_t downY = 0;
    CBitmap* stripeBitmap = nullptr;
    CBitmap* selectionLeft = nullptr;
    CBitmap* selectionMiddle = nullptr;
    CBitmap* selectionRight = nullptr;
    KwPictureFont* numberFont = nullptr;
    float scrollPosition = 0.0f;
    int32_t selectedSlot = -1;
    int32_t hoverSlot = -1;

  private:
    // The scroll position that shows `first` at the top: first / (128 - H / rh), held in 0..1.
    float scrollFor(int32_t first) const;
    void recordUndo();
};
