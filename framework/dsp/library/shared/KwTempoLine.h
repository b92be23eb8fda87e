#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwSystemInfo.h"

#include <cstdint>

// A delay line whose length follows the tempo. prepare (and construction) reserve the length the slowest tempo
// needs at the current sample rate, so that follow, called from tempoChanged on the audio thread, only sets the
// size within that capacity and never allocates. Shrinking keeps the contents; the block stays registered.
class KwTempoLine
{
  public:
    // beats x samples per beat + extraFrames is the longest length the owner asks of follow.
    KwTempoLine(double beats, std::uint32_t extraFrames) : beats(beats), extraFrames(extraFrames) {}

    // Construction or prepare (not the audio thread): registered, aligned, zero-filled block with room for the
    // slowest tempo; a block that is already large enough is kept with its contents.
    void reserve(KwSystemInfo* info, KwStateBufferList* list)
    {
        const std::uint64_t needed = lengthFor(info->maxSamplesPerBeat());
        if (buffer.empty())
        {
            buffer.allocate(needed, true, true, list);
            return;
        }
        if (needed > buffer.capacity)
        {
            buffer.resize(needed);
        }
    }

    // Audio thread: the size for samplesPerBeat, held to the reserved capacity.
    std::uint32_t follow(float samplesPerBeat)
    {
        std::uint64_t n = lengthFor(samplesPerBeat);
        if (n > buffer.capacity)
            n = buffer.capacity;
        buffer.resize(n);
        return static_cast<std::uint32_t>(n);
    }

    std::uint64_t lengthFor(float samplesPerBeat) const
    {
        return static_cast<std::uint64_t>(beats * static_cast<double>(samplesPerBeat)) + extraFrames;
    }

    AlignedFloatBuffer buffer;

  private:
    double beats;
    std::uint32_t extraFrames;
};
