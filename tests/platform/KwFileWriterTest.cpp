#include "platform/win/KwFileWriter.h"
#include "platform/win/KwTemporaryFiles.h"
#include "tests/common/KwFileSizeLimit.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
void put(const fs::path& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const fs::path& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the check as another user (nobody) in a child, as root cannot see what a user meets.
int checkAsNobody(const std::string& target)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        int number = 0;
        KwFileWriter::checkTarget(target, &number);
        ::_exit(number);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(FileWriter, WritesAWholeFileThroughATemporaryOneThatIsListedUntilTheRename)
{
    const fs::path dir = kwTestScratch("writer");
    const fs::path target = dir / "out.bin";
    put(target, "old");
    KwFileWriter writer;
    ASSERT_TRUE(writer.open(target.string())) << writer.error();
    const std::string temporary = writer.temporary();
    EXPECT_EQ(fs::path(temporary).parent_path(), dir);
    EXPECT_TRUE(fs::path(temporary).filename().string().starts_with(".stepweave-")) << temporary;
    EXPECT_EQ(kwTemporaryFiles().count(), 1);
    ASSERT_TRUE(writer.write("new bytes", 9));
    // Until the rename, the target is the old file.
    EXPECT_EQ(kwSlurp(target), "old");
    ASSERT_TRUE(writer.finish()) << writer.error();
    ASSERT_TRUE(writer.commit()) << writer.error();
    EXPECT_EQ(kwSlurp(target), "new bytes");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(kwTemporaryFiles().count(), 0);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});

    // Given up (or never committed): the temporary file goes, the target stays.
    {
        KwFileWriter abandoned;
        ASSERT_TRUE(abandoned.open(target.string()));
        ASSERT_TRUE(abandoned.write("half", 4));
        EXPECT_EQ(kwTemporaryFiles().count(), 1);
    }
    EXPECT_EQ(kwTemporaryFiles().count(), 0);
    EXPECT_EQ(kwSlurp(target), "new bytes");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});

    // Two writers of one target: each has its own temporary file, the last commit wins with a whole file.
    KwFileWriter first, second;
    ASSERT_TRUE(first.open(target.string()) && second.open(target.string()));
    EXPECT_NE(first.temporary(), second.temporary());
    ASSERT_TRUE(first.write("first", 5) && second.write("second", 6));
    ASSERT_TRUE(second.finish() && second.commit());
    ASSERT_TRUE(first.finish() && first.commit());
    EXPECT_EQ(kwSlurp(target), "first");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});
}

TEST(FileWriter, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks)
{
    const fs::path dir = kwTestScratch("writer");
    for (mode_t mode : {0600u, 0640u, 0444u | 0200u, 0755u})
    {
        const fs::path target = dir / "kept";
        put(target, "old", mode);
        std::string error;
        ASSERT_TRUE(KwFileWriter::writeFile(target.string(), "new", 3, &error)) << error;
        EXPECT_EQ(modeOf(target), mode) << std::oct << mode;
    }
    const mode_t before = ::umask(027);
    std::string error;
    const fs::path fresh = dir / "fresh";
    fs::remove(fresh);
    EXPECT_TRUE(KwFileWriter::writeFile(fresh.string(), "x", 1, &error)) << error;
    ::umask(before);
    EXPECT_EQ(modeOf(fresh), 0640u);
}

