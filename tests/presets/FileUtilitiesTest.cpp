/*
 * Tests the file helpers: directory listings in three modes, suffix comparison, whole-file reads
 * that refuse folders and FIFOs, path cutting with either separator, OK/Cancel questions shown
 * through a recording message sink or deferred on the audio thread, a recursive preset search
 * bounded against link loops and deep trees, and a record lookup that tries a cursor first. Each
 * test builds its files in a fresh folder from freshTestFolder.
 */
#include "framework/presets/KwFileUtilities.h"

#include "PresetTestFiles.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

// Two files and two folders, named with mixed case so the listing order can be checked.
fs::path makeListingFolder()
{
    const fs::path folder = freshTestFolder("listing");
    writeBytesTo(folder / "b.kwe", {1});
    writeBytesTo(folder / "A.txt", {1});
    fs::create_directories(folder / "Sub");
    fs::create_directories(folder / "another");
    return folder;
}

TEST(FileUtilities, ListingModesTakeFilesFoldersOrBothAndAppend)
{
    const fs::path folder = makeListingFolder();
    const std::string withSlash = folderText(folder);
    const std::string without = folder.string();

    std::vector<std::string> all;
    listDirectory(without, all, kListAll);
    // The order is not byte order ("Sub" would then come before "another"); upper and lower case
    // names sort together, and a path without a trailing separator works.
    EXPECT_EQ(all, (std::vector<std::string>{"A.txt", "another", "b.kwe", "Sub"}));

    // Listings append to what the vector already holds and never clear it.
    std::vector<std::string> files{"kept"};
    listDirectory(withSlash, files, kListFilesOnly);
    EXPECT_EQ(files, (std::vector<std::string>{"kept", "A.txt", "b.kwe"}));

    std::vector<std::string> folders;
    listDirectory(withSlash, folders, kListFoldersOnly);
    EXPECT_EQ(folders, (std::vector<std::string>{"another", "Sub"}));

    // A missing folder and an empty path both add nothing.
    std::vector<std::string> missing{"kept"};
    listDirectory((folder / "nothing").string(), missing, kListAll);
    listDirectory("", missing, kListAll);
    EXPECT_EQ(missing, (std::vector<std::string>{"kept"}));

    std::vector<KwFolderItem> items;
    listDirectoryItems(without, items, kListAll);
    ASSERT_EQ(items.size(), 4u);
    // Each item keeps the folder exactly as it was passed, here without a trailing separator.
    EXPECT_EQ(items[1].folder, without);
    EXPECT_EQ(items[1].name, "another");
    EXPECT_EQ(items[1].isDirectory, 1);
    EXPECT_EQ(items[2].isDirectory, 0);
    EXPECT_EQ(items[2].entryFlag, 0);
}

