#include "platform/win/KwTemporaryFiles.h"

#include <cstring>
#include <unistd.h>

namespace
{
KwTemporaryFiles ownList;
std::atomic<KwTemporaryFiles*> sharedList{nullptr};
} // namespace

int KwTemporaryFiles::add(const char* path)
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
        slots[i].state.store(kListed, std::memory_order_release);
        return i;
    }
    return kFull;
}

void KwTemporaryFiles::remove(int slot)
{
    if (slot >= 0 && slot < kSlots)
        slots[slot].state.store(kFree, std::memory_order_release);
}

void KwTemporaryFiles::removeAll()
{
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kListed)
            ::unlink(slot.path);
}

int KwTemporaryFiles::count() const
{
    int listed = 0;
    for (const Slot& slot : slots)
        listed += slot.state.load(std::memory_order_acquire) == kListed ? 1 : 0;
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
