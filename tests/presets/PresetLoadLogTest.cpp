/*
 * Tests the preset load log, the consistency report built from it, the desktop folder lookup,
 * formatToString and the recursive preset folder walk. appendLog adds each chunk's missing files
 * as one line per preset, and its used files and tempo, to shared globals. consistencyReportText
 * sorts and deduplicates those lists to build the report, which writeConsistencyReport saves in
 * the folder found through XDG_DESKTOP_DIR or HOME. The fixture resets the shared log before and
 * after each test so no log state passes between tests, and its recording sink collects the
 * messages shown to the user. ScopedEnv changes environment variables for one scope only.
 */
#include "framework/data/KwChunk.h"
#include "framework/presets/KwPresetFolderWalk.h"
#include "framework/presets/KwPresetLoadLog.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
// Scratch folders for this file live under load-log, apart from other test files.
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("load-log") / name);
}

// Reads in binary mode so text compares byte for byte; a file that cannot be opened gives an empty
// string.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void touch(const fs::path& path)
{
    // Creates the parent folders first, so nested paths such as Sub1/Deep/d.kwe can be touched
    // directly.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Sets or unsets an environment variable for the scope.
class ScopedEnv
{
  public:
    // Saves the old value before changing it, so the destructor can restore it, or unset the
    // variable if it was unset before. A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

  private:
    // Only the pointer is kept, so the name's text must outlive the object; the tests pass
    // literals.
    const char* name;
    std::optional<std::string> saved;
};

// A loaded preset as the load callback sees it.
struct LoadedPreset
{
    // Fills only the chunk fields appendLog reads: the source path, the missing and used file
    // lists, and the tempo, which defaults to 120.
    LoadedPreset(const std::string& path, std::vector<std::string> missing, std::vector<std::string> used,
                 float tempo = 120.0f)
    {
        chunk.sourcePath = path;
        chunk.missingFiles = std::move(missing);
        chunk.usedFiles = std::move(used);
        chunk.tempo = tempo;
    }
    KwChunk chunk;
};

class PresetLoadLog : public ::testing::Test
{
  protected:
    void SetUp() override { resetPresetLoadLog(); }
    void TearDown() override { resetPresetLoadLog(); }
    // Collects the texts shown to the user by the code under test; the report tests compare them.
    KwRecordingMessageSink messages;
};
} // namespace

TEST_F(PresetLoadLog, MissingFilesMakeOneLinePerPreset)
{
    appendLog(LoadedPreset("/p/One.kwe", {"kick.wav", "snare.wav"}, {"hat.wav"}, 97.5f).chunk);
    // Each missing name is written as a space, the name and a space, so two names give "kick.wav
    // snare.wav " after the path.
    EXPECT_EQ(presetLoadLog, "\n/p/One.kwe kick.wav  snare.wav ");
    EXPECT_EQ(missingPresetFiles, (std::vector<std::string>{"kick.wav", "snare.wav"}));
    EXPECT_EQ(usedPresetFiles, std::vector<std::string>{"hat.wav"});
    EXPECT_EQ(lastLoadedPresetTempo, 97.5f);

    // A preset that missed nothing adds no line, only its used files and its tempo.
    appendLog(LoadedPreset("/p/Two.kwe", {}, {"hat.wav", "tom.wav"}, 140.0f).chunk);
    EXPECT_EQ(presetLoadLog, "\n/p/One.kwe kick.wav  snare.wav ");
    EXPECT_EQ(usedPresetFiles, (std::vector<std::string>{"hat.wav", "hat.wav", "tom.wav"}));
    EXPECT_EQ(lastLoadedPresetTempo, 140.0f);
}