// An empty suffix matches any text, a suffix longer than the text never matches, case counts, and
// no dot is needed before the suffix.
TEST(FileUtilities, EndsWithComparesTheLastBytesExactly)
{
    struct Case
    {
        const char* text;
        const char* suffix;
        bool expected;
    } cases[] = {
        {"pad.kwe", "", true},     {"", "", true},          {"kwe", "pad.kwe", false},
        {"pad.KWE", "kwe", false}, {"padkwe", "kwe", true}, {"pad.kwe", "kwe", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(endsWith(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
}

TEST(FileUtilities, ReadWholeFileReadsWhatIsThereAndRefusesNonFiles)
{
    const fs::path folder = freshTestFolder("readwhole");
    writeBytesTo(folder / "ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    uint8_t buffer[20];
    std::memset(buffer, 0xEE, sizeof buffer);
    // Starts at 99 so the test shows the size is written back: 10 for the ten-byte file.
    uint64_t got = 99;
    EXPECT_EQ(readWholeFile((folder / "ten").c_str(), buffer, 20, &got), 1);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buffer[9], 10);
    EXPECT_EQ(buffer[10], 0xEE) << "bytes past the file stay as they were";

    // Each of these returns 0: an unknown relative name, a null path, a null buffer, a missing
    // file and a folder.
    EXPECT_EQ(readWholeFile("x", buffer, 20), 0);
    EXPECT_EQ(readWholeFile(nullptr, buffer, 20), 0);
    EXPECT_EQ(readWholeFile((folder / "ten").c_str(), nullptr, 20), 0);
    EXPECT_EQ(readWholeFile((folder / "missing").c_str(), buffer, 20), 0);
    EXPECT_EQ(readWholeFile(folder.c_str(), buffer, 20), 0) << "a folder is no file";

    // A FIFO named like a preset would block a plain open forever.
    const fs::path fifo = folder / "pipe.kwe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(fifo.c_str(), buffer, 20), 0);
}

// The folder keeps everything up to and including the last separator of either kind, and is empty
// when there is none. The component is the name between the last two separators; with fewer than
// two separators the whole path comes back, so "/b.kwe" and "Bass/" return themselves.
TEST(FileUtilities, PathCuttersAcceptBothSeparators)
{
    struct Cut
    {
        std::string path;
        std::string folder;
        std::string component;
    } cases[] = {
        {"C:\\A\\b.kwe", "C:\\A\\", "A"},
        {"b.kwe", "", "b.kwe"},
        {"/root/Bass/Pad 1.kwe", "/root/Bass/", "Bass"},
        {"/root\\Mixed/x.kwe", "/root\\Mixed/", "Mixed"},
        {"/b.kwe", "/", "/b.kwe"},
        {"Bass/", "Bass/", "Bass/"},
        {"/root/Bass/", "/root/Bass/", "Bass"},
    };
    for (const Cut& c : cases)
    {
        std::string folder = c.path;
        folderOfPath(folder);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(pathComponent(c.path), c.component) << c.path;
    }
}

// Answers are queued in order, so the first question gets OK and returns true and the second gets
// Cancel and returns false.
TEST(FileUtilities, ConfirmAsksOkCancelWithTheProductTitle)
{
    KwRecordingMessageSink sink;
    sink.answerNext(IDOK);
    sink.answerNext(IDCANCEL);
    EXPECT_TRUE(confirmf("The file %s could not be found!", "a.kwe"));
    EXPECT_FALSE(confirmf("again"));
    const std::vector<KwRecordingMessageSink::Box> boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "The file a.kwe could not be found!");
    EXPECT_EQ(boxes[0].buttons, MB_OKCANCEL);
    EXPECT_EQ(boxes[0].title, messageBoxTitle());
    EXPECT_FALSE(boxes[0].boxOpenFlag) << "a question does not mark a message box open";

    // A 9000-character text is cut to the message buffer, leaving room for its terminator.
    const std::string longText(9000, 'x');
    confirmf("%s", longText.c_str());
    EXPECT_EQ(sink.boxes().back().text.size(), kMessageBufferSize - 1);
}

TEST(FileUtilities, QuestionsFromTheAudioThreadAreDeferredAndAnsweredCancel)
{
    KwRecordingMessageSink sink;
    // Draining first clears questions deferred by earlier tests, so the count below covers only
    // these two.
    drainDeferredMessages();
    {
        KwAudioThreadScope audio;
        // On the audio thread no box is shown; the question is held back and answered Cancel at
        // once.
        EXPECT_EQ(askOkCancel("overwrite?"), IDCANCEL);
        EXPECT_FALSE(confirmf("overwrite %d?", 2));
    }
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_EQ(drainDeferredMessages(), 2);
}

TEST(FileUtilities, FindPresetFolderAnswersTheHoldingFolderAndTheFullPath)
{
    const fs::path root = freshTestFolder("search");
    writePreset(root / "Alpha" / "Deep" / "Target.kwe");
    writePreset(root / "Beta" / "Target.kwe");
    writePreset(root / "Top.kwe");

    std::string found = "unchanged";
    // The search goes depth first in listing order, so "Alpha/Deep" is reached before "Beta", and
    // the answer is the name of the holding folder.
    EXPECT_EQ(findPresetFolder(root.string(), "Target.kwe", &found), "Deep") << "depth first, listing order";
    EXPECT_EQ(found, (root / "Alpha" / "Deep" / "Target.kwe").string());

    // A file directly in the root answers the root's own name, whether the path has a trailing
    // separator or not.
    EXPECT_EQ(findPresetFolder(folderText(root), "Top.kwe", &found), root.filename().string());
    EXPECT_EQ(found, (root / "Top.kwe").string());

    found = "unchanged";
    EXPECT_EQ(findPresetFolder(root.string(), "target.kwe", &found), "") << "names compare case-sensitively";
    // A miss leaves the out path as it was, and a null out path is allowed.
    EXPECT_EQ(found, "unchanged");
    EXPECT_EQ(findPresetFolder((root / "missing").string(), "Top.kwe", nullptr), "");
}

TEST(FileUtilities, FindPresetFolderSurvivesLinkLoopsAndDeepTrees)
{
    const fs::path root = freshTestFolder("searchloops");
    fs::create_directories(root / "A");
    // One link points back to the root and one to its own folder; the search must end and report
    // nothing.
    fs::create_directory_symlink(root, root / "A" / "loop");
    fs::create_directory_symlink(root / "A", root / "A" / "self");
    std::string found;
    EXPECT_EQ(findPresetFolder(root.string(), "nowhere.kwe", &found), "");

    fs::path deep = root / "deep";
    // Four levels past kPresetSearchMaxDepth is out of reach, while two levels of "d" are found.
    for (int i = 0; i < kPresetSearchMaxDepth + 4; ++i)
        deep /= "d";
    writePreset(deep / "Bottom.kwe");
    EXPECT_EQ(findPresetFolder(root.string(), "Bottom.kwe", &found), "") << "past the depth bound";
    writePreset(root / "deep" / "d" / "d" / "Shallow.kwe");
    EXPECT_EQ(findPresetFolder(root.string(), "Shallow.kwe", &found), "d");
}

struct Record
{
    uint32_t id;
};

TEST(FileUtilities, FindRecordByIdTriesTheCursorFirst)
{
    Record r[4] = {{10}, {11}, {12}, {11}};
    std::vector<Record*> records = {&r[0], &r[1], &r[2], &r[3]};
    const auto idOf = [](const Record& rec) { return rec.id; };
    // Each hit leaves the cursor one past it: hits at indexes 0, 1 and 2 leave it at 3. For id 11
    // the record at the cursor, r[3], wins over r[1]. A miss at the cursor searches from the start
    // and finds r[2], which again leaves the cursor at 3, and an id found nowhere gives null and
    // keeps the cursor.
    std::size_t cursor = 0;
    EXPECT_EQ(findRecordById(records, 10, cursor, idOf), &r[0]);
    EXPECT_EQ(findRecordById(records, 11, cursor, idOf), &r[1]);
    EXPECT_EQ(findRecordById(records, 12, cursor, idOf), &r[2]);
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(findRecordById(records, 11, cursor, idOf), &r[3]) << "the cursor's record wins over the first";
    EXPECT_EQ(findRecordById(records, 12, cursor, idOf), &r[2]) << "a miss searches from the start";
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(findRecordById(records, 99, cursor, idOf), nullptr);
    EXPECT_EQ(cursor, 3u);
}

} // namespace

} // namespace KW_TEST_FILE_ID
