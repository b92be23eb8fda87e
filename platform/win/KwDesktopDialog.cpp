#include "platform/win/KwDesktopDialog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::atomic<KwDialogWaitHook> waitHook{nullptr};
std::atomic<void*> waitContext{nullptr};
std::atomic<KwDialogWaitHook> messageLoop{nullptr};
std::atomic<void*> messageLoopContext{nullptr};
std::atomic<bool> dialogsEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free, "endDesktopDialogs runs in signal handlers");

// How often the wait hook runs while a dialog is open.
constexpr int kWaitSliceMs = 25;
// How long an ended dialog program has to go after SIGTERM before SIGKILL ends it.
constexpr auto kEndBound = std::chrono::seconds(2);
// How long the pipes are read once the program has ended: a helper it left running that keeps writing cannot hold
// the window longer.
constexpr auto kLastReadBound = std::chrono::milliseconds(200);

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path || !*path)
        return false;
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size())
    {
        const std::size_t end = std::min(list.find(':', start), list.size());
        std::string folder = list.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The (label, pattern) pairs of the request's filter; a pattern's ';'-separated list becomes words. Without a
// filter, one pair per file type.
std::vector<std::pair<std::string, std::vector<std::string>>> filterPairs(const KwFileDialogRequest& request)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> pairs;
    auto patterns = [](const std::string& text)
    {
        std::vector<std::string> words;
        std::size_t start = 0;
        while (start < text.size())
        {
            const std::size_t end = std::min(text.find(';', start), text.size());
            if (end > start)
                words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return words;
    };
    std::size_t at = 0;
    const std::string& f = request.filter;
    while (at < f.size() && f[at] != '\0')
    {
        const std::size_t labelEnd = f.find('\0', at);
        if (labelEnd == std::string::npos)
            break;
        const std::size_t patternEnd = f.find('\0', labelEnd + 1);
        if (patternEnd == std::string::npos)
            break;
        pairs.emplace_back(f.substr(at, labelEnd - at), patterns(f.substr(labelEnd + 1, patternEnd - labelEnd - 1)));
        at = patternEnd + 1;
    }
    if (pairs.empty())
        for (const KwFileDialogType& type : request.types)
            if (!type.extension.empty())
                pairs.emplace_back(type.description + " (." + type.extension + ")",
                                   std::vector<std::string>{"*." + type.extension});
    // The pair the dialog starts on goes first: both programs start on their first filter.
    if (request.filterIndex > 1 && static_cast<std::size_t>(request.filterIndex) <= pairs.size())
        std::rotate(pairs.begin(), pairs.begin() + (request.filterIndex - 1), pairs.begin() + request.filterIndex);
    return pairs;
}

// Where the dialog starts: the initial folder, and for a save the default name in it.
std::string startPath(const KwFileDialogRequest& request)
{
    std::string path = request.initialPath;
    if (request.kind == KwFileDialogKind::saveFile && !request.defaultName.empty())
    {
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += request.defaultName;
    }
    else if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string joined(const std::vector<std::string>& words, const char* separator)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : separator) + w;
    return out;
}

// What the dialog programs answer with, and so what this run can be read as.
bool answered(const KwDialogRun& run)
{
    return run.started && run.statusRead && run.exited && !dialogCouldNotOpenDisplay(run);
}

bool isQuietFailure(const KwDialogRun& run)
{
    return answered(run) && run.exitCode == 1;
}

// How much of a dialog program's standard error is kept for reading; the rest is only passed on.
constexpr std::size_t kDiagnosticsKept = 4096;

void reportFailure(KwDialogProgram program, const KwDialogRun& run)
{
    char text[512];
    if (!run.started)
        std::snprintf(text, sizeof text, "The file dialog (%s) could not be started: %s. Nothing was chosen.",
                      dialogProgramName(program), run.error.c_str());
    else if (!run.statusRead)
        std::snprintf(text, sizeof text,
                      "The file dialog (%s) ended without an answer that could be read. Nothing "
                      "was chosen.",
                      dialogProgramName(program));
    else if (dialogCouldNotOpenDisplay(run))
        std::snprintf(text, sizeof text, "The file dialog (%s) could not open the display. Nothing was chosen.",
                      dialogProgramName(program));
    else if (!run.exited)
        std::snprintf(text, sizeof text, "The file dialog (%s) was ended by signal %d. Nothing was chosen.",
                      dialogProgramName(program), run.signal);
    else
        std::snprintf(text, sizeof text, "The file dialog (%s) failed with exit code %d. Nothing was chosen.",
                      dialogProgramName(program), run.exitCode);
    showMessage(text);
}

