/*
 * Checks how a program bank is built from a folder tree. rebuildProgramBank turns each subfolder
 * of a root into an entry, up to 128, and each accepted preset file in it into a numbered preset.
 * presetFromBank, programBankEntryName, findBankFolder, findBankPreset and rescanBankFolder then
 * read or refresh that bank. Each test first writes files into a fresh folder, then builds a bank,
 * rebuilds it and queries it. Preset contents are marked with numbers, so reading a loaded
 * preset's first content word shows which file it came from. The last two tests run
 * readPresetDescription directly on a borrowed chunk.
 */
#include "framework/presets/KwProgramBank.h"

#include "PresetTestFiles.h"
#include "framework/data/KwSettingsStore.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

// The content starts with mark, so firstContentWord returns it: a preset made from marked(100)
// reads back as 100.
PresetFileDef marked(int32_t mark)
{
    PresetFileDef def;
    def.content = {mark, mark + 1};
    return def;
}

// Fetches every index below presetCount and dereferences it without a null check, so the bank must
// hold as many presets as it reports.
std::vector<std::string> presetNames(const KwProgramBank& bank, uint64_t entry)
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < bank.presetCount(entry); ++i)
        names.push_back(presetFromBank(&bank, entry, i)->name);
    return names;
}

// Reads both count and names through one ContentsRef, so they come from the same contents.
std::vector<std::string> entryNames(const KwProgramBank& bank)
{
    std::vector<std::string> names;
    const KwProgramBank::ContentsRef contents = bank.contents();
    for (uint64_t i = 0; i < contents->count; ++i)
        names.push_back(contents->entries[i].name);
    return names;
}

// The first content word after the prologue (revision 2: position, version, revision, marker).
int32_t firstContentWord(const KwBankPreset& preset)
{
    // -1 means the preset could not be opened; no preset in these tests is marked with a negative
    // number.
    KwChunk reader;
    if (!openBankPreset(preset, reader, true))
        return -1;
    // Skips the chunk header and the four prologue words, landing on the first word of the content
    // that marked() wrote.
    reader.position = kChunkHeaderWords + 4;
    return reader.readInt();
}

KwProgramBank makeBank()
{
    // The third argument is the marker that revision 9 files must carry (see
    // ContentChecksDecideAcceptance, where 110107 is refused).
    return KwProgramBank("kwe", 1, 110108);
}

TEST(ProgramBank, NewBankIsEmptyAndKnowsItsSettings)
{
    // A new bank already has all 128 entry slots, each named "empty", while count() is 0.
    KwProgramBank bank("kwe", 1, 110108);
    EXPECT_EQ(bank.count(), 0u);
    EXPECT_EQ(bank.midiProgramsIndex(), -1);
    EXPECT_EQ(bank.headerOnly, 0);
    EXPECT_EQ(bank.contents()->entries[127].name, "empty");
    // Header-only mode is chosen only for the lowercase ending "kwd": the ending is compared
    // case-sensitively.
    EXPECT_EQ(KwProgramBank("kwd", 1, 110108).headerOnly, 1);
    EXPECT_EQ(KwProgramBank("KWD", 1, 110108).headerOnly, 0);

    // A missing folder and an empty path both leave the bank empty.
    rebuildProgramBank(bank, (freshTestFolder("bank-missing") / "none/").c_str(), true);
    EXPECT_EQ(bank.count(), 0u);
    rebuildProgramBank(bank, "", true);
    EXPECT_EQ(bank.count(), 0u);
    // On an empty bank every entry index gives null, including 128 and beyond, and so does a null
    // bank.
    for (uint64_t e : {0u, 1u, 127u, 128u, 5000u})
        EXPECT_EQ(presetFromBank(&bank, e, 0), nullptr);
    EXPECT_EQ(presetFromBank(nullptr, 0, 0), nullptr);
    for (const KwProgramBankEntry& entry : bank.contents()->entries)
        EXPECT_EQ(entry.name, "empty");
}

