#pragma once

#include "framework/gui/KwControl.h"

#include <array>
#include <cstdint>
#include <vector>

class KwBufferAlpha;

// Arc-shaped line objects drawn into a pixel buffer the view holds but does not own. End points, sag and colour
// live in owner-bound float arrays (x in pixel columns, y in pixels up from the bottom, colour bytes 0..255);
// the view redraws only when the geometry changes, and keeps a coarse hit grid naming the last object drawn
// through each cell so it can tell the owner which object lies under the mouse. UI thread.
class KwAlphaObjectView : public KwControl
{
  public:
    using KwControl::KwControl;
    ~KwAlphaObjectView() override;

    enum Array
    {
        kX0 = 0,
        kY0,
        kX1,
        kY1,
        kBend,
        kRed,
        kGreen,
        kBlue,
        kArrayCount
    };

    void bindObjects(const float* x0, const float* y0, const float* x1, const float* y1, const float* bend,
                     uint32_t count, const float* red, const float* green, const float* blue);
    void freeObjectCopies();
    // Sized from the view at the time of the call; 0 means no grid.
    void setGridCell(uint32_t cell);
    void freeGrid();
    // The object index in the cell under (x, y) (y up from the bottom), or -1.0 outside the view or without a
    // grid.
    float objectIndexAt(int32_t x, int32_t y) const;
    bool objectsChanged() const;
    void snapshotObjects();
    // UI thread, on the idle tick.
    void updateObjects();
    void drawHitGrid(CDrawContext* context);
    // Puts the buffer's picture at the view's rectangle, blended over what is there by its own alpha.
    void draw(CDrawContext* context) override;

    KwBufferAlpha* buffer = nullptr;
    std::vector<std::vector<float>> hitGrid;
    uint32_t gridCell = 0;
    const float* mouseXSource = nullptr;
    const float* mouseYSource = nullptr;
    float* hoverTarget = nullptr;
    std::array<const float*, kArrayCount> sources{};
    std::array<std::vector<float>, kArrayCount> copies;
    uint32_t objectCount = 0;

  private:
    void markCell(int32_t column, int32_t row, float index);
    // The curve of one object, one entry per view column and one spare; sized at binding.
    std::vector<float> curve;
};
