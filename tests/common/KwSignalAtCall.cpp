#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

// Put before the C library with LD_PRELOAD, it sends the program under test a signal at a chosen call, as one that
// lands at that moment would: KW_SIGNAL_AT="rename 3 15" raises signal 15 on entry to the third call of rename, and
// the call goes on if the program lives. Calls of rename and fsync can be chosen. The tests of what a signal leaves
// behind use it, so that the moment is the same on every run, however loaded the machine.
namespace
{
std::atomic<int> calls{0};

void signalAt(const char* function)
{
    const char* at = std::getenv("KW_SIGNAL_AT");
    char name[16] = {};
    int nth = 0, number = 0;
    if (!at || std::sscanf(at, "%15s %d %d", name, &nth, &number) != 3 || std::strcmp(name, function) != 0)
        return;
    if (calls.fetch_add(1) + 1 == nth)
        std::raise(number);
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int rename(const char* from, const char* to)
{
    signalAt("rename");
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int fsync(int fd)
{
    signalAt("fsync");
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}
