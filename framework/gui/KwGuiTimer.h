#pragma once

#include "framework/data/KwTimerReceiver.h"
#include "platform/win/gui/KwTimerService.h"

#include <cstdint>
#include <vector>

// A periodic timer for GUI objects over a thread timer (SetTimer without a window): it tells its receiver on
// every tick until the receiver answers false. A thread timer carries no object pointer, so every running
// timer is entered in one process-wide list through which the shared timer procedure finds the timer of a tick.
// UI thread only; the list is not locked.
class KwGuiTimer
{
  public:
    KwGuiTimer() = default;
    virtual ~KwGuiTimer();
    KwGuiTimer(const KwGuiTimer&) = delete;
    KwGuiTimer& operator=(const KwGuiTimer&) = delete;

    // True when running (already or now); false when the timer service refused.
    virtual bool start();
    // False when it was not running.
    virtual bool stop();
    // Stores both; a running timer restarts with the new interval, a stopped one stays stopped.
    virtual void setReceiver(KwTimerReceiver* receiver, uint32_t intervalMs);
    // False when the interval is the current one; otherwise stores it and restarts a running timer.
    virtual bool setInterval(uint32_t intervalMs);

    UINT_PTR getTimerId() const { return timerId; }
    uint32_t getInterval() const { return intervalMs; }
    KwTimerReceiver* getReceiver() const { return receiver; }

    // The timers running now, in the order they started.
    static const std::vector<KwGuiTimer*>& runningTimers();
    // The procedure every tick arrives at.
    static void guiTimerProc(HWND window, UINT message, UINT_PTR eventId, uint32_t time);

  private:
    UINT_PTR timerId = 0;
    KwTimerReceiver* receiver = nullptr;
    uint32_t intervalMs = 100;
};