TEST(ProgramBank, FoldersAreTakenMakerFirstAndTheMidiFolderIsFound)
{
    // "Kestrelvane Basics" and "_Init" are expected before "Bass" and "Midi Programs", which keep
    // their own order.
    const fs::path root = freshTestFolder("bank-order");
    for (const char* name : {"Bass", "Kestrelvane Basics", "Midi Programs", "_Init"})
        fs::create_directories(root / name);
    writePreset(root / "Midi Programs" / "One.kwe", marked(100));
    writeBytesTo(root / "loose.kwe", presetFileBytes(marked(1))); // files of the root are no entries

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    // The root-level file adds no entry, so there are four entries.
    EXPECT_EQ(entryNames(bank), (std::vector<std::string>{"Kestrelvane Basics", "_Init", "Bass", "Midi Programs"}));
    EXPECT_EQ(bank.midiProgramsIndex(), 3);
    EXPECT_EQ(bank.presetCount(3), 1u);
    EXPECT_EQ(bank.presetCount(0), 0u) << "a folder without presets is still an entry";
    EXPECT_EQ(bank.rootPath(), folderText(root));

    // After renaming, the MIDI folder is still found at index 3, so that lookup ignores case,
    // unlike findBankFolder.
    fs::rename(root / "Midi Programs", root / "midi programs");
    rebuildProgramBank(bank, root.c_str(), true); // no trailing separator: one is added for the folder paths
    EXPECT_EQ(bank.midiProgramsIndex(), 3);
    EXPECT_EQ(bank.presetCount(3), 1u);
    // Reading 100 shows that the preset comes from the renamed folder's file.
    EXPECT_EQ(firstContentWord(*presetFromBank(&bank, 3, 0)), 100);
}

// Of the twelve files, only the three well-formed ".kwe" files and "Pad 4kwe" are taken. They sort
// case-insensitively with numbers compared by value, so 9 comes before 10.
TEST(ProgramBank, FilesAreNumberedInNaturalOrderSkippingOthers)
{
    const fs::path root = freshTestFolder("bank-files");
    const fs::path folder = root / "Pads";
    writePreset(folder / "Pad 10.kwe", marked(10));
    writePreset(folder / "Pad 9.kwe", marked(9));
    writePreset(folder / "pad 1.kwe", marked(1));
    writeBytesTo(folder / "Pad 2.txt", presetFileBytes(marked(2)));
    PresetFileDef badMagic = marked(3);
    badMagic.magic = 0;
    writePreset(folder / "Pad 3.kwe", badMagic);
    writePreset(folder / "Pad 4kwe", marked(4));   // the ending is tested without a dot
    writeBytesTo(folder / "Pad 5.kwe", {1, 2, 3}); // shorter than a header
    writeBytesTo(folder / "Pad 6.kwe", {});
    fs::create_directories(folder / "Pad 7.kwe");                  // a folder named like a preset
    fs::create_symlink(folder / "nowhere", folder / "Pad 8.kwe");  // cannot be opened
    // The scan must not block on this fifo; the test would hang if it did.
    ASSERT_EQ(::mkfifo((folder / "Pad 8b.kwe").c_str(), 0600), 0); // would block a plain open

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(presetNames(bank, 0), (std::vector<std::string>{"pad 1", "Pad 4kwe", "Pad 9", "Pad 10"}));
    EXPECT_EQ(firstContentWord(*presetFromBank(&bank, 0, 0)), 1);
    EXPECT_EQ(firstContentWord(*presetFromBank(&bank, 0, 3)), 10);
    // Index 4 equals the count, so nothing is found.
    EXPECT_EQ(presetFromBank(&bank, 0, 4), nullptr);
    EXPECT_EQ(programBankEntryName(&bank, 0, 2), "Pad 9");
}

