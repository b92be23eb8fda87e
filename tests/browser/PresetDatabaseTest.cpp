/*
 * Checks KwPresetDatabase over preset folders written on disk: scanning a root into records,
 * writing them word by word as db.kw, reading db.kw back even when damaged, indexing tags and
 * authors, building tag-cloud words, joining record paths and ordering records by name, author or
 * rating. presetRootFolder makes a fresh folder and stores it as presetpath0 in the settings, so
 * each test that calls it points the database at its own root. Reads of damaged or odd files keep
 * the records already held and report through a message string or through a KwRecordingMessageSink
 * whose count the tests check. The last test checks that FIFOs named like browser files are
 * skipped instead of blocking a read.
 */
#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetRecordOrder.h"

#include "BrowserTestFiles.h"
#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The four words after db.kw's length word: 9, the two float words and the magic word; kPresetA
// and kPresetB start their blocks with the same four words after their length.
constexpr uint32_t kHeader[] = {9, 0x42F00000u /* 120.0f */, 0x472C4400u /* 44100.0f */, 26101977};

// The default author "author" matches the initial value an unreadable file's record keeps in the
// scan tests.
KwPresetRecord record(const std::string& name, const std::string& author = "author", int32_t rating = 0)
{
    KwPresetRecord r;
    r.name = name;
    r.author = author;
    r.rating = rating;
    return r;
}

// A preset root in the settings, with fresh contents.
fs::path presetRootFolder(const std::string& name)
{
    const fs::path root = freshTestFolder(name);
    writeRegistryValue("presetpath0", folderText(root).c_str());
    return root;
}

std::vector<uint32_t> rebuiltDatabaseWords(const fs::path& root)
{
    KwPresetDatabase db;
    EXPECT_TRUE(db.rebuildPresetDatabase());
    return wordsOf(readFileBytes(root / "db.kw"));
}

TEST(PresetDatabaseFile, EmptyRootGivesHeaderVersionAndEndMarker)
{
    const fs::path root = presetRootFolder("db-empty");
    const std::vector<uint32_t> words = rebuiltDatabaseWords(root);
    // Length 7, the four header words, version 1 and the end marker: 28 bytes.
    const std::vector<uint32_t> expected = {7, kHeader[0], kHeader[1], kHeader[2], kHeader[3], 1, 646464353};
    EXPECT_EQ(words, expected);
    EXPECT_EQ(fs::file_size(root / "db.kw"), 28u);
    EXPECT_EQ(floatBits(120.0f), kHeader[1]);
    EXPECT_EQ(floatBits(44100.0f), kHeader[2]);
}

TEST(PresetDatabaseFile, RecordWithoutDescriptionIsLaidOutWordByWord)
{
    const fs::path root = presetRootFolder("db-record");
    writePreset(root / "Bass" / "a.kwe");                  // five characters: three filler bytes repeat "a.k"
    writeBytesTo(root / "loose.kwe", presetFileBytes({})); // in the root itself: no preset
    const std::vector<uint32_t> w = rebuiltDatabaseWords(root);

    ASSERT_GE(w.size(), 20u);
    EXPECT_EQ(w[0], w.size());
    // Word 5 is the version and word 6 the tag that opens each record.
    EXPECT_EQ(w[5], 1u);
    EXPECT_EQ(w[6], 54398725u);
    EXPECT_EQ(w[7], 5u);
    EXPECT_EQ(w[8], textWord("a.kw"));
    EXPECT_EQ(w[9], textWord("ea.k"));
    EXPECT_EQ(w[10], 4u);
    EXPECT_EQ(w[11], textWord("Bass"));
    EXPECT_EQ(w[12], 11u);
    // An undescribed preset gets the default author text of 11 characters, stored in three words
    // with its first letter repeated as filler.
    EXPECT_EQ(w[13], textWord("Kest"));
    EXPECT_EQ(w[14], textWord("relv"));
    EXPECT_EQ(w[15], textWord("aneK"));
    EXPECT_EQ(w[16], 4u); // tag1: the folder's name
    EXPECT_EQ(w[17], textWord("Bass"));
    EXPECT_EQ(w[18], 0u); // tag2 empty
    // tag3: one of the four words, then tag4 empty, rating 0, end marker.
    const uint32_t n = w[19];
    // tag3 is a word from randomPresetWord: Grob, Nice and Fett have 4 characters, Komisch 7.
    ASSERT_TRUE(n == 4 || n == 7) << n;
    // (n + 3) / 4 rounds the length up to whole words: 4 gives 1, 7 gives 2.
    const std::size_t after = 20 + (n + 3) / 4;
    // tag4's empty length, the rating and the end marker close the file.
    ASSERT_EQ(w.size(), after + 3);
    EXPECT_EQ(w[after], 0u);
    EXPECT_EQ(w[after + 1], 0u);
    EXPECT_EQ(w[after + 2], 646464353u);
}

