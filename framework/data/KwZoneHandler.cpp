/*
 * Keeps one pattern's zones sorted by start, owns and frees them, and coordinates each change with
 * readers on other threads. Each handler joins a process-wide registry under a recursive lock when
 * constructed and leaves it when destroyed, and most operations hold that same lock. A change
 * raises changing, waits in waitUntilIdle for busy to clear, edits the list, lowers changing and
 * then calls zonesChanged. A zone that is in use, or whose wait fails, is marked deleted and
 * queued in pendingDeletion until purgeDeletedZones frees it. Chunks are parsed completely into
 * records before any zone is touched.
 */
#include "framework/data/KwZoneHandler.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSleep.h"

#include <algorithm>

std::atomic<KwZoneHandler*> currentZoneHandler{nullptr};

namespace
{
struct HandlerRegistry
{
    std::recursive_mutex mutex;
    std::vector<KwZoneHandler*> handlers;
};

HandlerRegistry& handlerRegistry()
{
    // Never destroyed: clipboard copies leave it from their destructors at process exit.
    static auto* registry = new HandlerRegistry();
    return *registry;
}
} // namespace

std::vector<KwZoneHandler*>& zoneHandlerRegistry()
{
    return handlerRegistry().handlers;
}

std::unique_lock<std::recursive_mutex> lockZoneHandlerRegistry()
{
    return std::unique_lock<std::recursive_mutex>(handlerRegistry().mutex);
}

namespace
{
bool contains(const std::vector<KwZone*>& list, const KwZone* zone)
{
    return std::find(list.begin(), list.end(), zone) != list.end();
}

void eraseFirst(std::vector<KwZone*>& list, const KwZone* zone)
{
    auto it = std::find(list.begin(), list.end(), zone);
    if (it != list.end())
        list.erase(it);
}
} // namespace

// A handler built unregistered, or with no system info, is still in the zone registry but stays
// out of the init-interface list, and so the destructor skips removing it.
KwZoneHandler::KwZoneHandler(KwSystemInfo* info, int64_t initId, bool unregisteredFlag) : systemInfo(info)
{
    id = initId;
    unregistered = unregisteredFlag;
    {
        const auto lock = lockZoneHandlerRegistry();
        zoneHandlerRegistry().push_back(this);
        listed = true;
    }
    if (systemInfo && !unregistered)
    {
        kwAddInitInterface(systemInfo, this);
        enteredInitList = true;
    }
}

KwZoneHandler::~KwZoneHandler()
{
    leaveRegistry();
    // Zones waiting for deletion are in `zones` too; each is deleted exactly once.
    for (KwZone* zone : zones)
        delete zone;
    zones.clear();
    pendingDeletion.clear();
    if (enteredInitList)
        kwRemoveInitInterface(systemInfo, this);
}

void KwZoneHandler::leaveRegistry()
{
    const auto lock = lockZoneHandlerRegistry();
    if (!listed)
        return;
    auto& registry = zoneHandlerRegistry();
    auto it = std::find(registry.begin(), registry.end(), this);
    if (it != registry.end())
        registry.erase(it);
    KwZoneHandler* self = this;
    // The pointer is cleared only while it still names this handler; self is a copy because a
    // failed exchange overwrites it with the current value.
    currentZoneHandler.compare_exchange_strong(self, nullptr);
    listed = false;
}

// The busy message is shown only when no message box is already open, so repeated failures do not
// stack dialogs. On timeout the answer is false and the caller decides whether to defer.
bool KwZoneHandler::waitUntilIdle()
{
    if (!busy.load())
        return true;
    for (int step = 0; step < kIdleWaitSteps && busy.load(); ++step)
        Sleep(1);
    if (!busy.load())
        return true;
    if (!messageBoxOpen.load())
        showMessageBox("%s", kBusyMessage);
    return false;
}

// One walk over many zones waits at most once: after a failed wait the rest is deferred at once.
bool KwZoneHandler::waitForIdleOnce(bool& failedBefore)
{
    // After one timeout, each later zone costs a single look at busy with no sleeping and no
    // message. A walk over 50 zones therefore waits about one second at most, not fifty.
    if (failedBefore)
        return !busy.load();
    if (waitUntilIdle())
        return true;
    failedBefore = true;
    return false;
}

// Busy is raised before changing is read, while a writer raises changing before it reads busy.
// Either the reader sees changing and backs off, or the writer sees busy and waits.
bool KwZoneHandler::beginRead()
{
    busy.store(1);
    if (changing.load())
    {
        busy.store(0);
        return false;
    }
    return true;
}

// Keeps each zone at most once in the queue, however many paths defer it.
void KwZoneHandler::enterPending(KwZone* zone)
{
    if (!contains(pendingDeletion, zone))
        pendingDeletion.push_back(zone);
}

