#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwTemporaryFiles.h"
#include "plugin/KwEngineIndex.h"
#include "plugin/editor/KwEditorLayout.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"
#include "tools/stepweave-host/KwHostSignals.h"
#include "tools/stepweave-host/KwHostView.h"
#include "tools/stepweave-host/KwHostX11Window.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The editor where a person can see it: `snapshot` draws it offscreen into a PNG, `edit` shows it in an X11
// window and plays the loop through the instance while a person works.

namespace
{
using namespace kwhost;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kRate = 44100;
constexpr double kTempo = 120.0;
constexpr int32_t kBlock = 512;
// The host's timer period: the view's wake-ups, the editor's timers and the screen follow it.
constexpr uint32_t kTimerMs = 20;

struct ScreenOptions
{
    std::string out;
    std::string program;
    std::string stateIn;
    std::string stateOut;
    std::string in;
    int lane = 0; // 1..14, 0 none
    bool about = false;
    double seconds = 2.0;
    bool help = false;
};

// Loads the module, makes a stereo instance at the rate and applies the program and the state named.
bool prepare(const ScreenOptions& o, KwHostModule& module, KwHostInstance& instance, int rate = kRate)
{
    std::vector<uint8_t> program, state;
    std::string error;
    if (!o.program.empty())
    {
        doing("reading the program " + o.program);
        if (!kwReadChunkFile(o.program, "program", &program, &error))
            return fail(error), false;
    }
    if (!o.stateIn.empty())
    {
        doing("reading the state " + o.stateIn);
        if (!kwReadChunkFile(o.stateIn, "state", &state, &error))
            return fail(error), false;
    }
    doing("loading the module");
    if (!module.load(&error))
        return fail(error), false;
    doing("creating an instance");
    if (!instance.create(module, false, rate, kTempo, &error))
        return fail(error), false;
    if (!program.empty() && !kwLoadChunkFile(instance, o.program, "program", program, &error))
        return fail(error), false;
    if (!state.empty() && !kwLoadChunkFile(instance, o.stateIn, "state", state, &error))
        return fail(error), false;
    return true;
}

// Renders frames of the loop (or the input, from its start again at its end) through the instance. Audio
// thread once playing; the buffers are made beforehand.
class LoopPlayer
{
  public:
    LoopPlayer(KwHostInstance& instance, int rate = kRate) : instance(instance), loop(rate, kTempo)
    {
        interleaved.assign(static_cast<size_t>(kBlock) * 2, 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    // An input checked as render checks it (KwHost.h's kwCheckInput): the whole file plays, over and over.
    bool openInput(const std::string& path, std::string* error)
    {
        inputPath = path;
        if (!reader.open(path, error) || !kwCheckInput(path, reader, reader.promisedFrames, error))
            return false;
        frames.assign(static_cast<size_t>(kBlock) * static_cast<size_t>(std::max(reader.channels, 1)), 0.0f);
        return true;
    }
    int inputRate() const { return reader.sampleRate; }
    // One block; its output stays in outputs.
    void block()
    {
        if (inputPath.empty())
            loop.render(interleaved.data(), kBlock);
        else
            readInput();
        for (int32_t n = 0; n < kBlock; ++n)
        {
            in[0][static_cast<size_t>(n)] = interleaved[static_cast<size_t>(n) * 2];
            in[1][static_cast<size_t>(n)] = interleaved[static_cast<size_t>(n) * 2 + 1];
        }
        instance.render(inputs, outputs, kBlock);
        for (int32_t n = 0; n < kBlock; ++n)
        {
            interleaved[static_cast<size_t>(n) * 2] = out[0][static_cast<size_t>(n)];
            interleaved[static_cast<size_t>(n) * 2 + 1] = out[1][static_cast<size_t>(n)];
        }
    }
    const float* output() const { return interleaved.data(); }

  private:
    void readInput()
    {
        size_t got = reader.read(frames.data(), kBlock);
        const size_t channels = static_cast<size_t>(reader.channels);
        for (size_t n = 0; n < static_cast<size_t>(kBlock); ++n)
        {
            const float l = n < got ? frames[n * channels] : 0.0f;
            const float r = n < got && channels > 1 ? frames[n * channels + 1] : l;
            interleaved[n * 2] = l;
            interleaved[n * 2 + 1] = r;
        }
        if (got < static_cast<size_t>(kBlock))
        {
            std::string error;
            reader.~KwWavReader();
            new (&reader) KwWavReader();
            reader.open(inputPath, &error);
        }
    }

    KwHostInstance& instance;
    KwTestLoop loop;
    KwWavReader reader;
    std::string inputPath;
    std::vector<float> frames;
    std::vector<float> interleaved;
    std::vector<float> in[2], out[2];
    float* inputs[2] = {};
    float* outputs[2] = {};
};

const char* const kSnapshotHelp = R"(usage: stepweave-host snapshot --out FILE.png [OPTIONS]

Creates an instance, opens its editor through the plug-in's view as a host does, plays S seconds of the built-in
loop through it (so that playheads and meters move) while the editor's idle refresh runs, and writes the
editor's window as a PNG.

  --out FILE.png     the picture (required)
  --program FILE     load a program (preset chunk) first
  --state-in FILE    load a saved instance state first
  --lane N           select lane N (1..14) with a click on its row's name before the picture
  --about            open the about box with a click on its button before the picture
  --seconds S        seconds of the loop to play, 0..60 (default 2)
)";

const char* const kEditHelp = R"(usage: stepweave-host edit [OPTIONS]

Opens the editor of one instance in an X11 window on $DISPLAY and plays the built-in loop (or IN) through the
instance in real time while you work; no sound device is needed. Closing the window ends the session: the
state goes to --state-out and the audio played to --out. A signal sent to end it (SIGTERM, SIGINT, SIGHUP,
SIGQUIT, SIGUSR1 and the like) ends it the same way at once, with a box or a file dialog open (a question is then
answered Cancel); one the host was started to ignore stays ignored. A recording that cannot grow (a full disk, the
file-size limit) stops there, a box says why, and its whole frames are kept while the session goes on (the run
then fails); the same failure at the close keeps them too. The display going away ends the session as closing the
window does.

