#pragma once

#include "plugin/KwEngineIndex.h"

#include <atomic>
#include <cstdint>

// Parameter changes made on a thread that does not own the engine, on their way to the one that does: a bounded
// lock-free FIFO of engine index and value, any number of producers, taken by the engine's owner (the audio thread
// at the start of a block, or a writer that holds it off). Besides the FIFO it keeps, for
// every engine index, the newest value sent and how many of its changes are still queued, so that a reader off the
// engine (getParameter, a state save) answers the value the queued changes will leave.
class KwParameterQueue
{
  public:
    static constexpr uint32_t kCapacity = 4096; // a power of two
    static constexpr int32_t kIndexCount = kDispatchIndexCount;

    KwParameterQueue()
    {
        for (uint32_t i = 0; i < kCapacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    KwParameterQueue(const KwParameterQueue&) = delete;
    KwParameterQueue& operator=(const KwParameterQueue&) = delete;

    // Any thread: false (nothing queued) when the queue is full or the index is out of range.
    bool push(int32_t index, float value)
    {
        if (index < 0 || index >= kIndexCount)
            return false;
        return pushEntry(index, value);
    }

    // Any thread: an editor knob's edit flag, in order with the values. It pops with editFlagEntry(index) true and
    // the knob's engine index in editFlagIndex(index); no done() follows.
    bool pushEditFlag(int32_t index, float held)
    {
        if (index < 0 || index >= kIndexCount)
            return false;
        return pushEntry(-1 - index, held);
    }
    static bool editFlagEntry(int32_t index) { return index < 0; }
    static int32_t editFlagIndex(int32_t index) { return -1 - index; }

    // The consumer: the oldest change, false when none is ready. done() follows once it was applied. Two writers
    // that hold the audio thread off at once may both take changes: each change goes to one of them.
    bool pop(int32_t& index, float& value)
    {
        uint32_t position = tail.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;)
        {
            slot = &slots[position & (kCapacity - 1)];
            const uint32_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<int32_t>(sequence - (position + 1));
            if (lead == 0)
            {
                if (tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (lead < 0)
                return false;
            else
                position = tail.load(std::memory_order_relaxed);
        }
        index = slot->index;
        value = slot->value;
        slot->sequence.store(position + kCapacity, std::memory_order_release);
        return true;
    }
    void done(int32_t index) { queued[index].fetch_sub(1, std::memory_order_release); }

    // Any thread: true, with the newest value sent, while a change of index waits in the queue.
    bool pendingValue(int32_t index, float& value) const
    {
        if (index < 0 || index >= kIndexCount || queued[index].load(std::memory_order_acquire) == 0)
            return false;
        value = newest[index].load(std::memory_order_relaxed);
        return true;
    }

  private:
    // index: an engine index, or an edit flag's encoding (below 0).
    bool pushEntry(int32_t index, float value)
    {
        uint32_t position = head.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;)
        {
            slot = &slots[position & (kCapacity - 1)];
            const uint32_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<int32_t>(sequence - position);
            if (lead == 0)
            {
                if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (lead < 0)
                return false;
            else
                position = head.load(std::memory_order_relaxed);
        }
        if (index >= 0)
        {
            newest[index].store(value, std::memory_order_relaxed);
            queued[index].fetch_add(1, std::memory_order_relaxed);
        }
        slot->index = index;
        slot->value = value;
        slot->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    struct Slot
    {
        std::atomic<uint32_t> sequence{0};
        int32_t index = 0;
        float value = 0.0f;
    };
    Slot slots[kCapacity];
    alignas(64) std::atomic<uint32_t> head{0};
    alignas(64) std::atomic<uint32_t> tail{0};
    std::atomic<float> newest[kIndexCount] = {};
    std::atomic<uint32_t> queued[kIndexCount] = {};
};
