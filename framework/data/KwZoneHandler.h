#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandlerInterface.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KwSystemInfo;
class KwZoneHandler;

// Every live handler, in construction order. Instances are built and destroyed on several host threads at once:
// hold lockZoneHandlerRegistry() while reading the list, and while using a handler found through it or through
// currentZoneHandler. A handler leaves both under that lock before it is destroyed.
std::vector<KwZoneHandler*>& zoneHandlerRegistry();
std::unique_lock<std::recursive_mutex> lockZoneHandlerRegistry();

// The zones of one pattern, kept sorted by start. Owns its zones.
//
// Threads: the editor changes zones on the UI thread, a host saves and loads them on its own threads, the lane
// view walks them while it draws. Every operation below that changes or walks the list or a zone holds the zone
// registry's lock (lockZoneHandlerRegistry) while it does, and so does a caller that keeps a zone or the list
// between calls (the lane view while it draws or drags): no zone or list is freed or re-allocated under a reader.
// The audio thread never takes that lock: it reads only the float handler's tables, which are atomic.
// Besides, a thread that walks the list without the lock brackets the walk with beginRead/endRead; every change
// first raises `changing` and then waits, at most 1000 x 1 ms, for `busy` to clear.
class KwZoneHandler : public KwChunkableClass, public KwZoneHandlerInterface, public KwInitInterface
{
  public:
    static constexpr int32_t kVersion = 1;
    static constexpr int32_t kMagic = 520860;
    // The engine tables hold 128 entries; a handler never holds more zones than that.
    static constexpr int32_t kMaxZones = 128;
    static constexpr int32_t kLastPosition = 127;
    static constexpr int kIdleWaitSteps = 1000;
    static constexpr const char* kBusyMessage = "Can't delete Zone. Reduce CPU Usage and try again.";

    KwZoneHandler(KwSystemInfo* systemInfo, int64_t initId, bool unregistered);
    KwZoneHandler(const KwZoneHandler&) = delete;
    KwZoneHandler& operator=(const KwZoneHandler&) = delete;
    ~KwZoneHandler() override;

    // Words: 1 (version), 520860 (magic), zone count, then per zone its type and its zone words. A version 0
    // chunk carries no magic. A malformed chunk answers 3 and leaves the zones as they were.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    KwChunkableClass* owner() override { return this; }
    bool addZone(KwZone* zone) override;
    void removeZone(KwZone* zone) override;
    void removeAllZones(bool deferOnly) override;
    void destroyZone(KwZone* zone) override;
    KwZone* createZone(int32_t type) override;
    KwZone* zoneAt(int32_t position) override;
    const std::vector<KwZone*>* zoneList() override;
    bool freeRangeEnd(int32_t position, int32_t& end) override;
    bool purgeDeletedZones() override;
    bool waitUntilIdle() override;
    uint8_t isBusy() override { return busy.load(); }
    int32_t zoneCount() override
    {
        const auto lock = lockZoneHandlerRegistry();
        return static_cast<int32_t>(zones.size());
    }
    void setBusy(uint8_t value) override { busy.store(value); }
    KwZone* zoneByIndex(int32_t index) override;
    int32_t indexOfZone(KwZone* zone) override;
    void makeCurrent() override;
    void pasteFromCurrent() override;
    using KwInitInterface::randomize;
    void randomize(int32_t stepCount) override;

    // Moves a start below min up to min and an end beyond max-1 down to max-1, nothing else: a zone that lay
    // wholly outside ends reversed and covers no step.
    virtual void clampZones(int32_t min, int32_t max);
    // Empties every handler of this instance whose init id is `id`.
    virtual void resetWithId(int64_t id);

    // Replaces this handler's zones by copies (type, start, end) of the source's live zones.
    void copyZonesFrom(KwZoneHandlerInterface* source);
    // Queues one of this handler's zones for a later purge.
    void deferZoneDelete(KwZone* zone);

    // Any thread that walks zoneList() from outside the UI thread: true when the walk may start.
    bool beginRead();
    void endRead() { busy.store(0); }

    bool isChanging() const { return changing.load() != 0; }
    const std::vector<KwZone*>& pendingZones() const { return pendingDeletion; }
    KwSystemInfo* context() const { return systemInfo; }

  protected:
    struct ZoneRecord
    {
        int32_t type;
        int32_t start;
        int32_t end;
    };

    // Reads a handler chunk into records; 1 or 3. Nothing of the handler is touched.
    static int32_t parseChunk(KwChunk& chunk, std::vector<ZoneRecord>& out);
    // Adds zones made from records; false when one could not be added.
    bool addRecords(const std::vector<ZoneRecord>& records);
    // Called after the list or a zone changed; the float handler rebuilds its tables.
    virtual void zonesChanged() {}
    void enterPending(KwZone* zone);
    void leavePending(KwZone* zone);
    bool waitForIdleOnce(bool& failedBefore);
    // Leaves the registry (and stops being the current handler); the most derived destructor calls it first, so
    // that no other thread reaches a handler whose destruction has begun. Later calls do nothing.
    void leaveRegistry();

    friend class KwZoneHandlerContainer;

    KwSystemInfo* systemInfo = nullptr;
    std::vector<KwZone*> zones;
    std::vector<KwZone*> pendingDeletion;
    std::vector<KwZone*> stableZones;
    std::atomic<uint8_t> busy{0};
    std::atomic<uint8_t> changing{0};
    bool enteredInitList = false;
    bool listed = false; // in the registry; changed under its lock
};

// The handler made current by makeCurrent (the zone view's copy source); null when none or destroyed.
extern std::atomic<KwZoneHandler*> currentZoneHandler;
