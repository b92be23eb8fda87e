#include "tests/aax/AAXTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Host callbacks search the instance table on audio threads while other instances come and go.
TEST(AAXThreads, InstanceTableSearchWhileInstancesComeAndGo)
{
    TestInstance resident;
    KwTestPlugin& plugin = resident.plugin();
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
                if (plugin.askHost(audioMasterVersion) != 2)
                    ++wrongAnswers;
        });
    std::thread churn(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                TestInstance passing;
                if (passing.plugin().askHost(audioMasterVersion) != 2)
                    ++wrongAnswers;
            }
        });
    std::thread churn2(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                TestInstance passing(false);
            }
        });
    churn.join();
    churn2.join();
    stop = true;
    audio.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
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
            for (int k = 1; k <= KwTestPlugin::kParams; ++k)
                sum += words[k];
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
    EXPECT_FALSE(p.overlappingWrites.load());
}
