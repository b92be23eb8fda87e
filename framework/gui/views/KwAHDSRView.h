#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/views/KwGraphBuffer.h"

#include <cstdint>

// Any object a graph view may own and delete with itself.
class KwViewOwnedObject
{
  public:
    virtual ~KwViewOwnedObject() = default;
};

// The five-segment envelope columns of the graph views: each of attack, hold, decay and release spans up to a
// fifth of `w` columns, the sustain plateau takes what they leave. `minimumAttack` makes an attack of 0 columns
// one column and closes the curve with a 0 in column w - 1. Writes only inside `columns`.
void kwEnvelopeColumns(std::vector<float>& columns, int32_t w, const float values[5], bool minimumAttack);

// The shape of an attack, hold, decay, sustain, release envelope from five bound floats (normalised 0..1),
// computed on change at the idle tick and plotted on every draw. UI thread.
class KwAHDSRView : public KwControl
{
  public:
    KwAHDSRView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwAHDSRView() override;

    void draw(CDrawContext* context) override;
    // Answers 3 for a press inside the view while shown and bound, else 2.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void calcCurve();

    KwViewOwnedObject* ownedObject = nullptr;
    KwGraphBuffer buffer;
    CPoint pressPoint;
    const float* attack = nullptr;
    const float* hold = nullptr;
    const float* decay = nullptr;
    const float* sustainLevel = nullptr;
    const float* release = nullptr;
    float drawnValues[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// The same envelope over the buffer's width, with a one-column minimum attack and a closing zero, plotted as soon
// as a value changes; drawing only blits. UI thread.
class KwEnvelopeView : public KwControl
{
  public:
    KwEnvelopeView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);

    void draw(CDrawContext* context) override;
    void updateView(void* context = nullptr) override;
    // The buffer follows the new size.
    void setBounds(CRect& r) override;
    void calcCurve();

    KwGraphBuffer buffer;
    float drawnValues[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float* attack = nullptr;
    const float* hold = nullptr;
    const float* decay = nullptr;
    const float* sustainLevel = nullptr;
    const float* release = nullptr;
};
