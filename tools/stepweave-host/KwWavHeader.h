#pragma once

#include <cstdint>
#include <cstring>

// What a WAV file's header promises: where the audio starts and how many bytes of it there are. libsndfile quietly
// shortens a data chunk that runs past the end of the file, so the host reads the promise itself to tell a file
// cut short. Header-only so that the fuzz target reads exactly what the host does.
struct KwWavPromise
{
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    uint32_t blockAlign = 0;
};

namespace kwwavheader
{
inline uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t le64(const uint8_t* p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Chunks walked before the data chunk; real files have a handful.
inline constexpr int kMaxChunks = 4096;
// RIFF writers that stream leave these in the data size when they never come back to fill it in.
inline constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
} // namespace kwwavheader

// readAt(offset, buffer, count) fills count bytes and answers false past the end of the file. Answers true with
// the promise of a RIFF or RF64 WAVE file whose data size is given; false for any other file, or one whose header
// does not say (the caller then believes libsndfile).
template <typename ReadAt> bool kwReadWavPromise(ReadAt&& readAt, uint64_t fileSize, KwWavPromise* promise)
{
    using namespace kwwavheader;
    uint8_t head[12];
    if (!readAt(0, head, sizeof head) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if (!riff && !rf64)
        return false;

    uint64_t ds64DataBytes = 0;
    bool haveDs64 = false;
    uint32_t blockAlign = 0;
    uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize; ++n)
    {
        uint8_t chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            return false;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "ds64", 4) == 0 && rf64 && size >= 24)
        {
            uint8_t body[24];
            if (!readAt(at + 8, body, sizeof body))
                return false;
            ds64DataBytes = le64(body + 8);
            haveDs64 = true;
        }
        else if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
        {
            uint8_t body[16];
            if (!readAt(at + 8, body, sizeof body))
                return false;
            blockAlign = static_cast<uint32_t>(body[12]) | static_cast<uint32_t>(body[13]) << 8;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            uint64_t bytes = size;
            if (rf64 && size == kUnknownSize)
            {
                if (!haveDs64)
                    return false;
                bytes = ds64DataBytes;
            }
            else if (size == kUnknownSize)
                return false;
            if (blockAlign == 0)
                return false;
            promise->dataOffset = at + 8;
            promise->dataBytes = bytes;
            promise->blockAlign = blockAlign;
            return true;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }
    return false;
}
