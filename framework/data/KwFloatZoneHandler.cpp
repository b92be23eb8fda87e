/*
 * Turns the handler's zone list into the flat float tables the audio engine reads: per zone its
 * start and end, per position 0 to 127 the number of the zone covering it, and the zone count.
 * zoneNumberAt answers from the same position table, so the UI sees exactly what the engine sees.
 */
#include "framework/data/KwFloatZoneHandler.h"

#include <algorithm>

KwFloatZoneHandler::KwFloatZoneHandler(KwSystemInfo* info, int64_t initId, bool unregisteredFlag)
    : KwZoneHandler(info, initId, unregisteredFlag)
{
}

KwFloatZoneHandler::~KwFloatZoneHandler()
{
    leaveRegistry();
}

KwZone* KwFloatZoneHandler::createZone(int32_t)
{
    return new KwFloatZone(this);
}

int32_t KwFloatZoneHandler::zoneNumberAt(int32_t position)
{
    return static_cast<int32_t>(positionZoneAt(position));
}

void KwFloatZoneHandler::rebuildTables()
{
    const auto lock = lockZoneHandlerRegistry();
    float positions[kTableSize] = {};
    // k counts the zones written; a zone past the 128th is left out of every table and of the
    // count.
    int32_t k = 0;
    for (KwZone* zone : zones)
    {
        if (k >= kTableSize)
            break;
        const int32_t start = zone->getStart();
        const int32_t end = zone->getEnd();
        zoneStarts[k].store(static_cast<float>(start), std::memory_order_relaxed);
        zoneEnds[k].store(static_cast<float>(end), std::memory_order_relaxed);
        // k is raised before the fill, so positions hold 1-based zone numbers and 0 still means no
        // zone; where zones overlap, the later zone in the list wins.
        ++k;
        // Only positions the table has; a zone read from bad data may reach past either end.
        const int32_t first = std::max(start, 0);
        const int32_t last = std::min(end, kTableSize - 1);
        for (int32_t p = first; p <= last; ++p)
            positions[p] = static_cast<float>(k);
    }
    // The new table is built locally first, so each shared entry changes at most once, straight
    // from its old value to its new one.
    for (int32_t p = 0; p < kTableSize; ++p)
        if (positionZone[p].load(std::memory_order_relaxed) != positions[p])
            positionZone[p].store(positions[p], std::memory_order_relaxed);
    zoneCountValue.store(static_cast<float>(k), std::memory_order_relaxed);
}
