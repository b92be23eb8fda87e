/*
 * Tests saving and loading KwFlexEnvelope files as little-endian 32-bit words, checked against the
 * fixed 23-word image of a new envelope. A file has eleven header words, then three words per
 * point, so four points take 92 bytes and five take 104. Loading checks the header magic and the
 * payload size before touching the envelope, reports a bad file through the message box, and stays
 * silent for a missing file. Saving writes through a temporary file, so a failed write leaves any
 * earlier file and no partial file.
 */
#include "framework/data/KwEnvelopeFile.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwFileSizeLimit.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

std::string tempPath(const std::string& name)
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    // An environment variable can move test files to another folder; without it the system
    // temporary folder is used.
    return (fs::path(root != nullptr ? root : fs::temp_directory_path().c_str()) / name).string();
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint32_t> fileWords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Trailing bytes that do not fill a whole word are dropped.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void writeWords(const std::string& path, const std::vector<uint32_t>& words, size_t byteCount)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // byteCount can be smaller than the words given, which is how the tests build cut-off files.
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(byteCount));
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Word 0 is the length, word 4 the magic, word 9 the sustain end and word 10 the point count; the
// 500.0f at word 6 matches the beat length bound in the first test; the last twelve words are four
// points of three words each.
const std::vector<uint32_t> kNewEnvelopeFile = {
    23,
    9,
    bitsOf(0.0f),
    bitsOf(0.0f),
    26101977,
    452,
    bitsOf(500.0f),
    bitsOf(1.0f),
    1,
    2,
    4,
    bitsOf(0.0f),
    bitsOf(0.0f),
    0,
    bitsOf(1.0f),
    bitsOf(1000.0f),
    800,
    bitsOf(0.8f),
    bitsOf(0.9f),
    1600,
    bitsOf(0.0f),
    bitsOf(10.2f),
    3000,
};
} // namespace

TEST(KwEnvelopeFileTest, NewEnvelopeSavesAsTwentyThreeWords)
{
    float beat = 500.0f;
    KwFlexEnvelope env;
    // The envelope only points at the beat length; the value saved is the one it points to.
    env.beatLength = &beat;
    EXPECT_EQ(envelopeFileWords(env), kNewEnvelopeFile);

    const std::string path = tempPath("new.kwe");
    ASSERT_TRUE(saveEnvelopeFile(env, path.c_str()));
    EXPECT_EQ(fs::file_size(path), 92u);
    EXPECT_EQ(fileWords(path), kNewEnvelopeFile);
}

TEST(KwEnvelopeFileTest, LoadReplacesTheEnvelopeAndKeepsItsBinding)
{
    float beat = 500.0f;
    KwFlexEnvelope source;
    source.beatLength = &beat;
    source.insertPoint(2000, 0.4f);
    source.flags = KwFlexEnvelope::ShowGrid | KwFlexEnvelope::ShowSidePanel;
    source.gridScale = 0.5f;
    const std::string path = tempPath("five.kwe");
    ASSERT_TRUE(saveEnvelopeFile(source, path.c_str()));
    // Eleven header words and five points of three words each.
    EXPECT_EQ(fs::file_size(path), 44u + 12u * 5u);

    float otherBeat = 125.0f;
    KwFlexEnvelope target;
    target.beatLength = &otherBeat;
    ASSERT_TRUE(loadEnvelopeFile(target, path.c_str()));
    // Loading copies the points, flags and grid scale but leaves the beat length pointer as it
    // was.
    EXPECT_EQ(target.beatLength, &otherBeat);
    EXPECT_EQ(target.count, 5);
    EXPECT_EQ(target.flags, source.flags);
    EXPECT_EQ(target.gridScale, 0.5f);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(target.points[i].time, source.points[i].time);
        EXPECT_EQ(target.points[i].level, source.points[i].level);
        EXPECT_EQ(target.points[i].shape, source.points[i].shape);
    }
}

TEST(KwEnvelopeFileTest, HeaderMagicDecidesAndLengthIsNotLookedAt)
{
    // The library set-up names the product; the message carries that name.
    setLibraryProductName("Stepweave");
    KwRecordingMessageSink sink;
    const struct
    {
        uint32_t magic;
        uint32_t length;
        bool loads;
    } cases[] = {
        {26101977, 23, true}, {26101978, 23, true}, {26101977, 999, true}, {12345, 23, false}, {26453978, 23, false},
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> words = kNewEnvelopeFile;
        words[0] = c.length;
        words[4] = c.magic;
        words[9] = 3; // sustain end, to see the load
        const std::string path = tempPath("magic.kwe");
        writeWords(path, words, words.size() * 4);

        KwFlexEnvelope env;
        // Starts at 1 so that a successful load can be seen to set it to 3.
        env.sustainEnd = 1;
        sink.clear();
        EXPECT_EQ(loadEnvelopeFile(env, path.c_str()), c.loads) << c.magic;
        EXPECT_EQ(env.sustainEnd, c.loads ? 3 : 1) << c.magic;
        if (c.loads)
            EXPECT_EQ(sink.count(), 0u);
        else
            EXPECT_EQ(sink.texts(), (std::vector<std::string>{"This is no valid Stepweave format!"}));
    }
}

