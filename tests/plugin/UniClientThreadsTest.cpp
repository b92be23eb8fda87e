#include "plugin/KwUniClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}
} // namespace

// The host's thread changes the rate and suspends while the audio thread keeps processing: every change gets
// the engine held within its bound, and no block sees the hold half raised.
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
    while (blocks.load() == 0)
        std::this_thread::yield();

    const float rates[] = {48000.0f, 96000.0f, 44100.0f, 22050.0f};
    for (int round = 0; round < 12; ++round)
    {
        const float rate = rates[round % 4];
        c->setSampleRate(rate);
        EXPECT_EQ(c->systemInfo.sampleRate, rate);
        EXPECT_EQ(c->audioHoldFlag.load(), 0);
        c->suspend();
        // Parameter values are plain floats that the next tick picks up; here they change inside a hold so that
        // only the handshake is under test.
        ASSERT_TRUE(c->holdAudio());
        c->setParameter(116, 0.1f * static_cast<float>(round % 10));
        c->releaseAudio();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(brokenBlocks.load(), 0);
    EXPECT_EQ(c->inProcessFlag.load(), 0);
}
