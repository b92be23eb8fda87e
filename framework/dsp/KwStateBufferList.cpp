/*
 * Keeps a growable array of state-block records and refills the blocks they name. append grows the
 * storage when it is full and copies the old records over bytewise; remove closes the gap by
 * shifting later records up; refillAll walks the records in order and hands each to
 * refillStateBlock, which either zeroes the block or writes the fill value into each whole 4-byte
 * word. The free functions forward to the list and do nothing when it is null.
 */
#include "framework/dsp/KwStateBufferList.h"

#include <cstring>
#include <new>

KwStateBufferList::~KwStateBufferList()
{
    ::operator delete(records);
}

void KwStateBufferList::append(const KwStateBufferRecord& record)
{
    if (count == capacity)
    {
        // Growth by half, e.g. capacity 4 becomes 6; from capacity 0 or 1 the half adds nothing,
        // so the floor of count + 1 takes over.
        std::size_t grown = capacity + capacity / 2;
        if (grown < count + 1)
            grown = count + 1;
        auto* fresh = static_cast<KwStateBufferRecord*>(::operator new(grown * sizeof(KwStateBufferRecord)));
        if (count != 0)
            std::memcpy(static_cast<void*>(fresh), records, count * sizeof(KwStateBufferRecord));
        ::operator delete(records);
        records = fresh;
        capacity = grown;
    }
    records[count++] = record;
}

void KwStateBufferList::remove(const void* block)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (records[i].block == block)
        {
            // Shifting keeps the remaining records in registration order, which refillAll relies
            // on.
            for (std::size_t j = i + 1; j < count; ++j)
                records[j - 1] = records[j];
            --count;
            return;
        }
    }
}

std::size_t KwStateBufferList::countOf(const void* block) const
{
    std::size_t n = 0;
    for (const auto& r : *this)
        n += r.block == block ? 1 : 0;
    return n;
}

bool KwStateBufferList::covers(const void* address, std::size_t bytes) const
{
    const auto* a = static_cast<const unsigned char*>(address);
    for (const auto& r : *this)
    {
        const auto* b = static_cast<const unsigned char*>(r.block);
        if (a >= b && a + bytes <= b + r.bytes)
            return true;
    }
    return false;
}

void KwStateBufferList::refillAll() const
{
    for (const auto& r : *this)
        refillStateBlock(r);
}

void refillStateBlock(const KwStateBufferRecord& record)
{
    if (record.block == nullptr)
        return;
    // -0.0f compares equal to 0.0f, so a fill of -0 also takes this path and leaves every byte at
    // zero.
    if (record.fill == 0.0f)
    {
        std::memset(record.block, 0, static_cast<std::size_t>(record.bytes));
        return;
    }
    // Whole words only: a tail shorter than a float keeps its bytes.
    const std::size_t words = static_cast<std::size_t>(record.bytes / 4);
    auto* bytes = static_cast<unsigned char*>(record.block);
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(bytes + i * 4, &record.fill, 4);
}

void registerStateBuffer(KwStateBufferList* list, void* block, std::uint64_t bytes, float fill)
{
    if (list != nullptr)
        list->append({block, bytes, fill});
}

void unregisterStateBuffer(KwStateBufferList* list, const void* block)
{
    if (list != nullptr)
        list->remove(block);
}

void refillStateBuffers(const KwStateBufferList* list)
{
    if (list != nullptr)
        list->refillAll();
}
