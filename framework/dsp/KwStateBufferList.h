#pragma once

#include <cstddef>
#include <cstdint>

// One registered piece of DSP state: suspend refills `bytes` bytes at `block` with `fill`.
struct KwStateBufferRecord
{
    void* block = nullptr;
    std::uint64_t bytes = 0;
    float fill = 0.0f; // 0.0 clears every byte; anything else is written into each whole 32-bit word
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
void registerStateBuffer(KwStateBufferList* list, void* block, std::uint64_t bytes, float fill = 0.0f);
// Removes the first record naming block; does nothing when list is null or the block is absent.
void unregisterStateBuffer(KwStateBufferList* list, const void* block);
// Suspend's sweep over a list (null allowed).
void refillStateBuffers(const KwStateBufferList* list);
// Fills one block the way suspend does.
void refillStateBlock(const KwStateBufferRecord& record);

// Registers a plain field by address and size, e.g. registerStateField(stateBuffers, stageState).
template <typename T> inline void registerStateField(KwStateBufferList* list, T& field, float fill = 0.0f)
{
    registerStateBuffer(list, &field, sizeof(T), fill);
}
