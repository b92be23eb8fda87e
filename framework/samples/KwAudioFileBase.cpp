/*
 * Holds the stream plumbing shared by the file formats: opening, sizing, seeking and closing,
 * byte-order stores for header writers, and float conversion in both directions. A parser calls
 * fileSize, reads its chunks, then calls acceptSoundData, which fixes dataOffset, dataSize and
 * frameCount; readFrames then decodes that many frames block by block through a SampleReader
 * chosen from sampleFormat. Writing goes through KwFileWriter's temporary file: a header writer
 * calls announceSoundData, writeFrames appends 16-bit stereo, and endFile lets the writer commit
 * only when close asks and the stream reaches the announced size.
 */
#include "KwAudioFileBase.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
// Conversion goes through a stack block of this many bytes, a multiple of every frame size but 3 and 6.
constexpr uint32_t kBlockBytes = 1024;
// The block for 3- and 6-byte frames: a multiple of 3 and of 6, so no frame straddles two blocks.
constexpr uint32_t kBlockBytes24 = 972;

uint32_t loadU32(const uint8_t* p, bool big)
{
    if (big)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

uint64_t loadU64(const uint8_t* p, bool big)
{
    const uint64_t first = loadU32(p, big);
    const uint64_t second = loadU32(p + 4, big);
    // Each 32-bit half is read in the file's own order; in little-endian files the first word is
    // the low half.
    return big ? (first << 32) | second : (second << 32) | first;
}

// A NaN sample in a float file reads as silence: every later stage takes the arrays as numbers.
float finiteOrZero(float x)
{
    return std::isnan(x) ? 0.0f : x;
}

// Decodes one sample at p into a float from its byte count, byte order and kind. aiff matters only
// for 8-bit samples, which AIFF stores signed and other files store unsigned with an offset of
// 128.
struct SampleReader
{
    uint32_t bytes; // per sample
    bool big;
    bool aiff;
    uint32_t kind; // 0 integer, 1 float

    float read(const uint8_t* p) const
    {
        if (kind == 1)
        {
            if (bytes == 4)
            {
                const uint32_t bits = loadU32(p, big);
                float f;
                std::memcpy(&f, &bits, 4);
                return finiteOrZero(f);
            }
            const uint64_t bits = loadU64(p, big);
            double d;
            std::memcpy(&d, &bits, 8);
            return finiteOrZero(static_cast<float>(d));
        }
        switch (bytes)
        {
        case 1:
        {
            // The 8-bit scale is 1/256 (not 1/128): 8-bit files read at half the level of the others.
            const int v = aiff ? static_cast<int>(static_cast<int8_t>(p[0])) : static_cast<int>(p[0]) - 128;
            return static_cast<float>(v) * 0.00390625f;
        }
        case 2:
        {
            const uint16_t u = big ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
            // The scale is 1/32768, so -32768 reads as -1.0 and 32767 as about 0.99997.
            return static_cast<float>(static_cast<int16_t>(u)) * 3.0517578e-05f;
        }
        case 3:
        {
            uint32_t u = big ? (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]
                             : (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            // Moving the 24 bits to the top and shifting back sign-extends them: 0xFFFFFF becomes
            // -1, which is about -1.19e-7 after the 2^-23 scale.
            int32_t v = static_cast<int32_t>(u << 8) >> 8;
            return static_cast<float>(static_cast<double>(v) * 1.1920928955078125e-07);
        }
        default:
            // The 32-bit value is scaled by 2^-31 in double, so it keeps its precision until the
            // final rounding to float.
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(loadU32(p, big))) *
                                      4.656612873077393e-10);
        }
    }
};

// Sample reader of a format code; false for none and for 64-bit integers, which are not converted.
bool readerFor(uint32_t format, bool big, bool aiff, SampleReader& out)
{
    // Stereo codes 8 to 14 fold onto mono codes 1 to 7 to index the tables: kSampleInt24Stereo
    // (10) becomes 3, which means three bytes, integer.
    const uint32_t base = format >= 8 ? format - 7 : format;
    static constexpr uint32_t bytes[] = {0, 1, 2, 3, 4, 4, 8, 8};
    static constexpr uint32_t kinds[] = {0, 0, 0, 0, 0, 1, 0, 1};
    if (format == kSampleNone || format > kSampleFloat64Stereo || base == 6)
        return false;
    out = SampleReader{bytes[base], big, aiff, kinds[base]};
    return true;
}
} // namespace

