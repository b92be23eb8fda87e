/*
 * Opens a local path or an http/https address with the desktop opener, spawned directly with an
 * argument vector. shellOpen classifies the target with schemeOf, spawns the opener, then polls it
 * for up to kShellVerdictMs. A quick exit decides success or failure. An opener still running at
 * the deadline is recorded in a fixed table, which reapFinishedOpeners clears at the start of
 * later calls. Each failure goes through tell, which shows the message and passes the result back.
 */
#include "platform/win/KwShellOpen.h"

#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwMessageBox.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Openers still running after the verdict (a browser in the foreground): reaped by later calls, so that they do
// not stay as zombies. More than this many at once are left to the process's end.
constexpr int kMaxRunningOpeners = 16;
std::mutex runningMutex;
// Zero marks a free slot; the mutex guards every read and write of the table.
pid_t runningOpeners[kMaxRunningOpeners] = {};

void reapFinishedOpeners()
{
    std::lock_guard<std::mutex> lock(runningMutex);
    // waitpid answers the pid once reaped, or -1 when it is no longer a child; both free the slot,
    // while 0 (still running) keeps it.
    for (pid_t& pid : runningOpeners)
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) != 0)
            pid = 0;
}

void keepRunningOpener(pid_t child)
{
    std::lock_guard<std::mutex> lock(runningMutex);
    // With every slot taken, the child is not recorded and these calls never reap it.
    for (pid_t& pid : runningOpeners)
        if (pid == 0)
        {
            pid = child;
            return;
        }
}

// The scheme of an address ("https" of "https://…"), lower case; empty for a path. A single letter before the
// colon is a drive ("C:\…"), which is a path.
std::string schemeOf(const std::string& target)
{
    std::size_t i = 0;
    while (i < target.size() && (std::isalnum(static_cast<unsigned char>(target[i])) || target[i] == '+' ||
                                 target[i] == '-' || target[i] == '.'))
        ++i;
    if (i < 2 || i >= target.size() || target[i] != ':' || !std::isalpha(static_cast<unsigned char>(target[0])))
        return {};
    std::string scheme = target.substr(0, i);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

KwShellOpenResult tell(KwShellOpenResult result, const std::string& text)
{
    showMessage(text.c_str());
    return result;
}
} // namespace

KwShellOpenResult shellOpen(const std::string& target)
{
    reapFinishedOpeners();
    const std::string scheme = schemeOf(target);
    std::string argument = target;
    if (target.empty())
        return tell(KwShellOpenResult::refused, "Nothing to open: the link has no address.");
    if (!scheme.empty())
    {
        if (scheme != "http" && scheme != "https")
            return tell(KwShellOpenResult::refused, "The link " + target +
                                                        " was not opened: only http and https "
                                                        "addresses and local files are opened.");
    }
    else
    {
        struct stat info = {};
        if (::stat(target.c_str(), &info) != 0)
            return tell(KwShellOpenResult::missingTarget,
                        "The link could not be opened: " + target + " does not exist.");
        // The opener takes a word with a leading dash as an option.
        if (target[0] == '-')
            argument = "./" + target;
    }

    std::string program = kShellOpener;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener reads standard input from /dev/null rather than from the caller's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, kShellOpener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports ENOENT when the opener is not found on PATH.
    if (spawned == ENOENT)
        return tell(KwShellOpenResult::noOpener, "The link " + target + " could not be opened: " + kShellOpener +
                                                     " was not found (install xdg-utils).");
    if (spawned != 0)
        return tell(KwShellOpenResult::failed, "The link " + target + " could not be opened: " + kShellOpener +
                                                   " could not be started: " + std::strerror(spawned) + ".");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShellVerdictMs);
    for (;;)
    {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return KwShellOpenResult::opened;
            char reason[64];
            if (WIFEXITED(status))
                std::snprintf(reason, sizeof reason, "exit code %d", WEXITSTATUS(status));
            else
                std::snprintf(reason, sizeof reason, "signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return tell(KwShellOpenResult::failed, "The link " + target + " could not be opened: " + kShellOpener +
                                                       " failed with " + reason + ".");
        }
        // An error other than an interrupted wait leaves no verdict to wait for, so the open
        // counts as done.
        if (done < 0 && errno != EINTR)
            return KwShellOpenResult::opened;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        ::usleep(20000);
        dialogWaitTurn();
    }
    // The opener is still running at the deadline, for example as the browser it became; it counts
    // as opened and is kept for later reaping.
    keepRunningOpener(child);
    return KwShellOpenResult::opened;
}
