#include "platform/win/KwRegistry.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"

#include <gtest/gtest.h>

#include "tests/common/KwFileSizeLimit.h"
#include "tests/common/KwScratch.h"
#include "tests/common/KwTestFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The settings folder's lock is taken with flock. This program's own flock, which the settings code calls in place
// of the C library's, lets a test let go of a lock it holds at the very moment a try finds it held.
namespace
{
std::atomic<int> registryTestReleaseWhenFoundHeld{-1};
}

extern "C" int flock(int fd, int operation) noexcept
{
    const int result = static_cast<int>(::syscall(SYS_flock, fd, operation));
    if (result != 0 && errno == EWOULDBLOCK)
        if (const int holder = registryTestReleaseWhenFoundHeld.exchange(-1); holder >= 0)
        {
            ::syscall(SYS_flock, holder, LOCK_UN);
            errno = EWOULDBLOCK;
        }
    return result;
}

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{

// Points the store at a fresh file for each test and puts the process's setting back afterwards.
struct RegistryTest : ::testing::Test
{
    void SetUp() override
    {
        saved = std::getenv("STEPWEAVE_SETTINGS");
        folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        path = folder / "settings";
        ::setenv("STEPWEAVE_SETTINGS", path.c_str(), 1);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(key);
        ::setenv("STEPWEAVE_SETTINGS", saved.c_str(), 1);
    }

    LONG setString(const char* name, const std::string& text)
    {
        return RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()));
    }

    std::string saved;
    fs::path folder;
    fs::path path;
    HKEY key = nullptr;
};

// What the settings file says before a test damages it.
void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST_F(RegistryTest, CreateWritesTheKeyAndOpenFindsIt)
{
    EXPECT_TRUE(fs::exists(path));
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\KESTRELVANE\\stepweave", &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane", &opened), ERROR_SUCCESS);
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(opened, "Stepweave", &child), ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(opened);
    opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", &opened), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);
}

TEST_F(RegistryTest, StringsComeBackAsWrittenWithSizeQueryAndMoreData)
{
    ASSERT_EQ(setString("presetpath0", "/data/Presets/"), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "PresetPath0", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 14u); // stored without a terminator

    char small[8];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "presetpath0", &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);

    char text[32];
    std::memset(text, '#', sizeof text);
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "presetpath0", &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::string(text, size), "/data/Presets/");
    EXPECT_EQ(text[14], '#'); // nothing written past the value
}

TEST_F(RegistryTest, DwordsReplaceStringsAndDeleteRemoves)
{
    ASSERT_EQ(setString("firstuse", "junk"), ERROR_SUCCESS);
    const BYTE one[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "firstuse", REG_DWORD, one, 4), ERROR_SUCCESS);
    DWORD type = 0;
    BYTE back[4] = {};
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "firstuse", &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(back[0], 1);

    EXPECT_EQ(RegDeleteValueA(key, "FIRSTUSE"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "firstuse", &type, back, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "firstuse"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, LimitsAndBadArgumentsAreRefused)
{
    const std::string longName(16384, 'n');
    EXPECT_EQ(setString(longName.c_str(), "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(setString(std::string(16383, 'n').c_str(), "x"), ERROR_SUCCESS);
    EXPECT_EQ(setString("big", std::string((1u << 20) + 1, 'v')), ERROR_INVALID_PARAMETER);
    const BYTE three[3] = {1, 2, 3};
    EXPECT_EQ(RegSetValueExA(key, "d", REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "b", 3 /* binary */, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(nullptr, "d", REG_SZ, three, 3), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "d", REG_SZ, three, 3), ERROR_INVALID_HANDLE);
    HKEY other = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "", &other), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, &other), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(513, 'k').c_str(), &other), ERROR_INVALID_PARAMETER);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "d", nullptr, reinterpret_cast<BYTE*>(&size), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValuesSurviveAcrossKeysAndDamagedFilesAreKeptAside)
{
    ASSERT_EQ(setString("a", "1"), ERROR_SUCCESS);
    // Another instance writing meanwhile: each call reads the file afresh.
    HKEY second = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &second), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(second, "b", REG_SZ, reinterpret_cast<const BYTE*>("2"), 1), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "b", nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(second);

    // Damage the file by hand: the next change keeps what was readable and leaves the damaged copy beside it,
    // and says so once.
    std::ofstream(path, std::ios::app) << "sz c=unfinished";
    KwRecordingMessageSink sink;
    ASSERT_EQ(setString("d", "4"), ERROR_SUCCESS);
    ASSERT_EQ(setString("e", "5"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "a", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "c", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(path.string() + ".damaged"));
    // The copy is as private as the settings were.
    EXPECT_EQ(fs::status(path.string() + ".damaged").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"The settings file " + path.string() +
                                                     " was damaged; its readable values are kept and the file as it "
                                                     "was is " +
                                                     path.string() + ".damaged."});
}

