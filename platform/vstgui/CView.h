/*
 * Declares the kit's base view and the codes its handlers use. A view holds a rectangle in frame
 * coordinates, a separate mouseable area, visibility, mouse and dirty flags, and links to its
 * parent view and frame. Its virtual handlers for drawing, mouse, wheel, keys and drag are what
 * subclasses override. CViewContainer routes events and redraws to children through isVisible,
 * getMouseEnabled, hitTest, checkUpdate and isDirty.
 */
#pragma once

#include "platform/vstgui/CBaseObject.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CRect.h"

// The kit's mouse-event results.
enum CMouseEventResult
{
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    // When a press returns this, CViewContainer stops looking for a lower view as it does for
    // kMouseEventHandled, but leaves mouseDownView unset, so the view gets no moves or release
    // through the container.
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3
};

// Mouse buttons and modifiers as the frame's window procedure reports them.
inline constexpr long kLButton = 0x2;
// Each value is its own bit, so a state is an OR of them: a shifted left press reads kLButton |
// kShift = 0x12, and one flag is tested with buttons & kShift.
inline constexpr long kMButton = 0x4;
inline constexpr long kRButton = 0x8;
inline constexpr long kShift = 0x10;
inline constexpr long kControl = 0x20;
inline constexpr long kAlt = 0x40;
inline constexpr long kApple = 0x80;
inline constexpr long kButton4 = 0x100;
inline constexpr long kButton5 = 0x200;
inline constexpr long kDoubleClick = 0x400;

enum CMouseWheelAxis
{
    kMouseWheelAxisX = 0,
    kMouseWheelAxisY = 1
};

// Virtual key and modifier codes of VstKeyCode.
enum VstVirtualKey : unsigned char
{
    VKEY_NUMPAD0 = 24,
    VKEY_ADD = 35,
    VKEY_SUBTRACT = 37
};
enum VstModifierKey : unsigned char
{
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8
};

// modifier holds an OR of VstModifierKey bits, for example Shift with Command is 1 | 4 = 5.
struct VstKeyCode
{
    long character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

class CFrame;

// A view: a rectangle in frame coordinates, a mouseable area, a parent view and frame, a dirty flag and a
// background bitmap (reference counted).
class CView : public CBaseObject
{
  public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    virtual void drawRect(CDrawContext* context, const CRect& update);
    // CViewContainer::drawRect only redraws children for which this returns true, so an override
    // can widen or narrow the area a view redraws for.
    virtual bool checkUpdate(const CRect& update) const { return update.rectOverlap(size); }

    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseEntered(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const long& buttons);
    virtual bool onWheel(const CPoint& where, const float& distance, const long& buttons);
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const long& buttons);
    // CViewContainer reads -1 as not handled and stops at the first child that answers with any
    // other value.
    virtual long onKeyDown(VstKeyCode& key);
    virtual long onKeyUp(VstKeyCode& key);
    virtual bool onDrop(CDragContainer* drag, const CPoint& where);
    virtual void onDragEnter(CDragContainer* drag, const CPoint& where);
    virtual void onDragLeave(CDragContainer* drag, const CPoint& where);
    virtual void onDragMove(CDragContainer* drag, const CPoint& where);

    virtual void looseFocus();
    virtual void takeFocus() {}

    // CViewContainer overrides this to be true when any child is dirty, and invalidateDirtyViews
    // uses it to pick views for redrawing.
    virtual bool isDirty() const { return dirty; }
    virtual void setDirty(bool state = true) { dirty = state; }
    // Asks the frame to redraw the view's rectangle.
    virtual void invalid();
    void invalidRect(const CRect& r);

    virtual void setVisible(bool state) { visible = state; }
    virtual bool isVisible() const { return visible; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    virtual bool getMouseEnabled() const { return mouseEnabled; }
    virtual void setMouseableArea(const CRect& r) { mouseableArea = r; }
    // Copies into the caller's rectangle and returns it, so the result can be used in the same
    // expression.
    virtual CRect& getMouseableArea(CRect& r) const
    {
        r = mouseableArea;
        return r;
    }
    const CRect& getMouseableArea() const { return mouseableArea; }
    virtual bool hitTest(const CPoint& where, const long buttons = -1);

    virtual void setViewSize(const CRect& r, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& r) const
    {
        r = size;
        return r;
    }
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }

    // CViewContainer calls these on each child with itself as parent: attached when the child
    // joins an attached container, removed when it leaves.
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    bool isAttached() const { return attachedFlag; }

    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    CFrame* getFrame() const { return parentFrame; }
    void setParentFrame(CFrame* frame) { parentFrame = frame; }
    CView* getParentView() const { return parentView; }
    void setParentView(CView* view) { parentView = view; }

    // Each class compares its own name and then asks its base, so a CViewContainer answers true
    // for "CViewContainer" and for "CView"; a null name goes on to CBaseObject.
    bool isTypeOf(const char* name) const override
    {
        return (name && std::strcmp(name, "CView") == 0) || CBaseObject::isTypeOf(name);
    }

  protected:
    // CViewContainer::getViewAt tests points against mouseableArea, while drawing and checkUpdate
    // use size.
    CRect size;
    CRect mouseableArea;
    CFrame* parentFrame = nullptr;
    CView* parentView = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool visible = true;
    bool attachedFlag = false;
    CBitmap* background = nullptr;
};
