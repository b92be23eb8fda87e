/*
 * Serialises one object by counting its words, allocating, then writing again.
 */
#include "framework/data/KwChunkableClass.h"

int32_t writeStateChunk(KwChunkableClass& object, KwChunk& chunk)
{
    chunk.writeHeader(kMagicPlain);
    object.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.writeHeader(kMagicPlain);
    object.writeChunk(chunk);
    return 1;
}
