/*
 * Tests a chunk format that stores objects as 32-bit words: a five-word header (length in words,
 * format number 9, tempo and sample-rate floats, a magic) followed by body words. The body words
 * are written and read by KwChunk, the file-backed KwStreamChunk and KwNamedChunk. The helpers at
 * the top build and inspect raw files in host byte order, and Sample is a minimal chunkable object
 * used to check the header writer. Stream tests open for write, call writeHeader, set writing,
 * write the body and finish with closeForWrite, which patches the length word and puts the file at
 * its path. Read tests feed malformed files and check that reads fail without touching their
 * targets.
 */
#include "framework/data/KwStreamChunk.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwNamedChunk.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwFileSizeLimit.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cerrno>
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

// Places test files under STEPWEAVE_TEST_ROOT when that variable is set, otherwise in the system
// temporary folder.
std::string tempPath(const std::string& name)
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    return (fs::path(root != nullptr ? root : fs::temp_directory_path().c_str()) / name).string();
}

// Reads the whole file as bytes; a path that cannot be opened yields an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any existing file with exactly these bytes.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lays out 32-bit words in host byte order, so expected text words below such as 0x64636261 for
// "abcd" assume a little-endian host. The empty check keeps memcpy from being handed the data
// pointer of an empty vector.
std::vector<uint8_t> wordBytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out(words.size() * 4);
    if (!words.empty())
        std::memcpy(out.data(), words.data(), out.size());
    return out;
}

// Returns word number index with no bounds check, so callers assert the size first.
uint32_t wordAt(const std::vector<uint8_t>& bytes, std::size_t index)
{
    uint32_t w;
    std::memcpy(&w, bytes.data() + index * 4, 4);
    return w;
}

// Gives the raw bit pattern of a float so tempo and sample-rate header words can be compared
// exactly.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A chunkable object of a few words: version, a value, a name.
class Sample : public KwChunkableClass
{
  public:
    // Reads the version first and stops on any value other than 3, leaving value and name
    // untouched. When the version matches, the whole body is read even with skip set, so a skipped
    // object still advances the chunk. Only a chunk failure during those reads reports malformed.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override
    {
        const int32_t version = chunk.readInt();
        if (version != 3)
            return kChunkReadUnsupportedVersion;
        const int32_t v = chunk.readInt();
        std::string n;
        chunk.readString(n);
        if (chunk.hasFailed())
            return kChunkReadMalformed;
        // A nonzero skip parses without storing.
        if (!skip)
        {
            value = v;
            name = n;
        }
        return kChunkReadOk;
    }
    // Mirrors readChunk: version 3, the value, then the name.
    void writeChunk(KwChunk& chunk) override
    {
        chunk.writeInt(3);
        chunk.writeInt(value);
        chunk.writeString(name.c_str());
    }
    int32_t value = 0;
    std::string name;
};
} // namespace

TEST(KwChunkHeaderTest, WriteStateChunkHeaderWords)
{
    Sample s;
    s.value = -7;
    s.name = "abcde";
    KwChunk chunk;
    EXPECT_EQ(1, writeStateChunk(s, chunk));
    // Five header words plus five body words: version, value, the string's length word and two
    // words for five characters.
    ASSERT_EQ(5u + 5u, chunk.position);
    // Length 10, format 9, the default tempo 120 and sample rate 44100, the magic, then the body;
    // -7 is 0xFFFFFFF9 as a 32-bit word, and the last text word holds 'e' followed by zero bytes.
    const std::vector<uint32_t> expected = {10,          9, floatBits(120.0f), floatBits(44100.0f), 26101977, 3,
                                            0xFFFFFFF9u, 5, 0x64636261u,       0x00000065u};
    EXPECT_EQ(expected, std::vector<uint32_t>(chunk.words, chunk.words + 10));
    EXPECT_FALSE(chunk.hasFailed());

    KwChunk reader;
    // borrow reads the writer's words in place; byteSize is 40 here.
    reader.borrow(chunk.words, chunk.byteSize());
    EXPECT_TRUE(reader.readHeader());
    EXPECT_EQ(10u, reader.headerLength);
    EXPECT_EQ(9, reader.formatNumber);
    Sample back;
    // Skip 0 makes the read store into back.
    EXPECT_EQ(kChunkReadOk, back.readChunk(reader, 0));
    EXPECT_EQ(-7, back.value);
    EXPECT_EQ("abcde", back.name);
}

