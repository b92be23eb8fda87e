#pragma once

#include "framework/core/KwShared.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwOptionMenuExtraCallBack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A yes/no query a button asks before each draw (its state source).
class KwStateQuery
{
  public:
    virtual ~KwStateQuery() = default;
    virtual bool query() = 0;
};

// The push, toggle and multi-state button: ten behaviours chosen by `mode`, drawn from a vertical strip of
// state frames (with optional pressed and hover frames), from per-state labels, or as a plain box, with a label
// on top. UI thread.
class KwButton : public KwControl, public KwOptionMenuExtraCallBack
{
  public:
    KwButton(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, const char* label,
             bool initialState, long mode);
    ~KwButton() override;

    // Modes.
    static constexpr int32_t kMomentary = 0;
    static constexpr int32_t kMultiState = 1;
    static constexpr int32_t kSetOnPress = 2;
    static constexpr int32_t kResetOnReleaseQuiet = 4;
    static constexpr int32_t kResetOnRelease = 5;
    static constexpr int32_t kNotifyOnRelease = 6;
    static constexpr int32_t kToggle = 7;
    static constexpr int32_t kStepOnRelease = 8;
    static constexpr int32_t kMenu = 9;

    // `lookFlags` bits.
    static constexpr int32_t kPressedFrames = 1;
    static constexpr int32_t kHoverFrames = 2;
    static constexpr int32_t kThreeFrames = 4;
    static constexpr int32_t kOnOffFrames = 8;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CRect& getBoundsWithAttached(CRect& r) override;
    void updateView(void* context = nullptr) override;
    void setContextMenu(KwOptionMenu* menu) override;
    void popupOpened() override;
    void popupClosed() override;

    // Keeps the old label for a null or empty text.
    void setButtonText(const char* text);
    // The strip frame the button shows now (before it is kept inside the strip).
    int32_t currentFrame();

    struct StateLabel
    {
        std::string text;
        CColor colour;
    };
    struct LabelStyle
    {
        const CFontDesc* font = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        int32_t size = 12;
        int32_t alignment = 0;
    };

    void (*valueFormatter)(float value, char* text) = nullptr;
    std::unique_ptr<KwStateQuery> stateSource;
    KwOptionMenu* contextMenu = nullptr;
    int32_t alignment = 0;
    LabelStyle labelStyle;
    std::vector<StateLabel> stateLabels;
    std::string label;
    std::string secondLabel;
    const KwShared<float>* boundValue = nullptr;
    int32_t lookFlags = 0;
    int32_t mode;
    int32_t stateCount = 2;
    int32_t flashCount = 0;
    bool pressed = false;
    bool hover = false;
    bool clickWhenHidden = false;
    bool labelsOnly = false;
    bool menuAtClick = true;
    bool leftClickMenu = false;

  private:
    void notify();
    void drawText(CDrawContext* context, const char* text);
    float nextState(long buttons) const;
    bool hoverLooks() const { return (lookFlags & (kHoverFrames | kThreeFrames | kOnOffFrames)) != 0; }
    void armHide();
};
