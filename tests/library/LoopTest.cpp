// KwLoop: sizes by mode, the trigger's two directions, and the guarded faults (a loop played before "Size", a
// note size without a note table, tempo changes on the audio thread).
#include "framework/dsp/library/lofi/KwLoop.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdio>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct LoopRig : KwDelayRig
{
    // Records then plays each block, as the catalog's owner does.
    void run(KwLoop& loop, std::vector<float>& left, std::vector<float>& right)
    {
        for (std::size_t done = 0; done < left.size(); done += 200)
        {
            const int n = static_cast<int>(std::min<std::size_t>(200, left.size() - done));
            loop.update();
            loop.recordInput(left.data() + done, right.data() + done, n);
            loop.process(left.data() + done, right.data() + done, n);
        }
    }
};

std::vector<float> counting(std::size_t frames, float scale)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = scale * static_cast<float>(k + 1);
    return v;
}

TEST(KwLoop, SizesByMode)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    const std::int32_t n = loop.barFrames();
    ASSERT_EQ(n, 88200);
    struct Case
    {
        int mode;
        float v;
        std::int32_t frames;
    };
    const float spb = 22050.0f;
    const Case cases[] = {
        // Tempo: 1/32 beat at 0, four beats (capped at n - 1) at 1, 3/16 beat at k = 5.
        {KwLoop::kTempo, 0.0f, static_cast<std::int32_t>(spb / 32.0f)},
        {KwLoop::kTempo, 1.0f, n - 1},
        {KwLoop::kTempo, 5.0f / 14.0f, static_cast<std::int32_t>(spb * 3.0f / 16.0f)},
        {KwLoop::kTempo, 10.0f / 14.0f, static_cast<std::int32_t>(spb)},
        // Free: never below 128 frames.
        {KwLoop::kFree, 0.0f, 128},
        {KwLoop::kFree, 1.0f, n - 1},
        {KwLoop::kFree, 0.5f, static_cast<std::int32_t>(0.25f * (n - 2)) + 1},
    };
    for (const Case& k : cases)
    {
        loop.setOption(KwLoop::kOptionSizeMode, k.mode);
        loop.setParameter(0, 0.3f); // away from the case, more than 32 frames
        loop.setParameter(0, k.v);
        EXPECT_EQ(loop.loopFrames(), k.frames) << k.mode << " " << k.v;
    }
    // A change of 32 frames or less is ignored outside note mode.
    loop.setOption(KwLoop::kOptionSizeMode, KwLoop::kFree);
    loop.setParameter(0, 0.5f);
    const std::int32_t before = loop.loopFrames();
    loop.setParameter(0, 0.50005f);
    EXPECT_EQ(loop.loopFrames(), before);
}

TEST(KwLoop, TempoSizeJumpsDeclick)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setOption(KwLoop::kOptionSizeMode, KwLoop::kTempo);
    loop.setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(loop.declickFade(), 1.0f);
    char text[KwEffect::kDisplayTextSize] = "";
    loop.getParameterDisplay(0, 0.5f, text);
    EXPECT_STREQ(text, "1/8 T");
    loop.setOption(KwLoop::kOptionSizeMode, KwLoop::kNote);
    loop.getParameterDisplay(0, 60.0f / 126.0f, text);
    EXPECT_STREQ(text, "C3");
    loop.setOption(KwLoop::kOptionSizeMode, KwLoop::kFree);
    loop.getParameterDisplay(0, 0.25f, text);
    EXPECT_STREQ(text, "25.00");
    loop.getParameterDisplay(1, 0.25f, text);
    EXPECT_STREQ(text, "  -50.00");
}

// Note sizes: the period of the note, from the owner's table or, without one, from the context's note
// frequencies (the first constructor has no table to read).
TEST(KwLoop, NoteSizesWithAndWithoutATable)
{
    LoopRig rig;
    std::vector<float> table(129);
    for (int k = 0; k < 129; ++k)
        table[static_cast<std::size_t>(k)] = 440.0f * std::pow(2.0f, (static_cast<float>(k) - 69.0f) / 12.0f);
    KwLoop withTable(1, table.data(), &rig.info);
    KwLoop without(2, &rig.info);
    for (KwLoop* loop : {&withTable, &without})
    {
        loop->setOption(KwLoop::kOptionSizeMode, KwLoop::kNote);
        // trunc(v x 127 + 1) = 69: A4, 100.2 frames.
        loop->setParameter(0, 68.0f / 127.0f + 1e-4f);
        EXPECT_NEAR(loop->loopFrames(), 100, 1);
        // Note mode takes every change, small ones included.
        loop->setParameter(0, 80.0f / 127.0f + 1e-4f);
        EXPECT_NEAR(loop->loopFrames(), 50, 1);
        // The lowest note's period is longer than the bar: held to n - 1.
        loop->setParameter(0, 0.0f);
        EXPECT_LE(loop->loopFrames(), loop->barFrames() - 1);
        EXPECT_GE(loop->loopFrames(), 1);
    }
}

// "Direction" and "XFade" before any "Size": the loop is empty and must play silence, not 0/0.
TEST(KwLoop, DirectionBeforeSizePlaysNothingInsteadOfNaN)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setMix(1.0f);
    loop.setParameter(1, 0.9f);
    loop.setParameter(2, 0.5f);
    loop.activate();
    std::vector<float> l = counting(1000, 1e-3f), r = l;
    rig.run(loop, l, r);
    for (float x : l)
        ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(loop.playPosition(), 0.0f);
}

