#include "framework/core/AlignedFloatBuffer.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
bool isAligned32(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 32 == 0;
}
} // namespace

TEST(AlignedFloatBuffer, AllocateRegistersOneZeroedAlignedBlock)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    for (std::uint64_t count : {1u, 3u, 7u, 100u, 1001u})
    {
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
        EXPECT_EQ(list[0].bytes, count * 4);
        EXPECT_EQ(list[0].fill, 0.0f);
    }
    buffer.release();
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
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].block, plain.data);
    AlignedFloatBuffer noList;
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
        EXPECT_EQ(list.size(), 2u);
    }
    EXPECT_TRUE(list.empty());
}

TEST(AlignedFloatBuffer, AllocationsAreVisibleToTheGuardButResizeWithinCapacityIsFree)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(100, true, true, &list);
    {
        KwAllocationGuard guard;
        buffer.resize(50);
        buffer.resize(100);
        buffer.growKeep(80);
        EXPECT_EQ(guard.count(), 0u);
    }
    {
        KwAllocationGuard guard;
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
    unregisterStateBuffer(&list, a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].block, b);
    EXPECT_EQ(list[1].block, a);
    EXPECT_EQ(list[1].fill, 1.0f);
    float absent;
    unregisterStateBuffer(&list, &absent);
    EXPECT_EQ(list.size(), 2u);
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
    refillStateBuffers(&list);
    for (unsigned char c : zeroed)
        EXPECT_EQ(c, 0);
    float words[2];
    std::memcpy(words, filled, 8);
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[1], 1.0f);
    EXPECT_EQ(filled[8], 0xAB);
    EXPECT_EQ(filled[9], 0xAB);
    refillStateBuffers(nullptr);
}

TEST(AlignedFloatBuffer, ImpossibleSizesAreRefusedLeavingTheBufferAsItWas)
{
    KwStateBufferList list;
    AlignedFloatBuffer buffer;
    buffer.allocate(8, true, true, &list);
    buffer[3] = 7.0f;
    float* block = buffer.data;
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
        buffer.resize(2);
        buffer.resizeExact(c.to, c.keep);
        EXPECT_EQ(buffer.capacity, c.to);
        // The same capacity leaves the size the block had.
        EXPECT_EQ(buffer.size, c.from == c.to ? 2u : c.to);
        EXPECT_TRUE(isAligned32(buffer.data));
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
        buffer.resizeExact(8, true);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_THROW(buffer.resizeExact(~std::uint64_t{0} / 2, true), std::bad_alloc);
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer[3], 7.0f);
    ASSERT_EQ(list.size(), 1u);
}