KwDesktopFileDialog desktopDialog;
KwDesktopMessageSink desktopSink;
int desktopUsers = 0;
} // namespace

KwDialogProgram findDialogProgram()
{
    if (onPath("zenity"))
        return KwDialogProgram::zenity;
    if (onPath("kdialog"))
        return KwDialogProgram::kdialog;
    return KwDialogProgram::none;
}

const char* dialogProgramName(KwDialogProgram program)
{
    switch (program)
    {
    case KwDialogProgram::zenity:
        return "zenity";
    case KwDialogProgram::kdialog:
        return "kdialog";
    default:
        return "none";
    }
}

std::vector<std::string> fileDialogArguments(KwDialogProgram program, const KwFileDialogRequest& request)
{
    std::vector<std::string> args;
    const auto pairs = filterPairs(request);
    const std::string start = startPath(request);
    if (program == KwDialogProgram::zenity)
    {
        args = {"zenity", "--file-selection", "--title=" + request.title};
        switch (request.kind)
        {
        case KwFileDialogKind::saveFile:
            args.emplace_back("--save");
            if (request.confirmOverwrite)
                args.emplace_back("--confirm-overwrite");
            break;
        case KwFileDialogKind::openFiles:
            args.emplace_back("--multiple");
            args.emplace_back(std::string("--separator=") + kDialogPathSeparator);
            break;
        case KwFileDialogKind::chooseFolder:
            args.emplace_back("--directory");
            break;
        case KwFileDialogKind::openFile:
            break;
        }
        if (!start.empty())
            args.push_back("--filename=" + start);
        if (request.kind != KwFileDialogKind::chooseFolder)
            for (const auto& [label, patterns] : pairs)
                if (!patterns.empty())
                    args.push_back("--file-filter=" + label + " | " + joined(patterns, " "));
        return args;
    }
    if (program == KwDialogProgram::kdialog)
    {
        args = {"kdialog", "--title", request.title};
        switch (request.kind)
        {
        case KwFileDialogKind::saveFile:
            args.emplace_back("--getsavefilename");
            break;
        case KwFileDialogKind::openFiles:
            args.emplace_back("--multiple");
            args.emplace_back("--separate-output");
            args.emplace_back("--getopenfilename");
            break;
        case KwFileDialogKind::chooseFolder:
            args.emplace_back("--getexistingdirectory");
            break;
        case KwFileDialogKind::openFile:
            args.emplace_back("--getopenfilename");
            break;
        }
        args.push_back(start.empty() ? "." : start);
        if (request.kind != KwFileDialogKind::chooseFolder)
        {
            std::string filter;
            for (const auto& [label, patterns] : pairs)
                if (!patterns.empty())
                    filter += (filter.empty() ? "" : "\n") + joined(patterns, " ") + "|" + label;
            if (!filter.empty())
                args.push_back(filter);
        }
    }
    return args;
}

std::vector<std::string> messageArguments(KwDialogProgram program, const char* title, const char* text,
                                          unsigned int buttons)
{
    const std::string t = title ? title : "";
    const std::string body = text ? text : "";
    const bool question = isQuestionBox(buttons);
    // A question shows the buttons its caller answers to (OK and Cancel), not the programs' own Yes and No; the
    // underscore and ampersand give each its Alt key.
    if (program == KwDialogProgram::zenity)
    {
        const char* kind = question ? "--question" : isErrorBox(buttons) ? "--error" : "--info";
        std::vector<std::string> args = {"zenity",         kind,          "--title=" + t,
                                         "--text=" + body, "--no-markup", "--width=420"};
        if (question)
            args.insert(args.end(), {"--ok-label=_OK", "--cancel-label=_Cancel"});
        return args;
    }
    if (program == KwDialogProgram::kdialog)
    {
        if (question)
            return {"kdialog", "--title",        t,         "--continue-label",
                    "&OK",     "--cancel-label", "&Cancel", "--warningcontinuecancel",
                    body};
        return {"kdialog", "--title", t, isErrorBox(buttons) ? "--error" : "--msgbox", body};
    }
    return {};
}

