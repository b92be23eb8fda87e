#pragma once

#include "KwAudioFileBase.h"

// AIFF and AIFC files ("NONE", "sowt" little-endian, "fl32" and "fl64" float): integer samples of 8, 16, 24 and
// 32 bits and 32- and 64-bit floats, mono or stereo; writes 16-bit stereo AIFF with the 54-byte header.
class KwAudioFileAIFF : public KwAudioFileBase
{
  public:
    static constexpr uint32_t kHeaderBytes = 54;

    KwAudioFileAIFF();

    uint32_t openRead(const char* path) override;
    uint32_t openWrite(const char* path, uint32_t frames, uint32_t rate) override;
    uint32_t writeHeader(uint32_t frames, uint32_t rate) override;

    // The 80-bit extended rate as the reader takes it: whole hertz below 2^30, 0 for everything else.
    static uint32_t decodeExtendedRate(const uint8_t (&e)[10]);
    // The 80-bit extended form of a whole rate; 0 and 1 are written as 1.0.
    static void encodeExtendedRate(uint32_t rate, uint8_t (&out)[10]);

  private:
    uint32_t parseHeader();
};
