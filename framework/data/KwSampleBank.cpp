/*
 * Keeps a bank name and a fixed row of sample slots, each a name, a float count and a chunk that
 * holds the samples. writeChunk writes, per slot, 0 for an unused one, or 1, the name, the count
 * and the raw block. readChunk reads into a fresh bank and swaps names, blocks and counts in only
 * after all of it was read, so a short or bad chunk leaves this bank as it was. setSlot and
 * clearSlot change one slot in place.
 */
#include "framework/data/KwSampleBank.h"

#include <cstring>
#include <memory>

namespace
{
// A slot of more floats than this could not be read with one block of a 32-bit byte count.
constexpr uint32_t kMaxSlotFloats = 0x3FFFFFFF;

void emptySlot(KwSampleBankSlot& slot)
{
    // The slot's old samples move into the local chunk and go with it when the function returns.
    KwChunk fresh;
    slot.samples.swap(fresh);
    slot.name = "empty";
    slot.samples.dataAttached = false;
    slot.samples.counting = true;
    slot.samples.position = 0;
    // The count follows the freed block so that nobody reads samples that are gone.
    slot.count = 0;
}
} // namespace

void KwSampleBank::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kSampleBankVersion);
    chunk.writeString(bankName.c_str());
    for (const KwSampleBankSlot& slot : slots)
    {
        if (!slot.inUse())
        {
            chunk.writeInt(0);
            continue;
        }
        chunk.writeInt(1);
        chunk.writeString(slot.name.c_str());
        chunk.writeInt(static_cast<int32_t>(slot.count));
        // Four bytes per float, e.g. 1000 samples make a block of 4000 bytes.
        chunk.writeBlock(slot.samples.words, slot.count * 4);
    }
}

int32_t KwSampleBank::readChunk(KwChunk& chunk, uint8_t skip)
{
    // Read into a new bank and swap it in only when every word was there.
    auto fresh = std::make_unique<KwSampleBank>();
    fresh->bankName = bankName;
    const int32_t version = chunk.readInt();
    // A chunk of an older version holds no bank name, so the current one is kept.
    if (version >= kSampleBankVersion)
        chunk.readString(fresh->bankName);
    for (int i = 0; i < kSampleBankSlots && !chunk.hasFailed(); ++i)
    {
        KwSampleBankSlot& slot = fresh->slots[static_cast<std::size_t>(i)];
        const int32_t flag = chunk.readInt();
        // Any flag but 1 counts as an empty slot.
        if (flag != 1)
        {
            emptySlot(slot);
            continue;
        }
        slot.name = slots[static_cast<std::size_t>(i)].name;
        chunk.readString(slot.name);
        const int32_t n = chunk.readInt();
        // kMaxSlotFloats keeps n * 4 within 32 bits, and canRead checks that n words are left
        // before any block is allocated for them.
        if (chunk.hasFailed() || n < 0 || static_cast<uint32_t>(n) > kMaxSlotFloats ||
            !chunk.canRead(static_cast<uint64_t>(n)))
        {
            chunk.markFailed();
            break;
        }
        if (!slot.samples.allocateForReading(static_cast<uint32_t>(n)))
        {
            chunk.markFailed();
            break;
        }
        chunk.readBlock(slot.samples.words, static_cast<uint32_t>(n) * 4);
        slot.count = static_cast<uint32_t>(n);
    }
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    // With skip every word was read and checked, but the bank stays untouched.
    if (skip)
        return kChunkReadOk;
    // Only the fields are swapped; the fresh bank leaves with the old contents at return.
    bankName.swap(fresh->bankName);
    for (int i = 0; i < kSampleBankSlots; ++i)
    {
        KwSampleBankSlot& mine = slots[static_cast<std::size_t>(i)];
        KwSampleBankSlot& theirs = fresh->slots[static_cast<std::size_t>(i)];
        mine.name.swap(theirs.name);
        mine.samples.swap(theirs.samples);
        std::swap(mine.count, theirs.count);
    }
    return kChunkReadOk;
}

bool KwSampleBank::setSlot(int slot, const char* slotName, const float* data, uint32_t n)
{
    if (slot < 0 || slot >= kSampleBankSlots || n > kMaxSlotFloats)
        return false;
    KwSampleBankSlot& s = slots[static_cast<std::size_t>(slot)];
    // On a failed allocation the slot's name and count stay as they were.
    if (!s.samples.allocateForReading(n))
        return false;
    // Samples are copied only when data is given; n of 0 sets a count of 0 and the name.
    if (n > 0 && data != nullptr)
        std::memcpy(s.samples.words, data, static_cast<std::size_t>(n) * 4);
    s.count = n;
    s.name = slotName != nullptr ? slotName : "";
    return true;
}

void KwSampleBank::clearSlot(int slot)
{
    // An index outside the slots is ignored.
    if (slot >= 0 && slot < kSampleBankSlots)
        emptySlot(slots[static_cast<std::size_t>(slot)]);
}
