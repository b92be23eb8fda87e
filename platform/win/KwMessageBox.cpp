#include "platform/win/KwMessageBox.h"

#include "platform/win/KwFileWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

std::atomic<bool> messageBoxOpen{false};
std::atomic<bool> quietMessages{false};

namespace
{

std::atomic<std::uint64_t> refusedQuestionCount{0};

class KwStderrMessageSink final : public KwMessageSink
{
  public:
    constexpr KwStderrMessageSink() = default;
    int show(const char* title, const char* text, unsigned int buttons) override
    {
        // One line: the tabs and line breaks that lay a text out in a box become single spaces here.
        std::string line;
        bool space = false;
        for (const char* c = text ? text : ""; *c; ++c)
        {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')
                space = !line.empty();
            else
            {
                if (space)
                    line += ' ';
                space = false;
                line += *c;
            }
        }
        const bool question = isQuestionBox(buttons);
        if (question)
        {
            line += " Answered Cancel: no one can answer here.";
            refusedQuestionCount.fetch_add(1, std::memory_order_relaxed);
        }
        // One write so that concurrent boxes do not interleave within a line.
        const std::string titled = std::string(title ? title : "") + ": " + line + "\n";
        kwWriteToStderr(titled.data(), titled.size());
        return question ? IDCANCEL : IDOK;
    }
};

KwStderrMessageSink stderrSink;
std::atomic<KwMessageSink*> installedSink{nullptr};

thread_local bool onAudioThread = false;

std::mutex titleMutex;
char titleText[kMessageTitleSize] = "Stepweave";

// Sinks get a copy, so a title set meanwhile cannot change under them.
void copyTitle(char (&out)[kMessageTitleSize])
{
    std::lock_guard<std::mutex> lock(titleMutex);
    std::memcpy(out, titleText, kMessageTitleSize);
}

// A bounded multi-producer queue after Vyukov: each slot carries a sequence number that tells producers and the
// consumer whose turn it is, so neither side locks or allocates. The stored number is offset by the slot's index
// so that the all-zero start state is already valid and needs no constructor to run before first use.
struct DeferredSlot
{
    std::atomic<std::size_t> sequence;
    char text[kDeferredMessageSize];
};

struct DeferredRing
{
    DeferredSlot slots[kDeferredMessageSlots];
    alignas(64) std::atomic<std::size_t> enqueuePosition;
    alignas(64) std::atomic<std::size_t> dequeuePosition;
    std::atomic<std::uint64_t> dropped;
};

DeferredRing ring{};

std::size_t slotSequence(std::size_t index)
{
    return ring.slots[index].sequence.load(std::memory_order_acquire) + index;
}

void setSlotSequence(std::size_t index, std::size_t sequence)
{
    ring.slots[index].sequence.store(sequence - index, std::memory_order_release);
}

bool popDeferred(char (&out)[kDeferredMessageSize])
{
    std::size_t position = ring.dequeuePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::size_t index = position % kDeferredMessageSlots;
        const auto difference = static_cast<std::ptrdiff_t>(slotSequence(index) - (position + 1));
        if (difference == 0)
        {
            if (ring.dequeuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                std::memcpy(out, ring.slots[index].text, kDeferredMessageSize);
                setSlotSequence(index, position + kDeferredMessageSlots);
                return true;
            }
        }
        else if (difference < 0)
            return false;
        else
            position = ring.dequeuePosition.load(std::memory_order_relaxed);
    }
}

} // namespace

void setMessageBoxTitle(const char* title)
{
    std::lock_guard<std::mutex> lock(titleMutex);
    const std::size_t length = title ? ::strnlen(title, kMessageTitleSize - 1) : 0;
    if (length > 0)
        std::memcpy(titleText, title, length);
    titleText[length] = '\0';
}

std::string messageBoxTitle()
{
    std::lock_guard<std::mutex> lock(titleMutex);
    return titleText;
}

void kwWriteToStderr(const char* data, std::size_t size)
{
    // The SIGPIPE a write to a pipe without a reader raises goes to the writing thread: held back here, it is taken
    // off again unless it was already waiting before the write (sent by someone else).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &pipe, &previous) != 0)
        return;
    sigset_t waiting;
    const bool waitingBefore = ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
    int failure = 0;
    if (!kwWriteAll(STDERR_FILENO, data, size, &failure) && failure == EPIPE && !waitingBefore)
    {
        const timespec now = {0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR)
        {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

KwMessageSink* setMessageSink(KwMessageSink* sink)
{
    KwMessageSink* previous = installedSink.exchange(sink, std::memory_order_acq_rel);
    return previous;
}

KwMessageSink& stderrMessageSink()
{
    return stderrSink;
}

std::uint64_t refusedQuestions()
{
    return refusedQuestionCount.load(std::memory_order_relaxed);
}

KwMessageSink* currentMessageSink()
{
    KwMessageSink* sink = installedSink.load(std::memory_order_acquire);
    return sink ? sink : &stderrSink;
}

namespace
{
int showNotice(const char* text, unsigned int buttons)
{
    if (!text)
        text = "";
    if (onAudioThread)
    {
        deferMessage(text);
        return IDOK;
    }
    char title[kMessageTitleSize];
    copyTitle(title);
    return currentMessageSink()->show(title, text, buttons);
}
} // namespace

int showMessage(const char* text)
{
    return showNotice(text, MB_OK);
}

int showError(const char* text)
{
    return showNotice(text, MB_OK | MB_ICONERROR);
}

int showMessageBox(const char* fmt, ...)
{
    if (!fmt)
        fmt = "";
    if (onAudioThread)
    {
        // A box cannot open here; the deferred copy is cut to the ring's slot size anyway.
        char text[kDeferredMessageSize];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        deferMessage(text);
        return IDOK;
    }

    messageBoxOpen.store(true);
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    const int written = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (written < 0)
        text[0] = '\0';
    const int answer = showMessage(text);
    // Cleared even when a nested box had set it first: the flag means "a box is on screen", not a count.
    messageBoxOpen.store(false);
    return answer;
}

void deferMessage(const char* text)
{
    if (!text)
        text = "";
    std::size_t position = ring.enqueuePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::size_t index = position % kDeferredMessageSlots;
        const auto difference = static_cast<std::ptrdiff_t>(slotSequence(index) - position);
        if (difference == 0)
        {
            if (ring.enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                char* slotText = ring.slots[index].text;
                const std::size_t length = ::strnlen(text, kDeferredMessageSize - 1);
                std::memcpy(slotText, text, length);
                slotText[length] = '\0';
                setSlotSequence(index, position + 1);
                return;
            }
        }
        else if (difference < 0)
        {
            ring.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        else
            position = ring.enqueuePosition.load(std::memory_order_relaxed);
    }
}

int drainDeferredMessages()
{
    // At most one ring's worth per call, so a producer that never stops cannot keep the UI thread here.
    int shown = 0;
    char text[kDeferredMessageSize];
    char title[kMessageTitleSize];
    copyTitle(title);
    for (std::size_t i = 0; i < kDeferredMessageSlots && popDeferred(text); ++i)
    {
        currentMessageSink()->show(title, text, MB_OK);
        ++shown;
    }
    return shown;
}

std::uint64_t droppedDeferredMessages()
{
    return ring.dropped.load(std::memory_order_relaxed);
}

KwAudioThreadScope::KwAudioThreadScope() : wasAudioThread(onAudioThread)
{
    onAudioThread = true;
}

KwAudioThreadScope::~KwAudioThreadScope()
{
    onAudioThread = wasAudioThread;
}

bool isAudioThread()
{
    return onAudioThread;
}
