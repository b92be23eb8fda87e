/*
 * Concurrency tests for the adapter. One test runs a real plug-in and many short-lived test
 * instances on host threads while an audio thread keeps calling into the host callback, which
 * searches the instance table. The other test runs several threads that save state at once and one
 * that restores it, and checks that every thread gets a consistent snapshot of its own. Atomic
 * counters record each thread's failures, and the assertions run only after all threads have
 * joined.
 */
#include "plugin/KwUniClient.h"
#include "tests/aax/AAXTestSupport.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
// Builds the full product plug-in rather than the test one, so that the framework's shared globals
// are exercised.
AudioEffectX* createRealPlugin(audioMasterCallback cb)
{
    return new KwUniClient(cb, 0, 0);
}

// One real instance through the adapter: created, initialised, a few blocks rendered, its state saved and
// restored, released. Answers false when anything went wrong.
bool churnRealInstance(int round)
{
    // The real factory is chosen only for this one construction. It is restored straight away, so
    // that any later TestInstance on this thread gets the test plug-in again.
    threadPluginFactory = &createRealPlugin;
    TestInstance passing;
    threadPluginFactory = &createTestPlugin;
    AEffect* effect = passing.adapter->getEffectRecord();
    // A working instance answers the version request with 2. A null record or any other answer
    // means setup failed.
    if (!effect || KwAAXWrapperParameters::hostCallback(effect, audioMasterVersion, 0, 0, nullptr, 0.0f) != 2)
        return false;
    // The round number picks the value: round 3 sets parameter 5 to 0.3, and round 12 sets it to
    // 0.2.
    passing.adapter->UpdateParameterNormalizedValue("5", 0.1 * (round % 10), AAX_eUpdateSource_Parameter);
    passing.adapter->GenerateCoefficients();
    float left[128], right[128];
    float* io[2] = {left, right};
    bool finite = true;
    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < 128; ++i)
            left[i] = right[i] = 0.25f * std::sin(0.03f * static_cast<float>(block * 128 + i));
        // Even rounds render mono and odd rounds render stereo. Input and output are the same
        // buffers, so processing is in place.
        passing.render(round % 2 == 0, io, io, 128);
        for (int i = 0; i < 128; ++i)
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
    }
    uint32_t size = 0;
    if (passing.adapter->GetChunkSize(kKwChunkID, &size) != 0 || size == 0)
        return false;
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(size));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    // Save and restore both happen on this thread, because GetChunk only sees a snapshot that
    // GetChunkSize took on the same thread.
    return finite && passing.adapter->GetChunk(kKwChunkID, chunk) == 0 &&
           passing.adapter->SetChunk(kKwChunkID, chunk) == 0;
}
} // namespace

