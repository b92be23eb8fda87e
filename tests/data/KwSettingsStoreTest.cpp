/*
 * Exercises the settings store, which keeps string and DWORD values in one settings file whose
 * path comes from an environment variable. The fixture points that variable at an empty folder
 * named after the running test, so every call starts from no file unless the test writes values
 * first. Order matters: values a test wants already present are written before initSettingsStore,
 * and its results are read afterwards. initSettingsStore writes the default folders described by
 * KwSettingsSection entries and returns the option values. The read and write helpers then go
 * through the same file, locking it against other writers and replacing it whole on each change.
 */
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwSpecialFolders.h"
#include "tests/common/KwFileSizeLimit.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{

// Sections of every kind the set-up distinguishes.
const KwSettingsSection kSections[] = {
    {"Loop", "Loop Presets", 1, false, false, false},
    {"Stretch", "Stretch Presets", 2, false, false, true},
    {"Phaser", "Phaser Presets", 10, true, true, true},
    {"Chorus", "Chorus Presets", 11, true, false, false},
};

// Each test gets its own settings file; the process's setting comes back afterwards.
struct SettingsStoreTest : ::testing::Test
{
    // Removes whatever an earlier run left in this test's folder so the store really starts empty,
    // but does not create the folder; the store or the test makes it when needed.
    void SetUp() override
    {
        saved = std::getenv("STEPWEAVE_SETTINGS");
        folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) /
                 ("store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        ::setenv("STEPWEAVE_SETTINGS", (folder / "settings").c_str(), 1);
        // The product name must be set before the first store call, because the default install
        // folder checked below ends in it.
        setLibraryProductName("Stepweave");
    }
    // Only the environment value is restored; the per-test folder stays on disk, and the next
    // run's SetUp removes it.
    void TearDown() override { ::setenv("STEPWEAVE_SETTINGS", saved.c_str(), 1); }

    // Any failed read (absent value, a DWORD where a string is wanted, or a string longer than the
    // buffer) gives "<missing>", so the expectation tables can list absences beside real strings.
    static std::string text(const char* name)
    {
        char out[kSettingStringSize];
        return readRegistryString(name, out) ? std::string(out) : std::string("<missing>");
    }

    std::string saved;
    fs::path folder;
};

} // namespace

TEST_F(SettingsStoreTest, FirstUseWritesTheDefaults)
{
    initSettingsStore(kSections, {});
    // The install folder keeps its trailing slash, and presetpath0 defaults to exactly this
    // string.
    const std::string install = dataHomeFolder() + "/Kestrelvane/Stepweave/";
    EXPECT_EQ(text("installpath"), install);
    EXPECT_EQ(readSettingInt("firstuse"), 1u);
    EXPECT_EQ(readSettingInt("version"), 1044u);
    // Without "contentpath" the folders are written as relative names, which read back under the data folder.
    const std::string cc = install + "CC Maps", loop = install + "Loop Presets/",
                      stretch = install + "Stretch Presets/", stretchSave = install + "Stretch Presets/User/",
                      samples = install + "Samples/Factory";
    // Numbered sections always get presetpathN and presetsavepathN. The save folder gains "User/"
    // only when the section's last flag is set (Stretch, not Loop). Named sections write under
    // their own name only when their second flag is set (Phaser, not Chorus), and those values are
    // not resolved on read, so they come back relative.
    const std::pair<const char*, const char*> expected[] = {
        {"cc savepath", cc.c_str()},
        {"presetpath1", loop.c_str()},
        {"presetsavepath1", loop.c_str()},
        {"presetpath2", stretch.c_str()},
        {"presetsavepath2", stretchSave.c_str()},
        {"Phaser", "Phaser Presets/"},
        {"Phasersave", "Phaser Presets/User/"},
        {"Chorus", "<missing>"}, // named values without defaults
        {"Chorussave", "<missing>"},
        {"presetpath10", "<missing>"}, // named sections never get numbered values
        {"audiofilepath", samples.c_str()},
        {"presetpath0", install.c_str()},
        {"contentpath", "<missing>"}, // the installer's value, never written here
    };
    // Streaming the name labels each failing row, since every row goes through the same assertion.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(text(name), value) << name;
}

