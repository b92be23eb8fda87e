#pragma once

#include "KwSampleData.h"

#include "framework/core/KwAligned.h"
#include "framework/data/KwChunkableClass.h"

#include <cstdint>

// A sample mapped to a rectangle of MIDI keys and velocities (inclusive ranges). Its chunk record is seven words
// (key low, key high, velocity low, velocity high, root key, integer setting, float setting) and then the
// sample's record. Zones are allocated 32-byte aligned (the aligned mix-in).
class KwSampleZone : public KwChunkableClass, public KwAligned
{
  public:
    static constexpr int32_t kClassCode = 2;
    static constexpr uint64_t kRecordWords = 7;

    KwSampleZone() { sample.classCode = KwSampleData::kClassCode; }

    // Any thread but the audio thread. The sample's result (1, 0 for a referenced file that cannot be loaded); 3 for a
    // malformed record, the zone then as it was.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    bool holdsKey(int32_t key) const { return keyLow <= key && key <= keyHigh; }
    bool holdsVelocity(int32_t velocity) const { return velocityLow <= velocity && velocity <= velocityHigh; }

    int32_t classCode = kClassCode;
    KwSampleData sample;
    int32_t keyLow = 0;
    int32_t keyHigh = 0;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
    int32_t rootKey = 0;
    int32_t intSetting = 0;
    float floatSetting = 0.0f;
    uint8_t selected = 0;
};
