#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/KwControlParent.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwRoutedContainer.h"

#include <vector>

// A control that holds other controls at offsets from its own top-left corner, draws them over its background,
// routes mouse, wheel, key and drag events to them, and can be shown as the frame's modal panel that closes
// itself on clicks according to its close mode. Children keep frame coordinates; the container moves them when
// it moves. UI thread only.
class KwViewContainer : public KwControl, public KwControlParent, public KwRoutedContainer
{
  public:
    struct ChildRecord
    {
        KwControl* control = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        bool owned = true;
    };
    using Callback = void (*)(KwViewContainer* container, void* userData);

    // An `addChildAt` x of this value keeps the child where it is.
    static constexpr int32_t kNoPosition = -10000;
    // A `defaultMode` of this value takes the kind passed to showModal.
    static constexpr int32_t kModeFromCaller = 10;

    KwViewContainer(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwViewContainer() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    bool checkUpdate(const CRect& update) const override;
    bool isDirty() const override;
    void invalid() override;
    void setVisible(bool state) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool hitTest(const CPoint& where, const long buttons = -1) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void looseFocus() override;
    bool isTypeOf(const char* name) const override;
    void showModal(long kind, CPoint* where = nullptr, int ownerTag = 0) override;
    bool isContainer() const override { return true; }
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;
    void setOwnerTag(int tag) override { ownerTag = tag; }
    int getOwnerTag() const override { return ownerTag; }

    virtual void addChildAt(KwControl* child, int32_t x, int32_t y);
    virtual void addChildCentered(KwControl* child, int32_t y);
    virtual void setChildrenVisible(bool state);
    virtual void setChildrenDirty(bool state);
    // The first child with the tag moves (setBounds) so that its top-left is p; its offset follows.
    virtual void setChildPositionByTag(const CPoint& p, long tag);
    // The same through the child's resize.
    virtual void moveChildByTag(CPoint p, long tag);
    // The first child with the tag gets the width, and the height unless it is negative (bottom kept).
    virtual void setChildSizeByTag(long tag, int32_t width, int32_t height);
    bool close() override;
    CRect& getClickArea(CRect& r) override;
    int32_t closeMode() const override { return mode; }
    KwControl* childAt(const CPoint& where) const override;
    void childrenAt(const CPoint& where, std::vector<CView*>& under) const override;

    // The names the option-menu family uses for the same operations.
    void placeChildByTag(const CPoint& p, long tag) { setChildPositionByTag(p, tag); }
    void placeChildByTagResized(const CPoint& p, long tag) { moveChildByTag(p, tag); }
    void resizeChildByTag(long tag, int32_t width, int32_t height) { setChildSizeByTag(tag, width, height); }
    CRect& getClientRect(CRect& r) { return getClickArea(r); }
    void setOwnerValue(int value) { setOwnerTag(value); }
    int getOwnerValue() const { return getOwnerTag(); }

    // Re-places every record of the control at offset (x, y) (a child's moveTo lands here).
    void moveChild(KwControl* control, int32_t x, int32_t y) override;
    // The index of the control's record (the record count when it has none) and its offset.
    std::size_t findChildRecord(const KwControl* control, int32_t* x = nullptr, int32_t* y = nullptr) const;
    KwControl* findChildByTypeCode(int32_t code) const;
    ChildRecord* findChildRecordByTag(long tag);
    // The first child control with the tag; null when none.
    KwControl* findChildByTag(long tag) const;
    // Erases the control's record without destroying the control.
    void removeChild(KwControl* control) override;
    // Destroys the owned children and empties the list.
    void removeAllChildren();
    const std::vector<ChildRecord*>& getChildren() const { return children; }
    void hideAttachedBelow() override;
    KwControl* getCapturedChild() const { return capturedChild; }
    KwControl* getHoverChild() const { return hoverChild; }
    KwControl* getDragChild() const { return dragChild; }

    Callback showCallback = nullptr;
    void* showCallbackData = nullptr;
    Callback updateCallback = nullptr;
    void* updateCallbackData = nullptr;
    CDrawContext* offscreen = nullptr; // owned
    KwNinePartFrame frameParts;
    int32_t defaultMode = kModeFromCaller;
    int32_t mode = kModeFromCaller;
    int32_t ownerTag = -1;
    float containerValue = 1.0f;
    // Set to 1 when the container opens and to 0 when it closes.
    float* openIndicator = nullptr;
    bool hitThroughChildren = true;

  private:
    void placeChild(ChildRecord& record);
    // The topmost visible child whose hitTest at the point succeeds.
    KwControl* childUnder(const CPoint& where);
    void drawBackground(CDrawContext* target, const CRect& area, bool withNoneBit);

    std::vector<ChildRecord*> children;
    KwControl* capturedChild = nullptr;
    KwControl* hoverChild = nullptr;
    KwControl* dragChild = nullptr;
};