TEST_F(PresetLoadLog, ReportListsEachFileOnceInByteOrder)
{
    // Three presets each miss loop.wav and use b.wav, B.wav and a.wav. The report lists each name
    // once in byte order, so upper case 'B' and 'Z' come before lower case. The per-preset lines
    // keep load order.
    for (const char* preset : {"/p/A.kwe", "/p/B.kwe", "/p/C.kwe"})
        appendLog(LoadedPreset(preset, {"loop.wav"}, {"b.wav", "B.wav", "a.wav"}).chunk);
    appendLog(LoadedPreset("/p/D.kwe", {"Zed.wav", "loop.wav"}, {}).chunk);
    const std::string expected = "Missing:\n"
                                 "missing Zed.wav\n"
                                 "missing loop.wav\n"
                                 "\nFiles in use:\n"
                                 "used B.wav\n"
                                 "used a.wav\n"
                                 "used b.wav\n"
                                 "\nMissing per Preset:\n "
                                 "\n/p/A.kwe loop.wav "
                                 "\n/p/B.kwe loop.wav "
                                 "\n/p/C.kwe loop.wav "
                                 "\n/p/D.kwe Zed.wav  loop.wav ";
    EXPECT_EQ(consistencyReportText(), expected);
    // The lists are left sorted and stripped.
    EXPECT_EQ(missingPresetFiles, (std::vector<std::string>{"Zed.wav", "loop.wav"}));
    EXPECT_EQ(usedPresetFiles, (std::vector<std::string>{"B.wav", "a.wav", "b.wav"}));
}

TEST_F(PresetLoadLog, ReportWithoutProblems)
{
    appendLog(LoadedPreset("/p/A.kwe", {}, {"x.wav"}).chunk);
    // With nothing missing, all three headings still appear, and the per-preset section is just
    // its trailing space.
    EXPECT_EQ(consistencyReportText(), "Missing:\n\nFiles in use:\nused x.wav\n\nMissing per Preset:\n ");
}

TEST_F(PresetLoadLog, ReportGoesToTheDesktopFolder)
{
    const fs::path root = freshFolder("desktop");
    const fs::path home = root / "home";
    const fs::path xdgDesktop = root / "xdg-desktop";
    fs::create_directories(home);
    appendLog(LoadedPreset("/p/A.kwe", {"gone.wav"}, {"here.wav"}).chunk);
    const std::string expected = consistencyReportText();

    // HOME points into scratch, so the real desktop is never touched.
    ScopedEnv homeVar("HOME", home.c_str());
    {
        // Neither folder exists: no report, nothing created, and the user is told.
        ScopedEnv desktopVar("XDG_DESKTOP_DIR", xdgDesktop.c_str());
        EXPECT_EQ(desktopFolder(), "");
        EXPECT_FALSE(writeConsistencyReport());
        EXPECT_FALSE(fs::exists(xdgDesktop));
        EXPECT_FALSE(fs::exists(home / "Desktop"));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"no desktop folder: Consistency.txt not written"});
    }
    {
        // ~/Desktop when the variable is unset, relative or names no folder.
        fs::create_directories(home / "Desktop");
        // Once HOME/Desktop exists, it is used when XDG_DESKTOP_DIR is unset, relative, or names
        // no folder.
        for (const char* value : {static_cast<const char*>(nullptr), "relative/desk", xdgDesktop.c_str()})
        {
            ScopedEnv desktopVar("XDG_DESKTOP_DIR", value);
            EXPECT_EQ(desktopFolder(), (home / "Desktop").string());
        }
        ScopedEnv desktopVar("XDG_DESKTOP_DIR", nullptr);
        // The older file is longer than the new report, so an exact match shows the file is
        // replaced whole rather than overwritten from the start.
        std::ofstream(home / "Desktop" / "Consistency.txt") << "an older, longer report that is replaced whole";
        EXPECT_TRUE(writeConsistencyReport());
        EXPECT_EQ(fileText(home / "Desktop" / "Consistency.txt"), expected);
    }
    {
        // Once the XDG folder exists, it is used instead of HOME/Desktop.
        fs::create_directories(xdgDesktop);
        ScopedEnv desktopVar("XDG_DESKTOP_DIR", xdgDesktop.c_str());
        EXPECT_TRUE(writeConsistencyReport());
        EXPECT_EQ(fileText(xdgDesktop / "Consistency.txt"), expected);
    }
}

