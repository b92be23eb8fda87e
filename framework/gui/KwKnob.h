#pragma once

#include "framework/core/KwShared.h"
#include "framework/gui/KwControl.h"

#include <cstdint>

class CBitmap;
class KwKnob;

// Told of every change of a knob's edit flag, ahead of the value change that follows it, so that an owner applying
// values elsewhere can apply the flag in the same order.
class KwEditFlagListener
{
  public:
    virtual void editFlagChanged(KwKnob* knob, float held) = 0;

  protected:
    ~KwEditFlagListener() = default;
};

// The rotary knob and slider: a normalised value shown as a frame of a film strip (or a handle moved along a
// track), edited by relative drag, absolute slider click, wheel, control-click or double-click reset, with a
// shared context menu on the right button. UI thread.
class KwKnob : public KwControl
{
  public:
    KwKnob(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* strip,
           long frameHeight, long frameCount, float dragSensitivity);
    ~KwKnob() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    CRect& getBoundsWithAttached(CRect& r) override;
    void updateView(void* context = nullptr) override;
    void resize(CRect r) override;
    void setContextMenu(KwOptionMenu* menu) override;

    // The value in use: the bound float mapped through its range, else the control value.
    float displayedValue() const;
    // The strip frame of a value: min(trunc(n v), n - 1) with rounded frames, else trunc((n - 1) v); always kept
    // inside the strip, so a bound float outside its range shows an end frame.
    int32_t frameIndexFor(float v) const;
    // The plain fader look.
    void drawBar(CDrawContext* context);

    int32_t dragPoint[2] = {0, 0};
    KwOptionMenu* contextMenu = nullptr;
    CBitmap* stripBitmap;
    CBitmap* underlayBitmap = nullptr;
    CBitmap* indicatorBitmap = nullptr;
    const KwShared<float>* boundValue = nullptr;
    float* indicatorValue = nullptr;
    KwShared<float>* editFlag = nullptr;
    KwEditFlagListener* editFlagListener = nullptr;
    int32_t wheelHoldTime = 0;
    int64_t editFlagReleaseAt = -1;
    int32_t frameHeight;
    int32_t frameCount;
    int32_t orientation = 0;
    int32_t indicatorDrawMode = 0;
    int32_t indicatorAlpha = 0;
    float lastIndicatorValue = 0.0f;
    float valueMax = 1.0f;
    float valueMin = 0.0f;
    float dragSensitivity;
    int32_t knobStyle = 0;
    int32_t menuOwnerTag = -1;
    int32_t dragAxis = 0;
    int32_t drawMode = 0;
    bool dragging = false;
    bool springBack = false;
    bool invisibleLook = false;
    bool roundFrames = false;
    bool menuAtClick = true;
    bool horizontalStrip = false;
    bool relativeDrag = false;
    // The kit's transparency flag.
    bool transparent = false;
    // The plug-in float that hides the indicator while it is missing or equals 1.0.
    const float* overlaySuppression = nullptr;

  private:
    bool jumpsToClicks() const { return knobStyle != 0 && !relativeDrag; }
    float positionValue(const CPoint& where) const;
    void notify();
    void storeEditFlag(float held);
    void paint(CDrawContext* context, const CRect& clip, bool clipped);
};
