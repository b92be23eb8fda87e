#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/views/KwGraphBuffer.h"

#include <cstdint>

// A low-frequency oscillator's wave (0 sine, 1 square, 2 falling saw, 3 triangle, 4 sixteen random steps) over
// the buffer's width, as an area around the centre line; the bound density (0..1) sets how many cycles fit,
// from about 1.05 to 20. Computed and painted on change at the idle tick; drawing blits. UI thread.
class KwWaveFormView : public KwControl
{
  public:
    static constexpr int32_t kTablePeriod = 1024;
    static constexpr int32_t kRandomSteps = 16;

    // Draws the sixteen random steps from the process-wide generator.
    KwWaveFormView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;
    // Fills the columns from the drawn copies, paints the area and the border.
    void calcWave();

    // The wave tables: one period of 1024 points and a 1025th equal to the first, values -1..1.
    static const float* waveTable(int32_t shape);

    KwGraphBuffer buffer;
    const float* density = nullptr;
    const float* shape = nullptr;
    float drawnDensity = -1.0f;
    float drawnShape = -1.0f;
    int32_t borderRings = 0;
    uint32_t borderColour = 0;
    float randomSteps[kRandomSteps] = {};

  private:
    bool boundChanged() const;
};

// The red, green and blue of a word with red in bits 0-7 as the pixel holder's colour.
void kwDrawGraphBorder(KwGraphBuffer& buffer, uint32_t colour, int32_t rings);
