#pragma once

#include "platform/win/KwFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sample-format codes of an audio file's sound data: one sample per channel per frame, left first.
enum KwSampleFormat : uint32_t
{
    kSampleNone = 0,
    kSampleInt8Mono = 1,
    kSampleInt16Mono = 2,
    kSampleInt24Mono = 3,
    kSampleInt32Mono = 4,
    kSampleFloat32Mono = 5,
    kSampleInt64Mono = 6,
    kSampleFloat64Mono = 7,
    kSampleInt8Stereo = 8,
    kSampleInt16Stereo = 9,
    kSampleInt24Stereo = 10,
    kSampleInt32Stereo = 11,
    kSampleFloat32Stereo = 12,
    kSampleInt64Stereo = 13,
    kSampleFloat64Stereo = 14,
};

// Bytes of one frame of a sample format; 0 for none or an unknown code.
uint32_t bytesPerFrame(uint32_t sampleFormat);
// True for the mono codes 1 to 7.
inline bool isMonoFormat(uint32_t sampleFormat)
{
    return sampleFormat >= 1 && sampleFormat <= 7;
}

// Whole audio files read into two float arrays (left, right) and written as 16-bit stereo. Reading is openRead
// (parses the header, answers the frame count, 0 = failure), then readFrames into arrays of at least that many
// frames. Writing is openWrite (writes the header for a known frame count), then writeFrames, then close (or
// writeFrames with closeAfter), which puts the file in place once it holds every frame its header announces. A file
// never closed that way (the object destroyed or opened again first) is dropped: the earlier file stays.
//
// Headers are untrusted: a parser refuses a file whose sound data does not lie inside the file, so the frame
// count it answers is always backed by bytes and a caller may allocate that many frames.
class KwAudioFileBase
{
  public:
    enum FileType : uint32_t
    {
        kTypeBase = 0,
        kTypeWav = 1,
        kTypeAiff = 2,
    };

    KwAudioFileBase() = default;
    KwAudioFileBase(const KwAudioFileBase&) = delete;
    KwAudioFileBase& operator=(const KwAudioFileBase&) = delete;
    virtual ~KwAudioFileBase();

    // Opens the path for reading and parses the header; answers frameCount, 0 on any failure (file closed).
    virtual uint32_t openRead(const char* path) = 0;
    // Opens the path for writing and writes the header for that many frames of 16-bit stereo; 0 on failure.
    virtual uint32_t openWrite(const char* path, uint32_t frames, uint32_t rate) = 0;
    // Writes (or rewrites in place) the whole header, leaving the position just behind it; 1 on success.
    virtual uint32_t writeHeader(uint32_t frames, uint32_t rate) = 0;
    // Converts the whole sound data into left and right (frameCount values each; a mono file fills both, and the
    // same array may be passed twice). 1 on success; 0 when nothing is open, an array is missing or a read fails.
    virtual uint32_t readFrames(float* left, float* right);
    // Closes an open file and clears the data position and counts. A written file is flushed and put in place when
    // whole; one cut short of the frames its header announces, or one the system refused a write, is dropped and
    // the earlier file stays. False when the file last opened for writing was not put in place (also when a failed
    // write dropped it before).
    virtual bool close();

    // Appends frames as interleaved 16-bit stereo, clipped to +-32767; 1 on success. closeAfter closes the file,
    // and then 1 also says that it was put in place.
    uint32_t writeFrames(const float* left, const float* right, uint32_t frames, bool closeAfter);

    // The 16-bit value a float sample is written as: clipped to +-32767, truncated toward zero, NaN as 0.
    static int16_t toInt16(float x);

    std::FILE* file = nullptr;
    uint32_t dataOffset = 0;
    uint32_t frameCount = 0;
    uint32_t dataSize = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t sampleFormat = kSampleNone;
    uint32_t bitsPerSample = 0;
    uint32_t fileType = kTypeBase;
    uint32_t bigEndian = 0;
    uint8_t openedForWriting = 0;

  protected:
    // Opens path with the C runtime's mode; false (and no file) when that fails.
    bool openFile(const char* path, const char* mode);
    // Opens a temporary file of KwFileWriter's beside path for writing; close() renames it over path once whole,
    // fail() drops it. False (and no file) when it cannot be made.
    bool openFileForWriting(const char* path);
    // Size of the open file in bytes, leaving the position at the start; -1 when it cannot be told.
    int64_t fileSize();
    // Failure inside a parser or writer: closes the file and answers 0.
    uint32_t fail();
    bool seekTo(uint64_t offset);
    bool readExact(void* destination, std::size_t n);
    bool writeExact(const void* source, std::size_t n);
    // A 32-bit or 16-bit number in the object's byte order.
    void storeU32(uint8_t* at, uint32_t v) const;
    void storeU16(uint8_t* at, uint16_t v) const;
    // Checks the sound data found by a parser against the file size and sets frameCount; 0 when it does not fit.
    uint32_t acceptSoundData(uint64_t offset, uint64_t size, int64_t fileBytes);
    // A header writer's record of what it announced: the sound data starts at offset and holds frames frames.
    void announceSoundData(uint32_t offset, uint32_t frames);

  private:
    // Closes the file; a file being written is put in place only with commit set and when whole.
    bool endFile(bool commit);

    KwFileWriter writer;
    bool writeLost = false; // the file last opened for writing was not put in place
};