TEST(PresetDatabaseFile, NamesOfEightCharactersGetNoFiller)
{
    const fs::path root = presetRootFolder("db-eight");
    writePreset(root / "F" / "abcd.kwe", describedPreset("Me", "T", "", 3));
    const std::vector<uint32_t> w = rebuiltDatabaseWords(root);
    // An 8-character name fills two words exactly, with nothing added.
    ASSERT_GE(w.size(), 12u);
    EXPECT_EQ(w[7], 8u);
    EXPECT_EQ(w[8], textWord("abcd"));
    EXPECT_EQ(w[9], textWord(".kwe"));
    EXPECT_EQ(w[10], 1u); // folder "F"
}

TEST(PresetDatabaseFile, RandomWordFollowsTheGeneratorMapping)
{
    struct Case
    {
        int32_t value;
        const char* word;
    };
    // u = x * 2^-31 * 0.5 + 0.5; word = trunc(u * 3.3): Fett only from u >= 0.909.
    const Case cases[] = {{-2147483646, "Grob"},   {-1, "Nice"},         {0, "Nice"},         {700000000, "Komisch"},
                          {1750000000, "Komisch"}, {1800000000, "Fett"}, {2147483646, "Fett"}};
    // Example: 1800000000 gives u of about 0.919 and 3.03, so index 3, Fett; 1750000000 gives
    // about 0.9075 and 2.995, so Komisch.
    for (const Case& c : cases)
        EXPECT_STREQ(randomPresetWord(c.value), c.word) << c.value;
}

TEST(PresetDatabaseFile, ReadingBackGivesEachRecordFreshFields)
{
    const fs::path root = presetRootFolder("db-roundtrip");
    writePreset(root / "Keys" / "one.kwe", describedPreset("alice", "Warm", "Soft", 4));
    writePreset(root / "Keys" / "two.kwe");
    // bad.kwe carries the compressed magic, and junk.kwe is three bytes that form no preset.
    PresetFileDef zipped;
    zipped.magic = kMagicPlainZipped;
    writePreset(root / "Keys" / "bad.kwe", zipped);
    writeBytesTo(root / "Keys" / "junk.kwe", {1, 2, 3});
    KwRecordingMessageSink sink;
    KwPresetDatabase writer;
    ASSERT_TRUE(writer.rebuildPresetDatabase());
    EXPECT_EQ(sink.count(), 1u); // the junk file's format message; the compressed one is skipped quietly

    KwPresetDatabase db;
    ASSERT_TRUE(db.readPresetDatabase());
    // Only the two readable plain presets are stored, in the order one, two.
    ASSERT_EQ(db.recordCount(), 2u);
    const KwPresetRecord& one = db.records[0];
    EXPECT_EQ(one.name, "one.kwe");
    EXPECT_EQ(one.path, "Keys");
    // Author and tags from a description come back in upper case.
    EXPECT_EQ(one.author, "ALICE");
    EXPECT_EQ(one.tag1, "WARM");
    EXPECT_EQ(one.tag2, "SOFT");
    EXPECT_EQ(one.rating, 4);
    EXPECT_EQ(one.title, "name");
    const KwPresetRecord& two = db.records[1];
    EXPECT_EQ(two.name, "two.kwe");
    // A record's index is its position in records.
    EXPECT_EQ(two.index, 1u);
    // An undescribed preset takes the default author text, and its folder as tag1.
    EXPECT_EQ(two.author, "Kestrelvane");
    EXPECT_EQ(two.tag1, "Keys");
    EXPECT_EQ(two.tag2, "");
    // Two authors: ALICE and the default author text.
    EXPECT_EQ(db.authorCount(), 2u);
}

