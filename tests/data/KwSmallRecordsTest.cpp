/*
 * Exercises three small records: the mouse area record, the timer receiver's default, and the
 * sample bank. Records are written with kwWriteTwoPass into a vector of 32-bit words, and read
 * back through a KwChunk that borrows those words. Reads return kChunkReadOk or
 * kChunkReadMalformed and advance chunk.position by the words consumed. A second readChunk
 * argument of 1 skips the record: the words are consumed but nothing is stored. Where a read is
 * refused, the tests check that the target is left exactly as it was.
 */
#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwSampleBank.h"
#include "framework/data/KwTimerReceiver.h"
#include "tests/common/KwChunkWords.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Gives the float's bit pattern as a chunk word; memcpy copies the bytes without breaking aliasing
// rules.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Binds only the first "bound" pointers of the record to the local floats. The rest keep the
// record's own values, which the reading test treats as null.
struct BoundMouseArea
{
    // Distinct starting values 0.1 to 0.7 let a test tell which floats a read overwrote.
    KwShared<float> v[7] = {KwShared<float>(0.1f), KwShared<float>(0.2f), KwShared<float>(0.3f), KwShared<float>(0.4f),
                            KwShared<float>(0.5f), KwShared<float>(0.6f), KwShared<float>(0.7f)};
    KwMouseAreaChunk record;
    explicit BoundMouseArea(int bound)
    {
        for (int i = 0; i < bound; ++i)
            record.values[i] = &v[i];
    }
};

// Sample bytes are compared only for slots in use, over count * 4 bytes. Name, count and the
// in-use state are compared for every slot.
bool sameBank(const KwSampleBank& a, const KwSampleBank& b)
{
    if (a.bankName != b.bankName)
        return false;
    for (int i = 0; i < kSampleBankSlots; ++i)
    {
        const KwSampleBankSlot& x = a.slots[static_cast<std::size_t>(i)];
        const KwSampleBankSlot& y = b.slots[static_cast<std::size_t>(i)];
        if (x.name != y.name || x.count != y.count || x.inUse() != y.inUse())
            return false;
        if (x.inUse() && std::memcmp(x.data(), y.data(), x.count * 4) != 0)
            return false;
    }
    return true;
}
} // namespace

TEST(KwMouseAreaChunkTest, WritesSixOrSevenValues)
{
    BoundMouseArea six(6);
    EXPECT_EQ(6, six.record.chunkTag);
    // Layout: a leading word 11, then the count of bound values, then one word per value. Six
    // bound values make 8 words, so words[7] is the sixth value.
    const auto words = kwWriteTwoPass([&](KwChunk& c) { six.record.writeChunk(c); });
    ASSERT_EQ(8u, words.size());
    EXPECT_EQ(11u, words[0]);
    EXPECT_EQ(6u, words[1]);
    EXPECT_EQ(floatBits(0.6f), words[7]);

    BoundMouseArea seven(7);
    EXPECT_EQ(9u, kwWriteTwoPass([&](KwChunk& c) { seven.record.writeChunk(c); }).size());
}

TEST(KwMouseAreaChunkTest, ReadStoresThroughBoundPointersOnly)
{
    BoundMouseArea source(7);
    const auto words = kwWriteTwoPass([&](KwChunk& c) { source.record.writeChunk(c); });
    for (KwShared<float>& f : source.v)
        f.store(9.0f);

    // Seven values into a record with six bound: the seventh is consumed, never stored through null.
    BoundMouseArea target(6);
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    EXPECT_EQ(kChunkReadOk, target.record.readChunk(chunk, 0));
    EXPECT_EQ(9u, chunk.position);
    EXPECT_EQ(0.7f, target.v[6].load()); // untouched: its pointer is not bound
    EXPECT_EQ(0.1f, target.v[0].load());

    BoundMouseArea skipped(7);
    for (KwShared<float>& f : skipped.v)
        f.store(-1.0f);
    // The same chunk is rewound and read again, this time as a skip.
    chunk.position = 0;
    EXPECT_EQ(kChunkReadOk, skipped.record.readChunk(chunk, 1));
    EXPECT_EQ(9u, chunk.position);
    EXPECT_EQ(-1.0f, skipped.v[0].load());
}

