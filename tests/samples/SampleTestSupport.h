#pragma once

#include "AudioFileTestSupport.h"
#include "tests/common/KwChunkWords.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sampletest
{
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
