#pragma once

#include "framework/data/KwChunkableClass.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int kSampleBankSlots = 128;
constexpr int32_t kSampleBankVersion = 1010101; // from this version on the bank's name follows the version word

struct KwSampleBankSlot
{
    std::string name = "empty";
    // The slot's sample block as words; it may borrow a block that someone else owns.
    KwChunk samples;
    uint32_t count = 0; // floats in the block

    bool inUse() const { return samples.words != nullptr && count > 0; }
    const float* data() const { return reinterpret_cast<const float*>(samples.words); }
};

// A bank of 128 named sample slots and its chunk: version, the bank's name, then per slot either 1, the name,
// n and n floats, or any other flag word for an empty slot.
class KwSampleBank : public KwChunkableClass
{
  public:
    // A malformed chunk answers 3 and leaves the bank as it was.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    // Writes the bank as writeSampleBank does: version 1010101, the name, the 128 slot records.
    void writeChunk(KwChunk& chunk) override;

    // Copies n floats into a slot; false for a slot outside 0..127 or when memory is short.
    bool setSlot(int slot, const char* slotName, const float* data, uint32_t n);
    void clearSlot(int slot);

    std::string bankName;
    std::array<KwSampleBankSlot, kSampleBankSlots> slots;
};
