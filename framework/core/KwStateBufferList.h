#pragma once

// Header-only: the data classes that register blocks here live below this library.

#include "framework/core/KwPageBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// One registered piece of DSP state: suspend refills `bytes` bytes at `block` with `fill`.
struct KwStateBufferRecord
{
    void* block = nullptr;
    std::uint64_t bytes = 0;
    float fill = 0.0f;  // 0.0 clears every byte; anything else is written into each whole 32-bit word
    bool pages = false; // a page mapping (KwPageBlock): clearing gives its pages back instead of writing them
};

// Every state block of one instance, in registration order. Built while effects are constructed or re-sized
// (never from process), walked by suspend.
class KwStateBufferList
{
  public:
    KwStateBufferList() = default;
    ~KwStateBufferList();
    KwStateBufferList(const KwStateBufferList&) = delete;
    KwStateBufferList& operator=(const KwStateBufferList&) = delete;

    // Grows the capacity by half of itself (at least to what is needed), as the list always has.
    void append(const KwStateBufferRecord& record);
    // Removes the first record naming block; the rest move up in order. Absent blocks change nothing.
    void remove(const void* block);
    void clear() { count = 0; }

    std::size_t size() const { return count; }
    std::size_t capacityInRecords() const { return capacity; }
    bool empty() const { return count == 0; }
    const KwStateBufferRecord& operator[](std::size_t i) const { return records[i]; }
    const KwStateBufferRecord* begin() const { return records; }
    const KwStateBufferRecord* end() const { return records + count; }
    // Number of records naming block (tests and diagnostics).
    std::size_t countOf(const void* block) const;
    // True when [address, address + bytes) lies inside some registered block.
    bool covers(const void* address, std::size_t bytes) const;

    // Suspend: refills every record in list order.
    void refillAll() const;

  private:
    KwStateBufferRecord* records = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

// Registers a plain state field; does nothing when list is null.
inline void registerStateBuffer(KwStateBufferList* list, void* block, std::uint64_t bytes, float fill = 0.0f);
// Removes the first record naming block; does nothing when list is null or the block is absent.
inline void unregisterStateBuffer(KwStateBufferList* list, const void* block);
// Suspend's sweep over a list (null allowed).
inline void refillStateBuffers(const KwStateBufferList* list);
// Fills one block the way suspend does.
inline void refillStateBlock(const KwStateBufferRecord& record);

// Registers a plain field by address and size, e.g. registerStateField(stateBuffers, stageState).
template <typename T> inline void registerStateField(KwStateBufferList* list, T& field, float fill = 0.0f)
{
    registerStateBuffer(list, &field, sizeof(T), fill);
}

inline KwStateBufferList::~KwStateBufferList()
{
    ::operator delete(records);
}

inline void KwStateBufferList::append(const KwStateBufferRecord& record)
{
    if (count == capacity)
    {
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

inline void KwStateBufferList::remove(const void* block)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (records[i].block == block)
        {
            for (std::size_t j = i + 1; j < count; ++j)
                records[j - 1] = records[j];
            --count;
            return;
        }
    }
}

inline std::size_t KwStateBufferList::countOf(const void* block) const
{
    std::size_t n = 0;
    for (const auto& r : *this)
        n += r.block == block ? 1 : 0;
    return n;
}

inline bool KwStateBufferList::covers(const void* address, std::size_t bytes) const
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

inline void KwStateBufferList::refillAll() const
{
    for (const auto& r : *this)
        refillStateBlock(r);
}

inline void refillStateBlock(const KwStateBufferRecord& record)
{
    if (record.block == nullptr)
        return;
    if (record.fill == 0.0f)
    {
        if (record.pages)
            KwPageBlock::zero(record.block, 0, KwPageBlock::mappedBytes(static_cast<std::size_t>(record.bytes)));
        else
            std::memset(record.block, 0, static_cast<std::size_t>(record.bytes));
        return;
    }
    // Whole words only: a tail shorter than a float keeps its bytes.
    const std::size_t words = static_cast<std::size_t>(record.bytes / 4);
    auto* bytes = static_cast<unsigned char*>(record.block);
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(bytes + i * 4, &record.fill, 4);
}

inline void registerStateBuffer(KwStateBufferList* list, void* block, std::uint64_t bytes, float fill)
{
    if (list != nullptr)
        list->append({block, bytes, fill});
}

inline void unregisterStateBuffer(KwStateBufferList* list, const void* block)
{
    if (list != nullptr)
        list->remove(block);
}

inline void refillStateBuffers(const KwStateBufferList* list)
{
    if (list != nullptr)
        list->refillAll();
}
