#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

// The threads, by the names every comment uses for them. A function's comment starts with the thread that may
// call it; a class comment that names one thread covers every function of the class that names none.
//
// audio thread   The thread in the engine's block process (processReplacing, the AAX render call, the render
//                host's loop): one at a time per instance. No allocation, lock, file or console access, exception
//                or modal box. Only for it: the block process and what it calls (control ticks, lanes, knob
//                tables, due MIDI records), the effects' process, processSample, update, tempoChanged and release,
//                and the drain of the parameter queue at a block's start.
// UI thread      The editor's thread: window events, drawing, idle and timer ticks (the thread that pumps the
//                timer service), menus, file dialogs, the undo history, the deferred message boxes. Views and
//                editor objects are its only; it never waits on the audio thread.
// host thread    A thread the host calls the plug-in's other entry points on: construction and destruction,
//                rate and block size, suspend and resume, state and program get and set. "Any host thread": hosts
//                call these from several threads, at once for different instances.
// set-up thread  The thread that builds and prepares an effect while no block process runs on it: construction,
//                options, clear, activate and the tables effects share. A host thread, or a writer that holds the
//                audio thread off.
// loader thread  The program loader's own thread: program changes from MIDI and rebuilds of the program bank.
// any thread     Safe on every thread, the audio thread included: atomics and lock-free hand-overs only.
// any thread but the audio thread
//                May allocate, lock and read files (state, sample and preset loads).
// producer       The one thread that feeds a single-producer hand-over (a queue, a request list); the class says
//                which thread that is.
// calling thread Whichever thread makes the call (not a role: a per-thread record keyed by it).
//
// The engine's owner: the audio thread during a block, or a writer that holds the audio thread off (holdAudio).
// Only the owner changes engine values; any other thread's parameter change goes through KwParameterQueue, which
// the owner drains in order.

// Builds without NDEBUG (the shipping module among them) mark the audio thread while it is inside the engine's
// block process and check, in the functions only it may call, that they run there. A failed check never stops the
// host: it is counted, and the first one is reported on stderr. Test programs install a handler that stops them.
// NDEBUG builds neither mark nor check.
namespace kwthreads
{
inline thread_local int audioBlockDepth = 0;

inline bool inAudioBlock()
{
    return audioBlockDepth > 0;
}

// What a failed check does after it is counted; null: report the first failure on stderr.
using ThreadCheckHandler = void (*)(const char* message, const char* file, int line);
inline std::atomic<ThreadCheckHandler> threadCheckHandler{nullptr};
inline std::atomic<uint64_t> failedThreadChecks{0};

// Any thread: the number of failed checks since the process started.
inline uint64_t failedThreadCheckCount()
{
    return failedThreadChecks.load(std::memory_order_relaxed);
}

// Any thread: a process-wide handler for failed checks (a test program's stops it), or null for the report.
inline void setThreadCheckHandler(ThreadCheckHandler handler)
{
    threadCheckHandler.store(handler, std::memory_order_release);
}

// Any thread, the audio thread included: a failed check. The report is one line, written once per process.
inline void threadCheckFailed(const char* message, const char* file, int line)
{
    const uint64_t before = failedThreadChecks.fetch_add(1, std::memory_order_relaxed);
    if (const ThreadCheckHandler handler = threadCheckHandler.load(std::memory_order_acquire))
    {
        handler(message, file, line);
        return;
    }
    if (before == 0)
        std::fprintf(stderr, "Stepweave: %s (%s:%d); later failed checks are counted, not reported\n", message, file,
                     line);
}
} // namespace kwthreads

// Marks the calling thread as the audio thread for the scope of a block process (nested scopes count).
class KwAudioBlockMark
{
  public:
#ifndef NDEBUG
    KwAudioBlockMark()
    {
        ++kwthreads::audioBlockDepth;
    }
    ~KwAudioBlockMark()
    {
        --kwthreads::audioBlockDepth;
    }
#else
    KwAudioBlockMark() = default;
#endif
    KwAudioBlockMark(const KwAudioBlockMark&) = delete;
    KwAudioBlockMark& operator=(const KwAudioBlockMark&) = delete;
};

#ifdef NDEBUG
#define KW_ASSERT_AUDIO_THREAD() ((void)0)
#define KW_ASSERT_THREAD(condition) ((void)0)
#else
// Audio thread only: the caller is inside a block process.
#define KW_ASSERT_AUDIO_THREAD()                                                                                       \
    (kwthreads::inAudioBlock() ? (void)0 : kwthreads::threadCheckFailed("audio thread only", __FILE__, __LINE__))
// The caller's thread meets the condition (the engine's owner, say).
#define KW_ASSERT_THREAD(condition)                                                                                    \
    ((condition) ? (void)0 : kwthreads::threadCheckFailed("called on the wrong thread", __FILE__, __LINE__))
#endif
