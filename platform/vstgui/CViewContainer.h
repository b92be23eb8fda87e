#pragma once

#include "platform/vstgui/CView.h"

#include <vector>

// A view that holds views. The child list holds one reference of each child: `addView` takes over the caller's
// reference, `removeView` with forget releases it, without forget hands it back to the caller. Children work
// in frame coordinates. Mouse events go to the topmost visible, mouse-enabled child under the point.
class CViewContainer : public CView
{
  public:
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    ~CViewContainer() override;

    virtual bool addView(CView* view);
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    long getNbViews() const { return static_cast<long>(views.size()); }
    CView* getView(long index) const;
    const std::vector<CView*>& getChildren() const { return views; }

    void setBackgroundColor(const CColor& c)
    {
        backgroundColor = c;
        hasBackgroundColor = true;
    }
    const CColor& getBackgroundColor() const { return backgroundColor; }

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void looseFocus() override;
    bool isDirty() const override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;

    // The topmost visible, mouse-enabled child whose mouseable area holds the point (descending into child
    // containers when deep), or null.
    virtual CView* getViewAt(const CPoint& where, bool deep = false) const;
    // Every visible, mouse-enabled view under the point, topmost first, descending into child containers: the
    // order in which the kit offers an event to the next view below one that refused it.
    void getViewsAt(const CPoint& where, std::vector<CView*>& out) const;
    // Marks every visible dirty view for redrawing.
    void invalidateDirtyViews();

    CView* getMouseDownView() const { return mouseDownView; }
    void setMouseDownView(CView* view) { mouseDownView = view; }

    bool isTypeOf(const char* name) const override
    {
        return (name && std::strcmp(name, "CViewContainer") == 0) || CView::isTypeOf(name);
    }

  protected:
    std::vector<CView*> views;
    CView* mouseDownView = nullptr;
    CColor backgroundColor = kBlackCColor;
    bool hasBackgroundColor = false;
};
