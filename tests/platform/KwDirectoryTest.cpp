/*
 * Tests the folder listing and the file dialog hook. listingOrderLess must be a strict order that
 * compares case-folded names first and breaks ties by case. readDirectory must fill its vector in
 * that order without dot entries, and leave it untouched on failure. runFileDialog fails by
 * default, while a live KwScriptedFileDialog answers in queue order and records every request.
 */
#include "platform/win/KwDirectory.h"
#include "platform/win/KwFileDialog.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

TEST(Directory, ListingOrderIgnoresCaseFirstThenUsesIt)
{
    // Expected order (case folded to lower, as strcasecmp does, so '_' comes before the letters); every pair must
    // compare strictly in this order and never the other way.
    const std::vector<std::string> ordered = {"",   "1",  "_x", "A",  "a",  "a.kwe", "AB",
                                              "Ab", "ab", "b",  "B1", "b1", "~",     "\xc3\xa9"};
    // Checking all pairs, each string with itself included, proves the order is irreflexive and
    // asymmetric; "AB", "Ab" and "ab" fold alike, so only the case tiebreak, upper first, orders
    // them.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(listingOrderLess(ordered[i], ordered[j]), i < j) << ordered[i] << " vs " << ordered[j];
}

TEST(Directory, ReadsSortedWithoutDotEntries)
{
    const fs::path folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) / "listing";
    // Emptied first so entries from an earlier run cannot appear.
    fs::remove_all(folder);
    fs::create_directories(folder / "Sub");
    fs::create_directories(folder / "alpha");
    for (const char* name : {"b.kwe", "B.kwe", "a.kwe", "Zed"})
        std::ofstream(folder / name) << "x";
    // A link to a folder is listed as a folder, so the flag follows the link.
    fs::create_directory_symlink(folder / "alpha", folder / "link");

    // The stale entry must vanish: a successful read replaces the contents rather than appending.
    std::vector<KwDirectoryEntry> entries = {{"stale", false}};
    ASSERT_TRUE(readDirectory(folder.string(), entries));
    const std::vector<KwDirectoryEntry> expected = {{"a.kwe", false}, {"alpha", true}, {"B.kwe", false},
                                                    {"b.kwe", false}, {"link", true},  {"Sub", true},
                                                    {"Zed", false}};
    EXPECT_EQ(entries, expected);

    std::vector<KwDirectoryEntry> again;
    ASSERT_TRUE(readDirectory(folder.string() + "/", again)); // a trailing separator lists the same
    EXPECT_EQ(again, expected);

    std::vector<KwDirectoryEntry> untouched = {{"keep", false}};
    EXPECT_FALSE(readDirectory((folder / "missing").string(), untouched));
    EXPECT_FALSE(readDirectory((folder / "Zed").string(), untouched));
    EXPECT_FALSE(readDirectory("", untouched));
    // A missing path, a regular file and an empty path each fail without touching the vector.
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(FileDialog, DefaultIsCancelledAndScriptedAnswersInOrder)
{
    KwFileDialogRequest request;
    request.kind = KwFileDialogKind::saveFile;
    request.title = "Save Preset";
    request.types = {{"Preset file", "kwe"}};
    std::vector<std::string> paths = {"stale"};
    EXPECT_FALSE(runFileDialog(request, paths));
    // With no scripted dialog alive, the call fails and clears the paths.
    EXPECT_TRUE(paths.empty());
    {
        KwScriptedFileDialog dialog;
        dialog.answerNext("/presets/a.kwe");
        // An empty answer makes its call fail.
        dialog.answerNext(std::vector<std::string>{});
        dialog.answerNext(std::vector<std::string>{"/s/1.wav", "/s/2.wav"});
        EXPECT_TRUE(runFileDialog(request, paths));
        EXPECT_EQ(paths, std::vector<std::string>{"/presets/a.kwe"});
        EXPECT_FALSE(runFileDialog(request, paths));
        EXPECT_TRUE(runFileDialog(request, paths));
        EXPECT_EQ(paths.size(), 2u);
        EXPECT_FALSE(runFileDialog(request, paths)); // script used up
        const auto requests = dialog.requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].title, "Save Preset");
        EXPECT_EQ(requests[0].types[0].extension, "kwe");
    }
    // The scripted dialog's scope has ended, so the default answers again.
    EXPECT_FALSE(runFileDialog(request, paths)); // default again
}

} // namespace KW_TEST_FILE_ID
