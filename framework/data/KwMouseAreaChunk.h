#pragma once

#include "framework/core/KwShared.h"
#include "framework/data/KwChunkableClass.h"

#include <cfloat>

// A handful of floats owned elsewhere, stored and restored as one chunk: 11, the count (6, or 7 with the
// seventh pointer bound), then the values.
class KwMouseAreaChunk : public KwChunkableClass
{
  public:
    static constexpr int kValueSlots = 7;

    KwMouseAreaChunk() : KwChunkableClass(6) {}

    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    KwShared<float>* values[kValueSlots] = {};
    // What a read value is held to (a value that is no number refuses the chunk).
    float lowest = -FLT_MAX;
    float highest = FLT_MAX;
};
