#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Memory chunks as words, for the tests of what the chunk writers and readers make of them.

// Runs a writer through the counting pass and the writing pass; the words it wrote. Both passes must end at the
// same position without a failure.
template <typename Writer> std::vector<uint32_t> kwWriteTwoPass(Writer&& write)
{
    KwChunk chunk;
    write(chunk);
    const uint32_t counted = chunk.position;
    chunk.allocateForWriting();
    chunk.position = 0;
    write(chunk);
    EXPECT_EQ(chunk.position, counted);
    EXPECT_FALSE(chunk.hasFailed());
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

// Two-pass write of one object into a memory chunk; the words it produced.
inline std::vector<uint32_t> kwWriteWords(KwChunkableClass& object)
{
    return kwWriteTwoPass([&](KwChunk& chunk) { object.writeChunk(chunk); });
}

struct KwReadOutcome
{
    int32_t result;
    uint32_t position;
};

// One object read from the words; what readChunk answered and where it left the chunk.
inline KwReadOutcome kwReadWords(KwChunkableClass& object, const std::vector<uint32_t>& words, uint8_t skip = 0)
{
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    chunk.position = 0;
    const int32_t result = object.readChunk(chunk, skip);
    return {result, chunk.position};
}

inline uint32_t kwFloatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Words of a string as the memory chunk writes it: length, bytes, zero filler.
inline void kwPutString(std::vector<uint32_t>& w, const std::string& s)
{
    w.push_back(static_cast<uint32_t>(s.size()));
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        w.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                    uint32_t(bytes[i + 3]) << 24);
}
