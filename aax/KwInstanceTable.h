#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct AEffect;
class KwAAXWrapperParameters;

// The process-wide pairing of each adapter with its plug-in's effect record, in creation order.
// Writers (instance creation and teardown, host threads) serialise on a mutex and publish a new immutable
// snapshot; readers (host callbacks, on any thread including audio threads) take no lock: they announce
// themselves on an atomic counter, read the current snapshot, and a writer frees a replaced snapshot only once
// no reader is inside.
class KwInstanceTable
{
  public:
    // host thread
    static void add(KwAAXWrapperParameters* adapter, AEffect* effect);
    // host thread: absent adapters leave the table unchanged
    static void remove(KwAAXWrapperParameters* adapter);
    // any thread, lock-free: the adapter whose effect record this is, or null
    static KwAAXWrapperParameters* findAdapter(const AEffect* effect);

    // any thread: a copy of the current entries, for inspection
    static int32_t count();
    static std::vector<KwAAXWrapperParameters*> adapters();
    static std::vector<AEffect*> effects();

  private:
    struct Snapshot
    {
        int32_t count = 0;
        KwAAXWrapperParameters** adapters = nullptr; // both null while count is 0
        AEffect** effects = nullptr;
    };
    static Snapshot* makeSnapshot(int32_t count);
    static void freeSnapshot(Snapshot* s);
    static void publish(Snapshot* next);

    struct ReadGuard;
};
