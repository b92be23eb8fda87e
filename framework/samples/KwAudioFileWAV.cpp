/*
 * Reads and writes RIFF WAVE files. Reading walks the chunks after the 12-byte RIFF header, takes
 * channels, rate, block align and tag from the "fmt " chunk, stops at the "data" chunk, and maps
 * block align, channels and tag to a sample format. Writing emits a fixed 44-byte header for
 * 16-bit stereo integer samples.
 */
#include "KwAudioFileWAV.h"

#include <cstring>

namespace
{
// Little-endian reads: bytes 0x34 0x12 give 0x1234.
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint16_t kTagInteger = 1;
constexpr uint16_t kTagFloat = 3;
// The extensible format names its real tag in the first two bytes of the sub-format GUID.
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kExtensibleBodyBytes = 40;

// Sample format of a block align, channel count and format tag; 0 when refused.
uint32_t formatFor(uint32_t blockAlign, uint32_t channels, uint32_t tag)
{
    const bool mono = channels == 1;
    uint32_t format = kSampleNone;
    switch (blockAlign)
    {
    case 1:
        format = kSampleInt8Mono;
        break;
    case 2:
        format = mono ? kSampleInt16Mono : kSampleInt8Stereo;
        break;
    case 3:
        format = kSampleInt24Mono;
        break;
    case 4:
        format = mono ? (tag == kTagFloat ? kSampleFloat32Mono : kSampleInt32Mono) : kSampleInt16Stereo;
        break;
    case 6:
        format = kSampleInt24Stereo;
        break;
    case 8:
        if (tag == kTagInteger)
            format = mono ? kSampleInt64Mono : kSampleInt32Stereo;
        else if (tag == kTagFloat)
            format = mono ? kSampleFloat64Mono : kSampleFloat32Stereo;
        break;
    case 16:
        if (tag == kTagInteger)
            format = kSampleInt64Stereo;
        else if (tag == kTagFloat)
            format = kSampleFloat64Stereo;
        break;
    default:
        break;
    }
    // Compressed data (A-law, ADPCM, ...) is not integer samples, and a float tag only fits the float codes.
    if (tag != kTagInteger && tag != kTagFloat)
        return kSampleNone;
    // Example: block align 4, stereo, float tag gives Int16Stereo, which is no float code, so the
    // file is refused.
    const bool floatFormat = format == kSampleFloat32Mono || format == kSampleFloat64Mono ||
                             format == kSampleFloat32Stereo || format == kSampleFloat64Stereo;
    if (tag == kTagFloat && !floatFormat)
        return kSampleNone;
    // 64-bit integer samples are not converted by the reader, so such files are refused.
    if (format == kSampleInt64Mono || format == kSampleInt64Stereo)
        return kSampleNone;
    return format;
}
} // namespace

KwAudioFileWAV::KwAudioFileWAV()
{
    fileType = kTypeWav;
    bigEndian = 0;
}

uint32_t KwAudioFileWAV::openRead(const char* path)
{
    if (!openFile(path, "rb"))
        return 0;
    openedForWriting = 0;
    return parseHeader();
}

uint32_t KwAudioFileWAV::parseHeader()
{
    const int64_t fileBytes = fileSize();
    uint8_t riff[12];
    if (fileBytes < 0 || !readExact(riff, sizeof riff))
        return fail();
    // Offsets are 64-bit, so a chunk size near 4 GiB cannot wrap the walk back to an earlier chunk.
    uint64_t offset = 12;
    bool haveFormat = false;
    uint32_t tag = 0;
    uint32_t blockAlign = 0;
    uint64_t soundOffset = 0;
    uint64_t soundSize = 0;
    for (;;)
    {
        uint8_t head[8];
        // Each pass seeks to the chunk's own header, so a "fmt " chunk longer than the bytes read
        // does not shift the walk.
        if (!seekTo(offset) || !readExact(head, sizeof head))
            return fail();
        const uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0)
        {
            uint8_t body[kExtensibleBodyBytes];
            if (!readExact(body, 16))
                return fail();
            tag = le16(body);
            channels = le16(body + 2);
            sampleRate = le32(body + 4);
            blockAlign = le16(body + 12);
            bitsPerSample = le16(body + 14);
            // The sub-format GUID starts at byte 24 of the extensible body, after the cbSize,
            // valid-bits and channel-mask fields; a body under 40 bytes keeps the 0xFFFE tag,
            // which formatFor refuses.
            if (tag == kTagExtensible && size >= kExtensibleBodyBytes)
            {
                if (!readExact(body + 16, kExtensibleBodyBytes - 16))
                    return fail();
                tag = le16(body + 24);
            }
            haveFormat = true;
        }
        else if (std::memcmp(head, "data", 4) == 0)
        {
            if (!haveFormat)
                return fail();
            soundOffset = offset + 8;
            soundSize = size;
            break;
        }
        // Chunk bodies are padded to an even length: a 17-byte chunk moves the offset by 8 + 17 +
        // 1 = 26.
        offset += 8 + static_cast<uint64_t>(size) + (size & 1);
        if (offset > static_cast<uint64_t>(fileBytes))
            return fail();
    }
    if (channels == 0 || channels > 2)
        return fail();
    sampleFormat = formatFor(blockAlign, channels, tag);
    if (sampleFormat == kSampleNone)
        return fail();
    if (acceptSoundData(soundOffset, soundSize, fileBytes) == 0)
        return fail();
    return frameCount;
}

uint32_t KwAudioFileWAV::openWrite(const char* path, uint32_t frames, uint32_t rate)
{
    if (!openFileForWriting(path))
        return 0;
    openedForWriting = 1;
    return writeHeader(frames, rate);
}

void KwAudioFileWAV::buildHeader(uint8_t (&out)[kHeaderBytes], uint32_t frames, uint32_t rate)
{
    auto put32 = [&](int at, uint32_t v)
    {
        out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8), out[at + 2] = uint8_t(v >> 16),
        out[at + 3] = uint8_t(v >> 24);
    };
    auto put16 = [&](int at, uint16_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    std::memcpy(out, "RIFF", 4);
    // The RIFF size counts all bytes after its own field: 36 header bytes plus 4 data bytes per
    // frame, so 1000 frames give 4036.
    put32(4, frames * 4 + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    // Byte rate and block align follow from 2 channels of 2 bytes each: 44100 Hz gives 176400
    // bytes per second.
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(40, frames * 4);
}

uint32_t KwAudioFileWAV::writeHeader(uint32_t frames, uint32_t rate)
{
    if (file == nullptr)
        return 0;
    // The size fields are 32-bit: a longer file would announce a wrapped, much shorter length.
    if (static_cast<uint64_t>(frames) * 4 + 36 > 0xFFFFFFFFull)
        return fail();
    // Past the check at most 1073741814 frames remain, as (4294967295 - 36) / 4 rounds down to
    // that.
    sampleRate = rate;
    uint8_t header[kHeaderBytes];
    buildHeader(header, frames, rate);
    // Seeking to 0 first lets a later call overwrite an earlier header in place, for example with
    // the final frame count.
    if (!seekTo(0) || !writeExact(header, sizeof header))
        return fail();
    announceSoundData(kHeaderBytes, frames);
    return 1;
}