  --program FILE      load a program (preset chunk) first
  --state-in FILE     load a saved instance state first
  --state-out FILE    save the instance state when the window closes
  --in IN.wav         play this file (looped) instead of the built-in loop, at its own sample rate (any the
                      plug-in runs at, as render takes)
  --out OUT.wav       write the audio played
)";

ScreenOptions parse(int argc, char** argv, bool snapshot)
{
    ScreenOptions o;
    for (OptionReader options(argc, argv); options.next();)
    {
        const std::string a = options.option();
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--program")
            o.program = options.value();
        else if (a == "--state-in")
            o.stateIn = options.value();
        else if (a == "--out")
            o.out = options.value();
        else if (snapshot && a == "--lane")
        {
            long lane = 0;
            if (!parseLong(options.value(), &lane) || lane < 1 || lane > 14)
                throw UsageError{"--lane takes a lane from 1 to 14"};
            o.lane = static_cast<int>(lane);
        }
        else if (snapshot && a == "--about")
            o.about = true;
        else if (snapshot && a == "--seconds")
        {
            if (!parseDouble(options.value(), &o.seconds) || o.seconds < 0.0 || o.seconds > 60.0)
                throw UsageError{"--seconds takes a length from 0 to 60 s"};
        }
        else if (!snapshot && a == "--state-out")
            o.stateOut = options.value();
        else if (!snapshot && a == "--in")
            o.in = options.value();
        else
            throw UsageError{"unknown option " + a};
    }
    if (snapshot && !o.help && o.out.empty())
        throw UsageError{"snapshot needs --out"};
    if (const std::string refused = kwOutputsError(
            {{"--in", o.in}, {"--program", o.program}, {"--state-in", o.stateIn}},
            {{"--out", o.out, snapshot ? KwOutputKind::png : KwOutputKind::wav, snapshot ? "snapshot" : "edit"},
             {"--state-out", o.stateOut, KwOutputKind::state, "--state-out"}});
        !refused.empty())
        throw UsageError{refused};
    return o;
}

// Selects a lane as a person does, with a click on its row of the lane list (the layout's lane mouse area, one
// row per lane in chain order over the rows of the lane views).
bool selectLane(KwHostView& view, int lane)
{
    const KwWidgetPlacement* list = nullptr;
    const KwWidgetPlacement* row = nullptr;
    for (const KwWidgetPlacement& w : editorLayout())
    {
        if (w.kind == KwWidgetKind::MouseArea && w.tag == kParamMouseArea)
            list = &w;
        if (w.kind == KwWidgetKind::LaneView && w.lane == lane)
            row = &w;
    }
    if (!list || !row)
        return false;
    view.click((list->left + list->right) / 2, (row->top + row->bottom) / 2);
    return true;
}

// Presses and releases a button of the layout as a person does.
constexpr int kAboutButtonTag = 419;
bool clickButton(KwHostView& view, int tag)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::Button && w.tag == tag)
        {
            view.click((w.left + w.right) / 2, (w.top + w.bottom) / 2);
            return true;
        }
    return false;
}

