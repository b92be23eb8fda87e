#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// The hand-over between the audio thread and a writer that changes what the block process reads. The writer
// raises audioHoldFlag and then waits until inProcessFlag is down; the block process raises inProcessFlag before
// it looks at the hold flag and outputs silence while that is up, so one of the two always sees the other.
struct KwAudioHandOver
{
    std::atomic<int32_t> processCallCount{0}; // block processes entered
    std::atomic<uint8_t> inProcessFlag{0};
    std::atomic<uint8_t> audioHoldFlag{0};

    // Any thread but the audio thread: raises the hold flag and waits at most timeoutMs for the block process to
    // leave; false (flag lowered again) when it did not.
    bool hold(int timeoutMs)
    {
        audioHoldFlag.store(1);
        for (int waited = 0; inProcessFlag.load() != 0; ++waited)
        {
            if (waited >= timeoutMs)
            {
                audioHoldFlag.store(0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void release() { audioHoldFlag.store(0); }
};
