#pragma once

#include "AudioFileTestSupport.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sampletest
{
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

// Words of a string as the memory chunk writes it: length, bytes, zero filler.
inline void putString(std::vector<uint32_t>& w, const std::string& s)
{
    w.push_back(static_cast<uint32_t>(s.size()));
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        w.push_back(audiotest::get32le(bytes, i));
}

inline uint32_t floatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A 16-bit PCM WAV file of the given interleaved samples; extra chunks go between "fmt " and "data".
inline std::string writeWav16(const std::string& name, const std::vector<int16_t>& interleaved, int channels,
                              uint32_t rate = 44100, const std::vector<uint8_t>& between = {})
{
    audiotest::WavLayout layout;
    layout.channels = static_cast<uint16_t>(channels);
    layout.rate = rate;
    layout.blockAlign = static_cast<uint16_t>(2 * channels);
    layout.between = between;
    for (int16_t s : interleaved)
        audiotest::put16le(layout.data, static_cast<uint16_t>(s));
    const std::string path = audiotest::pathFor(name);
    audiotest::writeBytes(path, audiotest::makeWav(layout));
    return path;
}

// A sampler chunk with one loop from start to last (the stored last frame).
inline std::vector<uint8_t> smplChunk(uint32_t start, uint32_t last)
{
    std::vector<uint8_t> b;
    audiotest::putId(b, "smpl");
    audiotest::put32le(b, 60);
    for (int i = 0; i < 7; ++i)
        audiotest::put32le(b, 0);
    audiotest::put32le(b, 1); // loops
    audiotest::put32le(b, 0); // sampler data
    audiotest::put32le(b, 0); // cue id
    audiotest::put32le(b, 0); // type
    audiotest::put32le(b, start);
    audiotest::put32le(b, last);
    audiotest::put32le(b, 0);
    audiotest::put32le(b, 0);
    return b;
}

inline std::vector<int16_t> ramp(int n, int16_t from = 1)
{
    std::vector<int16_t> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<int16_t>(from + i);
    return s;
}
} // namespace sampletest
