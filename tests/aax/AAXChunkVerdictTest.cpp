#include "tests/aax/AAXChunkVerdict.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

// SetChunk answers 0 whatever became of the bytes; GetChunkAccepted tells the host whether the plug-in took them.
TEST(AAXChunkVerdict, OurPluginSaysWhetherItTookTheState)
{
    UniClientInstance instance;
    bool accepted = true;
    EXPECT_EQ(instance.adapter->GetChunkAccepted(kKwChunkID, &accepted), AAX_ERROR_NOT_IMPLEMENTED); // no restore yet

    const std::vector<uint8_t> good = instance.save();
    ASSERT_GT(good.size(), 64u);
    std::vector<uint8_t> magic = good;
    magic[16] ^= 1;
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool taken;
    } cases[] = {
        {"as saved", good, true},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 40), false},
        {"magic bit flipped", magic, false},
        {"empty", {}, false},
        {"as saved, after refusals", good, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(instance.load(c.bytes), AAX_SUCCESS) << c.name;
        accepted = !c.taken;
        EXPECT_EQ(instance.adapter->GetChunkAccepted(kKwChunkID, &accepted), AAX_SUCCESS) << c.name;
        EXPECT_EQ(accepted, c.taken) << c.name;
    }

    EXPECT_EQ(instance.adapter->GetChunkAccepted(kKwChunkID, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(instance.adapter->GetChunkAccepted(AAX_FourCC('a', 'b', 'c', 'd'), &accepted), AAX_ERROR_UNKNOWN_CHUNK);
}

// Another plug-in's setChunk still gets the bytes, and the adapter does not pretend to know its verdict.
TEST(AAXChunkVerdict, OtherPluginsCannotTell)
{
    TestInstance instance;
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(8));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = 8;
    EXPECT_EQ(instance.adapter->SetChunk(kKwChunkID, chunk), AAX_SUCCESS);
    EXPECT_EQ(instance.plugin().lastSetChunkSize, 8);
    bool accepted = false;
    EXPECT_EQ(instance.adapter->GetChunkAccepted(kKwChunkID, &accepted), AAX_ERROR_NOT_IMPLEMENTED);
}

} // namespace KW_TEST_FILE_ID
