/*
 * Reads and writes uncompressed WAV and AIFF files through stdio. openRead identifies a file by
 * its first four bytes and parses its format chunks with openWav or openAiff. It then checks that
 * the announced frames fit in what is left of the file and picks a frame mode. The readFrames
 * calls then convert the sound data into float arrays, block by block, through the shared buffer.
 * Writing is openWrite, then one writeFrames, then close: the frames go to a temporary file of the
 * writer's, which takes the path only when close finds it written whole. Each open first ends any
 * file still open, without committing it.
 */
#include "KwSampleStream.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace
{
uint32_t le32(const uint8_t* p)
{
    // Little-endian 32-bit field, as WAV stores them; be32 below reads the big-endian AIFF fields.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The 16-bit value of a float sample: trunc(x x 32767), clipped to +-32767 rather than wrapped, NaN as 0.
int16_t sampleToInt16(float x)
{
    if (std::isnan(x))
        return 0;
    const float scaled = x * 32767.0f;
    // Both ends clip at 32767 in magnitude, so the range stays symmetric: 1.0 gives 32767, -1.0
    // gives -32767, and 0.5 gives 16383.5, truncated to 16383.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32767.0f)
        return -32767;
    return static_cast<int16_t>(scaled);
}

// The written headers' sizes.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::size_t kAiffHeaderBytes = 54;

// The AIFF rate bytes of the written header: always 44100 Hz, the last two bytes 09.
constexpr uint8_t kAiffRate[10] = {0x40, 0x0E, 0xAC, 0x44, 0x00, 0x00, 0x00, 0x00, 0x09, 0x09};
} // namespace

// The stream owns the buffer, but readBytes and writeFrames reach it through the public `buffer`
// pointer and use it as kBufferBytes of scratch space.
KwSampleStream::KwSampleStream() : ownedBuffer(new uint8_t[kBufferBytes])
{
    buffer = ownedBuffer.get();
}

KwSampleStream::~KwSampleStream()
{
    // Only close() says that a written file is whole: one still open here is dropped.
    endFile(false);
}

void KwSampleStream::reset()
{
    // Restores the values an open assumes. format goes back to kFormatNone here, so a
    // kFormatRefused mark lasts only until the next close or failed open.
    sampleRate = 44100;
    channels = 1;
    format = kFormatNone;
    state = kClosed;
    blockSize = 1024;
    bitsPerSample = 16;
    frameMode = 0;
    frameCount = 0;
}

uint32_t KwSampleStream::close()
{
    return endFile(true) ? 1 : 0;
}

bool KwSampleStream::endFile(bool commit)
{
    // A written file takes the path only when whole; the earlier file stays otherwise.
    bool placed = true;
    // A non-empty temporary name means a write is in progress. Committing needs both the caller's
    // commit flag and a size recorded by a writeFrames that flushed all its bytes.
    if (!writer.temporary().empty())
        placed = writer.closeStream(file, commit && wholeBytes != 0, wholeBytes);
    else if (file != nullptr)
    {
        std::fclose(file);
        file = nullptr;
    }
    wholeBytes = 0;
    reset();
    return placed;
}

int KwSampleStream::failOpen(int code)
{
    // Every failed open passes through here, so the stream is closed and back at its defaults
    // before the code is returned.
    close();
    return code;
}

bool KwSampleStream::readExact(void* destination, std::size_t n)
{
    // A missing file and a short read both give false; the opens turn that into kReadError.
    return file != nullptr && std::fread(destination, 1, n, file) == n;
}

int64_t KwSampleStream::bytesLeft()
{
    // Measures by seeking to the end and back again, so the caller carries on from the same
    // position.
    const int64_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

bool KwSampleStream::scanFor(const char* id)
{
    // The search stops at the first four-byte run equal to id, even one inside another chunk's
    // data, and leaves the file just past it.
    int matched = 0;
    for (;;)
    {
        const int c = std::fgetc(file);
        if (c == EOF)
            return false;
        if (c == static_cast<unsigned char>(id[matched]))
        {
            if (++matched == 4)
                return true;
        }
        else
        {
            // A byte that does not continue the id restarts the search with the next byte.
            matched = 0;
        }
    }
}

void KwSampleStream::selectFrameMode()
{
    // The bits of frameMode are 1 for AIFF (the format's value), 2 for 24-bit and 4 for stereo. A
    // 24-bit stereo WAV gives 0 + 2 + 4 = 6; convert decodes these bits.
    frameMode = static_cast<uint32_t>(format) + (bitsPerSample == 24 ? 2 : 0) + (channels == 2 ? 4 : 0);
}

int KwSampleStream::openRead(const char* path)
{
    if (file != nullptr)
        endFile(false);
    if (format == kFormatRefused)
        return kRefused;
    // Paths shorter than two characters count as missing without touching the file system.
    if (path == nullptr || std::strlen(path) < 2)
        return kNoFile;
    file = std::fopen(path, "rb");
    if (file == nullptr)
        return kNoFile;
    uint8_t id[4];
    if (!readExact(id, 4))
        return failOpen(kReadError);
    // Any other leading id stays kUnknownLayout and closes the file.
    int result = kUnknownLayout;
    if (std::memcmp(id, "RIFF", 4) == 0)
        result = openWav();
    else if (std::memcmp(id, "FORM", 4) == 0)
        result = openAiff();
    if (result != kOpened)
        return failOpen(result);
    // The frames must be there: a count beyond the file would have its user allocate for bytes that never come.
    const int64_t left = bytesLeft();
    // For example, 1000 frames of 24-bit stereo need 1000 x 2 x 3 = 6000 bytes from the start of
    // the sound data.
    const uint64_t needed = static_cast<uint64_t>(frameCount) * channels * (bitsPerSample / 8);
    if (left < 0 || needed > static_cast<uint64_t>(left))
        return failOpen(kUnknownLayout);
    selectFrameMode();
    state = kReading;
    return kOpened;
}

int KwSampleStream::openWav()
{
    uint8_t b[8];
    // The eight bytes after "RIFF" are the RIFF size, which is not checked, and the form type.
    if (!readExact(b, 8))
        return kReadError;
    if (std::memcmp(b + 4, "WAVE", 4) != 0)
        return kUnknownLayout;
    // The fmt chunk is found by scanning, so any chunks before it are passed over unread.
    if (!scanFor("fmt "))
        return kUnknownLayout;
    // Chunk size (ignored), tag | channels << 16, rate, byte rate (ignored), block align | bits << 16.
    uint8_t fmt[20];
    if (!readExact(fmt, sizeof fmt))
        return kReadError;
    // Only tag 1 with one or two channels is taken: 0x10001 is tag 1 with one channel, and 0x20001
    // is tag 1 with two.
    const uint32_t tagWord = le32(fmt + 4);
    if (tagWord == 0x10001)
        channels = 1;
    else if (tagWord == 0x20001)
        channels = 2;
    else
        return kUnknownLayout;
    sampleRate = le32(fmt + 8);
    const uint32_t blockWord = le32(fmt + 16);
    // The word pairs block align with bits per sample. Only 16 or 24 bits with a block align of
    // one or two samples are known; for example, 0x100004 is align 4 at 16 bits.
    switch (blockWord)
    {
    case 0x100002:
        bitsPerSample = 16;
        break;
    case 0x180003:
        bitsPerSample = 24;
        break;
    case 0x100004:
        bitsPerSample = 16;
        break;
    case 0x180006:
        bitsPerSample = 24;
        break;
    default:
        return kUnknownLayout;
    }
    // Cross-check: align 4 at 16 bits gives 4 / 2 = 2 channels, and this must equal the tag word's
    // count, so a mono tag with a stereo block is refused.
    const uint32_t blockChannels = (blockWord & 0xFFFF) / (bitsPerSample / 8);
    if (blockChannels != channels)
        return kUnknownLayout;
    if (!scanFor("data"))
        return kUnknownLayout;
    uint8_t size[4];
    if (!readExact(size, 4))
        return kReadError;
    // The data size becomes whole frames: 12000 bytes of 16-bit stereo give 12000 / 2 / 2 = 3000,
    // and the bytes of a partial frame are dropped. The file is left at the first sound byte.
    frameCount = le32(size) / channels / (bitsPerSample / 8);
    format = kFormatWav;
    return kOpened;
}

int KwSampleStream::openAiff()
{
    uint8_t b[8];
    if (!readExact(b, 8))
        return kReadError;
    if (std::memcmp(b + 4, "AIFF", 4) != 0)
        return kUnknownLayout;
    // The COMM id, its size, the channels, the frame count, the sample size and the first four
    // rate bytes are read in one go. The COMM chunk must therefore follow the form header
    // directly.
    uint8_t comm[4 + 4 + 2 + 4 + 2 + 4];
    if (!readExact(comm, sizeof comm))
        return kReadError;
    if (std::memcmp(comm, "COMM", 4) != 0)
        return kUnknownLayout;
    // Channel count and sample size are two bytes each, of which the second counts.
    channels = comm[9];
    frameCount = be32(comm + 10);
    bitsPerSample = comm[15];
    if ((channels != 1 && channels != 2) || (bitsPerSample != 16 && bitsPerSample != 24))
        return kUnknownLayout;
    const uint8_t* rate = comm + 16; // bytes 0 to 3 of the extended rate; bytes 1 to 3 decide
    // These three bytes decide between five known rates; any other value refuses the file.
    const uint32_t key = (uint32_t(rate[1]) << 16) | (uint32_t(rate[2]) << 8) | rate[3];
    switch (key)
    {
    case 0x0EAC44:
        sampleRate = 44100;
        break;
    case 0x0EBB80:
        sampleRate = 48000;
        break;
    case 0x0DAC44:
        sampleRate = 22050;
        break;
    case 0x0FAC44:
        sampleRate = 88200;
        break;
    case 0x0FBB80:
        sampleRate = 96000;
        break;
    default:
        return kUnknownLayout;
    }
    // The remaining rate bytes, and any chunks before SSND, are passed over by the scan.
    if (!scanFor("SSND"))
        return kUnknownLayout;
    // These are the SSND size, the data offset and the block size. Only the offset is used: the
    // sound data starts that many bytes after these fields.
    uint8_t fields[12];
    if (!readExact(fields, sizeof fields))
        return kReadError;
    const uint32_t offset = be32(fields + 4);
    const int64_t left = bytesLeft();
    // An offset that lies past the end of the file is refused before any seek.
    if (left < 0 || offset > static_cast<uint64_t>(left))
        return kReadError;
    if (fseeko(file, offset, SEEK_CUR) != 0)
        return kReadError;
    format = kFormatAiff;
    return kOpened;
}

uint32_t KwSampleStream::convert(const uint8_t* bytes, uint32_t n, float* left, float* right, uint32_t at) const
{
    // A 24-bit sample is built in the low three bytes, shifted up by 8 and arithmetically back
    // down to extend its sign. Both widths are then scaled so that full scale comes out near 1:
    // 32767 x 3.0517578e-05 is about 0.99997.
    const bool aiff = (frameMode & 1) != 0;
    const bool wide = (frameMode & 2) != 0;
    const bool stereo = (frameMode & 4) != 0;
    const uint32_t sampleBytes = wide ? 3 : 2;
    const uint32_t frameBytes = sampleBytes * (stereo ? 2 : 1);
    auto sample = [&](const uint8_t* p) -> float
    {
        if (wide)
        {
            const uint32_t u = aiff ? (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]
                                    : (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            return static_cast<float>(static_cast<int32_t>(u << 8) >> 8) * 1.1920929e-07f;
        }
        const uint16_t u = aiff ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
        return static_cast<float>(static_cast<int16_t>(u)) * 3.0517578e-05f;
    };
    uint32_t frames = 0;
    // Only whole frames are converted; a partial frame at the end of n is ignored and does not
    // move `at`.
    for (uint32_t i = 0; i + frameBytes <= n; i += frameBytes, ++frames)
    {
        const float l = sample(bytes + i);
        left[at + frames] = l;
        // A mono file fills both arrays with the same value, so callers always receive two
        // channels.
        right[at + frames] = stereo ? sample(bytes + i + sampleBytes) : l;
    }
    return frames;
}

uint32_t KwSampleStream::readBytes(uint64_t total, float* left, float* right, bool report)
{
    // Each block holds whole frames in every mode: 1024 divides by 2 and 4, and 972 divides by 3
    // and 6, so no frame is split across two reads.
    blockSize = bitsPerSample == 24 ? 972 : 1024;
    uint64_t remaining = total;
    uint32_t at = 0;
    for (;;)
    {
        // Progress is reported before each block and once more for the tail. A null context
        // suppresses the report just as a null callback does.
        if (report && progressCallback != nullptr && progressContext != nullptr)
        {
            // Nothing to read counts as the start: 0 / 0 would hand the callback a NaN.
            const float fraction =
                total == 0 ? 0.0f : static_cast<float>(total - remaining) / static_cast<float>(total);
            progressCallback(fraction, progressContext);
        }
        if (remaining < blockSize)
            break;
        if (!readExact(buffer, blockSize))
            return 0;
        at += convert(buffer, blockSize, left, right, at);
        remaining -= blockSize;
    }
    if (remaining > 0)
    {
        if (!readExact(buffer, static_cast<std::size_t>(remaining)))
            return 0;
        convert(buffer, static_cast<uint32_t>(remaining), left, right, at);
    }
    return 1;
}

uint32_t KwSampleStream::readFramesFloat(float* left, float* right)
{
    // Both arrays are needed even for mono, because convert always writes the right channel.
    if (state != kReading || file == nullptr || left == nullptr || right == nullptr)
        return 0;
    // The size of the whole sound data counted at open; 3000 frames of 16-bit stereo are 12000
    // bytes.
    const uint64_t total = static_cast<uint64_t>(bitsPerSample / 8) * frameCount * channels;
    return readBytes(total, left, right, true);
}

uint32_t KwSampleStream::readFramesCounted(float* left, float* right, uint32_t frames)
{
    if (state != kReading || file == nullptr || left == nullptr || right == nullptr)
        return 0;
    // The count comes from the caller and is not compared with the bytes left; a count beyond the
    // file ends in a short read and 0.
    const uint64_t total = static_cast<uint64_t>(bitsPerSample / 8) * frames * channels;
    return readBytes(total, left, right, false);
}

uint32_t KwSampleStream::readFramesInt16(int16_t* left, int16_t* right)
{
    if (state != kReading || left == nullptr || right == nullptr)
        return 0;
    // Conversion goes through float vectors of frameCount, so each int16 array must hold
    // frameCount values. A failed allocation answers 0 instead of throwing.
    std::vector<float> l;
    std::vector<float> r;
    try
    {
        l.resize(frameCount);
        r.resize(frameCount);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    if (!readFramesFloat(l.data(), r.data()))
        return 0;
    for (uint32_t i = 0; i < frameCount; ++i)
    {
        left[i] = sampleToInt16(l[i]);
        right[i] = sampleToInt16(r[i]);
    }
    return 1;
}

int KwSampleStream::openWrite(const char* path)
{
    if (file != nullptr)
        endFile(false);
    if (format == kFormatRefused)
        return kRefused;
    // An empty path answers 0, the same code as kReadError.
    if (path == nullptr || *path == '\0')
        return 0;
    // Into a temporary file of the writer's, renamed over the path when closed whole.
    if (!writer.open(path))
        return 0;
    // The writer's temporary file is opened for update; when that fails, the writer is told to
    // discard it before answering 0.
    file = writer.openStream("w+b");
    if (file == nullptr)
    {
        writer.discard();
        return 0;
    }
    state = kWriting;
    // The format follows the last character of the path: ".aif" and ".aiff" end in 'f' and give
    // AIFF, and everything else gives WAV.
    format = path[std::strlen(path) - 1] == 'f' ? kFormatAiff : kFormatWav;
    return kOpened;
}

uint32_t KwSampleStream::writeWavHeader(uint32_t frames)
{
    // The WAV header holds the RIFF size (36 + data bytes) and a 16-byte fmt chunk: PCM tag 1, two
    // channels, the stream's rate, byte rate = rate x 4, align 4 and 16 bits. The data size
    // follows. For 1000 frames that is a data size of 4000 and a RIFF size of 4036.
    uint8_t h[kWavHeaderBytes];
    auto put32 = [&](int at, uint32_t v)
    { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8), h[at + 2] = uint8_t(v >> 16), h[at + 3] = uint8_t(v >> 24); };
    auto put16 = [&](int at, uint16_t v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
    std::memcpy(h, "RIFF", 4);
    put32(4, frames * 4 + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, sampleRate);
    put32(28, sampleRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, frames * 4);
    return file != nullptr && std::fwrite(h, 1, sizeof h, file) == sizeof h ? 1 : 0;
}

uint32_t KwSampleStream::writeAiffHeader(uint32_t frames)
{
    // The AIFF header is big-endian: the FORM size (46 + data bytes), an 18-byte COMM (2 channels,
    // the frame count, 16 bits, the fixed rate bytes), and SSND with size data + 8 and a zero
    // offset and block size. Only the rate ignores sampleRate.
    uint8_t h[kAiffHeaderBytes];
    auto put32 = [&](int at, uint32_t v)
    { h[at] = uint8_t(v >> 24), h[at + 1] = uint8_t(v >> 16), h[at + 2] = uint8_t(v >> 8), h[at + 3] = uint8_t(v); };
    std::memcpy(h, "FORM", 4);
    put32(4, frames * 4 + 46);
    std::memcpy(h + 8, "AIFFCOMM", 8);
    put32(16, 18);
    h[20] = 0, h[21] = 2;
    put32(22, frames);
    h[26] = 0, h[27] = 16;
    std::memcpy(h + 28, kAiffRate, sizeof kAiffRate);
    std::memcpy(h + 38, "SSND", 4);
    put32(42, frames * 4 + 8);
    put32(46, 0);
    put32(50, 0);
    return file != nullptr && std::fwrite(h, 1, sizeof h, file) == sizeof h ? 1 : 0;
}

uint32_t KwSampleStream::writeFrames(const float* left, const float* right, uint32_t frames)
{
    if (state != kWriting || file == nullptr)
        return 3;
    // wholeBytes drops to 0 first, so a failed or refused call can never be committed by close,
    // even after an earlier call succeeded.
    wholeBytes = 0;
    if ((format != kFormatWav && format != kFormatAiff) || left == nullptr || right == nullptr)
        return 0;
    // The size fields are 32-bit; a longer file would announce a wrapped length.
    if (static_cast<uint64_t>(frames) * 4 + 46 > 0xFFFFFFFFull)
        return 0;
    if (!(format == kFormatWav ? writeWavHeader(frames) : writeAiffHeader(frames)))
        return 0;
    const bool big = format == kFormatAiff;
    uint32_t filled = 0;
    // Each frame adds four bytes to the shared buffer, and the buffer is written out each time it
    // reaches exactly blockSize.
    for (uint32_t i = 0; i < frames; ++i)
    {
        const int16_t pair[2] = {sampleToInt16(left[i]), sampleToInt16(right[i])};
        for (int16_t v : pair)
        {
            const uint16_t u = static_cast<uint16_t>(v);
            buffer[filled++] = big ? uint8_t(u >> 8) : uint8_t(u);
            buffer[filled++] = big ? uint8_t(u) : uint8_t(u >> 8);
        }
        if (filled == blockSize)
        {
            if (std::fwrite(buffer, 1, filled, file) != filled)
                return 0;
            filled = 0;
        }
    }
    if (filled > 0 && std::fwrite(buffer, 1, filled, file) != filled)
        return 0;
    // The flush makes sure the bytes have reached the stream before the file is recorded as whole.
    if (std::fflush(file) != 0)
        return 0;
    // For example, 1000 frames as WAV give 44 + 4000 = 4044 bytes, the size close hands to the
    // writer when it commits.
    wholeBytes = (format == kFormatWav ? kWavHeaderBytes : kAiffHeaderBytes) + static_cast<uint64_t>(frames) * 4;
    return 1;
}

uint32_t KwSampleStream::probeWord(const char* path, uint32_t skip, uint32_t add)
{
    if (file != nullptr)
        endFile(false);
    if (format == kFormatRefused || path == nullptr || std::strlen(path) < 2)
        return 0;
    file = std::fopen(path, "rb");
    if (file == nullptr)
        return kNoFile;
    // The two callers skip 88 or 92 bytes, which fits this 92-byte scratch space.
    uint8_t skipped[92];
    if (!readExact(skipped, skip))
    {
        close();
        return 0;
    }
    uint8_t word[4];
    if (!readExact(word, 4))
        return 0;
    // The word is read little-endian and `add` is added afterwards: bytes 10 00 00 00 with an add
    // of 1 give 17.
    return le32(word) + add;
}

uint32_t KwSampleStream::probeWord88(const char* path)
{
    return probeWord(path, 88, 0);
}

uint32_t KwSampleStream::probeWord92(const char* path)
{
    return probeWord(path, 92, 1);
}
