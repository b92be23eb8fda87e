/*
 * Checks AlignedFloatBuffer and the KwStateBufferList its blocks are recorded in. allocate,
 * resize, growKeep and resizeExact must leave one record per live registered block, with its
 * current address and byte size, and release or destruction must drop it. refillStateBuffers
 * rewrites each recorded block with its fill value. A size too large to hold throws std::bad_alloc
 * and leaves block, capacity, contents and record as they were. Large blocks are page mappings and
 * small ones stay on the heap; residentPages counts mapped pages with mincore to show that only
 * written pages take memory.
 */
#include "framework/core/AlignedFloatBuffer.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
bool isAligned32(const void* p)
{
    // The address must be a multiple of 32 bytes: 0x1020 passes, 0x1010 does not.
    return reinterpret_cast<std::uintptr_t>(p) % 32 == 0;
}
} // namespace

TEST(AlignedFloatBuffer, AllocateRegistersOneZeroedAlignedBlock)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    for (std::uint64_t count : {1u, 3u, 7u, 100u, 1001u})
    {
        // Each pass reallocates the same buffer, so the record of the previous block must be
        // replaced rather than added to.
        buffer.allocate(count, true, true, &list);
        ASSERT_NE(buffer.data, nullptr);
        EXPECT_TRUE(isAligned32(buffer.data)) << count;
        EXPECT_EQ(buffer.capacity, count);
        EXPECT_EQ(buffer.size, count);
        for (std::uint64_t i = 0; i < count; ++i)
            ASSERT_EQ(buffer[i], 0.0f);
        // Re-allocating leaves exactly one record, naming the live block.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].block, buffer.data);
        // The record counts bytes, not floats: 1001 floats give 4004 bytes.
        EXPECT_EQ(list[0].bytes, count * 4);
        EXPECT_EQ(list[0].fill, 0.0f);
    }
    buffer.release();
    // Release removes the record and returns data, capacity and size to empty.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(buffer.size, 0u);
}

TEST(AlignedFloatBuffer, UnregisteredAndPlainBlocksStayOutOfTheList)
{
    KwStateBufferList list;
    AlignedFloatBuffer unregistered, plain;
    unregistered.allocate(16, false, true, &list);
    plain.allocate(16, true, false, &list);
    // A false second flag keeps a block out of the list; a false third flag still registers it.
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, plain.data);
    AlignedFloatBuffer noList;
    // With no list the block is still allocated and nothing is recorded.
    noList.allocate(8, true, true, nullptr);
    EXPECT_NE(noList.data, nullptr);
    EXPECT_EQ(list.size(), 1u);
}

TEST(AlignedFloatBuffer, ResizeWithinCapacityKeepsContents)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(10, true, true, &list);
    float* block = buffer.data;
    for (int i = 0; i < 10; ++i)
        buffer[i] = static_cast<float>(i + 1);
    // Shrinking within capacity changes only size, so the same block and the values past the new
    // size survive the regrow to 10.
    buffer.resize(4);
    EXPECT_EQ(buffer.size, 4u);
    EXPECT_EQ(buffer.capacity, 10u);
    EXPECT_EQ(buffer.data, block);
    buffer.resize(10);
    EXPECT_EQ(buffer.data, block);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buffer[i], static_cast<float>(i + 1));
    EXPECT_EQ(list.size(), 1u);
}

TEST(AlignedFloatBuffer, ResizeBeyondCapacityGivesFreshZeroedBlockAndOneRecord)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(4, true, true, &list);
    for (int i = 0; i < 4; ++i)
        buffer[i] = 5.0f;
    // Nine floats exceed the capacity of four, so a new block replaces the old one: the 5.0 values
    // are gone, and the record reads 9 * 4 = 36 bytes.
    buffer.resize(9);
    EXPECT_EQ(buffer.capacity, 9u);
    EXPECT_EQ(buffer.size, 9u);
    EXPECT_TRUE(isAligned32(buffer.data));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(buffer[i], 0.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, buffer.data);
    EXPECT_EQ(list[0].bytes, 36u);
}

TEST(AlignedFloatBuffer, GrowKeepKeepsOldContentsAndZeroesTheRest)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(5, true, true, &list);
    for (int i = 0; i < 5; ++i)
        buffer[i] = static_cast<float>(i + 1);
    buffer.resize(3); // size below capacity: growKeep copies the whole capacity
    // The five floats up to the old capacity are copied even though size was 3, and floats 5 to 11
    // read as zero.
    buffer.growKeep(12);
    EXPECT_EQ(buffer.capacity, 12u);
    EXPECT_EQ(buffer.size, 12u);
    EXPECT_TRUE(isAligned32(buffer.data));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer[i], static_cast<float>(i + 1));
    for (int i = 5; i < 12; ++i)
        EXPECT_EQ(buffer[i], 0.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, buffer.data);
    EXPECT_EQ(list[0].bytes, 48u);

    // A size under the capacity of 12 sets only size, with no new block.
    buffer.growKeep(6);
    EXPECT_EQ(buffer.size, 6u);
    EXPECT_EQ(buffer.capacity, 12u);
}

