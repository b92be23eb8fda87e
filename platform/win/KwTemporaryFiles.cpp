#include "platform/win/KwTemporaryFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace
{
// How long removeAll waits for the makings under way, by the monotonic clock: a yield may last a whole time slice of
// a busy thread on the same core, so a count of yields bounds nothing.
constexpr long long kMakingWaitNs = 2000000000LL;

long long monotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

KwTemporaryFiles ownList;
std::atomic<KwTemporaryFiles*> sharedList{nullptr};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes what the open folder holds, going into folders up to `depth` more levels. Async-signal-safe: the folder is
// read with getdents64 into a buffer on the stack, and entries are removed with unlinkat relative to it, so no path
// is built and no link is followed. Removing entries while reading may make the reading skip some, so it reads
// again until a pass removes nothing (a bounded number of passes: a folder that keeps filling is left).
void removeBelow(int folder, int depth)
{
    constexpr int kPasses = 8;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        if (::lseek(folder, 0, SEEK_SET) != 0)
            return;
        bool removed = false;
        alignas(dirent64) char buffer[1024];
        ssize_t length = 0;
        while ((length = ::getdents64(folder, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < length;)
            {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                if (entry->d_type != DT_DIR && ::unlinkat(folder, entry->d_name, 0) == 0)
                {
                    removed = true;
                    continue;
                }
                // A folder (Linux answers EISDIR when d_type did not tell).
                if ((entry->d_type != DT_DIR && errno != EISDIR) || depth <= 0)
                    continue;
                const int inner = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0)
                    continue;
                removeBelow(inner, depth - 1);
                ::close(inner);
                removed |= ::unlinkat(folder, entry->d_name, AT_REMOVEDIR) == 0;
            }
        if (!removed)
            return;
    }
}

void removeFolder(const char* path)
{
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    removeBelow(folder, KwTemporaryFiles::kFolderDepth);
    ::close(folder);
    ::rmdir(path);
}
} // namespace

int KwTemporaryFiles::add(const char* path)
{
    return list(path, kListed);
}

int KwTemporaryFiles::addFolder(const char* path)
{
    return list(path, kListedFolder);
}

int KwTemporaryFiles::list(const char* path, State listed)
{
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return kTooLong;
    for (int i = 0; i < kSlots; ++i)
    {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        std::memcpy(slots[i].path, path, length + 1);
        slots[i].state.store(listed, std::memory_order_release);
        return i;
    }
    return kFull;
}

void KwTemporaryFiles::remove(int slot)
{
    if (slot >= 0 && slot < kSlots)
        slots[slot].state.store(kFree, std::memory_order_release);
}

KwTemporaryFiles::Making::Making(KwTemporaryFiles& list) : list(list)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    // Both sides store before they load, in one total order: either removeAll sees this making and waits for it,
    // or this one sees the ending and makes nothing.
    list.makings.fetch_add(1, std::memory_order_seq_cst);
    permitted = list.ending.load(std::memory_order_seq_cst) == 0;
}

KwTemporaryFiles::Making::~Making()
{
    list.makings.fetch_sub(1, std::memory_order_seq_cst);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void KwTemporaryFiles::removeAll()
{
    ending.store(1, std::memory_order_seq_cst);
    // A making is a system call or two; one that never ends (a hung file system) is not waited for without end.
    // clock_gettime is async-signal-safe.
    const long long deadline = monotonicNs() + kMakingWaitNs;
    while (makings.load(std::memory_order_seq_cst) != 0 && monotonicNs() < deadline)
        ::sched_yield();
    // The files first: one inside a listed folder is then gone before the folder is read.
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kListed)
            ::unlink(slot.path);
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kListedFolder)
            removeFolder(slot.path);
}

int KwTemporaryFiles::count() const
{
    int listed = 0;
    for (const Slot& slot : slots)
    {
        const int state = slot.state.load(std::memory_order_acquire);
        listed += state == kListed || state == kListedFolder ? 1 : 0;
    }
    return listed;
}

KwTemporaryFiles& kwTemporaryFiles()
{
    KwTemporaryFiles* shared = sharedList.load(std::memory_order_acquire);
    return shared ? *shared : ownList;
}

void kwUseTemporaryFiles(KwTemporaryFiles* shared)
{
    sharedList.store(shared, std::memory_order_release);
}