// A file the user named that holds something else is no settings file of ours: nothing is read from it, every
// change is refused, and it is neither rewritten nor copied aside; the problem is named once. Files of other
// programs in the same [Section] style (a gitconfig, a desktop entry, one that could pass for ours but lacks our
// first line) are not ours either.
TEST_F(RegistryTest, AFileThatIsNotASettingsFileIsLeftAsItIs)
{
    const std::string binary("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
    for (const std::string& bytes :
         {std::string("hello world\nsecond line\n"), binary, std::string("60\n"),
          std::string("[user]\n\tname = Some One\n\temail = a@b.c\n[core]\n\teditor = vi\n"),
          std::string("[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %f\n"),
          std::string("[Software\\Kestrelvane\\Stepweave]\nsz a=1\n"), std::string("[Software]\nbroken\n")})
    {
        const fs::path other = folder / "other";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << bytes;
        ::setenv("STEPWEAVE_SETTINGS", other.c_str(), 1);
        KwSettingsFile file;
        EXPECT_EQ(file.load(other.string()), KwSettingsLoad::foreign) << bytes;
        EXPECT_EQ(settingsFileProblem(), "the settings file $STEPWEAVE_SETTINGS, " + other.string() +
                                             ", is not a settings file; it is left as it is: name another file");
        KwRecordingMessageSink sink;
        HKEY created = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Other", &created), ERROR_ACCESS_DENIED);
        EXPECT_EQ(setString("a", "1"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_ACCESS_DENIED);
        std::ifstream in(other, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
        EXPECT_FALSE(fs::exists(other.string() + ".damaged"));
        EXPECT_LE(sink.count(), 1u);
    }
    // Ours, even damaged: our first line, with either line ending.
    KwSettingsFile file;
    std::ofstream(path, std::ios::trunc) << "; Stepweave settings\nnot ours\n";
    EXPECT_EQ(file.load(path.string()), KwSettingsLoad::damaged);
    std::ofstream(path, std::ios::trunc) << "; Stepweave settings\r\n[Software]\r\nsz a=1\r\n";
    EXPECT_EQ(file.load(path.string()), KwSettingsLoad::clean);
}

// An empty file is no one's: it is filled with the settings.
TEST_F(RegistryTest, AnEmptyFileIsFilled)
{
    RegCloseKey(key);
    key = nullptr;
    std::ofstream(path, std::ios::trunc).close();
    ASSERT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(settingsFileProblem(), "");
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &key), ERROR_SUCCESS);
    EXPECT_EQ(setString("a", "1"), ERROR_SUCCESS);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("; Stepweave settings\n", 0), 0u) << text;
    EXPECT_FALSE(fs::exists(path.string() + ".damaged"));
}

TEST_F(RegistryTest, UnreadableFileIsNeverOverwritten)
{
    RegCloseKey(key);
    key = nullptr;
    fs::remove(path);
    fs::create_directories(path / "inside"); // a folder where the file should be
    HKEY blocked = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &blocked), ERROR_ACCESS_DENIED);
    EXPECT_EQ(blocked, nullptr);
    EXPECT_TRUE(fs::exists(path / "inside"));
}

