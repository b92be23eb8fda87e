#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Message boxes without a window system: every box goes to one process-wide sink. The default sink writes the
// titled text to stderr; a notice answers OK, and a question, which no one is there to answer, takes the safe
// answer (Cancel) and says so. Tests install a sink that records the texts and answers as scripted.

// Button sets and answers keep the Win32 values that callers compare against.
inline constexpr unsigned int MB_OK = 0x0;
inline constexpr unsigned int MB_OKCANCEL = 0x1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// The icon of a box that tells of a refusal or a failure.
inline constexpr unsigned int MB_ICONERROR = 0x10;
// A box that asks: its answer decides what happens, and Cancel is the answer that changes nothing.
inline bool isQuestionBox(unsigned int buttons)
{
    return (buttons & 0xF) == MB_OKCANCEL;
}
inline bool isErrorBox(unsigned int buttons)
{
    return (buttons & 0xF0) == MB_ICONERROR;
}

// Every box is titled with the product name; the library set-up may set it again (setLibraryProductName).
inline constexpr const char* kMessageBoxTitle = "Stepweave";
inline constexpr std::size_t kMessageTitleSize = 256;
void setMessageBoxTitle(const char* title);
std::string messageBoxTitle();

// showMessageBox formats into a buffer of this size; longer texts are cut to kMessageBufferSize - 1 characters.
inline constexpr std::size_t kMessageBufferSize = 8192;

// True while a showMessageBox box is on screen; format and version messages stay silent meanwhile.
extern std::atomic<bool> messageBoxOpen;
// Set to keep the library effects' "unknown parameter" messages from showing; callers test it.
extern std::atomic<bool> quietMessages;

class KwMessageSink
{
  public:
    virtual ~KwMessageSink() = default;
    // Any thread but the audio thread. Answers the pressed button (IDOK, IDCANCEL).
    virtual int show(const char* title, const char* text, unsigned int buttons) = 0;
};

// Installs a sink and answers the one it replaces; nullptr restores the default. A sink must outlive its use:
// replace it only while no other thread is showing a box.
KwMessageSink* setMessageSink(KwMessageSink* sink);
KwMessageSink* currentMessageSink();
// The default sink (a line on stderr), also for sinks that cannot show a box and fall back to it.
KwMessageSink& stderrMessageSink();
// Questions the stderr sink answered Cancel since the process started: a program without a window tells by its
// exit code that something it was asked to do was refused for want of an answer.
std::uint64_t refusedQuestions();

// Any thread but the audio thread. Writes the bytes whole to stderr, or drops them when it cannot take them (a pipe
// whose reader has gone, a full disk under a log): never raises SIGPIPE, whatever the process does with it.
void kwWriteToStderr(const char* data, std::size_t size);

// The name a module exports setMessageSink under (extern "C"), so that a host outside it can show the boxes of the
// module's own copy of this code.
inline constexpr const char* kKwMessageSinkSymbol = "KwSetMessageSink";
using KwSetMessageSinkProc = KwMessageSink* (*)(KwMessageSink* sink);

// UI thread. A modal box with an OK button; answers the pressed button. On a thread marked as the audio thread
// the text is deferred instead and the answer is IDOK.
int showMessage(const char* text);
// UI thread. showMessage as an error box (MB_ICONERROR), for a refusal or a failure.
int showError(const char* text);
// UI thread. printf-style into an 8192-byte buffer, shown with showMessage while messageBoxOpen is set.
int showMessageBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Audio thread. Copies the text into a fixed ring (no allocation, no lock); the text is cut to
// kDeferredMessageSize - 1 characters, and the message is dropped when the ring is full.
inline constexpr std::size_t kDeferredMessageSlots = 32;
inline constexpr std::size_t kDeferredMessageSize = 512;
void deferMessage(const char* text);
// UI thread. Shows every deferred message through the sink, oldest first; answers how many were shown.
int drainDeferredMessages();
// Messages lost to a full ring since the process started.
std::uint64_t droppedDeferredMessages();

// Marks the calling thread as an audio thread for the lifetime of the scope: boxes requested there are deferred.
class KwAudioThreadScope
{
  public:
    KwAudioThreadScope();
    ~KwAudioThreadScope();
    KwAudioThreadScope(const KwAudioThreadScope&) = delete;
    KwAudioThreadScope& operator=(const KwAudioThreadScope&) = delete;

  private:
    bool wasAudioThread;
};
bool isAudioThread();

// A sink for tests: records every box and answers from a script (IDOK once the script is used up). Installs
// itself on construction and puts the previous sink back on destruction.
class KwRecordingMessageSink : public KwMessageSink
{
  public:
    struct Box
    {
        std::string title;
        std::string text;
        unsigned int buttons;
        bool boxOpenFlag; // messageBoxOpen as the sink saw it
    };

    KwRecordingMessageSink() : previous(setMessageSink(this)) {}
    ~KwRecordingMessageSink() override { setMessageSink(previous); }
    KwRecordingMessageSink(const KwRecordingMessageSink&) = delete;
    KwRecordingMessageSink& operator=(const KwRecordingMessageSink&) = delete;

    int show(const char* title, const char* text, unsigned int buttons) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back({title ? title : "", text ? text : "", buttons, messageBoxOpen.load()});
        if (script.empty())
            return IDOK;
        const int answer = script.front();
        script.pop_front();
        return answer;
    }

    void answerNext(int answer)
    {
        std::lock_guard<std::mutex> lock(mutex);
        script.push_back(answer);
    }
    std::vector<Box> boxes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const Box& b : recorded)
            out.push_back(b.text);
        return out;
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.clear();
    }

  private:
    mutable std::mutex mutex;
    std::vector<Box> recorded;
    std::deque<int> script;
    KwMessageSink* previous;
};
