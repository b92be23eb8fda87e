#pragma once

#include "framework/data/KwChunk.h"

#include <string>

// A chunk with a name: the program bank keeps its preloaded presets as these.
class KwNamedChunk : public KwChunk
{
  public:
    std::string name;
};