TEST(ProgramBank, ContentChecksDecideAcceptance)
{
    // By these cases, version 0 and negative versions are refused. Revision 1 is accepted with
    // marker 0. Revision 9 needs the bank's marker 110108, and revision 2 is accepted with it.
    struct Case
    {
        const char* file;
        int32_t version;
        int32_t revision;
        int32_t marker;
        bool accepted;
    } cases[] = {
        {"a version 0.kwe", 0, 1, 110108, false}, {"b revision 1.kwe", 1, 1, 0, true},
        {"c revision 9.kwe", 3, 9, 110108, true}, {"d revision 9 wrong.kwe", 3, 9, 110107, false},
        {"e revision 2.kwe", 1, 2, 110108, true}, {"f negative.kwe", -5, 1, 0, false},
    };
    const fs::path root = freshTestFolder("bank-content");
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        PresetFileDef def;
        def.version = c.version;
        def.revision = c.revision;
        def.marker = c.marker;
        def.content = {1, 2, 3, 4, 5}; // revision 1 has no marker word: keep the file at 10 words or more
        writePreset(root / "F" / c.file, def);
        // Drops the four characters of ".kwe": "e revision 2.kwe" becomes "e revision 2".
        if (c.accepted)
            expected.push_back(std::string(c.file).substr(0, std::string(c.file).size() - 4));
    }
    PresetFileDef described;
    // A file with a description block is accepted and listed under its file name.
    described.magic = kMagicDescription;
    described.description.author = "Anna";
    writePreset(root / "F" / "g described.kwe", described);
    expected.push_back("g described");

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(presetNames(bank, 0), expected);
}

// A stated length outside the bounds stops the scan of its folder only. In F, c.kwe is never
// reached; folder G is still scanned but stops at its own b.kwe.
TEST(ProgramBank, LengthOutsideTheBoundsEndsTheFolderScan)
{
    const fs::path root = freshTestFolder("bank-length");
    writePreset(root / "F" / "a.kwe", marked(1));
    PresetFileDef tiny = marked(2);
    // Five words is below the smallest length accepted.
    tiny.lengthOverride = 5;
    writePreset(root / "F" / "b.kwe", tiny);
    writePreset(root / "F" / "c.kwe", marked(3));
    PresetFileDef huge = marked(4);
    huge.lengthOverride = kBankMaxPresetWords + 1;
    writePreset(root / "G" / "a.kwe", marked(5));
    writePreset(root / "G" / "b.kwe", huge);
    writePreset(root / "G" / "c.kwe", marked(6));

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(presetNames(bank, 0), (std::vector<std::string>{"a"}));
    EXPECT_EQ(presetNames(bank, 1), (std::vector<std::string>{"a"}));
}

// b.kwe is refused but c.kwe still follows, so a file cut short is skipped without ending the
// scan, unlike the length test above.
TEST(ProgramBank, TruncatedFilesKeepTheirNumberAndReadOnlyTheirOwnBytes)
{
    const fs::path root = freshTestFolder("bank-truncated");
    PresetFileDef claimsMore = marked(40);
    claimsMore.lengthOverride = 400; // the file holds 15 words
    writePreset(root / "F" / "a.kwe", claimsMore);
    std::vector<uint8_t> cut = presetFileBytes(marked(41));
    cut.resize(6 * 4); // header and the content position only: the version words are missing
    writeBytesTo(root / "F" / "b.kwe", cut);
    writePreset(root / "F" / "c.kwe", marked(42));
    std::vector<uint8_t> longer = presetFileBytes(marked(43));
    longer.resize(longer.size() + 4000, 0xAB); // bytes past the stated length are not read
    writeBytesTo(root / "F" / "d.kwe", longer);

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    ASSERT_EQ(presetNames(bank, 0), (std::vector<std::string>{"a", "c", "d"}));

    const KwBankPresetRef a = presetFromBank(&bank, 0, 0);
    // The stated length is kept as given, while the bytes held are only those the file really has.
    EXPECT_EQ(a->chunk.headerLength, 400u);
    EXPECT_EQ(a->chunk.byteSize(), presetFileBytes(marked(40)).size());
    KwChunk reader;
    ASSERT_TRUE(openBankPreset(*a, reader, true));
    // Word 100 lies past the 15 words that were read.
    reader.position = 100;
    EXPECT_EQ(reader.readInt(), 0);
    EXPECT_TRUE(reader.hasFailed()) << "reading past the file's real end fails instead of inventing words";

    // For d.kwe, only the stated length is held, not the 4000 extra bytes.
    EXPECT_EQ(presetFromBank(&bank, 0, 2)->chunk.byteSize(), presetFileBytes(marked(43)).size());
}