TEST_F(PresetLoadLog, ReportThatCannotBeMadeIsReported)
{
    const fs::path root = freshFolder("blocked");
    // A folder at the report's name makes the write fail. The message gives the full path and the
    // reason.
    fs::create_directories(root / "Consistency.txt"); // a folder where the file would go
    ScopedEnv desktopVar("XDG_DESKTOP_DIR", root.c_str());
    EXPECT_FALSE(writeConsistencyReport());
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"writing " + (root / "Consistency.txt").string() + " failed: is a folder"});
}

// The report replaces a link at its name instead of writing through it, and keeps a replaced file's mode.
TEST_F(PresetLoadLog, ReportNeverWritesThroughALinkAndKeepsTheMode)
{
    const fs::path root = freshFolder("linked");
    ScopedEnv desktopVar("XDG_DESKTOP_DIR", root.c_str());
    std::ofstream(root / "precious.txt") << "precious";
    // Consistency.txt starts as a link to precious.txt. After the write, precious.txt must be
    // unchanged and Consistency.txt must be a real file.
    fs::create_symlink(root / "precious.txt", root / "Consistency.txt");
    EXPECT_TRUE(writeConsistencyReport());
    EXPECT_EQ(fileText(root / "precious.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(root / "Consistency.txt"));
    // The mode is narrowed to owner read and write; after a second write the replaced file must
    // keep exactly that mode.
    fs::permissions(root / "Consistency.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(writeConsistencyReport());
    EXPECT_EQ(fs::status(root / "Consistency.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FormatToString, ResultsOfAnyLength)
{
    // The lengths straddle 128 and reach 5000, and out starts with other text, so the whole result
    // must replace it at every size, with or without a prefix.
    for (std::size_t length : {0u, 1u, 126u, 127u, 128u, 129u, 5000u})
    {
        const std::string text(length, 'q');
        std::string out = "previous";
        formatToString(out, "%s", text.c_str());
        EXPECT_EQ(out, text) << length;
        formatToString(out, "\n LoadFail %s", text.c_str());
        EXPECT_EQ(out, "\n LoadFail " + text) << length;
    }
}

TEST(PresetFolderWalk, DepthDecidesTheLevelsSubFoldersFirst)
{
    const fs::path root = freshFolder("walk");
    // Files sit at four levels. Sub1 and sub0 differ in case, and the two root files are A.kwe and
    // b.kwe.
    for (const char* file : {"b.kwe", "A.kwe", "Sub1/c.kwe", "Sub1/Deep/d.kwe", "Sub1/Deep/Deeper/e.kwe", "sub0/f.kwe"})
        touch(root / file);
    const std::string r = root.string() + "/";
    struct Case
    {
        int32_t depth;
        std::vector<std::string> visited;
    } cases[] = {
        {0, {r + "A.kwe", r + "b.kwe"}},
        {1, {r + "sub0/f.kwe", r + "Sub1/c.kwe", r + "A.kwe", r + "b.kwe"}},
        {2,
         {r + "sub0/f.kwe", r + "Sub1/Deep/Deeper/e.kwe", r + "Sub1/Deep/d.kwe", r + "Sub1/c.kwe", r + "A.kwe",
          r + "b.kwe"}},
    };
    for (const Case& k : cases)
    {
        std::vector<std::string> visited;
        // The folder is given without its closing separator: the walk adds it.
        walkPresetFolder(
            root.string(), [&](const std::string& path) { visited.push_back(path); }, k.depth);
        EXPECT_EQ(visited, k.visited) << "depth " << k.depth;
    }
}

// Links may make a folder its own descendant: an every-level walk still ends.
TEST(PresetFolderWalk, FolderLoopsEnd)
{
    const fs::path root = freshFolder("loop");
    touch(root / "a.kwe");
    // again links back to root, so root/again/again goes on without end. The bounds check that the
    // link was followed at least once and that the walk still stopped.
    fs::create_directory_symlink(root, root / "again");
    std::size_t visited = 0;
    walkPresetFolder(
        root.string(), [&](const std::string&) { ++visited; }, 2);
    EXPECT_GT(visited, 1u);
    EXPECT_LT(visited, 100u);
}

} // namespace KW_TEST_FILE_ID
