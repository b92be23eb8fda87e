#include "KwAudioFileAIFF.h"

#include <cstring>

namespace
{
uint16_t be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

enum class FloatMark
{
    none,
    fl32,
    fl64
};
} // namespace

KwAudioFileAIFF::KwAudioFileAIFF()
{
    fileType = kTypeAiff;
    bigEndian = 1;
}

uint32_t KwAudioFileAIFF::decodeExtendedRate(const uint8_t (&e)[10])
{
    if (e[0] != 0x40 || e[1] > 28)
        return 0;
    const uint32_t mantissa = (uint32_t(e[2]) << 23) | (uint32_t(e[3]) << 15) | (uint32_t(e[4]) << 7) | (e[5] >> 1);
    return mantissa >> (29 - e[1]);
}

void KwAudioFileAIFF::encodeExtendedRate(uint32_t rate, uint8_t (&out)[10])
{
    std::memset(out, 0, sizeof out);
    if (rate < 2)
    {
        out[0] = 0x3F, out[1] = 0xFF, out[2] = 0x80;
        return;
    }
    int h = 31;
    while ((rate >> h) == 0)
        --h;
    const uint32_t m = rate << (31 - h);
    out[0] = 0x40;
    out[1] = uint8_t(h - 1);
    out[2] = uint8_t(m >> 24), out[3] = uint8_t(m >> 16), out[4] = uint8_t(m >> 8), out[5] = uint8_t(m);
}

uint32_t KwAudioFileAIFF::openRead(const char* path)
{
    if (!openFile(path, "rb"))
        return 0;
    openedForWriting = 0;
    return parseHeader();
}

