#pragma once

#include "platform/vstgui/CColor.h"
#include "platform/vstgui/CFontDesc.h"
#include "platform/vstgui/CRect.h"
#include "platform/win/gui/KwDeviceContext.h"

#include <memory>

enum CDrawStyle
{
    kDrawStroked = 0,
    kDrawFilled,
    kDrawFilledAndStroked
};

enum CLineStyle
{
    kLineSolid = 0,
    kLineOnOffDash
};

enum CHoriTxtAlign
{
    kLeftText = 0,
    kCenterText,
    kRightText
};

class CBitmap;

// The kit's draw context over a GDI device context. Drawing calls take frame coordinates; the context's offset
// is added on the way to the device. Fill and frame colours are GDI brushes and pens: their alpha is ignored.
class CDrawContext
{
  public:
    // Draws into a device context it does not own (a window's back buffer, a bitmap's surface).
    explicit CDrawContext(HDC deviceContext, const CPoint& offset = CPoint());
    // Draws into a surface through a device context of its own.
    explicit CDrawContext(KwPixelSurface* surface, const CPoint& offset = CPoint());
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    HDC getSystemContext() const { return device; }
    KwPixelSurface* getSurface() const { return device ? device->selectedSurface() : nullptr; }

    void setOffset(const CPoint& p) { offset = p; }
    const CPoint& getOffset() const { return offset; }

    void setFillColor(const CColor& c) { fillColor = c; }
    const CColor& getFillColor() const { return fillColor; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    const CColor& getFrameColor() const { return frameColor; }
    void setFontColor(const CColor& c) { fontColor = c; }
    const CColor& getFontColor() const { return fontColor; }
    void setLineWidth(CCoord w) { lineWidth = w; }
    CCoord getLineWidth() const { return lineWidth; }
    void setLineStyle(CLineStyle s) { lineStyle = s; }
    CLineStyle getLineStyle() const { return lineStyle; }

    void moveTo(const CPoint& p) { penPosition = p; }
    // Draws from the pen position to p (p itself excluded, as GDI's LineTo) and moves the pen there.
    void lineTo(const CPoint& p);
    void drawLine(const CPoint& from, const CPoint& to)
    {
        moveTo(from);
        lineTo(to);
    }
    void fillRect(const CRect& r);
    void drawRect(const CRect& r, CDrawStyle style = kDrawStroked);

    // Clip rectangle in frame coordinates.
    void setClipRect(const CRect& r);
    CRect& getClipRect(CRect& r) const;
    void resetClipRect();

    // Font and size (0 keeps the description's size), style -1 keeps the description's style.
    void setFont(const CFontDesc* font, int32_t size = 0, int32_t style = -1);
    const CFontDesc* getFont() const { return font; }
    int32_t getFontSize() const { return fontSize; }
    int32_t getFontStyle() const { return fontStyle; }
    // Extra pixels between characters of GDI text, and the DrawTextA flags the toolkit's text routine uses.
    float charSpacing = 0.0f;
    uint32_t textFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

    // Puts the context's font, font colour and character spacing into its device context.
    void selectTextAttributes();
    // One line of text in r, centred vertically, horizontally aligned.
    void drawString(const char* text, const CRect& r, bool opaque = false, CHoriTxtAlign align = kCenterText);
    // Measured width: GDI extent without the character extra, plus (length - 1) x spacing.
    CCoord getStringWidth(const char* text);

    RECT toDevice(const CRect& r) const;

  protected:
    HDC device = nullptr;
    std::unique_ptr<KwDeviceContext> ownedDevice;
    CPoint offset;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kBlackCColor;
    CCoord lineWidth = 1;
    CLineStyle lineStyle = kLineSolid;
    CPoint penPosition;
    CRect clipRect;
    bool clipSet = false;
    const CFontDesc* font = nullptr;
    int32_t fontSize = 12;
    int32_t fontStyle = kNormalFace;
    KwFont platformFont;
};

class CFrame;

// A draw context over a pixel block of its own (a back buffer). `copyFrom` blits a part of it to another
// context; its bitmap can be drawn like any other.
class COffscreenContext : public CDrawContext
{
  public:
    COffscreenContext(CFrame* frame, CCoord width, CCoord height, const CColor& background = kBlackCColor);
    ~COffscreenContext() override;

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    // Copies the source point's rectangle of this context into destRect of dest (plain copy).
    void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& source = CPoint());

  private:
    std::unique_ptr<KwPixelSurface> pixels;
    CCoord width;
    CCoord height;
};

inline uint32_t toColorRef(const CColor& c)
{
    return RGB(c.red, c.green, c.blue);
}
