#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/views/KwGraphBuffer.h"

#include <cstdint>

// Any indexed values a graph can sample: a count and a value at a fractional position.
class KwValueSource
{
  public:
    virtual ~KwValueSource() = default;
    virtual uint32_t count() = 0;
    virtual float valueAt(float position) = 0;
};

// A value source sampled across the buffer's width and plotted on every idle tick while visible, with an
// optional fading border. UI thread.
class KwTableFlexView : public KwControl
{
  public:
    KwTableFlexView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void calcCurve();

    KwGraphBuffer buffer;
    int32_t borderRings = 0;
    uint32_t borderColour = 0;
    KwValueSource* source = nullptr;
};

// A drawing buffer that plots the history of an owner's circular float buffer, the newest values at the right,
// in whole steps of `count` / width values so the picture scrolls without shimmer. Values outside 0..1 (and
// NaN) show as 0. UI thread.
class KwBufferHistory
{
  public:
    KwBufferHistory(const CRect& r, const float* values, const uint32_t* writePosition, uint32_t count);
    virtual ~KwBufferHistory() = default;

    void calcColumns();
    void drawCurve(CDrawContext* context);
    void drawCurveAbove(CDrawContext* context);
    void drawArea(CDrawContext* context);

    KwGraphBuffer buffer;
    const float* values = nullptr;
    const uint32_t* writePosition = nullptr;
    uint32_t count = 0;
};

// The control that hosts a history buffer and plots it once, in its first visible update; the owner clears
// `plotted` to have it plotted again. Plot modes: 0 curve with the fill below, 1 with the fill above, 2 area
// around the centre line, any other value no plot. UI thread.
class KwBufferDrawAutoView : public KwControl
{
  public:
    KwBufferDrawAutoView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                         const float* values, const uint32_t* writePosition, uint32_t count);

    void draw(CDrawContext* context) override;
    void updateView(void* context = nullptr) override;

    KwBufferHistory history;
    uint32_t plotMode = 0;
    bool plotted = false;
};
