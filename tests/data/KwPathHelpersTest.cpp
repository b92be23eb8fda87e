#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

TEST(PathHelpers, FileNameOfPath)
{
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Presets\\Loop\\a.kxl", "a.kxl"},
        {"C:/Presets/Loop/a.kxl", "a.kxl"},
        {"/home/me/Presets/Loop/a.kxl", "a.kxl"},
        {"C:\\Presets/Loop\\b", "b"}, // the separator nearer the end wins, whichever kind
        {"C:/Presets\\Loop/c", "c"},
        {"a\\b/c\\d/e", "e"},
        {"bare.kwe", "bare.kwe"},
        {"", ""},
        {"folder/", ""},
        {"folder\\", ""},
        {"/", ""},
        {"\\x", "x"},
        {std::string("a\0b/c", 5), "c"}, // a path is bytes, not a C string
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(fileNameOfPath(path), name) << path;
}

TEST(PathHelpers, AppendPathSeparator)
{
    struct Case
    {
        std::string path;
        std::string result;
        bool appended;
    };
    const Case cases[] = {
        {"", "", false},
        {"/data", "/data/", true},
        {"/data/", "/data/", false},
        {"D:\\Content\\", "D:\\Content\\", false},
        {"D:\\Content", "D:\\Content/", true},
    };
    for (Case c : cases)
    {
        std::string path = c.path;
        EXPECT_EQ(appendPathSeparator(path), c.appended) << c.path;
        EXPECT_EQ(path, c.result) << c.path;
    }
    EXPECT_EQ(kPathSeparator, '/');
}

// One test, since the strings are process-wide and start unset only once.
TEST(PathHelpers, LibraryStringsStartUnsetAndTitleTheMessageBoxes)
{
    EXPECT_STREQ(libraryVersionString(), "0.0.0.0");
    const std::string before = libraryProductName();
    EXPECT_TRUE(before == "undefined" || before == "Stepweave"); // another test of this process may have set it

    setLibraryVersionString("1.0.0.000");
    EXPECT_STREQ(libraryVersionString(), "1.0.0.000");
    const char* kept = libraryVersionString();
    setLibraryVersionString(libraryVersionString()); // setting the same string again keeps it in place
    EXPECT_EQ(libraryVersionString(), kept);

    setLibraryProductName("Testweave");
    EXPECT_STREQ(libraryProductName(), "Testweave");
    {
        KwRecordingMessageSink sink;
        showMessageBox("\t This is no valid %s format!", libraryProductName());
        ASSERT_EQ(sink.count(), 1u);
        EXPECT_EQ(sink.boxes()[0].title, "Testweave");
        EXPECT_EQ(sink.boxes()[0].text, "\t This is no valid Testweave format!");
    }
    setLibraryProductName("Stepweave");
    EXPECT_EQ(messageBoxTitle(), "Stepweave");
}

} // namespace KW_TEST_FILE_ID
