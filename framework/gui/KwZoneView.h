#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>
#include <functional>

class KwZone;
class KwZoneHandlerInterface;

// One lane of the step sequencer: the zones of a zone handler (inclusive step ranges) drawn as runs of bitmap
// tiles, one tile per step, and edited with the mouse (create, delete, move, resize an end, push the boundary
// shared with a neighbour). A blocked move shows a translucent ghost at its target; a drop message previews and
// then creates a zone of a given type. UI thread only. Host threads save and load the same zones: the view holds
// the zone registry's lock (lockZoneHandlerRegistry) while it draws or uses a zone, and a dragged zone that a
// load removed meanwhile ends the drag.
class KwZoneView : public KwControl, public CControlListener
{
  public:
    // The drop message id of handleMessage.
    static constexpr long kDropMessage = 2000;
    // Command tags answered as a listener.
    static constexpr long kClearPatternTag = 10064;
    static constexpr long kCopyPatternsTag = 10066;
    static constexpr long kPastePatternsTag = 10067;
    // Rows of one set of tile pieces in the strip: single, first, inner, last.
    static constexpr int32_t kPiecesPerSet = 4;

    using ZoneDrawHook = std::function<void(CDrawContext*, KwZone*)>;
    using ZoneDecorationHook = std::function<void(CDrawContext*, KwZone*, const CRect&, int32_t, int32_t)>;

    KwZoneView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
               KwZoneHandlerInterface* handler);
    ~KwZoneView() override;

    // UI thread. The editor's configuration, in one call.
    void setup(int32_t steps, float* scroll, CBitmap* bitmap, bool canDelete, bool multi, int32_t zoneType, bool push,
               CColor gradientFrom, CColor gradientTo, bool outline, CColor outlineColor, int32_t limit, int32_t alpha);

    // UI thread.
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    // UI thread. The drop message (id 2000): value is a zone type, where a frame position; 1 handled, 0 not.
    long handleMessage(void* sender, int32_t value, long id, const CPoint& where, bool commit);
    using KwControl::handleMessage;
    // UI thread, every idle tick of the frame.
    void updateView(void* context = nullptr) override;
    // UI thread: the command controls' listener entry.
    void valueChanged(CControl* control) override;

    // Under the zone lock: whether the handler's list still holds the zone.
    bool holdsZone(const KwZone* zone);
    // Under the zone lock: the zone part of a press at shown step i (-1: beside the steps); tell is set when the
    // listener is to hear of it.
    CMouseEventResult pressZones(const CPoint& where, long buttons, int32_t i, bool& tell);

    // The first shown step (the scroll offset, truncated) and the width of one step in pixels.
    int32_t firstShownStep() const;
    float stepWidth() const;
    // The shown step (0 .. stepCount - 1) whose columns hold x and whose rows, top to bottom inclusive, hold y;
    // -1 when none.
    int32_t shownStepAt(const CPoint& where, CCoord top, CCoord bottom) const;
    // The strip row of a tile; -1 when the strip has no such row.
    int32_t tileRow(int32_t zoneIndex, int32_t piece) const;

    ZoneDrawHook zoneDrawHook;
    ZoneDecorationHook zoneDecorationHook;
    KwZone* dragZone = nullptr;
    KwZoneHandlerInterface* zoneHandler = nullptr;
    KwControl* stepPopup = nullptr;
    CBitmap* laneBitmap = nullptr;
    CColor gradientStart{0, 255, 0, 255};
    CColor gradientEnd{255, 255, 0, 255};
    CColor outlineColour{255, 0, 0, 255};
    float* scrollOffset = nullptr;
    int32_t dragStep = 0;
    int32_t grabOffset = 0;
    int32_t dropStart = -1;
    int32_t dropEnd = -1;
    int32_t dropType = 0;
    int32_t stepCount = 48;
    int32_t newZoneType = 0;
    int32_t moveLimit = 128;
    int32_t moveMinimum = 0;
    int64_t shownPattern = 0;
    int32_t bitmapAlpha = 0;
    bool allowDelete = true;
    bool multiZone = true;
    bool moveMode = false;
    bool grabLeft = false;
    bool pushNeighbours = false;
    bool alwaysPush = false;
    bool outlineZones = true;
    bool doubleClickDeletes = true;

  private:
    CMouseEventResult startDrag(KwZone* zone, int32_t step, long buttons);
    void tellListener(float value);
    void clearDropPreview();
    void drawTiles(CDrawContext* context, KwZone* zone, int32_t index, const CRect& r, int32_t s, int32_t e,
                   int32_t first, float w);
    // Resizes; false when the change is refused.
    bool resizeStart(int32_t p, int32_t s, int32_t e);
    bool resizeEnd(int32_t p, int32_t s, int32_t e);
};
