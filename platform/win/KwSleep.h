#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

// The Win32 pause the system's waits are written against (a destructor's 2 ms, a zone handler's 1 ms busy wait).
inline void Sleep(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
