/*
 * Exercises KwChunk's two-pass word writer and its bounds-checked reader. Writers run first in
 * counting mode, which only advances position; allocateForWriting then sizes a word buffer from
 * that count, and a second run with position reset to 0 fills it, as writeTwoPass does. Readers
 * work on bytes attached with borrow. The tests pin the exact word layouts, how far each call
 * moves position, and that any overrun, bad length or oversized count marks the chunk failed
 * instead of touching memory outside the data.
 */
#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using Writer = std::function<void(KwChunk&)>;

// Runs a writer through both passes and returns the words; checks that the passes end at the same position.
std::vector<uint32_t> writeTwoPass(const Writer& writer)
{
    // A fresh chunk starts in counting mode with no buffer, so this first run only measures.
    KwChunk chunk;
    writer(chunk);
    const uint32_t counted = chunk.position;
    // The buffer is sized from the counted position, and position is expected to be left as it
    // was; it is reset by hand below before the filling run.
    chunk.allocateForWriting();
    EXPECT_EQ(counted, chunk.position);
    chunk.position = 0;
    // The same writer must produce the same sequence of calls in both passes, or the counted size
    // and the written size disagree.
    writer(chunk);
    EXPECT_EQ(counted, chunk.position);
    EXPECT_FALSE(chunk.hasFailed());
    // Only the counted words are returned, so a remainder stored past the end of the buffer never
    // shows here.
    return std::vector<uint32_t>(chunk.words, chunk.words + counted);
}

// Copies the bytes instead of casting, so the float's bit pattern is read without breaking
// aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

void attach(KwChunk& chunk, const std::vector<uint32_t>& words)
{
    // borrow takes a byte count, so the word count is multiplied by four.
    chunk.borrow(words.data(), words.size() * 4);
    // Reset so that a chunk reused across several attach calls always reads from the first word
    // again.
    chunk.position = 0;
}
} // namespace

TEST(KwChunkTest, FreshChunkCountsWithoutBuffer)
{
    KwChunk chunk;
    EXPECT_TRUE(chunk.counting);
    EXPECT_EQ(nullptr, chunk.words);
    EXPECT_EQ(0u, chunk.position);
    EXPECT_EQ(26453978u, chunk.magic);
    EXPECT_EQ(120.0f, chunk.tempo);
    EXPECT_EQ(44100.0f, chunk.sampleRate);
    chunk.writeInt(5);
    chunk.writeFloat(1.5f);
    chunk.writeString("abcde");
    chunk.writeData("12345678", 8);
    // One word for the int and one for the float; "abcde" is a length word plus two words for five
    // bytes; eight bytes of data are a length word plus two words.
    EXPECT_EQ(2u + 3u + 3u, chunk.position);
    EXPECT_FALSE(chunk.hasFailed());
}