// Host callbacks search the instance table on audio threads while other instances, test and real plug-ins, come
// and go on host threads.
TEST(AAXThreads, InstanceTableSearchWhileInstancesComeAndGo)
{
    TestInstance resident;
    KwTestPlugin& plugin = resident.plugin();
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};
    std::atomic<long> searches{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                // Each version request from the plug-in makes the host callback look its instance
                // up in the shared table. Any answer other than 2 means the lookup failed.
                if (plugin.askHost(audioMasterVersion) != 2)
                    ++wrongAnswers;
                searches.fetch_add(1);
            }
        });
    // Without a running audio thread the churn would test nothing, so the test waits until the
    // thread has made at least one search.
    const bool searching = waitFor([&] { return searches.load() > 0; });
    EXPECT_TRUE(searching) << "the audio thread never ran";

    // The test-plug-in churn goes on until the real instances are done and the audio thread has searched while
    // instances came and went.
    std::atomic<int> realRoundsDone{0};
    std::atomic<int> failedRealRounds{0};
    // Starts out true and is cleared only when the deadline passes before the audio thread has
    // done another 100 searches.
    std::atomic<bool> searchedDuringChurn{true};
    constexpr int kRealRounds = 4;
    const long searchesBefore = searches.load();
    auto churn = [&](bool initialise)
    {
        auto once = [&]
        {
            // With initialise false, the instance is created and released without ever being
            // initialised, so that path also adds and removes table entries.
            TestInstance passing(initialise);
            if (initialise && passing.plugin().askHost(audioMasterVersion) != 2)
                ++wrongAnswers;
        };
        // At least 200 instances, and more for as long as the real rounds are still running, so
        // the real instances always overlap with churn.
        for (int done = 0; done < 200 || realRoundsDone.load() < kRealRounds; ++done)
            once();
        const auto deadline = std::chrono::steady_clock::now() + kEventBound;
        // Keeps churning until the audio thread has searched 100 times more than before the churn
        // began, bounded by kEventBound. If the audio thread never started, this wait is skipped.
        while (searching && searches.load() < searchesBefore + 100)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                searchedDuringChurn.store(false);
                break;
            }
            once();
        }
    };
    std::thread churn1(churn, true);
    std::thread churn2(churn, false);
    // Real instances on two threads: they share the framework's process-wide registries and tables.
    auto real = [&](int first)
    {
        // The two threads split the rounds by parity: first = 0 runs rounds 0 and 2, and first = 1
        // runs rounds 1 and 3.
        for (int round = first; round < kRealRounds; round += 2)
        {
            if (!churnRealInstance(round))
                ++failedRealRounds;
            realRoundsDone.fetch_add(1);
        }
    };
    std::thread real1(real, 0);
    std::thread real2(real, 1);
    real1.join();
    real2.join();
    churn1.join();
    churn2.join();
    stop = true;
    audio.join();
    EXPECT_TRUE(searchedDuringChurn.load()) << "the audio thread never searched while instances came and went";
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(failedRealRounds.load(), 0);
    // Only the resident instance may be left in the table.
    EXPECT_EQ(KwInstanceTable::count(), 1);
}

// Saves on several host threads at once: each thread gets a whole, consistent state, and the plug-in's chunk
// writer never runs twice at once.
TEST(AAXThreads, ConcurrentSavesAreSerialisedAndKeptPerThread)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    std::atomic<int> bad{0};
    auto saver = [&]
    {
        for (int i = 0; i < 300; ++i)
        {
            uint32_t size = 0;
            // Every snapshot must have the size of the full state: kParams values plus two extra
            // words.
            if (instance.adapter->GetChunkSize(kKwChunkID, &size) != 0 || size != (KwTestPlugin::kParams + 2) * 4u)
            {
                ++bad;
                continue;
            }
            std::vector<char> storage(AAX_SPlugInChunk::BytesFor(size));
            auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
            if (instance.adapter->GetChunk(kKwChunkID, chunk) != 0 || chunk->fSize != static_cast<int32_t>(size))
            {
                ++bad;
                continue;
            }
            uint32_t words[KwTestPlugin::kParams + 2];
            std::memcpy(words, chunk->fData, size);
            uint32_t sum = 0;
            // The sum is taken over the raw bit patterns in unsigned arithmetic, so wraparound
            // matches how the plug-in builds its check word.
            for (int k = 1; k <= KwTestPlugin::kParams; ++k)
                sum += words[k];
            // A snapshot torn by a concurrent restore or save would break either the leading count
            // word or the trailing sum.
            if (words[0] != KwTestPlugin::kParams || words[KwTestPlugin::kParams + 1] != sum)
                ++bad;
        }
    };
    std::vector<char> restore(AAX_SPlugInChunk::BytesFor((KwTestPlugin::kParams + 2) * 4));
    std::thread a(saver), b(saver), c(saver);
    std::thread loader(
        [&]
        {
            uint32_t size = 0;
            instance.adapter->GetChunkSize(kKwChunkID, &size);
            // The loader restores bytes from its own earlier save, so every restore writes a valid
            // state while the savers are reading.
            auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(restore.data());
            instance.adapter->GetChunk(kKwChunkID, chunk);
            for (int i = 0; i < 100; ++i)
                instance.adapter->SetChunk(kKwChunkID, chunk);
        });
    a.join();
    b.join();
    c.join();
    loader.join();
    EXPECT_EQ(bad.load(), 0);
    // The test plug-in sets this flag if its chunk writer is ever entered while another call to it
    // is still running.
    EXPECT_FALSE(p.overlappingWrites.load());
}

} // namespace KW_TEST_FILE_ID