// The first use writes its values in one change of the file: one temporary file of the writer's (listed for the
// signal clean-up), renamed once over the settings file; any other file made there (the check of a missing file's
// folder makes and removes one) is gone again.
TEST_F(SettingsStoreTest, FirstUseWritesTheFileOnce)
{
    // The folder must exist before the watch can be added; otherwise inotify_add_watch fails and
    // the assertion below stops the test.
    fs::create_directories(folder);
    // Non-blocking, so the read loop below ends with -1 once the queued events are drained instead
    // of waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    initSettingsStore(kSections, {});
    EXPECT_EQ(readSettingInt("firstuse"), 1u);

    std::set<std::string> left;
    std::vector<std::string> moved;
    int renames = 0;
    // The buffer is aligned for inotify_event because each record is read in place through a cast.
    alignas(inotify_event) char buffer[65536];
    // Each read may return several events; each one is a fixed header followed by event->len bytes
    // of name padding.
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event with no name concerns the watched folder itself, and maps to an empty name.
            const std::string name = event->len > 0 ? event->name : "";
            // A file renamed over "settings" shows up as IN_MOVED_TO, not IN_CREATE, so the final
            // file never enters this set. The temporary file enters on creation and leaves on its
            // move.
            if ((event->mask & IN_CREATE) != 0)
                left.insert(name);
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                left.erase(name);
            if ((event->mask & IN_MOVED_FROM) != 0)
                moved.push_back(name);
            if ((event->mask & IN_MOVED_TO) != 0 && name == "settings")
                ++renames;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(renames, 1);
    ASSERT_EQ(moved.size(), 1u);
    // The single moved file must carry the writer's temporary-name prefix, which identifies it as
    // the writer's own temporary file rather than some other file.
    EXPECT_EQ(moved[0].rfind(".stepweave-", 0), 0u) << moved[0];
    // The dereference is only streamed when the assertion fails, and it fails only when the set is
    // non-empty.
    EXPECT_TRUE(left.empty()) << *left.begin();
}

TEST_F(SettingsStoreTest, ContentFolderPrefixesEveryDefault)
{
    // contentpath is written before first use so the defaults are built from it. Each default
    // becomes the content folder, one separator, then the relative name.
    ASSERT_TRUE(writeRegistryValue("contentpath", "/srv/Content"));
    initSettingsStore(kSections, {});
    EXPECT_EQ(text("cc savepath"), "/srv/Content/CC Maps");
    EXPECT_EQ(text("audiofilepath"), "/srv/Content/Samples/Factory");
    EXPECT_EQ(text("presetpath1"), "/srv/Content/Loop Presets/");
    EXPECT_EQ(text("Phasersave"), "/srv/Content/Phaser Presets/User/");
}

TEST_F(SettingsStoreTest, ContentFolderEndingInEitherSeparatorGetsNoSecond)
{
    // A trailing backslash counts as a separator. Only the join point is affected: the relative
    // part keeps its forward slash, as in "Samples/Factory".
    ASSERT_TRUE(writeRegistryValue("contentpath", "D:\\Content\\"));
    initSettingsStore(kSections, {});
    EXPECT_EQ(text("cc savepath"), "D:\\Content\\CC Maps");
    EXPECT_EQ(text("audiofilepath"), "D:\\Content\\Samples/Factory");
}

TEST_F(SettingsStoreTest, SecondUseWritesOnlyWhatIsMissing)
{
    // Once firstuse is 1, a second call fills in only the values that are missing. Writing an
    // empty string deletes a value, which is how the test creates the gaps below.
    initSettingsStore(kSections, {});
    ASSERT_TRUE(writeRegistryValue("cc savepath", "/mine/maps"));
    ASSERT_TRUE(writeRegistryValue("installpath", ""));
    ASSERT_TRUE(writeRegistryValue("presetpath0", ""));
    ASSERT_TRUE(writeRegistryValue("presetpath1", ""));
    ASSERT_TRUE(writeRegistryValue("installpath", "")); // deleting a missing value is fine too
    ASSERT_TRUE(writeSettingInt("version", 7));

    initSettingsStore(kSections, {});
    EXPECT_EQ(text("cc savepath"), "/mine/maps");
    EXPECT_EQ(readSettingInt("version"), 7u);
    // Not every deleted value comes back: presetpath1 stays missing, while installpath and
    // presetpath0 are restored.
    EXPECT_EQ(text("presetpath1"), "<missing>");
    EXPECT_EQ(text("installpath"), dataHomeFolder() + "/Kestrelvane/Stepweave/");
    EXPECT_EQ(text("presetpath0"), text("installpath"));
}

