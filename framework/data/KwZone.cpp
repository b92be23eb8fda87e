/*
 * Holds a zone's inclusive step range and reports each change, first to its listeners and then
 * through afterChange. Each setter stores with relaxed atomics, notifies a snapshot of the
 * listener list, then calls afterChange; that hook does nothing in a base zone and calls the
 * owning handler in a float zone. Reading a chunk resets the range silently and then sets the
 * start and the end separately, so listeners hear of two changes.
 */
#include "framework/data/KwZone.h"

#include "framework/data/KwChunk.h"

#include <algorithm>

// There is no duplicate check: a listener added twice is told twice per change, and removeListener
// erases only its first entry.
void KwZoneInformer::addListener(KwZoneListener* listener)
{
    listeners.push_back(listener);
}

void KwZoneInformer::removeListener(KwZoneListener* listener)
{
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

bool KwZoneInformer::hasListener(KwZoneListener* listener) const
{
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

void KwZoneInformer::notifyListeners(KwZone* zone)
{
    // A listener may remove itself while it is told; walk a copy.
    const std::vector<KwZoneListener*> snapshot = listeners;
    for (KwZoneListener* listener : snapshot)
        if (listener)
            listener->zoneChanged(zone);
}

// Answers 3 on a failed read and 4 on another version. With skip set, the words are still consumed
// but the range stays as it was.
int32_t KwZone::readChunk(KwChunk& chunk, uint8_t skip)
{
    const int32_t version = chunk.readInt();
    if (chunk.hasFailed())
        return 3;
    if (version != kVersion)
        return 4;
    const int32_t newStart = chunk.readInt();
    const int32_t newEnd = chunk.readInt();
    if (chunk.hasFailed())
        return 3;
    if (skip)
        return 1;
    // After the reset, a stored 10..40 is seen first as 10..127 and then as 10..40.
    storeRangeSilently(0, 127);
    setStart(newStart);
    setEnd(newEnd);
    return 1;
}

void KwZone::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kVersion);
    chunk.writeInt(getStart());
    chunk.writeInt(getEnd());
}

// Both ends are stored before the single notification, so no listener sees only one end moved.
void KwZone::setRange(int32_t newStart, int32_t newEnd)
{
    storeRangeSilently(newStart, newEnd);
    notifyListeners(this);
    afterChange();
}

void KwZone::setEnd(int32_t newEnd)
{
    end.store(newEnd, std::memory_order_relaxed);
    notifyListeners(this);
    afterChange();
}

void KwZone::setStart(int32_t newStart)
{
    start.store(newStart, std::memory_order_relaxed);
    notifyListeners(this);
    afterChange();
}

void KwZone::storeRangeSilently(int32_t newStart, int32_t newEnd)
{
    start.store(newStart, std::memory_order_relaxed);
    end.store(newEnd, std::memory_order_relaxed);
}

void KwZone::afterChange() {}

// With a null handler a change reaches only the listeners.
void KwFloatZone::afterChange()
{
    if (handler)
        handler->zoneChanged();
}
