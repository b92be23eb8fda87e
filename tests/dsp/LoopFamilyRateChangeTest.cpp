#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwLevelDelay.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"
#include "framework/dsp/KwTapeFingerX.h"
#include "tests/dsp/LaneEffectTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

namespace KW_TEST_FILE_ID
{

namespace
{
struct Family
{
    const char* name;
    std::function<KwEffect*(KwSystemInfo*)> make;
    int gate;
    std::vector<float> sizes; // values the lane sends while playing, longest last
};

const Family kFamily[] = {
    {"XLoop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(182, i, nullptr); }, 4, {0.0f, 0.6f, 1.0f}},
    {"Loop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX(176, i, nullptr); }, 4, {0.0f, 0.6f, 1.0f}},
    {"ScratchLoop",
     [](KwSystemInfo* i) -> KwEffect* { return new KwScratchLooper(184, i, nullptr); },
     5,
     {0.0f, 0.6f, 1.0f}},
    {"Reverse", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX(181, i, nullptr); }, 3, {0.0f, 0.6f, 1.0f}},
    {"Stretch",
     [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(177, i, nullptr); },
     3,
     {0.0f, 0.5f, 1.0f}},
};
} // namespace

// Sample-rate and tempo changes in the middle of playback, from the slowest and largest buffers to the fastest
// and smallest and back, with the longest sizes playing: every read and write stays inside (the sanitizer build
// checks), the output stays finite and nothing in processing allocates.
TEST(LoopFamilyRateChange, PlaybackSurvivesRateAndTempoJumps)
{
    struct Step
    {
        float rate;
        double tempo;
    };
    const Step steps[] = {{44100.0f, 120.0}, {196000.0f, 45.0}, {11050.0f, 499.0}, {96000.0f, 90.0},
                          {11050.0f, 45.0},  {48000.0f, 499.0}, {88200.0f, 60.0}};
    for (const Family& f : kFamily)
    {
        LaneContext ctx;
        std::unique_ptr<KwEffect> e(f.make(&ctx.info));
        e->clear();
        e->prepare();
        e->activate();
        e->setParameter(2, 1.0f);
        int zone = 0;
        for (const Step& st : steps)
        {
            if (st.rate != ctx.info.sampleRate)
            {
                ctx.info.setSampleRate(st.rate);
                e->prepare();
            }
            ctx.info.setTempo(st.tempo);
            e->tempoChanged();
            Stereo s = Stereo::sine(static_cast<int>(st.rate * 0.4f), 0.0021f);
            const int frames = s.frames();
            for (int at = 0; at < frames; at += 64 * 50)
            {
                const float size = f.sizes[static_cast<size_t>(zone) % f.sizes.size()];
                e->setParameter(0, size);
                e->setParameter(f.gate, (++zone & 1) ? 1.0f : 2.0f);
                e->setMix(1.0f);
                const int end = at + 64 * 50 < frames ? at + 64 * 50 : frames;
                runBlocks(*e, s, at, end);
                // The tempo moves again in the middle of a zone, as a host ramp would.
                ctx.info.setTempo(st.tempo * (zone % 3 == 0 ? 1.07 : 0.93));
                e->tempoChanged();
            }
            ASSERT_TRUE(allFinite(s)) << f.name << " at " << st.rate << " Hz, " << st.tempo << " bpm";
        }
    }
}

// A closed lane (gate at 0) or a zero mix leaves every sample exactly as it came in.
TEST(LoopFamilyRateChange, ClosedLaneOrZeroMixLeavesTheAudioUntouched)
{
    for (const Family& f : kFamily)
    {
        for (bool open : {false, true})
        {
            LaneContext ctx(48000.0f, 120.0);
            std::unique_ptr<KwEffect> e(f.make(&ctx.info));
            e->setParameter(f.gate, 1.0f);
            e->setMix(1.0f);
            Stereo warm = Stereo::sine(64 * 40, 0.013f);
            runBlocks(*e, warm, 0, warm.frames()); // something captured and playing
            if (open)
            {
                e->setMix(0.0f);
                Stereo ramp = Stereo::sine(64 * 4, 0.013f);
                runBlocks(*e, ramp, 0, ramp.frames()); // the mix glides to 0 over a tick
            }
            else
            {
                e->setParameter(f.gate, 0.0f);
            }
            Stereo s = Stereo::sine(64 * 100, 0.0077f);
            const Stereo in = s;
            runBlocks(*e, s, 0, s.frames());
            EXPECT_EQ(0, std::memcmp(s.left.data(), in.left.data(), in.left.size() * sizeof(float)))
                << f.name << (open ? " at mix 0" : " closed");
            EXPECT_EQ(0, std::memcmp(s.right.data(), in.right.data(), in.right.size() * sizeof(float)))
                << f.name << (open ? " at mix 0" : " closed");
        }
    }
}

// The buffers follow the rate both ways: after a rate drop an effect holds what a fresh one at that rate holds (a
// bar or so at the slowest tempo), not what the higher rate needed, and a later tempo change allocates nothing.
TEST(LoopFamilyRateChange, BuffersFollowTheRateDown)
{
    std::vector<Family> rows(std::begin(kFamily), std::end(kFamily));
    rows.push_back(
        {"TapeStop", [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(180, i, nullptr); }, 2, {}});
    rows.push_back({"Delay", [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(189, i); }, -1, {}});
    auto registeredBytes = [](const KwStateBufferList& list)
    {
        std::uint64_t bytes = 0;
        for (const KwStateBufferRecord& r : list)
            bytes += r.bytes;
        return bytes;
    };
    for (const Family& f : rows)
    {
        // The engine's set-up: the effect prepared at the rate, the slowest tempo visited.
        auto setUp = [](LaneContext& ctx, KwEffect& e)
        {
            e.prepare();
            ctx.info.setTempo(45.0);
            e.tempoChanged();
            ctx.info.setTempo(120.0);
            e.tempoChanged();
        };
        LaneContext fresh(44100.0f);
        std::unique_ptr<KwEffect> reference(f.make(&fresh.info));
        setUp(fresh, *reference);

        LaneContext moved(196000.0f);
        std::unique_ptr<KwEffect> e(f.make(&moved.info));
        setUp(moved, *e);
        const std::uint64_t high = registeredBytes(moved.list);
        moved.info.setSampleRate(44100.0f);
        setUp(moved, *e);
        EXPECT_LT(registeredBytes(moved.list) * 4, high) << f.name;
        EXPECT_EQ(registeredBytes(moved.list), registeredBytes(fresh.list)) << f.name;
        KwAllocationGuard guard;
        for (double tempo : {45.0, 499.0, 90.0})
        {
            moved.info.setTempo(tempo);
            e->tempoChanged();
        }
        EXPECT_EQ(guard.count(), 0u) << f.name;
    }
}

} // namespace KW_TEST_FILE_ID