TEST(KwChunkHeaderTest, WriterSetTempoAndSampleRateAreWritten)
{
    Sample s;
    KwChunk chunk;
    chunk.tempo = 98.5f;
    chunk.sampleRate = 48000.0f;
    writeStateChunk(s, chunk);
    // Tempo and sample rate set on the chunk before writing land in header words 2 and 3 in place
    // of the defaults.
    EXPECT_EQ(floatBits(98.5f), chunk.words[2]);
    EXPECT_EQ(floatBits(48000.0f), chunk.words[3]);
}

TEST(KwChunkHeaderTest, AcceptedMagics)
{
    struct Case
    {
        uint32_t magic;
        bool accepted;
    };
    // Four magics are accepted; neighbouring values and the extremes are refused.
    const Case cases[] = {{26101977, true},  {26101978, true},  {26453980, true}, {26453981, true},
                          {26453978, false}, {26101979, false}, {0, false},       {0xFFFFFFFF, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.magic);
        // Length 5, format 9 and zero tempo and rate, so only the magic decides.
        const std::vector<uint32_t> words = {5, 9, 0, 0, c.magic};
        KwChunk chunk;
        chunk.borrow(words.data(), 20);
        EXPECT_EQ(c.accepted, chunk.readHeader());
        // The magic is stored even when readHeader refuses it.
        EXPECT_EQ(c.magic, chunk.magic);
    }
}

TEST(KwChunkHeaderTest, ShortHeaderIsRefused)
{
    // Even with an accepted magic the header needs all of its 20 bytes.
    const std::vector<uint32_t> words = {5, 9, 0, 0, 26101977};
    // Every size from 0 to 19 bytes falls short of the five header words.
    for (std::size_t size = 0; size < 20; ++size)
    {
        SCOPED_TRACE(size);
        KwChunk chunk;
        chunk.borrow(words.data(), size);
        EXPECT_FALSE(chunk.readHeader());
    }
}

TEST(KwStreamChunkTest, ConstructionDefaults)
{
    KwStreamChunk chunk;
    EXPECT_FALSE(chunk.counting);
    EXPECT_EQ(1u, chunk.streamBacked);
    EXPECT_EQ(9, chunk.formatNumber);
    // The default magic is one that readHeader refuses, as AcceptedMagics shows.
    EXPECT_EQ(26453978u, chunk.magic);
    EXPECT_FALSE(chunk.writing);
    // No file is open until openForWrite.
    EXPECT_EQ(nullptr, chunk.file.stream);
}

TEST(KwStreamChunkTest, LengthIsZeroUntilClosedThenPatched)
{
    const std::string path = tempPath("patched.kw");
    fs::remove(path);
    {
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        chunk.writeHeader(kMagicPlain);
        chunk.writing = true;
        chunk.writeString("abcde");
        chunk.writeInt(4);
        std::fflush(chunk.file.stream);
        // The file shows at its path only once closed whole.
        EXPECT_FALSE(fs::exists(path));
        // The unfinished file is read through its open descriptor because it is not yet at its
        // path; its first word is still 0.
        const auto before = fileBytes("/proc/self/fd/" + std::to_string(fileno(chunk.file.stream)));
        ASSERT_GE(before.size(), 4u);
        EXPECT_EQ(0u, wordAt(before, 0));
        // position stays 0 while this chunk writes to its stream.
        EXPECT_EQ(0u, chunk.position);
        // closeForWrite patches word 0 and puts the file in place; an empty reason goes with
        // success.
        EXPECT_TRUE(chunk.closeForWrite());
        EXPECT_EQ("", chunk.reason());
    }
    const auto bytes = fileBytes(path);
    // Nine words: five header words, the string's length word, two words for its five characters,
    // and the int.
    ASSERT_EQ(4u * (5 + 3 + 1), bytes.size());
    EXPECT_EQ(bytes.size() / 4, wordAt(bytes, 0));
    EXPECT_EQ(9u, wordAt(bytes, 1));
    EXPECT_EQ(floatBits(120.0f), wordAt(bytes, 2));
    EXPECT_EQ(floatBits(44100.0f), wordAt(bytes, 3));
    EXPECT_EQ(26101977u, wordAt(bytes, 4));
    // "abcde" with its fill bytes taken from the start of the text.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 24, "abcdeabc", 8));
}

