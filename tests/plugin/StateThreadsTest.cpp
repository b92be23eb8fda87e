#include "tests/plugin/StateTestSupport.h"

#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace statetest;

// The host's thread restores states while the audio thread keeps processing: every read holds the audio thread
// within its bound, applies whole, and lets it go again.
TEST(StateThreads, ReadsHoldTheRunningAudioThread)
{
    auto source = makeClient();
    const Words fresh = stateWords(*source);
    changeEverything(*source);
    const Words changed = stateWords(*source);

    auto c = makeClient();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            float left[64], right[64];
            float* io[2] = {left, right};
            while (!stop.load())
            {
                c->processReplacing(io, io, 64);
                blocks.fetch_add(1);
            }
        });
    EXPECT_TRUE(waitFor([&] { return blocks.load() > 0; })) << "the audio thread never ran";

    // While audio runs, the ticks after a read may already move knobs that the loaded tables drive, and a save
    // does not hold the audio thread; so each round only checks that the read let go of the audio thread, and
    // the exact words are compared once the audio thread has stopped.
    for (int round = 0; round < 6; ++round)
    {
        const Words& words = (round & 1) ? fresh : changed;
        Words copy = words;
        c->setChunk(copy.data(), static_cast<VstInt32>(copy.size() * 4), false);
        EXPECT_EQ(c->audioHoldFlag.load(), 0) << round;
    }
    const int seen = blocks.load();
    EXPECT_TRUE(waitFor([&] { return blocks.load() >= seen + 3; })) << "the audio thread stopped running";
    stop.store(true);
    audio.join();

    Words copy = changed;
    c->setChunk(copy.data(), static_cast<VstInt32>(copy.size() * 4), false);
    EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(changed));
}

// Two reads started together: the one that comes second does nothing, and the state is one of the two whole.
TEST(StateThreads, ConcurrentReadsExcludeEachOther)
{
    auto source = makeClient();
    const Words fresh = stateWords(*source);
    changeEverything(*source);
    const Words changed = stateWords(*source);
    auto c = makeClient();

    std::atomic<int> applied{0};
    auto reader = [&](const Words& words)
    {
        for (int i = 0; i < 4; ++i)
            if (readWords(*c, words, 0, false))
                applied.fetch_add(1);
    };
    std::thread a(reader, std::cref(fresh));
    std::thread b(reader, std::cref(changed));
    a.join();
    b.join();
    EXPECT_GE(applied.load(), 1);
    // What each chunk leaves when read as a preset (the bank position stays).
    auto expectFresh = makeClient();
    auto expectChanged = makeClient();
    ASSERT_TRUE(readWords(*expectFresh, fresh, 0, false));
    ASSERT_TRUE(readWords(*expectChanged, changed, 0, false));
    const Words now = bodyOf(stateWords(*c));
    EXPECT_TRUE(now == bodyOf(stateWords(*expectFresh)) || now == bodyOf(stateWords(*expectChanged)));
    EXPECT_EQ(c->presetLoadingFlag.load(), 0);
    EXPECT_EQ(c->audioHoldFlag.load(), 0);
}
