#pragma once

#include "framework/gui/KwControl.h"

#include <array>
#include <cstdint>
#include <vector>

class CBitmap;

// Shared by views that compose their sprites into one offscreen bitmap: the first view to draw in a new frame
// redraw clears it, the last one (`viewCount` draws) shows it.
struct KwPolyObjectPass
{
    uint32_t redrawStamp = 0;
    uint32_t viewCount = 0;
    uint32_t drawnCount = 0;
};

// A variable-length list of simple graphic objects whose positions, sizes and colours live in float arrays of
// the owner. The view keeps truncated integer copies and the objects' rectangles, redraws on the idle tick when
// an entry changes, and reports a press, the shift key, the pressed object and mouse movement to its listener
// as float values. Styles: 0 sprites from a sheet, 1 filled rectangles, 2 lines, 3 dotted lines, 4 ellipse
// outlines, 5 dotted ellipse outlines, 6 filled ellipses. Sprites may instead be composed in software into an
// offscreen bitmap with per-object alpha. UI thread.
class KwPolyObjectView : public KwControl
{
  public:
    // Indices of the ten source arrays and of their integer copies.
    enum Entry
    {
        kX,
        kY,
        kExtentX,
        kExtentY,
        kStroke,
        kSpriteX,
        kSpriteY,
        kRed,
        kGreen,
        kBlue,
        kEntries
    };
    // More objects than this are not taken from a count (the owner's arrays hold no more in practice).
    static constexpr int32_t kMaxObjects = 65536;

    KwPolyObjectView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwPolyObjectView() override;
    KwPolyObjectView(const KwPolyObjectView&) = delete;
    KwPolyObjectView& operator=(const KwPolyObjectView&) = delete;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;

    // Takes the count and the integer copies from the sources; an owner that binds the count after
    // construction calls it once.
    void refreshObjects();
    // The first object whose rectangle (as for styles 0 and 1) holds the point, or -1.
    int32_t objectAt(const CPoint& where) const;
    // Composes the sprites into `offscreen`; nothing without it.
    void renderObjects();
    void premultiplyOffscreen();
    static void blendPixel(uint32_t& destination, uint32_t source);
    void markTestStripe();
    // spritePixels = the pixels of spriteSheet, which must be set.
    void cacheSourcePixels();

    // The source array of an entry (null when unbound).
    float* sourceOf(int32_t e) const;
    int32_t entry(Entry e, int32_t i) const { return values[e][static_cast<size_t>(i)]; }

    uint32_t* spritePixels = nullptr;
    CBitmap* offscreen = nullptr;
    bool offscreenNotOwned = false;
    KwPolyObjectPass* sharedPass = nullptr;
    CPoint lastMousePoint;
    float* countSource = nullptr;
    float* xSource = nullptr;
    float* ySource = nullptr;
    float* extentXSource = nullptr;
    float* extentYSource = nullptr;
    float* strokeSource = nullptr;
    float* spriteXSource = nullptr;
    float* spriteYSource = nullptr;
    float* redSource = nullptr;
    float* greenSource = nullptr;
    float* blueSource = nullptr;
    int32_t objectCount = 0;
    std::array<std::vector<int32_t>, kEntries> values;
    std::vector<CRect> objectRects;
    float* widthTarget = nullptr;
    float* heightTarget = nullptr;
    float pressedValue = 0.0f;
    float shiftValue = 0.0f;
    float selectedValue = 0.0f;
    float dragDeltaX = 0.0f;
    float dragDeltaY = 0.0f;
    CBitmap* spriteSheet = nullptr;
    int32_t selectedObject = -1;
    int32_t drawStyle = 0;
    bool paintBackground = true;
    bool selectionEnabled = true;
    bool offscreenDirty = true;
    bool useObjectAlpha = false;
    bool transparent = false;

  private:
    void drawObjects(CDrawContext* context, const CRect& update);
    void drawDirect(CDrawContext* context, const CRect& update);
    void clearOffscreen();
    // The rectangle of object i as styles 0 and 1 place it, edges in increasing order.
    CRect boxOf(int32_t i) const;
    void notify();
};