// 130 folders and 130 presets: both limits cut at 128.
TEST(ProgramBank, AtMost128EntriesAnd128PresetsAreTaken)
{
    const fs::path root = freshTestFolder("bank-limits");
    for (int i = 0; i < 130; ++i)
        fs::create_directories(root / ("Folder " + std::to_string(i)));
    for (int i = 0; i < 130; ++i)
        writePreset(root / "Folder 0" / ("P" + std::to_string(i) + ".kwe"), marked(i));

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(bank.count(), 128u);
    // Maker-first order is byte order here: "Folder 1", "Folder 10", "Folder 100", ...
    EXPECT_EQ(bank.contents()->entries[1].name, "Folder 1");
    EXPECT_EQ(bank.contents()->entries[2].name, "Folder 10");
    // Files sort by number value, so index 127 holds "P127" and "P128" and "P129" are dropped.
    EXPECT_EQ(bank.presetCount(0), 128u);
    EXPECT_EQ(presetFromBank(&bank, 0, 127)->name, "P127");
    EXPECT_EQ(presetFromBank(&bank, 0, 128), nullptr);
}

// Presets are held in memory. A reference taken from the bank keeps its preset readable after the
// file is gone and after a rebuild.
TEST(ProgramBank, PresetsStayInMemoryAndStepsBeyondCountFindNothing)
{
    const fs::path root = freshTestFolder("bank-memory");
    writePreset(root / "A" / "x.kwe", marked(1));
    writePreset(root / "B" / "y.kwe", marked(2));
    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    ASSERT_EQ(bank.count(), 2u);
    const KwBankPresetRef held = presetFromBank(&bank, 1, 0);

    // Deleting the folder does not change the loaded preset until the next rebuild.
    fs::remove_all(root / "B");
    EXPECT_EQ(firstContentWord(*presetFromBank(&bank, 1, 0)), 2) << "applied without the file";

    // The rebuild finds only A, so B's entry index now equals the count.
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(bank.count(), 1u);
    EXPECT_EQ(presetFromBank(&bank, 1, 0), nullptr) << "entry index equal to count";
    EXPECT_EQ(programBankEntryName(&bank, 1, 0), "empty");
    EXPECT_EQ(firstContentWord(*held), 2) << "a reference taken before the rebuild stays valid";
}

