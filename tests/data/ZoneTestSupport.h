#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwZoneHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

// Two-pass write of one object into a memory chunk; the words it produced.
inline std::vector<uint32_t> writeWords(KwChunkableClass& object)
{
    KwChunk chunk;
    object.writeChunk(chunk);
    const uint32_t counted = chunk.position;
    chunk.allocateForWriting();
    chunk.position = 0;
    object.writeChunk(chunk);
    EXPECT_EQ(chunk.position, counted);
    EXPECT_FALSE(chunk.hasFailed());
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

struct ReadOutcome
{
    int32_t result;
    uint32_t position;
};

inline ReadOutcome readWords(KwChunkableClass& object, const std::vector<uint32_t>& words, uint8_t skip = 0)
{
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    chunk.position = 0;
    const int32_t result = object.readChunk(chunk, skip);
    return {result, chunk.position};
}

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
    ASSERT_TRUE(handler.addZone(zone));
}