void setDialogWaitHook(KwDialogWaitHook hook, void* context)
{
    waitContext.store(context, std::memory_order_relaxed);
    waitHook.store(hook, std::memory_order_release);
}

void setDialogMessageLoop(KwDialogWaitHook loop, void* context)
{
    messageLoopContext.store(context, std::memory_order_relaxed);
    messageLoop.store(loop, std::memory_order_release);
}

void dialogWaitTurn()
{
    if (KwDialogWaitHook loop = messageLoop.load(std::memory_order_acquire))
        loop(messageLoopContext.load(std::memory_order_relaxed));
    else if (KwDialogWaitHook hook = waitHook.load(std::memory_order_acquire))
        hook(waitContext.load(std::memory_order_relaxed));
}

bool hasDesktopDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

void endDesktopDialogs()
{
    dialogsEnded.store(true);
}

KwDialogRun runDialogProcess(const std::vector<std::string>& arguments)
{
    KwDialogRun run;
    if (arguments.empty())
    {
        run.error = "no program";
        return run;
    }
    if (dialogsEnded.load())
    {
        run.ended = true;
        run.error = "the session has ended";
        return run;
    }
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
    {
        run.error = std::strerror(errno);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0)
    {
        run.error = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The toolkit's warnings are no answer; they are passed on to this process's own stderr, and their start is
    // kept to tell a window that never opened.
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // An ignored SIGCHLD is inherited through exec: the dialog program gets the default, as its toolkit expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0)
    {
        ::close(out[0]);
        ::close(err[0]);
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;

    // Reads what is there on one pipe; false once it is closed.
    const auto drain = [&run](int fd, bool diagnostics)
    {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
        {
            const auto got = static_cast<std::size_t>(n);
            if (!diagnostics)
                run.output.append(buffer, got);
            else
            {
                if (run.diagnostics.size() < kDiagnosticsKept)
                    run.diagnostics.append(buffer, std::min(got, kDiagnosticsKept - run.diagnostics.size()));
                // A stderr that cannot take them loses only the passing on.
                kwWriteToStderr(buffer, got);
            }
            return true;
        }
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    };

    bool outOpen = true;
    bool errOpen = true;
    int status = 0;
    bool ending = false;
    std::chrono::steady_clock::time_point killAt;
    // The pipes are read as the child writes, the wait turns running meanwhile, until it has ended. What it wrote
    // before it ended is then in them; a helper it started may still hold them open (and write on), so from then on
    // they are read only while something is there, for a bounded time.
    bool gone = false;
    auto lastRead = std::chrono::steady_clock::time_point::max();
    while (!gone || ((outOpen || errOpen) && std::chrono::steady_clock::now() < lastRead))
    {
        // Asked to end: the program goes as a window closed by a person goes, and by force if it lingers.
        if (!gone && !ending && dialogsEnded.load())
        {
            ending = true;
            killAt = std::chrono::steady_clock::now() + kEndBound;
            ::kill(pid, SIGTERM);
        }
        else if (!gone && ending && std::chrono::steady_clock::now() >= killAt)
        {
            ::kill(pid, SIGKILL);
            killAt = std::chrono::steady_clock::time_point::max();
        }
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const int ready = ::poll(p, 2, gone ? 0 : kWaitSliceMs);
        if (ready > 0)
        {
            if (outOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                outOpen = drain(out[0], false);
            if (errOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
                errOpen = drain(err[0], true);
        }
        else if (gone && !(ready < 0 && errno == EINTR))
            break;
        if (gone)
            continue;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD: the child was reaped without us (SIGCHLD ignored); its status is lost and is no answer.
        if (done == pid || (done < 0 && errno != EINTR))
        {
            run.statusRead = done == pid;
            gone = true;
            lastRead = std::chrono::steady_clock::now() + kLastReadBound;
        }
        else
            dialogWaitTurn();
    }
    ::close(out[0]);
    ::close(err[0]);
    if (run.statusRead && WIFEXITED(status))
    {
        run.exited = true;
        run.exitCode = WEXITSTATUS(status);
    }
    else if (run.statusRead && WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    // A program that ended on its own after the request (a person's answer came first) answers as it answered.
    run.ended = ending && !run.exited;
    return run;
}

bool dialogCouldNotOpenDisplay(const KwDialogRun& run)
{
    // GTK's and Qt's own words for it; neither program starts its window without the display.
    return run.diagnostics.find("cannot open display") != std::string::npos ||
           run.diagnostics.find("could not connect to display") != std::string::npos;
}

KwDialogAnswer readFileDialogAnswer(const KwDialogRun& run, const KwFileDialogRequest& request,
                                    std::vector<std::string>& paths)
{
    paths.clear();
    if (run.ended || isQuietFailure(run))
        return KwDialogAnswer::cancelled;
    if (!answered(run) || run.exitCode != 0)
        return KwDialogAnswer::failed;
    // The programs end their answer with one line break; a name may hold others.
    std::string text = run.output;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.empty())
        return KwDialogAnswer::cancelled;
    if (request.kind != KwFileDialogKind::openFiles)
    {
        paths.push_back(text);
        return KwDialogAnswer::chosen;
    }
    const char separator = text.find(kDialogPathSeparator) != std::string::npos ? kDialogPathSeparator : '\n';
    std::vector<std::string> chosen;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            chosen.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (chosen.size() <= 1)
    {
        paths = chosen;
        return paths.empty() ? KwDialogAnswer::cancelled : KwDialogAnswer::chosen;
    }
    // Several files come back as the selector's list: the folder, then each name in it.
    const std::size_t cut = chosen.front().rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : chosen.front().substr(0, cut + 1);
    paths.push_back(folder);
    for (const std::string& p : chosen)
        paths.push_back(p.compare(0, folder.size(), folder) == 0 ? p.substr(folder.size()) : p);
    return KwDialogAnswer::chosen;
}

bool KwDesktopFileDialog::choose(const KwFileDialogRequest& request, std::vector<std::string>& paths)
{
    paths.clear();
    if (isAudioThread() || dialogsEnded.load())
        return false;
    const KwDialogProgram program = findDialogProgram();
    if (program == KwDialogProgram::none)
    {
        showMessage("No file dialog program was found: install zenity (or kdialog) to choose files.");
        return false;
    }
    const KwDialogRun run = runDialogProcess(fileDialogArguments(program, request));
    const KwDialogAnswer answer = readFileDialogAnswer(run, request, paths);
    if (answer == KwDialogAnswer::failed)
        reportFailure(program, run);
    return answer == KwDialogAnswer::chosen;
}

int KwDesktopMessageSink::show(const char* title, const char* text, unsigned int buttons)
{
    const KwDialogProgram program =
        hasDesktopDisplay() && !dialogsEnded.load() ? findDialogProgram() : KwDialogProgram::none;
    if (program != KwDialogProgram::none && !isAudioThread())
    {
        const KwDialogRun run = runDialogProcess(messageArguments(program, title, text, buttons));
        // A box open when the session ended answers as a box a person closed: Cancel to a question.
        if (run.ended && run.started)
            return isQuestionBox(buttons) ? IDCANCEL : IDOK;
        // Closing a question's box is a Cancel: zenity ends with 1 for it, kdialog with 1 or 2. Only a box that
        // showed, and whose end was seen, answers.
        const bool closed = run.exitCode == 1 || (program == KwDialogProgram::kdialog && run.exitCode == 2);
        if (answered(run) && (run.exitCode == 0 || closed))
        {
            if (!isQuestionBox(buttons))
                return IDOK;
            return run.exitCode == 0 ? IDOK : IDCANCEL;
        }
    }
    // No window showed it, or its answer was lost: the text goes to stderr, and a question takes the safe answer.
    return stderrMessageSink().show(title, text, buttons);
}

void acquireDesktopDialogs()
{
    if (desktopUsers++ > 0 || !hasDesktopDisplay())
        return;
    KwFileDialogHandler* handler = setFileDialogHandler(&desktopDialog);
    if (handler)
        setFileDialogHandler(handler);
    KwMessageSink* sink = setMessageSink(&desktopSink);
    if (sink)
        setMessageSink(sink);
}

void releaseDesktopDialogs()
{
    if (desktopUsers == 0 || --desktopUsers > 0)
        return;
    KwFileDialogHandler* handler = setFileDialogHandler(nullptr);
    if (handler != &desktopDialog)
        setFileDialogHandler(handler);
    KwMessageSink* sink = setMessageSink(nullptr);
    if (sink != &desktopSink)
        setMessageSink(sink);
}
