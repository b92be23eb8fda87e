#include "tools/stepweave-host/KwHostPartCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);

// Static storage, written before the handlers go in and cleared after they are out: the handler reads it on
// whichever thread the signal lands, and nothing it reads is ever freed.
char partPaths[KwPartCleanup::kMaxParts][PATH_MAX];
std::atomic<int> partCount{0};
struct sigaction previous[kSignalCount];
bool installed[kSignalCount] = {};

// Who owns the parts: the render (a signal removes them and ends the process), the renames (a signal waits in
// pendingSignal) or a handler already removing them.
enum class Owner
{
    rendering,
    committing,
    removing
};
std::atomic<Owner> owner{Owner::rendering};
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Owner>::is_always_lock_free,
              "the handler uses only lock-free atomics");

[[noreturn]] void endWith(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    // A default action that does not end the process (none of the three) would land here.
    _exit(128 + number);
}

// Only async-signal-safe calls: atomics, unlink, sigaction, pthread_sigmask, raise, _exit.
extern "C" void removePartsAndEnd(int number)
{
    Owner expected = Owner::rendering;
    if (!owner.compare_exchange_strong(expected, Owner::removing))
    {
        if (expected == Owner::committing)
        {
            pendingSignal.store(number);
            return;
        }
        // Another thread's handler is removing them and ends the process.
        return;
    }
    const int count = partCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        unlink(partPaths[i]);
    endWith(number);
}
} // namespace

KwPartCleanup::KwPartCleanup(const std::vector<std::string>& paths)
{
    int count = 0;
    for (const std::string& path : paths)
    {
        if (path.empty() || path.size() >= PATH_MAX || count == kMaxParts)
            continue;
        std::memcpy(partPaths[count], path.c_str(), path.size() + 1);
        ++count;
    }
    partCount.store(count, std::memory_order_release);
    owner.store(Owner::rendering);
    pendingSignal.store(0);
    struct sigaction action = {};
    action.sa_handler = removePartsAndEnd;
    sigemptyset(&action.sa_mask);
    // The other two wait while one is handled.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i)
    {
        struct sigaction before = {};
        installed[i] = sigaction(kSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN &&
                       sigaction(kSignals[i], &action, &previous[i]) == 0;
    }
}

KwPartCleanup::~KwPartCleanup()
{
    for (int i = 0; i < kSignalCount; ++i)
        if (installed[i])
            sigaction(kSignals[i], &previous[i], nullptr);
    partCount.store(0, std::memory_order_release);
}

KwPartCleanup::Committing::Committing()
{
    Owner expected = Owner::rendering;
    // A handler on another thread is removing the parts and about to end the process: nothing may be renamed.
    while (!owner.compare_exchange_strong(expected, Owner::committing))
    {
        expected = Owner::rendering;
        sched_yield();
    }
}

KwPartCleanup::Committing::~Committing()
{
    owner.store(Owner::rendering);
    // A signal that came during the renames acts now: the parts are gone, or the renames failed and removed them.
    if (const int number = pendingSignal.exchange(0))
        removePartsAndEnd(number);
}
