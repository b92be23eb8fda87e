/*
 * Keeps a process-wide list of adapter and effect pairs as copy-on-write snapshots. add and remove
 * take writerMutex, build a whole new Snapshot from the current one, and hand it to publish.
 * publish swaps it into current and frees replaced snapshots once readersInside is zero. Readers
 * take no lock: a ReadGuard counts them in and out around a single load of current.
 */
#include "aax/KwInstanceTable.h"

#include <thread>

namespace
{
// Serialises add and remove; the retired list is touched only inside publish, so this mutex guards
// it too.
std::mutex writerMutex;
// Null until the first add; removing the last entry publishes a count-0 snapshot rather than
// restoring null.
std::atomic<void*> current{nullptr};
std::atomic<int32_t> readersInside{0};
// Snapshots replaced while a reader might still hold them; freed by a later writer that sees no reader.
std::vector<void*>& retired()
{
    static std::vector<void*> list;
    return list;
}
} // namespace

struct KwInstanceTable::ReadGuard
{
    // The increment and the snapshot load are both seq_cst, as are the writer's exchange and
    // check. So either the writer sees this reader counted, or the reader loads the snapshot that
    // replaced the old one.
    ReadGuard() { readersInside.fetch_add(1, std::memory_order_seq_cst); }
    // Release orders every read of the snapshot before the decrement that lets a writer free it.
    ~ReadGuard() { readersInside.fetch_sub(1, std::memory_order_release); }
    const Snapshot* snapshot() const { return static_cast<const Snapshot*>(current.load(std::memory_order_seq_cst)); }
};

KwInstanceTable::Snapshot* KwInstanceTable::makeSnapshot(int32_t count)
{
    auto* s = new Snapshot;
    s->count = count;
    if (count > 0)
    {
        s->adapters = new KwAAXWrapperParameters*[static_cast<size_t>(count)];
        s->effects = new AEffect*[static_cast<size_t>(count)];
    }
    return s;
}

void KwInstanceTable::freeSnapshot(Snapshot* s)
{
    if (!s)
        return;
    // For a count-0 snapshot both arrays are null, and delete[] on null does nothing.
    delete[] s->adapters;
    delete[] s->effects;
    delete s;
}

// Called with writerMutex held.
void KwInstanceTable::publish(Snapshot* next)
{
    void* previous = current.exchange(next, std::memory_order_seq_cst);
    if (previous)
        retired().push_back(previous);
    // A reader that entered before the exchange may still hold a retired snapshot: wait a short, bounded time for
    // the readers to leave, and keep the snapshots for a later writer when they do not.
    for (int spin = 0; spin < 2000; ++spin)
    {
        // One zero reading frees every retired snapshot, including those left behind by earlier
        // writers.
        if (readersInside.load(std::memory_order_seq_cst) == 0)
        {
            for (void* old : retired())
                freeSnapshot(static_cast<Snapshot*>(old));
            retired().clear();
            return;
        }
        // After 2000 yields the loop ends with the retired list kept; the next publish retries it.
        std::this_thread::yield();
    }
}

void KwInstanceTable::add(KwAAXWrapperParameters* adapter, AEffect* effect)
{
    std::lock_guard<std::mutex> lock(writerMutex);
    const auto* old = static_cast<const Snapshot*>(current.load());
    const int32_t oldCount = old ? old->count : 0;
    // Example: with two entries, next has count 3, indices 0 and 1 are copied, and the new pair
    // goes at index 2, keeping creation order.
    Snapshot* next = makeSnapshot(oldCount + 1);
    for (int32_t i = 0; i < oldCount; ++i)
    {
        next->adapters[i] = old->adapters[i];
        next->effects[i] = old->effects[i];
    }
    // There is no duplicate check, so the same adapter or effect can be added twice.
    next->adapters[oldCount] = adapter;
    next->effects[oldCount] = effect;
    publish(next);
}

void KwInstanceTable::remove(KwAAXWrapperParameters* adapter)
{
    std::lock_guard<std::mutex> lock(writerMutex);
    const auto* old = static_cast<const Snapshot*>(current.load());
    if (!old)
        return;
    int32_t found = -1;
    // The loop stops at the first match, so only one copy of a duplicated adapter is removed per
    // call.
    for (int32_t i = 0; i < old->count && found < 0; ++i)
        if (old->adapters[i] == adapter)
            found = i;
    if (found < 0)
        return;
    Snapshot* next = makeSnapshot(old->count - 1);
    // j advances only for kept entries. Example: removing B from [A, B, C] gives A at 0 and C at
    // 1.
    for (int32_t i = 0, j = 0; i < old->count; ++i)
    {
        if (i == found)
            continue;
        next->adapters[j] = old->adapters[i];
        next->effects[j] = old->effects[i];
        ++j;
    }
    publish(next);
}

KwAAXWrapperParameters* KwInstanceTable::findAdapter(const AEffect* effect)
{
    if (!effect)
        return nullptr;
    ReadGuard guard;
    const Snapshot* s = guard.snapshot();
    if (!s)
        return nullptr;
    // Linear scan returning the first pair whose effect matches.
    for (int32_t i = 0; i < s->count; ++i)
        if (s->effects[i] == effect)
            return s->adapters[i];
    return nullptr;
}

int32_t KwInstanceTable::count()
{
    ReadGuard guard;
    const Snapshot* s = guard.snapshot();
    return s ? s->count : 0;
}

// The entries are copied while the guard is held, so the result never refers to a snapshot a
// writer may free.
std::vector<KwAAXWrapperParameters*> KwInstanceTable::adapters()
{
    ReadGuard guard;
    const Snapshot* s = guard.snapshot();
    std::vector<KwAAXWrapperParameters*> out;
    if (s)
        out.assign(s->adapters, s->adapters + s->count);
    return out;
}

std::vector<AEffect*> KwInstanceTable::effects()
{
    ReadGuard guard;
    const Snapshot* s = guard.snapshot();
    std::vector<AEffect*> out;
    if (s)
        out.assign(s->effects, s->effects + s->count);
    return out;
}
