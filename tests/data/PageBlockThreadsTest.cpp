#include "framework/core/AlignedFloatBuffer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cstdint>
#include <thread>

namespace KW_TEST_FILE_ID
{

// Two instances on two host threads, with nothing between them that orders their accesses: one grows a page-mapped
// block that it has written, which leaves its old address free; the other grows a smaller block of its own, which
// the system may place at that address. The second block is new memory: under ThreadSanitizer its first read must
// not be taken for a read of the first thread's writes (a block moved by mremap kept them on record).
TEST(PageBlockThreads, AGrownBlockOwesNothingToTheWritesOfAnotherThreadsOldBlock)
{
    constexpr std::uint64_t kFrames = 256 * 1024; // 1 MiB: a page mapping
    // Relaxed on purpose: the hand-over must not order the two threads' accesses for the sanitizer.
    std::atomic<int> stage{0};
    std::atomic<bool> firstKept{false};
    std::atomic<bool> secondZero{false};

    std::thread first(
        [&]
        {
            AlignedFloatBuffer block;
            block.allocate(kFrames, false, true, nullptr);
            for (std::uint64_t i = 0; i < kFrames; ++i)
                block[i] = 1.0f;
            block.growKeep(2 * kFrames);
            firstKept.store(block[0] == 1.0f && block[kFrames - 1] == 1.0f && block[kFrames] == 0.0f,
                            std::memory_order_relaxed);
            stage.store(1, std::memory_order_relaxed);
            while (stage.load(std::memory_order_relaxed) != 2)
                std::this_thread::yield();
        });
    std::thread second(
        [&]
        {
            while (stage.load(std::memory_order_relaxed) != 1)
                std::this_thread::yield();
            AlignedFloatBuffer block;
            block.allocate(kFrames / 2, false, true, nullptr);
            block.growKeep(kFrames);
            bool zero = true;
            for (std::uint64_t i = 0; i < kFrames; i += 1024)
                zero = zero && block[i] == 0.0f;
            secondZero.store(zero, std::memory_order_relaxed);
            stage.store(2, std::memory_order_relaxed);
        });
    first.join();
    second.join();
    EXPECT_TRUE(firstKept.load());
    EXPECT_TRUE(secondZero.load());
}

} // namespace KW_TEST_FILE_ID