// Rebuilding with false keeps the entries already present and appends the second root's folders.
// The MIDI index and rootPath follow the latest rebuild.
TEST(ProgramBank, RebuildWithoutClearAppendsAndRescanRefreshesOneEntry)
{
    const fs::path first = freshTestFolder("bank-append-1");
    const fs::path second = freshTestFolder("bank-append-2");
    writePreset(first / "A" / "a1.kwe", marked(1));
    writePreset(second / "Midi Programs" / "m1.kwe", marked(2));

    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(first).c_str(), true);
    rebuildProgramBank(bank, folderText(second).c_str(), false);
    EXPECT_EQ(entryNames(bank), (std::vector<std::string>{"A", "Midi Programs"}));
    EXPECT_EQ(bank.midiProgramsIndex(), 1);
    EXPECT_EQ(bank.rootPath(), folderText(second));

    // m0 exists on disk but not in the bank until the folder is rescanned; then it sorts first and
    // moves m1 from 0 to 1.
    writePreset(second / "Midi Programs" / "m0.kwe", marked(3));
    EXPECT_EQ(findBankFolder(bank, "Midi Programs"), 1);
    // findBankFolder compares names case-sensitively.
    EXPECT_EQ(findBankFolder(bank, "midi programs"), -1);
    EXPECT_EQ(findBankPreset(bank, 1, "m1"), 0);
    rescanBankFolder(bank, 1);
    EXPECT_EQ(presetNames(bank, 1), (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(findBankPreset(bank, 1, "m1"), 1);
    // Entry 2 equals the count, so nothing is found.
    EXPECT_EQ(findBankPreset(bank, 2, "m1"), -1);
    EXPECT_EQ(presetNames(bank, 0), (std::vector<std::string>{"a1"})) << "other entries are untouched";
    rescanBankFolder(bank, 2); // beyond count: nothing happens
    EXPECT_EQ(bank.count(), 2u);

    // clear() resets both the count and the MIDI index to their empty values.
    bank.clear();
    EXPECT_EQ(bank.count(), 0u);
    EXPECT_EQ(bank.midiProgramsIndex(), -1);
}

// In a "kwd" bank no preset holds its words: each keeps its source path and is read from the file
// on open.
TEST(ProgramBank, HeaderOnlyAndOverBudgetPresetsAreReadFromTheirFile)
{
    const fs::path root = freshTestFolder("bank-headeronly");
    writePreset(root / "D" / "a.kwd", marked(5));
    writePreset(root / "D" / "b.kwd", marked(6));
    KwProgramBank headerOnly("kwd", 1, 110108);
    rebuildProgramBank(headerOnly, folderText(root).c_str(), true);
    ASSERT_EQ(headerOnly.presetCount(0), 2u);
    const KwBankPresetRef a = presetFromBank(&headerOnly, 0, 0);
    EXPECT_FALSE(a->holdsWords());
    EXPECT_EQ(a->chunk.sourcePath, (root / "D" / "a.kwd").string());
    EXPECT_EQ(firstContentWord(*a), 5);

    const fs::path root2 = freshTestFolder("bank-budget");
    writePreset(root2 / "E" / "a.kwe", marked(7));
    writePreset(root2 / "E" / "b.kwe", marked(8));
    KwProgramBank bank = makeBank();
    // The budget equals one file's size, so a.kwe fits and b.kwe, which comes next, does not.
    bank.setPreloadBudgetBytes(presetFileBytes(marked(7)).size());
    rebuildProgramBank(bank, folderText(root2).c_str(), true);
    ASSERT_EQ(presetNames(bank, 0), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(presetFromBank(&bank, 0, 0)->holdsWords());
    EXPECT_FALSE(presetFromBank(&bank, 0, 1)->holdsWords()) << "past the budget the preset keeps its path";
    EXPECT_EQ(firstContentWord(*presetFromBank(&bank, 0, 1)), 8);
    // With its file removed, an unloaded preset can no longer be opened.
    fs::remove(root2 / "E" / "b.kwe");
    KwChunk reader;
    EXPECT_FALSE(openBankPreset(*presetFromBank(&bank, 0, 1), reader, true));
}

// An 80-character file name comes back as its first 64 characters.
TEST(ProgramBank, NamesAreCutTo64CharactersAndMissingOnesAreEmpty)
{
    const fs::path root = freshTestFolder("bank-names");
    const std::string longName(80, 'n');
    writePreset(root / "A" / (longName + ".kwe"), marked(1));
    KwProgramBank bank = makeBank();
    rebuildProgramBank(bank, folderText(root).c_str(), true);
    EXPECT_EQ(programBankEntryName(&bank, 0, 0), std::string(64, 'n'));
    // One extra byte for the terminating NUL.
    char text[kProgramNameLength + 1];
    programBankEntryName(&bank, text, 0, 0);
    EXPECT_EQ(std::string(text), std::string(64, 'n'));
    // A negative program index, a negative entry index and a null bank all give "empty".
    programBankEntryName(&bank, text, 0, -1);
    EXPECT_STREQ(text, "empty");
    EXPECT_EQ(programBankEntryName(&bank, -1, 0), "empty");
    EXPECT_EQ(programBankEntryName(nullptr, 0, 0), "empty");
}

TEST(ProgramBank, SettingsRootFeedsTheRebuild)
{
    const fs::path root = freshTestFolder("bank-settings");
    writePreset(root / "Midi Programs" / "First.kwe", marked(11));
    KwProgramBank bank = makeBank();

    // With presetpath0 cleared, the rebuild reports failure and leaves the bank empty.
    writeRegistryValue("presetpath0", nullptr);
    EXPECT_FALSE(rebuildProgramBankFromSettings(bank));
    EXPECT_EQ(bank.count(), 0u);

    ASSERT_TRUE(writeRegistryValue("presetpath0", folderText(root).c_str()));
    EXPECT_TRUE(rebuildProgramBankFromSettings(bank));
    // The root's only folder is "Midi Programs", so it is entry 0.
    EXPECT_EQ(bank.midiProgramsIndex(), 0);
    EXPECT_EQ(programBankEntryName(&bank, bank.midiProgramsIndex(), 0), "First");
}

// By these cases, tags 11000 and 11001 read the name but 11002 and 11003 do not, leaving the
// defaults "name" and "path". tag4 is read from 11001 on, and the path only at 11003. keepCase
// false uppercases tag4, author and tag1 but not the name.
TEST(ProgramBank, DescriptionBlockVariants)
{
    struct Case
    {
        int32_t tag;
        bool keepCase;
        const char* name;
        const char* tag4;
        const char* path;
        const char* author;
    } cases[] = {
        {11000, true, "Named", "Untagged", "path", "Anna"},    {11000, false, "Named", "UNTAGGED", "path", "ANNA"},
        {11001, false, "Named", "FOURTH", "path", "ANNA"},     {11002, true, "name", "fourth", "path", "Anna"},
        {11003, true, "name", "fourth", "C:/x/y.kwe", "Anna"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        PresetFileDef def;
        def.magic = kMagicDescription;
        def.descriptionTag = c.tag;
        def.description.name = "Named";
        def.description.author = "Anna";
        def.description.tag1 = "dark pad";
        def.description.tag4 = "fourth";
        def.description.rating = 4;
        def.description.path = "C:/x/y.kwe";
        const std::vector<uint8_t> bytes = presetFileBytes(def);
        KwChunk chunk;
        chunk.borrow(bytes.data(), bytes.size());
        // The description block starts right after the chunk header.
        chunk.position = kChunkHeaderWords;
        KwPresetRecord record;
        readPresetDescription(record, chunk, c.keepCase);
        EXPECT_FALSE(chunk.hasFailed());
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.tag4, c.tag4);
        EXPECT_EQ(record.path, c.path);
        EXPECT_EQ(record.author, c.author);
        EXPECT_EQ(record.tag1, c.keepCase ? "dark pad" : "DARK PAD");
        EXPECT_EQ(record.rating, 4);
        EXPECT_EQ(record.title, "name") << "title and info are never read";
        // Expecting at + 3 from the next word shows the reader stopped exactly at the prologue and
        // not inside the block.
        const auto at = static_cast<int32_t>(chunk.position);
        EXPECT_EQ(chunk.readInt(), at + 3) << "left at the content prologue";
    }
}

TEST(ProgramBank, DescriptionTextsAreCutAtTheirFirstNul)
{
    PresetFileDef def;
    def.magic = kMagicDescription;
    // The string holds five characters, with a NUL after "An".
    def.description.author = std::string("An\0na", 5);
    const std::vector<uint8_t> bytes = presetFileBytes(def);
    KwChunk chunk;
    chunk.borrow(bytes.data(), bytes.size());
    chunk.position = kChunkHeaderWords;
    KwPresetRecord record;
    readPresetDescription(record, chunk, true);
    EXPECT_EQ(record.author, "An");
}

} // namespace

} // namespace KW_TEST_FILE_ID
