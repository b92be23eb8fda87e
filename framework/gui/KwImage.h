#pragma once

#include "framework/core/KwShared.h"
#include "framework/gui/KwControl.h"

class CBitmap;

// A bitmap whose position, size, source offset and opacity follow floats of the plug-in object, with a second
// bitmap while hovered; it can tile its bitmap and, when it takes the mouse, holds clicks away from the controls
// below it. UI thread.
class KwImage : public KwControl
{
  public:
    KwImage(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* bitmap,
            CBitmap* hoverBitmap);
    ~KwImage() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool hitTest(const CPoint& where, const long buttons = -1) override;
    void updateView(void* context = nullptr) override;
    void resize(CRect r) override;

    // The one float every unset source points at.
    static const KwShared<float>* sharedZero();

    CBitmap* bitmap;
    CBitmap* hoverBitmap;
    const KwShared<float>* xSource;
    const KwShared<float>* ySource;
    float lastX = 0.0f;
    float lastY = 0.0f;
    float lastAlpha = 0.0f;
    const KwShared<float>* widthSource;
    const KwShared<float>* heightSource;
    const KwShared<float>* frameXSource;
    const KwShared<float>* frameYSource;
    float lastWidth = 0.0f;
    float lastHeight = 0.0f;
    int32_t frameX = 0;
    int32_t frameY = 0;
    int32_t tileWidth = 0;
    float* alphaSource = nullptr;
    CRect pictureRect;
    bool hover = false;
    bool takesMouse = false;
    bool frozen = false;
    // The kit's transparency flag.
    bool transparent = false;

  protected:
    void moveHomeTo(CCoord left, CCoord top) override { pictureRect.moveTo(left, top); }

  private:
    void paint(CDrawContext* context, const CRect& area);
};