// A settings path that is a symbolic link stays one: the file it names (through a chain of links, into another
// folder, or not there yet) is what the change replaces.
TEST_F(RegistryTest, ASettingsPathThatIsALinkStaysALink)
{
    RegCloseKey(key);
    key = nullptr;
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    const struct
    {
        const char* name;
        bool exists;
    } cases[] = {{"real", true}, {"missing", false}};
    for (const auto& c : cases)
    {
        const fs::path real = elsewhere / c.name;
        if (c.exists)
            writeFile(real, "");
        fs::remove(path);
        fs::remove(folder / "middle");
        fs::create_symlink(folder / "middle", path);
        fs::create_symlink(real, folder / "middle");
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &key), ERROR_SUCCESS);
        EXPECT_EQ(setString("a", "1"), ERROR_SUCCESS) << c.name;
        RegCloseKey(key);
        key = nullptr;
        EXPECT_TRUE(fs::is_symlink(path)) << c.name;
        EXPECT_TRUE(fs::is_symlink(folder / "middle")) << c.name;
        EXPECT_EQ(kwSlurp(real).rfind("; Stepweave settings\n", 0), 0u) << c.name;
        EXPECT_NE(kwSlurp(real).find("sz a=1\n"), std::string::npos) << c.name;
    }
}

// A damaged file is kept aside under the first free name, .damaged then .damaged.1, .damaged.2 ...: an earlier
// copy is never overwritten, and a link at a name is a name taken, never written through.
TEST_F(RegistryTest, DamagedCopiesTakeTheNextFreeNameAndNeverWriteThroughALink)
{
    const std::string base = path.string();
    writeFile(base + ".damaged", "an earlier copy");
    writeFile(folder / "precious", "precious");
    fs::create_symlink(folder / "precious", base + ".damaged.1");
    fs::create_symlink(folder / "nowhere", base + ".damaged.2");
    const std::string damaged = "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz a=1\nsz b=cut";
    writeFile(path, damaged);

    KwRecordingMessageSink sink;
    ASSERT_EQ(setString("c", "3"), ERROR_SUCCESS);
    EXPECT_EQ(kwSlurp(base + ".damaged"), "an earlier copy");
    EXPECT_EQ(kwSlurp(folder / "precious"), "precious");
    EXPECT_TRUE(fs::is_symlink(base + ".damaged.1"));
    EXPECT_TRUE(fs::is_symlink(base + ".damaged.2"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_EQ(kwSlurp(base + ".damaged.3"), damaged);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"The settings file " + base +
                                                     " was damaged; its readable values are kept and the file as it "
                                                     "was is " +
                                                     base + ".damaged.3."});

    // Damaged again later: the next copy goes to the next free name.
    std::ofstream(path, std::ios::app) << "sz d=cut";
    ASSERT_EQ(setString("e", "5"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(base + ".damaged.4"));
    EXPECT_EQ(kwSlurp(base + ".damaged.3"), damaged);
}

// A file that begins with our first line is ours whatever follows it, binary bytes included: damaged, so its
// readable values are used, it is kept aside as it was and replaced by a clean file.
TEST_F(RegistryTest, AFileWithOurFirstLineIsOursWhateverFollows)
{
    static const char kDamaged[] = "; Stepweave settings\n\xff\xfe\x00"
                                   "bin";
    static const char kReadable[] = "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz a=1\n\x01\x02\x00\n";
    const std::string damaged(kDamaged, sizeof kDamaged - 1);
    const std::string readable(kReadable, sizeof kReadable - 1);
    for (const std::string& bytes : {damaged, readable})
    {
        fs::remove(path.string() + ".damaged");
        writeFile(path, bytes);
        KwSettingsFile file;
        EXPECT_EQ(file.load(path.string()), KwSettingsLoad::damaged);
        EXPECT_EQ(settingsFileProblem(), "");
        KwRecordingMessageSink sink;
        ASSERT_EQ(setString("b", "2"), ERROR_SUCCESS);
        ASSERT_EQ(setString("c", "3"), ERROR_SUCCESS);
        EXPECT_EQ(kwSlurp(path.string() + ".damaged"), bytes);
        EXPECT_EQ(file.load(path.string()), KwSettingsLoad::clean);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, "a", nullptr, nullptr, &size),
                  bytes == readable ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(sink.count(), 1u);
    }
}

