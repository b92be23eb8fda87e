#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// What a WAV or AIFF file's header promises: where the audio starts and how many bytes of it there are. libsndfile
// quietly shortens a data chunk that runs past the end of the file, so the host reads the promise itself to tell a
// file cut short. Header-only so that the fuzz target reads exactly what the host does.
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

inline uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// Bytes of one sample of an AIFC compression type whose samples all have one size; 0 for a coded format.
inline uint32_t aifcSampleBytes(const uint8_t* type, uint32_t sampleSize)
{
    auto is = [type](const char* tag) { return std::memcmp(type, tag, 4) == 0; };
    if (is("NONE") || is("twos") || is("sowt") || is("raw ") || is("in24") || is("in32"))
        return (sampleSize + 7) / 8;
    if (is("fl32") || is("FL32"))
        return 4;
    if (is("fl64") || is("FL64"))
        return 8;
    if (is("ulaw") || is("ULAW") || is("alaw") || is("ALAW"))
        return 1;
    return 0;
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

// Answers true with the frames an AIFF or AIFC file's header promises: COMM's count, no more than its SSND chunk's
// size holds where the frame size is known (a coded format's is COMM's count alone); false for any other file, or
// one without both chunks.
template <typename ReadAt> bool kwReadAiffPromise(ReadAt&& readAt, uint64_t fileSize, uint64_t* frames)
{
    using namespace kwwavheader;
    uint8_t head[12];
    if (!readAt(0, head, sizeof head) || std::memcmp(head, "FORM", 4) != 0)
        return false;
    const bool aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(head + 8, "AIFF", 4) != 0)
        return false;

    bool haveComm = false, haveSound = false;
    uint64_t commFrames = 0;
    uint32_t frameBytes = 0;
    uint64_t soundBytes = 0;
    uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize && !(haveComm && haveSound); ++n)
    {
        uint8_t chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            return false;
        const uint32_t size = be32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0 && size >= 18)
        {
            // Channels, frames, sample size, the rate (80 bits) and, in AIFC, the compression type.
            uint8_t body[22] = {};
            if (!readAt(at + 8, body, aifc && size >= 22 ? 22 : 18))
                return false;
            const uint32_t channels = static_cast<uint32_t>(body[0]) << 8 | body[1];
            const uint32_t sampleSize = static_cast<uint32_t>(body[6]) << 8 | body[7];
            const uint32_t sampleBytes =
                !aifc ? (sampleSize + 7) / 8 : (size >= 22 ? aifcSampleBytes(body + 18, sampleSize) : 0);
            commFrames = be32(body + 2);
            frameBytes = channels * sampleBytes;
            haveComm = true;
        }
        else if (std::memcmp(chunk, "SSND", 4) == 0 && size >= 8)
        {
            // The audio starts `offset` bytes into the chunk's body, after its offset and block size.
            uint8_t body[4];
            if (!readAt(at + 8, body, sizeof body))
                return false;
            const uint64_t skipped = 8 + static_cast<uint64_t>(be32(body));
            soundBytes = size > skipped ? size - skipped : 0;
            haveSound = true;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }
    if (!haveComm || !haveSound)
        return false;
    *frames = frameBytes == 0 ? commFrames : std::min<uint64_t>(commFrames, soundBytes / frameBytes);
    return true;
}

// Whether an Ogg file's pages run to its end: each page whole, one after another from the first byte, the last one
// flagged as the end of its stream. A file cut short ends inside a page or after one that is not the last; libsndfile
// then plays what the whole pages hold, or nothing, and the stream's own length (the last page's position) is gone
// with the cut. Answers false for a file that does not begin with a page.
template <typename ReadAt> bool kwOggPagesRunToTheEnd(ReadAt&& readAt, uint64_t fileSize)
{
    // The capture pattern, version, flags (0x04: the stream's last page), position, serial number, sequence
    // number, checksum and the count of lacing values that follow.
    constexpr uint64_t kPageHeaderBytes = 27;
    constexpr uint8_t kEndOfStream = 0x04;
    uint64_t at = 0;
    uint8_t flags = 0;
    // Every page takes at least its header, so the walk ends within fileSize / 27 steps.
    while (at < fileSize)
    {
        uint8_t header[kPageHeaderBytes];
        if (!readAt(at, header, sizeof header) || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            return false;
        flags = header[5];
        uint8_t lacing[255];
        const uint32_t segments = header[26];
        if (!readAt(at + kPageHeaderBytes, lacing, segments))
            return false;
        uint64_t body = 0;
        for (uint32_t i = 0; i < segments; ++i)
            body += lacing[i];
        at += kPageHeaderBytes + segments + body;
    }
    return at == fileSize && (flags & kEndOfStream) != 0;
}