// The file is written beside its path and renamed over it when closed: a write the system refuses part-way (the
// size limit stands in for a full disk) leaves the earlier file whole and nothing beside it, and a replaced file
// keeps its mode.
TEST(KwStreamChunkTest, AWriteThatFailsKeepsTheEarlierFileAndAReplacedOneItsMode)
{
    const fs::path folder = tempPath("stream-writes");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "kept.kw").string();
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5, 6, 7, 8};
    writeFile(path, earlier);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        // A 4096-byte size limit for this scope makes the 64 KiB write below fail part-way.
        const KwFileSizeLimit limit(4096);
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        chunk.writeHeader(kMagicPlain);
        chunk.writing = true;
        const std::vector<char> big(64 * 1024, 'b');
        chunk.writeData(big.data(), big.size());
        // The refused write shows at close, with reason() holding the system text for EFBIG.
        EXPECT_FALSE(chunk.closeForWrite());
        EXPECT_EQ(chunk.reason(), std::strerror(EFBIG));
    }
    EXPECT_EQ(fileBytes(path), earlier);
    // Only the earlier file is in the folder, so nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    {
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        chunk.writeHeader(kMagicPlain);
        chunk.writing = true;
        chunk.writeInt(5);
        EXPECT_TRUE(chunk.closeForWrite());
    }
    // Five header words plus one int give 24 bytes.
    EXPECT_EQ(fileBytes(path).size(), 24u);
    // The replacement keeps the owner read-write mode set on the earlier file.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Only closeForWrite says that a file is whole: a chunk destroyed or opened again before it, or one that failed
// for a value its words could not hold, leaves the earlier file whole and nothing beside it.
TEST(KwStreamChunkTest, OnlyAWholeClosedChunkReplacesTheEarlierFile)
{
    const fs::path folder = tempPath("stream-unfinished");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "kept.kw").string();
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5, 6, 7, 8};
    // Static so the capture-free lambdas below, converted to plain function pointers, can use its
    // address.
    static constexpr char byte = 7;
    struct Case
    {
        const char* name;
        void (*body)(KwStreamChunk&, const char*);
        // Whether the case calls closeForWrite, which must then fail.
        bool close;
    };
    // The first three cases never close: the chunk is destroyed, or opened for reading or for
    // another file, while its write is unfinished. The last three fail the chunk with a length of
    // 2^32 that a word cannot hold, a negative byte count and a null block.
    const Case cases[] = {
        {"destroyed", [](KwStreamChunk& c, const char*) { c.writeInt(5); }, false},
        {"opened for reading",
         [](KwStreamChunk& c, const char* p)
         {
             c.writeInt(5);
             c.openForRead(p, true);
         },
         false},
        {"opened for writing",
         [](KwStreamChunk& c, const char* p)
         {
             c.writeInt(5);
             c.openForWrite((std::string(p) + ".other").c_str());
             // Removes the other file so the folder count below sees only kept.kw.
             fs::remove(std::string(p) + ".other");
         },
         false},
        {"oversized data", [](KwStreamChunk& c, const char*) { c.writeData(&byte, uint64_t{1} << 32); }, true},
        {"negative byte count", [](KwStreamChunk& c, const char*) { c.writeBytes(&byte, -1); }, true},
        {"missing block", [](KwStreamChunk& c, const char*) { c.writeBlock(nullptr, 4); }, true},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the same eight-byte earlier file.
        writeFile(path, earlier);
        {
            KwStreamChunk chunk;
            ASSERT_TRUE(chunk.openForWrite(path.c_str())) << c.name;
            chunk.writeHeader(kMagicPlain);
            chunk.writing = true;
            chunk.writeInt(1);
            c.body(chunk, path.c_str());
            if (c.close)
            {
                EXPECT_FALSE(chunk.closeForWrite()) << c.name;
            }
        }
        EXPECT_EQ(fileBytes(path), earlier) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
    }
}

// A body with a byte count not a multiple of 4 leaves the remainder out of the patched length.
TEST(KwStreamChunkTest, PatchedLengthRoundsDown)
{
    const std::string path = tempPath("odd.kw");
    {
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        chunk.writeHeader(kMagicPlain);
        chunk.writing = true;
        chunk.writeBytes("xyzzy", 5);
        EXPECT_TRUE(chunk.closeForWrite());
    }
    const auto bytes = fileBytes(path);
    // 20 header bytes plus the 5 text bytes, with no fill added by writeBytes.
    ASSERT_EQ(25u, bytes.size());
    // 25 / 4 rounds down to 6 words.
    EXPECT_EQ(6u, wordAt(bytes, 0));
}