int snapshot(const ScreenOptions& o)
{
    std::string error;
    if (!kwCheckWritable(o.out, &error))
        return fail(error), kExitFailure;
    KwHostModule module;
    KwHostInstance instance;
    if (!prepare(o, module, instance))
        return kExitFailure;
    doing("drawing the editor into " + o.out);
    KwHostView view;
    if (!view.open(module, instance, &error))
        return fail(error), kExitFailure;
    if (o.lane > 0 && !selectLane(view, o.lane - 1))
        return fail("the editor has no lane list to select a lane in"), kExitFailure;
    if (o.about && !clickButton(view, kAboutButtonTag))
        return fail("the editor has no about button"), kExitFailure;
    LoopPlayer player(instance);
    const uint64_t total = static_cast<uint64_t>(o.seconds * kRate);
    const uint64_t framesPerTick = static_cast<uint64_t>(kRate) * kTimerMs / 1000;
    uint64_t sinceTick = 0;
    for (uint64_t done = 0; done < total; done += kBlock)
    {
        player.block();
        sinceTick += kBlock;
        // The editor's timers follow the audio's time, as they would while it plays in real time.
        while (sinceTick >= framesPerTick)
        {
            sinceTick -= framesPerTick;
            view.tick(kTimerMs);
        }
    }
    view.tick(kTimerMs);
    view.drawAll();
    const bool written = kwWritePicture(
        o.out, [&view](int fd) { return view.writePng(fd); }, &error);
    view.close();
    instance.destroy();
    if (!written)
        return fail(error), kExitFailure;
    return 0;
}

std::atomic<bool> interrupted{false};
// The module's endDesktopDialogs: its file dialogs run in its own copy of the dialog code.
std::atomic<KwEndDesktopDialogsProc> moduleDialogsEnd{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<KwEndDesktopDialogsProc>::is_always_lock_free,
              "the signal handler reads them");

// Only lock-free atomics: the session ends on the window thread, and a box or dialog open there ends at once.
void onSignal(int number, siginfo_t* info, void*)
{
    // The file-size limit's own SIGXFSZ and a write's SIGPIPE: the write fails instead, and the recording stops there.
    if (kwIsFailedWriteSignal(number, info))
        return;
    interrupted.store(true);
    endDesktopDialogs();
    if (const KwEndDesktopDialogsProc endModuleDialogs = moduleDialogsEnd.load())
        endModuleDialogs();
}