TEST(KwEnvelopeFileTest, UntrustedPayloadLeavesTheEnvelope)
{
    KwRecordingMessageSink sink;
    const struct
    {
        const char* name;
        size_t word;
        uint32_t value;
        size_t bytes;
    } cases[] = {
        {"count 1000000", 10, 1000000, 92},
        {"count 64", 10, 64, 92},
        {"count 2", 10, 2, 92},
        {"cut after the count", 10, 4, 44},
        {"cut inside the last point", 10, 4, 90},
        {"header only", 10, 4, 20},
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> words = kNewEnvelopeFile;
        words[c.word] = c.value;
        const std::string path = tempPath("bad.kwe");
        writeWords(path, words, c.bytes);

        KwFlexEnvelope env;
        // Inserting a point makes five points, with the new one at index 2, so any partial load
        // would show in the count or in that point.
        env.insertPoint(1200, 0.5f);
        sink.clear();
        EXPECT_FALSE(loadEnvelopeFile(env, path.c_str())) << c.name;
        EXPECT_EQ(env.count, 5) << c.name;
        EXPECT_EQ(env.points[2].time, 1200) << c.name;
        // Each rejected file gives exactly one message.
        EXPECT_EQ(sink.count(), 1u) << c.name;
    }
}

TEST(KwEnvelopeFileTest, PathsThatAreNoFileDoNothing)
{
    KwRecordingMessageSink sink;
    KwFlexEnvelope env;
    // None of these names an actual file; each is refused without a message and without creating a
    // file.
    for (const char* path : {"EMPTY", "x", "", static_cast<const char*>(nullptr)})
    {
        EXPECT_FALSE(saveEnvelopeFile(env, path));
        EXPECT_FALSE(loadEnvelopeFile(env, path));
    }
    EXPECT_FALSE(fs::exists("EMPTY"));
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_EQ(sink.count(), 0u);
    // The default envelope has four points and is still unchanged.
    EXPECT_EQ(env.count, 4);
}

// A write that stops part-way (the file-size limit stands in for a full disk) is reported, and a file saved
// earlier at the path keeps its words.
TEST(KwEnvelopeFileTest, AWriteThatStopsPartWaySaysSoAndKeepsTheEarlierFile)
{
    KwFlexEnvelope env;
    const std::vector<uint32_t> earlier = envelopeFileWords(env);
    for (const bool hadFile : {false, true})
    {
        SCOPED_TRACE(hadFile ? "over an earlier file" : "no earlier file");
        const std::string path = tempPath(hadFile ? "env-short-over.kwe" : "env-short-new.kwe");
        fs::remove(path);
        if (hadFile)
        {
            ASSERT_TRUE(saveEnvelopeFile(env, path.c_str()));
        }
        KwRecordingMessageSink sink;
        {
            // The limit of 40 bytes is below the 92 bytes of a new envelope, and it is lifted at
            // the end of the block before the checks below.
            KwFileSizeLimit limit(40);
            EXPECT_FALSE(saveEnvelopeFile(env, path.c_str()));
        }
        EXPECT_EQ(sink.texts(), (std::vector<std::string>{"saving failed: File too large"}));
        EXPECT_EQ(fs::exists(path), hadFile);
        if (hadFile)
        {
            EXPECT_EQ(fileWords(path), earlier);
        }
        // The temporary file is removed even when the write fails.
        EXPECT_FALSE(fs::exists(path + ".part")) << "no partial file is left";
        fs::remove(path);
    }
}

// The save takes no file beside its target for a temporary one (a file of the user's, a link to one), and a file
// it replaces keeps its mode.
TEST(KwEnvelopeFileTest, ASaveTakesNoFileBesideItAndKeepsTheMode)
{
    KwFlexEnvelope env;
    const std::string path = tempPath("beside.kwe");
    const std::string precious = tempPath("precious.txt");
    for (const bool link : {false, true})
    {
        fs::remove(path + ".part");
        // A file the save must leave alone, reached in the second round through a link at the
        // temporary name.
        std::ofstream(precious) << "precious";
        if (link)
            fs::create_symlink(precious, path + ".part");
        else
            std::ofstream(path + ".part") << "mine";
        // The save still succeeds even though a file or link already has the temporary name.
        ASSERT_TRUE(saveEnvelopeFile(env, path.c_str()));
        EXPECT_EQ(fileWords(path), envelopeFileWords(env));
        EXPECT_EQ(readText(precious), "precious");
        EXPECT_EQ(readText(path + ".part"), link ? "precious" : "mine");
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(saveEnvelopeFile(env, path.c_str()));
    // The replaced file keeps owner read and write only, instead of taking the mode of a newly
    // created file.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KwEnvelopeFileTest, AFileThatCannotBeCreatedSaysSo)
{
    KwRecordingMessageSink sink;
    KwFlexEnvelope env;
    const std::string path = tempPath("no-such-folder/env.kwe");
    EXPECT_FALSE(saveEnvelopeFile(env, path.c_str()));
    // The message names the missing folder instead of the file.
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"saving failed: the folder " + tempPath("no-such-folder") +
                                                      " does not exist"}));
    EXPECT_FALSE(fs::exists(path));

    // A missing file loads nothing and says nothing.
    sink.clear();
    EXPECT_FALSE(loadEnvelopeFile(env, path.c_str()));
    EXPECT_EQ(sink.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