TEST(KwStreamChunkTest, FillBytesOfShortTextsAndData)
{
    const std::string path = tempPath("fill.kw");
    {
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        // No writeHeader here, so the file holds only body words and word 0 is the first string's
        // length.
        chunk.writeString("a");
        chunk.writeData("xy", 2);
        // A null string and null data each write only a zero length word.
        chunk.writeString(nullptr);
        chunk.writeData(nullptr, 9);
        EXPECT_TRUE(chunk.closeForWrite());
    }
    const auto bytes = fileBytes(path);
    // Two words each for "a" and "xy" (a length word plus one filled word), then one zero word
    // each for the null string and the null data.
    ASSERT_EQ(8u + 8u + 4u + 4u, bytes.size());
    EXPECT_EQ(1u, wordAt(bytes, 0));
    // One character needs three fill bytes: the character, its terminating zero and one more zero.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, "aa\0\0", 4));
    EXPECT_EQ(2u, wordAt(bytes, 2));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 12, "xy\0\0", 4)); // data is filled with zeros
    EXPECT_EQ(0u, wordAt(bytes, 4));
    EXPECT_EQ(0u, wordAt(bytes, 5));
}

// A length the word cannot describe writes a zero length, nothing behind it, and fails the chunk, so that the
// file is not put in place.
TEST(KwStreamChunkTest, OversizedDataWritesAZeroLengthAndFails)
{
    const std::string path = tempPath("oversized.kw");
    fs::remove(path);
    const char byte = 7;
    KwStreamChunk chunk;
    ASSERT_TRUE(chunk.openForWrite(path.c_str()));
    // 1 << 32 does not fit the 32-bit length word.
    chunk.writeData(&byte, uint64_t{1} << 32);
    EXPECT_TRUE(chunk.hasFailed());
    chunk.writeString("ok");
    std::fflush(chunk.file.stream);
    const auto bytes = fileBytes("/proc/self/fd/" + std::to_string(fileno(chunk.file.stream)));
    // A zero length word with no data behind it, then "ok" as length 2 and one filled word.
    ASSERT_EQ(4u + 4u + 4u, bytes.size());
    EXPECT_EQ(0u, wordAt(bytes, 0));
    EXPECT_EQ(2u, wordAt(bytes, 1));
    // The earlier failure makes close refuse to put the file at its path, and reason() gives this
    // text.
    EXPECT_FALSE(chunk.closeForWrite());
    EXPECT_EQ("some of its data could not be written", chunk.reason());
    EXPECT_FALSE(fs::exists(path));
}

TEST(KwStreamChunkTest, FileRoundTripThroughEveryReader)
{
    const std::string path = tempPath("roundtrip.kw");
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        KwStreamChunk chunk;
        ASSERT_TRUE(chunk.openForWrite(path.c_str()));
        chunk.tempo = 133.0f;
        // kMagicDescription is read back below as 26101978.
        chunk.writeHeader(kMagicDescription);
        chunk.writing = true;
        chunk.writeFloat(0.25f);
        chunk.writeQuad({1, 2, 3, 4});
        chunk.writeString("hello");
        chunk.writeString("abc");
        chunk.writeString("longer text");
        chunk.writeBlock(block, 8);
        chunk.writeValue(int32_t{-3});
        EXPECT_TRUE(chunk.closeForWrite());
    }
    KwStreamChunk chunk;
    // true keeps openForRead from showing a message; it returns the magic it read.
    EXPECT_EQ(26101978u, chunk.openForRead(path.c_str(), true));
    EXPECT_EQ(133.0f, chunk.tempo);
    // headerLength is the patched length, equal to the file's size in words.
    EXPECT_EQ(fileBytes(path).size() / 4, chunk.headerLength);
    EXPECT_EQ(0.25f, chunk.readFloat());
    const KwChunk::Quad q = chunk.readQuad();
    EXPECT_EQ(4, q.d);
    std::string s;
    chunk.readString(s);
    EXPECT_EQ("hello", s);
    char* alloc = chunk.readStringAlloc();
    ASSERT_NE(nullptr, alloc);
    EXPECT_STREQ("abc", alloc);
    // readStringAlloc returns an array that the caller frees with delete[].
    delete[] alloc;
    char small[5];
    // The target holds five chars, so "longer text" is cut to four characters plus the terminator.
    chunk.readStringInto(small);
    EXPECT_STREQ("long", small);
    uint8_t back[8] = {};
    chunk.readBlock(back, 8);
    EXPECT_EQ(0, std::memcmp(block, back, 8));
    int32_t v = 0;
    chunk.readValue(v);
    EXPECT_EQ(-3, v);
    EXPECT_FALSE(chunk.hasFailed());
    // A read past the last word returns 0 and fails the chunk.
    EXPECT_EQ(0, chunk.readInt());
    EXPECT_TRUE(chunk.hasFailed());
}