// A damaged file (binary bytes appended, cut short) is said when it is first read, once, even by a run that never
// changes a setting; it is used as far as it reads and left as it is until a change keeps it aside, which says where.
TEST_F(RegistryTest, ADamagedFileIsSaidWhenItIsRead)
{
    const std::string clean = "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz a=1\nsz b=two\ndword c=3\n";
    const std::string binary("\x00\x01\xff\xfe"
                             "bin",
                             7);
    for (const std::string& damaged : {clean + binary, clean + binary + "\n", clean.substr(0, clean.size() - 3)})
    {
        fs::remove(path.string() + ".damaged");
        writeFile(path, damaged);
        KwRecordingMessageSink sink;
        char value[8] = {};
        DWORD size = sizeof value;
        EXPECT_EQ(RegQueryValueExA(key, "b", nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
        EXPECT_EQ(std::string(value, size), "two");
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &opened), ERROR_SUCCESS);
        RegCloseKey(opened);
        EXPECT_EQ(sink.texts(), std::vector<std::string>{"The settings file " + path.string() +
                                                         " was damaged; its readable values are kept."});
        EXPECT_EQ(kwSlurp(path), damaged);
        EXPECT_FALSE(fs::exists(path.string() + ".damaged"));

        // The change that keeps it aside says where.
        ASSERT_EQ(setString("d", "4"), ERROR_SUCCESS);
        EXPECT_EQ(kwSlurp(path.string() + ".damaged"), damaged);
        EXPECT_EQ(sink.texts(),
                  (std::vector<std::string>{
                      "The settings file " + path.string() + " was damaged; its readable values are kept.",
                      "The settings file " + path.string() + " as it was is kept in " + path.string() + ".damaged."}));
    }
}

