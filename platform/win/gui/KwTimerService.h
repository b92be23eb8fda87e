#pragma once

#include <cstdint>
#include <vector>

struct KwWindow;
using HWND = KwWindow*;
using UINT = uint32_t;
using UINT_PTR = uintptr_t;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, uint32_t);

inline constexpr UINT WM_TIMER = 0x0113;

// Win32 timers without a message loop: SetTimer enters a timer, and the owner of the loop (a host, a test)
// pumps the service, which runs each due timer's procedure on the pumping thread. The service keeps its own
// millisecond time, moved on by `advance`; it is one per process and belongs to the UI thread.
class KwTimerService
{
  public:
    static KwTimerService& instance();

    // SetTimer's semantics: without a window every call makes a new identifier (never 0) and the event id is
    // ignored; with a window the event id names the timer and setting it again restarts it.
    UINT_PTR setTimer(HWND window, UINT_PTR eventId, UINT intervalMs, TIMERPROC procedure);
    bool killTimer(HWND window, UINT_PTR id);

    // Moves the service time on by ms and fires every timer that came due on the way, in time order (one tick
    // per timer per pump, as WM_TIMER messages do not pile up). Answers the number of ticks delivered.
    int advance(uint32_t ms);
    // Fires one timer's tick now, whatever its period; false when no such timer runs.
    bool fire(HWND window, UINT_PTR id);

    std::size_t runningCount() const { return timers.size(); }
    bool isRunning(HWND window, UINT_PTR id) const;
    // A test's way to make SetTimer fail (answer 0) until cleared.
    void setFailNext(bool fail) { failSetTimer = fail; }
    uint64_t now() const { return timeMs; }
    // Drops every timer (between tests).
    void reset();

    // How many SetTimer and KillTimer calls succeeded, for tests that count native timers.
    uint64_t setCount = 0;
    uint64_t killCount = 0;

  private:
    struct Timer
    {
        HWND window;
        UINT_PTR id;
        UINT intervalMs;
        TIMERPROC procedure;
        uint64_t due;
    };
    std::vector<Timer> timers;
    UINT_PTR nextId = 0x7000;
    uint64_t timeMs = 0;
    bool failSetTimer = false;
};

UINT_PTR SetTimer(HWND window, UINT_PTR eventId, UINT intervalMs, TIMERPROC procedure);
bool KillTimer(HWND window, UINT_PTR id);
