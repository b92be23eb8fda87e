/*
 * Checks KwInputCapture's static helpers, which feed a stereo history ring and, while capturing is
 * set, append frames to capture buffers until an index bound is reached. The ring position,
 * capture index and capturing flag are passed by reference and updated in place, so consecutive
 * calls carry on from where the last one stopped. In the looper variant the capture bound is twice
 * the ring length less two; in the stretcher variant it is history length plus span less one. The
 * block-copy helpers (writeRing, append, unrollRing, unrollWrittenRing, ringWrittenEnd) are
 * compared against frame-by-frame reference lambdas over tables of edge cases.
 */
#include "framework/dsp/KwInputCapture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Every buffer starts at -1, so any frame a call did not write is easy to see.
struct Rings
{
    std::vector<float> captureL, captureR, historyL, historyR;
    Rings(size_t capture, size_t history)
        : captureL(capture, -1.0f), captureR(capture, -1.0f), historyL(history, -1.0f), historyR(history, -1.0f)
    {
    }
    // A Channels value holds the left pointer, the right pointer and the frame count.
    KwInputCapture::Channels capture() { return {captureL.data(), captureR.data(), captureL.size()}; }
    KwInputCapture::Channels history() { return {historyL.data(), historyR.data(), historyL.size()}; }
};

// Frame i holds first + i, so any stored value tells which input frame it came from.
std::vector<float> numbered(int frames, float first)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        v.push_back(first + static_cast<float>(i));
    return v;
}
} // namespace

// A ring length of 5 gives a capture bound of 2 x 5 - 2 = 8. Of the 12 input frames only 8 are
// captured, while the ring takes all 12.
TEST(KwInputCapture, LooperCaptureStopsAtTwiceRingLessTwoAndRingTakesWholeBlock)
{
    Rings r(10, 5);
    int32_t historyPos = 0, captureIndex = 0, capturing = 1;
    const auto in = numbered(12, 100.0f);
    const auto inR = numbered(12, 200.0f);
    KwInputCapture::recordLooper(in.data(), inR.data(), 12, r.capture(), r.history(), 5, historyPos, captureIndex,
                                 capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(captureIndex, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(r.captureL[i], 100.0f + i);
        EXPECT_EQ(r.captureR[i], 200.0f + i);
    }
    EXPECT_EQ(r.captureL[8], -1.0f);
    // Two whole turns and two frames: the position is 2 and the ring read from there is oldest first.
    EXPECT_EQ(historyPos, 2);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.historyL[(2 + k) % 5], 107.0f + k);
}

// While not capturing, the capture buffer and its index are left alone. The ring writes at places
// 3 and 4, then wraps to 0, so the position ends at 1.
TEST(KwInputCapture, LooperWithoutCaptureOnlyFeedsTheRing)
{
    Rings r(10, 5);
    int32_t historyPos = 3, captureIndex = 4, capturing = 0;
    const auto in = numbered(3, 1.0f);
    KwInputCapture::recordLooper(in.data(), in.data(), 3, r.capture(), r.history(), 5, historyPos, captureIndex,
                                 capturing);
    EXPECT_EQ(captureIndex, 4);
    for (float v : r.captureL)
        EXPECT_EQ(v, -1.0f);
    EXPECT_EQ(historyPos, 1);
    EXPECT_EQ(r.historyL[3], 1.0f);
    EXPECT_EQ(r.historyL[4], 2.0f);
    EXPECT_EQ(r.historyL[0], 3.0f);
}

// Zero frames leave the position, index, flag and ring untouched, even though capturing is set.
TEST(KwInputCapture, ZeroFramesChangeNothingEvenWhileCapturing)
{
    Rings r(20, 10);
    int32_t historyPos = 4, captureIndex = 6, capturing = 1;
    const float in[1] = {9.0f};
    KwInputCapture::recordLooper(in, in, 0, r.capture(), r.history(), 5, historyPos, captureIndex, capturing);
    // For the stretcher, 10 is the history length and 5 the span.
    KwInputCapture::recordStretcher(in, in, 0, r.capture(), r.history(), 10, 5, historyPos, captureIndex, capturing);
    EXPECT_EQ(historyPos, 4);
    EXPECT_EQ(captureIndex, 6);
    EXPECT_EQ(capturing, 1);
    for (float v : r.historyL)
        EXPECT_EQ(v, -1.0f);
}

