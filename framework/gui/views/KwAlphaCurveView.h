#pragma once

#include "framework/gui/KwControl.h"

#include <cstdint>

class KwBufferAlpha;

// Turns an owner's array of values into the per-column curve of a pixel buffer it holds but does not own,
// resampled to the picture's width and scaled to its height; exactly 1.0 in `bipolar` centres a curve of the
// view's own width on the middle row. The owner renders the buffer afterwards. UI thread.
class KwAlphaCurveView : public KwControl
{
  public:
    using KwControl::KwControl;

    // Nothing without a source, a buffer or a value; only the buffer's columns are written.
    void loadCurveValues();
    // Puts the buffer's picture at the view's rectangle, blended over what is there by its own alpha.
    void draw(CDrawContext* context) override;

    KwBufferAlpha* buffer = nullptr;
    const float* valueSource = nullptr;
    uint32_t valueCount = 0;
    float gain = 1.0f;
    float bipolar = 0.0f;
};
