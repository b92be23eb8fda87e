#pragma once

#include <csignal>
#include <sys/resource.h>

// Sets a file-size limit for the scope, so that the next write fails part-way as on a full disk.
struct KwFileSizeLimit
{
    explicit KwFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~KwFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    KwFileSizeLimit(const KwFileSizeLimit&) = delete;
    KwFileSizeLimit& operator=(const KwFileSizeLimit&) = delete;

    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
