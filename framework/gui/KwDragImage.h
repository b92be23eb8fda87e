#pragma once

#include "framework/gui/KwControl.h"

#include <string>

class CBitmap;

// A picture the user drags: it tells its listener -1 at pick-up, 0 at every move and 1 at the drop, follows the
// mouse while dragged and springs back to its home rectangle when released. At rest it is drawn only while
// hovered with a hover alpha. UI thread.
class KwDragImage : public KwControl
{
  public:
    KwDragImage(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* image);
    ~KwDragImage() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;

    int32_t lastX = 0;
    int32_t lastY = 0;
    std::string label;
    CBitmap* image;
    CBitmap* altImage = nullptr;
    float imageAlpha = 255.0f;
    CRect homeRect;
    int32_t imageOffsetY = 0;
    int32_t hoverAlpha = 0;
    bool hovered = false;
    bool useAltImage = false;
    bool dragging = false;
    bool showLabel = false;
    // The kit's transparency flag.
    bool transparent = false;

  protected:
    // Moving the control moves its home with it.
    void moveHomeTo(CCoord left, CCoord top) override { homeRect.moveTo(left, top); }

  private:
    void paint(CDrawContext* context, const CRect& area);
    void notify(float v);
    void placeAt(const CRect& r);
};
