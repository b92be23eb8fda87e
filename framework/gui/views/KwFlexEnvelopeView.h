#pragma once

#include "framework/data/KwFlexEnvelope.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwOptionMenu.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class AudioEffect;

// The envelope editor: shows a KwFlexEnvelope as a curve over time and edits it in place with the mouse (drag,
// add and remove points, bend segments at their middle handles, zoom and scroll the time axis, three buttons for
// grid sync, slide mode and the end mode). It owns five child controls (three value displays, a division menu
// and an edit menu) and is their listener. UI thread. The owner sets `envelope`, binds its beat length and
// calls setBounds again before the first draw; the envelope is not owned.
class KwFlexEnvelopeView : public KwControl, public CControlListener
{
  public:
    KwFlexEnvelopeView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwFlexEnvelopeView() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;
    // The children's changes: value edits of the selected point, the grid division and the edit commands.
    void valueChanged(CControl* control) override;

    // Coordinate mapping; truncating toward zero.
    int32_t xToTime(int32_t x) const;
    int32_t timeToX(int32_t t) const;
    float yToLevel(int32_t y) const;
    int32_t levelToY(float level) const;
    // The end-mode button's label: "sustain", "release" or "stop".
    const char* endModeLabel() const;

    // Entries of the two menus: the grid divisions (name, length in whole notes) and the commands.
    struct Division
    {
        const char* name;
        double length;
    };
    static const Division kDivisions[24];
    static const char* const kCommands[7];
    // The highest zoom: a visible span of 2% of the full span.
    static constexpr float kMaxZoom = 0.98f;

    CBitmap* backgroundBitmap = nullptr;
    int32_t lastMouse[2] = {0, 0};
    // The children, owned: the selected point's time, shape and level, the grid division and the commands.
    KwDisplay* timeDisplay = nullptr;
    KwDisplay* shapeDisplay = nullptr;
    KwDisplay* levelDisplay = nullptr;
    KwOptionMenu* divisionMenu = nullptr;
    KwOptionMenu* editMenu = nullptr;
    CRect curveArea;
    CRect zoomBar;
    CRect displayStrip;
    CRect syncButton;
    CRect slideButton;
    CRect endModeButton;
    CColor backgroundColour{140, 140, 140, 140};
    CColor curveColour{40, 40, 40, 40};
    CColor frameColour{40, 40, 40, 40};
    CColor markerColour{40, 140, 140, 40};
    int32_t dragPosition[2] = {0, 0};
    KwFlexEnvelope* envelope = nullptr;
    float zoom = 0.5f;
    float scroll = 0.0f;
    int32_t selected = 1;
    int32_t lineWidth = 1;
    bool draggingCurve = false;
    bool draggingPoint = false;
    bool draggingZoom = false;
    // The display that took the press, while it is dragged.
    KwControl* pressedChild = nullptr;

  private:
    void layoutSidePanel(const CRect& r);
    // The selected point's level as the displays and drags set it: the last point keeps 0 (0.5 with
    // LastLevelHalf).
    float allowedLevel(int32_t i, float level) const;
    void selectPointForDrag(int32_t p, const CPoint& where, const long& buttons, CMouseEventResult& result);
    void runCommand(int32_t index);
    // The plug-in object of the editor that owns the frame; null without one.
    AudioEffect* pluginObject() const;
    bool loadFromDialog();
    bool saveFromDialog();
    void drawCircle(CDrawContext& c, int32_t x, int32_t y);
    // The five children in the order the mouse asks them.
    std::array<KwControl*, 5> children() const
    {
        return {timeDisplay, shapeDisplay, levelDisplay, divisionMenu, editMenu};
    }
    // True while a menu's list is open (the frame's modal view is one of the children or a menu's list).
    bool childIsModal() const;
};
