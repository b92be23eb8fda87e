#pragma once

#include "platform/vstgui/CViewContainer.h"
#include "platform/win/gui/KwWindow.h"

class CTextEdit;

// The kit's top-level view in a native window. It routes the window's mouse, wheel and key events to its
// views, keeps the view that holds the mouse, the focus view and the view under the mouse, collects invalid
// rectangles for the next paint, and reads the mouse position and buttons from the window system.
class CFrame : public CViewContainer
{
  public:
    CFrame(const CRect& size, HWND window, void* editor);
    ~CFrame() override;

    // The frame counts as open between open and close; views added while open are attached at once.
    virtual bool open();
    virtual void close();
    bool isOpen() const { return openFlag; }
    HWND getSystemWindow() const { return window; }
    void* getEditor() const { return editor; }

    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    CView* getMouseOverView() const { return mouseOverView; }
    // The text entry whose edit box is open (the window colours it); null when none is.
    CTextEdit* getEditView() const { return editView; }
    void setEditView(CTextEdit* view) { editView = view; }

    // The mouse position in frame coordinates; false when the window system cannot tell.
    virtual bool getCurrentLocation(CPoint& where);
    // Buttons and modifiers held now (kLButton, kMButton, kRButton with swapped buttons honoured, kShift,
    // kControl, kAlt).
    virtual long getCurrentMouseButtons();
    // Cursor kinds: 0 default, 1 wait, 2 horizontal resize, 3 vertical resize, 9 hand.
    virtual void setCursor(int kind);

    // Adds r to the region the next paint redraws.
    virtual void invalidRect(const CRect& r);
    bool hasInvalidRegion() const { return !invalidRegion.isEmpty(); }
    const CRect& getInvalidRegion() const { return invalidRegion; }
    // Draws the invalid region into the context and clears it; false when nothing was invalid.
    virtual bool paintInvalid(CDrawContext* context);

    virtual void idle();

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;

    bool isTypeOf(const char* name) const override
    {
        return (name && std::strcmp(name, "CFrame") == 0) || CViewContainer::isTypeOf(name);
    }

    // Forgets every pointer the frame's routing keeps to the view (it leaves the frame or is destroyed).
    void forgetRoutingOf(const CView* view);

  protected:
    HWND window;
    void* editor;
    bool openFlag = false;
    CView* focusView = nullptr;
    CView* mouseOverView = nullptr;
    CTextEdit* editView = nullptr;
    CRect invalidRegion;
};
