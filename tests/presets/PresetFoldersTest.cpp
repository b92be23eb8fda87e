/*
 * Checks the preset folder helpers against values written to the settings store. The helpers
 * covered read a section's preset folder into a fixed buffer, read four-byte values, judge whether
 * a preset name stays inside its folder, and pick a numbered user folder for a new preset. Each
 * test writes the setting it needs and calls the function. It then checks either the result or
 * that the output was left as it was when the input is refused. The user-name tests share a
 * fixture that points the base setting at a fresh scratch folder for each test and clears it
 * afterwards. The tests fill the folders User1 to User31 with files to steer which one is chosen.
 */
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwPresetFolders.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
// Each call empties and recreates a folder under the shared scratch root, so files left from an
// earlier run cannot change which User folder is picked.
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("preset-folders") / name);
}

// Creates or truncates the file with one byte; only the file's existence matters to the folder
// counts below.
void touch(const fs::path& file)
{
    std::ofstream(file) << "x";
}

// Creates the folder and the given number of files named p0.kwe upward; 32 files make a folder
// count as full in the tests below.
void fillFolder(const fs::path& folder, int files)
{
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
        touch(folder / ("p" + std::to_string(i) + ".kwe"));
}

// Raw bytes of any type, as a hand-edited store may hold them.
void writeRaw(const char* name, DWORD type, const std::string& bytes)
{
    // This bypasses the typed write helpers, so the stored type and byte count can disagree, such
    // as a five-byte string where a four-byte number is read. An ASSERT failure here returns only
    // from this helper.
    KwRegistryKeyHolder key(openSettingsKey());
    ASSERT_NE(key.key, nullptr);
    ASSERT_EQ(RegSetValueExA(key.key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}
} // namespace

TEST(PresetFolderForSection, ReadsTheSectionsValueIntoTheBuffer)
{
    // Section 7 reads presetpath7; the buffer starts with other text, so a pass shows it was
    // overwritten.
    writeRegistryValue("presetpath7", "/presets/Stutter/");
    char folder[kPresetFolderBufferSize] = "untouched";
    presetFolderForSection(folder, 7);
    EXPECT_STREQ(folder, "/presets/Stutter/");
}

TEST(PresetFolderForSection, ValueOf1024CharactersComesBackWholeAndTerminated)
{
    // Absolute: a relative folder would come back under the content folder, longer than the buffer.
    const std::string longest = "/" + std::string(1023, 'f');
    writeRegistryValue("presetpath3", longest.c_str());
    char folder[kPresetFolderBufferSize];
    // The buffer is filled with 'z' and has no terminator, so the check on folder[1024] passes
    // only if the function itself writes the terminator after the 1024 characters.
    std::memset(folder, 'z', sizeof folder);
    presetFolderForSection(folder, 3);
    EXPECT_EQ(std::string(folder), longest);
    EXPECT_EQ(folder[1024], '\0');
}

TEST(PresetFolderForSection, UnusableValuesLeaveTheBufferAsItWas)
{
    struct Case
    {
        const char* what;
        void (*write)();
    };
    // Each case stores a different unusable value under presetpath5. A buffer already holding an
    // earlier section's folder must come back unchanged.
    const Case cases[] = {
        {"missing", [] { writeRegistryValue("presetpath5", nullptr); }},
        // Cut to 1024 characters it would name another folder.
        {"1025 characters", [] { writeRegistryValue("presetpath5", std::string(1025, 'g').c_str()); }},
        {"a number", [] { writeSettingInt("presetpath5", 42); }},
    };
    for (const Case& c : cases)
    {
        c.write();
        char folder[kPresetFolderBufferSize] = "/previous/section/";
        presetFolderForSection(folder, 5);
        EXPECT_STREQ(folder, "/previous/section/") << c.what;
    }
    // Clears presetpath5 so the number from the last case does not reach later tests.
    writeRegistryValue("presetpath5", nullptr);
}

TEST(ReadProductRegistryString, TakesOnlyWholeFourByteValues)
{
    // 0x01020304 has four different bytes, so the value must come back in the same byte order, not
    // just with the right size.
    writeSettingInt("audioquality", 0x01020304u);
    uint32_t value = 7;
    EXPECT_TRUE(readProductRegistryString("audioquality", &value));
    EXPECT_EQ(value, 0x01020304u);

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case refused[] = {{"five bytes", "abcde"}, {"two bytes", "ab"}, {"empty", ""}};
    for (const Case& c : refused)
    {
        // The same value name is rewritten as REG_SZ with five, two and zero bytes. Each must be
        // refused and leave value at 7.
        writeRaw("resaveallpresets", REG_SZ, c.bytes);
        value = 7;
        EXPECT_FALSE(readProductRegistryString("resaveallpresets", &value)) << c.what;
        EXPECT_EQ(value, 7u) << c.what;
    }
    // A missing value and a null output pointer are refused as well, and value stays 7.
    writeRegistryValue("resaveallpresets", nullptr);
    EXPECT_FALSE(readProductRegistryString("resaveallpresets", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(readProductRegistryString("audioquality", nullptr));
}

TEST(IsSafePresetName, RefusesNamesThatLeaveTheirFolder)
{
    struct Case
    {
        std::string name;
        bool safe;
    };
    // Inner and leading dots are allowed. The empty name, "." and "..", any forward or back slash,
    // a NUL byte and a newline are refused.
    const Case cases[] = {
        {"Deep Dub", true},
        {"..Dots inside..", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../escape", false},
        {"a/b", false},
        {"a\\b", false},
        {"/absolute", false},
        {"\\\\server\\share", false},
        {std::string("nul\0byte", 8), false},
        {"line\nbreak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSafePresetName(c.name), c.safe) << '"' << c.name << '"';
}

// SetUp stores the base folder with a trailing '/' under userpresetbase; TearDown removes that
// value again.
class UserPresetNameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The folder is named after the running test, so each test starts with an empty base.
        base = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        writeRegistryValue("userpresetbase", (base.string() + "/").c_str());
    }
    void TearDown() override { writeRegistryValue("userpresetbase", nullptr); }
    fs::path base;
};

TEST_F(UserPresetNameTest, FirstNameCreatesUser1)
{
    std::string path;
    ASSERT_TRUE(userPresetName(path, "kwe", "A", "userpresetbase"));
    EXPECT_EQ(path, (base / "User1" / "A.kwe").string());
    EXPECT_TRUE(fs::is_directory(base / "User1"));
}

TEST_F(UserPresetNameTest, BaseWithoutFinalSeparatorGetsOne)
{
    writeRegistryValue("userpresetbase", base.string().c_str());
    std::string path;
    ASSERT_TRUE(userPresetName(path, "krb", "Hall", "userpresetbase"));
    EXPECT_EQ(path, (base / "User1" / "Hall.krb").string());
}

TEST_F(UserPresetNameTest, FullFoldersArePassedAndAMissingOneIsCreated)
{
    // User1 and User2 are full, and User4 holds only sub folders. The first free slot is therefore
    // User3, which does not exist yet and must be created.
    fillFolder(base / "User1", 32);
    fillFolder(base / "User2", 32);
    // Folders do not count as files.
    fs::create_directories(base / "User4");
    for (int i = 0; i < 40; ++i)
        fs::create_directories(base / "User4" / ("sub" + std::to_string(i)));
    std::string path;
    ASSERT_TRUE(userPresetName(path, "kwe", "A", "userpresetbase"));
    EXPECT_EQ(path, (base / "User3" / "A.kwe").string());
    EXPECT_TRUE(fs::is_directory(base / "User3"));

    // 31 files still leave room in User3. The 32nd file, last.kwe, fills it, so C moves on to
    // User4, whose 40 sub folders do not count.
    fillFolder(base / "User3", 31);
    ASSERT_TRUE(userPresetName(path, "kwe", "B", "userpresetbase"));
    EXPECT_EQ(path, (base / "User3" / "B.kwe").string());
    touch(base / "User3" / "last.kwe");
    ASSERT_TRUE(userPresetName(path, "kwe", "C", "userpresetbase"));
    EXPECT_EQ(path, (base / "User4" / "C.kwe").string());
}

TEST_F(UserPresetNameTest, AllThirtyOneFullFailsAndKeepsThePath)
{
    // With User1 to User31 full the search stops at 31. No User32 is created and path keeps its
    // earlier value.
    for (int n = 1; n <= 31; ++n)
        fillFolder(base / ("User" + std::to_string(n)), 32);
    std::string path = "kept";
    EXPECT_FALSE(userPresetName(path, "kwe", "A", "userpresetbase"));
    EXPECT_EQ(path, "kept");
    EXPECT_FALSE(fs::exists(base / "User32"));
}

TEST_F(UserPresetNameTest, FileInAFoldersPlaceIsPassedOver)
{
    // A plain file named User1 is not taken as a folder; the search moves on to User2.
    touch(base / "User1");
    std::string path;
    ASSERT_TRUE(userPresetName(path, "kwe", "A", "userpresetbase"));
    EXPECT_EQ(path, (base / "User2" / "A.kwe").string());
}

TEST_F(UserPresetNameTest, MissingBaseSettingFails)
{
    std::string path = "kept";
    // The name of the base setting is a parameter; with no value stored under it the call fails
    // and path is kept.
    EXPECT_FALSE(userPresetName(path, "kwe", "A", "nosuchbase"));
    EXPECT_EQ(path, "kept");
}

TEST_F(UserPresetNameTest, UnsafeNamesAndExtensionsAreRefusedBeforeAnyFolderIsMade)
{
    struct Case
    {
        const char* extension;
        std::string name;
    };
    // Each bad name or extension is refused. The check on User1 after the loop shows that none of
    // these calls created a folder first.
    const Case cases[] = {
        {"kwe", ""},
        {"kwe", ".."},
        {"kwe", "../../etc/x"},
        {"kwe", "/tmp/abs"},
        {"kwe", "a\\..\\b"},
        {"kwe", "sub/name"},
        {"", "A"},
        {"k/../we", "A"},
        {"..", "A"},
        {"kwe", std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        std::string path = "kept";
        EXPECT_FALSE(userPresetName(path, c.extension, c.name, "userpresetbase")) << c.name << " " << c.extension;
        EXPECT_EQ(path, "kept");
    }
    EXPECT_FALSE(fs::exists(base / "User1"));
    std::string path;
    // A null extension is refused too.
    EXPECT_FALSE(userPresetName(path, nullptr, "A", "userpresetbase"));
}

} // namespace KW_TEST_FILE_ID
