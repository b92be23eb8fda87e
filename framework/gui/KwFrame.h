#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/KwControlFrame.h"
#include "platform/vstgui/CFrame.h"

#include <memory>
#include <unordered_set>

class KwFrameOwner;
class KwSystemInfo;

// The editor's top-level view: the kit's frame with one modal slot, a millisecond clock for hover timing, a top
// layer below which later views are inserted, and its own routing of drawing, mouse, wheel and focus events.
// While a view is modal, mouse events go to it first and its modal kind decides when a click outside closes it
// or falls through to the views below. UI thread only.
class KwFrame : public CFrame, public KwControlFrame
{
  public:
    KwFrame(const CRect& size, HWND window, KwFrameOwner* owner = nullptr);
    ~KwFrame() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    void looseFocus() override;
    bool addView(CView* view) override;
    CView* getViewAt(const CPoint& where, bool deep = false) const override;
    void idle() override;
    // Zoom shortcuts ahead of the kit's routing: Ctrl (or Command alone) with VKEY_ADD or VKEY_SUBTRACT steps
    // the factor while zooming is enabled, with VKEY_NUMPAD0 or '0' asks for 100 %; each counts as handled.
    long onKeyDown(VstKeyCode& key) override;
    // Frame rectangles are mapped to window pixels by the zoom's paint mode.
    void invalidRect(const CRect& r) override;
    // The cursor in frame pixels: window pixels times the zoom's inverse factor, truncated.
    bool getCurrentLocation(CPoint& where) override;

    // The offscreen context of the frame's own size that painting draws into, made (black) on first use.
    COffscreenContext* getBackBuffer();
    void setSystemWindow(HWND w) { window = w; }
    void setOpenFlag(bool state) { openFlag = state; }

    KwSystemInfo* getSystemInfo() const override;
    KwFrameOwner* getOwner() const override { return owner; }
    // Gives the window the owner's zoomed size (without moving it) and repaints the whole frame.
    void resizeToZoom();

    // The modal slot and its chain of displaced views (each one's previousModal). Making a view modal that is
    // already in the chain first takes it out, so the chain never loops; a view that leaves the chain (closed
    // out of turn or destroyed) is unlinked, so no link points at it.
    KwControl* getModalView() const override { return modalView; }
    void setModalView(KwControl* view) override { modalView = view; }
    bool isInModalChain(const KwControl* view) const override;
    void unlinkFromModalChain(KwControl* view) override;
    // Number of views in the chain, the modal view included.
    int32_t modalChainLength() const;

    // Every control made for this frame is known to it, so the frame can tell those that outlive it.
    void registerControl(KwControl* control) override;
    void unregisterControl(KwControl* control) override;

    // Appends the view at the end of the child list (topmost), above the top layer.
    void appendOnTop(CView* view) override;
    // Refreshes the clock from the system time.
    void updateClock();
    // Asks the next idle pass to redraw the whole frame.
    void requestRedraw() override { fullRedrawRequested = true; }

    // What its controls ask of it (KwControlFrame).
    CFrame* kitFrame() override { return this; }
    int32_t redrawCount() const override { return redrawCounter; }
    int64_t clockNow() const override { return frameClock; }
    int32_t showDelay() const override { return hoverShowDelay; }
    int32_t hideDelay() const override { return hoverHideDelay; }
    bool hoverShowSuppressed() const override { return suppressHoverShow; }
    const CFontDesc* controlFont() const override { return &defaultFont; }
    int32_t controlFontSize() const override { return fontSize; }
    CBitmap* shadowBitmap() const override { return shadowPixel; }
    bool isTextEntryActive() const override { return textEntryActive; }
    void setTextEntryActive(bool state) override { textEntryActive = state; }
    CCoord extraHeight() const override;

    int64_t frameClock = 0;
    KwControl* modalView = nullptr;
    CView* topLayerView = nullptr;
    CBitmap* shadowPixel = nullptr;
    int32_t fontSize = 10;
    int32_t hoverShowDelay = 2;
    int32_t hoverHideDelay = 5;
    int32_t clickPassedModal = 0;
    bool fullRedrawRequested = false;
    // While set, entering a control does not arm its show clock.
    bool suppressHoverShow = false;
    // While set, the idle pass updates the modal view only.
    bool modalOnlyIdle = false;
    bool hoverOff = false;
    // Set while a text field has the keyboard focus.
    bool textEntryActive = false;
    int32_t redrawCounter = 0;
    CFontDesc defaultFont{"Arial", 12};

  private:
    // The kit's routing of a mouse-down, past the modal view.
    CMouseEventResult routeMouseDown(CPoint& where, const long& buttons);
    static CView* findChildInContainer(KwControl* container, const CPoint& where);

    KwFrameOwner* owner;
    std::unordered_set<KwControl*> controls;
    std::unique_ptr<COffscreenContext> backBuffer;
};
