/*
 * Emulates Win32 timers on a process-wide list of entries keyed by window and id, each holding its
 * period, procedure and due time on the service's own millisecond clock. SetTimer and KillTimer
 * forward to the singleton; advance moves the clock, collects the due timers and fires them
 * through fire, which reschedules each one and calls its procedure or sends WM_TIMER to its
 * window.
 */
#include "platform/win/gui/KwTimerService.h"

#include "platform/win/gui/KwWindow.h"

#include <algorithm>

KwTimerService& KwTimerService::instance()
{
    static KwTimerService service;
    return service;
}

UINT_PTR KwTimerService::setTimer(HWND window, UINT_PTR eventId, UINT intervalMs, TIMERPROC procedure)
{
    if (failSetTimer)
        return 0;
    // A zero interval counts as 1 ms, so a timer is never due at the instant it is set.
    const uint64_t due = timeMs + std::max<UINT>(intervalMs, 1);
    if (window)
    {
        for (Timer& t : timers)
            if (t.window == window && t.id == eventId)
            {
                t.intervalMs = intervalMs;
                t.procedure = procedure;
                t.due = due;
                ++setCount;
                return eventId;
            }
        timers.push_back(Timer{window, eventId, intervalMs, procedure, due});
        ++setCount;
        return eventId;
    }
    UINT_PTR id = ++nextId;
    // Skips 0 when the counter wraps, since 0 is SetTimer's failure answer.
    if (id == 0)
        id = ++nextId;
    timers.push_back(Timer{nullptr, id, intervalMs, procedure, due});
    ++setCount;
    return id;
}

bool KwTimerService::killTimer(HWND window, UINT_PTR id)
{
    const auto it =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers.end())
        return false;
    timers.erase(it);
    ++killCount;
    return true;
}

bool KwTimerService::isRunning(HWND window, UINT_PTR id) const
{
    return std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
}

int KwTimerService::advance(uint32_t ms)
{
    timeMs += ms;
    // Collect the due ticks first: a procedure may set or kill timers while they run.
    std::vector<std::pair<HWND, UINT_PTR>> due;
    std::vector<const Timer*> order;
    for (const Timer& t : timers)
        if (t.due <= timeMs)
            order.push_back(&t);
    // stable_sort keeps list order between timers due at the same time.
    std::stable_sort(order.begin(), order.end(), [](const Timer* a, const Timer* b) { return a->due < b->due; });
    for (const Timer* t : order)
        due.emplace_back(t->window, t->id);
    int delivered = 0;
    // Each key is looked up again in fire, so a timer killed by an earlier procedure in this pump
    // is skipped and not counted.
    for (const auto& [window, id] : due)
        if (fire(window, id))
            ++delivered;
    return delivered;
}

bool KwTimerService::fire(HWND window, UINT_PTR id)
{
    for (Timer& t : timers)
        if (t.window == window && t.id == id)
        {
            // Rescheduled from the current time, not the old due time: a 10 ms timer due at 10,
            // after advance(35), fires once and is next due at 45.
            t.due = timeMs + std::max<UINT>(t.intervalMs, 1);
            // Copied before the call because the procedure may kill this timer and erase the entry
            // t refers to.
            TIMERPROC procedure = t.procedure;
            if (procedure)
                procedure(window, WM_TIMER, id, static_cast<uint32_t>(timeMs));
            else if (window)
                SendMessageA(window, WM_TIMER, id, 0);
            return true;
        }
    return false;
}

void KwTimerService::reset()
{
    timers.clear();
    // The clock, the id counter and the set and kill counts are kept.
    failSetTimer = false;
}

UINT_PTR SetTimer(HWND window, UINT_PTR eventId, UINT intervalMs, TIMERPROC procedure)
{
    return KwTimerService::instance().setTimer(window, eventId, intervalMs, procedure);
}

bool KillTimer(HWND window, UINT_PTR id)
{
    return KwTimerService::instance().killTimer(window, id);
}
