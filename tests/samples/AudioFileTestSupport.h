#pragma once

#include <gtest/gtest.h>

#include "tests/common/KwSndfileFixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <vector>

// Fixture files are made at test time in the test process's private folder; libsndfile writes them and is the
// reference reader.
namespace audiotest
{
inline std::filesystem::path folder()
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    std::filesystem::path p = std::filesystem::path(root != nullptr ? root : "/tmp") / "samples";
    std::filesystem::create_directories(p);
    return p;
}

inline std::string pathFor(const std::string& name)
{
    return (folder() / name).string();
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test signal of `frames` frames, interleaved: two sines of different pitch that reach full scale in both
// directions, plus exact extremes at the start.
inline std::vector<float> testSignal(int frames, int channels, int rate)
{
    std::vector<float> s(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double f = c == 0 ? 441.0 : 613.0;
            s[static_cast<std::size_t>(i) * channels + c] =
                static_cast<float>(0.9 * std::sin(2.0 * M_PI * f * i / rate) * (c == 0 ? 1.0 : 0.7));
        }
    if (frames >= 3)
    {
        s[0] = 1.0f;
        s[static_cast<std::size_t>(channels)] = -1.0f;
        s[static_cast<std::size_t>(2 * channels)] = 0.5f;
    }
    return s;
}

// Writes interleaved float samples with libsndfile; false when it cannot write that format.
inline bool writeWithSndfile(const std::string& path, int format, int channels, int rate, const std::vector<float>& s)
{
    return kwWriteWithSndfile(path, format, channels, rate, s);
}

struct SndfileRead
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved
};

inline SndfileRead readWithSndfile(const std::string& path)
{
    SndfileRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return r;
    r.channels = info.channels;
    r.rate = info.samplerate;
    r.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, r.samples.data(), info.frames);
    r.samples.resize(static_cast<std::size_t>(got) * info.channels);
    sf_close(f);
    return r;
}

inline void put32le(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put16le(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
inline void put32be(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put16be(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
}
inline void putId(std::vector<uint8_t>& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}
inline uint32_t get32le(const std::vector<uint8_t>& b, std::size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint32_t get32be(const std::vector<uint8_t>& b, std::size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

// A WAV file of the given fmt fields and data bytes; extra chunks go between "fmt " and "data".
struct WavLayout
{
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t blockAlign = 2;
    uint16_t bits = 16;
    std::vector<uint8_t> fmtExtra; // bytes after the first 16 of the body
    std::vector<uint8_t> between;  // whole chunks between "fmt " and "data"
    std::vector<uint8_t> data;
    int64_t dataSizeField = -1; // -1: the data's own size
};

inline std::vector<uint8_t> makeWav(const WavLayout& w)
{
    std::vector<uint8_t> b;
    putId(b, "RIFF");
    put32le(b, 0);
    putId(b, "WAVE");
    putId(b, "fmt ");
    put32le(b, static_cast<uint32_t>(16 + w.fmtExtra.size()));
    put16le(b, w.tag);
    put16le(b, w.channels);
    put32le(b, w.rate);
    put32le(b, w.rate * w.blockAlign);
    put16le(b, w.blockAlign);
    put16le(b, w.bits);
    b.insert(b.end(), w.fmtExtra.begin(), w.fmtExtra.end());
    b.insert(b.end(), w.between.begin(), w.between.end());
    putId(b, "data");
    put32le(b, w.dataSizeField < 0 ? static_cast<uint32_t>(w.data.size()) : static_cast<uint32_t>(w.dataSizeField));
    b.insert(b.end(), w.data.begin(), w.data.end());
    const uint32_t riffSize = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = uint8_t(riffSize >> (8 * i));
    return b;
}
} // namespace audiotest
