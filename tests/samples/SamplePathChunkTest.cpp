/*
 * Tests the sample path chunk: writePathChunk stores a path relative to the "Samples" folder below
 * the content path setting, and readPathChunk restores it. Writing takes two passes on one
 * KwChunk, a counting pass that sizes it and then allocateForWriting and a real pass. The reader
 * returns 0 on success, and 3 on a malformed chunk, leaving the path untouched.
 */
#include "framework/data/KwSettingsStore.h"
#include "framework/samples/KwSamplePathChunk.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

namespace
{
std::string written(const std::string& path)
{
    KwChunk chunk;
    writePathChunk(chunk, path);
    // The first pass only counts words; after allocation, position and counting are reset so the
    // second pass writes into the buffer.
    chunk.allocateForWriting();
    chunk.position = 0;
    chunk.counting = false;
    writePathChunk(chunk, path);
    KwChunk reader;
    // position counts 32-bit words, so the borrowed length is four bytes per word.
    reader.borrow(chunk.bytes(), static_cast<std::size_t>(chunk.position) * 4);
    // A starting value different from every expected result shows that the read really replaced
    // it.
    std::string back = "unchanged";
    EXPECT_EQ(readPathChunk(reader, back), 0);
    return back;
}

struct ContentPath
{
    explicit ContentPath(const char* value) { writeRegistryValue("contentpath", value); }
    // Clearing the setting on destruction keeps one case's content path from reaching the next.
    ~ContentPath() { writeRegistryValue("contentpath", nullptr); }
};
} // namespace

TEST(SamplePathChunk, PathsAreStoredBelowTheSampleRoot)
{
    struct Case
    {
        const char* contentPath;
        const char* path;
        const char* stored;
    };
    const Case cases[] = {
        {"/content", "/content/Samples/Drums/kick.wav", "Drums/kick.wav"},
        {"/content/", "/content/Samples/Drums/kick.wav", "Drums/kick.wav"},
        {"C:\\Content", "C:\\Content\\Samples\\Drums\\kick.wav", "Drums\\kick.wav"},
        {"/content", "/elsewhere/kick.wav", "/elsewhere/kick.wav"},
        {"/content", "/content/samples/kick.wav", "/content/samples/kick.wav"}, // case-sensitive
        {"", "/x/Samples/kick.wav", "/x/kick.wav"},                             // root "Samples/" alone
        {"/content", "", ""},
    };
    for (const Case& c : cases)
    {
        ContentPath setting(c.contentPath);
        EXPECT_EQ(written(c.path), c.stored) << c.contentPath << " " << c.path;
    }
}

TEST(SamplePathChunk, WordLayout)
{
    ContentPath setting("/content");
    KwChunk chunk;
    writePathChunk(chunk, "");
    chunk.allocateForWriting();
    chunk.position = 0;
    chunk.counting = false;
    writePathChunk(chunk, "");
    // "empty" has five bytes, which take two words after the marker, version and length words.
    ASSERT_EQ(chunk.position, 5u); // marker, version, length, "empty" in two words
    const uint32_t* w = reinterpret_cast<const uint32_t*>(chunk.bytes());
    EXPECT_EQ(w[0], 0x736D7070u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.bytes()), 4), "ppms");
    EXPECT_EQ(w[1], 2u);
    EXPECT_EQ(w[2], 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.bytes()) + 12, 5), "empty");
}

TEST(SamplePathChunk, MalformedChunksLeaveThePathAlone)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"wrong marker", {0x736D7071u, 2, 1, 'a'}},
        {"wrong version", {0x736D7070u, 3, 1, 'a'}},
        {"no string", {0x736D7070u, 2}},
        {"length past the end", {0x736D7070u, 2, 400, 'a'}},
        {"negative length", {0x736D7070u, 2, 0x80000000u, 'a'}},
        {"empty chunk", {}},
    };
    for (const Case& c : cases)
    {
        KwChunk reader;
        reader.borrow(c.words.data(), c.words.size() * 4);
        std::string path = "kept";
        EXPECT_EQ(readPathChunk(reader, path), 3) << c.name;
        EXPECT_EQ(path, "kept") << c.name;
    }
}

} // namespace KW_TEST_FILE_ID
