#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// WAV files for the tests that hand audio to the programs and the views, and read back what the programs wrote.

inline void kwPut32(std::string& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

// RIFF, fmt and the data chunk's header of a WAV of `format` (1 PCM, 3 float) whose data is dataBytes long.
inline std::string kwWavHead(int format, int channels, int rate, int bytesPerSample, std::size_t dataBytes)
{
    std::string b = "RIFF";
    kwPut32(b, static_cast<std::uint32_t>(36 + dataBytes));
    b += "WAVEfmt ";
    kwPut32(b, 16);
    kwPut32(b, static_cast<std::uint32_t>(format) | (static_cast<std::uint32_t>(channels) << 16));
    kwPut32(b, static_cast<std::uint32_t>(rate));
    kwPut32(b, static_cast<std::uint32_t>(rate * channels * bytesPerSample));
    kwPut32(b, static_cast<std::uint32_t>(channels * bytesPerSample) |
                   (static_cast<std::uint32_t>(8 * bytesPerSample) << 16));
    b += "data";
    kwPut32(b, static_cast<std::uint32_t>(dataBytes));
    return b;
}

// The bytes of a float WAV of interleaved samples.
inline std::string kwFloatWav(int channels, int rate, const std::vector<float>& samples)
{
    std::string b = kwWavHead(3, channels, rate, 4, samples.size() * 4);
    for (float f : samples)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        kwPut32(b, v);
    }
    return b;
}

inline void kwWriteFloatWav(const std::filesystem::path& p, int channels, int rate, const std::vector<float>& samples)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << kwFloatWav(channels, rate, samples);
}

// The bytes of a 16-bit PCM WAV of interleaved samples.
inline std::string kwPcm16Wav(int channels, int rate, const std::vector<std::int16_t>& samples)
{
    std::string b = kwWavHead(1, channels, rate, 2, samples.size() * 2);
    for (std::int16_t v : samples)
    {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return b;
}

struct KwWavInfo
{
    std::string container; // RIFF or RF64
    int format = 0, channels = 0, rate = 0;
    std::vector<std::string> chunks; // the chunk ids in file order
    std::vector<float> samples;      // the data chunk as floats
};

// Reads the chunks of a WAV or RF64 file; false when it is not one or a chunk runs past the end.
inline bool kwReadWav(const std::filesystem::path& p, KwWavInfo* info)
{
    std::ifstream in(p, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || (d.compare(0, 4, "RIFF") != 0 && d.compare(0, 4, "RF64") != 0) || d.compare(8, 4, "WAVE") != 0)
        return false;
    info->container = d.substr(0, 4);
    std::uint64_t ds64Data = 0;
    std::size_t at = 12;
    while (at + 8 <= d.size())
    {
        std::uint32_t size32;
        std::memcpy(&size32, d.data() + at + 4, 4);
        const std::string id = d.substr(at, 4);
        info->chunks.push_back(id);
        std::uint64_t size = size32;
        if (id == "ds64" && size >= 16)
            std::memcpy(&ds64Data, d.data() + at + 16, 8);
        if (id == "data" && info->container == "RF64" && size32 == 0xFFFFFFFFu)
            size = ds64Data;
        if (at + 8 + size > d.size())
            return false;
        if (id == "fmt ")
        {
            std::uint16_t format, channels;
            std::uint32_t rate;
            std::memcpy(&format, d.data() + at + 8, 2);
            if (format == 0xFFFE && size >= 40) // extensible: the format is the sub-format's first word
                std::memcpy(&format, d.data() + at + 8 + 24, 2);
            std::memcpy(&channels, d.data() + at + 10, 2);
            std::memcpy(&rate, d.data() + at + 12, 4);
            info->format = format;
            info->channels = channels;
            info->rate = static_cast<int>(rate);
        }
        else if (id == "data")
        {
            info->samples.resize(static_cast<std::size_t>(size / 4));
            std::memcpy(info->samples.data(), d.data() + at + 8, info->samples.size() * 4);
        }
        at += static_cast<std::size_t>(8 + size + (size & 1));
    }
    return info->channels > 0;
}

// The interleaved samples of a WAV's data chunk; empty when there is none.
inline std::vector<float> kwWavSamples(const std::filesystem::path& p)
{
    KwWavInfo info;
    kwReadWav(p, &info);
    return info.samples;
}
