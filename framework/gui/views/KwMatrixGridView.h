#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwDataMatrixPolyFloat;

// A state matrix as a grid of film-strip frames, edited by the mouse in the matrix's own edit mode: paint, move a
// value around, step and fill whole rows or columns, or step and move. Grid columns are the matrix's steps, grid
// rows the values of a step. UI thread.
class KwMatrixGridView : public KwControl
{
  public:
    // The matrix's edit and draw modes.
    static constexpr int64_t kPaint = 0;
    static constexpr int64_t kMove = 1;
    static constexpr int64_t kStepAndFill = 2;
    static constexpr int64_t kStepAndMove = 3;
    static constexpr int64_t kDrawPlain = 0;
    static constexpr int64_t kDrawTransparent = 1;
    static constexpr int64_t kDrawAlphaBlend = 2;

    KwMatrixGridView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwMatrixGridView() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    // Ends the press that the moves edit with.
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;

    // The grid column (row) under a coordinate, limited to the grid.
    uint64_t columnAt(CCoord x) const;
    uint64_t rowAt(CCoord y) const;
    uint64_t gridColumns() const;
    uint64_t gridRows() const;
    // The matrix keeps its edit and draw modes in its first two reserved words.
    int64_t editMode() const;
    int64_t drawMode() const;

    CBitmap* bitmap = nullptr;
    int32_t pressPoint[2] = {0, 0};
    KwDataMatrixPolyFloat* matrix = nullptr;
    uint32_t paintValue = 0;
    uint64_t dragColumn = 0;
    uint64_t dragRow = 0;
    int32_t pressed = 0;
    int32_t skipZero = 0;

  private:
    void setWholeRow(uint64_t row, uint32_t v);
    void setWholeColumn(uint64_t column, uint32_t v);
};
