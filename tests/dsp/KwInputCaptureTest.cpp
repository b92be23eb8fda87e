#include "framework/dsp/KwInputCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Rings
{
    std::vector<float> captureL, captureR, historyL, historyR;
    Rings(size_t capture, size_t history)
        : captureL(capture, -1.0f), captureR(capture, -1.0f), historyL(history, -1.0f), historyR(history, -1.0f)
    {
    }
    KwInputCapture::Channels capture() { return {captureL.data(), captureR.data(), captureL.size()}; }
    KwInputCapture::Channels history() { return {historyL.data(), historyR.data(), historyL.size()}; }
};

std::vector<float> numbered(int frames, float first)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        v.push_back(first + static_cast<float>(i));
    return v;
}
} // namespace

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

TEST(KwInputCapture, ZeroFramesChangeNothingEvenWhileCapturing)
{
    Rings r(20, 10);
    int32_t historyPos = 4, captureIndex = 6, capturing = 1;
    const float in[1] = {9.0f};
    KwInputCapture::recordLooper(in, in, 0, r.capture(), r.history(), 5, historyPos, captureIndex, capturing);
    KwInputCapture::recordStretcher(in, in, 0, r.capture(), r.history(), 10, 5, historyPos, captureIndex, capturing);
    EXPECT_EQ(historyPos, 4);
    EXPECT_EQ(captureIndex, 6);
    EXPECT_EQ(capturing, 1);
    for (float v : r.historyL)
        EXPECT_EQ(v, -1.0f);
}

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
    EXPECT_EQ(historyPos, 8); // the history still took all 8 frames
}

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

// Mended: a capture index left at or past the end of the buffers (the bound moved with a tempo change) ends the
// capture instead of writing outside them; a stretcher block longer than its ring keeps wrapping.
TEST(KwInputCapture, IndexPastTheBuffersAndOverlongBlocksStayInside)
{
    Rings r(8, 5);
    int32_t historyPos = 0, captureIndex = 8, capturing = 1;
    const auto in = numbered(23, 1.0f);
    KwInputCapture::recordLooper(in.data(), in.data(), 3, r.capture(), r.history(), 40, historyPos, captureIndex,
                                 capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(captureIndex, 8);

    captureIndex = 9;
    capturing = 1;
    historyPos = 2;
    KwInputCapture::recordStretcher(in.data(), in.data(), 23, r.capture(), r.history(), 5, 100, historyPos,
                                    captureIndex, capturing);
    EXPECT_EQ(capturing, 0);
    // 23 frames from place 2 of a 5-frame ring: the last five input frames, oldest at the position.
    EXPECT_EQ(historyPos, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.historyL[k], 19.0f + k);
}