uint32_t bytesPerFrame(uint32_t sampleFormat)
{
    // Mono codes 1 to 7 give one sample's bytes and stereo codes 8 to 14 give twice that; any code
    // past 14 answers 0.
    static constexpr uint32_t sizes[] = {0, 1, 2, 3, 4, 4, 8, 8, 2, 4, 6, 8, 8, 16, 16};
    return sampleFormat <= kSampleFloat64Stereo ? sizes[sampleFormat] : 0;
}

KwAudioFileBase::~KwAudioFileBase()
{
    // Only close() says that a written file is whole: one still open here is dropped.
    endFile(false);
}

bool KwAudioFileBase::close()
{
    return endFile(true);
}

bool KwAudioFileBase::endFile(bool commit)
{
    // A written file takes the path only when it holds every frame its header announced; the earlier file stays
    // otherwise.
    if (!writer.temporary().empty())
        writeLost = !writer.closeStream(file, commit, dataOffset + static_cast<uint64_t>(frameCount) * 4);
    else if (file != nullptr)
    {
        std::fclose(file);
        file = nullptr;
    }
    // The position and counts are cleared whether or not the commit succeeded, so the next header
    // starts from zero.
    dataOffset = 0;
    frameCount = 0;
    bitsPerSample = 0;
    // For a file that was only read, writeLost is still false because openFile reset it.
    return !writeLost;
}

void KwAudioFileBase::announceSoundData(uint32_t offset, uint32_t frames)
{
    dataOffset = offset;
    frameCount = frames;
}

bool KwAudioFileBase::openFile(const char* path, const char* mode)
{
    // Any earlier file is dropped first, so a written file that was never closed is discarded, not
    // committed, when the object is reopened.
    endFile(false);
    writeLost = false;
    if (path == nullptr || *path == '\0')
        return false;
    file = std::fopen(path, mode);
    return file != nullptr;
}

bool KwAudioFileBase::openFileForWriting(const char* path)
{
    endFile(false);
    writeLost = false;
    if (path == nullptr || *path == '\0' || !writer.open(path))
    {
        writeLost = true;
        return false;
    }
    file = writer.openStream("w+b");
    if (file == nullptr)
    {
        writer.discard();
        writeLost = true;
    }
    return file != nullptr;
}

