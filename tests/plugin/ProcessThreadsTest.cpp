#include "tests/plugin/ProcessFixture.h"

#include "tests/common/KwWaitFor.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace KW_TEST_FILE_ID
{

// A writer that holds the engine may change anything the block process reads: lane knobs, knob-table
// selections and smoothing, switches, tempo. The audio thread meanwhile runs full blocks with every lane open.
TEST(ProcessThreads, HeldWritersAndTheRunningChain)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->laneSwitches().rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    for (int lane = 0; lane < kLaneCount; ++lane)
        addZone(*c, lane, 0, 31);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio(
        [&]
        {
            float left[97], right[97];
            float* io[2] = {left, right};
            int phase = 0;
            while (!stop.load())
            {
                for (int i = 0; i < 97; ++i, ++phase)
                    left[i] = right[i] = 0.3f * std::sin(0.05f * static_cast<float>(phase % 5000));
                c->processReplacing(io, io, 97);
                for (int i = 0; i < 97; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    {
                        bad.fetch_add(1);
                        break;
                    }
                blocks.fetch_add(1);
            }
        });
    // Every wait below is for the audio thread to have run, however long it takes to get its turn.
    constexpr int kHoldBoundMs = static_cast<int>(kEventBound.count()) * 1000;
    bool ran = waitFor([&] { return blocks.load() >= 4; });
    EXPECT_TRUE(ran) << "the audio thread never ran";

    for (int round = 0; ran && round < 40; ++round)
    {
        if (!c->holdAudio(kHoldBoundMs))
        {
            ADD_FAILURE() << "the audio thread never left its block, round " << round;
            break;
        }
        const float v = 0.025f * static_cast<float>(round);
        for (int index = 2; index <= 72; ++index)
            c->setParameter(index, v);
        KwKnobTableBlock& t = c->knobTables().block(round % kLaneCount);
        t.side[0].targetSelectInt = 1 + round % 4;
        t.side[0].smoothMs.store(10.0f * static_cast<float>(round % 3));
        c->setParameter(kParamSwing, v);
        c->releaseAudio();
        const int seen = blocks.load();
        ran = waitFor([&] { return blocks.load() >= seen + 2; });
        EXPECT_TRUE(ran) << "the audio thread stopped running, round " << round;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(internals(c).audioHandOver.inProcessFlag.load(), 0);
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
}

} // namespace KW_TEST_FILE_ID
