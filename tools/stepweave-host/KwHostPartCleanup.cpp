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
// Every signal whose default action ends the process, but SIGKILL (which no handler sees): the asynchronous ones
// a person, a terminal, a pipe, a timer or a limit sends, SIGABRT (abort), and the faults, whose handler only
// removes the parts before the default action ends the process as it would have.
constexpr int kFixedSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                 SIGUSR2,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGIO
                                 SIGIO,
#endif
#ifdef SIGPWR
                                 SIGPWR,
#endif
#ifdef SIGSTKFLT
                                 SIGSTKFLT,
#endif
                                 SIGABRT,   SIGILL,  SIGTRAP, SIGBUS,    SIGFPE,  SIGSEGV, SIGSYS};

// Static storage, written before the handlers go in and cleared after they are out: the handler reads it on
// whichever thread the signal lands, and nothing it reads is ever freed.
char partPaths[KwPartCleanup::kMaxParts][PATH_MAX];
std::atomic<int> partCount{0};
struct sigaction previous[NSIG];
bool installed[NSIG] = {};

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
    // Every signal taken ends the process by default; this is only reached if one did not.
    _exit(128 + number);
}

// A fault or abort: the handler cannot return and wait, as the instruction would only fault again.
bool isSynchronous(int number)
{
    return number == SIGILL || number == SIGTRAP || number == SIGBUS || number == SIGFPE || number == SIGSEGV ||
           number == SIGSYS || number == SIGABRT;
}

// Only async-signal-safe calls: atomics, unlink, sigaction, pthread_sigmask, raise, _exit.
void removePartsAndEnd(int number)
{
    Owner expected = Owner::rendering;
    if (!owner.compare_exchange_strong(expected, Owner::removing) && !isSynchronous(number))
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

extern "C" void onEndingSignal(int number, siginfo_t* info, void*)
{
    // The file-size limit's own SIGXFSZ (the kernel sends it as if from this process): the write fails instead.
    if (number == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid())
        return;
    removePartsAndEnd(number);
}

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onEndingSignal;
}
} // namespace

std::vector<int> kwEndingSignals()
{
    std::vector<int> signals(std::begin(kFixedSignals), std::end(kFixedSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        signals.push_back(s);
    return signals;
}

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
    action.sa_sigaction = onEndingSignal;
    action.sa_flags = SA_SIGINFO;
    // The others wait while one is handled.
    sigfillset(&action.sa_mask);
    for (int s : kwEndingSignals())
    {
        struct sigaction before = {};
        installed[s] = sigaction(s, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
                       before.sa_handler == SIG_DFL && sigaction(s, &action, &previous[s]) == 0;
    }
}

KwPartCleanup::~KwPartCleanup()
{
    // A handler put in since (by a library) is left as it is.
    for (int s : kwEndingSignals())
    {
        struct sigaction now = {};
        if (installed[s] && sigaction(s, nullptr, &now) == 0 && isOurs(now))
            sigaction(s, &previous[s], nullptr);
        installed[s] = false;
    }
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