// Start 8 with 5 frames writes 8 and 9, then 0 to 2. Start 6 with 4 frames stops at 10, so the
// position may rest at the length. A start of 10 writes from place 0.
TEST(KwInputCapture, StretcherRingWrapsInTwoRunsAndMayRestAtItsLength)
{
    struct Case
    {
        int32_t start;
        int frames;
        int32_t end;
        std::vector<int> places; // where input frames 0.. land
    };
    const Case cases[] = {
        {8, 5, 3, {8, 9, 0, 1, 2}},
        {6, 4, 10, {6, 7, 8, 9}},
        {10, 3, 3, {0, 1, 2}},
        {0, 10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases)
    {
        Rings r(30, 10);
        int32_t historyPos = c.start, captureIndex = 0, capturing = 0;
        const auto in = numbered(c.frames, 50.0f);
        KwInputCapture::recordStretcher(in.data(), in.data(), c.frames, r.capture(), r.history(), 10, 5, historyPos,
                                        captureIndex, capturing);
        EXPECT_EQ(historyPos, c.end) << "start " << c.start;
        for (size_t i = 0; i < c.places.size(); ++i)
            EXPECT_EQ(r.historyL[c.places[i]], 50.0f + i) << "start " << c.start << " frame " << i;
    }
}

// The bound is 10 + 6 - 1 = 15.
TEST(KwInputCapture, StretcherCaptureBoundIsHistoryPlusSpanLessOne)
{
    // H = 10, N = 6: the bound is 15, so a capture started at H holds N - 1 = 5 frames.
    Rings r(16, 10);
    int32_t historyPos = 0, captureIndex = 10, capturing = 1;
    const auto in = numbered(8, 1.0f);
    KwInputCapture::recordStretcher(in.data(), in.data(), 8, r.capture(), r.history(), 10, 6, historyPos, captureIndex,
                                    capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(captureIndex, 15);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.captureL[10 + i], 1.0f + i);
    EXPECT_EQ(r.captureL[15], -1.0f);
    // The history takes every frame whether or not the capture has ended.
    EXPECT_EQ(historyPos, 8); // the history still took all 8 frames
}

// The bound check follows the write, so an index already at the bound stores one frame and ends at
// 9.
TEST(KwInputCapture, CaptureAtItsBoundStoresOneFrameThenEnds)
{
    Rings r(12, 5);
    int32_t historyPos = 0, captureIndex = 8, capturing = 1; // bound 2 x 5 - 2 = 8
    const auto in = numbered(3, 7.0f);
    KwInputCapture::recordLooper(in.data(), in.data(), 3, r.capture(), r.history(), 5, historyPos, captureIndex,
                                 capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(captureIndex, 9);
    EXPECT_EQ(r.captureL[8], 7.0f);
    EXPECT_EQ(r.captureL[9], -1.0f);
}

// A capture index left at or past the end of the buffers (the bound moved with a tempo change) ends the capture
// instead of writing outside them; a stretcher block longer than its ring keeps wrapping.
TEST(KwInputCapture, IndexPastTheBuffersAndOverlongBlocksStayInside)
{
    // Index 8 equals the 8-frame buffer's size, so the looper ends the capture without writing and
    // the index stays 8. Its ring length of 40 puts the bound at 78, past the buffer.
    Rings r(8, 5);
    int32_t historyPos = 0, captureIndex = 8, capturing = 1;
    const auto in = numbered(23, 1.0f);
    KwInputCapture::recordLooper(in.data(), in.data(), 3, r.capture(), r.history(), 40, historyPos, captureIndex,
                                 capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(captureIndex, 8);

    // Index 9 lies past the buffer as well.
    captureIndex = 9;
    capturing = 1;
    historyPos = 2;
    // History length 5, span 100, 23 frames from place 2: 25 places in all, so the position rests
    // at 5, and places 0 to 4 hold inputs 19 to 23.
    KwInputCapture::recordStretcher(in.data(), in.data(), 23, r.capture(), r.history(), 5, 100, historyPos,
                                    captureIndex, capturing);
    EXPECT_EQ(capturing, 0);
    // 23 frames from place 2 of a 5-frame ring: the last five input frames, oldest at the position.
    EXPECT_EQ(historyPos, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.historyL[k], 19.0f + k);
}

// The block copies against the frame-by-frame steps they replace (ring write, capture append, ring unroll), over a
// table of positions, ring lengths, block lengths, capture indices, bounds and buffer sizes around every edge: the
// same frames written, the same positions, the same end of capture.
TEST(KwInputCapture, BlockCopiesMatchTheFrameByFrameSteps)
{
    // In this reference ring writer, a position outside the ring starts at 0, and the position
    // wraps to 0 after each write that reaches the length.
    auto ringByFrame =
        [](const float* l, const float* r, int frames, float* ringL, float* ringR, int64_t length, int64_t pos)
    {
        if (pos < 0 || pos >= length)
            pos = 0;
        for (int i = 0; i < frames; ++i)
        {
            ringL[pos] = l[i];
            ringR[pos] = r[i];
            if (++pos >= length)
                pos = 0;
        }
        return pos;
    };
    // In this reference append, a stopped capture writes nothing. Before each frame it ends the
    // capture if the index lies outside the buffer, and after each frame it ends the capture once
    // the index reaches the bound.
    auto appendByFrame = [](const float* l, const float* r, int frames, const KwInputCapture::Channels& c,
                            int64_t bound, int32_t& index, int32_t& capturing)
    {
        if (capturing == 0)
            return;
        for (int i = 0; i < frames; ++i)
        {
            if (index < 0 || static_cast<uint64_t>(index) >= c.frames)
            {
                capturing = 0;
                break;
            }
            c.left[index] = l[i];
            c.right[index] = r[i];
            if (++index >= bound)
            {
                capturing = 0;
                break;
            }
        }
    };
    // This reference unroll copies from pos to the end and then from 0 up to pos, oldest first. A
    // position outside the ring counts as 0, and a length of 0 writes nothing.
    auto unrollByFrame = [](const float* ringL, const float* ringR, int64_t length, int64_t pos, float* l, float* r)
    {
        if (pos < 0 || pos >= length)
            pos = 0;
        int64_t out = 0;
        for (int64_t i = pos; i < length; ++i, ++out)
        {
            l[out] = ringL[i];
            r[out] = ringR[i];
        }
        for (int64_t i = 0; i < pos; ++i, ++out)
        {
            l[out] = ringL[i];
            r[out] = ringR[i];
        }
    };
    const auto inL = numbered(40, 1.0f);
    const auto inR = numbered(40, 101.0f);
    int cases = 0;
    // Length 0, pos -1 and pos equal to the length cover the empty ring and the position reset.
    for (int64_t length : {0, 1, 2, 5, 12})
        for (int64_t pos : {-1, 0, 1, 4, 11, 12})
        {
            // The 16-frame outputs start at -1, so frames beyond the length must also match,
            // untouched.
            std::vector<float> a(16, -1.0f), b(16, -1.0f), c(16, -1.0f), d(16, -1.0f);
            KwInputCapture::unrollRing(inL.data(), inR.data(), length, pos, a.data(), b.data());
            unrollByFrame(inL.data(), inR.data(), length, pos, c.data(), d.data());
            ASSERT_EQ(a, c) << "length " << length << " pos " << pos;
            ASSERT_EQ(b, d) << "length " << length << " pos " << pos;
            ++cases;
        }
    // 29 frames exceed every ring length here, so the ring wraps more than once within a single
    // block.
    for (int frames : {0, 1, 3, 7, 12, 13, 29})
    {
        for (int64_t length : {1, 2, 5, 12})
            for (int64_t pos : {-1, 0, 1, 4, 11, 12})
            {
                Rings a(1, static_cast<size_t>(length)), b(1, static_cast<size_t>(length));
                const int64_t pa = KwInputCapture::writeRing(inL.data(), inR.data(), frames, a.historyL.data(),
                                                             a.historyR.data(), length, pos);
                const int64_t pb =
                    ringByFrame(inL.data(), inR.data(), frames, b.historyL.data(), b.historyR.data(), length, pos);
                ASSERT_EQ(pa, pb) << "frames " << frames << " length " << length << " pos " << pos;
                ASSERT_EQ(a.historyL, b.historyL) << "frames " << frames << " length " << length << " pos " << pos;
                ASSERT_EQ(a.historyR, b.historyR) << "frames " << frames << " length " << length << " pos " << pos;
                ++cases;
            }
        // Cover a zero-size buffer, a negative index, an index past the buffer, and bounds that
        // are negative, zero, inside the buffer and past it, both capturing and not.
        for (size_t size : {0, 1, 6, 10})
            for (int32_t index : {-2, 0, 3, 5, 9, 10})
                for (int64_t bound : {-1, 0, 4, 6, 10, 30})
                    for (int32_t capturing : {0, 1})
                    {
                        Rings a(size, 1), b(size, 1);
                        int32_t ia = index, ib = index, ca = capturing, cb = capturing;
                        KwInputCapture::append(inL.data(), inR.data(), frames, a.capture(), bound, ia, ca);
                        appendByFrame(inL.data(), inR.data(), frames, b.capture(), bound, ib, cb);
                        ASSERT_EQ(ia, ib)
                            << "frames " << frames << " size " << size << " index " << index << " bound " << bound;
                        ASSERT_EQ(ca, cb)
                            << "frames " << frames << " size " << size << " index " << index << " bound " << bound;
                        ASSERT_EQ(a.captureL, b.captureL) << "frames " << frames << " index " << index;
                        ASSERT_EQ(a.captureR, b.captureR) << "frames " << frames << " index " << index;
                        ++cases;
                    }
    }
    // 30 unroll cases, plus 7 block lengths times (24 ring cases + 288 append cases): 30 + 7 x 312
    // = 2214.
    EXPECT_EQ(cases, 5 * 6 + 7 * (4 * 6 + 4 * 6 * 6 * 2));
}

// Ring frames from ringEnd on and line frames from lineEnd on hold zeros: the sparse unroll leaves the lines as the
// full one does, and every line frame from the end it returns still holds zero.
TEST(KwInputCapture, WrittenRingUnrollMatchesTheFullUnroll)
{
    constexpr size_t kLine = 16;
    int cases = 0;
    for (int64_t length : {0, 1, 5, 12})
        for (int64_t pos : {-1, 0, 3, 11, 12})
            for (int64_t ringEnd : {0, 2, 5, 12, 20})
                for (int64_t lineEnd : {0, 3, 12, 16, 30})
                {
                    std::vector<float> ringL(kLine, 0.0f), ringR(kLine, 0.0f);
                    // Ring frames below ringEnd are nonzero, and those from ringEnd on are zero;
                    // line frames below lineEnd are filled the same way.
                    for (int64_t i = 0; i < ringEnd && i < static_cast<int64_t>(kLine); ++i)
                    {
                        ringL[static_cast<size_t>(i)] = 1.0f + static_cast<float>(i);
                        ringR[static_cast<size_t>(i)] = -1.0f - static_cast<float>(i);
                    }
                    std::vector<float> lineL(kLine, 0.0f), lineR(kLine, 0.0f);
                    for (int64_t i = 0; i < lineEnd && i < static_cast<int64_t>(kLine); ++i)
                        lineL[static_cast<size_t>(i)] = lineR[static_cast<size_t>(i)] = 50.0f + static_cast<float>(i);
                    // The full unroll runs on copies and serves as the reference.
                    std::vector<float> fullL = lineL, fullR = lineR;
                    KwInputCapture::unrollRing(ringL.data(), ringR.data(), length, pos, fullL.data(), fullR.data());
                    // Given where the zeros begin in the ring and in the line, the sparse unroll
                    // returns an end from which every line frame is zero.
                    const int64_t end = KwInputCapture::unrollWrittenRing(ringL.data(), ringR.data(), length, pos,
                                                                          ringEnd, lineL.data(), lineR.data(), lineEnd);
                    const std::string where = "length " + std::to_string(length) + " pos " + std::to_string(pos) +
                                              " ring end " + std::to_string(ringEnd) + " line end " +
                                              std::to_string(lineEnd);
                    ASSERT_EQ(lineL, fullL) << where;
                    ASSERT_EQ(lineR, fullR) << where;
                    // A negative end is checked from frame 0.
                    for (int64_t i = end < 0 ? 0 : end; i < static_cast<int64_t>(kLine); ++i)
                        ASSERT_EQ(lineL[static_cast<size_t>(i)], 0.0f) << where << " frame " << i;
                    ++cases;
                }
    // 4 lengths x 5 positions x 5 ring ends x 5 line ends = 500.
    EXPECT_EQ(cases, 500);
}

// Blocks of every size written one after another into a zeroed ring: frames from the end the writes report hold
// zeros, and the end reaches the ring's length once the ring has wrapped.
TEST(KwInputCapture, RingWrittenEndCoversEveryWrittenFrame)
{
    const auto inL = numbered(40, 1.0f);
    const auto inR = numbered(40, 101.0f);
    for (int64_t length : {1, 5, 12})
        for (int64_t start : {-1, 0, 4})
        {
            Rings rings(1, 16);
            std::fill(rings.historyL.begin(), rings.historyL.end(), 0.0f);
            std::fill(rings.historyR.begin(), rings.historyR.end(), 0.0f);
            int64_t pos = start;
            int64_t end = 0;
            // The block lengths add up to 26, more than any ring length used, so each ring has
            // wrapped by the last block.
            for (int frames : {0, 1, 3, 7, 13, 2})
            {
                // The end is advanced from the position before the write, so it covers the frames
                // this write is about to store.
                end = KwInputCapture::ringWrittenEnd(end, length, pos, frames);
                pos = KwInputCapture::writeRing(inL.data(), inR.data(), frames, rings.historyL.data(),
                                                rings.historyR.data(), length, pos);
                // Every frame of the 16-frame buffer from the reported end on, including those
                // past the ring length, must still be zero.
                for (int64_t i = end; i < 16; ++i)
                    ASSERT_EQ(rings.historyL[static_cast<size_t>(i)], 0.0f)
                        << "length " << length << " start " << start << " frames " << frames << " frame " << i;
            }
            // Once the ring has wrapped, the written end equals the ring length.
            EXPECT_EQ(end, length) << "length " << length << " start " << start;
        }
}

} // namespace KW_TEST_FILE_ID
