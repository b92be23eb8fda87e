#include "tests/plugin/ProcessFixture.h"
#include "tests/plugin/StateTestSupport.h"

#include "tests/common/KwWaitFor.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <atomic>
#include <thread>

namespace KW_TEST_FILE_ID
{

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
        EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0) << round;
    }
    const int seen = blocks.load();
    EXPECT_TRUE(waitFor([&] { return blocks.load() >= seen + 3; })) << "the audio thread stopped running";
    stop.store(true);
    audio.join();

    Words copy = changed;
    c->setChunk(copy.data(), static_cast<VstInt32>(copy.size() * 4), false);
    EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(changed));
}

// The host saves while the audio thread plays stepping knob tables with glides and swing: the saves read the
// play state beside it, and the last of them loads into a second instance.
TEST(StateThreads, SavesReadThePlayStateBesideTheAudioThread)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(44100.0f);
    c->setParameter(kParamRstMidi, 0.0f);
    c->setParameter(kParamSwing, 0.6f);
    for (int index = kParamFirstSmoothing; index < kParamFirstSmoothing + 2 * kLaneCount; ++index)
        c->setParameter(index, 0.02f);
    for (KwKnobTableBlock& t : c->knobTables())
        for (KwKnobTableSide& side : t.side)
            side.table->randomize();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            float left[64], right[64];
            float* io[2] = {left, right};
            while (!stop.load())
            {
                std::fill(left, left + 64, 0.1f);
                std::fill(right, right + 64, 0.1f);
                c->processReplacing(io, io, 64);
                hostTime.ppqPos += 64.0 / static_cast<double>(c->systemInfo().samplesPerBeat);
                blocks.fetch_add(1);
            }
        });
    int saves = 0;
    Words last;
    const bool overlapped = waitFor(
        [&]
        {
            void* data = nullptr;
            const VstInt32 bytes = c->getChunk(&data, false);
            if (bytes > 0 && data != nullptr)
                last.assign(static_cast<const uint32_t*>(data), static_cast<const uint32_t*>(data) + bytes / 4);
            ++saves;
            return saves >= 30 && blocks.load() >= 30;
        });
    stop.store(true);
    audio.join();
    EXPECT_TRUE(overlapped) << "saves " << saves << ", blocks " << blocks.load();

    auto b = makeClient();
    b->setChunk(last.data(), static_cast<VstInt32>(last.size() * 4), false);
    EXPECT_EQ(b->lastHostChunkVerdict(), 1);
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
    EXPECT_EQ(c->presetLoadingFlag().load(), 0);
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
}

// The host saves, and keeps handing back a state it refused, while programs load on the loader's thread: a load
// makes the kept chunk stale, and only the host's own calls let go of its memory, so the bytes a save hands out
// stay readable until the host's next call.
TEST(StateThreads, HostSavesWhileProgramsLoad)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words good = stateWords(*source);
    Words newer = good;
    newer[7] = 12;
    newer[8] = 999;
    auto c = makeClient();

    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::atomic<int> saves{0};
    // One load per save, started as the host asks for the save, so that the two run side by side.
    std::thread loader(
        [&]
        {
            int seen = 0;
            while (!stop.load())
            {
                if (saves.load() == seen)
                {
                    std::this_thread::yield();
                    continue;
                }
                seen = saves.load();
                if (readWords(*c, good, 0, false))
                    loads.fetch_add(1);
            }
        });
    uint64_t sum = 0;
    const bool overlapped = waitFor(
        [&]
        {
            Words copy = newer;
            c->setChunk(copy.data(), static_cast<VstInt32>(copy.size() * 4), false);
            void* data = nullptr;
            saves.fetch_add(1);
            const VstInt32 bytes = c->getChunk(&data, false);
            const auto* words = static_cast<const uint32_t*>(data);
            for (VstInt32 i = 0; i < bytes / 4; ++i)
                sum += words[i];
            return saves.load() >= 50 && loads.load() >= 50;
        });
    stop.store(true);
    loader.join();
    EXPECT_TRUE(overlapped) << "saves " << saves.load() << ", loads " << loads.load();
    EXPECT_NE(sum, 0u);

    // A load after the last refusal: the next save hands out the instance's own words.
    ASSERT_TRUE(readWords(*c, good, 0, false));
    void* data = nullptr;
    const VstInt32 bytes = c->getChunk(&data, false);
    EXPECT_EQ(Words(static_cast<uint32_t*>(data), static_cast<uint32_t*>(data) + bytes / 4), hostStateWords(*c));
}

} // namespace KW_TEST_FILE_ID
