#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// In a forked child: runs words[0] (looked for on PATH when it names no folder) with the words as its arguments;
// the child ends with 127 when it cannot.
[[noreturn]] inline void kwExecWords(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// A child process; stopped and reaped on every path out of the test.
struct KwChild
{
    // How long a child asked to end by TERM has before KILL ends it: one may ignore TERM, or hang.
    static constexpr std::chrono::seconds kStopBound{5};

    pid_t pid = -1;
    KwChild() = default;
    ~KwChild() { stop(); }
    KwChild(const KwChild&) = delete;
    KwChild& operator=(const KwChild&) = delete;
    // Ends the child (TERM, then KILL after kStopBound) and reaps it.
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        if (reap(&status, kStopBound) || pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
    }
    // Waits for the child to end and reaps it, its wait status in `status`; false when it still runs after `bound`
    // (the bound only turns a hang into a failure) or was reaped elsewhere.
    bool reap(int* status, std::chrono::steady_clock::duration bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pid > 0)
        {
            const pid_t done = ::waitpid(pid, status, WNOHANG);
            if (done == pid || (done < 0 && errno == ECHILD))
            {
                pid = -1;
                return done > 0;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits for the child to end on its own; its exit code, or -1.
    int wait(std::chrono::seconds bound = std::chrono::seconds(60))
    {
        int status = 0;
        return reap(&status, bound) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Starts Xvfb with a screen of `size` (WIDTHxHEIGHTxDEPTH) on a display it picks itself (-displayfd); answers the
// display name, empty when it did not start.
inline std::string kwStartXvfb(KwChild* server, const char* size)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "";
    server->pid = ::fork();
    if (server->pid == 0)
    {
        ::close(fds[0]);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size, "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number once it accepts clients: the event this waits for.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    return number.empty() ? "" : ":" + number;
}
