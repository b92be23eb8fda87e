#include "tools/stepweave-host/KwHostStdout.h"

#include "platform/win/KwFileWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> firstFailure{0};
bool stdoutWasClosed = false;

ssize_t writeThrough(void*, const char* data, std::size_t size)
{
    int failure = EBADF;
    if (!stdoutWasClosed && kwWriteAll(STDOUT_FILENO, data, size, &failure))
        return static_cast<ssize_t>(size);
    int none = 0;
    firstFailure.compare_exchange_strong(none, failure);
    errno = failure;
    return -1;
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}
} // namespace

void kwWatchStdout()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (!isOpen(fd))
        {
            // The lowest free number: this one, as those below it are open.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd)
            {
                ::dup2(null, fd);
                ::close(null);
            }
            stdoutWasClosed |= fd == STDOUT_FILENO;
        }
    const cookie_io_functions_t io = {nullptr, writeThrough, nullptr, nullptr};
    FILE* watched = ::fopencookie(nullptr, "w", io);
    if (!watched)
        return;
    // Line by line to a terminal, as the C library's own stdout.
    std::setvbuf(watched, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = watched;
}

int kwEndStdout(int code, const char* program)
{
    std::fflush(stdout);
    const int failure = firstFailure.load();
    if (failure == 0)
        return code;
    // Ends the run here unless the signal is ignored or held back.
    if (failure == EPIPE)
        std::raise(SIGPIPE);
    std::fprintf(stderr, "%s: cannot write to stdout: %s\n", program, std::strerror(failure));
    return code == 0 ? 1 : code;
}
