/*
 * Writes a zone as six integer fields and a float, followed by the sample's own record, and reads
 * them back in that order.
 */
#include "KwSampleZone.h"

void KwSampleZone::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(keyLow);
    chunk.writeInt(keyHigh);
    chunk.writeInt(velocityLow);
    chunk.writeInt(velocityHigh);
    chunk.writeInt(rootKey);
    chunk.writeInt(intSetting);
    chunk.writeFloat(floatSetting);
    sample.writeChunk(chunk);
}

int32_t KwSampleZone::readChunk(KwChunk& chunk, uint8_t skip)
{
    int32_t fields[6];
    for (int32_t& field : fields)
        field = chunk.readInt();
    const float setting = chunk.readFloat();
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    const int32_t result = sample.readChunk(chunk, skip);
    // A skipping read returns the sample's result without touching the zone fields. A result of 0
    // (a referenced file not loaded) still commits them.
    if (skip != 0 || result == kChunkReadMalformed)
        return result;
    keyLow = fields[0];
    keyHigh = fields[1];
    velocityLow = fields[2];
    velocityHigh = fields[3];
    rootKey = fields[4];
    intSetting = fields[5];
    floatSetting = setting;
    return result;
}