void KwZoneHandler::leavePending(KwZone* zone)
{
    eraseFirst(pendingDeletion, zone);
}

// Answers false for null, for a zone already listed and for a full list; the caller then still
// owns the zone. The zone goes before the first zone with a greater start, so equal starts keep
// their adding order: adding a 5 to starts 2, 5, 9 places it after the existing 5.
bool KwZoneHandler::addZone(KwZone* zone)
{
    const auto lock = lockZoneHandlerRegistry();
    if (!zone || contains(zones, zone) || static_cast<int32_t>(zones.size()) >= kMaxZones)
        return false;
    changing.store(1);
    if (!waitUntilIdle())
    {
        changing.store(0);
        return false;
    }
    const int32_t newStart = zone->getStart();
    auto it = std::find_if(zones.begin(), zones.end(), [&](const KwZone* z) { return z->getStart() > newStart; });
    zones.insert(it, zone);
    changing.store(0);
    zonesChanged();
    return true;
}

void KwZoneHandler::removeZone(KwZone* zone)
{
    const auto lock = lockZoneHandlerRegistry();
    if (!zone || !contains(zones, zone))
        return;
    // Marked first, so zoneAt and zoneByIndex skip the zone even while it stays listed.
    zone->setDeleted(true);
    // A zone in use is only queued: changing is not raised and nothing waits.
    if (zone->isInUse())
    {
        enterPending(zone);
        zonesChanged();
        return;
    }
    changing.store(1);
    if (waitUntilIdle())
    {
        eraseFirst(zones, zone);
        // A zone deferred earlier must not stay queued once it is gone.
        leavePending(zone);
        // Erased before destroyZone, which refuses to delete any zone still listed.
        destroyZone(zone);
    }
    else
    {
        // The wait failed: the zone stays listed, marked deleted, until a purge.
        enterPending(zone);
    }
    changing.store(0);
    zonesChanged();
}

void KwZoneHandler::removeAllZones(bool deferOnly)
{
    const auto lock = lockZoneHandlerRegistry();
    if (deferOnly)
    {
        for (KwZone* zone : zones)
        {
            zone->setDeleted(true);
            enterPending(zone);
        }
        zonesChanged();
        return;
    }
    // The index advances only past a kept zone, because erasing moves the next zone into slot i.
    // For zones A, B, C with A free and B in use: A is erased, B moves to slot 0 and is queued,
    // and C is examined at slot 1.
    bool waitFailed = false;
    std::size_t i = 0;
    while (i < zones.size())
    {
        KwZone* zone = zones[i];
        zone->setDeleted(true);
        if (zone->isInUse())
        {
            enterPending(zone);
            ++i;
            continue;
        }
        changing.store(1);
        if (waitForIdleOnce(waitFailed))
        {
            leavePending(zone);
            zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(i));
            destroyZone(zone);
            continue;
        }
        // Not free now: queue it so that a later purge deletes it.
        changing.store(0);
        enterPending(zone);
        ++i;
    }
    changing.store(0);
    zonesChanged();
}

void KwZoneHandler::destroyZone(KwZone* zone)
{
    const auto lock = lockZoneHandlerRegistry();
    // A listed zone belongs to the list: deleting it here would leave a dangling entry.
    if (zone && contains(zones, zone))
        return;
    delete zone;
}

KwZone* KwZoneHandler::createZone(int32_t)
{
    return new KwZone();
}

// Zones are walked in start order, so where live zones overlap, the one with the earliest start
// wins.
KwZone* KwZoneHandler::zoneAt(int32_t position)
{
    const auto lock = lockZoneHandlerRegistry();
    for (KwZone* zone : zones)
        if (zone->covers(position) && !zone->isDeleted())
            return zone;
    return nullptr;
}

// While a change is running, callers get stableZones instead of the list being edited.
const std::vector<KwZone*>* KwZoneHandler::zoneList()
{
    return changing.load() ? &stableZones : &zones;
}

// With zones 4..6 and 10..12, position 8 gives true and end 9, position 5 gives false, and
// position 13 gives true and end 127. Deleted zones still occupy their range here.
bool KwZoneHandler::freeRangeEnd(int32_t position, int32_t& end)
{
    const auto lock = lockZoneHandlerRegistry();
    end = kLastPosition;
    for (KwZone* zone : zones)
    {
        if (position < zone->getStart())
        {
            end = zone->getStart() - 1;
            return true;
        }
        if (position <= zone->getEnd())
            return false;
    }
    return true;
}