// Every signal sent to end the process (TERM, INT, HUP as the terminal that started the session closes, QUIT, USR1,
// ALRM …) ends the session as closing its window does, keeping what it made; one ignored when the host started
// (nohup, a background job) stays ignored. A fault or an abort leaves no temporary file and ends the process (the
// run's handler, kwInstallSignalCleanup).
void endSessionOnSignals()
{
    struct sigaction action = {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : kwEndRequestSignals())
        ::sigaction(number, &action, nullptr);
}

// The host's audio: its own thread renders the loop through the instance at the pace of the clock and writes what
// it renders to the recording, whatever the window thread is doing (a dialog's wait among it), as a real host's
// audio callback runs. The window thread touches only the editor side; the instance's parameter hand-over
// between the two is atomic (KwHostInstance::packetsDirty) and the plug-in's own.
class EditAudio
{
  public:
    EditAudio(LoopPlayer& player, KwWavWriter* writer, int rate) : player(player), writer(writer), rate(rate) {}
    ~EditAudio() { stop(); }
    EditAudio(const EditAudio&) = delete;
    EditAudio& operator=(const EditAudio&) = delete;

    void start()
    {
        thread = std::thread([this] { run(); });
    }
    // Stops the thread; afterwards the recording's error, if any, is in error().
    void stop()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    // Window thread: true once, when the recording has stopped at a failed write (the writer then says why and
    // how much it holds); the audio plays on.
    bool takeRecordingStop() { return recordingStopped.exchange(false, std::memory_order_acquire); }
    const std::string& error() const { return audioError; }

  private:
    // audio
    void run()
    {
        // An hour at most goes to the file; the loop plays on without it.
        const uint64_t maxFrames = static_cast<uint64_t>(rate) * 3600;
        const auto started = std::chrono::steady_clock::now();
        uint64_t rendered = 0;
        while (!stopping.load())
        {
            const auto elapsedUs =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            const uint64_t due = static_cast<uint64_t>(elapsedUs) * static_cast<uint64_t>(rate) / 1000000;
            // A stall (a slow machine, a debugger) is skipped rather than caught up in one burst.
            if (due > rendered + static_cast<uint64_t>(rate))
                rendered = due - static_cast<uint64_t>(rate);
            while (rendered + kBlock <= due)
            {
                player.block();
                if (writer && rendered < maxFrames && audioError.empty() &&
                    !writer->write(player.output(), kBlock, &audioError))
                {
                    if (audioError.empty())
                        audioError = "cannot write the audio played";
                    recordingStopped.store(true, std::memory_order_release);
                }
                rendered += kBlock;
            }
            const auto next =
                started + std::chrono::microseconds((rendered + kBlock) * 1000000 / static_cast<uint64_t>(rate));
            std::this_thread::sleep_until(next);
        }
    }

    LoopPlayer& player;
    KwWavWriter* writer;
    const int rate;
    std::atomic<bool> stopping{false};
    std::atomic<bool> recordingStopped{false};
    std::string audioError; // written by the thread before recordingStopped, read after it or after the thread ended
    std::thread thread;
};

// How much a recording holds, as the lines and boxes give it: its seconds, or below a tenth of a second, which would
// round to nothing, its frames.
std::string keptPart(uint64_t frames, int rate)
{
    char text[64];
    if (frames == 1)
        return "its first frame is kept";
    if (frames * 10 < static_cast<uint64_t>(rate))
        std::snprintf(text, sizeof text, "its first %llu frames are kept", static_cast<unsigned long long>(frames));
    else
        std::snprintf(text, sizeof text, "its first %.1f s are kept", static_cast<double>(frames) / rate);
    return text;
}

// What a recording that stopped at a failed write keeps: "cannot write take.wav: File too large; the recording
// stopped there: its first 4.2 s are kept". One with no whole frame is not kept at all.
std::string keptWords(const KwWavWriter& writer, int rate)
{
    if (writer.frames() == 0)
        return writer.reason() + "; the recording stopped there, before its first frame: nothing of it is kept";
    return writer.reason() + "; the recording stopped there: " + keptPart(writer.frames(), rate);
}

