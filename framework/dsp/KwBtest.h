#pragma once

#include "framework/dsp/KwEffect.h"

// The smallest complete effect: three parameters and every operation the base's, so it stores values, answers
// name, default and display queries and leaves audio untouched.
class KwBtest : public KwEffect
{
  public:
    KwBtest(std::uint32_t typeId, int /*unused*/, KwSystemInfo* info) : KwEffect(typeId, 3, info, nullptr) {}
};
