/*
 * Checks a settings store that keeps keys holding named values of type REG_SZ or REG_DWORD, writes
 * them as line-based text and reads that text back. Lookups of keys and names ignore case but keep
 * the first spelling. A damaged text makes parse or load report it while keeping every line that
 * could be read. Files on disk are expected to be saved with owner-only permissions, and a failed
 * save must leave the previous file and no leftover entry. The helpers give each disk test an
 * emptied folder under the STEPWEAVE_TEST_ROOT environment variable and read files back byte for
 * byte.
 */
#include "platform/win/KwSettingsFile.h"
#include "tests/common/KwFileSizeLimit.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{

// Deletes whatever an earlier run left, so directory counts and existence checks start from an
// empty folder. The environment variable must be set before the tests run.
fs::path freshFolder(const std::string& name)
{
    const fs::path folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string readFile(const fs::path& path)
{
    // Binary mode so the comparison before and after a failed save sees the exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Backslashes separate key levels: each leading part, such as "Software", is a key of its own for
// keyExists.
const std::string kKey = "Software\\Kestrelvane\\Stepweave";

// Folds the lookups into one string, so a table row can expect either the text or a marker: "<no
// key>", "<missing>" or "<dword>".
std::string stringValue(const KwSettingsFile& file, const std::string& name)
{
    const KwSettingsKeyData* key = file.findKey(kKey);
    if (!key)
        return "<no key>";
    const KwSettingValue* v = KwSettingsFile::findValue(*key, name);
    if (!v)
        return "<missing>";
    return v->type == REG_SZ ? v->bytes : "<dword>";
}

} // namespace

TEST(SettingsFile, RoundTripKeepsEveryByteAndSpelling)
{
    KwSettingsFile file;
    KwSettingsKeyData& key = file.createKey(kKey);
    std::string allBytes;
    // Every byte value from 0 to 255, including NUL, newline, '%', '=' and brackets, which the
    // text form has to escape.
    for (int c = 0; c < 256; ++c)
        allBytes += static_cast<char>(c);
    KwSettingsFile::setValue(key, "installpath", REG_SZ, "/home/me/.local/share/Kestrelvane/Stepweave/");
    // Four bytes, lowest first, give 0x80000001, which the text form writes in decimal as
    // 2147483649.
    KwSettingsFile::setValue(key, "CC Map Recall isolate", REG_DWORD, std::string("\x01\x00\x00\x80", 4));
    KwSettingsFile::setValue(key, "odd=name%[x]\n", REG_SZ, allBytes);
    KwSettingsFile::setValue(key, allBytes, REG_SZ, "");
    // A key path with ']' and '%', and a value with an empty name.
    KwSettingsFile::setValue(file.createKey("Other]Key\\%"), "", REG_SZ, "default value");

    const std::string text = file.serialize();
    KwSettingsFile back;
    EXPECT_TRUE(back.parse(text.data(), text.size()));
    EXPECT_EQ(back, file);
    // A lowercase lookup still returns the spelling the key was created with.
    EXPECT_EQ(back.findKey("other]key\\%")->path, "Other]Key\\%");
    // Human-readable for ordinary values.
    EXPECT_NE(text.find("sz installpath=/home/me/.local/share/Kestrelvane/Stepweave/\n"), std::string::npos);
    EXPECT_NE(text.find("dword CC Map Recall isolate=2147483649\n"), std::string::npos);
}

TEST(SettingsFile, NamesAndKeysCompareCaseInsensitivelyAndKeepFirstSpelling)
{
    KwSettingsFile file;
    KwSettingsKeyData& key = file.createKey(kKey);
    KwSettingsFile::setValue(key, "PresetPath0", REG_SZ, "a");
    // The second spelling replaces the data but not the name, so one value remains.
    KwSettingsFile::setValue(key, "presetpath0", REG_SZ, "b");
    // A differently cased path returns the same key object rather than adding a second one.
    EXPECT_EQ(&file.createKey("SOFTWARE\\kestrelvane\\stepweave"), &key);
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(KwSettingsFile::findValue(key, "PRESETPATH0")->name, "PresetPath0");
    EXPECT_EQ(KwSettingsFile::findValue(key, "PRESETPATH0")->bytes, "b");
    EXPECT_TRUE(file.keyExists("software"));
    EXPECT_TRUE(file.keyExists("Software\\Kestrelvane"));
    // Only whole levels count: "Kestrel" is a prefix of a level name but not a key.
    EXPECT_FALSE(file.keyExists("Software\\Kestrel"));
    EXPECT_TRUE(KwSettingsFile::deleteValue(key, "presetPATH0"));
    // Once the value is gone, a second delete reports false.
    EXPECT_FALSE(KwSettingsFile::deleteValue(key, "presetpath0"));
}

// A damaged file is taken as far as it is readable: good lines count, bad ones are skipped, nothing crashes.
TEST(SettingsFile, DamagedFilesAreReadAsFarAsReadable)
{
    struct Case
    {
        const char* what;
        std::string text;
        // What parse is expected to return: true only when every line was accepted.
        bool clean;
        std::string a; // value "a" of the product key as read
        std::string b;
    };
    const std::string head = "[" + kKey + "]\n";
    // For example, "truncated last line" drops "sz b=12" because it has no newline. "values after
    // a bad key line" attaches nothing after "[broken" to the earlier key. In "duplicates", "A"
    // replaces "a" and the parse still counts as clean.
    const Case cases[] = {
        {"well formed", head + "sz a=1\nsz b=2\n", true, "1", "2"},
        {"truncated last line", head + "sz a=1\nsz b=12", false, "1", "<missing>"},
        {"cut inside the key line", "[Software\\Kestr", false, "<no key>", "<no key>"},
        {"crlf endings", "[" + kKey + "]\r\nsz a=1\r\n", true, "1", "<missing>"},
        {"bad escape", head + "sz a=%G1\nsz b=%4\nsz b=ok\n", false, "<missing>", "ok"},
        {"raw control byte", head + "sz a=x\x01y\nsz b=2\n", false, "<missing>", "2"},
        {"unknown type", head + "binary a=1\nsz b=2\n", false, "<missing>", "2"},
        {"no equals sign", head + "sz a\nsz b=2\n", false, "<missing>", "2"},
        {"value before any key", "sz a=1\n" + head + "sz b=2\n", false, "<missing>", "2"},
        {"values after a bad key line", head + "sz a=1\n[broken\nsz b=2\n", false, "1", "<missing>"},
        {"dword out of range", head + "dword a=4294967296\ndword b=-1\n", false, "<missing>", "<missing>"},
        {"binary garbage", head + std::string("\xff\xfe\x00\x01\n", 5) + "sz a=1\n", false, "1", "<missing>"},
        {"comments and blank lines", "; c\n# c\n\n" + head + "\nsz a=1\n", true, "1", "<missing>"},
        {"duplicates: last wins", head + "sz a=1\nsz A=3\n", true, "3", "<missing>"},
    };
    for (const Case& c : cases)
    {
        KwSettingsFile file;
        // A false result still leaves the file filled with the lines that were readable.
        EXPECT_EQ(file.parse(c.text.data(), c.text.size()), c.clean) << c.what;
        EXPECT_EQ(stringValue(file, "a"), c.a) << c.what;
        EXPECT_EQ(stringValue(file, "b"), c.b) << c.what;
    }
}

TEST(SettingsFile, OversizedNamesAndValuesAreSkipped)
{
    const std::string head = "[" + kKey + "]\n";
    // Each limit is inclusive: a name one character too long and a value one byte too long are
    // dropped, while a value of exactly kMaxValueBytes is kept.
    const std::string text = head + "sz " + std::string(KwSettingsFile::kMaxNameLength + 1, 'n') + "=1\n" +
                             "sz big=" + std::string(KwSettingsFile::kMaxValueBytes + 1, 'v') + "\n" +
                             "sz a=" + std::string(KwSettingsFile::kMaxValueBytes, 'v') + "\n";
    KwSettingsFile file;
    EXPECT_FALSE(file.parse(text.data(), text.size()));
    const KwSettingsKeyData* key = file.findKey(kKey);
    ASSERT_NE(key, nullptr);
    // Of the three lines, only the "a" value survives.
    EXPECT_EQ(key->values.size(), 1u);
    EXPECT_EQ(stringValue(file, "a").size(), KwSettingsFile::kMaxValueBytes);
}

TEST(SettingsFile, LoadSaveAndMissingFile)
{
    const fs::path folder = freshFolder("load-save");
    const fs::path path = folder / "sub" / "settings";
    KwSettingsFile file;
    // A missing file loads as an empty store and counts as clean, not as an error.
    EXPECT_EQ(file.load(path.string()), KwSettingsLoad::clean); // missing reads as empty
    EXPECT_EQ(file.keyCount(), 0u);

    KwSettingsFile::setValue(file.createKey(kKey), "a", REG_SZ, "1");
    ASSERT_TRUE(file.save(path.string())); // creates the folder
    KwSettingsFile back;
    EXPECT_EQ(back.load(path.string()), KwSettingsLoad::clean);
    EXPECT_EQ(back, file);
    // Permissions are owner read and write only.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(back.load(folder.string()), KwSettingsLoad::unreadable); // a folder is not a settings file
    // A comment line followed by a last line with no newline: the load reports damage but keeps
    // "a".
    std::ofstream(folder / "damaged") << "; Stepweave settings\n[" << kKey << "]\nsz a=1\nsz b=";
    EXPECT_EQ(back.load((folder / "damaged").string()), KwSettingsLoad::damaged);
    EXPECT_EQ(stringValue(back, "a"), "1");
}

TEST(SettingsFile, FailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    const fs::path folder = freshFolder("atomic");
    const fs::path path = folder / "settings";
    KwSettingsFile original;
    KwSettingsFile::setValue(original.createKey(kKey), "a", REG_SZ, "old");
    ASSERT_TRUE(original.save(path.string()));
    const std::string before = readFile(path);

    KwSettingsFile bigger;
    KwSettingsFile::setValue(bigger.createKey(kKey), "a", REG_SZ, std::string(200000, 'n'));
    {
        // The value of 200000 bytes cannot fit within the 65536 set here, so the save must fail.
        // The block ends the limit before the file is read back.
        KwFileSizeLimit limit(65536);
        EXPECT_FALSE(bigger.save(path.string()));
    }
    EXPECT_EQ(readFile(path), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // The one remaining entry is the settings file itself, so no temporary file was left behind.
    EXPECT_EQ(entries, 1u);

    // A target whose folder cannot exist fails cleanly too.
    std::ofstream(folder / "plainfile") << "x";
    // The parent path is a regular file, so the folder cannot be created and the save returns
    // false.
    EXPECT_FALSE(bigger.save((folder / "plainfile" / "settings").string()));
}

} // namespace KW_TEST_FILE_ID