// The window thread's side of `edit`: the X11 window's events to the view, the host's timer, and the view's pixels
// to the window. A turn also runs while a dialog or message box of the module waits for its answer (the message
// loop the host gives the module), as a modal dialog's own message loop keeps a real host's windows painted: then
// input to the editor is set aside (its window is the dialog's disabled owner) and a close waits for the dialog.
class EditWindowLoop
{
  public:
    EditWindowLoop(KwHostView& view, KwHostX11Window& window) : view(view), window(window) {}

    // UI
    void turn(int32_t waitMs, bool modal)
    {
        window.poll(waitMs, &events);
        bool exposed = false;
        for (const KwHostX11Window::Event& e : events)
        {
            using Kind = KwHostX11Window::Event::Kind;
            if (e.kind == Kind::expose)
                exposed = true;
            else if (e.kind == Kind::close)
                closeRequested = true;
            else if (!modal)
                deliver(e);
        }
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count();
        // A dialog opened by the editor's own timer waits inside this tick: its turns paint but do not tick again.
        if (elapsed >= kTimerMs && !ticking)
        {
            lastTick = now;
            ticking = true;
            view.tick(static_cast<uint32_t>(std::min<long long>(elapsed, 1000)));
            ticking = false;
        }
        if (view.paintPending() || exposed)
            show();
    }
    void show()
    {
        const uint8_t* data = nullptr;
        int32_t w = 0, h = 0, stride = 0;
        if (view.pixels(&data, &w, &h, &stride))
            window.show(data, w, h, stride);
    }
    static void modalTurn(void* context) { static_cast<EditWindowLoop*>(context)->turn(0, true); }

    bool closeRequested = false;

  private:
    void deliver(const KwHostX11Window::Event& e)
    {
        using Kind = KwHostX11Window::Event::Kind;
        switch (e.kind)
        {
        case Kind::mouseDown:
            view.mouse(0, e.x, e.y, e.button, e.modifiers);
            break;
        case Kind::mouseUp:
            view.mouse(1, e.x, e.y, e.button, e.modifiers);
            break;
        case Kind::mouseMove:
            view.mouse(2, e.x, e.y, 0, e.modifiers);
            break;
        case Kind::doubleClick:
            view.mouse(3, e.x, e.y, e.button, e.modifiers);
            break;
        case Kind::mouseLeave:
            view.leave(e.x, e.y);
            break;
        case Kind::wheel:
            view.wheel(e.x, e.y, e.delta, e.modifiers);
            break;
        case Kind::keyDown:
            view.key(e.virtualKey, true);
            break;
        case Kind::keyUp:
            view.key(e.virtualKey, false);
            break;
        case Kind::expose:
        case Kind::close:
            break;
        }
    }

    KwHostView& view;
    KwHostX11Window& window;
    std::vector<KwHostX11Window::Event> events;
    std::chrono::steady_clock::time_point lastTick = std::chrono::steady_clock::now();
    bool ticking = false;
};

// The notices given while a session starts (settings found damaged, what a program's load said): each goes to
// stderr as it comes, as it would without a window, and is kept to be shown again in a box once the window is up,
// where the person looks. A question is answered where it is asked.
class StartNotices final : public KwMessageSink
{
  public:
    struct Kept
    {
        std::string text;
        unsigned int buttons;
    };
    StartNotices() : previous(setMessageSink(this)) {}
    ~StartNotices() override { release(); }
    StartNotices(const StartNotices&) = delete;
    StartNotices& operator=(const StartNotices&) = delete;

    // any thread but the audio thread
    int show(const char* title, const char* text, unsigned int buttons) override
    {
        const int answer = (previous ? previous : &stderrMessageSink())->show(title, text, buttons);
        if (!isQuestionBox(buttons))
        {
            const std::lock_guard<std::mutex> lock(mutex);
            kept.push_back({text ? text : "", buttons});
        }
        return answer;
    }
    // host thread: puts back the sink it replaced; answers the notices kept.
    std::vector<Kept> release()
    {
        if (installed)
            setMessageSink(previous);
        installed = false;
        const std::lock_guard<std::mutex> lock(mutex);
        return std::move(kept);
    }

