/*
 * Exercises KwMidiPrgList by checking the exact words its body and file hold, reading hand-built
 * bodies back, and refusing damaged bodies and files. bodyWords runs writeChunk twice over one
 * KwChunk, first to size it and then to fill it, and readBody feeds words to readChunk through a
 * borrowed chunk, so most tests go from list to words and back to a list. The file tests share one
 * folder made once through listFile, while the failed-save test uses its own folder so it can
 * count what is left in it. Throughout, a refused read, load or save must leave the list's name
 * and slots as they were.
 */
#include "framework/browser/KwMidiPrgList.h"

#include "BrowserTestFiles.h"
#include "tests/common/KwFileSizeLimit.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

// Word 0 of each block holds the block's own length in words (8 and 6); the tests read these
// blocks back unchanged from slots.
const std::vector<uint32_t> kPresetA = {8, 9, 0x42F00000u, 0x472C4400u, 26101977, 1, 2, 3};
const std::vector<uint32_t> kPresetB = {6, 9, 0x42F00000u, 0x472C4400u, 26101977, 42};

fs::path listFile(const std::string& name)
{
    // The folder is made once per run and shared by every test that calls listFile.
    static const fs::path folder = freshTestFolder("prglist");
    return folder / name;
}

// The body words that writeChunk gives, through a counting pass and a writing pass.
std::vector<uint32_t> bodyWords(KwMidiPrgList& list)
{
    KwChunk chunk;
    list.writeChunk(chunk);
    chunk.allocateForWriting();
    // The counting pass has moved position to the body's end, so it is reset before the writing
    // pass fills the buffer from its start.
    chunk.position = 0;
    list.writeChunk(chunk);
    return wordsOf(std::vector<uint8_t>(chunk.bytes(), chunk.bytes() + chunk.byteSize()));
}

std::unique_ptr<KwMidiPrgList> readBody(const std::vector<uint32_t>& words, int32_t* result = nullptr)
{
    auto list = std::make_unique<KwMidiPrgList>();
    KwChunk chunk;
    // The size is given in bytes, four per word.
    chunk.borrow(words.data(), words.size() * 4);
    const int32_t r = list->readChunk(chunk, 0);
    if (result != nullptr)
        *result = r;
    return list;
}

TEST(MidiPrgList, EmptyListFileIs138Words)
{
    // 138 words: a five-word header (total length 138, 9, the two float words and the magic word),
    // the body version, name length 12 with three name words, and one word for each of the 128
    // slots.
    KwMidiPrgList list;
    ASSERT_TRUE(list.saveToFile(listFile("Default.kwmp").string()));
    EXPECT_EQ(list.listName, "Default.kwmp");
    const std::vector<uint32_t> w = wordsOf(readFileBytes(listFile("Default.kwmp")));
    ASSERT_EQ(w.size(), 138u);
    const std::vector<uint32_t> head = {138,     9,  0x42F00000u,      0x472C4400u,      26101977,
                                        1010101, 12, textWord("Defa"), textWord("ult."), textWord("kwmp")};
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 10), head);
    // Every empty slot is written as a single zero word.
    for (std::size_t i = 10; i < 138; ++i)
        EXPECT_EQ(w[i], 0u) << i;
}