uint32_t KwAudioFileAIFF::parseHeader()
{
    // Byte order starts over for every file: a "sowt" file read earlier does not carry over.
    bigEndian = 1;
    const int64_t fileBytes = fileSize();
    uint8_t form[12];
    if (fileBytes < 0 || !readExact(form, sizeof form))
        return fail();
    const bool aifc = std::memcmp(form + 8, "AIFC", 4) == 0;
    uint64_t offset = 12;
    bool haveCommon = false;
    FloatMark floats = FloatMark::none;
    uint32_t frames = 0;
    uint64_t soundChunk = 0;
    uint64_t soundChunkSize = 0;
    uint64_t soundOffsetField = 0;
    for (;;)
    {
        uint8_t head[8];
        if (!seekTo(offset) || !readExact(head, sizeof head))
            return fail();
        const uint32_t size = be32(head + 4);
        if (std::memcmp(head, "COMM", 4) == 0)
        {
            uint8_t body[18];
            if (!readExact(body, sizeof body))
                return fail();
            channels = be16(body);
            frames = be32(body + 2);
            bitsPerSample = be16(body + 6);
            uint8_t rate[10];
            std::memcpy(rate, body + 8, 10);
            sampleRate = decodeExtendedRate(rate);
            if (aifc && size > 18)
            {
                uint8_t kind[4];
                if (!readExact(kind, sizeof kind))
                    return fail();
                // Besides "NONE" and "sowt", plain integers are also marked by their size: "in24" and "in32"
                // big-endian, "42ni" (also written "42n1") and "23ni" little-endian.
                if (std::memcmp(kind, "sowt", 4) == 0 || std::memcmp(kind, "42ni", 4) == 0 ||
                    std::memcmp(kind, "42n1", 4) == 0 || std::memcmp(kind, "23ni", 4) == 0)
                    bigEndian = 0;
                else if (std::memcmp(kind, "in24", 4) == 0 || std::memcmp(kind, "in32", 4) == 0)
                    ;
                // Float data is marked in either letter case ("FL32" by some writers).
                else if (std::memcmp(kind, "fl32", 4) == 0 || std::memcmp(kind, "FL32", 4) == 0)
                    floats = FloatMark::fl32;
                else if (std::memcmp(kind, "fl64", 4) == 0 || std::memcmp(kind, "FL64", 4) == 0)
                    floats = FloatMark::fl64;
                else if (std::memcmp(kind, "NONE", 4) != 0)
                    return fail();
            }
            haveCommon = true;
        }
        else if (std::memcmp(head, "SSND", 4) == 0)
        {
            uint8_t fields[8];
            if (!haveCommon || !readExact(fields, sizeof fields))
                return fail();
            soundChunk = offset;
            soundChunkSize = size;
            soundOffsetField = be32(fields);
            break;
        }
        offset += 8 + static_cast<uint64_t>(size) + (size & 1);
        if (offset > static_cast<uint64_t>(fileBytes))
            return fail();
    }
    if (channels != 1 && channels != 2)
        return fail();
    const bool mono = channels == 1;
    switch (bitsPerSample)
    {
    case 8:
        sampleFormat = mono ? kSampleInt8Mono : kSampleInt8Stereo;
        break;
    case 16:
        sampleFormat = mono ? kSampleInt16Mono : kSampleInt16Stereo;
        break;
    case 24:
        sampleFormat = mono ? kSampleInt24Mono : kSampleInt24Stereo;
        break;
    case 32:
        sampleFormat = floats == FloatMark::fl32 ? (mono ? kSampleFloat32Mono : kSampleFloat32Stereo)
                                                 : (mono ? kSampleInt32Mono : kSampleInt32Stereo);
        break;
    case 64:
        // 64-bit integer samples are not converted by the reader, so only 64-bit floats are taken.
        if (floats != FloatMark::fl64)
            return fail();
        sampleFormat = mono ? kSampleFloat64Mono : kSampleFloat64Stereo;
        break;
    default:
        return fail();
    }
    // A float mark on a sample size it does not describe would read floats as integers.
    if ((floats == FloatMark::fl32 && bitsPerSample != 32) || (floats == FloatMark::fl64 && bitsPerSample != 64))
        return fail();
    // Computed in 64 bits: frames x channels x bytes can pass 4 GiB, and must fit in the chunk behind its two
    // fields, or the data offset would lie before the chunk.
    const uint64_t soundBytes = static_cast<uint64_t>(frames) * channels * (bitsPerSample / 8);
    if (soundChunkSize < 8 || soundBytes > soundChunkSize - 8)
        return fail();
    // The data starts after the chunk's two fields and its offset field. Only when that does not fit is it taken
    // as the chunk's last bytes: a chunk size that counts the pad byte of odd data (as some writers give it)
    // would shift every sample by a byte that way.
    uint64_t soundAt = soundChunk + 16 + soundOffsetField;
    if (soundOffsetField > soundChunkSize - 8 - soundBytes)
        soundAt = soundChunk + 8 + soundChunkSize - soundBytes;
    if (acceptSoundData(soundAt, soundBytes, fileBytes) == 0)
        return fail();
    return frameCount;
}

uint32_t KwAudioFileAIFF::openWrite(const char* path, uint32_t frames, uint32_t rate)
{
    if (!openFileForWriting(path))
        return 0;
    openedForWriting = 1;
    // A plain AIFF file is big-endian, whatever file this object read before.
    bigEndian = 1;
    return writeHeader(frames, rate);
}

uint32_t KwAudioFileAIFF::writeHeader(uint32_t frames, uint32_t rate)
{
    if (file == nullptr)
        return 0;
    if (static_cast<uint64_t>(frames) * 4 + 46 > 0xFFFFFFFFull)
        return fail();
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "FORM", 4);
    storeU32(header + 4, frames * 4 + 46);
    std::memcpy(header + 8, "AIFFCOMM", 8);
    storeU32(header + 16, 18);
    storeU16(header + 20, 2);
    storeU32(header + 22, frames);
    storeU16(header + 26, 16);
    uint8_t extended[10];
    encodeExtendedRate(rate, extended);
    std::memcpy(header + 28, extended, 10);
    std::memcpy(header + 38, "SSND", 4);
    storeU32(header + 42, frames * 4 + 8);
    storeU32(header + 46, 0);
    storeU32(header + 50, 0);
    if (!seekTo(0) || !writeExact(header, sizeof header))
        return fail();
    announceSoundData(kHeaderBytes, frames);
    return 1;
}
