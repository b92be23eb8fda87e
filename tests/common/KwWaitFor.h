#pragma once

#include <chrono>
#include <thread>

// Thread tests wait for the event they need, never for a time or a number of iterations of another thread. The
// bound only turns a hang into a loud failure: it is far beyond what a loaded machine, or one core shared by every
// thread of the test, ever needs.
inline constexpr std::chrono::seconds kEventBound{30};

// Polls until ready() holds; false when it still does not after `bound`.
template <typename Ready> bool waitFor(Ready ready, std::chrono::steady_clock::duration bound = kEventBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return ready();
        // A short sleep rather than a yield: on one core the thread being waited for then surely gets its turn.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}