  private:
    KwMessageSink* previous;
    bool installed = true;
    std::mutex mutex;
    std::vector<Kept> kept;
};

// The end of an edit session, when its window closes, a signal asks it to, or the X connection is lost: the
// recording and the state are written and renamed into place, and the exit code is answered.
struct EditSession
{
    const ScreenOptions& options;
    int rate;
    KwHostInstance& instance;
    KwHostView& view;
    EditAudio& audio;
    KwWavWriter& recording;
    KwFileWriter& stateFile;
    bool ended = false;

    // UI thread, once.
    int end()
    {
        ended = true;
        audio.stop();
        setDialogMessageLoop(nullptr, nullptr);
        releaseDesktopDialogs();
        view.setMessageLoop(nullptr, nullptr);

        int code = 0;
        std::vector<KwFileWriter*> outputs;
        std::vector<std::string> lines;
        std::string kept;
        if (!options.out.empty())
        {
            std::string error;
            // A recording that stopped at a failed write, during the session or in its last part here, keeps the
            // whole frames it holds: the header says how many.
            if (!recording.closeKeeping(&error))
            {
                lines.push_back(recording.stoppedByFailure() && recording.frames() == 0 ? keptWords(recording, rate)
                                                                                        : error);
                code = kExitFailure;
            }
            else
            {
                outputs.push_back(&recording.file());
                if (recording.stoppedByFailure())
                {
                    kept = keptWords(recording, rate);
                    code = kExitFailure;
                }
            }
        }
        view.close();
        if (!options.stateOut.empty())
        {
            doing("saving the state to " + options.stateOut);
            std::vector<uint8_t> bytes;
            std::string error;
            if (!kwStateForFile(instance, options.stateOut, &bytes, &error))
            {
                lines.push_back(error);
                code = kExitFailure;
            }
            else if (!stateFile.write(bytes.data(), bytes.size()) || !stateFile.finish())
            {
                lines.push_back(stateFile.error());
                code = kExitFailure;
            }
            else
                outputs.push_back(&stateFile);
        }
        std::string error;
        if (!kwCommitOutputs(outputs, &error))
        {
            lines.push_back(error);
            code = kExitFailure;
        }
        // What the recording kept is said only of a recording in place.
        if (!kept.empty() && recording.file().errorNumber() == 0)
            lines.insert(lines.begin(), kept);
        // An output not renamed into place leaves nothing behind, however the process ends after this.
        recording.abandon();
        stateFile.discard();
        for (const std::string& line : lines)
            fail(line);
        instance.destroy();
        return code;
    }

    // UI thread, inside the Xlib call that met the lost connection: the session ends as a closed window ends it,
    // and the process with it (Xlib's own handler would end it without a word). No destructor runs past exit():
    // the temporary file of any write still under way (the module's, below this call) goes now.
    static void connectionLost(void* context)
    {
        auto* session = static_cast<EditSession*>(context);
        if (session->ended)
        {
            kwTemporaryFiles().removeAll();
            std::_Exit(kExitFailure);
        }
        fail("the X display went away; the session ends as a closed window ends it");
        const int code = session->end();
        kwTemporaryFiles().removeAll();
        std::fflush(nullptr);
        std::exit(code);
    }
};