// Holds the settings folder's lock as another process would, for the scope.
struct HeldFolderLock
{
    explicit HeldFolderLock(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldFolderLock() { ::close(fd); }
    int fd;
};

// Settings that cannot be saved (a full disk, the folder's lock held by another process) are said once, with the
// reason, and the run goes on with the values it has; the old file stays whole.
TEST_F(RegistryTest, SettingsThatCannotBeSavedAreSaidOnceWithTheReason)
{
    ASSERT_EQ(setString("a", "old"), ERROR_SUCCESS);
    const std::string before = kwSlurp(path);
    {
        KwRecordingMessageSink sink;
        {
            const KwFileSizeLimit limit(16);
            EXPECT_EQ(setString("a", "new"), ERROR_ACCESS_DENIED);
            EXPECT_EQ(setString("b", "2"), ERROR_ACCESS_DENIED);
            EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(sink.texts(), std::vector<std::string>{"Settings are not saved: cannot write " + path.string() +
                                                         ": File too large."});
        EXPECT_EQ(kwSlurp(path), before);
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
                  std::vector<fs::path>{path});

        // Saved again, then failing again: the new loss is said too.
        ASSERT_EQ(setString("b", "2"), ERROR_SUCCESS);
        {
            const KwFileSizeLimit limit(16);
            EXPECT_EQ(setString("c", "3"), ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(sink.count(), 2u);
        EXPECT_EQ(sink.texts().back(), sink.texts().front());
    }

    // Another settings file, whose folder another process keeps locked: the first change gives up after two
    // seconds, later ones after a moment each, and both kinds of loss are said, each once.
    const fs::path lockedFolder = folder / "locked";
    fs::create_directories(lockedFolder);
    ::setenv("STEPWEAVE_SETTINGS", (lockedFolder / "settings").c_str(), 1);
    KwRecordingMessageSink sink;
    {
        const HeldFolderLock held(lockedFolder);
        EXPECT_EQ(setString("a", "1"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(setString("b", "2"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(setString("c", "3"), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(fs::exists(lockedFolder / "settings"));
        // A holder that lets go while a later change waits for it lets that change through.
        registryTestReleaseWhenFoundHeld = held.fd;
        EXPECT_EQ(setString("d", "4"), ERROR_SUCCESS);
        EXPECT_EQ(registryTestReleaseWhenFoundHeld.load(), -1);
    }
    EXPECT_EQ(sink.texts(),
              (std::vector<std::string>{"Settings are not saved: another process has held the lock on the folder " +
                                            lockedFolder.string() + " for more than 2 seconds.",
                                        "Settings are not saved: the lock on the folder " + lockedFolder.string() +
                                            " is still held by another process (a later change waited 0.2 seconds "
                                            "for it)."}));
    EXPECT_EQ(setString("a", "1"), ERROR_SUCCESS);
    EXPECT_EQ(kwSlurp(lockedFolder / "settings"), "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz "
                                                  "a=1\nsz d=4\n");
}

// A damaged file on a full disk: said damaged once and not saved once; an earlier copy aside is never replaced by
// a cut one, and the damaged file, not kept aside, is not replaced either.
TEST_F(RegistryTest, ADamagedFileThatCannotBeKeptAsideIsNotReplaced)
{
    const std::string base = path.string();
    writeFile(base + ".damaged", "an earlier copy");
    const std::string damaged = "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz a=1\nsz b=cut";
    writeFile(path, damaged);
    KwRecordingMessageSink sink;
    {
        const KwFileSizeLimit limit(16);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(setString("c", "3"), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{
                                "The settings file " + base + " was damaged; its readable values are kept.",
                                "Settings are not saved: cannot write " + base + ".damaged.1: File too large."}));
    EXPECT_EQ(kwSlurp(base + ".damaged"), "an earlier copy");
    EXPECT_EQ(kwSlurp(path), damaged);
    EXPECT_FALSE(fs::exists(base + ".damaged.1"));
}

// The file is read again when another process changed it. A read that fails then (here the file's place turned into a
// link loop for a while) leaves the values read before and the file as it is: whether a read or a change meets it,
// nothing is saved for the rest of the run, not even once the file is back, and it is said once.
TEST_F(RegistryTest, AReadThatFailsKeepsWhatWasReadAndSavesNothing)
{
    for (const bool change : {false, true})
    {
        SCOPED_TRACE(change ? "a change meets it" : "a read meets it");
        const fs::path settings = folder / (change ? "change" : "read") / "settings";
        ::setenv("STEPWEAVE_SETTINGS", settings.c_str(), 1);
        ASSERT_EQ(setString("a", "1"), ERROR_SUCCESS);
        // Another process adds a value.
        KwSettingsFile other;
        ASSERT_EQ(other.load(settings.string()), KwSettingsLoad::clean);
        KwSettingsFile::setValue(other.createKey("Software\\Kestrelvane\\Stepweave"), "b", REG_SZ, "2");
        ASSERT_TRUE(other.save(settings.string()));
        const std::string saved = kwSlurp(settings);
        char value[8] = {};
        DWORD size = sizeof value;
        ASSERT_EQ(RegQueryValueExA(key, "b", nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);

        // Changed again, then unreadable.
        writeFile(settings, saved + "sz c=3\n");
        fs::rename(settings, settings.string() + ".away");
        fs::create_symlink("settings", settings);
        KwRecordingMessageSink sink;
        if (change)
        {
            EXPECT_EQ(setString("d", "4"), ERROR_ACCESS_DENIED);
        }
        size = sizeof value;
        EXPECT_EQ(RegQueryValueExA(key, "a", nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
        EXPECT_EQ(std::string(value, size), "1");
        size = sizeof value;
        EXPECT_EQ(RegQueryValueExA(key, "c", nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(setString("d", "4"), ERROR_ACCESS_DENIED);
        fs::remove(settings);
        fs::rename(settings.string() + ".away", settings);
        EXPECT_EQ(setString("d", "4"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(kwSlurp(settings), saved + "sz c=3\n");
        EXPECT_EQ(sink.texts(),
                  std::vector<std::string>{"Settings are not saved: the settings file $STEPWEAVE_SETTINGS, " +
                                           settings.string() + ", cannot be read: Too many levels of symbolic links."});
    }
}

TEST(SpecialFolders, FollowTheEnvironment)
{
    struct SavedVariable
    {
        explicit SavedVariable(const char* n) : name(n)
        {
            const char* v = std::getenv(n);
            had = v != nullptr;
            value = v ? v : "";
        }
        ~SavedVariable()
        {
            if (had)
                ::setenv(name, value.c_str(), 1);
            else
                ::unsetenv(name);
        }
        const char* name;
        bool had;
        std::string value;
    };
    SavedVariable settings("STEPWEAVE_SETTINGS"), config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), home("HOME");

    ::setenv("STEPWEAVE_SETTINGS", "/tmp/x/settings", 1);
    EXPECT_EQ(settingsFilePath(), "/tmp/x/settings");
    ::unsetenv("STEPWEAVE_SETTINGS");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(settingsFilePath(), "/cfg/Kestrelvane/Stepweave/settings");
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(settingsFilePath(), "/home/someone/.config/Kestrelvane/Stepweave/settings");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(productDataFolder(), "/home/someone/.local/share/Kestrelvane/Stepweave/");
    ::setenv("XDG_DATA_HOME", "/d", 1);
    EXPECT_EQ(productDataFolder("Other"), "/d/Kestrelvane/Other/");
}

// A settings path that cannot be the settings file is named, once per path, instead of every setting silently
// failing: as neither read nor saved when nothing can be read from it, as not saved when only saving fails. A file,
// or an absent one in a folder that takes it, is fine. Only a path $STEPWEAVE_SETTINGS names is to be refused; the
// default place's problem is said, without the advice to name another file.
TEST_F(RegistryTest, ASettingsPathThatCannotServeIsNamedOnce)
{
    const fs::path aFolder = folder / "a-folder";
    fs::create_directories(aFolder);
    const fs::path aFile = folder / "a-file";
    std::ofstream(aFile) << "x";
    const fs::path loop = folder / "loop";
    fs::create_symlink(loop.filename(), loop);
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Default places, each under a config folder of its own.
    const auto defaultPlace = [&](const char* name)
    { return folder / name / "Kestrelvane" / "Stepweave" / "settings"; };
    fs::create_directories(defaultPlace("default-folder"));
    fs::create_directories(defaultPlace("default-loop").parent_path());
    fs::create_symlink("settings", defaultPlace("default-loop"));
    fs::create_directories(defaultPlace("default-foreign").parent_path());
    std::ofstream(defaultPlace("default-foreign")) << "[core]\n\teditor = vi\n";
    const std::string neither = "Settings are neither read nor saved: ";
    const std::string notSaved = "Settings are not saved: ";
    const struct
    {
        fs::path settings;
        const char* configHome; // the default place's config folder; null for a path $STEPWEAVE_SETTINGS names
        std::string problem;    // empty: none
        std::string words;
    } cases[] = {
        {path, nullptr, "", ""},
        {folder / "deeper" / "still" / "settings", nullptr, "", ""},
        {aFolder, nullptr, " is a folder; name a file (it is made on first use)", neither},
        {aFile / "settings", nullptr, " cannot be made: " + aFile.string() + " is not a folder", notSaved},
        {aFile / "deeper" / "settings", nullptr, " cannot be made: " + aFile.string() + " is not a folder", notSaved},
        {"/proc/stepweave-test/settings", nullptr, " cannot be made: the folder /proc cannot hold a file", notSaved},
        {loop, nullptr, " cannot be read: Too many levels of symbolic links", neither},
        {fifo, nullptr, " is not a regular file", neither},
        {defaultPlace("default-folder"), "default-folder", " is a folder", neither},
        {defaultPlace("default-loop"), "default-loop", " cannot be read: Too many levels of symbolic links", neither},
        {defaultPlace("default-foreign"), "default-foreign", " is not a settings file; it is left as it is", neither},
    };
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigHome = configHome ? configHome : "";
    for (const auto& c : cases)
    {
        ::setenv("STEPWEAVE_SETTINGS", c.configHome ? "" : c.settings.c_str(), 1);
        if (c.configHome)
            ::setenv("XDG_CONFIG_HOME", (folder / c.configHome).c_str(), 1);
        ASSERT_EQ(settingsFilePath(), c.settings.string());
        const std::string expected =
            c.problem.empty() ? ""
                              : (c.configHome ? "the settings file " + c.settings.string()
                                              : "the settings file $STEPWEAVE_SETTINGS, " + c.settings.string() + ",") +
                                    c.problem;
        EXPECT_EQ(settingsFileProblem(), expected) << c.settings;
        EXPECT_EQ(settingsFileRefusal(), c.configHome ? "" : expected) << c.settings;

        KwRecordingMessageSink sink;
        HKEY created = nullptr;
        for (int attempt = 0; attempt < 2; ++attempt)
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kestrelvane\\Stepweave", &created) == ERROR_SUCCESS)
                RegCloseKey(created);
        const auto boxes = sink.boxes();
        if (c.problem.empty())
            EXPECT_TRUE(boxes.empty()) << c.settings;
        else
        {
            ASSERT_EQ(boxes.size(), 1u) << c.settings;
            EXPECT_EQ(boxes[0].text, c.words + expected + ".");
        }
        if (configHome)
            ::setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(kwSlurp(defaultPlace("default-foreign")), "[core]\n\teditor = vi\n");
}

} // namespace KW_TEST_FILE_ID
