#pragma once

#include "platform/vstgui/CRect.h"

#include <cstdint>
#include <vector>

class CView;
class KwControl;

// What the frame asks of a container it routes the mouse and the wheel into: its close mode, the area a click
// counts as inside, closing, and its children under a point. UI thread.
class KwRoutedContainer
{
  public:
    virtual ~KwRoutedContainer() = default;
    virtual int32_t closeMode() const = 0;
    virtual CRect& getClickArea(CRect& r) = 0;
    virtual bool close() = 0;
    // The topmost visible child whose hit area holds the point; null when none.
    virtual KwControl* childAt(const CPoint& where) const = 0;
    // Every visible child whose hit area holds the point, the topmost first, appended to `under`.
    virtual void childrenAt(const CPoint& where, std::vector<CView*>& under) const = 0;
};
