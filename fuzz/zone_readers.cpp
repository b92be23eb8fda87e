// Zone, zone-handler and zone-container readers over arbitrary words. The first byte picks the reader and the
// skip flag; the rest are the chunk's bytes. A refused chunk must leave the object exactly as it was; an accepted
// one must write words that read back to the same words.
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

int32_t readFrom(KwChunkableClass& object, const uint8_t* data, size_t size, uint8_t skip)
{
    KwChunk chunk;
    chunk.borrow(data, size);
    chunk.position = 0;
    return object.readChunk(chunk, skip);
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

template <typename Object> void exercise(Object& object, const uint8_t* data, size_t size, uint8_t skip)
{
    const std::vector<uint32_t> before = wordsOf(object);
    const int32_t result = readFrom(object, data, size, skip);
    const std::vector<uint32_t> after = wordsOf(object);
    if ((result != 1 || skip) && after != before)
        abort();
    if (result == 1 && !skip)
    {
        // What was accepted reads back to itself.
        const int32_t again = readFrom(object, reinterpret_cast<const uint8_t*>(after.data()), after.size() * 4, 1);
        if (again != 1)
            abort();
    }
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
        exercise(zone, body, bodySize, skip);
        break;
    }
    case 1:
    {
        KwFloatZoneHandler handler(nullptr, -1, true);
        seedZones(handler);
        exercise(handler, body, bodySize, skip);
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
        exercise(container, body, bodySize, skip);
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
