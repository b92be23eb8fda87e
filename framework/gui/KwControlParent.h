#pragma once

#include <cstdint>

class KwControl;

// What a control asks of the container it sits in: to let it go and to move it. UI thread.
class KwControlParent
{
  public:
    virtual ~KwControlParent() = default;
    virtual void removeChild(KwControl* control) = 0;
    // x and y are the offsets from the container's top-left corner.
    virtual void moveChild(KwControl* control, int32_t x, int32_t y) = 0;
};
