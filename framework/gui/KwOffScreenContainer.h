#pragma once

#include "framework/gui/KwControl.h"

#include <memory>
#include <vector>

class COffscreenContext;

// A group of child controls painted once into an offscreen picture; from then on drawing only copies the
// picture. For groups whose look does not change while shown. The container owns its children and its picture.
// UI thread.
class KwOffScreenContainer : public KwControl
{
  public:
    KwOffScreenContainer(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwOffScreenContainer() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    // Offers the point, in container coordinates, to each child in order; 3 when none answers.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    // The container keeps its rectangle.
    void setBounds(CRect& r) override;
    // Takes ownership and paints the child into the picture at once. Children are placed in container
    // coordinates.
    virtual void addChild(KwControl* control);

    const std::vector<KwControl*>& getChildren() const { return children; }
    COffscreenContext* getOffscreen() const { return offscreen.get(); }
    bool isPainted() const { return painted; }

  private:
    std::vector<KwControl*> children;
    std::unique_ptr<COffscreenContext> offscreen;
    bool painted = false;
};