TEST(AlignedFloatBuffer, GrowKeepOnEmptyBufferAllocatesWithItsOwnFlags)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(4, true, true, &list);
    buffer.release();
    EXPECT_TRUE(list.empty());
    // After release, growKeep still registers the new block in the list given to the earlier
    // allocate.
    buffer.growKeep(7);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, buffer.data);
    EXPECT_TRUE(isAligned32(buffer.data));
    // release keeps list and flags, so resize registers again too
    buffer.release();
    buffer.resize(3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, buffer.data);
}

TEST(AlignedFloatBuffer, DestructionLeavesNoRecordBehind)
{
    KwStateBufferList list;
    {
        AlignedFloatBuffer a, b;
        a.allocate(8, true, true, &list);
        b.allocate(8, true, false, &list);
        // Both blocks are registered, since only the second flag decides that.
        EXPECT_EQ(list.size(), 2u);
    }
    // Each destructor removed its own record.
    EXPECT_TRUE(list.empty());
}

TEST(AlignedFloatBuffer, AllocationsAreVisibleToTheGuardButResizeWithinCapacityIsFree)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(100, true, true, &list);
    {
        KwAllocationGuard guard;
        // All three sizes fit the capacity of 100, so the guard must count no allocation.
        buffer.resize(50);
        buffer.resize(100);
        buffer.growKeep(80);
        EXPECT_EQ(guard.count(), 0u);
    }
    {
        KwAllocationGuard guard;
        // 200 exceeds the capacity, so a new block is allocated.
        buffer.resize(200);
        EXPECT_GE(guard.count(), 1u);
    }
}

TEST(KwStateBufferList, UnregisterRemovesOnlyTheFirstMatchKeepingOrder)
{
    float a[2], b[2];
    KwStateBufferList list;
    registerStateBuffer(&list, a, sizeof(a));
    registerStateBuffer(&list, b, sizeof(b));
    registerStateBuffer(&list, a, sizeof(a), 1.0f);
    // The list held a, b, a (fill 1.0); only the first a goes, leaving b then the second a, in
    // order.
    unregisterStateBuffer(&list, a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].block, b);
    EXPECT_EQ(list[1].block, a);
    EXPECT_EQ(list[1].fill, 1.0f);
    float absent;
    // A block that was never registered leaves the list unchanged.
    unregisterStateBuffer(&list, &absent);
    EXPECT_EQ(list.size(), 2u);
    // With a null list both calls must simply return.
    unregisterStateBuffer(nullptr, a);
    registerStateBuffer(nullptr, a, 4);
}

TEST(KwStateBufferList, GrowsByHalfItsCapacity)
{
    KwStateBufferList list;
    float blocks[20];
    std::size_t expected[20];
    std::size_t cap = 0;
    for (int i = 0; i < 20; ++i)
    {
        if (static_cast<std::size_t>(i) == cap)
            cap = std::max<std::size_t>(cap + cap / 2, static_cast<std::size_t>(i) + 1);
        expected[i] = cap;
        registerStateBuffer(&list, &blocks[i], 4);
        EXPECT_EQ(list.capacityInRecords(), expected[i]) << i;
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(list[i].block, &blocks[i]);
}

TEST(KwStateBufferList, RefillClearsBytesOrWritesWholeWords)
{
    unsigned char zeroed[10], filled[10];
    std::memset(zeroed, 0xAB, sizeof(zeroed));
    std::memset(filled, 0xAB, sizeof(filled));
    KwStateBufferList list;
    registerStateBuffer(&list, zeroed, 10, 0.0f);
    registerStateBuffer(&list, filled, 10, 1.0f);
    // A zero fill clears every byte; any other fill writes whole floats, so 10 bytes take two
    // floats and the last 2 bytes keep 0xAB.
    refillStateBuffers(&list);
    for (unsigned char c : zeroed)
        EXPECT_EQ(c, 0);
    float words[2];
    std::memcpy(words, filled, 8);
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[1], 1.0f);
    EXPECT_EQ(filled[8], 0xAB);
    EXPECT_EQ(filled[9], 0xAB);
    // A null list must be a no-op.
    refillStateBuffers(nullptr);
}

