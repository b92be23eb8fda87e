/*
 * Stores and restores up to seven shared floats as one chunk. writeChunk writes an unbound slot
 * among the first six as 0. readChunk first checks that all n words are there and that every value
 * is finite, and only then stores anything, each value clamped into lowest..highest.
 */
#include "framework/data/KwMouseAreaChunk.h"

#include "framework/core/KwShared.h"

#include <algorithm>
#include <cmath>

void KwMouseAreaChunk::writeChunk(KwChunk& chunk)
{
    const int n = values[6] != nullptr ? 7 : 6;
    chunk.writeInt(11);
    chunk.writeInt(n);
    for (int i = 0; i < n; ++i)
        chunk.writeFloat(values[i] != nullptr ? values[i]->load() : 0.0f);
}

int32_t KwMouseAreaChunk::readChunk(KwChunk& chunk, uint8_t skip)
{
    chunk.readInt(); // the version is not tested
    const int32_t n = chunk.readInt();
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    // A count below 1 reads no values and changes nothing, yet answers ok.
    if (n < 1)
        return kChunkReadOk;
    if (!chunk.canRead(static_cast<uint64_t>(n)))
    {
        chunk.markFailed();
        return kChunkReadMalformed;
    }
    float read[kValueSlots] = {};
    bool finite = true;
    for (int32_t i = 0; i < n; ++i)
    {
        const float v = chunk.readFloat();
        finite = finite && std::isfinite(v);
        // Words past the seventh are still read, so the chunk position moves beyond them.
        if (i < kValueSlots)
            read[i] = std::clamp(v, lowest, highest);
    }
    // One value that is not finite refuses the whole chunk, before any slot is written.
    if (!finite)
        chunk.markFailed();
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    if (!skip)
    {
        // Values beyond the bound pointers are consumed and dropped.
        for (int32_t i = 0; i < n && i < kValueSlots; ++i)
            if (values[i] != nullptr)
                values[i]->store(read[i]);
    }
    return kChunkReadOk;
}
