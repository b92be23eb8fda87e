#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// The program-change loader of one instance: its thread, the word that wakes it, and the program numbers it is
// asked for and has finished. The audio thread records the pending program and wakes the loader; the loader
// thread reads them and records the loaded one; the host thread starts and stops the thread.
struct KwProgramLoaderState
{
    // Bound of the destructor's wait for a running load to finish.
    static constexpr int kStopWaitMs = 5000;
    // Wake word bits: kWakeLoad asks for a load, kWakeStop ends the thread, kWakeRebuildBank rebuilds the program
    // bank between loads.
    static constexpr uint32_t kWakeLoad = 1;
    static constexpr uint32_t kWakeStop = 2;
    static constexpr uint32_t kWakeRebuildBank = 4;

    std::thread thread;
    std::atomic<uint32_t> wake{0};
    std::atomic<uint8_t> running{0};
    // The newest program asked for (-1: none).
    std::atomic<int32_t> pendingProgram{-1};
    // The program number the loader finished last (-1: none yet).
    std::atomic<int32_t> loadedProgram{-1};
    // Bank rebuilds the loader thread has finished.
    std::atomic<uint32_t> bankRebuilds{0};
};
