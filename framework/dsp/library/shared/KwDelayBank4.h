#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>

// Four delay lines that share one write index and one length, as the network reverbs hold their lanes. Each line
// is registered in the state-buffer list, so a suspend silences it. allocate and resize belong to construction
// and prepare; the reads and advance run per frame and never leave the lines, whatever distance they are given.
struct KwDelayBank4
{
    AlignedFloatBuffer lines[4];
    float last[4] = {};
    std::int32_t writeIndex = 0;
    std::int32_t length = 0;

    // Construction: four zeroed, registered, aligned lines of n floats; write index 0.
    void allocate(std::int32_t n, KwStateBufferList* list)
    {
        if (n < 1)
            n = 1;
        for (AlignedFloatBuffer& line : lines)
            line.allocate(static_cast<std::uint64_t>(n), true, true, list);
        length = n;
        writeIndex = 0;
    }

    // prepare: grow-only resize (a line that holds n keeps its contents); the write index returns to 0 when it is
    // not below the new length.
    void resize(std::int32_t n)
    {
        if (n < 1)
            n = 1;
        for (AlignedFloatBuffer& line : lines)
            line.resize(static_cast<std::uint64_t>(n));
        length = n;
        if (writeIndex >= length)
            writeIndex = 0;
    }

    // Lines 3 to 0: unregistered and freed.
    void release()
    {
        for (int k = 3; k >= 0; --k)
            lines[k].release();
    }

    // Zeroes every line over its whole capacity.
    void zero()
    {
        for (AlignedFloatBuffer& line : lines)
            for (std::uint64_t i = 0; i < line.capacity; ++i)
                line.data[i] = 0.0f;
    }

    void write(int lane, float v) { lines[lane].data[writeIndex] = v; }

    void advance()
    {
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // Index trunc(writeIndex - distance) (toward zero), plus the length once when negative: an integer distance
    // D reads D frames back while the write index is at least D, D - 1 frames back below it. A distance that no
    // tuning of the current rate gives (beyond the line, NaN) is held inside the line.
    std::int32_t truncatedIndex(float distance) const
    {
        std::int32_t i =
            kwTruncClamp(static_cast<double>(static_cast<float>(writeIndex) - distance), -length + 1, length - 1);
        if (i < 0)
            i += length;
        return i;
    }

    float readTruncated(int lane, float distance) const { return lines[lane].data[truncatedIndex(distance)]; }

    // Linear read at a fractional delay d: i0 = trunc d, r = w - i0, p = r - 1 (each wrapped once into the line),
    // (1 - frac) line[r] + frac line[p]; a delay of 0 reads the frame just written. Delays outside (-length,
    // length) are held to its ends (NaN reads the frame just written).
    float readLinear(int lane, float delay) const
    {
        const auto limit = static_cast<float>(length - 1);
        if (!(delay > -limit))
            delay = delay < 0.0f ? -limit : 0.0f;
        else if (delay > limit)
            delay = limit;
        const auto i0 = static_cast<std::int32_t>(delay);
        const float frac = delay - static_cast<float>(i0);
        std::int32_t r = writeIndex - i0;
        if (r < 0)
            r += length;
        else if (r >= length)
            r -= length;
        std::int32_t p = r - 1;
        if (p < 0)
            p += length;
        const float* line = lines[lane].data;
        return (1.0f - frac) * line[r] + frac * line[p];
    }
};
