#pragma once

#include "framework/gui/views/KwPixelTypes.h"

#include <cstdint>

// Software drawing on the toolkit's pixel holder: a 32-bit top-down picture (row 0 is the top row, row y starts
// at pixel y * width; pixels blue, green, red, alpha). The holder stays the toolkit's; this is a view of its
// pixel pointer, width, height and pixel count, which the toolkit's holder hands out.
//
// Colours come as the toolkit passes them (red, green, blue, alpha) and are written as pixels; operations that
// set pixels write the colour's alpha too, operations that mix colours keep the pixels' alpha.
//
// Every operation clips: points and runs outside the picture, and runs whose end lies before their start,
// reach no pixel outside it. UI thread.
class KwPixelHolder
{
  public:
    KwPixelHolder() = default;
    KwPixelHolder(uint32_t* pixelPointer, int32_t w, int32_t h, uint32_t count)
        : pixels(pixelPointer), width(w), height(h), pixelCount(count)
    {
    }
    // Any holder with the toolkit's four fields.
    template <class Holder> static KwPixelHolder of(Holder& holder)
    {
        return KwPixelHolder(holder.pixels, holder.width, holder.height, holder.pixelCount);
    }

    void fillAll(KwPixelColour colour);
    void drawHorizontalRun(int32_t y, int32_t x0, int32_t x1, KwPixelColour colour);
    void drawVerticalRun(int32_t x, int32_t y0, int32_t y1, KwPixelColour colour);
    void drawLine(KwPixelPoint a, KwPixelPoint b, KwPixelColour colour);
    void drawBlendedLine(KwPixelPoint a, KwPixelPoint b, KwPixelColour colour, float t);
    void drawFadeBorder(KwPixelColour colour, int32_t rings);
    void tintAll(KwPixelColour colour, float t);
    void blendWith(const KwPixelHolder& other, float t);

    uint32_t pixelAt(int32_t x, int32_t y) const;

    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t pixelCount = 0;

  private:
    // Pixels the operations may reach: the pixel count, never beyond width * height.
    uint64_t reachable() const;
    bool inside(int64_t x, int64_t y) const;
    template <class Visit> void walkLine(KwPixelPoint a, KwPixelPoint b, Visit visit);
};