int64_t KwAudioFileBase::fileSize()
{
    // The size is found by seeking to the end and back; a failed ftello answers -1 on its own.
    if (file == nullptr || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

uint32_t KwAudioFileBase::fail()
{
    // A file being written is dropped, not put in place cut short.
    if (!writer.temporary().empty())
    {
        // errno from the failed call is handed on before endFile's closing can change it.
        writer.fail(errno);
        writeLost = true;
    }
    endFile(false);
    return 0;
}

bool KwAudioFileBase::seekTo(uint64_t offset)
{
    // Offsets past INT64_MAX are refused before the cast to off_t.
    return file != nullptr && offset <= static_cast<uint64_t>(INT64_MAX) &&
           fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool KwAudioFileBase::readExact(void* destination, std::size_t n)
{
    return file != nullptr && std::fread(destination, 1, n, file) == n;
}

bool KwAudioFileBase::writeExact(const void* source, std::size_t n)
{
    return file != nullptr && std::fwrite(source, 1, n, file) == n;
}

void KwAudioFileBase::storeU32(uint8_t* at, uint32_t v) const
{
    if (bigEndian)
    {
        at[0] = uint8_t(v >> 24), at[1] = uint8_t(v >> 16), at[2] = uint8_t(v >> 8), at[3] = uint8_t(v);
        return;
    }
    at[0] = uint8_t(v), at[1] = uint8_t(v >> 8), at[2] = uint8_t(v >> 16), at[3] = uint8_t(v >> 24);
}

void KwAudioFileBase::storeU16(uint8_t* at, uint16_t v) const
{
    if (bigEndian)
        at[0] = uint8_t(v >> 8), at[1] = uint8_t(v);
    else
        at[0] = uint8_t(v), at[1] = uint8_t(v >> 8);
}

uint32_t KwAudioFileBase::acceptSoundData(uint64_t offset, uint64_t size, int64_t fileBytes)
{
    const uint32_t frameBytes = bytesPerFrame(sampleFormat);
    // The offset is checked first, then the size is compared with fileBytes - offset, so offset +
    // size is never formed and cannot overflow. Sizes past 32 bits are refused because dataSize is
    // 32-bit. A trailing partial frame is dropped by the division below: 1001 bytes of 16-bit
    // stereo give 250 frames.
    if (frameBytes == 0 || fileBytes < 0 || offset > static_cast<uint64_t>(fileBytes) ||
        size > static_cast<uint64_t>(fileBytes) - offset || size > 0xFFFFFFFFull)
        return 0;
    dataOffset = static_cast<uint32_t>(offset);
    dataSize = static_cast<uint32_t>(size);
    frameCount = dataSize / frameBytes;
    return frameCount;
}

uint32_t KwAudioFileBase::readFrames(float* left, float* right)
{
    SampleReader reader{};
    if (file == nullptr || left == nullptr || right == nullptr ||
        !readerFor(sampleFormat, bigEndian != 0, fileType == kTypeAiff, reader) || !seekTo(dataOffset))
        return 0;
    const uint32_t frameBytes = bytesPerFrame(sampleFormat);
    const bool stereo = !isMonoFormat(sampleFormat);
    const uint32_t blockBytes = frameBytes % 3 == 0 ? kBlockBytes24 : kBlockBytes;
    // The frames the header promised, never more: the arrays hold frameCount values.
    uint64_t remaining = static_cast<uint64_t>(frameCount) * frameBytes;
    uint8_t block[kBlockBytes];
    uint32_t p = 0;
    while (remaining > 0)
    {
        // For example, 1000 frames of 16-bit stereo are 4000 bytes, read as three 1024-byte blocks
        // of 256 frames and a last block of 928 bytes holding 232 frames.
        const uint32_t n = remaining >= blockBytes ? blockBytes : static_cast<uint32_t>(remaining);
        if (!readExact(block, n))
            return 0;
        // p runs on across blocks, so each block continues where the last one ended. The right
        // sample lies reader.bytes further on; a mono file copies the left value.
        for (uint32_t at = 0; at + frameBytes <= n; at += frameBytes, ++p)
        {
            const float l = reader.read(block + at);
            left[p] = l;
            right[p] = stereo ? reader.read(block + at + reader.bytes) : l;
        }
        remaining -= n;
    }
    return 1;
}

int16_t KwAudioFileBase::toInt16(float x)
{
    if (x > 1.0f)
        return 32767;
    if (x < -1.0f)
        return -32767;
    // NaN fails both comparisons above, so this test may come after the clipping.
    if (std::isnan(x))
        return 0;
    // The value is truncated toward zero: 0.5 gives 16383 and -0.99999 gives -32766.
    return static_cast<int16_t>(x * 32767.0f);
}

uint32_t KwAudioFileBase::writeFrames(const float* left, const float* right, uint32_t frames, bool closeAfter)
{
    if (file == nullptr || left == nullptr || right == nullptr)
        return 0;
    uint8_t block[kBlockBytes];
    uint32_t done = 0;
    while (done < frames)
    {
        // A block holds at most 256 frames, each 4 bytes for two 16-bit samples.
        const uint32_t n = frames - done < kBlockBytes / 4 ? frames - done : kBlockBytes / 4;
        for (uint32_t i = 0; i < n; ++i)
        {
            storeU16(block + i * 4, static_cast<uint16_t>(toInt16(left[done + i])));
            storeU16(block + i * 4 + 2, static_cast<uint16_t>(toInt16(right[done + i])));
        }
        // Every block is flushed so that a write the system refuses is caught here. fail() then
        // drops the temporary file rather than committing it.
        if (!writeExact(block, n * 4) || std::fflush(file) != 0)
            return fail();
        done += n;
    }
    if (closeAfter && !close())
        return 0;
    return 1;
}
