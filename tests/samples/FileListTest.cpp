/*
 * Tests the sample file list where the shell folder calls are emulated. The drive listing yields a
 * single "/" root, and GetLogicalDriveStringsA reports a size and writes only into a buffer that
 * fits. The desktop and documents folders come from HOME and an XDG user-dirs file, and audio
 * files are recognised by their extension. ScopedEnv lets a test change HOME and XDG_CONFIG_HOME
 * without leaking into later tests. The tests read the list's public fields (names, flags, count)
 * straight after each call.
 */
#include "framework/samples/KwFileList.h"
#include "platform/win/KwShellFolders.h"

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

namespace
{
// Sets an environment variable for the scope and puts the old value back.
struct ScopedEnv
{
    ScopedEnv(const char* n, const char* value) : name(n)
    {
        // The old value is copied into saved before setenv, because setenv may overwrite the
        // string getenv returned.
        if (const char* old = std::getenv(n))
            saved = old, had = true;
        ::setenv(n, value, 1);
    }
    ~ScopedEnv()
    {
        if (had)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Not copied: the caller's string must outlive the object; every caller here passes a literal.
    const char* name;
    std::string saved;
    bool had = false;
};

std::filesystem::path testRoot()
{
    // The test runner must set STEPWEAVE_TEST_ROOT before these tests run.
    return std::filesystem::path(std::getenv("STEPWEAVE_TEST_ROOT"));
}
} // namespace

TEST(FileList, DrivesAreTheRootFolder)
{
    KwFileList list;
    // 99 is a sentinel, so the check below proves listDrives overwrites count.
    uint64_t count = 99;
    char** names = list.listDrives(count);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "/");
    ASSERT_EQ(list.flags.size(), 1u);
    EXPECT_EQ(list.flags[0], 1);
    EXPECT_EQ(list.count, 1u);
    // A second listing starts from an empty list.
    list.listDrives(count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list.names.size(), 1u);
}

TEST(FileList, DriveStringsFollowTheShellLayout)
{
    // With length 0 and a null buffer the call still reports 2.
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 2u);
    char small[2] = {'x', 'x'};
    EXPECT_EQ(GetLogicalDriveStringsA(2, small), 2u);
    EXPECT_EQ(small[0], 'x'); // too small: nothing written
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(GetLogicalDriveStringsA(8, buffer), 2u);
    // With room, "/" is followed by two NULs, the second ending the list.
    EXPECT_EQ(std::string(buffer, 3), std::string("/\0\0", 3));
}

TEST(FileList, DesktopAndDocumentsComeFromTheUserDirsFile)
{
    const std::filesystem::path config = testRoot() / "xdgconfig";
    std::filesystem::create_directories(config);
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    // Removing any file left by an earlier run makes the defaults $HOME/Desktop and
    // $HOME/Documents apply.
    std::filesystem::remove(config / "user-dirs.dirs");
    KwFileList list;
    EXPECT_EQ(list.desktopFolderPath(), "/home/tester/Desktop");
    EXPECT_EQ(list.documentsFolderPath(), "/home/tester/Documents");
    {
        std::ofstream dirs(config / "user-dirs.dirs");
        // The comment line is skipped, $HOME is expanded, a trailing slash is dropped, and the
        // relative music entry has no effect on the two folders asked for.
        dirs << "# written by a test\n"
             << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
             << "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
             << "XDG_MUSIC_DIR=\"relative/ignored\"\n";
    }
    EXPECT_EQ(list.desktopFolderPath(), "/home/tester/Schreibtisch");
    EXPECT_EQ(list.documentsFolderPath(), "/data/docs");
    // Asking for a folder empties the drive list first.
    uint64_t count = 0;
    list.listDrives(count);
    ASSERT_EQ(list.count, 1u);
    list.desktopFolderPath();
    EXPECT_EQ(list.count, 0u);
    EXPECT_TRUE(list.names.empty());

    char path[MAX_PATH];
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 26, false)); // a folder it does not know
    // CSIDL_PERSONAL answers with the documents folder, here the one read from the file written
    // above.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, false));
    EXPECT_STREQ(path, "/data/docs");
    {
        std::ofstream dirs(config / "user-dirs.dirs");
        dirs << "XDG_DESKTOP_DIR=\"/" << std::string(300, 'd') << "\"\n";
    }
    EXPECT_EQ(list.desktopFolderPath(), ""); // longer than a path buffer holds
}

TEST(FileList, AudioFileNames)
{
    struct Case
    {
        const char* name;
        int audio;
    };
    // Matching ignores case and looks only at the last extension; ".wav" with an empty stem
    // counts, and null answers 0.
    const Case cases[] = {{"loop.wav", 1},  {"LOOP.WAV", 1}, {"song.Mp3", 1}, {"a.b.wav", 1},
                          {"loop.wave", 0}, {"loop.aif", 0}, {"loop", 0},     {"wav", 0},
                          {"loop.", 0},     {".wav", 1},     {"loop.mp", 0},  {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KwFileList::isAudioFileName(c.name), c.audio) << (c.name ? c.name : "null");
}

} // namespace KW_TEST_FILE_ID
