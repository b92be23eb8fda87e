#pragma once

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

// A child process; killed and reaped on every path out of the test.
struct KwChild
{
    pid_t pid = -1;
    KwChild() = default;
    ~KwChild() { stop(); }
    KwChild(const KwChild&) = delete;
    KwChild& operator=(const KwChild&) = delete;
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    // Waits for the child to end on its own; its exit code, or -1. The bound only turns a hang into a failure.
    int wait(std::chrono::seconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pid > 0)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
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
