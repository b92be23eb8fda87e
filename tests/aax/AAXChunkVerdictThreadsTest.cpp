#include "tests/aax/AAXChunkVerdict.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <thread>

namespace KW_TEST_FILE_ID
{

// Two host threads restore on one instance at once, one good states and one cut short: each learns the verdict on
// its own restore, never the other's.
TEST(AAXChunkVerdictThreads, EachThreadLearnsTheVerdictOnItsOwnRestore)
{
    UniClientInstance instance;
    const std::vector<uint8_t> good = instance.save();
    ASSERT_GT(good.size(), 64u);
    const std::vector<uint8_t> cut(good.begin(), good.end() - 40);
    std::atomic<int> wrong{0};
    auto restorer = [&](const std::vector<uint8_t>& bytes, bool taken)
    {
        for (int i = 0; i < 20; ++i)
        {
            bool accepted = !taken;
            if (instance.load(bytes) != AAX_SUCCESS ||
                instance.adapter->GetChunkAccepted(kKwChunkID, &accepted) != AAX_SUCCESS || accepted != taken)
                ++wrong;
        }
    };
    std::thread a(restorer, std::cref(good), true);
    std::thread b(restorer, std::cref(cut), false);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace KW_TEST_FILE_ID
