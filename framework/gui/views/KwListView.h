#pragma once

#include "framework/gui/KwViewContainer.h"

#include <cstdint>
#include <string>
#include <vector>

class KwListView;
class KwScrollbarX;

// What a row control tells its observer: "onMouseDown", "onMouseUp" and "onMouseMoved", with the control as
// sender. UI thread.
class KwListObserver
{
  public:
    virtual ~KwListObserver() = default;
    virtual void notify(CBaseObject* sender, const char* message) = 0;
};

// The rows of a list view: the rows that fit its height from a scroll position between 0 and 1, selection by
// click, scrolling by drag, wheel and flick. Its value is the absolute index of the last selected row. UI thread.
class KwListViewDetail : public KwControl
{
  public:
    // Draws one row: context, row rectangle, text, row index, state word, rowDrawerData.
    using RowDrawer = void (*)(CDrawContext* context, const CRect& rect, const char* text, int64_t row, int32_t* state,
                               void* data);

    // `flags` bits.
    static constexpr uint32_t kDragScrolls = 1;
    static constexpr uint32_t kDragging = 2;
    static constexpr uint32_t kSelectOnPress = 4;
    static constexpr uint32_t kPressed = 8;
    static constexpr uint32_t kOwnOrigin = 16;
    static constexpr uint32_t kVisibleRowsOnly = 32;
    static constexpr uint32_t kTrackHover = 128;
    static constexpr uint32_t kFlick = 256;

    // The state word a rowDrawer gets: first drawn row, last row, a row past the list, the hovered row.
    static constexpr int32_t kRowFirst = 1;
    static constexpr int32_t kRowLast = 2;
    static constexpr int32_t kRowEmpty = 4;
    static constexpr int32_t kRowHover = 8;

    static constexpr uint64_t kRowHeight = 16;
    static constexpr float kMaxVelocity = 500.0f;

    KwListViewDetail(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwListViewDetail() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    // Number of rows x rowHeight.
    CCoord getContentHeight() override;
    // UI thread, each idle tick: hover tracking (bit 128) and the flick (bit 256).
    void updateView(void* context = nullptr) override;

    // 0 while the rows fit, else trunc(position x (rows - visibleRows)).
    uint64_t firstVisibleRow(float position) const;
    // The position whose first visible row is `row`; 0 while the rows fit.
    float positionForRow(uint64_t row) const;
    uint64_t rowTotal() const { return rows.size(); }

    uint64_t rowHeight = kRowHeight;
    uint64_t visibleRows;
    int32_t pressedRow = -1;
    int32_t movedRow = -1;
    KwListObserver* observer = nullptr;
    RowDrawer rowDrawer = nullptr;
    void* rowDrawerData = nullptr;
    std::vector<std::string> rows;
    float scrollPosition = 0.0f;
    KwListView* owner = nullptr;
    int32_t hoverRow = -1;
    uint32_t flags = kDragScrolls;
    int64_t lastMoveTime = 0;
    int64_t pressTime = 0;
    int32_t lastY = 0;
    int32_t pressX = 0;
    float velocity = 0.0f;
    float velocityScale = 1.0f;
    uint8_t rightButton = 0;

  private:
    // rowHeight as a divisor: a row height of 0 counts as 1 pixel.
    int64_t rowPitch() const { return rowHeight > 0 ? static_cast<int64_t>(rowHeight) : 1; }
    int32_t rowAtY(int32_t y) const;
    bool insideMouseable(const CPoint& p) const { return mouseableArea.pointInsideInclusive(p); }
    bool rowsFit() const;
    void scrolled();
    void tell(const char* message);
};

// A scrolling list of text rows: a container of the row control (tag 0) and optionally a vertical scroll bar
// (tag 1), painted through an offscreen image that is refreshed only when something changed. A selection reaches
// the list view's listener with the list view as the control; `selectedRow` and `previousRow` tell which. UI
// thread.
class KwListView : public KwViewContainer, public CControlListener
{
  public:
    KwListView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, bool withoutScrollbar,
               int32_t scrollbarWidth);
    ~KwListView() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    void updateView(void* context = nullptr) override;
    void resize(CRect r) override;
    // UI thread: a change of the row control (tag 0) or of the scroll bar (tag 1).
    void valueChanged(CControl* control) override;

    // The row control and the scroll bar with its track, in list-view coordinates when the row control draws
    // relative to its origin.
    void drawContent(CDrawContext* context);

    int32_t selectedRow = -1;
    int32_t previousRow = -1;
    KwListViewDetail* detail = nullptr;
    KwScrollbarX* scrollbar = nullptr;
    COffscreenContext* offscreenImage = nullptr; // owned
    CBitmap* trackBitmap = nullptr;
    CBitmap* trackTopBitmap = nullptr;
    CBitmap* trackMiddleBitmap = nullptr;
    CBitmap* trackBottomBitmap = nullptr;
    uint32_t trackWidth = 0;
    uint8_t needsRedraw = 1;
    uint8_t useOffscreen = 1;

  private:
    // Brings the offscreen image up to date (when needed) and copies `area` of it to the screen.
    void paint(CDrawContext* context, const CRect& area);
    void drawTrack(CDrawContext* context, CCoord x, CCoord h);
};
