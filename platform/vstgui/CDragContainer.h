#pragma once

#include "platform/vstgui/CBaseObject.h"

#include <string>

// The payload of a drag in progress.
class CDragContainer : public CBaseObject
{
  public:
    explicit CDragContainer(const char* text = "") : payload(text ? text : "") {}
    const std::string& text() const { return payload; }

  private:
    std::string payload;
};