int edit(const ScreenOptions& o)
{
    StartNotices notices;
    std::string error;
    // The files first: a session that could not keep its files is refused before its window opens.
    if (!o.stateOut.empty() && !kwCheckWritable(o.stateOut, &error))
        return fail(error), kExitFailure;
    if (!o.out.empty() && !kwCheckWritable(o.out, &error))
        return fail(error), kExitFailure;
    KwHostModule module;
    KwHostInstance instance;
    // The input's rate is the session's; the instance is made at it.
    KwWavReader probe;
    int rate = kRate;
    if (!o.in.empty())
    {
        doing("reading " + o.in);
        if (!probe.open(o.in, &error) || !kwCheckInput(o.in, probe, probe.promisedFrames, &error))
            return fail(error), kExitFailure;
        rate = probe.sampleRate;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return fail("edit needs an X display, and $DISPLAY is not set"), kExitFailure;
    if (!prepare(o, module, instance, rate))
        return kExitFailure;
    doing("opening the editor");
    LoopPlayer player(instance, rate);
    if (!o.in.empty() && !player.openInput(o.in, &error))
        return fail(error), kExitFailure;
    KwHostView view;
    if (!view.open(module, instance, &error))
        return fail(error), kExitFailure;
    KwHostX11Window window;
    if (!window.open(view.width(), view.height(), "Stepweave", &error))
        return fail(error), kExitFailure;

    moduleDialogsEnd.store(
        reinterpret_cast<KwEndDesktopDialogsProc>(::dlsym(module.handle, kKwEndDesktopDialogsSymbol)));
    endSessionOnSignals();
    // Both writers are open before the session: a target their renames could not replace is refused now.
    KwWavWriter writer;
    if (!o.out.empty() && !writer.open(o.out, 2, rate, static_cast<uint64_t>(rate) * 3600, &error))
        return fail(error), kExitFailure;
    KwFileWriter stateFile;
    if (!o.stateOut.empty() && !stateFile.open(o.stateOut))
        return fail(stateFile.error()), kExitFailure;
    EditAudio audio(player, o.out.empty() ? nullptr : &writer, rate);
    EditWindowLoop loop(view, window);
    EditSession session{o, rate, instance, view, audio, writer, stateFile};
    KwHostX11Window::setConnectionLost(&EditSession::connectionLost, &session);
    view.setMessageLoop(&EditWindowLoop::modalTurn, &loop);
    // While the window is open the user sees and answers every message box, the module's (which reach the host's
    // sink) and the host's own, on the desktop; the window keeps painting while one waits.
    const std::vector<StartNotices::Kept> started = notices.release();
    acquireDesktopDialogs();
    setDialogMessageLoop(&EditWindowLoop::modalTurn, &loop);
    view.drawAll();
    loop.show();
    doing("running the editor's window");
    audio.start();
    // Each was said on stderr as it came: one not shown before a signal ends the session is not said again.
    for (const StartNotices::Kept& notice : started)
        if (!interrupted.load())
            currentMessageSink()->show(messageBoxTitle().c_str(), notice.text.c_str(), notice.buttons);
    while (!loop.closeRequested && !interrupted.load())
    {
        loop.turn(static_cast<int32_t>(kBlock * 1000 / rate), false);
        // Said at once, in a box while the window is open; the session goes on without the recording. A session
        // that is ending says it in its last line.
        if (!interrupted.load() && audio.takeRecordingStop())
            showMessage((keptWords(writer, rate) + "; the session goes on").c_str());
    }
    const int code = session.end();
    KwHostX11Window::setConnectionLost(nullptr, nullptr);
    window.close();
    return code;
}
} // namespace

int kwScreenVerb(const char* verb, int argc, char** argv)
{
    const bool isSnapshot = std::strcmp(verb, "snapshot") == 0;
    if (isSnapshot && kwIsViewSnapshot(argc, argv))
        return kwViewSnapshotVerb(argc, argv);
    try
    {
        const ScreenOptions o = parse(argc, argv, isSnapshot);
        if (o.help)
        {
            std::fputs(isSnapshot ? (kSnapshotHelp + kwViewSnapshotHelp()).c_str() : kEditHelp, stdout);
            return 0;
        }
        return isSnapshot ? snapshot(o) : edit(o);
    }
    catch (const UsageError& e)
    {
        fail(e.message);
        return kExitUsage;
    }
}
