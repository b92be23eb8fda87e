#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// The hand-over between the audio thread and the writers that change what the block process reads. A writer
// raises audioHoldCount and then waits until inProcessFlag is down; the block process raises inProcessFlag before
// it looks at the count and outputs silence while it is above 0, so one of the two always sees the other. The
// count lets holds overlap: a writer that lets go never ends another writer's hold.
struct KwAudioHandOver
{
    std::atomic<int32_t> processCallCount{0}; // block processes entered
    std::atomic<uint8_t> inProcessFlag{0};
    std::atomic<int32_t> audioHoldCount{0}; // writers holding the block process off

    // Any thread but the audio thread: raises the hold and waits at most timeoutMs for the block process to leave;
    // false (the hold taken back) when it did not.
    bool hold(int timeoutMs)
    {
        audioHoldCount.fetch_add(1);
        for (int waited = 0; inProcessFlag.load() != 0; ++waited)
        {
            if (waited >= timeoutMs)
            {
                release();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Raises the hold without waiting (a writer that knows no block process is running).
    void holdWithoutWaiting() { audioHoldCount.fetch_add(1); }

    // Lets go of one hold; never below none.
    void release()
    {
        int32_t holds = audioHoldCount.load();
        while (holds > 0 && !audioHoldCount.compare_exchange_weak(holds, holds - 1))
        {
        }
    }
};