// Answers false without acting while busy, while changing, or when nothing is queued; otherwise it
// answers true, even when zones remain queued.
bool KwZoneHandler::purgeDeletedZones()
{
    const auto lock = lockZoneHandlerRegistry();
    if (busy.load() || pendingDeletion.empty() || changing.load())
        return false;
    bool waitFailed = false;
    std::size_t i = 0;
    while (i < pendingDeletion.size())
    {
        KwZone* zone = pendingDeletion[i];
        if (!contains(zones, zone))
        {
            // Not ours (any more): forget it, never touch it.
            pendingDeletion.erase(pendingDeletion.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The first zone still in use ends the purge, and the entries from here on wait for a
        // later call.
        if (zone->isInUse())
        {
            changing.store(0);
            zonesChanged();
            return true;
        }
        changing.store(1);
        if (waitForIdleOnce(waitFailed))
        {
            eraseFirst(zones, zone);
            pendingDeletion.erase(pendingDeletion.begin() + static_cast<std::ptrdiff_t>(i));
            destroyZone(zone);
            continue;
        }
        // The wait failed: the entry stays queued and the walk moves on.
        ++i;
    }
    changing.store(0);
    zonesChanged();
    return true;
}

// Only live zones are counted: with A deleted, B and C live, index 1 is C.
KwZone* KwZoneHandler::zoneByIndex(int32_t index)
{
    const auto lock = lockZoneHandlerRegistry();
    if (index < 0)
        return nullptr;
    for (KwZone* zone : zones)
    {
        if (zone->isDeleted())
            continue;
        if (index == 0)
            return zone;
        --index;
    }
    return nullptr;
}

// A deleted zone that is asked for answers the count of live zones before it.
int32_t KwZoneHandler::indexOfZone(KwZone* zone)
{
    const auto lock = lockZoneHandlerRegistry();
    if (changing.load() || !zone)
        return -1;
    int32_t index = 0;
    for (KwZone* z : zones)
    {
        if (z == zone)
            return index;
        if (!z->isDeleted())
            ++index;
    }
    return -1;
}

void KwZoneHandler::makeCurrent()
{
    currentZoneHandler.store(this);
}

void KwZoneHandler::pasteFromCurrent()
{
    // The current handler may belong to an instance another thread is releasing: the lock keeps it alive.
    const auto lock = lockZoneHandlerRegistry();
    // Pasting a handler onto itself keeps its zones (a copy onto itself would empty it).
    KwZoneHandler* current = currentZoneHandler.load();
    if (current != nullptr && current != this)
        copyZonesFrom(current);
}

void KwZoneHandler::copyZonesFrom(KwZoneHandlerInterface* source)
{
    const auto lock = lockZoneHandlerRegistry();
    if (!source)
        return;
    // Onto itself: emptying comes first, so nothing is left to copy.
    if (source == static_cast<KwZoneHandlerInterface*>(this))
    {
        removeAllZones(false);
        return;
    }
    // Take the ranges before emptying: the source may share zones with this handler (a container whose current
    // pattern is this handler). Deleted zones are not counted by zoneByIndex, so stop at the first gap.
    std::vector<ZoneRecord> records;
    const int32_t count = source->zoneCount();
    for (int32_t i = 0; i < count; ++i)
    {
        KwZone* zone = source->zoneByIndex(i);
        if (!zone)
            break;
        records.push_back({zone->zoneType(), zone->getStart(), zone->getEnd()});
    }
    removeAllZones(false);
    for (const ZoneRecord& record : records)
    {
        // A null zone from createZone is skipped. A copy that addZone refuses, for instance
        // because the list is full, is freed.
        KwZone* zone = createZone(record.type);
        if (!zone)
            continue;
        zone->setRange(record.start, record.end);
        if (!addZone(zone))
            destroyZone(zone);
    }
}

void KwZoneHandler::deferZoneDelete(KwZone* zone)
{
    const auto lock = lockZoneHandlerRegistry();
    // Only this handler's own zones: a foreign zone would be freed elsewhere and leave a dangling entry.
    if (zone && contains(zones, zone))
        enterPending(zone);
}

// n = 0 adds nothing. Each step draws r; on every fourth step w halves the chance. Below the
// threshold no zone is made and p falls back to base or shrinks by 0.75. Directly after the last
// zone's step, that zone grows by one step. Otherwise a new one-step zone starts. With n = 16 and
// r0 = 0.5, base is about 0.066, and the first zone sets p to about 1.09.
void KwZoneHandler::randomize(int32_t stepCount)
{
    const auto lock = lockZoneHandlerRegistry();
    // Zones beyond the 128 table entries could never be seen by the engine.
    const int32_t n = std::clamp(stepCount, 0, kMaxZones);
    removeAllZones(false);
    const float r0 = KwRandom::nextUnit();
    float base = (2.1f / static_cast<float>(n)) * r0;
    int32_t last = -1;
    float p = base;
    for (int32_t i = 0; i < n; ++i)
    {
        const float r = KwRandom::nextUnit();
        const float w = (i % 4 == 0) ? 0.5f : 1.0f;
        if (w * p <= r)
        {
            p = (last == -1) ? base : p * 0.75f;
        }
        else if (last >= 0 && i == last + 1)
        {
            // zoneAt(last) finds the zone that covers the previous step, the one made or grown
            // there.
            if (KwZone* zone = zoneAt(last))
                zone->setEnd(i);
            p = p * 0.9f;
            last = i;
        }
        else
        {
            KwZone* zone = createZone(0);
            zone->setRange(i, i);
            if (!addZone(zone))
                destroyZone(zone);
            p = (last == -1) ? base * 6.0f + 0.7f : base * 3.0f + 0.4f;
            base = base * 0.93f;
            last = i;
        }
    }
}

void KwZoneHandler::clampZones(int32_t min, int32_t max)
{
    const auto lock = lockZoneHandlerRegistry();
    for (KwZone* zone : zones)
    {
        if (min > zone->getStart())
            zone->setStart(min);
        if (max <= zone->getEnd())
            zone->setEnd(max - 1);
    }
}

void KwZoneHandler::resetWithId(int64_t resetId)
{
    // Held throughout: the walk reads handlers of other instances, which other threads may be releasing.
    const auto lock = lockZoneHandlerRegistry();
    // The walk uses a copy, and each entry is checked against the live registry before use. Under
    // the recursive lock, this thread's own calls can still change the registry.
    const std::vector<KwZoneHandler*> handlers = zoneHandlerRegistry();
    for (KwZoneHandler* handler : handlers)
    {
        auto& registry = zoneHandlerRegistry();
        if (std::find(registry.begin(), registry.end(), handler) == registry.end())
            continue;
        if (handler->id == resetId && kwSameInstance(handler->systemInfo, systemInfo))
            handler->removeAllZones(false);
    }
}

int32_t KwZoneHandler::parseChunk(KwChunk& chunk, std::vector<ZoneRecord>& out)
{
    out.clear();
    const int32_t version = chunk.readInt();
    // A version of 0 or below carries no magic word, so none is read.
    if (version > 0 && chunk.readInt() != kMagic)
        return 3;
    const int32_t count = chunk.readInt();
    if (chunk.hasFailed())
        return 3;
    // A count below 1 answers 1 with no records.
    if (count < 1)
        return 1;
    // The count times 4 bytes is only a first bound before reserving; each zone's four words are
    // still checked as they are read.
    if (count > kMaxZones || !chunk.canRead(static_cast<uint64_t>(count) * 4))
        return 3;
    out.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t type = chunk.readInt();
        const int32_t zoneVersion = chunk.readInt();
        if (chunk.hasFailed() || zoneVersion != KwZone::kVersion)
            return 3;
        const int32_t start = chunk.readInt();
        const int32_t end = chunk.readInt();
        if (chunk.hasFailed())
            return 3;
        out.push_back({type, start, end});
    }
    return 1;
}

// Stops at the first zone it cannot add; zones added before it stay.
bool KwZoneHandler::addRecords(const std::vector<ZoneRecord>& records)
{
    const auto lock = lockZoneHandlerRegistry();
    for (const ZoneRecord& record : records)
    {
        KwZone* zone = createZone(record.type);
        if (!zone)
            return false;
        // As a zone reads itself: from 0..127, then start and end each with notification.
        zone->setRange(0, kLastPosition);
        zone->setStart(record.start);
        zone->setEnd(record.end);
        if (!addZone(zone))
        {
            destroyZone(zone);
            return false;
        }
    }
    return true;
}

int32_t KwZoneHandler::readChunk(KwChunk& chunk, uint8_t skip)
{
    const auto lock = lockZoneHandlerRegistry();
    std::vector<ZoneRecord> records;
    const int32_t result = parseChunk(chunk, records);
    if (result != 1 || skip)
        return result;
    // Loaded zones are added to those present, not put in their place: 100 present plus 40 stored
    // answers 3 and adds none.
    if (zones.size() + records.size() > static_cast<std::size_t>(kMaxZones))
        return 3;
    return addRecords(records) ? 1 : 3;
}

void KwZoneHandler::writeChunk(KwChunk& chunk)
{
    const auto lock = lockZoneHandlerRegistry();
    chunk.writeInt(kVersion);
    chunk.writeInt(kMagic);
    // The count includes deleted zones that are still listed, and each of them is written as well.
    chunk.writeInt(static_cast<int32_t>(zones.size()));
    for (KwZone* zone : zones)
    {
        chunk.writeInt(zone->zoneType());
        zone->writeChunk(chunk);
    }
}
