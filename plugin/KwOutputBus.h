#pragma once

#include <cstdint>

// The output side of the block process: the sub-block rows in which input frames wait for the next control tick,
// the output peaks of the last block and the DC blockers' state. The audio thread owns it.
struct KwOutputBus
{
    static constexpr int kSubBlockFrames = 64;
    // Rows: the wet and dry rows of each channel, as the block process numbers them.
    float subBlock[4][kSubBlockFrames] = {};
    int32_t bufferedFrames = 0;
    float outputPeakLeft = 0.0f;
    float outputPeakRight = 0.0f;
    float dcBlockerLeft[2] = {0.0f, 0.0f};  // x1, y1
    float dcBlockerRight[2] = {0.0f, 0.0f}; // x1, y1
};