// Exact word layouts of every writer, in both passes.
TEST(KwChunkTest, EncodingsTable)
{
    struct Case
    {
        const char* name;
        Writer writer;
        std::vector<uint32_t> expected;
    };
    // Bytes 1 to 8 make each packed word easy to check: the first byte lands in the lowest bits,
    // as 0x04030201 shows.
    const char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<Case> cases = {
        {"null string", [](KwChunk& c) { c.writeString(nullptr); }, {0}},
        {"empty string", [](KwChunk& c) { c.writeString(""); }, {0}},
        {"abcde", [](KwChunk& c) { c.writeString("abcde"); }, {5, 0x64636261, 0x00000065}},
        {"abcd", [](KwChunk& c) { c.writeString("abcd"); }, {4, 0x64636261}},
        {"int and float",
         [](KwChunk& c)
         {
             c.writeInt(-2);
             c.writeFloat(1.0f);
         },
         {0xFFFFFFFEu, 0x3F800000u}},
        {"values",
         [](KwChunk& c)
         {
             c.writeValue(0.5f);
             c.writeValue(int32_t{-1});
             c.writeValue(uint32_t{7});
         },
         {floatBits(0.5f), 0xFFFFFFFFu, 7}},
        {"quad",
         [](KwChunk& c) {
             c.writeQuad({1, -2, 3, -4});
         },
         {1, 0xFFFFFFFEu, 3, 0xFFFFFFFCu}},
        {"data 8 bytes", [&](KwChunk& c) { c.writeData(eight, 8); }, {8, 0x04030201, 0x08070605}},
        {"data 0 bytes", [&](KwChunk& c) { c.writeData(eight, 0); }, {0}},
        {"data null", [](KwChunk& c) { c.writeData(nullptr, 12); }, {0}},
        {"data 5 bytes", [&](KwChunk& c) { c.writeData(eight, 5); }, {5, 0x04030201, 0x00000005}},
        {"block 8 bytes", [&](KwChunk& c) { c.writeBlock(eight, 8); }, {0x04030201, 0x08070605}},
        // A remainder is stored but not covered; here it falls past the buffer's end and is dropped.
        {"block 6 bytes", [&](KwChunk& c) { c.writeBlock(eight, 6); }, {0x04030201}},
        {"block 6 then int",
         [&](KwChunk& c)
         {
             // The six-byte block advances only one word, so the int lands on the word where the
             // two remainder bytes were stored and replaces them.
             c.writeBlock(eight, 6);
             c.writeInt(9);
         },
         {0x04030201, 9}},
        {"bytes 6 then int",
         [&](KwChunk& c)
         {
             // writeBytes gives the same layout as writeBlock for this input.
             c.writeBytes(eight, 6);
             c.writeInt(9);
         },
         {0x04030201, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, writeTwoPass(c.writer));
    }
}

// The second block's first full word lands where the first block's remainder bytes "ef" were
// stored, so the final words are two copies of "abcd" and no trace of the remainder is left.
TEST(KwChunkTest, BlockRemainderIsOverwrittenByTheNextWrite)
{
    const char six[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const auto words = writeTwoPass(
        [&](KwChunk& c)
        {
            c.writeBlock(six, 6);
            c.writeBlock(six, 4);
        });
    EXPECT_EQ((std::vector<uint32_t>{0x64636261, 0x64636261}), words);
}

TEST(KwChunkTest, EmptyStringsReadBackAsLengthZero)
{
    // Three zero length words, one for each string reader below.
    const std::vector<uint32_t> words = {0, 0, 0};
    KwChunk chunk;
    attach(chunk, words);
    std::string target = "kept";
    // A zero length leaves the caller's string untouched instead of clearing it.
    chunk.readString(target);
    EXPECT_EQ("kept", target);
    EXPECT_EQ(nullptr, chunk.readStringAlloc());
    char buf[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 0};
    // The buffer-filling reader writes only a terminator at the start; the bytes after it keep
    // their earlier contents.
    chunk.readStringInto(buf);
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ('x', buf[1]);
    // Each reader consumed exactly its one length word.
    EXPECT_EQ(3u, chunk.position);
    EXPECT_FALSE(chunk.hasFailed());
}

TEST(KwChunkTest, StringsRoundTripThroughEveryReader)
{
    const auto words = writeTwoPass(
        [](KwChunk& c)
        {
            c.writeString("abcde");
            c.writeString("abcde");
            c.writeString("abcde");
            c.writeInt(42);
        });
    KwChunk chunk;
    attach(chunk, words);
    std::string s;
    chunk.readString(s);
    EXPECT_EQ("abcde", s);
    // Length word plus two payload words: "abcde" takes three words.
    EXPECT_EQ(3u, chunk.position);
    char* alloc = chunk.readStringAlloc();
    ASSERT_NE(nullptr, alloc);
    EXPECT_STREQ("abcde", alloc);
    // readStringAlloc hands over an array that the caller frees with delete[].
    delete[] alloc;
    char buf[16];
    chunk.readStringInto(buf);
    EXPECT_STREQ("abcde", buf);
    // After three strings of three words each, the int sits at word 9 and reads back unchanged, so
    // each reader advanced correctly.
    EXPECT_EQ(42, chunk.readInt());
    EXPECT_FALSE(chunk.hasFailed());
}

TEST(KwChunkTest, ReadAdvancesMatchTheWriters)
{
    const std::vector<uint32_t> words = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    KwChunk chunk;
    attach(chunk, words);
    uint8_t out[8] = {};
    // readBlock with 6 bytes fills all six output bytes but advances only one whole word.
    chunk.readBlock(out, 6);
    EXPECT_EQ(1u, chunk.position);
    EXPECT_EQ(6, out[5]);
    chunk.position = 0;
    // The padded reader rounds 6 bytes up to two words.
    chunk.readBytesPadded(out, 6);
    EXPECT_EQ(2u, chunk.position);
    chunk.position = 0;
    // Seven bytes still advance only one word: readBytes rounds down, as readBlock does.
    chunk.readBytes(out, 7);
    EXPECT_EQ(1u, chunk.position);
    chunk.unreadWord();
    EXPECT_EQ(0u, chunk.position);
    KwChunk::Quad q{9, 9, 9, 9};
    // readQuadTo overwrites all four fields with the first four words.
    chunk.readQuadTo(q);
    EXPECT_EQ(0x04030201, q.a);
    EXPECT_EQ(0x100F0E0D, q.d);
    EXPECT_FALSE(chunk.hasFailed());
}

// Host bytes need not be word-aligned; every access goes through byte copies.
TEST(KwChunkTest, BorrowedUnalignedBytesReadCorrectly)
{
    std::vector<uint8_t> raw(1 + 8);
    const uint32_t a = 0x11223344, b = 0xA5A5A5A5;
    std::memcpy(raw.data() + 1, &a, 4);
    std::memcpy(raw.data() + 5, &b, 4);
    KwChunk chunk;
    // Attaching at an odd address; both words must still read back intact.
    chunk.borrow(raw.data() + 1, 8);
    EXPECT_EQ(0x11223344, chunk.readInt());
    EXPECT_EQ(static_cast<int32_t>(0xA5A5A5A5), chunk.readInt());
    EXPECT_FALSE(chunk.hasFailed());
}

TEST(KwChunkTest, DestroyingABorrowingChunkLeavesTheMemory)
{
    // The memory is owned by the test and freed after the chunk is gone, so destroying the chunk
    // must not free it.
    auto* memory = new uint32_t[4]{1, 2, 3, 4};
    {
        KwChunk chunk;
        chunk.borrow(memory, 16);
        EXPECT_TRUE(chunk.borrowed);
        EXPECT_TRUE(chunk.dataAttached);
        EXPECT_EQ(1, chunk.readInt());
        // A reader never writes into borrowed bytes.
        chunk.counting = false;
        // Position is 1 after the read, so a write that went through would have changed memory[1];
        // the check after the block proves it did not.
        chunk.writeInt(99);
        EXPECT_TRUE(chunk.hasFailed());
    }
    EXPECT_EQ(2u, memory[1]);
    delete[] memory;
}

// Reads past the end yield zeros and mark the chunk failed; nothing is read from beyond the data.
TEST(KwChunkTest, ReadPastTheEndYieldsZerosAndFails)
{
    // Two words, and each case starts at position 2, which is exactly the end.
    const std::vector<uint32_t> words = {7, 0x3F800000};
    struct Case
    {
        const char* name;
        std::function<void(KwChunk&)> read;
    };
    const std::vector<Case> cases = {
        {"int", [](KwChunk& c) { EXPECT_EQ(0, c.readInt()); }},
        {"float", [](KwChunk& c) { EXPECT_EQ(0.0f, c.readFloat()); }},
        {"quad",
         [](KwChunk& c)
         {
             KwChunk::Quad q = c.readQuad();
             EXPECT_EQ(0, q.a);
             EXPECT_EQ(0, q.d);
         }},
        {"block",
         [](KwChunk& c)
         {
             uint8_t out[8];
             std::memset(out, 0xEE, sizeof out);
             c.readBlock(out, 8);
             EXPECT_EQ(0, out[0]);
             EXPECT_EQ(0, out[7]);
         }},
        {"padded",
         [](KwChunk& c)
         {
             // Starts at ones so that the zero fill is visible.
             uint8_t out[3] = {1, 1, 1};
             c.readBytesPadded(out, 3);
             EXPECT_EQ(0, out[2]);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KwChunk chunk;
        attach(chunk, words);
        // Every case starts reading at the first position past the data.
        chunk.position = 2;
        c.read(chunk);
        EXPECT_TRUE(chunk.hasFailed());
        // Sticky: even a valid position now reads zeros.
        chunk.position = 0;
        EXPECT_EQ(0, chunk.readInt());
    }
}

TEST(KwChunkTest, PartialLastWordReadsZeroFilledAndFails)
{
    // Six bytes: one whole word and a final word with only two of its four bytes present.
    const uint8_t raw[6] = {1, 0, 0, 0, 0xAB, 0xCD};
    KwChunk chunk;
    chunk.borrow(raw, sizeof raw);
    EXPECT_EQ(1, chunk.readInt());
    EXPECT_FALSE(chunk.hasFailed());
    // The two remaining bytes are read with zeros above them, giving 0xCDAB, and the short word
    // still marks the chunk failed.
    EXPECT_EQ(0xCDAB, chunk.readInt());
    EXPECT_TRUE(chunk.hasFailed());
}

// Negative and huge string lengths are refused before anything is allocated or copied; the target stays.
TEST(KwChunkTest, BadStringLengthsAreRefused)
{
    // Only one payload word follows the length, so 5 and 9 are too long for the data, just as the
    // negative lengths and INT32_MAX are.
    const std::vector<int32_t> lengths = {-1, -5, INT32_MIN, 5, 9, INT32_MAX};
    for (int32_t len : lengths)
    {
        SCOPED_TRACE(len);
        const std::vector<uint32_t> words = {static_cast<uint32_t>(len), 0x64636261};
        KwChunk chunk;
        attach(chunk, words);
        std::string target = "kept";
        chunk.readString(target);
        EXPECT_EQ("kept", target);
        EXPECT_TRUE(chunk.hasFailed());

        attach(chunk, words);
        EXPECT_EQ(nullptr, chunk.readStringAlloc());
        EXPECT_TRUE(chunk.hasFailed());

        attach(chunk, words);
        char buf[4] = {'x', 'x', 'x', 'x'};
        // Even on refusal this reader terminates the caller's buffer at its first byte and writes
        // nothing further.
        chunk.readStringInto(buf);
        EXPECT_EQ(0, buf[0]);
        EXPECT_EQ('x', buf[1]);
        EXPECT_TRUE(chunk.hasFailed());

        if (len < 0)
        {
            attach(chunk, words);
            uint8_t out[4] = {};
            // A negative byte count is refused by both byte readers.
            chunk.readBytes(out, len);
            EXPECT_TRUE(chunk.hasFailed());
            attach(chunk, words);
            chunk.readBytesPadded(out, len);
            EXPECT_TRUE(chunk.hasFailed());
        }
    }
}

// A caller's fixed buffer (the system uses 1025 bytes) never overflows: a longer text is cut, but consumed whole
// so that the words after it still read correctly.
TEST(KwChunkTest, ReadStringIntoCutsToTheCallersBuffer)
{
    const std::string longText(2000, 'q');
    const auto words = writeTwoPass(
        [&](KwChunk& c)
        {
            c.writeString(longText.c_str());
            c.writeInt(77);
        });
    KwChunk chunk;
    attach(chunk, words);
    // The extra 16 bytes past the 1025 handed over show that nothing is written beyond the stated
    // size.
    std::vector<char> buf(1025 + 16, 'Z');
    chunk.readStringInto(buf.data(), 1025);
    // The text is cut to 1024 characters plus the terminator, so it fits the 1025 bytes exactly.
    EXPECT_EQ(1024u, std::strlen(buf.data()));
    EXPECT_EQ('Z', buf[1025]);
    // The int reads correctly only if all 500 payload words of the 2000-byte text were consumed.
    EXPECT_EQ(77, chunk.readInt());
    EXPECT_FALSE(chunk.hasFailed());
}

// Writing more than was counted stores nothing past the buffer and marks the chunk failed.
TEST(KwChunkTest, WritingPastTheCountedSizeFails)
{
    KwChunk chunk;
    chunk.writeInt(1);
    // Only one word was counted, so the buffer holds one word.
    chunk.allocateForWriting();
    chunk.position = 0;
    chunk.writeInt(1);
    EXPECT_FALSE(chunk.hasFailed());
    // The string needs three words and no room is left; the chunk fails and the earlier word stays
    // 1.
    chunk.writeString("abcdefgh");
    EXPECT_TRUE(chunk.hasFailed());
    EXPECT_EQ(1u, chunk.words[0]);
}

TEST(KwChunkTest, NegativeByteCountsAreRefused)
{
    KwChunk chunk;
    const char data[4] = {};
    // A negative count advances nothing and fails even in counting mode.
    chunk.writeBytes(data, -4);
    EXPECT_EQ(0u, chunk.position);
    EXPECT_TRUE(chunk.hasFailed());
}

TEST(KwChunkTest, ResetForCountingStartsAgain)
{
    KwChunk chunk;
    chunk.writeInt(1);
    chunk.allocateForWriting();
    chunk.resetForCounting();
    EXPECT_TRUE(chunk.counting);
    EXPECT_EQ(0u, chunk.position);
    // Counting starts again from zero: "abc" is a length word plus one payload word.
    chunk.writeString("abc");
    EXPECT_EQ(2u, chunk.position);
}

TEST(KwChunkTest, AllocateForWritingWithNothingCountedHasNoBuffer)
{
    KwChunk chunk;
    // Zero words counted gives no buffer at all, but the chunk still leaves counting mode.
    chunk.allocateForWriting();
    EXPECT_EQ(nullptr, chunk.words);
    EXPECT_FALSE(chunk.counting);
    chunk.writeInt(1);
    EXPECT_TRUE(chunk.hasFailed());
}

// Sizes the length word cannot describe, and positions past 32 bits, fail instead of wrapping.
TEST(KwChunkTest, OversizedCountsFailInsteadOfWrapping)
{
    const char byte = 0;
    KwChunk data;
    // 2^32 bytes do not fit the 32-bit length word; only one word is counted before the chunk
    // fails.
    data.writeData(&byte, uint64_t{1} << 32);
    EXPECT_EQ(1u, data.position);
    EXPECT_TRUE(data.hasFailed());

    KwChunk blocks;
    for (int i = 0; i < 5; ++i)
        blocks.writeBlock(&byte, 0xFFFFFFFFu);
    EXPECT_TRUE(blocks.hasFailed());
    EXPECT_EQ(0xFFFFFFFFu, blocks.position);
}

} // namespace KW_TEST_FILE_ID