// A string length beyond the file's end is refused before any allocation; the target keeps its value.
TEST(KwStreamChunkTest, StringLengthsBeyondTheFileAreRefused)
{
    // Negative lengths, and lengths above the eight bytes left after the length word, all count as
    // beyond the end.
    const std::vector<int32_t> lengths = {-1, INT32_MIN, 9, 0x7FFFFFFF};
    for (int32_t len : lengths)
    {
        SCOPED_TRACE(len);
        const std::string path = tempPath("badlen.kw");
        // Header length 8, the length word under test, then two text words.
        writeFile(path, wordBytes({8, 9, floatBits(120.0f), floatBits(44100.0f), 26101977, static_cast<uint32_t>(len),
                                   0x64636261, 0x65}));
        // Each of the three string readers runs on a fresh chunk.
        for (int reader = 0; reader < 3; ++reader)
        {
            KwStreamChunk chunk;
            ASSERT_EQ(26101977u, chunk.openForRead(path.c_str(), true));
            std::string target = "kept";
            char buf[4] = {'x', 'x', 'x', 0};
            if (reader == 0)
                chunk.readString(target);
            else if (reader == 1)
                EXPECT_EQ(nullptr, chunk.readStringAlloc());
            else
                chunk.readStringInto(buf);
            EXPECT_EQ("kept", target);
            // buf keeps its 'x' fill, so readStringInto wrote nothing.
            EXPECT_EQ('x', buf[0]);
            EXPECT_TRUE(chunk.hasFailed());
        }
    }
}

TEST(KwStreamChunkTest, ShortFileReadsZeros)
{
    const std::string path = tempPath("short.kw");
    // The header claims 7 words but the file holds only 6, so just one body word can be read.
    writeFile(path, wordBytes({7, 9, floatBits(120.0f), floatBits(44100.0f), 26101977, 0x12345678}));
    KwStreamChunk chunk;
    ASSERT_EQ(26101977u, chunk.openForRead(path.c_str(), true));
    EXPECT_EQ(0x12345678, chunk.readInt());
    uint8_t out[12];
    // 0xEE marks bytes that a read leaving its target alone would keep; the checks show the read
    // zeroed them.
    std::memset(out, 0xEE, sizeof out);
    chunk.readBlock(out, 12);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[11]);
    EXPECT_TRUE(chunk.hasFailed());
}

TEST(KwStreamChunkTest, OpenForReadRefusalsAndMessage)
{
    setLibraryProductName("Stepweave");
    KwRecordingMessageSink sink;
    KwStreamChunk chunk;
    // A short path, null and a missing file all return 0 without a message, even with messages
    // allowed.
    EXPECT_EQ(0u, chunk.openForRead("x", false));
    EXPECT_EQ(0u, chunk.openForRead(nullptr, false));
    EXPECT_EQ(0u, chunk.openForRead(tempPath("missing.kw").c_str(), false));
    EXPECT_EQ(0u, sink.count());

    const std::string bad = tempPath("badmagic.kw");
    writeFile(bad, wordBytes({5, 9, 0, 0, 26453978}));
    // With true the refused magic stays silent; with false one message naming the product set
    // above is shown.
    EXPECT_EQ(0u, chunk.openForRead(bad.c_str(), true));
    EXPECT_EQ(0u, sink.count());
    EXPECT_EQ(0u, chunk.openForRead(bad.c_str(), false));
    ASSERT_EQ(1u, sink.count());
    EXPECT_EQ("This is no valid Stepweave format!", sink.texts()[0]);

    const std::string zipped = tempPath("zipped.kw");
    writeFile(zipped, wordBytes({5, 9, 0, 0, 26453981}));
    // An accepted magic returns its value and shows nothing.
    EXPECT_EQ(26453981u, chunk.openForRead(zipped.c_str(), false));
    EXPECT_EQ(1u, sink.count());
}

