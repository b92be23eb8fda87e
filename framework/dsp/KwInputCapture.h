#pragma once

#include <cstdint>
#include <cstring>

// The input step that the Loop and Stretch effects run at the start of every block: append to a running capture
// until its bound, and always keep the newest input in a pair of history rings whose oldest frame sits at the
// write position. The effects' triggers start captures and unroll the rings; this only ends captures.
class KwInputCapture
{
  public:
    struct Channels
    {
        float* left = nullptr;
        float* right = nullptr;
        uint64_t frames = 0; // frames both blocks hold
    };

    // Looper form: capture ends once the index reaches 2 x L - 2; the ring wraps frame by frame at L.
    static void recordLooper(const float* left, const float* right, int frames, const Channels& loop,
                             const Channels& history, int32_t historyLength, int32_t& historyPos, int32_t& captureIndex,
                             int32_t& capturing)
    {
        if (frames < 1)
            return;
        if (capturing != 0)
        {
            const int64_t bound = 2 * static_cast<int64_t>(historyLength) - 2;
            for (int i = 0; i < frames; ++i)
            {
                // An index left behind a shrinking bar must not write past the blocks.
                if (captureIndex < 0 || static_cast<uint64_t>(captureIndex) >= loop.frames)
                {
                    capturing = 0;
                    break;
                }
                loop.left[captureIndex] = left[i];
                loop.right[captureIndex] = right[i];
                ++captureIndex;
                if (captureIndex >= bound)
                {
                    capturing = 0;
                    break;
                }
            }
        }
        int32_t length = historyLength;
        if (length < 1 || history.frames == 0)
            return;
        if (static_cast<uint64_t>(length) > history.frames)
            length = static_cast<int32_t>(history.frames);
        int32_t pos = (historyPos >= 0 && historyPos < length) ? historyPos : 0;
        for (int i = 0; i < frames; ++i)
        {
            history.left[pos] = left[i];
            history.right[pos] = right[i];
            if (++pos >= length)
                pos = 0;
        }
        historyPos = pos;
    }

    // Stretcher form: capture ends once the index reaches H + N - 1; the ring is written in contiguous runs and
    // may be left at H (the same place as 0 for the next write).
    static void recordStretcher(const float* left, const float* right, int frames, const Channels& capture,
                                const Channels& history, int32_t historyLength, int32_t captureLength,
                                int32_t& historyPos, int32_t& captureIndex, int32_t& capturing)
    {
        if (frames < 1)
            return;
        if (capturing != 0)
        {
            const int64_t bound = static_cast<int64_t>(historyLength) + captureLength - 1;
            for (int i = 0; i < frames; ++i)
            {
                if (captureIndex < 0 || static_cast<uint64_t>(captureIndex) >= capture.frames)
                {
                    capturing = 0;
                    break;
                }
                capture.left[captureIndex] = left[i];
                capture.right[captureIndex] = right[i];
                ++captureIndex;
                if (captureIndex >= bound)
                {
                    capturing = 0;
                    break;
                }
            }
        }
        int32_t length = historyLength;
        if (length < 1 || history.frames == 0)
            return;
        if (static_cast<uint64_t>(length) > history.frames)
            length = static_cast<int32_t>(history.frames);
        int32_t p = (historyPos >= 0 && historyPos <= length) ? historyPos : 0;
        int done = 0;
        // Normally at most two runs; a block longer than the ring keeps wrapping instead of running off its end.
        while (done < frames)
        {
            if (p >= length)
                p = 0;
            int run = length - p;
            if (run > frames - done)
                run = frames - done;
            std::memcpy(history.left + p, left + done, static_cast<size_t>(run) * sizeof(float));
            std::memcpy(history.right + p, right + done, static_cast<size_t>(run) * sizeof(float));
            p += run;
            done += run;
        }
        historyPos = p;
    }
};
