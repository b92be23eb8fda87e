#pragma once

#include "framework/gui/KwScrollbarY.h"

// The vertical bar of the sample view and the mapping editor: the toolkit's bar (a drag right changes the zoom,
// a drag down the position, 0.005 per pixel, both held to 0..1) drawn as a track in `secondaryColour` with a thumb
// in `primaryColour` covering (1 - zoom) of it. UI thread; the owner keeps the floats and deletes the bar.
class KwZoomScrollbarY : public KwScrollbarY
{
  public:
    using KwScrollbarY::KwScrollbarY;

    void draw(CDrawContext* context) override;

    CColor primaryColour{0, 0, 0, 255};
    CColor secondaryColour{255, 255, 255, 255};
};
