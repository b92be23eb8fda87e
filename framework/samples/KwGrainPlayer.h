#pragma once

#include "KwAnalysedSample.h"

#include <cstdint>

// Renders a KwAnalysedSample as overlapping grains started at the period starts of its map, or plainly (the
// frame at `position`) with no voices. Its owner moves `position` and sets the grain parameters; the player uses
// voices firstVoice .. firstVoice + voiceCount - 1 and spawn counter playerIndex of the sample.
class KwGrainPlayer
{
  public:
    // Audio thread. Writes one output frame.
    void renderGrainSample(float* outLeft, float* outRight);
    // Audio thread. Writes n output frames; grains due within the block start at its first frame.
    void renderGrainBlock(float* outLeft, float* outRight, int32_t n);

    int64_t playerIndex = 0;
    uint64_t firstVoice = 0;
    uint64_t position = 0;
    uint64_t voiceCount = 0;
    uint64_t grainLength = 1024;
    float spawnSpacing = 0.0f;
    double grainRate = 1.0;
    KwAnalysedSample* sample = nullptr;
    float mixLeft = 0.0f;
    float mixRight = 0.0f;
    uint64_t nextVoice = 0;

  private:
    // The voices and counter this player may touch; false when its ranges do not lie inside the sample's.
    bool rangesUsable() const;
    // Lowers the counter by `elapsed` and starts the grains that are due.
    void spawnGrains(int32_t elapsed);
    void startGrain(KwGrainVoice& voice, uint64_t p);
};