TEST(KwLoadWholeFileTest, Cases)
{
    KwRecordingMessageSink sink;
    const std::string good = tempPath("whole-good.kw");
    writeFile(good, wordBytes({6, 9, floatBits(120.0f), floatBits(44100.0f), 26453980, 77}));
    const std::string bad = tempPath("whole-bad.kw");
    writeFile(bad, wordBytes({6, 9, floatBits(120.0f), floatBits(44100.0f), 12345, 77}));
    const std::string empty = tempPath("whole-empty.kw");
    writeFile(empty, {});

    KwChunk chunk;
    // On success the chunk owns the loaded buffer (attached, not borrowed) and has read the
    // header.
    EXPECT_TRUE(chunk.loadWholeFile(good.c_str(), false));
    EXPECT_EQ(0u, sink.count());
    EXPECT_EQ(26453980u, chunk.magic);
    EXPECT_EQ(6u, chunk.headerLength);
    EXPECT_TRUE(chunk.dataAttached);
    EXPECT_FALSE(chunk.borrowed);
    EXPECT_EQ(77, chunk.readInt());
    // byteSize is the file's 24 bytes.
    EXPECT_EQ(24u, chunk.byteSize());

    // Unreadable, empty and too-short paths leave the chunk as it was.
    uint32_t* before = chunk.words;
    EXPECT_FALSE(chunk.loadWholeFile(empty.c_str(), false));
    EXPECT_FALSE(chunk.loadWholeFile(tempPath("nothing-here.kw").c_str(), false));
    EXPECT_FALSE(chunk.loadWholeFile("a", false));
    // The test root is a folder; if STEPWEAVE_TEST_ROOT were unset this call would pass null like
    // the next one.
    EXPECT_FALSE(chunk.loadWholeFile(std::getenv("STEPWEAVE_TEST_ROOT"), false)); // a folder
    EXPECT_FALSE(chunk.loadWholeFile(nullptr, false));
    // None of these calls replaced the buffer or the magic read earlier.
    EXPECT_EQ(before, chunk.words);
    EXPECT_EQ(26453980u, chunk.magic);
    EXPECT_EQ(0u, sink.count());

    // true suppresses the message for the bad magic, and false shows it.
    EXPECT_FALSE(chunk.loadWholeFile(bad.c_str(), true));
    EXPECT_EQ(0u, sink.count());
    EXPECT_FALSE(chunk.loadWholeFile(bad.c_str(), false));
    EXPECT_EQ(1u, sink.count());
    EXPECT_EQ(12345u, chunk.magic); // the buffer is attached and the header read
}

TEST(KwLoadWholeFileTest, NoMessageWhileABoxIsOpen)
{
    KwRecordingMessageSink sink;
    const std::string bad = tempPath("whole-bad2.kw");
    writeFile(bad, wordBytes({5, 9, 0, 0, 1}));
    // messageBoxOpen suppresses the message and is reset afterwards so later tests can show
    // messages again.
    messageBoxOpen = true;
    KwChunk chunk;
    EXPECT_FALSE(chunk.loadWholeFile(bad.c_str(), false));
    messageBoxOpen = false;
    EXPECT_EQ(0u, sink.count());
}

// A file whose size is not a multiple of 4 keeps its words; the partial last word reads as failed.
TEST(KwLoadWholeFileTest, OddSizedFile)
{
    const std::string path = tempPath("whole-odd.kw");
    auto bytes = wordBytes({6, 9, 0, 0, 26101977, 0x01020304});
    // Drops the top byte of the last word on a little-endian host, leaving 23 bytes.
    bytes.pop_back();
    writeFile(path, bytes);
    KwChunk chunk;
    EXPECT_TRUE(chunk.loadWholeFile(path.c_str(), true));
    // The three remaining bytes read as 0x020304 while the chunk is marked failed.
    EXPECT_EQ(0x020304, chunk.readInt());
    EXPECT_TRUE(chunk.hasFailed());
}

TEST(KwNamedChunkTest, HoldsANameBesideItsWords)
{
    KwNamedChunk named;
    named.name = "preset";
    named.writeInt(1);
    // allocateForWriting gives the chunk its words without clearing the name.
    named.allocateForWriting();
    EXPECT_EQ("preset", named.name);
    EXPECT_NE(nullptr, named.words);
}

} // namespace KW_TEST_FILE_ID
