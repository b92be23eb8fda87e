#pragma once

#include "framework/core/AlignedFloatBuffer.h"

#include <cstdint>

// A circular line of length samples written at position: the reverbs' combs and all-passes, the choruses' taps.
// Each effect reads and writes the samples its own way; the line keeps the block, the length and the position.
struct KwDelayLine
{
    AlignedFloatBuffer buffer;
    std::int32_t length = 0;
    std::int32_t position = 0;

    // A zeroed block of samples floats, registered in list so that suspend silences it; position back to 0.
    void allocate(std::int32_t samples, KwStateBufferList* list)
    {
        buffer.allocate(static_cast<std::uint64_t>(samples), true, true, list);
        length = samples;
        position = 0;
    }

    // A new length for a new sample rate (preparation only): the block keeps what fits, grows zeroed, and a
    // position past the end starts again at 0.
    void resize(std::int32_t samples)
    {
        buffer.resize(static_cast<std::uint64_t>(samples));
        length = samples;
        if (position >= samples)
            position = 0;
    }

    // One sample on, wrapping at the length.
    void advance()
    {
        if (++position >= length)
            position = 0;
    }

    // Every sample zeroed and position back to 0.
    void clear()
    {
        buffer.clearContents();
        position = 0;
    }
};
