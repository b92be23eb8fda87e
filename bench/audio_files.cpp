// Whole-file reads and writes of the samples library: a ten-second 44.1 kHz stereo file read as 16-bit WAV,
// 24-bit AIFF and 32-bit float WAV, and written as 16-bit WAV. The files are written once into the temporary
// folder by the library's own writer (16-bit) or by hand (the other layouts); the page cache holds them, so the
// figures are the conversion's, not the disk's.
#include "framework/samples/KwAudioFileAIFF.h"
#include "framework/samples/KwAudioFileWAV.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kFrames = 441000;

// TMPDIR is used when set and non-empty, otherwise /tmp.
std::string benchPath(const char* name)
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kw-bench-" + name;
}

// Writes the low `bytes` bytes of v, most significant first when big. Example: 0x0102 over 2 bytes
// gives 01 02 big-endian and 02 01 little-endian.
void put(std::vector<uint8_t>& b, uint64_t v, int bytes, bool big)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * (big ? bytes - 1 - i : i))));
}

// A header for the reader: WAV (tag, block align, bits) or AIFF 24-bit, followed by `bytes` of samples.
void writeRaw(const std::string& path, bool aiff, uint16_t tag, uint16_t bits)
{
    // Two channels: 16 bits gives 4 bytes per frame, 24 gives 6, 32 gives 8. So 16-bit data is
    // 441000 × 4 = 1764000 bytes.
    const uint32_t blockAlign = bits / 8 * 2;
    const uint32_t dataBytes = kFrames * blockAlign;
    std::vector<uint8_t> b;
    if (aiff)
    {
        b.insert(b.end(), {'F', 'O', 'R', 'M'});
        // The FORM size is 46 plus the data: the AIFF type (4), the COMM chunk with its header
        // (26), the SSND header (8) and its two 4-byte fields (8).
        put(b, 46 + dataBytes, 4, true);
        b.insert(b.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
        put(b, 18, 4, true);
        put(b, 2, 2, true);
        put(b, kFrames, 4, true);
        put(b, bits, 2, true);
        b.insert(b.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D'});
        // The SSND size counts the 8 zero bytes written next as well as the samples.
        put(b, dataBytes + 8, 4, true);
        put(b, 0, 8, true);
    }
    else
    {
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size is 36 plus the data: WAVE (4), the fmt chunk with its header (24) and the
        // data chunk header (8).
        put(b, 36 + dataBytes, 4, false);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(b, 16, 4, false);
        put(b, tag, 2, false);
        put(b, 2, 2, false);
        put(b, 44100, 4, false);
        put(b, 44100 * blockAlign, 4, false);
        put(b, blockAlign, 2, false);
        put(b, bits, 2, false);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put(b, dataBytes, 4, false);
    }
    // Interleaved values, left and right alternating. One sine runs over the interleaved index, so
    // the two channels differ by one step.
    for (uint32_t i = 0; i < kFrames * 2; ++i)
    {
        const double x = 0.8 * std::sin(i * 0.01);
        if (tag == 3)
        {
            const float f = static_cast<float>(x);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            put(b, u, 4, false);
        }
        else
        {
            // For 16 bits the scale is 32767, so ±0.8 reaches about ±26213. Negative values pass
            // through int64 to two's complement, and only the low bits/8 bytes are kept. AIFF
            // samples are big-endian, WAV samples little-endian.
            put(b, static_cast<uint64_t>(static_cast<int64_t>(x * ((1 << (bits - 1)) - 1))), bits / 8, aiff);
        }
    }
    // The whole file is built in memory first and written in one call.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

template <typename Reader> void readWhole(benchmark::State& state, const std::string& path)
{
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state)
    {
        Reader r;
        // A fresh reader each iteration, so the open and header parse are timed too. Success is
        // the frame count from openRead and 1 from readFrames.
        if (r.openRead(path.c_str()) != kFrames || r.readFrames(left.data(), right.data()) != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void readWav16(benchmark::State& state)
{
    const std::string path = benchPath("16.wav");
    // The file is written before the timed loop, on each run of this function, and removed
    // afterwards.
    writeRaw(path, false, 1, 16);
    readWhole<KwAudioFileWAV>(state, path);
    std::remove(path.c_str());
}

void readAiff24(benchmark::State& state)
{
    const std::string path = benchPath("24.aiff");
    writeRaw(path, true, 1, 24);
    readWhole<KwAudioFileAIFF>(state, path);
    std::remove(path.c_str());
}

void readWavFloat(benchmark::State& state)
{
    const std::string path = benchPath("float.wav");
    writeRaw(path, false, 3, 32);
    readWhole<KwAudioFileWAV>(state, path);
    std::remove(path.c_str());
}

void writeWav16(benchmark::State& state)
{
    const std::string path = benchPath("out.wav");
    std::vector<float> left(kFrames), right(kFrames);
    // Both channels get the same sine, computed before the loop so only the write is timed.
    for (uint32_t i = 0; i < kFrames; ++i)
        left[i] = right[i] = 0.8f * std::sin(i * 0.01f);
    for (auto _ : state)
    {
        // Each iteration rewrites the same path from scratch.
        KwAudioFileWAV w;
        if (w.openWrite(path.c_str(), kFrames, 44100) != 1 ||
            w.writeFrames(left.data(), right.data(), kFrames, true) != 1)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    std::remove(path.c_str());
}
} // namespace

BENCHMARK(readWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(readAiff24)->Unit(benchmark::kMillisecond);
BENCHMARK(readWavFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(writeWav16)->Unit(benchmark::kMillisecond);