TEST(AlignedFloatBuffer, ImpossibleSizesAreRefusedLeavingTheBufferAsItWas)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(8, true, true, &list);
    buffer[3] = 7.0f;
    float* block = buffer.data;
    // 2^63 - 1 floats, whose byte count at four bytes each cannot fit in 64 bits.
    const std::uint64_t huge = ~std::uint64_t{0} / 2;
    EXPECT_THROW(buffer.allocate(huge, true, true, &list), std::bad_alloc);
    EXPECT_THROW(buffer.resize(huge), std::bad_alloc);
    EXPECT_THROW(buffer.growKeep(huge), std::bad_alloc);
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer.capacity, 8u);
    EXPECT_EQ(buffer[3], 7.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, block);
}

TEST(AlignedFloatBuffer, ResizeExactFitsTheBlockKeepingWhatWasAsked)
{
    struct Case
    {
        std::uint64_t from, to;
        bool keep;
    };
    const Case cases[] = {{6, 10, true}, {10, 4, true}, {6, 10, false}, {10, 4, false}, {6, 6, false}};
    for (const Case& c : cases)
    {
        KwStateBufferList list;
        AlignedFloatBuffer buffer;
        buffer.allocate(c.from, true, true, &list);
        for (std::uint64_t i = 0; i < c.from; ++i)
            buffer[i] = static_cast<float>(i + 1);
        // Size drops to 2 first, so the cases show that keep copies up to the old capacity, not
        // just the old size.
        buffer.resize(2);
        buffer.resizeExact(c.to, c.keep);
        // Capacity becomes exactly the requested count: {10, 4, true} keeps 1 to 4 in a four-float
        // block, {6, 10, true} keeps 1 to 6 and zeroes the rest.
        EXPECT_EQ(buffer.capacity, c.to);
        // The same capacity leaves the size the block had.
        EXPECT_EQ(buffer.size, c.from == c.to ? 2u : c.to);
        EXPECT_TRUE(isAligned32(buffer.data));
        // With an equal capacity ({6, 6, false}) the block is left alone, so values stay even
        // without keep.
        const bool kept = c.keep || c.from == c.to;
        for (std::uint64_t i = 0; i < c.to; ++i)
            EXPECT_EQ(buffer[i], kept && i < c.from ? static_cast<float>(i + 1) : 0.0f)
                << c.from << " -> " << c.to << " at " << i;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].block, buffer.data);
        EXPECT_EQ(list[0].bytes, c.to * sizeof(float));
    }

    // The same capacity is free; a refused size leaves the block as it was.
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(8, true, true, &list);
    buffer[3] = 7.0f;
    float* block = buffer.data;
    {
        KwAllocationGuard guard;
        // A resize to the current capacity must not allocate.
        buffer.resizeExact(8, true);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_THROW(buffer.resizeExact(~std::uint64_t{0} / 2, true), std::bad_alloc);
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer[3], 7.0f);
    ASSERT_EQ(list.size(), 1u);
}

namespace
{
// Pages of [block, block + bytes) the process holds in memory.
std::size_t residentPages(const void* block, std::size_t bytes)
{
    const std::size_t page = KwPageBlock::pageBytes();
    // Bytes round up to whole pages, and mincore gives one byte per page whose bit 0 marks it
    // resident.
    const std::size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (::mincore(const_cast<void*>(block), pages * page, in.data()) != 0)
        return SIZE_MAX;
    std::size_t n = 0;
    for (unsigned char c : in)
        n += c & 1u;
    return n;
}

std::size_t residentPages(const AlignedFloatBuffer& b)
{
    // Counts over the whole capacity, not only the current size.
    return residentPages(b.data, static_cast<std::size_t>(b.capacity) * sizeof(float));
}

constexpr std::uint64_t kLarge = 256 * 1024; // floats: a mapped block of 1 MiB
} // namespace

