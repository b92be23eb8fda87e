#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"
#include "tests/common/KwChunkWords.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Word-level helpers of the step-table and step-row tests. A namespace of their own: ZoneTestSupport.h has a
// writeWords that also checks the two passes, in the same test program.
namespace tabletest
{
inline uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A chunk holding the given words for reading.
struct WordChunk
{
    explicit WordChunk(std::vector<uint32_t> w) : words(std::move(w)) { chunk.borrow(words.data(), words.size() * 4); }
    std::vector<uint32_t> words;
    KwChunk chunk;
};

} // namespace tabletest