TEST(KwMouseAreaChunkTest, MalformedCountsAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
        int32_t expected;
    };
    // A zero or negative count reads as no values. A count larger than the remaining words is
    // refused, while surplus values beyond the seven bound ones are consumed.
    const std::vector<Case> cases = {
        {"zero count", {11, 0}, kChunkReadOk},
        {"negative count", {11, 0xFFFFFFFF}, kChunkReadOk},
        {"count beyond the data", {11, 6, floatBits(1.0f)}, kChunkReadMalformed},
        {"huge count", {11, 0x7FFFFFFF}, kChunkReadMalformed},
        {"no count", {11}, kChunkReadMalformed},
        {"nothing", {}, kChunkReadMalformed},
        {"many values", {11, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kChunkReadOk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoundMouseArea target(7);
        KwChunk chunk;
        chunk.borrow(c.words.data(), c.words.size() * 4);
        EXPECT_EQ(c.expected, target.record.readChunk(chunk, 0));
        if (c.expected != kChunkReadOk)
        {
            // After a refused read, the first float must still hold its starting 0.1.
            EXPECT_EQ(0.1f, target.v[0].load());
        }
    }
}

TEST(KwTimerReceiverTest, BareReceiverStopsItsTimer)
{
    struct Editor : KwTimerReceiver
    {
        // Overriding onTimer to return true keeps the timer running; the bare base class answers
        // false.
        bool onTimer() override { return true; }
    };
    std::unique_ptr<KwTimerReceiver> bare = std::make_unique<KwTimerReceiver>();
    std::unique_ptr<KwTimerReceiver> editor = std::make_unique<Editor>();
    EXPECT_FALSE(bare->onTimer());
    EXPECT_TRUE(editor->onTimer());
}

TEST(KwSampleBankTest, EmptyBankWithFourCharacterNameIs131Words)
{
    KwSampleBank bank;
    bank.bankName = "Kits";
    const auto words = kwWriteTwoPass([&](KwChunk& c) { bank.writeChunk(c); });
    // 131 words are the header word, the name length 4, a single name word, and then one zero flag
    // for each empty slot; words[130] is the last slot's flag.
    ASSERT_EQ(131u, words.size());
    EXPECT_EQ(1010101u, words[0]);
    EXPECT_EQ(4u, words[1]);
    EXPECT_EQ(0x7374694Bu, words[2]);
    EXPECT_EQ(0u, words[130]);
}

TEST(KwSampleBankTest, RoundTrip)
{
    KwSampleBank bank;
    bank.bankName = "Drums";
    const float kick[3] = {0.5f, -0.25f, 1.0f};
    ASSERT_TRUE(bank.setSlot(0, "kick", kick, 3));
    ASSERT_TRUE(bank.setSlot(127, "snare", kick, 1));
    // Slot 127 is the last one accepted; 128 is refused.
    EXPECT_FALSE(bank.setSlot(128, "out", kick, 1));
    const auto words = kwWriteTwoPass([&](KwChunk& c) { bank.writeChunk(c); });

    KwSampleBank back;
    // Reading replaces every slot, so this earlier slot 5 comes back named "empty" with no
    // samples.
    ASSERT_TRUE(back.setSlot(5, "old", kick, 2));
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    EXPECT_EQ(kChunkReadOk, back.readChunk(chunk, 0));
    EXPECT_EQ(words.size(), chunk.position);
    EXPECT_TRUE(sameBank(bank, back));
    EXPECT_EQ("empty", back.slots[5].name);
    EXPECT_EQ(0u, back.slots[5].count);
    EXPECT_EQ(-0.25f, back.slots[0].data()[1]);
}

TEST(KwSampleBankTest, OldVersionHasNoNameAndKeepsTheBanksName)
{
    // This older header has no bank name; the slot entries start right after it, which is why
    // bankName keeps "Before".
    std::vector<uint32_t> words = {1010100};
    words.push_back(1);
    words.push_back(0); // empty name: the slot keeps its name
    words.push_back(1);
    words.push_back(floatBits(0.75f));
    words.push_back(2); // any flag other than 1 ends the record
    for (int i = 2; i < kSampleBankSlots; ++i)
        words.push_back(0);
    KwSampleBank bank;
    bank.bankName = "Before";
    const float one = 1.0f;
    ASSERT_TRUE(bank.setSlot(0, "named", &one, 1));
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    EXPECT_EQ(kChunkReadOk, bank.readChunk(chunk, 0));
    EXPECT_EQ("Before", bank.bankName);
    EXPECT_EQ("named", bank.slots[0].name);
    EXPECT_EQ(0.75f, bank.slots[0].data()[0]);
    EXPECT_EQ("empty", bank.slots[1].name);
}

// Every truncation of a valid chunk and every bad count answers 3 and leaves the bank as it was.
TEST(KwSampleBankTest, MalformedChunksLeaveTheBankUnchanged)
{
    KwSampleBank source;
    source.bankName = "Src";
    const float data[4] = {1, 2, 3, 4};
    source.setSlot(0, "a", data, 4);
    source.setSlot(1, "b", data, 2);
    const auto words = kwWriteTwoPass([&](KwChunk& c) { source.writeChunk(c); });

    KwSampleBank reference;
    reference.bankName = "Mine";
    reference.setSlot(3, "keep", data, 3);
    // Steps of 3 bytes include sizes that end partway through a word, as well as word-aligned
    // cuts.
    for (std::size_t size = 0; size < words.size() * 4; size += 3)
    {
        SCOPED_TRACE(size);
        KwSampleBank bank;
        bank.bankName = "Mine";
        bank.setSlot(3, "keep", data, 3);
        KwChunk chunk;
        chunk.borrow(words.data(), size);
        EXPECT_EQ(kChunkReadMalformed, bank.readChunk(chunk, 0));
        EXPECT_TRUE(sameBank(reference, bank));
    }

    const std::vector<uint32_t> badCounts = {0xFFFFFFFF, 0x80000000, 0x40000000, 5};
    for (uint32_t n : badCounts)
    {
        SCOPED_TRACE(n);
        // Words after the header: name length 0, slot 0 flag 1, name length 0, the bad count, then
        // three words of data. Counts that overflow, or exceed those three words (5), are refused.
        std::vector<uint32_t> bad = {1010101, 0, 1, 0, n, 0, 0, 0};
        KwSampleBank bank;
        bank.bankName = "Mine";
        bank.setSlot(3, "keep", data, 3);
        KwChunk chunk;
        chunk.borrow(bad.data(), bad.size() * 4);
        EXPECT_EQ(kChunkReadMalformed, bank.readChunk(chunk, 0));
        EXPECT_TRUE(sameBank(reference, bank));
    }
}

TEST(KwSampleBankTest, SkipConsumesAndChangesNothing)
{
    KwSampleBank source;
    const float data[2] = {1, 2};
    source.setSlot(2, "x", data, 2);
    const auto words = kwWriteTwoPass([&](KwChunk& c) { source.writeChunk(c); });
    KwSampleBank bank;
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    // A skipped read consumes the whole record but fills no slot.
    EXPECT_EQ(kChunkReadOk, bank.readChunk(chunk, 1));
    EXPECT_EQ(words.size(), chunk.position);
    EXPECT_FALSE(bank.slots[2].inUse());
}

// A borrowed sample block is left alone when the slot is emptied.
TEST(KwSampleBankTest, BorrowedBlocksAreNotFreed)
{
    std::vector<float> owned = {1, 2, 3};
    KwSampleBank bank;
    // The slot borrows the vector's storage, so emptying it must neither free nor overwrite those
    // floats.
    bank.slots[0].samples.borrow(owned.data(), owned.size() * 4);
    bank.slots[0].count = 3;
    bank.slots[0].name = "borrowed";
    // A bank with no name and every slot flag 0, which empties slot 0 on read.
    std::vector<uint32_t> words = {1010101, 0};
    for (int i = 0; i < kSampleBankSlots; ++i)
        words.push_back(0);
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    EXPECT_EQ(kChunkReadOk, bank.readChunk(chunk, 0));
    EXPECT_EQ("empty", bank.slots[0].name);
    EXPECT_EQ(2.0f, owned[1]);
}

} // namespace KW_TEST_FILE_ID