// Forward at 0.75: the newly captured input plays at half speed from the trigger on.
TEST(KwLoop, ForwardTriggerPlaysTheCaptureAtHalfSpeed)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setMix(1.0f);
    loop.setParameter(0, 1.0f); // free, n - 1 frames
    loop.setParameter(1, 0.75f);
    loop.setParameter(2, 0.0f);
    loop.activate();
    EXPECT_FLOAT_EQ(loop.playSpeed(), 0.5f);
    EXPECT_TRUE(loop.isCapturing());
    std::vector<float> in = counting(2000, 1.0f), l = in, r = in;
    rig.run(loop, l, r);
    for (std::size_t k = 0; k < 2000; ++k)
        ASSERT_EQ(l[k], in[k / 2]) << k;
}

// Backward at 0.25: the frames before the trigger play backwards at half speed, after the oldest frame at 0.
TEST(KwLoop, BackwardTriggerPlaysTheHistoryBackwards)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setParameter(0, 0.5f);
    loop.setParameter(1, 0.25f);
    loop.setParameter(2, 0.0f);
    std::vector<float> before = counting(5000, 1.0f), bl = before, br = before;
    // Wet gain 0 until the mix is set: the history fills while nothing plays.
    loop.setMix(0.0f);
    rig.run(loop, bl, br);
    EXPECT_EQ(bl, before);
    loop.setMix(1.0f);
    loop.activate();
    // The position runs forwards through loop[], which holds the past newest first.
    EXPECT_FLOAT_EQ(loop.playSpeed(), 0.5f);
    const std::int32_t length = loop.loopFrames();
    std::vector<float> l(400, 0.0f), r(400, 0.0f);
    rig.run(loop, l, r);
    ASSERT_GT(length, 400);
    // Position 0 reads the oldest frame of the history (silence here); then 1, 2, ... frames back, each twice.
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[1], 0.0f);
    for (std::size_t k = 2; k < 400; ++k)
        ASSERT_EQ(l[k], before[before.size() - k / 2]) << k;
}

TEST(KwLoop, DirectionHalfStandsStill)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setParameter(0, 0.5f);
    loop.setParameter(1, 0.5f);
    loop.activate();
    loop.setMix(1.0f);
    std::vector<float> l(600, 0.5f), r(600, 0.5f);
    rig.run(loop, l, r);
    EXPECT_EQ(loop.playSpeed(), 0.0f);
    EXPECT_EQ(loop.playPosition(), 0.0f);
}

// Tempo changes run on the audio thread: they never allocate, keep everything when the bar stays, and end a
// running capture instead of letting it write past a shorter bar.
TEST(KwLoop, TempoChangesNeverAllocate)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setParameter(0, 1.0f);
    loop.setParameter(1, 0.9f);
    loop.activate();
    std::vector<float> l = counting(1000, 1e-4f), r = l;
    rig.run(loop, l, r);
    const std::int32_t length = loop.loopFrames();
    rig.info.setTempo(120.0);
    {
        KwAllocationGuard guard;
        loop.tempoChanged();
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(loop.loopFrames(), length);
    EXPECT_TRUE(loop.isCapturing());
    for (double bpm : {45.0, 499.0, 97.0})
    {
        rig.info.setTempo(bpm);
        KwAllocationGuard guard;
        loop.tempoChanged();
        EXPECT_EQ(guard.count(), 0u) << bpm;
        EXPECT_EQ(loop.barFrames(), static_cast<std::int32_t>(rig.info.samplesPerBeat * 4.0f)) << bpm;
        EXPECT_LT(loop.loopFrames(), loop.barFrames());
        EXPECT_FALSE(loop.isCapturing());
        EXPECT_EQ(loop.status(), KwLoop::kReady);
        std::vector<float> a = counting(3000, 1e-4f), b = a;
        loop.activate();
        rig.run(loop, a, b);
    }
}

// Resident bytes of the process, from /proc/self/statm.
long residentBytes()
{
    long size = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

// A tempo change zeroes the buffers by giving their pages back, not by writing zeros over what was played:
// the memory the rings had taken is released on the spot.
TEST(KwLoop, TempoChangeGivesTheBuffersPagesBack)
{
    LoopRig rig;
    KwLoop loop(1, &rig.info);
    loop.setParameter(0, 1.0f);
    loop.setParameter(1, 0.9f);
    loop.activate();
    // Two bars through the rings and the capture: about 3 MB of pages written.
    std::vector<float> l = counting(static_cast<std::size_t>(loop.barFrames()) * 2, 1e-7f), r = l;
    rig.run(loop, l, r);
    const long before = residentBytes();
    rig.info.setTempo(97.0);
    loop.tempoChanged();
    const long after = residentBytes();
    ASSERT_GT(before, 0);
    EXPECT_LT(after, before - (1l << 20)) << "resident " << before << " -> " << after;
    // The zeroed buffers play silence until something new is captured.
    std::vector<float> a(2000, 0.0f), b = a;
    loop.activate();
    rig.run(loop, a, b);
    for (float x : a)
        ASSERT_EQ(x, 0.0f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
