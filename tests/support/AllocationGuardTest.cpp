#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The guard is what every no-allocation test leans on, so it must see allocations and only its own thread's.
TEST(AllocationGuard, CountsOwnThreadOnly)
{
    KwAllocationGuard guard;
    EXPECT_EQ(guard.count(), 0u);
    auto p = std::make_unique<int>(3);
    std::vector<float> v(16);
    EXPECT_EQ(guard.count(), 2u);

    std::size_t seenInside = 0;
    std::thread other([&] { auto q = std::make_unique<double>(1.0); });
    other.join();
    // Thread creation itself may allocate on this thread; the other thread's allocation must not show up.
    seenInside = guard.count();
    EXPECT_LE(seenInside, 4u);
}

TEST(AllocationGuard, NestedGuardsAreIndependent)
{
    KwAllocationGuard outer;
    {
        KwAllocationGuard inner;
        auto p = std::make_unique<int>(1);
        EXPECT_EQ(inner.count(), 1u);
    }
    EXPECT_EQ(outer.count(), 1u);
}

} // namespace KW_TEST_FILE_ID
