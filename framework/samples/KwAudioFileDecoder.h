#pragma once

#include "KwAudioFileBase.h"

#include <string>

// Reads MPEG Layer III files (and is tried for every name the WAV and AIFF readers do not take). The whole file
// is loaded, ID3 tags are skipped, the stream must start with a Layer III frame header, and the decoding library
// turns it into 16-bit samples; openRead decodes once to count the frames, readFrames decodes again into the
// arrays. It reports the decoded stream's own rate and channel count, and refuses (with the reason in `failure`)
// a stream whose frames the library reports as broken or that decode far beyond full scale, and one in which the
// library had to skip data after the first frame (a damaged frame: what follows would play early). It cannot
// write files.
class KwAudioFileDecoder : public KwAudioFileBase
{
  public:
    // Files above this size are refused before anything is allocated for them.
    static constexpr uint64_t kMaxFileBytes = 512ull << 20;

    KwAudioFileDecoder();
    ~KwAudioFileDecoder() override;

    uint32_t openRead(const char* path) override;
    uint32_t openWrite(const char*, uint32_t, uint32_t) override { return 0; }
    uint32_t writeHeader(uint32_t, uint32_t) override { return 0; }
    // Fills at most the frame count openRead answered; 1 when the decode gave frames.
    uint32_t readFrames(float* left, float* right) override;

    uint8_t codecAvailable = 0;
    std::string path;
    // Why the last openRead or readFrames gave nothing: a line for a person, empty after a decode that worked.
    std::string failure;
    // Frames (per channel) of the stream's last frame when the file ends inside it (a file cut short): they are
    // missing from what the decode gives. 0 for a stream that ends where a frame ends.
    uint32_t missingFrames = 0;
    // Asks whether a Layer III decoder is there; tests replace it to stand for a system without one.
    void (*codecProbe)(uint8_t& codecAvailable);

  private:
    // Decodes the file at path; with arrays, writes at most `capacity` frames into them. Answers the frames
    // decoded, 0 on any failure.
    uint32_t decode(float* left, float* right, uint32_t capacity);
    uint32_t refuse(const std::string& reason);
};
