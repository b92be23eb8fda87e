/*
 * Helpers shared by the zone tests. w truncates each signed value to a 32-bit word, so -1 becomes
 * 0xFFFFFFFF. rangesOf copies each zone's start and end, giving an empty list when the handler has
 * none.
 */
#pragma once

#include "framework/data/KwZoneHandler.h"
#include "tests/common/KwChunkWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

inline std::vector<uint32_t> w(std::initializer_list<int64_t> values)
{
    std::vector<uint32_t> out;
    for (int64_t v : values)
        out.push_back(static_cast<uint32_t>(v));
    return out;
}

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

// Every zone of the list, deleted ones included, in list order.
inline Ranges rangesOf(KwZoneHandlerInterface& handler)
{
    Ranges out;
    if (const auto* list = handler.zoneList())
        for (const KwZone* zone : *list)
            out.emplace_back(zone->getStart(), zone->getEnd());
    return out;
}

inline void addRange(KwZoneHandlerInterface& handler, int32_t start, int32_t end)
{
    KwZone* zone = handler.createZone(0);
    zone->setRange(start, end);
    // ASSERT_TRUE returns only from this helper, so the calling test goes on after addZone returns
    // false.
    ASSERT_TRUE(handler.addZone(zone));
}
