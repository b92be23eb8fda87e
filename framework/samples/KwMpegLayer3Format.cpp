#include "KwMpegLayer3Format.h"

#include <cstring>

namespace
{
// Layer III bit rates in kbit/s by index, from the MPEG-1 and MPEG-2 audio standards (index 0 is free format,
// 15 is invalid).
constexpr uint32_t kBitRatesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kBitRatesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t kRatesMpeg1[3] = {44100, 48000, 32000};
constexpr uint32_t kRatesMpeg2[3] = {22050, 24000, 16000};

constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::size_t kTrailingTagBytes = 128;
} // namespace

bool parseLayer3Header(const uint8_t* p, std::size_t n, KwMpegLayer3Format& out)
{
    if (p == nullptr || n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t version = (p[1] >> 3) & 3;
    const uint32_t layer = (p[1] >> 1) & 3;
    if ((version != 3 && version != 2) || layer != 1)
        return false;
    const uint32_t rateIndex = (p[2] >> 2) & 3;
    const uint32_t kbps = (version == 3 ? kBitRatesMpeg1 : kBitRatesMpeg2)[p[2] >> 4];
    if (rateIndex == 3 || kbps == 0)
        return false;
    const uint32_t rate = (version == 3 ? kRatesMpeg1 : kRatesMpeg2)[rateIndex];
    const uint32_t padding = (p[2] >> 1) & 1;
    out = KwMpegLayer3Format{};
    out.nChannels = (p[3] >> 6) == 3 ? 1 : 2;
    out.nSamplesPerSec = rate;
    out.nAvgBytesPerSec = kbps * 128;
    out.fdwFlags = padding ? 1 : 2;
    // A frame holds 1152 samples in MPEG-1 and 576 in MPEG-2, so an MPEG-2 block is half as long at a rate.
    const uint32_t samplesPerFrame = version == 3 ? 1152 : 576;
    out.nBlockSize = static_cast<uint16_t>((kbps * samplesPerFrame * 1000 / rate) / 8 + padding);
    out.bitRateKbps = kbps;
    out.version = version;
    return true;
}

bool locateLayer3Stream(const uint8_t* data, std::size_t size, std::size_t& start, std::size_t& length)
{
    start = 0;
    length = size;
    if (data == nullptr)
        return false;
    if (size >= kId3HeaderBytes && std::memcmp(data, "ID3", 3) == 0)
    {
        // The tag size is four 7-bit bytes; a byte with its top bit set is no size at all.
        for (int i = 6; i < 10; ++i)
            if (data[i] & 0x80)
                return false;
        std::size_t tag = ((std::size_t(data[6]) << 21) | (std::size_t(data[7]) << 14) | (std::size_t(data[8]) << 7) |
                           std::size_t(data[9])) +
                          kId3HeaderBytes;
        // A tag with a footer (version 4, flag bit 4) is ten bytes longer.
        if (data[3] == 4 && (data[5] & 0x10))
            tag += kId3HeaderBytes;
        if (tag > size)
            return false;
        start = tag;
        length = size - tag;
        return true;
    }
    if (size >= kTrailingTagBytes && std::memcmp(data + size - kTrailingTagBytes, "TAG", 3) == 0)
        length = size - kTrailingTagBytes;
    return true;
}