TEST(MidiPrgList, UsedSlotsAreWrittenWithNameCountAndWords)
{
    KwMidiPrgList list;
    list.listName = "L";
    // Slot 2 gets a used flag, its name and the eight words of kPresetA, while slots 0 and 1 stay
    // one zero word each.
    ASSERT_TRUE(list.assignSlot(2, "Pad", kPresetA.data(), static_cast<uint32_t>(kPresetA.size())));
    const std::vector<uint32_t> w = bodyWords(list);
    // version, "L" (count + one word), slots 0 and 1 empty, slot 2: 1, "Pad", 8, eight words, 125 empty slots.
    ASSERT_EQ(w.size(), 1 + 2 + 2 + 1 + 2 + 1 + 8 + 125u);
    // The body begins with the version; the five file-header words are not part of it.
    EXPECT_EQ(w[0], 1010101u);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ(w[4], 0u);
    // Slot 2's record: used flag 1 at word 5, name length 3 at word 6, "Pad" in word 7, data count
    // 8 at word 8, then the eight data words.
    EXPECT_EQ(w[5], 1u);
    EXPECT_EQ(w[6], 3u);
    EXPECT_EQ(w[8], 8u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 9, w.begin() + 17), kPresetA);

    int32_t result = 0;
    // Reading the written words back must restore the name, the slot's data and the name "empty"
    // that unused slots get.
    const auto back = readBody(w, &result);
    EXPECT_EQ(result, kChunkReadOk);
    EXPECT_EQ(back->listName, "L");
    ASSERT_TRUE(back->slots[2].inUse());
    EXPECT_EQ(back->slots[2].name, "Pad");
    EXPECT_EQ(back->slots[2].wordCount(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(back->slots[2].chunk.words, back->slots[2].chunk.words + 8), kPresetA);
    EXPECT_FALSE(back->slots[1].inUse());
    EXPECT_EQ(back->slots[1].name, "empty");
}

TEST(MidiPrgList, OldVersionsKeepTheNameAndOtherSlotWordsReadAsEmpty)
{
    // A version 1000000 body has no list-name field: slot records start at word 1, where 2 marks
    // slot 0 as unused and 1 opens slot 1 with name length 2, the word "Ab", data count 1 and the
    // data word 5.
    std::vector<uint32_t> body = {1000000, 2, 1, 2, textWord("Ab\0\0"), 1, 5};
    // 1 version word + 1 word for slot 0 + 5 words for slot 1 + 126 one-word empty slots = 133.
    body.resize(3 + 4 + 128 - 2, 0);
    KwMidiPrgList list;
    list.listName = "kept";
    // Slot 0 is filled first to show that the read replaces it with an empty slot.
    list.assignSlot(0, "old", kPresetB.data(), 6);
    KwChunk chunk;
    chunk.borrow(body.data(), body.size() * 4);
    ASSERT_EQ(list.readChunk(chunk, 0), kChunkReadOk);
    EXPECT_EQ(list.listName, "kept");
    EXPECT_FALSE(list.slots[0].inUse()); // word 2: empty, consumes only itself
    EXPECT_EQ(list.slots[0].name, "empty");
    EXPECT_TRUE(list.slots[1].inUse());
    EXPECT_EQ(list.slots[1].name, "Ab");
    EXPECT_EQ(list.slots[1].wordCount(), 1u);
    // Every body word is consumed: the reader walked exactly the version and the slot records.
    EXPECT_EQ(chunk.position, body.size());
}

TEST(MidiPrgList, NamesAreCutAtTheirFirstZeroByteSoThatASavedListReadsBackTheSame)
{
    // The list name has length 3 but reads as "L"; slot 0 has a two-byte name of zero bytes, slot
    // 1 a name of length 0, and both are in use with one data word each.
    std::vector<uint32_t> body = {1010101, 3, textWord("L\0x\0"), 1, 2, textWord("\0\0\0\0"), 1, 7, 1, 0, 1, 9};
    body.resize(3 + 5 + 4 + 126, 0); // list name, slots 0 and 1, 126 empty slots
    int32_t result = 0;
    const auto list = readBody(body, &result);
    EXPECT_EQ(result, kChunkReadOk);
    EXPECT_EQ(list->listName, "L");
    EXPECT_EQ(list->slots[0].name, "empty"); // a name of zero bytes
    EXPECT_EQ(list->slots[1].name, "empty"); // no name at all
    ASSERT_TRUE(list->slots[0].inUse());
    ASSERT_TRUE(list->slots[1].inUse());
    // Writing what was read, reading that and writing again must give the same words.
    const std::vector<uint32_t> written = bodyWords(*list);
    EXPECT_EQ(bodyWords(*readBody(written)), written);
}

