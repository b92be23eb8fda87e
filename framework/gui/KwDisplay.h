#pragma once

#include "framework/core/KwShared.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwDrawHelpers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Answers whether the text a display shows has changed since it last asked.
class KwTextChangeSource
{
  public:
    virtual ~KwTextChangeSource() = default;
    virtual bool changed() = 0;
};

// A value read-out: a label and a value as text over a background, a bitmap or a frame of a film strip, with
// the value turned into text by a formatter hook or its own number formatting. It can be dragged or wheeled as a
// number box. UI thread.
class KwDisplay : public KwControl
{
  public:
    KwDisplay(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    KwDisplay(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, const char* text,
              bool showValue);
    ~KwDisplay() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    void setContextMenu(KwOptionMenu* menu) override;

    void markTextModified();
    // The value text the display would draw now, in the order of choice its hooks and options give.
    std::string valueText();
    // The strip frame the display would draw now, kept inside both `frameCount` and the bitmap's own frames.
    int32_t stripFrame();

    struct ItemStyle
    {
        const CFontDesc* font = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        int32_t size = 12;
        int32_t alignment = 0;
    };
    struct Item
    {
        std::string text;
        CColor colour;
    };

    void (*formatter)(float value, char* text) = nullptr;
    void (*formatterWithData)(float value, char* text, void* data) = nullptr;
    void* formatterData = nullptr;
    KwNinePartFrame frameParts;
    ItemStyle itemStyle;
    std::vector<Item> items;
    std::unique_ptr<KwTextChangeSource> textChangeSource;
    std::function<void(std::string& text)> textWriter;
    int32_t lineHeight = 0;
    KwOptionMenu* contextMenu = nullptr;
    KwControl* infoSource = nullptr;
    float* modeSelector = nullptr;
    float lastModeValue = -1.0f;
    CBitmap* stripBitmap = nullptr;
    int32_t alignment = 0;
    const std::string* textSource = nullptr;
    std::string text;
    std::string unitSuffix;
    std::string prefix;
    std::string numberFormat;
    std::string belowText;
    int32_t dragPoint[2] = {0, 0};
    const KwShared<float>* boundValue = nullptr;
    float valueMax = 1.0f;
    float valueMin = 0.0f;
    float dragSensitivity = 1.0f;
    float belowThreshold = -300000.0f;
    int32_t numberWidth = 3;
    int32_t numberDecimals = 3;
    int32_t frameHeight = 0;
    int32_t frameCount = 0;
    int32_t lastFrameOffset = -1;
    int32_t textInsets[4] = {0, 0, 0, 0};
    int32_t backgroundAlpha = 0;
    int32_t fontStyle = 0;
    bool alphaBackground = false;
    bool showValue = true;
    bool dragging = false;
    bool rawValue = false;
    bool integerValue = false;
    bool horizontalDrag = false;
    bool roundFrame = false;
    bool noFrame = false;
    bool condenseText = false;
    bool horizontalStrip = false;
    // The kit's transparency flag.
    bool transparent = false;

    // Formatter texts are written into a buffer of this size.
    static constexpr std::size_t kTextBufferSize = 256;

  private:
    void initDefaults();
    void notify();
    CRect insetRect(const CRect& r) const;
    // Draws text in r (single or multi-line); answers the width GDI measured for it.
    CCoord drawTextIn(CDrawContext* context, const std::string& s, const CRect& r, bool styled);
};

// True when format prints exactly one floating-point number (flags, width and precision allowed) and otherwise
// only literal text and "%%": a format that data supplies is used only then.
bool isSingleFloatFormat(const char* format);