TEST_F(SettingsStoreTest, FirstUseZeroCountsAsFirstUse)
{
    // A stored firstuse of 0 is handled like an absent one: all defaults are written, and the flag
    // becomes 1.
    ASSERT_TRUE(writeSettingInt("firstuse", 0));
    initSettingsStore(kSections, {});
    EXPECT_EQ(readSettingInt("firstuse"), 1u);
    EXPECT_EQ(text("cc savepath"), dataHomeFolder() + "/Kestrelvane/Stepweave/CC Maps");
}

// A relative folder in the settings (a fresh install's "Presets/") resolves under the content folder, never under
// the working folder, and the content folder is made on first use; absolute ones stay as they are.
TEST_F(SettingsStoreTest, RelativeFoldersResolveUnderTheContentFolder)
{
    // In each case "made" is the content folder the read is expected to create; an absolute stored
    // folder makes nothing.
    const std::string data = dataHomeFolder() + "/Kestrelvane/Stepweave/";
    const std::string own = (folder / "content").string();
    const struct
    {
        const char* content; // "contentpath", null for none
        const char* stored;
        std::string read;
        std::string made; // the content folder made, empty for none
    } cases[] = {
        {nullptr, "Presets/", data + "Presets/", data},
        {nullptr, "/srv/Mine/", "/srv/Mine/", ""},
        {nullptr, "D:\\Content\\Presets\\", "D:\\Content\\Presets\\", ""},
        {"Content", "Presets/", data + "Content/Presets/", data + "Content/"},
        {own.c_str(), "Presets/Drums/", own + "/Presets/Drums/", own},
    };
    for (const auto& c : cases)
    {
        // A null value removes contentpath, so the first three cases resolve under the data
        // folder.
        ASSERT_TRUE(writeRegistryValue("contentpath", c.content));
        ASSERT_TRUE(writeRegistryValue("presetpath0", c.stored));
        // Resolution happens on read alone; no initSettingsStore call sits between this write and
        // the read.
        EXPECT_EQ(text("presetpath0"), c.read) << c.stored;
        if (!c.made.empty())
        {
            EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
            // Only the content folder is created, never the resolved folder itself.
            EXPECT_FALSE(fs::exists(c.read)) << c.read;
        }
    }
    // Values that are not folders are never touched.
    ASSERT_TRUE(writeRegistryValue("contentpath", nullptr));
    ASSERT_TRUE(writeRegistryValue("someName", "Presets/"));
    EXPECT_EQ(text("someName"), "Presets/");
}

TEST_F(SettingsStoreTest, NamedSectionWithAValueIsLeftAlone)
{
    // The named value already exists, so first use keeps it and writes no save value for that
    // section either.
    ASSERT_TRUE(writeRegistryValue("Phaser", "/my/phasers/"));
    initSettingsStore(kSections, {});
    EXPECT_EQ(text("Phaser"), "/my/phasers/");
    EXPECT_EQ(text("Phasersave"), "<missing>");
}

TEST_F(SettingsStoreTest, PresetPathZeroComesFromTheOldValueOrASection)
{
    // The old unnumbered "presetpath" fills presetpath0 when presetpath0 is absent.
    ASSERT_TRUE(writeRegistryValue("presetpath", "/old/presets/"));
    initSettingsStore(kSections, {});
    EXPECT_EQ(text("presetpath0"), "/old/presets/");

    // A numbered section with id 0 writes its own folder on first use; the repair step then keeps it.
    ASSERT_TRUE(writeSettingInt("firstuse", 0));
    // The folder name comes from the second field ("Programs"), not the first.
    const KwSettingsSection presets[] = {{"Presets", "Programs", 0, false, false, false}};
    ASSERT_TRUE(writeRegistryValue("presetpath0", ""));
    initSettingsStore(presets, {});
    EXPECT_EQ(text("presetpath0"), dataHomeFolder() + "/Kestrelvane/Stepweave/Programs/"); // written relative
}

