/*
 * Each timer is a thread timer keyed by the id SetTimer returns. Running timers sit in one
 * process-wide list; the shared procedure looks up each tick's id there and calls that timer's
 * receiver, stopping the timer when the receiver answers false or is missing.
 */
#include "framework/gui/KwGuiTimer.h"

#include <algorithm>

namespace
{
std::vector<KwGuiTimer*>& runningGuiTimers()
{
    static std::vector<KwGuiTimer*> timers;
    return timers;
}
} // namespace

KwGuiTimer::~KwGuiTimer()
{
    // Stopping takes the timer out of the list, so no later tick finds a destroyed timer.
    KwGuiTimer::stop();
}

const std::vector<KwGuiTimer*>& KwGuiTimer::runningTimers()
{
    return runningGuiTimers();
}

bool KwGuiTimer::start()
{
    if (timerId != 0)
        return true;
    // With no window, the system chooses the id, so the returned id, not the passed value, is what
    // ticks carry.
    const UINT_PTR id = SetTimer(nullptr, reinterpret_cast<UINT_PTR>(this), intervalMs, &KwGuiTimer::guiTimerProc);
    if (id == 0)
        return false;
    timerId = id;
    runningGuiTimers().push_back(this);
    return true;
}

bool KwGuiTimer::stop()
{
    if (timerId == 0)
        return false;
    KillTimer(nullptr, timerId);
    auto& timers = runningGuiTimers();
    if (const auto it = std::find(timers.begin(), timers.end(), this); it != timers.end())
        timers.erase(it);
    timerId = 0;
    return true;
}

void KwGuiTimer::setReceiver(KwTimerReceiver* r, uint32_t interval)
{
    receiver = r;
    intervalMs = interval;
    if (timerId != 0)
    {
        stop();
        start();
    }
}

bool KwGuiTimer::setInterval(uint32_t interval)
{
    // A stopped timer stays stopped and reports true; a running one reports whether it restarted.
    if (interval == intervalMs)
        return false;
    const bool wasRunning = timerId != 0;
    stop();
    intervalMs = interval;
    if (!wasRunning)
        return true;
    return start();
}

void KwGuiTimer::guiTimerProc(HWND, UINT, UINT_PTR eventId, uint32_t)
{
    const auto& timers = runningGuiTimers();
    const auto it =
        std::find_if(timers.begin(), timers.end(), [eventId](const KwGuiTimer* t) { return t->timerId == eventId; });
    // A tick from a timer no longer in the list is ignored.
    if (it == timers.end())
        return;
    KwGuiTimer* timer = *it;
    // A timer without a receiver has nobody to keep it running.
    if (timer->receiver && timer->receiver->onTimer())
        return;
    timer->stop();
}
