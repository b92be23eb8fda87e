#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwChunkableClass;

// A selector of equally sized cells at an origin inside the control: a press on a cell makes its index
// (row x columns + column) the value and tells the parent, optionally after an undo step; the cell under the mouse
// is tracked on idle updates. UI thread.
class KwCellGridView : public KwControl
{
  public:
    KwCellGridView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwCellGridView() override;

    // Fills the selected cell in fillColor and outlines the hovered one in fontColor, over the background bitmap.
    void draw(CDrawContext* context) override;
    // A press is `press`: with undo.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;

    // The point relative to the mouseable rectangle; every cell that holds it (edges included) becomes the value
    // in index order, each after an undo step. Answers 1.
    int32_t press(const CPoint& where);
    // The point relative to the view, without undo steps. Answers 1.
    int32_t plainPress(const CPoint& where);
    void trackHover();

    // The cell rectangle of index i, relative to the origin's frame (the smaller to the larger end).
    CRect cellRect(uint64_t i) const;
    bool cellHolds(uint64_t i, int64_t lx, int64_t ly) const;

    uint64_t columns = 0;
    uint64_t rows = 0;
    int64_t originX = 0;
    int64_t originY = 0;
    uint32_t hoverCell = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    CControlListener* parent = nullptr;
    KwChunkableClass* undoObject = nullptr;

  private:
    void select(uint64_t i, bool withUndo);
};
