// The mix stage with setMix on another thread than process: values cross only through atomics, and once the
// setter is done the stage settles on the last value it gave.
#include "framework/dsp/library/shared/KwCrossfadeMixer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwCrossfadeMixerThreads, TheLastValueGivenFromAnotherThreadIsTheOneThatStays)
{
    KwCrossfadeMixer mixer;
    mixer.init(1.0f);
    std::atomic<bool> setterDone{false};
    std::atomic<int> runsSeen{0};

    std::thread setter(
        [&]
        {
            for (int k = 0; k < 400; ++k)
            {
                // Interleave with the runs: wait until the audio side has made progress (an event, not a time).
                const int seen = runsSeen.load();
                mixer.setMix(static_cast<float>(k % 10) / 10.0f);
                while (runsSeen.load() == seen && k % 7 == 0)
                    std::this_thread::yield();
            }
            mixer.setMix(0.25f);
            setterDone.store(true);
        });

    std::vector<float> dl(64), dr(64), wl(64), wr(64);
    auto run = [&]
    {
        std::fill(dl.begin(), dl.end(), 1.0f);
        std::fill(dr.begin(), dr.end(), 1.0f);
        std::fill(wl.begin(), wl.end(), 0.0f);
        std::fill(wr.begin(), wr.end(), 0.0f);
        mixer.process(dl.data(), dr.data(), wl.data(), wr.data(), 64);
        runsSeen.fetch_add(1);
    };
    while (!setterDone.load())
    {
        run();
        std::this_thread::yield();
    }
    setter.join();
    // Two runs apply anything still waiting and finish its 32-frame ramp; a third shows the settled gains.
    run();
    run();
    run();
    EXPECT_EQ(mixer.rampFrames(), 0u);
    EXPECT_EQ(mixer.pending(), -1.0f);
    EXPECT_FLOAT_EQ(mixer.currentGain(0), 0.75f);
    EXPECT_FLOAT_EQ(mixer.currentGain(3), 0.25f);
    for (float x : dl)
        EXPECT_FLOAT_EQ(x, 0.75f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
