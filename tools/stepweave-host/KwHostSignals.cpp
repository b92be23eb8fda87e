#include "tools/stepweave-host/KwHostSignals.h"

#include "platform/win/KwTemporaryFiles.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace
{
// Every signal whose default action ends the process, but SIGKILL (which no handler sees): the asynchronous ones
// a person, a terminal, a pipe, a timer or a limit sends, SIGABRT (abort), and the faults, whose handler only
// removes the temporary files before the default action ends the process as it would have.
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

// Who owns the temporary files: the run (a signal removes them and ends the process), the renames (a signal waits
// in pendingSignal) or a handler already removing them.
enum class Owner
{
    running,
    committing,
    removing
};
std::atomic<Owner> owner{Owner::running};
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

// The signals the handler was put in for: those at their default action when the run started. Written once, by
// kwInstallSignalCleanup on the main thread before any other thread starts.
bool taken[NSIG] = {};

// Only async-signal-safe calls: atomics, unlink (in removeAll), sigaction, pthread_sigmask, raise, _exit.
void removeTemporariesAndEnd(int number)
{
    Owner expected = Owner::running;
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
    kwTemporaryFiles().removeAll();
    endWith(number);
}

extern "C" void onEndingSignal(int number, siginfo_t* info, void*)
{
    if (kwIsFailedWriteSignal(number, info))
        return;
    removeTemporariesAndEnd(number);
}
} // namespace

bool kwIsFailedWriteSignal(int number, const siginfo_t* info)
{
    // The kernel sends both as if from this process.
    return (number == SIGXFSZ || number == SIGPIPE) && info && info->si_code == SI_USER && info->si_pid == getpid();
}

std::vector<int> kwEndingSignals()
{
    std::vector<int> signals(std::begin(kFixedSignals), std::end(kFixedSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        signals.push_back(s);
    return signals;
}

void kwInstallSignalCleanup()
{
    struct sigaction action = {};
    action.sa_sigaction = onEndingSignal;
    action.sa_flags = SA_SIGINFO;
    // The others wait while one is handled.
    sigfillset(&action.sa_mask);
    for (int s : kwEndingSignals())
    {
        struct sigaction before = {};
        if (sigaction(s, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL)
            taken[s] = sigaction(s, &action, nullptr) == 0;
    }
}

std::vector<int> kwEndRequestSignals()
{
    std::vector<int> signals;
    for (int s : kwEndingSignals())
        if (taken[s] && !isSynchronous(s))
            signals.push_back(s);
    return signals;
}

KwCommitting::KwCommitting()
{
    Owner expected = Owner::running;
    // A handler on another thread is removing the temporary files and about to end the process: nothing may be
    // renamed.
    while (!owner.compare_exchange_strong(expected, Owner::committing))
    {
        expected = Owner::running;
        sched_yield();
    }
}

KwCommitting::~KwCommitting()
{
    owner.store(Owner::running);
    // A signal that came during the renames acts now: what was renamed is in place, the rest is still listed.
    if (const int number = pendingSignal.exchange(0))
        removeTemporariesAndEnd(number);
}
