/*
 * Tests for how the adapter saves and restores plug-in state through the AAX chunk calls.
 * GetChunkSize takes a snapshot that belongs to the calling thread, and the next GetChunk on that
 * thread hands it over and uses it up. SetChunk passes the host's bytes on to the plug-in.
 */
#include "tests/aax/AAXTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
// Allocates the byte count BytesFor reports for a payload of size, plus 16 spare bytes, all set to
// zero.
std::vector<char> chunkStorage(uint32_t size)
{
    return std::vector<char>(AAX_SPlugInChunk::BytesFor(size) + 16, 0);
}

// Views the vector's bytes as a chunk header followed by its data, as the adapter's chunk calls
// expect.
AAX_SPlugInChunk* asChunk(std::vector<char>& storage)
{
    return reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
}
} // namespace

TEST(AAXState, OneChunkKnownByEveryIndex)
{
    TestInstance instance;
    int32_t count = 0;
    EXPECT_EQ(instance.adapter->GetNumberOfChunks(&count), 0);
    EXPECT_EQ(count, 1);
    // Any index, negative or far past the count, maps to the single chunk ID, so the test tries
    // values on both sides of the range.
    for (int32_t index : {0, 1, -5, 1000})
    {
        AAX_CTypeID id = 0;
        EXPECT_EQ(instance.adapter->GetChunkIDFromIndex(index, &id), 0);
        EXPECT_EQ(id, AAX_FourCC('k', 'w', 's', 't'));
    }
    uint32_t size = 0;
    EXPECT_NE(instance.adapter->GetChunkSize(AAX_FourCC('a', 'b', 'c', 'd'), &size), 0);
}

TEST(AAXState, SizeThenChunkOnOneThreadHoldsTheState)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    uint32_t size = 0;
    ASSERT_EQ(instance.adapter->GetChunkSize(kKwChunkID, &size), 0);
    // The chunk holds one 4-byte word per plug-in parameter plus two extra words.
    EXPECT_EQ(size, (KwTestPlugin::kParams + 2) * 4u);
    auto storage = chunkStorage(size);
    ASSERT_EQ(instance.adapter->GetChunk(kKwChunkID, asChunk(storage)), 0);
    EXPECT_EQ(asChunk(storage)->fSize, static_cast<int32_t>(size));
    EXPECT_EQ(std::memcmp(asChunk(storage)->fData, p.chunk.data(), size), 0);

    // The entry is used up.
    EXPECT_EQ(instance.adapter->GetChunk(kKwChunkID, asChunk(storage)), 20700);
}

TEST(AAXState, ChunkOnAnotherThreadHasNothing)
{
    TestInstance instance;
    uint32_t size = 0;
    ASSERT_EQ(instance.adapter->GetChunkSize(kKwChunkID, &size), 0);
    auto storage = chunkStorage(size);
    // Sentinel: if the other thread's call wrote anything, this value would change.
    asChunk(storage)->fSize = -99;
    AAX_Result other = 0;
    std::thread([&] { other = instance.adapter->GetChunk(kKwChunkID, asChunk(storage)); }).join();
    EXPECT_EQ(other, 20700);
    EXPECT_EQ(asChunk(storage)->fSize, -99); // untouched
    // The snapshot taken on this thread is still waiting, because the failed call on the other
    // thread did not use it.
    EXPECT_EQ(instance.adapter->GetChunk(kKwChunkID, asChunk(storage)), 0);
}

TEST(AAXState, SecondSizeRequestReplacesTheFirst)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    uint32_t size = 0;
    instance.adapter->GetChunkSize(kKwChunkID, &size);
    // The value changes between the two size requests, so only a snapshot retaken by the second
    // request can hold it.
    p.values[5] = 0.875f;
    instance.adapter->GetChunkSize(kKwChunkID, &size);
    auto storage = chunkStorage(size);
    ASSERT_EQ(instance.adapter->GetChunk(kKwChunkID, asChunk(storage)), 0);
    float stored = 0;
    // Parameter 5 is word 6, because word 0 comes before the values: byte offset 6 * 4 = 24.
    std::memcpy(&stored, asChunk(storage)->fData + 6 * 4, 4);
    EXPECT_EQ(stored, 0.875f);
}

TEST(AAXState, RestoreHandsTheBytesToThePlugin)
{
    TestInstance source;
    source.plugin().values[40] = 0.125f;
    uint32_t size = 0;
    source.adapter->GetChunkSize(kKwChunkID, &size);
    auto storage = chunkStorage(size);
    source.adapter->GetChunk(kKwChunkID, asChunk(storage));

    TestInstance target;
    EXPECT_EQ(target.adapter->SetChunk(kKwChunkID, asChunk(storage)), 0);
    EXPECT_EQ(target.plugin().lastSetChunkSize, static_cast<VstInt32>(size));
    EXPECT_EQ(target.plugin().values[40], 0.125f);

    // A negative size from the host reaches the plug-in as an empty chunk.
    asChunk(storage)->fSize = -4;
    EXPECT_EQ(target.adapter->SetChunk(kKwChunkID, asChunk(storage)), 0);
    EXPECT_EQ(target.plugin().lastSetChunkSize, 0);
    // A null chunk is refused, not passed on to the plug-in.
    EXPECT_EQ(target.adapter->SetChunk(kKwChunkID, nullptr), -20004);
}

} // namespace KW_TEST_FILE_ID