// A large block is a page mapping: it reads as zeros, takes no memory until written, and keeps that through the
// resizes that preparation does, so an instance holds only what its tempo and rate write.
TEST(AlignedFloatBuffer, LargeBlocksTakeMemoryOnlyWhereWritten)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(kLarge, true, true, &list);
    ASSERT_TRUE(buffer.mapsPages());
    // mincore needs a page-aligned address, and a mapped block must start on a page.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % KwPageBlock::pageBytes(), 0u);
    // A fresh mapping reads as zeros yet holds no page.
    EXPECT_EQ(residentPages(buffer), 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].pages);

    // One written float makes only its own page resident.
    buffer[1000] = 1.0f;
    EXPECT_EQ(residentPages(buffer), 1u);
    // Kept through growth (at construction's rate, then a higher one) and a shrink, without copying the rest.
    buffer.resizeExact(kLarge * 2, true);
    buffer.growKeep(kLarge * 3);
    buffer.resizeExact(kLarge + 5, true);
    EXPECT_EQ(buffer[1000], 1.0f);
    EXPECT_EQ(residentPages(buffer), 1u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, buffer.data);
    // After the three resizes the record follows the block's new address and exact size, (kLarge +
    // 5) * 4 bytes.
    EXPECT_EQ(list[0].bytes, (kLarge + 5) * sizeof(float));

    // What a smaller size left on the last page reads as zeros when the block grows again.
    const std::uint64_t oldEnd = buffer.capacity;
    buffer[oldEnd - 1] = 2.0f;
    // The float at oldEnd - 1 falls outside the shrunk size, and growKeep must clear it rather
    // than bring back 2.0.
    buffer.resizeExact(oldEnd - 3, true);
    buffer.growKeep(oldEnd + 100);
    EXPECT_EQ(buffer[oldEnd - 4], 0.0f);
    EXPECT_EQ(buffer[oldEnd - 3], 0.0f);
    EXPECT_EQ(buffer[oldEnd - 1], 0.0f);
    EXPECT_EQ(buffer[1000], 1.0f);

    // Without keep, the block starts again from nothing.
    buffer.resizeExact(kLarge, false);
    EXPECT_EQ(residentPages(buffer), 0u);
    EXPECT_EQ(buffer[1000], 0.0f);
    // Small blocks stay on the heap.
    AlignedFloatBuffer small;
    // One float under KwPageBlock::kMinBytes; its record is the second one in the list, after the
    // large block's.
    small.allocate(KwPageBlock::kMinBytes / sizeof(float) - 1, true, true, &list);
    EXPECT_FALSE(small.mapsPages());
    EXPECT_FALSE(list[1].pages);
}

// Zeroing a range of a mapped block gives its whole pages back and writes the partial pages at its ends; floats
// outside the range keep their values.
TEST(AlignedFloatBuffer, ZeroingGivesWholePagesBack)
{
    // Floats per page, for example 1024 with 4096-byte pages.
    const std::uint64_t perPage = KwPageBlock::pageBytes() / sizeof(float);
    struct Case
    {
        std::uint64_t first, count;
        std::size_t residentAfter; // of the 8 pages written before
    };
    const Case cases[] = {
        {0, 8 * perPage, 0},           // whole pages
        {1, 8 * perPage - 2, 2},       // both ends partial
        {perPage / 2, perPage / 4, 8}, // inside one page
        {3 * perPage, 2 * perPage, 6}, // two whole pages in the middle
        {5 * perPage + 7, kLarge, 6},  // to the block's end, from inside a page
        {kLarge + 10, 100, 8},         // past the end: nothing
    };
    for (const Case& c : cases)
    {
        AlignedFloatBuffer buffer;
        // Unregistered and without a list: only the pages matter here.
        buffer.allocate(kLarge, false, true, nullptr);
        for (std::uint64_t i = 0; i < 8 * perPage; ++i)
            buffer[i] = 1.0f;
        ASSERT_EQ(residentPages(buffer), 8u);
        buffer.zeroFrames(c.first, c.count);
        // Trace for {1, 8 * perPage - 2}: pages 0 and 7 are only partly in the range, so they are
        // written and stay resident, and the six between are given back. {5 * perPage + 7, kLarge}
        // leaves pages 0 to 5 resident and frees 6 and 7. A start past the capacity changes
        // nothing.
        EXPECT_EQ(residentPages(buffer), c.residentAfter) << c.first << " + " << c.count;
        for (std::uint64_t i = 0; i < 8 * perPage; ++i)
        {
            // True for i from first up to first + count.
            const bool inside = i >= c.first && i - c.first < c.count;
            ASSERT_EQ(buffer[i], inside ? 0.0f : 1.0f) << c.first << " + " << c.count << " at " << i;
        }
    }
}

// Suspend and state loads refill a mapped block by giving its pages back.
TEST(KwStateBufferList, RefillGivesTheLargeBlocksPagesBack)
{
    KwStateBufferList list;
    AlignedFloatBuffer large, small;
    large.allocate(kLarge + 3, true, true, &list);
    small.allocate(100, true, true, &list);
    // Every 997th float touches most pages, and the last float, on a partial page, is written as
    // well.
    for (std::uint64_t i = 0; i < large.capacity; i += 997)
        large[i] = 1.0f;
    large[large.capacity - 1] = 1.0f;
    small[99] = 1.0f;
    ASSERT_GT(residentPages(large), 0u);
    refillStateBuffers(&list);
    // The large block's pages are given back rather than written, so none stay resident.
    EXPECT_EQ(residentPages(large), 0u);
    for (std::uint64_t i = 0; i < large.capacity; ++i)
        ASSERT_EQ(large[i], 0.0f) << i;
    // The heap block, with fill 0, is cleared by writing.
    EXPECT_EQ(small[99], 0.0f);
}

} // namespace KW_TEST_FILE_ID
