#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>
#include <string>
#include <vector>

class KwSampleZone;
class KwScrollXY;
class KwScrollbarX;
class KwZoomScrollbarY;

// Where a zone or a drop window lies on the grid of 128 keys (x) by 128 velocities (y, upward). The divisor is
// 127 on both axes, so key 127 and velocity 127 lie just outside the grid.
struct KwKeyGrid
{
    CRect grid;

    int32_t keyLeft(int32_t key) const;
    // Top and bottom of velocity v's row.
    int32_t velocityTop(int32_t v) const;
    int32_t velocityBottom(int32_t v) const;
    // 0 on a grid of width 0.
    int32_t keyAt(int32_t x) const;
    CRect zoneRect(int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const;
};

// Shows and edits how the owner's sample zones lie over the MIDI keys and velocities: a key-striped grid, each
// zone a rectangle with its root key marked, the selected zone with its sample name. A press selects (the last
// zone hit wins), a drag moves, a double click adds a one-key zone; audio files dropped on it become zones spread
// over the keys or over velocity layers, with a preview while they are dragged over it. UI thread only; the
// zones belong to the owner's list.
class KwMappingEditor : public KwControl, public CControlListener
{
  public:
    static constexpr int32_t kMaxFilledZones = 300;

    KwMappingEditor(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool noScrollBars);
    ~KwMappingEditor() override;
    KwMappingEditor(const KwMappingEditor&) = delete;
    KwMappingEditor& operator=(const KwMappingEditor&) = delete;

    void draw(CDrawContext* context) override;
    void setVisible(bool state) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    void updateView(void* context = nullptr) override;
    // UI thread: the scroll widgets (tags 0 to 2).
    void valueChanged(CControl* sender) override;

    void layout(const CRect& r);
    // New zones at the key under point.x, each `newZoneKeySpan` + 1 keys wide; answers 1.
    int32_t addSampleZones(const char* const* paths, int32_t count, int32_t ignored, const CPoint& point,
                           std::vector<KwSampleZone*>* out = nullptr);

    KwKeyGrid keyGrid() const { return KwKeyGrid{gridRect}; }
    // Whether a zone lies on the grid at all (it may have been pushed off by a drag).
    static bool zoneShown(const KwSampleZone& zone);
    // The height fraction of the stored drag point: 0 above the view, 1 below it.
    float dropHeightFraction(int32_t y) const;

    std::vector<KwSampleZone*>* zoneList = nullptr;
    KwSampleZone* selectedZone = nullptr;
    std::vector<std::string> dragNames;
    int32_t dropFirstKey = 0;
    int32_t dropKeySpan = 0;
    int32_t dropLowVelocity = 0;
    int32_t dropHighVelocity = 127;
    CBitmap* zoneBitmap = nullptr;
    CBitmap* selectedZoneBitmap = nullptr;
    KwScrollbarX* horizontalScrollbar = nullptr;
    KwZoomScrollbarY* verticalScrollbar = nullptr;
    KwScrollXY* scrollCorner = nullptr;
    KwControl* extraChild = nullptr;
    CColor backgroundColour{140, 140, 140, 140};
    CColor gridFrameColour{40, 40, 40, 40};
    CRect gridRect;
    CPoint dragPoint;
    CPoint grabOffset;
    float verticalZoom = 0.0f;
    float horizontalZoom = 0.0f;
    float verticalPosition = 0.5f;
    float horizontalPosition = 0.0f;
    int32_t newZoneKeySpan = 0;
    int32_t newZoneRootOffset = 0;
    int32_t dragItemCount = 0;
    bool noScrollBars = false;
    bool showDropPreview = false;
    bool velocityLayerDrop = false;
    int32_t textSize = 16;

  private:
    void drawInto(CDrawContext* context);
    void drawColumnText(CDrawContext* context, const std::string& text, int32_t left, int32_t top, int32_t width);
    void tellListener(float value);
    // The key span of a drop at height fraction f.
    static int32_t spanFor(float f) { return static_cast<int32_t>((1.0f - f) * 24.0f); }
};
