/*
 * Runs the slice sampler with a real audio thread rendering ticks while the test thread triggers
 * slices and reloads samples. It checks that triggers reach the tick, that loads wait for the
 * tick, and that the audio side never allocates or writes a non-finite sample. Each test stops the
 * audio thread by setting stop and joining it, and only then reads its counters.
 */
#include "SliceSamplerTestSupport.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
float half(std::size_t)
{
    return 0.5f;
}

// The audio side: renders ticks until told to stop and every voice has ended; counts allocations and checks
// that every output sample is finite.
struct AudioThread
{
    // The thread starts in the constructor. Because thread is declared last, sampler and the
    // counters are already set up when run begins.
    explicit AudioThread(KwSliceSampler& s) : sampler(s), thread([this] { run(); }) {}

    void run()
    {
        KwAllocationGuard guard;
        // Rendering goes on after stop is set until no voice is active, so every voice that
        // started also ends.
        while (!stop.load() || sampler.activeCount != 0)
        {
            sampler.renderTick();
            for (int i = 0; i < 200; ++i)
                if (!std::isfinite(sampler.outLeft[i]) || !std::isfinite(sampler.outRight[i]))
                    badSamples.fetch_add(1);
            ticks.fetch_add(1);
        }
        // allocations is a plain field; the test reads it only after join, which orders this write
        // before the read.
        allocations = guard.count();
    }

    KwSliceSampler& sampler;
    std::atomic<bool> stop{false};
    std::atomic<int> badSamples{0};
    std::atomic<uint64_t> ticks{0};
    std::size_t allocations = 0;
    std::thread thread;
};

TEST(SliceSamplerThreadsTest, TriggersFromAnotherThreadReachTheTick)
{
    KwSystemInfo info;
    KwSliceSampler sampler(&info, 1, 1);
    ASSERT_TRUE(sampler.loadSampleIntoSlot(slicetest::writeMonoWav("threads-trigger.wav", 10000, half), 1, 0, 0));
    sampler.pointCount[0] = 3;
    sampler.points[0][0] = 0;
    sampler.points[0][1] = 600;
    sampler.points[0][2] = 1300;
    const uint64_t first = sampler.voiceCounter.load();

    AudioThread audio(sampler);
    for (int i = 0; i < 100; ++i)
    {
        const uint64_t seen = sampler.voiceCounter.load();
        // triggerSlice can refuse a trigger, so it is retried with a yield until taken. Slices
        // alternate between 0 and 1, and every third trigger passes 1 as the byte argument.
        while (!sampler.triggerSlice(static_cast<uint64_t>(i % 2), 0.0f, 0.1f, 0.5f, 0.8f, 0.2f,
                                     static_cast<uint8_t>(i % 3 == 0), -1.0f))
            std::this_thread::yield();
        // Wait for the tick to act: a voice starts or ends.
        while (sampler.voiceCounter.load() == seen)
            std::this_thread::yield();
    }
    audio.stop = true;
    audio.thread.join();

    const uint64_t events = sampler.voiceCounter.load() - first;
    // Each of the 100 triggers waited for at least one voice event.
    EXPECT_GE(events, 100u);
    EXPECT_EQ(events % 2, 0u) << "every voice that started has ended";
    EXPECT_EQ(audio.allocations, 0u);
    EXPECT_EQ(audio.badSamples.load(), 0);
}

TEST(SliceSamplerThreadsTest, LoadsWaitForTheTickToLeave)
{
    KwSystemInfo info;
    KwSliceSampler sampler(&info, 1, 1);
    const std::string a = slicetest::writeMonoWav("threads-a.wav", 9000, half);
    const std::string b =
        slicetest::writeMonoWav("threads-b.wav", 12000, [](std::size_t i) { return i % 100 < 50 ? 0.3f : -0.3f; });
    ASSERT_TRUE(sampler.loadSampleIntoSlot(a, 1, 0, 0));
    // Slices the 9000-frame sample evenly before the audio thread starts.
    sampler.sliceEvenly();

    AudioThread audio(sampler);
    for (int i = 0; i < 20; ++i)
    {
        // Loads into slot 0 alternate between the 12000-frame and the 9000-frame file while the
        // tick runs; the last one, at i = 19, is a.
        const std::string& path = i % 2 == 0 ? b : a;
        if (!sampler.loadSampleIntoSlot(path, 1, 0, 0))
        {
            ADD_FAILURE() << "load " << i << " of " << path
                          << " refused; file present: " << std::filesystem::exists(path)
                          << ", loading: " << int(sampler.loading.load())
                          << ", in process: " << int(sampler.inProcess.load());
            break;
        }
        sampler.sliceEvenly();
        // Wait until a trigger is taken: the tick is running between loads.
        const uint64_t seen = sampler.voiceCounter.load();
        while (!sampler.triggerSlice(3, 0.0f, 0.0f, 0.2f, 1.0f, 0.1f, 0, -1.0f))
            std::this_thread::yield();
        while (sampler.voiceCounter.load() == seen)
            std::this_thread::yield();
    }
    audio.stop = true;
    audio.thread.join();
    EXPECT_EQ(audio.allocations, 0u);
    EXPECT_EQ(audio.badSamples.load(), 0);
    EXPECT_EQ(sampler.loading.load(), 0);
    // The last load was a, so slot 0 ends with 9000 frames.
    EXPECT_EQ(sampler.totalFrames[0], 9000u);
}
} // namespace

} // namespace KW_TEST_FILE_ID
