#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cstdint>
#include <cstring>

// The input step that the Loop and Stretch effects run at the start of every block: append to a running capture
// until its bound, and always keep the newest input in a pair of history rings whose oldest frame sits at the
// write position. The effects' triggers start captures and unroll the rings (unrollRing); the capture step only
// ends captures.
class KwInputCapture
{
  public:
    struct Channels
    {
        float* left = nullptr;
        float* right = nullptr;
        uint64_t frames = 0; // frames both blocks hold
    };

    static Channels of(AlignedFloatBuffer& left, AlignedFloatBuffer& right)
    {
        return {left.data, right.data, KwLaneEffectCommon::usableFrames(left, right)};
    }

    // Writes a block into a pair of rings, wrapping at length, in contiguous runs (a block longer than the ring
    // keeps wrapping); a position outside the ring starts at 0. Returns the position after the block, which is
    // back at 0 when the block ends on the ring's last frame.
    static int64_t writeRing(const float* left, const float* right, int frames, float* ringLeft, float* ringRight,
                             int64_t length, int64_t pos)
    {
        if (pos < 0 || pos >= length)
            pos = 0;
        int done = 0;
        while (done < frames)
        {
            int64_t run = length - pos;
            if (run > frames - done)
                run = frames - done;
            std::memcpy(ringLeft + pos, left + done, static_cast<size_t>(run) * sizeof(float));
            std::memcpy(ringRight + pos, right + done, static_cast<size_t>(run) * sizeof(float));
            done += static_cast<int>(run);
            pos += run;
            if (pos >= length)
                pos = 0;
        }
        return pos;
    }

    // Copies the first length frames of a pair of rings into a pair of lines, oldest first: ring frames pos ..
    // length - 1, then 0 .. pos - 1. A position outside the ring counts as 0.
    static void unrollRing(const float* ringLeft, const float* ringRight, int64_t length, int64_t pos, float* left,
                           float* right)
    {
        if (pos < 0 || pos >= length)
            pos = 0;
        if (length <= 0)
            return;
        const size_t older = static_cast<size_t>(length - pos) * sizeof(float);
        const size_t newer = static_cast<size_t>(pos) * sizeof(float);
        std::memcpy(left, ringLeft + pos, older);
        std::memcpy(right, ringRight + pos, older);
        std::memcpy(left + (length - pos), ringLeft, newer);
        std::memcpy(right + (length - pos), ringRight, newer);
    }

    // unrollRing for a ring whose frames from ringEnd on and a line whose frames from lineEnd on are known to hold
    // zeros (never written since they were zeroed): copies only ring frames that may differ from zero and zeroes
    // only line frames that may not be zero yet, so the lines end as unrollRing leaves them. A ring written through
    // once costs the whole copy; a fresh one next to nothing. Returns the lines' new end.
    static int64_t unrollWrittenRing(const float* ringLeft, const float* ringRight, int64_t length, int64_t pos,
                                     int64_t ringEnd, float* left, float* right, int64_t lineEnd)
    {
        if (pos < 0 || pos >= length)
            pos = 0;
        if (length <= 0)
            return lineEnd;
        const int64_t written = ringEnd < 0 ? 0 : (ringEnd > length ? length : ringEnd);
        const int64_t split = length - pos;
        // Ring frames pos .. length - 1 land at 0 .. split - 1, frames 0 .. pos - 1 at split .. length - 1.
        const int64_t older = written > pos ? written - pos : 0;
        const int64_t newer = written < pos ? written : pos;
        copyFrames(ringLeft + pos, ringRight + pos, left, right, older);
        zeroFrames(left, right, older, (lineEnd < split ? lineEnd : split) - older);
        copyFrames(ringLeft, ringRight, left + split, right + split, newer);
        zeroFrames(left, right, split + newer, (lineEnd < length ? lineEnd : length) - split - newer);
        if (lineEnd > length)
            return lineEnd;
        return newer > 0 ? split + newer : older;
    }

