#include "framework/core/KwRandom.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <thread>

namespace KW_TEST_FILE_ID
{

// Zones and tables randomise from the UI thread while the audio thread may draw too; the shared state is drawn
// without a lock by design, so racing draws must be free of data races (they may repeat a value).
TEST(KwRandomThreadsTest, ConcurrentDrawsStayInRange)
{
    KwRandom::setSeed(645637);
    auto draw = []
    {
        for (int i = 0; i < 20000; ++i)
        {
            const float u = KwRandom::nextUnit();
            ASSERT_GE(u, 0.0f);
            ASSERT_LE(u, 1.0f);
        }
    };
    std::thread a(draw);
    std::thread b(draw);
    a.join();
    b.join();
    EXPECT_NE(0, KwRandom::seed());
}

} // namespace KW_TEST_FILE_ID
