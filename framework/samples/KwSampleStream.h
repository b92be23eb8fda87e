#pragma once

#include "platform/win/KwFileWriter.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// The small WAV and AIFF reader and writer of the sample data and the preview player: 16- and 24-bit integer
// samples, mono or stereo, files told by their leading ids, chunk ids found by a byte-wise scan, progress reported
// while reading; it always writes 16-bit stereo (AIFF files labelled 44100 Hz). Built on its user's stack.
class KwSampleStream
{
  public:
    using ProgressCallback = void (*)(float fraction, void* context);
    static constexpr uint32_t kBufferBytes = 4096;

    // Result codes of the opens.
    static constexpr int kReadError = 0;
    static constexpr int kOpened = 1;
    static constexpr int kUnknownLayout = 2;
    static constexpr int kNoFile = 3;
    static constexpr int kRefused = 4;

    enum Format : int32_t
    {
        kFormatRefused = -1,
        kFormatWav = 0,
        kFormatAiff = 1,
        kFormatNone = 2,
    };
    enum State : uint32_t
    {
        kClosed = 0,
        kReading = 1,
        kWriting = 2,
    };

    KwSampleStream();
    ~KwSampleStream();
    KwSampleStream(const KwSampleStream&) = delete;
    KwSampleStream& operator=(const KwSampleStream&) = delete;

    int openRead(const char* path);
    void selectFrameMode();
    // Converts the whole sound data into two arrays of frameCount values; 1, or 0 when not open for reading or on
    // a short read.
    uint32_t readFramesFloat(float* left, float* right);
    // The same, stored as trunc(x x 32767).
    uint32_t readFramesInt16(int16_t* left, int16_t* right);
    // The conversions for exactly `frames` frames from the current position, without progress reports.
    uint32_t readFramesCounted(float* left, float* right, uint32_t frames);
    // Opens a temporary file of KwFileWriter's beside the path; close() renames it over the path once whole.
    int openWrite(const char* path);
    // Header for `frames`, then the frames as 16-bit stereo clipped to +-32767; 1, 0 on a write error or an
    // unknown format, 3 when not open for writing. One call writes the whole file.
    uint32_t writeFrames(const float* left, const float* right, uint32_t frames);
    uint32_t writeWavHeader(uint32_t frames);
    uint32_t writeAiffHeader(uint32_t frames);
    // Closes the file and resets the fields. A file being written is put in place only when a writeFrames wrote it
    // whole; otherwise (no frames written, a failed or refused write, a failed rename) it is dropped, the earlier
    // file stays and the answer is 0. 1 otherwise. The destructor, and an open while a file is being written, drop
    // it the same way.
    uint32_t close();
    // Open the file, pass over 88 (92) bytes and answer the next little-endian word (plus 1 for 92); the file
    // stays open without a state.
    uint32_t probeWord88(const char* path);
    uint32_t probeWord92(const char* path);

    ProgressCallback progressCallback = nullptr;
    void* progressContext = nullptr;
    uint32_t frameMode = 0;
    uint8_t* buffer = nullptr;
    uint32_t frameCount = 0;
    uint32_t blockSize = 1024;
    uint32_t sampleRate = 44100;
    uint32_t channels = 1;
    int32_t format = kFormatNone;
    uint32_t state = kClosed;
    uint32_t bitsPerSample = 16;
    std::FILE* file = nullptr;

  private:
    void reset();
    // Closes and resets, answering the code.
    int failOpen(int code);
    bool readExact(void* destination, std::size_t n);
    // Scans byte by byte for a four-character id; false at the end of the file.
    bool scanFor(const char* id);
    // Bytes from the current position to the end of the file; -1 when it cannot be told.
    int64_t bytesLeft();
    int openWav();
    int openAiff();
    // Converts n bytes of whole frames at `bytes` into the arrays from frame `at` on; answers the frames done.
    uint32_t convert(const uint8_t* bytes, uint32_t n, float* left, float* right, uint32_t at) const;
    uint32_t readBytes(uint64_t total, float* left, float* right, bool report);
    uint32_t probeWord(const char* path, uint32_t skip, uint32_t add);

    // Closes and resets; a file being written is put in place only with commit set and when whole.
    bool endFile(bool commit);

    std::unique_ptr<uint8_t[]> ownedBuffer;
    KwFileWriter writer;
    uint64_t wholeBytes = 0; // the size of the file the last writeFrames wrote whole; 0 when none did
};
