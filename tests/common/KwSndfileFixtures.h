#pragma once

#include "framework/samples/KwMpegLayer3Format.h"

#include <cstddef>
#include <cstdint>
#include <sndfile.h>
#include <string>
#include <utility>
#include <vector>

// Audio fixtures the tests make at run time: libsndfile writes them (and is the reference reader), and an MPEG
// stream's frames are found by the decoder's own header parser. A program that includes this links libsndfile.

// Writes interleaved float samples in a format libsndfile writes; false when it cannot write that format here.
inline bool kwWriteWithSndfile(const std::string& path, int format, int channels, int rate,
                               const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// Where each Layer III frame of a stream starts and how long it is, from its first byte on.
inline std::vector<std::pair<std::size_t, std::size_t>> kwLayer3Frames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    KwMpegLayer3Format format;
    for (std::size_t at = 0; at < bytes.size() && parseLayer3Header(bytes.data() + at, bytes.size() - at, format) &&
                             format.nBlockSize >= 4 && format.nBlockSize <= bytes.size() - at;
         at += format.nBlockSize)
        frames.emplace_back(at, format.nBlockSize);
    return frames;
}
