#pragma once

#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <vector>

// The object of a tag-list record (record number 10000 + n): a list of engine-index tags that the MIDI-learn menus
// extend. Words: the count, then the tags; a count beyond the chunk's words refuses the read.
class KwTagList : public KwChunkableClass
{
  public:
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override
    {
        const int32_t count = chunk.readInt();
        if (chunk.hasFailed() || count < 0 || !chunk.canRead(static_cast<uint64_t>(count)))
        {
            chunk.markFailed();
            return kChunkReadMalformed;
        }
        std::vector<int32_t> read(static_cast<std::size_t>(count));
        for (int32_t& tag : read)
            tag = chunk.readInt();
        if (!skip)
            tags.swap(read);
        return kChunkReadOk;
    }
    void writeChunk(KwChunk& chunk) override
    {
        chunk.writeInt(static_cast<int32_t>(tags.size()));
        for (const int32_t tag : tags)
            chunk.writeInt(tag);
    }

    std::vector<int32_t> tags;
};