// Byte surgery on a good db.kw: each damaged file adds its complete records before the damage, keeps the records
// already loaded and says where it broke.
TEST(PresetDatabaseFile, DamagedFilesKeepTheirCompleteRecordsAndSayWhy)
{
    const fs::path root = presetRootFolder("db-damaged");
    writePreset(root / "A" / "abcd.kwe", describedPreset("Me", "T", "", 1));
    writePreset(root / "A" / "efgh.kwe", describedPreset("Me", "U", "", 2));
    KwPresetDatabase writer;
    ASSERT_TRUE(writer.rebuildPresetDatabase());
    const std::vector<uint8_t> good = readFileBytes(root / "db.kw");
    const std::vector<uint32_t> w = wordsOf(good);
    // Record 1 starts at word 6: tag, name (count 8 + 2 words), folder (1 + 1), author "ME" (1 + 1), "T" (1 + 1),
    // three empty tags, rating: 14 words.
    ASSERT_EQ(w[6], 54398725u);
    ASSERT_EQ(w[20], 54398725u);
    // The one-character tag "T" is filled with itself, its terminating zero and one more zero.
    EXPECT_EQ(w[14], 1u);
    EXPECT_EQ(w[15], 0x5454u);

    struct Case
    {
        const char* what;
        std::size_t cutToBytes; // 0: keep the length
        std::size_t patchWord;  // 0: no patch
        uint32_t patchValue;
        std::vector<std::string> names; // the records read from the file
    };
    // Word 7 is record 1's name length and word 26 record 2's author length (tag 20, name length
    // 21, name 22-23, folder 24-25); cutting to 24 words ends record 2 after its name, to 33 words
    // just before its rating at word 33, and to 10 words leaves record 1 with its tag and name
    // only.
    const Case cases[] = {
        {"name count beyond the end", 0, 7, 0x7FFFFFF0u, {}},
        {"negative name count", 0, 7, 0xFFFFFFFFu, {}},
        {"second record's author count negative", 0, 26, 0xFFFFFFFFu, {"abcd.kwe"}},
        {"second record cut after its name", 4 * 24, 0, 0, {"abcd.kwe"}},
        {"record cut before its rating", 4 * 33, 0, 0, {"abcd.kwe"}},
        {"first record cut inside its folder name", 4 * 10, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (c.cutToBytes != 0)
            bytes.resize(c.cutToBytes);
        if (c.patchWord != 0)
            std::memcpy(bytes.data() + 4 * c.patchWord, &c.patchValue, 4);
        writeBytesTo(root / "db.kw", bytes);

        KwRecordingMessageSink sink;
        KwPresetDatabase db;
        // A record held before the read shows that reading appends and keeps what is there.
        db.appendRecord(record("kept"));
        std::string message;
        EXPECT_FALSE(db.readPresetDatabase(&message)) << c.what;
        // The message gives the number of complete records read before the damage.
        EXPECT_NE(message.find("damaged after " + std::to_string(c.names.size())), std::string::npos)
            << c.what << ": " << message;
        ASSERT_EQ(db.recordCount(), 1u + c.names.size()) << c.what;
        EXPECT_EQ(db.records[0].name, "kept") << c.what;
        for (std::size_t i = 0; i < c.names.size(); ++i)
        {
            EXPECT_EQ(db.records[1 + i].name, c.names[i]) << c.what;
            // Read records take their positions after "kept".
            EXPECT_EQ(db.records[1 + i].index, 1u + i) << c.what;
            EXPECT_EQ(db.records[1 + i].rating, 1) << c.what;
        }
        // Indexing ran over what was there: "kept" by "author", the read records by "ME".
        EXPECT_EQ(db.authorCount(), c.names.empty() ? 1u : 2u) << c.what;
        // Each damaged file gives one message.
        EXPECT_EQ(sink.count(), 1u) << c.what;
    }
}

TEST(PresetDatabaseFile, EndingAtARecordBoundaryWithoutMarkerKeepsCompleteRecords)
{
    const fs::path root = presetRootFolder("db-nomarker");
    writePreset(root / "A" / "abcd.kwe", describedPreset("Me", "T", "", 1));
    writePreset(root / "A" / "efgh.kwe", describedPreset("Me", "U", "", 2));
    KwPresetDatabase writer;
    ASSERT_TRUE(writer.rebuildPresetDatabase());
    std::vector<uint8_t> bytes = readFileBytes(root / "db.kw");
    // The last four bytes are the end marker, so the file now ends right after record 2's rating.
    bytes.resize(bytes.size() - 4);
    writeBytesTo(root / "db.kw", bytes);
    KwPresetDatabase db;
    EXPECT_TRUE(db.readPresetDatabase());
    EXPECT_EQ(db.recordCount(), 2u);
}

TEST(PresetDatabaseFile, OtherHeadersAddNothing)
{
    const fs::path root = presetRootFolder("db-header");
    struct Case
    {
        uint32_t magic;
        std::size_t messages;
    };
    for (const Case& c : {Case{kMagicDescription, 0}, Case{kMagicPlainZipped, 0}, Case{12345, 1}})
    {
        // A length of 7 with a changed magic word and a record tag after the version: the two
        // known magics give no message, the unknown one gives one, and none gives records or a
        // failure.
        const std::vector<uint32_t> words = {7, 9, kHeader[1], kHeader[2], c.magic, 1, 54398725};
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        writeBytesTo(root / "db.kw", bytes);
        KwRecordingMessageSink sink;
        KwPresetDatabase db;
        EXPECT_TRUE(db.readPresetDatabase());
        EXPECT_EQ(db.recordCount(), 0u);
        EXPECT_EQ(sink.count(), c.messages) << c.magic;
    }
    // A missing db.kw is no failure and gives no records.
    fs::remove(root / "db.kw");
    KwPresetDatabase db;
    EXPECT_TRUE(db.readPresetDatabase());
    EXPECT_EQ(db.recordCount(), 0u);
}

TEST(PresetDatabaseFile, NoRootWritesNothing)
{
    // With an empty root in the settings there is nothing to rebuild.
    writeRegistryValue("presetpath0", "");
    KwPresetDatabase db;
    EXPECT_FALSE(db.rebuildPresetDatabase());
    // A given path inside a folder that does not exist fails as well.
    EXPECT_FALSE(db.rebuildPresetDatabase((freshTestFolder("db-noroot") / "missing" / "x").string()));
}

TEST(PresetDatabaseScan, NamesTitlesAndCaseFollowKeepCase)
{
    const fs::path root = presetRootFolder("scan-case");
    writePreset(root / "Pads" / "Big Pad.kwe");
    // Scanning drops the suffix from name and lowercases it unless keepCase is set, while title
    // keeps the file's case; undescribed presets get NOAUTHOR and tag4 UNTAGGED here, unlike the
    // rebuild's default author.
    for (uint8_t keep : {0, 1})
    {
        KwPresetDatabase db;
        db.keepCase = keep;
        db.fileSuffix = "kwe";
        db.buildPresetIndexes();
        ASSERT_EQ(db.recordCount(), 1u);
        EXPECT_EQ(db.records[0].name, keep ? "Big Pad" : "big pad");
        EXPECT_EQ(db.records[0].title, "Big Pad");
        EXPECT_EQ(db.records[0].path, "Pads");
        EXPECT_EQ(db.records[0].author, "NOAUTHOR");
        EXPECT_EQ(db.records[0].tag4, "UNTAGGED");
    }
}

TEST(PresetDatabaseScan, SuffixFilterAndUnreadableFiles)
{
    const fs::path root = presetRootFolder("scan-filter");
    writePreset(root / "F" / "b.kwe");
    writePreset(root / "F" / "a.kwe", describedPreset("bob", "Dark", "", 2));
    writePreset(root / "F" / "ab.kwe");
    writePreset(root / "F" / "c.xwe");
    writeBytesTo(root / "F" / "junk.kwe", {1, 2});

    KwRecordingMessageSink sink;
    KwPresetDatabase db;
    db.fileSuffix = "kwe";
    db.buildPresetIndexes();
    // Scanning reports nothing, even for junk.kwe, which the rebuild reports.
    EXPECT_EQ(sink.count(), 0u);
    std::vector<std::string> names;
    for (uint32_t p : db.visibleList)
        names.push_back(db.records[p].name);
    // c.xwe fails the suffix filter; junk.kwe passes it and keeps the record's initial values.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b", "junk"}));
    const KwPresetRecord& junk = db.records[3];
    EXPECT_EQ(junk.author, "author"); // unreadable: initial values
    EXPECT_EQ(junk.tag1, "");
    EXPECT_EQ(db.records[0].author, "BOB");

    KwPresetDatabase filtered;
    filtered.fileSuffix = "kwe";
    // fileNameFilter keeps only listed names that also pass the suffix filter.
    filtered.fileNameFilter = std::vector<std::string>{"b.kwe", "c.xwe"};
    filtered.buildPresetIndexes();
    ASSERT_EQ(filtered.recordCount(), 1u);
    EXPECT_EQ(filtered.records[0].name, "b");
}

TEST(PresetDatabaseScan, VisibleListIsInNameOrder)
{
    // Listing order would give a, ab, b; the records b, a, ab are made directly.
    KwPresetDatabase db;
    for (const char* n : {"b", "a", "ab"})
        db.appendRecord(record(n));
    db.visibleList = {0, 1, 2};
    // indexedRecordNameLess orders positions by record name: a, ab, b sit at 1, 2, 0.
    std::sort(db.visibleList.begin(), db.visibleList.end(), indexedRecordNameLess(db));
    EXPECT_EQ(db.visibleList, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(PresetDatabaseIndex, TagsAreHeldOnceAndAuthorsRepeat)
{
    KwPresetDatabase db;
    KwPresetRecord r = record("one", "Ann");
    r.tag1 = "X";
    r.tag2 = "X";
    r.tag3 = "Y";
    r.tag4 = "X";
    db.appendRecord(r);
    r.name = "two";
    r.tag1 = "X";
    r.tag2 = r.tag3 = r.tag4 = "";
    db.appendRecord(r);
    // indexTags adds a record's position once per distinct tag text, so record 0's three X tags
    // give one position; record 1's empty tags give an entry for the empty text.
    db.indexTags();
    ASSERT_EQ(db.tagCount(), 3u); // X, Y, and the empty text of record 1
    EXPECT_EQ(db.tagIndex[0].text, "X");
    EXPECT_EQ(db.tagIndex[0].recordIndices, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(db.tagIndex[1].text, "Y");
    EXPECT_EQ(db.tagIndex[1].recordIndices, (std::vector<uint32_t>{0}));
    EXPECT_EQ(db.tagIndex[2].text, "");
    ASSERT_EQ(db.authorCount(), 1u);
    EXPECT_EQ(db.authorIndex[0].recordIndices, (std::vector<uint32_t>{0, 1}));

    // A second run adds every author position again but leaves the tag entries as they were.
    db.indexTags();
    EXPECT_EQ(db.authorIndex[0].recordIndices, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(db.tagIndex[0].recordIndices, (std::vector<uint32_t>{0, 1}));

    // addTag and addAuthor answer 1 when they create an entry and 0 when they add to an existing
    // one; author texts match case-sensitively.
    EXPECT_EQ(db.addTag(5, "Z", false), 1);
    EXPECT_EQ(db.addTag(3, "X", true), 0);
    EXPECT_EQ(db.tagIndex[0].recordIndices, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(db.addAuthor(2, "Ann"), 0);
    EXPECT_EQ(db.addAuthor(2, "ann"), 1);
}

// indexTags must give exactly what addTag (unsorted) and addAuthor give record by record, also over entries that
// already hold positions in any order.
TEST(PresetDatabaseIndex, IndexingMatchesAddingRecordByRecord)
{
    const char* words[] = {"", "A", "B", "C", "Dd", "A "};
    KwPresetDatabase fast;
    KwPresetDatabase slow;
    uint32_t x = 7;
    // A fixed linear congruential generator gives the same 300 records to both databases on every
    // run.
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 300; ++i)
    {
        KwPresetRecord r = record("r", words[next() % 6]);
        r.tag1 = words[next() % 6];
        r.tag2 = words[next() % 6];
        r.tag3 = words[next() % 6];
        r.tag4 = words[next() % 6];
        fast.appendRecord(r);
        slow.appendRecord(r);
    }
    for (KwPresetDatabase* db : {&fast, &slow})
    {
        // Entries made beforehand hold positions out of order (250 before 3), so indexTags must
        // add to them as addTag would.
        db->addTag(250, "B", false);
        db->addTag(3, "B", false);
        db->addTag(299, "Zz", false);
        db->addAuthor(17, "A");
    }
    // Two passes, so the second merges into the entries the first made.
    for (int pass = 0; pass < 2; ++pass)
    {
        fast.indexTags();
        // The slow side adds each distinct tag of a record once, in tag1 to tag4 order, then its
        // author.
        for (uint32_t p = 0; p < slow.recordCount(); ++p)
        {
            const KwPresetRecord& r = slow.records[p];
            slow.addTag(p, r.tag1, false);
            if (r.tag2 != r.tag1)
                slow.addTag(p, r.tag2, false);
            if (r.tag3 != r.tag1 && r.tag3 != r.tag2)
                slow.addTag(p, r.tag3, false);
            if (r.tag4 != r.tag1 && r.tag4 != r.tag2 && r.tag4 != r.tag3)
                slow.addTag(p, r.tag4, false);
            slow.addAuthor(p, r.author);
        }
        ASSERT_EQ(fast.tagCount(), slow.tagCount());
        for (uint32_t i = 0; i < fast.tagCount(); ++i)
        {
            EXPECT_EQ(fast.tagIndex[i].text, slow.tagIndex[i].text) << pass << " " << i;
            EXPECT_EQ(fast.tagIndex[i].recordIndices, slow.tagIndex[i].recordIndices) << pass << " " << i;
        }
        ASSERT_EQ(fast.authorCount(), slow.authorCount());
        for (uint32_t i = 0; i < fast.authorCount(); ++i)
        {
            EXPECT_EQ(fast.authorIndex[i].text, slow.authorIndex[i].text) << pass << " " << i;
            EXPECT_EQ(fast.authorIndex[i].recordIndices, slow.authorIndex[i].recordIndices) << pass << " " << i;
        }
    }
}

TEST(PresetDatabaseIndex, RemoveTagDropsThePositionThenTheEntry)
{
    KwPresetDatabase db;
    for (int i = 0; i < 8; ++i)
        db.appendRecord(record("r" + std::to_string(i)));
    db.addTag(3, "Warm", true);
    db.addTag(7, "Warm", true);
    db.addTag(1, "Dark", true);
    // removeTag answers 1 only when it drops the entry's last position and with it the entry, and
    // 0 otherwise, an unknown text included.
    EXPECT_EQ(db.removeTag(db.records[7], "Warm"), 0);
    EXPECT_EQ(db.tagIndex[0].recordIndices, (std::vector<uint32_t>{3}));
    EXPECT_EQ(db.removeTag(db.records[3], "Warm"), 1);
    ASSERT_EQ(db.tagCount(), 1u);
    EXPECT_EQ(db.tagIndex[0].text, "Dark");
    EXPECT_EQ(db.removeTag(db.records[3], "None"), 0);
}

TEST(PresetDatabaseIndex, TagCloudWordsShortenAndCount)
{
    KwPresetDatabase db;
    for (int i = 0; i < 3; ++i)
        db.appendRecord(record("r"));
    db.addTag(0, "Atmospherical", false); // 13 characters
    db.addTag(0, "Twelve chars", false);  // 12 characters stay
    db.addTag(1, "Twelve chars", false);
    db.addTag(0, "x", false);
    db.addTag(1, "x", false);
    db.addTag(2, "x", false);
    db.addTag(0, "", false);
    KwTagCloudWords cloud;
    // A stale word must not survive the refresh.
    cloud.words.emplace_back("stale", 9, 9);
    db.refreshPresetBrowserList(cloud);
    // Four words for the four tag entries; the 13-character tag is cut to 11 characters and a dot.
    ASSERT_EQ(cloud.words.size(), 4u);
    EXPECT_EQ(cloud.words[0].text, "Atmospheric.");
    EXPECT_EQ(cloud.words[1].text, "Twelve chars");
    EXPECT_EQ(cloud.words[1].count, 2u);
    EXPECT_EQ(cloud.words[2].text, "3");
    EXPECT_EQ(cloud.words[3].text, "1");
    EXPECT_EQ(cloud.words[3].index, 3u);
    EXPECT_EQ(cloud.words[3].visible, 1);
    // largestCount is the most records any tag has: x on three.
    EXPECT_EQ(cloud.largestCount, 3u);
}

TEST(PresetDatabasePaths, RecordPathsJoinRootFolderTitleAndExtension)
{
    writeRegistryValue("presetpath0", "/presets");
    KwPresetRecord r;
    r.path = "Bass";
    r.title = "Deep";
    std::string path;
    // presetRootPath joins presetpath0, the record's path and its title with slashes.
    KwPresetDatabase::presetRootPath(r, path);
    EXPECT_EQ(path, "/presets/Bass/Deep");
    EXPECT_EQ(KwPresetDatabase::joinPresetPath(path, "kwe"), 1);
    EXPECT_EQ(path, "/presets/Bass/Deep.kwe");

    struct Case
    {
        const char* path;
        int32_t answer;
        const char* result;
    };
    // joinPresetPath adds the extension and answers 1, or answers 0 when the path already ends
    // with it; backslashes are left as they are.
    for (const Case& c : {Case{"a\\b", 1, "a\\b.kwe"}, Case{"a\\b.kwe", 0, "a\\b.kwe"}})
    {
        std::string p = c.path;
        EXPECT_EQ(KwPresetDatabase::joinPresetPath(p, "kwe"), c.answer);
        EXPECT_EQ(p, c.result);
    }
}

TEST(PresetRecordOrder, ComparatorsReadTheDatabaseTheyHold)
{
    KwPresetDatabase first;
    KwPresetDatabase second;
    for (const char* n : {"c", "a", "b"})
        first.appendRecord(record(n));
    for (const char* n : {"a", "c", "b"})
        second.appendRecord(record(n));
    std::vector<uint32_t> x = {0, 1, 2};
    std::vector<uint32_t> y = {0, 1, 2};
    // Each comparator reads the database it was made from: first's c, a, b ascending and second's
    // a, c, b descending both give 1, 2, 0.
    const KwRecordOrder byFirst = recordNameLess(first);
    const KwRecordOrder bySecond = recordNameGreater(second);
    std::sort(x.begin(), x.end(), byFirst);
    std::sort(y.begin(), y.end(), bySecond);
    EXPECT_EQ(x, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(y, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(PresetRecordOrder, KeysAndDirections)
{
    KwPresetDatabase db;
    db.appendRecord(record("Pad", "bob", 5));
    db.appendRecord(record("pad", "Bob", 0));
    db.appendRecord(record("Pad", "bob", -1)); // compared unsigned: above every positive rating
    db.appendRecord(record("\xC8", "bob", 5));
    struct Case
    {
        KwRecordOrder order;
        uint32_t i, j;
        bool expected;
    };
    // Names compare byte by byte with case, so "Pad" comes before "pad"; byte 0xC8 sorts after
    // 'p', so bytes compare unsigned; equal keys are less in neither direction.
    const Case cases[] = {
        {recordNameLess(db), 0, 1, true},       {recordNameLess(db), 1, 0, false},
        {recordNameLess(db), 0, 2, false},      {recordNameLess(db), 2, 0, false},
        {recordNameLess(db), 1, 3, true},       {recordNameGreater(db), 1, 0, true},
        {recordAuthorLess(db), 1, 0, true},     {recordAuthorGreater(db), 0, 1, true},
        {recordAuthorLess(db), 0, 2, false},    {recordRatingGreater(db), 0, 1, true},
        {recordRatingLess(db), 1, 0, true},     {recordRatingLess(db), 0, 2, true},
        {recordRatingGreater(db), 2, 0, true},  {recordRatingLess(db), 0, 3, false},
        {recordRatingGreater(db), 0, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.order(c.i, c.j), c.expected) << int(c.order.key) << c.order.ascending << c.i << c.j;
}
} // namespace

#include "framework/browser/KwMidiPrgList.h"
#include "framework/browser/KwNksFile.h"

#include "tests/common/KwTestFile.h"
#include <sys/stat.h>

namespace KW_TEST_FILE_ID
{

namespace
{
// A FIFO without a writer blocks fopen forever; the readers must look before they open. (Without the look this
// test does not finish.)
TEST(BrowserFiles, FifosNamedLikeBrowserFilesAreNotOpened)
{
    // presetRootFolder from the unnamed namespace above points the settings at this root.
    const std::filesystem::path root = presetRootFolder("fifo");
    std::filesystem::create_directories(root / "Pads");
    writePreset(root / "Pads" / "a.kwe");
    // One FIFO for each kind of file read here: a preset, db.kw, a program list and a file for
    // readNksFile.
    for (const char* name : {"Pads/pipe.kwe", "db.kw", "list.kwmp", "preset.nksf"})
        ASSERT_EQ(::mkfifo((root / name).c_str(), 0600), 0) << name;

    KwRecordingMessageSink sink;
    KwPresetDatabase db;
    db.fileSuffix = "kwe";
    db.buildPresetIndexes();
    ASSERT_EQ(db.recordCount(), 2u); // the pipe passes the name filters and keeps the initial values
    EXPECT_EQ(db.records[1].title, "pipe");
    EXPECT_EQ(db.records[1].author, "author");

    KwPresetDatabase fromFile;
    EXPECT_TRUE(fromFile.readPresetDatabase());
    // A FIFO in place of db.kw reads like no file: success with no records.
    EXPECT_EQ(fromFile.recordCount(), 0u);

    std::filesystem::remove(root / "db.kw");
    KwPresetDatabase writer;
    // The rebuild leaves out the FIFO preset, so only a.kwe is written.
    ASSERT_TRUE(writer.rebuildPresetDatabase());
    KwPresetDatabase rebuilt;
    EXPECT_TRUE(rebuilt.readPresetDatabase());
    ASSERT_EQ(rebuilt.recordCount(), 1u);
    EXPECT_EQ(rebuilt.records[0].name, "a.kwe");

    KwMidiPrgList list;
    // Both loaders refuse a FIFO.
    EXPECT_FALSE(list.loadFromFile((root / "list.kwmp").string()));
    KwNksInfo info;
    EXPECT_FALSE(readNksFile(info, (root / "preset.nksf").string(), 1));
}
} // namespace

} // namespace KW_TEST_FILE_ID
