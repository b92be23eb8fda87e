#pragma once

#include "framework/data/KwChunk.h"

#include <cstdint>
#include <vector>

// readChunk results, the same for every family; callers treat anything but kChunkReadOk as failure.
constexpr int32_t kChunkReadOk = 1;
constexpr int32_t kChunkReadNewerVersion = 2;
constexpr int32_t kChunkReadMalformed = 3; // wrong magic, a failed element, a read past the end, or busy
constexpr int32_t kChunkReadUnsupportedVersion = 4;

// Root interface of every object that writes itself into a KwChunk and reads itself back. Each family starts
// its words with a version word and most add a magic word.
class KwChunkableClass
{
  public:
    KwChunkableClass() = default;
    explicit KwChunkableClass(int32_t tag) : chunkTag(tag) {}
    virtual ~KwChunkableClass() = default;

    // With skip set the object consumes exactly the words it would read and changes nothing, except where its
    // family says otherwise (a zone-handler container still empties its patterns, a data matrix always applies).
    virtual int32_t readChunk(KwChunk& chunk, uint8_t skip) = 0;
    // Consumes the words readChunk(chunk, skip) would read and answers what it would answer (1 or 3; a busy
    // object may still refuse the read itself), changing nothing whatever the family. The all-or-nothing state
    // reader checks every object this way before it reads any of them.
    virtual int32_t checkChunk(KwChunk& chunk, uint8_t skip)
    {
        (void)skip;
        return readChunk(chunk, 1);
    }
    virtual void writeChunk(KwChunk& chunk) = 0;
    virtual void auxHook() {}
    virtual void setValues(const std::vector<float>& values) { (void)values; }
    virtual void readValues(KwChunk& chunk, std::vector<float>& values)
    {
        (void)chunk;
        (void)values;
    }
    virtual void setName(const char* name) { (void)name; }
    virtual const char* getName() { return nullptr; }
    virtual int32_t auxQuery() { return 0; }
    // The preset writer calls it on every stored object during its counting pass.
    virtual void prepareForSave() {}

    // Class tag: 4 KwTable, 5 KwTableXY, 6 KwMouseAreaChunk, 8 KwBtnLine, 9 KwListLine, 0 otherwise.
    int32_t chunkTag = 0;
};

// Writes one object behind a header (magic 26101977) into a memory chunk in two passes. The chunk must start
// in counting mode at position 0. Returns 1.
int32_t writeStateChunk(KwChunkableClass& object, KwChunk& chunk);