TEST_F(SettingsStoreTest, OptionsReachTheBoundFloats)
{
    ASSERT_TRUE(writeSettingInt("ignorePrgChange", 1));
    ASSERT_TRUE(writeSettingInt("CC Map Recall isolate", 3));
    float ignore = -1.0f, isolate = -1.0f, ignoreToo = -1.0f, other = -1.0f;
    // Each control names an option by index: 0 reads ignorePrgChange and 1 reads the CC map
    // isolate value. Index 5 matches no option, so its float stays -1, and the null target is
    // skipped without a write.
    const KwSettingsOptionControl controls[] = {
        {0, &ignore}, {1, &isolate}, {0, &ignoreToo}, {5, &other}, {1, nullptr}};
    const KwSettingsOptions options = initSettingsStore(kSections, controls);
    EXPECT_EQ(options.ignoreProgramChangeValue, 1.0f);
    EXPECT_EQ(options.ccMapRecallIsolateValue, 3.0f);
    EXPECT_EQ(ignore, 1.0f);
    EXPECT_EQ(ignoreToo, 1.0f);
    EXPECT_EQ(isolate, 3.0f);
    EXPECT_EQ(other, -1.0f);

    // A value of the wrong type reads as missing.
    ASSERT_TRUE(writeRegistryValue("ignorePrgChange", "1"));
    // A string stored under a DWORD name reads as 0, and that 0 is also pushed into every bound
    // float.
    EXPECT_EQ(initSettingsStore(kSections, controls).ignoreProgramChangeValue, 0.0f);
    EXPECT_EQ(ignore, 0.0f);
}

TEST_F(SettingsStoreTest, StringSizeLimit)
{
    char out[kSettingStringSize];
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}})
    {
        const std::string value(length, 'p');
        // Length 0 writes "x" instead, because writing an empty string deletes the value.
        ASSERT_TRUE(writeRegistryValue("long", value.empty() ? "x" : value.c_str()));
        ASSERT_TRUE(readRegistryString("long", out)) << length;
        EXPECT_EQ(std::string(out), value.empty() ? "x" : value);
    }
    // Writes of 1025 characters or more still succeed; only the read refuses them, leaving the
    // buffer unchanged.
    for (const std::size_t length : {std::size_t{1025}, std::size_t{1026}, std::size_t{5000}})
    {
        ASSERT_TRUE(writeRegistryValue("long", std::string(length, 'q').c_str()));
        std::memset(out, '#', sizeof out);
        EXPECT_FALSE(readRegistryString("long", out)) << length;
        EXPECT_EQ(out[0], '#'); // untouched
    }
}

TEST_F(SettingsStoreTest, ShortValueIsTerminatedWhereItEnds)
{
    ASSERT_TRUE(writeRegistryValue("a", "long value first"));
    char out[kSettingStringSize];
    // The buffer is filled with 'z' so a missing terminator after "ab" would show as trailing
    // 'z's.
    std::memset(out, 'z', sizeof out);
    ASSERT_TRUE(writeRegistryValue("a", "ab"));
    ASSERT_TRUE(readRegistryString("a", out));
    EXPECT_STREQ(out, "ab");
}

TEST_F(SettingsStoreTest, DwordsRoundTripAndMissingReadsZero)
{
    // A missing DWORD reads as 0, the same as a stored 0, so callers cannot tell the two apart
    // from the value alone.
    EXPECT_EQ(readSettingInt("never written"), 0u);
    for (const std::uint32_t value : {0u, 1u, 1044u, 0x80000000u, 0xffffffffu})
    {
        ASSERT_TRUE(writeSettingInt("resizefactor1", value));
        EXPECT_EQ(readSettingInt("resizefactor1"), value);
    }
    char out[kSettingStringSize];
    EXPECT_FALSE(readRegistryString("resizefactor1", out)); // a DWORD is not a string
}

