#pragma once

#include "framework/data/KwChunkableClass.h"

#include <atomic>
#include <cstdint>
#include <string>

// One sample held as signed 16-bit integers, one or two channels, with its rate, loop points, file and name. It
// writes itself into a chunk with its samples (embedded) or as a reference to its file.
//
// Every channel buffer holds `frames` samples followed by guard samples an interpolating reader may touch: at
// least one (index `frames`), four after a chunk read.
//
// A playback side on another thread reads the buffers between beginPlayback and endPlayback. Every operation that
// replaces or frees the buffers raises `writeLock` and waits for `inUse` to clear, at most kLockPolls polls of
// 1 ms; when it stays set the operation gives up and leaves the sample as it was.
class KwSampleData : public KwChunkableClass
{
  public:
    static constexpr int32_t kMarker = static_cast<int32_t>(0xE6D0324A);
    static constexpr int32_t kVersion = 1;
    static constexpr int kLockPolls = 2000;
    static constexpr int32_t kClassCode = 1;
    using ChangedCallback = void (*)(KwSampleData* sample, void* context);
    using ProgressCallback = void (*)(float fraction, void* context);

    KwSampleData();
    ~KwSampleData() override;
    KwSampleData(const KwSampleData&) = delete;
    KwSampleData& operator=(const KwSampleData&) = delete;

    // Any thread but the audio thread. 1 read, 0 a referenced file that cannot be loaded (the path is kept), 3 a
    // malformed record or a playback side that did not let go; on 3 the sample is as it was.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    // Any thread but the audio thread. Copies `count` frames (right null for mono); false when the playback side did
    // not let go or the arguments are unusable, and the sample is then unchanged.
    virtual bool setSampleData(const int16_t* leftIn, const int16_t* rightIn, int32_t count, float rate);
    // Any thread but the audio thread. Reads a WAV or AIFF file through KwSampleStream; false leaves the sample
    // unchanged.
    virtual bool loadFile(const char* filePath, ProgressCallback progress, void* context);
    // Writes folder/name.wav as 16-bit stereo with channel 1 on both sides, at the sample's own rate. False, with
    // any earlier file at that path left as it was, for a sample without frames or a file not written whole.
    virtual bool exportWav(const char* folder);
    bool holdsFrames() const { return left != nullptr && frames > 0; }
    // Frees the buffers; path and name become "empty". Loop points, rate and flags stay.
    virtual void clear();

    // Audio thread. True when the buffers may be read until endPlayback; false while a writer holds them.
    bool beginPlayback();
    void endPlayback();

    bool isMono() const { return right == nullptr || right == left; }

    // Editing in place, on the caller's thread (no handshake).
    float getPeak() const;
    void findStartCrossing();
    void normalize(float level);
    void applyGain(float gain);
    void snapLoopPointBack(bool loopStartPoint, int32_t at);
    void snapLoopPointsForward(int32_t start, int32_t end);
    // Moves loopStart (start true) or loopEnd to the first rising zero crossing of the first channel after frame
    // `from` (-1: that loop point's present value); a point that would pass the other one stays.
    void snapLoopToZeroCrossing(bool start, int32_t from);
    void crossfadeLoop(int32_t n);

    // The 16-bit value of a scaled sample: truncated toward zero, clamped to the 16-bit range, NaN as 0.
    static int16_t toSample(float x);

    int32_t classCode = kClassCode;
    std::string path = "empty";
    std::string name = "empty";
    // Why the last load, chunk read or setSampleData refused a sample whose memory was not there; empty otherwise.
    std::string loadError;
    ChangedCallback onChanged = nullptr;
    void* onChangedContext = nullptr;
    int16_t* left = nullptr;
    int16_t* right = nullptr;
    float floatSetting = -1.0f;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t frames = 0;
    int32_t startOffset = 0;
    float framesF = 0.0f;
    float sampleRate = 44100.0f;
    std::atomic<uint8_t> writeLock{0};
    std::atomic<uint8_t> inUse{0};
    uint8_t embedded = 0;
    uint8_t writeEmpty = 0;
    uint8_t loopOn = 0;
    uint8_t loaded = 0;
    // The frame count of a referenced file that could not be loaded; written back with its path.
    int32_t referencedFrames = 0;

  private:
    // Raises writeLock and waits for the playback side; false (writeLock lowered again) when it did not let go.
    bool lockForWrite();
    void unlock() { writeLock.store(0); }
    void freeBuffers();
    // The first upward zero crossing of `left` from index 1 on, or -1.
    int32_t firstUpwardCrossing(int32_t from) const;
};