TEST(FileWriter, LinksAreReplacedOrFollowedAsAskedAndNeverWrittenThrough)
{
    const fs::path dir = kwTestScratch("writer");
    put(dir / "precious.txt", "precious");
    fs::create_symlink("precious.txt", dir / "link");
    std::string error;
    // The link itself is replaced; what it named is untouched.
    ASSERT_TRUE(KwFileWriter::writeFile((dir / "link").string(), "new", 3, &error)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(kwSlurp(dir / "link"), "new");
    EXPECT_EQ(kwSlurp(dir / "precious.txt"), "precious");

    // Followed: a chain of links stays, the file at its end is replaced, and a dangling end is made.
    fs::create_directories(dir / "real");
    put(dir / "real" / "settings", "", 0600);
    fs::create_symlink("real/settings", dir / "middle");
    fs::create_symlink(dir / "middle", dir / "settings");
    KwFileWriter writer;
    ASSERT_TRUE(writer.open((dir / "settings").string(), KwFileWriter::Links::follow)) << writer.error();
    EXPECT_EQ(writer.target(), (dir / "real" / "settings").string());
    ASSERT_TRUE(writer.write("values", 6) && writer.finish() && writer.commit());
    EXPECT_TRUE(fs::is_symlink(dir / "settings"));
    EXPECT_TRUE(fs::is_symlink(dir / "middle"));
    EXPECT_EQ(kwSlurp(dir / "real" / "settings"), "values");
    EXPECT_EQ(modeOf(dir / "real" / "settings"), 0600u);
    fs::create_symlink("nowhere/../made", dir / "dangling");
    fs::create_directories(dir / "nowhere");
    ASSERT_TRUE(KwFileWriter::writeFile((dir / "dangling").string(), "m", 1, &error, KwFileWriter::Links::follow))
        << error;
    EXPECT_EQ(kwSlurp(dir / "made"), "m");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(FileWriter, KeepingAnExistingTargetFailsAndLeavesBoth)
{
    const fs::path dir = kwTestScratch("writer");
    put(dir / "a.damaged", "earlier");
    KwFileWriter writer;
    ASSERT_TRUE(writer.open((dir / "a.damaged").string()));
    ASSERT_TRUE(writer.write("later", 5) && writer.finish());
    EXPECT_FALSE(writer.commit(KwFileWriter::Existing::keep));
    EXPECT_EQ(writer.errorNumber(), EEXIST);
    EXPECT_EQ(kwSlurp(dir / "a.damaged"), "earlier");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.damaged"});
    // A link at the name counts as taken, and is not written through.
    fs::create_symlink("elsewhere", dir / "b.damaged");
    KwFileWriter second;
    ASSERT_TRUE(second.open((dir / "b.damaged").string()) && second.finish());
    EXPECT_FALSE(second.commit(KwFileWriter::Existing::keep));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    KwFileWriter third;
    ASSERT_TRUE(third.open((dir / "c.damaged").string()) && third.write("c", 1) && third.finish());
    EXPECT_TRUE(third.commit(KwFileWriter::Existing::keep)) << third.error();
    EXPECT_EQ(kwSlurp(dir / "c.damaged"), "c");
}

TEST(FileWriter, TargetsTheRenameCannotReplaceAreRefusedBeforeAnythingIsMade)
{
    const fs::path dir = kwTestScratch("writer");
    fs::create_directories(dir / "folder");
    put(dir / "plain", "x");
    put(dir / "readonly", "kept", 0444);
    const std::string missing = (dir / "no" / "x").string();
    struct Case
    {
        std::string target;
        int errorNumber;
        std::string line;
    };
    const Case cases[] = {
        {(dir / "folder").string(), EISDIR, "cannot write " + (dir / "folder").string() + ": is a folder"},
        {(dir / "readonly").string(), EACCES, "cannot write " + (dir / "readonly").string() + ": Permission denied"},
        {missing, ENOENT, "cannot write " + missing + ": the folder " + (dir / "no").string() + " does not exist"},
        {(dir / "plain" / "x").string(), ENOTDIR,
         "cannot write " + (dir / "plain" / "x").string() + ": the folder " + (dir / "plain").string() +
             " is not a folder"},
        {"/dev/null", EINVAL, "cannot write /dev/null: is not a regular file"},
    };
    for (const Case& c : cases)
    {
        KwFileWriter writer;
        EXPECT_FALSE(writer.open(c.target)) << c.target;
        EXPECT_EQ(writer.errorNumber(), c.errorNumber) << c.target;
        EXPECT_EQ(writer.error(), c.line);
    }
    EXPECT_EQ(kwSlurp(dir / "readonly"), "kept");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder", "plain", "readonly"}));

    // A name at the file system's limit still has room for its temporary file beside it.
    const fs::path longest = dir / std::string(255, 'n');
    std::string error;
    EXPECT_TRUE(KwFileWriter::writeFile(longest.string(), "x", 1, &error)) << error;
    EXPECT_TRUE(fs::exists(longest));
}

TEST(FileWriter, AnotherUsersFileInAStickyFolderAndAMountPointAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    // Beside /tmp, which every user reaches (the test root is private to root).
    std::string pattern = "/tmp/kw-sticky-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    struct Cleanup
    {
        fs::path dir;
        ~Cleanup()
        {
            ::umount((dir / "mounted").c_str());
            fs::remove_all(dir);
        }
    } cleanup{dir};
    ::chmod(dir.c_str(), 01777);
    put(dir / "theirs", "theirs", 0666);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 1, 1), 0);
    put(dir / "mine", "mine", 0666);
    ASSERT_EQ(::chown((dir / "mine").c_str(), 65534, 65534), 0);
    // Writable by all, but a rename over it in a sticky folder is its owner's (or root's) alone.
    EXPECT_EQ(checkAsNobody((dir / "theirs").string()), EPERM);
    EXPECT_EQ(checkAsNobody((dir / "mine").string()), 0);
    EXPECT_EQ(checkAsNobody((dir / "new").string()), 0);
    int number = -1;
    EXPECT_EQ(KwFileWriter::checkTarget((dir / "theirs").string(), &number), "");

    put(dir / "source", "source");
    put(dir / "mounted", "under");
    if (::mount((dir / "source").c_str(), (dir / "mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here";
    KwFileWriter writer;
    EXPECT_FALSE(writer.open((dir / "mounted").string()));
    EXPECT_EQ(writer.errorNumber(), EBUSY);
    EXPECT_EQ(kwSlurp(dir / "mounted"), "source");
}

TEST(FileWriter, AWriteThatFailsRemovesItsTemporaryFileAndSaysWhy)
{
    const fs::path dir = kwTestScratch("writer");
    const fs::path target = dir / "big.bin";
    put(target, "old");
    const std::vector<char> bytes(64 * 1024, 'b');
    KwFileWriter writer;
    {
        const KwFileSizeLimit limit(4096);
        ASSERT_TRUE(writer.open(target.string()));
        EXPECT_FALSE(writer.write(bytes.data(), bytes.size()));
    }
    EXPECT_EQ(writer.errorNumber(), EFBIG);
    EXPECT_EQ(writer.error(), "cannot write " + target.string() + ": File too large");
    EXPECT_EQ(writer.reason(), "File too large");
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.error(), "cannot write " + target.string() + ": File too large");
    EXPECT_EQ(kwSlurp(target), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(kwTemporaryFiles().count(), 0);
}

// A folder that takes no new file though it may be written (a file system out of inodes): the line names the folder
// the temporary file could not be made in, with the system's reason.
TEST(FileWriter, AFolderThatTakesNoNewFileIsNamedWithTheReason)
{
    const fs::path dir = kwTestScratch("writer") / "no-inodes";
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "nr_inodes=2") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // The root takes one inode, this file the other.
    put(dir / "full", "");
    KwFileWriter writer;
    EXPECT_FALSE(writer.open((dir / "new.bin").string()));
    EXPECT_EQ(writer.errorNumber(), ENOSPC);
    EXPECT_EQ(writer.error(), "cannot write " + (dir / "new.bin").string() + ": cannot make a file in " + dir.string() +
                                  ": No space left on device");
    EXPECT_EQ(kwTemporaryFiles().count(), 0);
    ::umount(dir.c_str());
}

TEST(FileWriter, TheListRemovesEveryListedFileAndAModuleCanShareItsHosts)
{
    const fs::path dir = kwTestScratch("writer");
    KwTemporaryFiles hosts;
    kwUseTemporaryFiles(&hosts);
    KwFileWriter a, b;
    ASSERT_TRUE(a.open((dir / "a").string()) && b.open((dir / "b").string()));
    EXPECT_EQ(hosts.count(), 2);
    hosts.removeAll();
    EXPECT_FALSE(fs::exists(a.temporary()));
    EXPECT_FALSE(fs::exists(b.temporary()));
    kwUseTemporaryFiles(nullptr);
    // Each writer gives its slot back to the list it took it from.
    a.discard();
    b.discard();
    EXPECT_EQ(hosts.count(), 0);

    // A full list refuses a new file rather than leave one no handler knows.
    KwTemporaryFiles full;
    for (int i = 0; i < KwTemporaryFiles::kSlots; ++i)
        ASSERT_EQ(full.add("/nowhere"), i);
    kwUseTemporaryFiles(&full);
    KwFileWriter refused;
    EXPECT_FALSE(refused.open((dir / "c").string()));
    EXPECT_EQ(refused.errorNumber(), EMFILE);
    kwUseTemporaryFiles(nullptr);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
}

// A listed folder goes, in removeAll, with everything below it: files, folders, a writer's temporary file and links,
// which are removed, never followed. What the links lead to, outside it, stays.
TEST(FileWriter, TheListRemovesAListedFolderWithWhatItHoldsAndFollowsNoLink)
{
    const fs::path dir = kwTestScratch("writer");
    fs::remove_all(dir);
    const fs::path scratch = dir / "scratch", outside = dir / "outside";
    fs::create_directories(scratch / "presets" / "Pads" / "deep");
    fs::create_directories(outside / "kept");
    put(outside / "kept.txt", "kept");
    put(outside / "kept" / "inside.txt", "kept");
    put(scratch / "settings", "s");
    put(scratch / "presets" / "Pads" / "Warm.kwe", "w");
    put(scratch / "presets" / "Pads" / "deep" / "x", "x");
    fs::create_symlink(outside / "kept.txt", scratch / "file-link");
    fs::create_symlink(outside / "kept", scratch / "presets" / "folder-link");
    // More entries than one read of the folder takes.
    for (int i = 0; i < 200; ++i)
        put(scratch / ("many-" + std::to_string(i) + "-of-a-rather-long-name-to-fill-the-buffer"), "m");

    KwTemporaryFiles list;
    kwUseTemporaryFiles(&list);
    KwFileWriter inside;
    ASSERT_TRUE(inside.open((scratch / "presets" / "Bass.kwe").string()));
    const int slot = list.addFolder(scratch.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(list.count(), 2);
    list.removeAll();
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    EXPECT_EQ(kwSlurp(outside / "kept.txt"), "kept");
    EXPECT_EQ(kwSlurp(outside / "kept" / "inside.txt"), "kept");
    inside.discard();
    kwUseTemporaryFiles(nullptr);
    list.remove(slot);
    EXPECT_EQ(list.count(), 0);
    // A folder that is gone, or was never made, is no error.
    ASSERT_GE(list.addFolder((dir / "never-made").c_str()), 0);
    list.removeAll();
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"outside"});
}

} // namespace KW_TEST_FILE_ID
