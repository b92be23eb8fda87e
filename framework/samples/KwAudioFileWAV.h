#pragma once

#include "KwAudioFileBase.h"

// RIFF WAVE files: integer samples of 8 (unsigned), 16, 24 and 32 bits and 32- and 64-bit floats, mono or
// stereo; writes 16-bit stereo with the 44-byte header.
class KwAudioFileWAV : public KwAudioFileBase
{
  public:
    static constexpr uint32_t kHeaderBytes = 44;

    KwAudioFileWAV();

    uint32_t openRead(const char* path) override;
    uint32_t openWrite(const char* path, uint32_t frames, uint32_t rate) override;
    uint32_t writeHeader(uint32_t frames, uint32_t rate) override;

    // The 44 header bytes for that many frames of 16-bit stereo at that rate.
    static void buildHeader(uint8_t (&out)[kHeaderBytes], uint32_t frames, uint32_t rate);

  private:
    uint32_t parseHeader();
};
