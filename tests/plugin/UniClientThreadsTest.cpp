#include "plugin/KwUniClient.h"

#include "framework/data/KwCopyHelper.h"
#include "tests/common/KwWaitFor.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}
} // namespace

// The host's thread changes the rate and suspends while the audio thread keeps processing: every change gets
// the engine held, and no block sees the hold half raised. A rate change whose hold ran out of its bound (the
// audio thread had no turn meanwhile) changes nothing and is made again.
TEST(UniClientThreads, RateChangesHoldTheRunningAudioThread)
{
    auto c = std::make_unique<KwUniClient>(silentHost, 0, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> brokenBlocks{0};
    std::thread audio(
        [&]
        {
            float left[64], right[64];
            float* io[2] = {left, right};
            while (!stop.load())
            {
                for (int i = 0; i < 64; ++i)
                    left[i] = right[i] = 1.0f;
                c->processReplacing(io, io, 64);
                for (int i = 0; i < 64; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    {
                        brokenBlocks.fetch_add(1);
                        break;
                    }
                blocks.fetch_add(1);
            }
        });
    const bool ran = waitFor([&] { return blocks.load() > 0; });
    EXPECT_TRUE(ran) << "the audio thread never ran";

    constexpr int kHoldBoundMs = static_cast<int>(kEventBound.count()) * 1000;
    const float rates[] = {48000.0f, 96000.0f, 44100.0f, 22050.0f};
    for (int round = 0; ran && round < 12; ++round)
    {
        const float rate = rates[round % 4];
        EXPECT_TRUE(waitFor(
            [&]
            {
                c->setSampleRate(rate);
                return c->systemInfo().sampleRate == rate;
            }))
            << "the rate change never got the engine held, round " << round;
        EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
        c->suspend();
        // Parameter values are plain floats that the next tick picks up; here they change inside a hold so that
        // only the handshake is under test.
        if (!c->holdAudio(kHoldBoundMs))
        {
            ADD_FAILURE() << "the audio thread never left its block, round " << round;
            break;
        }
        c->setParameter(kParamSwing, 0.1f * static_cast<float>(round % 10));
        c->releaseAudio();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(brokenBlocks.load(), 0);
    EXPECT_EQ(internals(c).audioHandOver.inProcessFlag.load(), 0);
}

namespace
{
// The global copy (431) and paste (432) buttons act when released.
void pressButton(KwUniClient& c, int index)
{
    c.setParameter(index, 1.0f);
    c.setParameter(index, 0.0f);
}

std::vector<std::pair<int32_t, int32_t>> laneRanges(KwUniClient& c, int lane)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    KwZoneHandlerContainer* steps = c.laneSteps(lane);
    for (int32_t i = 0; i < steps->zoneCount(); ++i)
        if (KwZone* zone = steps->zoneByIndex(i))
            out.emplace_back(zone->getStart(), zone->getEnd());
    return out;
}
} // namespace

// Two instances on two host threads copy and paste their lanes through the process-wide clipboard at once: the
// paste of one reads the copy that the other replaces. Each lane keeps its own copy, so every lane ends with what
// one of the two instances had in that lane.
TEST(UniClientThreads, CopyAndPasteButtonsOfTwoInstancesShareTheClipboard)
{
    auto a = std::make_unique<KwUniClient>(silentHost, 0, 0);
    auto b = std::make_unique<KwUniClient>(silentHost, 0, 0);
    KwZoneHandlerContainer* last = a->laneSteps(kLaneCount - 1);
    KwZone* zone = last->createZone(0);
    zone->setRange(3, 5);
    ASSERT_TRUE(last->addZone(zone));
    const std::vector<std::pair<int32_t, int32_t>> pattern = {{3, 5}};

    // Each thread goes on pressing until both have pressed enough, so that the presses of each run while the
    // other's do.
    constexpr int kPresses = 20;
    std::atomic<int> copies{0};
    std::atomic<int> pastes{0};
    std::atomic<bool> timedOut{false};
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    auto pressUntilBothAreDone = [&](KwUniClient& c, std::atomic<int>& presses, bool pasting)
    {
        for (int i = 0; copies.load() < kPresses || pastes.load() < kPresses; ++i)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                timedOut.store(true);
                return;
            }
            // The pasting instance copies now and then too: its own copy then replaces the other's.
            pressButton(c, pasting && i % 3 != 2 ? 432 : 431);
            presses.fetch_add(1);
        }
    };
    std::thread copier(pressUntilBothAreDone, std::ref(*a), std::ref(copies), false);
    pressUntilBothAreDone(*b, pastes, true);
    copier.join();
    EXPECT_FALSE(timedOut.load()) << "copies " << copies.load() << ", pastes " << pastes.load();
    for (int lane = 0; lane + 1 < kLaneCount; ++lane)
        EXPECT_TRUE(laneRanges(*b, lane).empty()) << lane;
    const auto ranges = laneRanges(*b, kLaneCount - 1);
    EXPECT_TRUE(ranges.empty() || ranges == pattern);

    // Once both are done, a copy of the first and a paste into the second hand over the last lane; the copy
    // outlives the instance it came from.
    pressButton(*a, 431);
    a.reset();
    pressButton(*b, 432);
    EXPECT_EQ(laneRanges(*b, kLaneCount - 1), pattern);
    EXPECT_TRUE(laneRanges(*b, 0).empty());
    patternCopyList.clear();
}

} // namespace KW_TEST_FILE_ID