    // Where the frames written so far end once a ring write of frames at pos (as writeRing takes it) is done:
    // the whole ring once the block reaches its end.
    static int64_t ringWrittenEnd(int64_t writtenEnd, int64_t length, int64_t pos, int frames)
    {
        if (frames < 1)
            return writtenEnd;
        if (pos < 0 || pos >= length)
            pos = 0;
        int64_t end = pos + frames;
        end = end > length ? length : end;
        return end > writtenEnd ? end : writtenEnd;
    }

    // Appends a block to a running capture; the capture ends once the index reaches bound (a bound at or behind
    // the index still takes one frame), or when the next frame would fall outside the blocks.
    static void append(const float* left, const float* right, int frames, const Channels& capture, int64_t bound,
                       int32_t& captureIndex, int32_t& capturing)
    {
        if (capturing == 0 || frames < 1)
            return;
        // An index left behind a shrinking bar must not write past the blocks.
        if (captureIndex < 0 || static_cast<uint64_t>(captureIndex) >= capture.frames)
        {
            capturing = 0;
            return;
        }
        int64_t count = frames;
        const int64_t room = static_cast<int64_t>(capture.frames - static_cast<uint64_t>(captureIndex));
        if (count > room)
            count = room;
        const int64_t toBound = bound - captureIndex;
        if (count > toBound)
            count = toBound > 1 ? toBound : 1;
        std::memcpy(capture.left + captureIndex, left, static_cast<size_t>(count) * sizeof(float));
        std::memcpy(capture.right + captureIndex, right, static_cast<size_t>(count) * sizeof(float));
        captureIndex += static_cast<int32_t>(count);
        // Stopped by the bound, or by the blocks' end with frames still to come.
        if (captureIndex >= bound || count < frames)
            capturing = 0;
    }

    // The part of a ring of historyLength frames that both blocks hold; 0 when there is none.
    static int32_t ringFrames(int32_t historyLength, const Channels& history)
    {
        if (historyLength < 1 || history.frames == 0)
            return 0;
        return static_cast<uint64_t>(historyLength) > history.frames ? static_cast<int32_t>(history.frames)
                                                                     : historyLength;
    }

    // Looper form: capture ends once the index reaches 2 x L - 2; the ring wraps frame by frame at L.
    static void recordLooper(const float* left, const float* right, int frames, const Channels& loop,
                             const Channels& history, int32_t historyLength, int32_t& historyPos, int32_t& captureIndex,
                             int32_t& capturing)
    {
        if (frames < 1)
            return;
        append(left, right, frames, loop, 2 * static_cast<int64_t>(historyLength) - 2, captureIndex, capturing);
        const int32_t length = ringFrames(historyLength, history);
        if (length < 1)
            return;
        historyPos =
            static_cast<int32_t>(writeRing(left, right, frames, history.left, history.right, length, historyPos));
    }

    // Stretcher form: capture ends once the index reaches H + N - 1; the ring is written in contiguous runs and
    // may be left at H (the same place as 0 for the next write).
    static void recordStretcher(const float* left, const float* right, int frames, const Channels& capture,
                                const Channels& history, int32_t historyLength, int32_t captureLength,
                                int32_t& historyPos, int32_t& captureIndex, int32_t& capturing)
    {
        if (frames < 1)
            return;
        append(left, right, frames, capture, static_cast<int64_t>(historyLength) + captureLength - 1, captureIndex,
               capturing);
        const int32_t length = ringFrames(historyLength, history);
        if (length < 1)
            return;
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

  private:
    static void copyFrames(const float* fromLeft, const float* fromRight, float* left, float* right, int64_t frames)
    {
        if (frames <= 0)
            return;
        std::memcpy(left, fromLeft, static_cast<size_t>(frames) * sizeof(float));
        std::memcpy(right, fromRight, static_cast<size_t>(frames) * sizeof(float));
    }
    static void zeroFrames(float* left, float* right, int64_t first, int64_t frames)
    {
        if (frames <= 0)
            return;
        std::memset(left + first, 0, static_cast<size_t>(frames) * sizeof(float));
        std::memset(right + first, 0, static_cast<size_t>(frames) * sizeof(float));
    }
};