TEST(MidiPrgList, SlotCountsPastTheEndRefuseTheBodyAndKeepTheList)
{
    KwMidiPrgList source;
    source.assignSlot(0, "A", kPresetA.data(), 8);
    source.assignSlot(127, "B", kPresetB.data(), 6);
    const std::vector<uint32_t> good = bodyWords(source);
    // Slot 0's count sits at word 5 (version, empty name, 1, "A" in two words); slot 127's words close the body.
    ASSERT_EQ(good[5], 8u);
    struct Case
    {
        const char* what;
        std::size_t patchWord; // SIZE_MAX: none
        uint32_t value;
        std::size_t cutWords; // 0: keep
    };
    // Word 5 is slot 0's data count and word 3 its name length; 0x80000000 is negative when read
    // as a signed count; one word short leaves slot 127's data incomplete; 20 words ends the body
    // among the empty slot records after slot 0.
    const Case cases[] = {
        {"count past the end", 5, 0x40000000u, 0},
        {"negative count", 5, 0x80000000u, 0},
        {"count one word too many for the last slot", SIZE_MAX, 0, good.size() - 1},
        {"body cut in the slot records", SIZE_MAX, 0, 20},
        {"name count past the end", 3, 0x7FFFFFFFu, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> words = good;
        if (c.patchWord != SIZE_MAX)
            words[c.patchWord] = c.value;
        if (c.cutWords != 0)
            words.resize(c.cutWords);
        // Each case reads into a list that already has a name and slot 3, so a refused body can be
        // seen to change nothing.
        KwMidiPrgList list;
        list.listName = "mine";
        list.assignSlot(3, "Three", kPresetB.data(), 6);
        KwChunk chunk;
        chunk.borrow(words.data(), words.size() * 4);
        EXPECT_EQ(list.readChunk(chunk, 0), kChunkReadMalformed) << c.what;
        EXPECT_EQ(list.listName, "mine") << c.what;
        EXPECT_TRUE(list.slots[3].inUse()) << c.what;
        // Slot 0 of the damaged body is not taken either: the read is all or nothing.
        EXPECT_FALSE(list.slots[0].inUse()) << c.what;
    }
}

TEST(MidiPrgList, FilesRoundTripAndBadFilesAreRefused)
{
    KwMidiPrgList list;
    list.assignSlot(5, "Five", kPresetA.data(), 8);
    ASSERT_TRUE(list.saveToFile(listFile("Mine.kwmp").string()));
    KwMidiPrgList back;
    std::string message;
    // Loading sets listName to the file's own name, as saving does.
    ASSERT_TRUE(back.loadFromFile(listFile("Mine.kwmp").string(), &message)) << message;
    EXPECT_EQ(back.listName, "Mine.kwmp");
    EXPECT_EQ(back.slots[5].name, "Five");
    EXPECT_EQ(back.slots[5].wordCount(), 8u);

    std::vector<uint8_t> bytes = readFileBytes(listFile("Mine.kwmp"));
    // Dropping the last eight bytes leaves the file two words shorter than its first word says.
    bytes.resize(bytes.size() - 8);
    writeBytesTo(listFile("Cut.kwmp"), bytes);
    // Byte 16 starts word 4 of the header; this copy is made from the already cut bytes, so
    // Magic.kwmp is both short and carries a different word 4.
    bytes[16] = 1; // another magic
    writeBytesTo(listFile("Magic.kwmp"), bytes);
    // Missing.kwmp is never written, so it stands for a file that cannot be opened.
    for (const char* name : {"Cut.kwmp", "Magic.kwmp", "Missing.kwmp"})
    {
        message.clear();
        EXPECT_FALSE(back.loadFromFile(listFile(name).string(), &message)) << name;
        EXPECT_FALSE(message.empty()) << name;
        EXPECT_EQ(back.slots[5].name, "Five") << name;
        EXPECT_EQ(back.listName, "Mine.kwmp") << name;
    }
}

// A list whose body comes out failed: a value its words cannot hold.
struct UnwritableList : KwMidiPrgList
{
    // Writes the normal body, then asks for a negative byte count, which leaves the chunk failed
    // in both the counting and the writing pass.
    void writeChunk(KwChunk& chunk) override
    {
        KwMidiPrgList::writeChunk(chunk);
        chunk.writeBytes("x", -1);
    }
};

// A save that does not come out whole (a body that failed, a disk that fills up part-way) leaves the earlier file
// and the list's name as they were, nothing beside the file, and says why.
TEST(MidiPrgList, ASaveThatFailsKeepsTheEarlierFileAndTheName)
{
    // A folder of its own, so the directory count at the end sees only Mine.kwmp.
    const fs::path folder = freshTestFolder("prglist-failed-saves");
    const std::string path = (folder / "Mine.kwmp").string();
    KwMidiPrgList good;
    ASSERT_TRUE(good.assignSlot(5, "Five", kPresetA.data(), 8));
    ASSERT_TRUE(good.saveToFile(path));
    const std::vector<uint8_t> earlier = readFileBytes(path);
    // 4096 words are 16384 bytes, well over the 4096-byte limit set for the full-disk case.
    std::vector<uint32_t> big(4096, 7);
    big[4] = kMagicPlain;

    UnwritableList unwritable;
    KwMidiPrgList large;
    ASSERT_TRUE(large.assignSlot(3, "Big", big.data(), static_cast<uint32_t>(big.size())));
    const struct
    {
        const char* what;
        KwMidiPrgList* list;
        rlim_t sizeLimit; // 0: none
        std::string reason;
    } cases[] = {{"failed body", &unwritable, 0, "some of its data could not be written"},
                 {"full disk", &large, 4096, std::strerror(EFBIG)}};
    for (const auto& c : cases)
    {
        // Each case starts from the name "Before" so a failed save can be seen not to rename the
        // list to Mine.kwmp.
        c.list->listName = "Before";
        std::string reason;
        bool saved = true;
        {
            // The inner scope ends the size limit before the file is read back for the checks.
            std::unique_ptr<KwFileSizeLimit> limit;
            if (c.sizeLimit != 0)
                limit = std::make_unique<KwFileSizeLimit>(c.sizeLimit);
            saved = c.list->saveToFile(path, &reason);
        }
        EXPECT_FALSE(saved) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(readFileBytes(path), earlier) << c.what;
        EXPECT_EQ(c.list->listName, "Before") << c.what;
        // Only Mine.kwmp remains: no partial or temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.what;
    }
}

TEST(MidiPrgList, SwapAndClearSlots)
{
    KwMidiPrgList list;
    list.assignSlot(1, "One", kPresetA.data(), 8);
    // Slot 128 is past the end, so both swaps leave slot 1 where it was.
    list.swapSlots(1, 128);
    list.swapSlots(128, 1);
    EXPECT_TRUE(list.slots[1].inUse());
    list.swapSlots(1, 4);
    EXPECT_FALSE(list.slots[1].inUse());
    EXPECT_EQ(list.slots[1].name, "empty");
    EXPECT_TRUE(list.slots[4].inUse());
    EXPECT_EQ(list.slots[4].name, "One");
    // kPresetA's last word, 3, now sits in slot 4.
    EXPECT_EQ(list.slots[4].chunk.words[7], 3u);
    // clearSlot answers 0 for an index past the end and 1 when it clears a slot.
    EXPECT_EQ(list.clearSlot(128), 0);
    EXPECT_TRUE(list.slots[4].inUse());
    EXPECT_EQ(list.clearSlot(4), 1);
    EXPECT_FALSE(list.slots[4].inUse());
    EXPECT_EQ(list.slots[4].name, "empty");
    // assignSlot refuses an index past the end and a null word pointer.
    EXPECT_FALSE(list.assignSlot(128, "x", kPresetA.data(), 8));
    EXPECT_FALSE(list.assignSlot(0, "x", nullptr, 8));
}
} // namespace

} // namespace KW_TEST_FILE_ID
