#pragma once

#include "framework/gui/KwBufferDraw.h"
#include "framework/gui/KwControl.h"

#include <cstdint>
#include <string>
#include <vector>

class KwTable;
class KwOptionMenu;

// The step-table widget: one KwTable shown as a strip of bars or as a curve, drawn with the mouse and the wheel,
// followed on the GUI's idle tick. The table's flag bits choose what appears (curve, gaps and beat grid, ruler,
// loop-range bar, grid lines, stems, bipolar bars, toggle clicks, integer steps, highlight of the playing step,
// buffered curve, connectors ...). UI thread only: the audio engine reads and its owner may resize the same table;
// the table's in-use bit (set here for one read or write) and busy bit (set by a rebuild) are the handshake, and
// this view gives up at once on a busy table.
class KwTableView : public KwControl, public CControlListener
{
  public:
    // Table flag bits the view reads.
    static constexpr uint32_t kBusy = 0x1;
    static constexpr uint32_t kInUse = 0x2;
    static constexpr uint32_t kCurve = 0x8;
    static constexpr uint32_t kGaps = 0x10;
    static constexpr uint32_t kRelayout = 0x20;
    static constexpr uint32_t kRuler = 0x40;
    static constexpr uint32_t kRangeBar = 0x80;
    static constexpr uint32_t kGridLines = 0x100;
    static constexpr uint32_t kStems = 0x200;
    static constexpr uint32_t kBipolar = 0x400;
    static constexpr uint32_t kToggle = 0x800;
    static constexpr uint32_t kHeaderLine = 0x4000;
    static constexpr uint32_t kInteger = 0x8000;
    static constexpr uint32_t kDotted = 0x10000;
    static constexpr uint32_t kEditable = 0x20000;
    static constexpr uint32_t kHighlight = 0x40000;
    static constexpr uint32_t kBuffered = 0x100000;
    static constexpr uint32_t kNoBackground = 0x200000;
    static constexpr uint32_t kBarTransparency = 0x400000;
    static constexpr uint32_t kWatchChanges = 0x800000;
    static constexpr uint32_t kConnectors = 0x1000000;

    // Listener command tags.
    static constexpr long kCopyTag = 10058;
    static constexpr long kPasteTag = 10059;
    static constexpr long kRandomiseTag = 10060;
    static constexpr long kResetTag = 10061;

    // One label of the ruler.
    struct RulerLabel
    {
        CRect rect;
        std::string text;
        CColor colour;
    };

    KwTableView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool marker);
    ~KwTableView() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using CView::onWheel;
    // UI thread: every idle tick of the frame (null context) and the first paint.
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;
    void setContextMenu(KwOptionMenu* menu) override;
    virtual void setTable(KwTable* t);
    // UI thread: the command controls' listener entry.
    void valueChanged(CControl* control) override;

    // Marks the table in use; false (and no mark) without a table or when it is busy.
    bool acquireTable();
    void releaseTable();
    // Fills the buffer's columns from the table and renders them.
    void renderCurveBuffer();
    // The step position under x (callers truncate it) and the value under y (0 .. 1).
    float stepAtX(int32_t x);
    float valueAtY(int32_t y);
    // The ruler's labels as drawn, left to right; none without beats.
    std::vector<RulerLabel> rulerLabels() const;
    // The x positions of the beat grid's lines; none without beats.
    std::vector<int32_t> beatGridLines() const;
    // The step highlighted as playing: the whole step the table's position lies in, -1 for none.
    int64_t playingStep() const;

    KwTable* table = nullptr;
    KwTable* snapshot = nullptr;
    KwBufferDraw buffer;
    const float* rampSource = nullptr;
    float cachedRamp = 0.0f;
    int64_t cachedRow = 0;
    std::vector<float> stepCopy;
    // Entries of 8 bytes whose first 32-bit integer is a height in pixels, indexed by value - minimum.
    const int64_t* levelTable = nullptr;
    uint64_t levelCount = 0;
    KwOptionMenu* contextMenu = nullptr;
    KwControl* children[4] = {nullptr, nullptr, nullptr, nullptr};
    CRect plotRect{0, 0, 0, 0};
    CRect rulerRect{0, 0, 0, 0};
    CRect headerRect{0, 0, 0, 0};
    CRect rangeRect{0, 0, 0, 0};
    CPoint lastMouse{0, 0};
    CPoint trackedMouse{0, 0};
    CColor backgroundColor{140, 140, 140, 140};
    CColor currentColor{40, 40, 40, 40};
    CColor gridColor{40, 40, 40, 40};
    CColor stepColor{40, 40, 40, 40};
    CColor connectorColor{140, 254, 140, 140};
    CBitmap* backgroundBitmap = nullptr;
    CBitmap* barBitmap = nullptr;
    CBitmap* stepBitmap = nullptr;
    CBitmap* currentStepBitmap = nullptr;
    KwTable* overlay = nullptr;
    float* editIndicator = nullptr;
    float zoomY = 0.0f;
    float zoomX = 0.0f;
    float offsetY = 0.5f;
    float scrollX = 0.0f;
    float cachedStepPosition = 0.0f;
    float anchorValue = 0.0f;
    float dragValue = 0.0f;
    int32_t rangeAnchor = 0;
    uint64_t anchorStep = 0;
    int32_t frameCount = 16;
    bool inRangeBar = false;
    bool showZeroLine = false;
    bool showDefaultLine = false;
    bool showHeader = false;
    bool layoutMarker = true;
    bool dragRangeStart = false;
    bool dragRangeMove = false;
    bool dragRangeEnd = false;
    bool dragging = false;
    bool updatePending = true;
    bool fineMode = false;
    bool offsetMode = false;
    bool lineMode = false;
    bool horizontalStrip = false;
    // Strip frames drawn leaving out the transparent colour.
    bool transparentStrip = false;

  private:
    struct Zoom
    {
        float k;    // vertical scale
        float o;    // vertical offset in pixels
        uint64_t v; // visible steps
        float p0;   // first visible position
        float d;    // steps per pixel column
    };
    Zoom zoom(uint64_t n) const;
    void markDirty() { setDirty(true); }
    void reRender();
    void drawStrip(CDrawContext* context, uint64_t n);
    void drawVector(CDrawContext* context, uint64_t n);
    void drawBars(CDrawContext* context, uint64_t n);
    void randomise();
    void growStepCopy(uint64_t n);
};
