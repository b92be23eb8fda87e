#pragma once

#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFontDesc.h"

#include <cstdint>
#include <vector>

class KwControlFrame;
class KwOptionMenu;
class KwPictureFont;

// The base of every widget: the kit's control with page visibility (an own flag and one bit of the editor's
// 128-bit page mask), modal display in the frame, placement helpers, an undo mode, an owner pair, text
// attributes and two lists of attached controls shown while the control is pressed or hovered. Every operation
// runs on the UI thread. Coordinates are frame coordinates throughout.
class KwControl : public CControl
{
  public:
    KwControl(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* background);
    ~KwControl() override;

    // Widget kinds (`typeCode`).
    static constexpr int32_t kTypePlain = 0;
    static constexpr int32_t kTypeDisplay = 1;
    static constexpr int32_t kTypeKnob = 2;
    static constexpr int32_t kTypeOptionMenu = 3;
    static constexpr int32_t kTypeTextEdit = 5;
    static constexpr int32_t kTypeButton = 7;
    static constexpr int32_t kTypeImage = 8;
    static constexpr int32_t kTypeKeyboard = 9;
    static constexpr int32_t kTypeContainer = 10;
    static constexpr int32_t kTypeMenuList = 11;

    // `drawStyle` bits.
    static constexpr int32_t kStyleNone = 1;
    static constexpr int32_t kStyleFill = 2;
    static constexpr int32_t kStyleBitmap = 4;
    static constexpr int32_t kStyleShadow = 8;
    static constexpr int32_t kStyleNinePart = 16;

    // Undo modes.
    static constexpr int32_t kUndoNone = 0;
    static constexpr int32_t kUndoParameter = 1;
    static constexpr int32_t kUndoSnapshot = 2;

    // Kit operations.
    void draw(CDrawContext* context) override;
    bool isDirty() const override;
    void setVisible(bool state) override;
    bool isVisible() const override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool hitTest(const CPoint& where, const long buttons = -1) override;
    void looseFocus() override;

    // Operations the toolkit adds.
    virtual long handleMessage(long message, const CPoint& where);
    // Makes the control the frame's modal view (the further arguments belong to the overrides).
    virtual void showModal(long kind, CPoint* where = nullptr, int ownerTag = 0);
    virtual CRect& getBoundsWithAttached(CRect& r);
    virtual void placeNear(const CRect& anchor);
    virtual const char* getInfoText();
    virtual bool isContainer() const { return false; }
    virtual CCoord getContentHeight();
    // UI thread, on every idle tick of the frame (null context).
    virtual void updateView(void* context = nullptr);
    // The caller's rectangle comes back grown by the mouse margins, as the mouseable area.
    virtual void setBounds(CRect& r);
    virtual void resize(CRect r);
    virtual void moveTo(const CRect& r);
    virtual void setContextMenu(KwOptionMenu* menu);
    virtual void setOwnerTag(int tag);
    virtual void setOwnerIndex(int index);
    virtual int getOwnerTag() const;
    virtual int getOwnerIndex() const;
    virtual void attachShowOnPress(KwControl* control);
    virtual void attachShowOnHover(KwControl* control);

    // The attached-control machinery.
    void showAttached();
    void hideAttached();
    // Hides the attached controls of this control and of everything it contains.
    virtual void hideAttachedBelow() { hideAttached(); }
    void updateWithAttachedViews();

    // True when the bitmap holds its pixels, loading a deferred bitmap first.
    static bool ensureBitmapLoaded(CBitmap* bitmap);

    // The page bit of this control: true when the mask has no page or the bit is set.
    bool pageBitSet() const;
    // The page mask's bit n (0..127); false for n outside.
    static bool testPageBit(const uint32_t* mask, int32_t n);
    static void assignPageBit(uint32_t* mask, int32_t n, bool state);

    // The frame the control was made for; null without one or once that frame is gone.
    KwControlFrame* getControlFrame() const { return frame; }
    // The frame going away: the control forgets it, its kit frame and the frame's font.
    void forgetFrame();
    // The modal view this one displaced (a link of the frame's modal chain).
    KwControl* getPreviousModal() const { return previousModal; }

    // Fields, in the order the widgets know them.
    CColor fillColor{0, 0, 255, 255};
    CColor fontColor{255, 255, 255, 255};
    float charSpacing = 0.0f;
    int32_t mouseMargins[4] = {0, 0, 0, 0}; // left, top, right, bottom
    KwControl* previousModal = nullptr;
    int32_t undoMode = kUndoNone;
    KwPictureFont* pictureFont = nullptr;
    uint32_t* pageMask = nullptr;
    const CFontDesc* font = nullptr;
    std::vector<KwControl*> attachedOnPress;
    std::vector<KwControl*> attachedOnHover;
    int32_t drawStyle = kStyleNone;
    int32_t pageIndex = 0;
    int32_t typeCode = kTypePlain;
    int32_t fontSize = 10;
    int64_t hideAttachedAt = -1;
    int64_t showAttachedAt = -1;
    int32_t shadowAlpha = 128;
    int32_t shadowAlphaStep = -20;
    int32_t shadowWidth = 5;
    bool shown = true;
    bool alphaBlend = false;
    bool notifyEdits = true;
    bool attachedShown = false;
    bool placeable = true;

  protected:
    // The kit frame of the control's frame; null without one.
    CFrame* kitFrame() const;
    // The frame's hover clock, and that clock plus its show or hide delay; 0 without a frame.
    int64_t frameClock() const;
    int64_t hoverShowTime() const;
    int64_t hoverHideTime() const;

    KwControlFrame* frame;

    // An image moves its own picture rectangle where others move their bounds; the base has none.
    virtual void moveHomeTo(CCoord, CCoord) {}
    friend class KwViewContainer;

  private:
    // Hides the attached controls of every child of the frame, recursing through containers.
    void hideAttachedInFrame();
};

// The undo hook a widget calls when a mouse edit starts: by the control's undo mode nothing, one parameter step
// for its tag, or a snapshot, in the undo manager of the frame's system information.
void recordUndoForControl(KwControl* control);

// A control that copies a range of page bits from a template into the page mask when released (a page switch).
class KwPageSwitch : public KwControl
{
  public:
    using KwControl::KwControl;
    // UI thread. Always answers 1 (handled).
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;

    const uint32_t* pageTemplate = nullptr;
    int32_t firstPage = 0;
    int32_t lastPage = -1;
    bool switchEnabled = true;
};
