#include "tests/plugin/ProcessFixture.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr int kStepsPerBeat = 4;

// A playing instance in clock mode, 4 steps per beat, no swing, at the given rate.
std::unique_ptr<KwUniClient> makeClient(float rate, bool withZones)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(rate);
    c->laneSwitches().rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    c->transport().setStepsPerBeat(static_cast<float>(kStepsPerBeat));
    c->deriveStepTiming();
    c->setParameter(kParamSwing, 0.0f);
    setLoopRange(*c, 0, 15);
    if (withZones)
    {
        addZone(*c, kLaneReverse, 4, 5);
        addZone(*c, kLaneFilter, 6, 7);
        addZone(*c, kLaneCrush, 8, 9);
        addZone(*c, kLaneDelay, 10, 11);
    }
    return c;
}

struct Played
{
    std::vector<float> left, right;
    std::size_t allocations = 0;
};

// Plays a two-tone test signal through the instance in host blocks of `block` frames.
Played play(KwUniClient& c, int frames, int block)
{
    hostPlays(0.0);
    Played r;
    r.left.resize(static_cast<std::size_t>(frames));
    r.right.resize(static_cast<std::size_t>(frames));
    const float rate = c.systemInfo().sampleRate;
    for (int i = 0; i < frames; ++i)
    {
        r.left[i] = 0.5f * std::sin(6.2831853f * 220.0f * static_cast<float>(i) / rate);
        r.right[i] = 0.4f * std::sin(6.2831853f * 330.0f * static_cast<float>(i) / rate);
    }
    for (int done = 0; done < frames; done += block)
    {
        const int n = frames - done < block ? frames - done : block;
        float* io[2] = {r.left.data() + done, r.right.data() + done};
        {
            KwAllocationGuard guard;
            c.processReplacing(io, io, n);
            r.allocations += guard.count();
        }
        hostTime.ppqPos += static_cast<double>(n) / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
    return r;
}

// First frame of a step at this rate (120 bpm, 4 steps per beat), to the tick the step clock sees it.
int stepFrame(float rate, int step)
{
    const double samplesPerStep = rate * 0.5 / kStepsPerBeat;
    const double frame = step * samplesPerStep;
    return static_cast<int>(std::ceil(frame / 64.0)) * 64;
}
} // namespace

TEST(FullChain, OpenLanesChangeTheOutputExactlyWhereTheyOpen)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        // Four beats: steps 0..15, so that the last zone's echo falls inside the render.
        const int frames = static_cast<int>(rate * 2.0f);
        for (int block : {1, 64, 333, 4096})
        {
            auto open = makeClient(rate, true);
            auto closed = makeClient(rate, false);
            const Played a = play(*open, frames, block);
            const Played b = play(*closed, frames, block);
            EXPECT_EQ(a.allocations, 0u) << rate << " " << block;
            EXPECT_EQ(b.allocations, 0u) << rate << " " << block;
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i])) << rate << " " << block << " " << i;

            // Before the first zone the two instances are bit for bit alike; inside each zone they differ.
            const int firstOpen = stepFrame(rate, 4);
            EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), sizeof(float) * firstOpen), 0) << rate << " " << block;
            EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), sizeof(float) * firstOpen), 0)
                << rate << " " << block;
            for (int zoneStep : {4, 6, 8, 10})
            {
                // A delay is heard only once its first echo arrives, so each zone is judged over itself and
                // the two steps after it.
                const int from = stepFrame(rate, zoneStep);
                const int zoneEnd = stepFrame(rate, zoneStep + 2);
                const int to = std::min(frames, stepFrame(rate, zoneStep + 4));
                int differing = 0;
                for (int i = from; i < to; ++i)
                    differing += a.left[i] != b.left[i];
                EXPECT_GT(differing, (zoneEnd - from) / 8) << rate << " " << block << " step " << zoneStep;
            }
        }
    }
}

TEST(FullChain, SameInputAndStateGiveTheSameOutput)
{
    for (int block : {64, 333})
    {
        auto first = makeClient(48000.0f, true);
        auto second = makeClient(48000.0f, true);
        const Played a = play(*first, 48000, block);
        const Played b = play(*second, 48000, block);
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), sizeof(float) * a.left.size()), 0) << block;
        EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), sizeof(float) * a.right.size()), 0) << block;
    }
}

TEST(FullChain, TempoChangesAndEveryLaneOpen)
{
    auto c = makeClient(48000.0f, false);
    for (int lane = 0; lane < kLaneCount; ++lane)
        addZone(*c, lane, 0, 31);
    setLoopRange(*c, 0, 31);
    Played r = play(*c, 48000, 64);
    EXPECT_EQ(r.allocations, 0u);
    for (float v : r.left)
        ASSERT_TRUE(std::isfinite(v));

    // Every tempo the host may report: each change is told to every effect at the next tick. The loop buffers
    // were sized for the slowest tempo the transport accepts (at construction and at the rate change), so no
    // change grows them on the audio thread.
    std::size_t allocations = 0;
    for (double tempo : {200.0, 90.0, 45.0, 120.0, 30.0, 499.0})
    {
        hostPlays(4.0, tempo);
        std::vector<float> left(64, 0.1f), right(64, 0.1f);
        float* io[2] = {left.data(), right.data()};
        KwAllocationGuard guard;
        c->processReplacing(io, io, 64);
        allocations += guard.count();
        EXPECT_EQ(c->systemInfo().tempo, tempo < 45.0 ? 45.0 : tempo);
        for (float v : left)
            ASSERT_TRUE(std::isfinite(v)) << tempo;
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace KW_TEST_FILE_ID
