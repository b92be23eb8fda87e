// Zone, zone-handler and zone-container readers over arbitrary words. The first byte picks the reader and the
// skip flag; the rest are the chunk's bytes. checkChunk must agree with readChunk and change nothing. A refused
// chunk must leave the object exactly as it was, and so must a skipped one, except that a container empties the
// patterns the chunk names; an accepted one must write words that read back to the same words.
#include "framework/data/KwChunk.h"
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandlerContainer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint32_t> wordsOf(KwChunkableClass& object)
{
    KwChunk chunk;
    object.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    object.writeChunk(chunk);
    if (chunk.hasFailed())
        abort();
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

struct Outcome
{
    int32_t result;
    uint32_t position;
};

Outcome readFrom(KwChunkableClass& object, const uint8_t* data, size_t size, uint8_t skip, bool check)
{
    KwChunk chunk;
    chunk.borrow(data, size);
    chunk.position = 0;
    const int32_t result = check ? object.checkChunk(chunk, skip) : object.readChunk(chunk, skip);
    return {result, chunk.position};
}

void checkTables(KwFloatZoneHandler* handler)
{
    if (!handler)
        return;
    const float count = handler->zoneCountAsFloat();
    for (int32_t p = 0; p < KwFloatZoneHandler::kTableSize; ++p)
    {
        const float v = handler->positionZoneAt(p);
        if (v < 0.0f || v > count)
            abort();
    }
}

void seedZones(KwZoneHandlerInterface& handler)
{
    for (int32_t start : {3, 40, 90})
    {
        KwZone* zone = handler.createZone(0);
        zone->setRange(start, start + 4);
        if (!handler.addZone(zone))
            handler.destroyZone(zone);
    }
}

// Answers the result of readChunk; `skipped` is what a skipped read must leave (the words before, for all but
// a container). A check may accept what the read then refuses (a full handler) only when not `strict`.
template <typename Object>
int32_t exercise(Object& object, const uint8_t* data, size_t size, uint8_t skip, bool strict,
                 const std::vector<uint32_t>* skipped = nullptr)
{
    const std::vector<uint32_t> before = wordsOf(object);
    const Outcome checked = readFrom(object, data, size, skip, true);
    if (wordsOf(object) != before)
        abort();
    const Outcome read = readFrom(object, data, size, skip, false);
    if (read.result == 1 && (checked.result != 1 || checked.position != read.position))
        abort();
    if (strict && checked.result == 1 && read.result != 1)
        abort();
    const std::vector<uint32_t> after = wordsOf(object);
    if (read.result != 1 && after != before)
        abort();
    if (read.result == 1 && skip && after != (skipped ? *skipped : before))
        abort();
    if (read.result == 1 && !skip)
    {
        // What was accepted reads back to itself.
        const Outcome again =
            readFrom(object, reinterpret_cast<const uint8_t*>(after.data()), after.size() * 4, 0, true);
        if (again.result != 1 || again.position != after.size())
            abort();
    }
    return read.result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t skip = (selector & 0x80) ? 1 : 0;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    switch (selector & 0x03)
    {
    case 0:
    {
        KwZone zone;
        zone.setRange(5, 9);
        exercise(zone, body, bodySize, skip, true);
        break;
    }
    case 1:
    {
        KwFloatZoneHandler handler(nullptr, -1, true);
        seedZones(handler);
        exercise(handler, body, bodySize, skip, false);
        checkTables(&handler);
        break;
    }
    default:
    {
        KwZoneHandlerContainer container(nullptr, 1, 12, true);
        seedZones(container);
        container.setCurrentPattern(7);
        seedZones(container);
        if (selector & 0x01)
            container.setStepCount(16);
        // A skipped read empties the patterns the chunk names (its third word), and no more.
        std::vector<uint32_t> skipped;
        if (skip && bodySize >= 12)
        {
            uint32_t named = 0;
            std::memcpy(&named, body + 8, 4);
            KwZoneHandlerContainer model(nullptr, 1, 12, true);
            model.setCurrentPattern(0);
            seedZones(model);
            model.setCurrentPattern(7);
            seedZones(model);
            for (uint64_t p = 0; p < named && p < 12; ++p)
                model.handlerAt(p)->removeAllZones(false);
            model.setCurrentPattern(7);
            skipped = wordsOf(model);
        }
        exercise(container, body, bodySize, skip, true, &skipped);
        for (uint64_t p = 0; p < container.getPatternCount(); ++p)
        {
            KwFloatZoneHandler* handler = container.handlerAt(p);
            checkTables(handler);
            if (handler)
                for (const KwZone* zone : *handler->zoneList())
                    if (zone->getStart() < 0 || zone->getEnd() > 127)
                        abort();
        }
        checkTables(container.currentHandler());
        break;
    }
    }
    return 0;
}