TEST_F(SettingsStoreTest, OpenKeyReadsAndHolderClosesOnce)
{
    ASSERT_TRUE(writeRegistryValue("midiprglistpath", "/p/"));
    // The holder takes ownership of the key; a null key here would mean the store could not be
    // opened.
    KwRegistryKeyHolder holder(openSettingsKey());
    ASSERT_NE(holder.key, nullptr);
    char out[kSettingStringSize];
    ASSERT_TRUE(readSettingString(holder.key, "midiprglistpath", out));
    EXPECT_STREQ(out, "/p/");
    EXPECT_FALSE(readSettingString(nullptr, "midiprglistpath", out));
    // closeRegistryKey nulls holder.key, which makes the second close and the holder's destructor
    // do nothing.
    closeRegistryKey(&holder);
    EXPECT_EQ(holder.key, nullptr);
    closeRegistryKey(&holder); // nothing to close, and the destructor closes nothing either
    closeRegistryKey(nullptr);
}

TEST_F(SettingsStoreTest, FailedWriteReportsFalseAndKeepsTheOldValue)
{
    ASSERT_TRUE(writeSettingInt("ignorePrgChange", 1));
    ASSERT_TRUE(writeRegistryValue("SamplesPath", "/old/"));
    {
        // While the limit object is alive, writes cannot complete. A DWORD write, a string write
        // and a deletion all report false, and once the scope ends the old values still read back.
        KwFileSizeLimit limit(16);
        EXPECT_FALSE(writeSettingInt("ignorePrgChange", 0));
        EXPECT_FALSE(writeRegistryValue("SamplesPath", "/new/"));
        EXPECT_FALSE(writeRegistryValue("SamplesPath", ""));
    }
    EXPECT_EQ(readSettingInt("ignorePrgChange"), 1u);
    EXPECT_EQ(text("SamplesPath"), "/old/");
}

TEST_F(SettingsStoreTest, UnavailableStoreIsSilent)
{
    fs::create_directories(folder);
    // A plain file in the path means the settings folder can never be created beneath it.
    std::ofstream(folder / "plainfile") << "x";
    ::setenv("STEPWEAVE_SETTINGS", (folder / "plainfile" / "settings").c_str(), 1);

    float ignore = -1.0f;
    const KwSettingsOptionControl controls[] = {{0, &ignore}};
    // Every call fails quietly with defaults: option values 0, no key, false from writes, 0 from
    // DWORD reads, and string buffers left as they were.
    const KwSettingsOptions options = initSettingsStore(kSections, controls);
    EXPECT_EQ(options.ignoreProgramChangeValue, 0.0f);
    EXPECT_EQ(ignore, 0.0f);
    EXPECT_EQ(openSettingsKey(), nullptr);
    EXPECT_FALSE(writeSettingInt("firstuse", 1));
    EXPECT_EQ(readSettingInt("firstuse"), 0u);
    EXPECT_FALSE(writeRegistryValue("a", "b"));
    char out[kSettingStringSize] = "untouched";
    EXPECT_FALSE(readRegistryString("a", out));
    EXPECT_STREQ(out, "untouched");
}

// Two processes (two hosts) writing at once: the folder lock keeps each one's changes.
TEST_F(SettingsStoreTest, TwoProcessesLoseNothing)
{
    // The file exists before the fork, so both processes start from the same store.
    ASSERT_TRUE(writeSettingInt("start", 1));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const char* prefix = child == 0 ? "child" : "parent";
    for (int i = 0; i < 30; ++i)
        writeSettingInt((prefix + std::to_string(i)).c_str(), static_cast<std::uint32_t>(i + 1));
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_EQ(readSettingInt(("child" + std::to_string(i)).c_str()), static_cast<std::uint32_t>(i + 1)) << i;
        EXPECT_EQ(readSettingInt(("parent" + std::to_string(i)).c_str()), static_cast<std::uint32_t>(i + 1)) << i;
    }
}

} // namespace KW_TEST_FILE_ID
