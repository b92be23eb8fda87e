#include "platform/win/KwFileWriter.h"
#include "platform/win/KwTemporaryFiles.h"
#include "tests/common/KwFileSizeLimit.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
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

// The test's folder, emptied: its links and fifos are made anew on every run.
fs::path freshFolder()
{
    const fs::path dir = kwTestScratch("writer");
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A folder below /tmp that every user may write in (the test root is private to root), removed at the end.
struct SharedFolder
{
    fs::path dir;
    SharedFolder()
    {
        std::string pattern = "/tmp/kw-shared-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            dir = pattern;
            ::chmod(dir.c_str(), 0777);
        }
    }
    ~SharedFolder()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
};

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
    const fs::path dir = freshFolder();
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

// While its contents are written the temporary file is its owner's alone, whatever the file it replaces allows;
// finish() gives it its final mode before the rename: the replaced file's permission bits, what the umask leaves
// of 0666 for a new file, or the mode its writer chose.
TEST(FileWriter, TheTemporaryFileIsPrivateUntilFinishGivesItsFinalMode)
{
    const fs::path dir = freshFolder();
    const mode_t before = ::umask(022);
    const struct
    {
        const char* name;
        mode_t replaced; // 0: no file there
        mode_t chosen;   // 0: none
        mode_t final;
    } cases[] = {
        {"readable", 0644, 0, 0644},          {"shared", 0664, 0, 0664},
        {"private", 0600, 0, 0600},           {"new", 0, 0, 0644},
        {"new, kept private", 0, 0600, 0600}, {"chosen over", 0644, 0640, 0640},
    };
    for (const auto& c : cases)
    {
        const fs::path target = dir / c.name;
        if (c.replaced != 0)
            put(target, "old", c.replaced);
        KwFileWriter writer;
        ASSERT_TRUE(writer.open(target.string())) << writer.error();
        if (c.chosen != 0)
            writer.setMode(c.chosen);
        ASSERT_TRUE(writer.write("new", 3));
        struct stat made = {};
        ASSERT_EQ(::fstat(writer.descriptor(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u) << c.name;
        ASSERT_TRUE(writer.finish()) << writer.error();
        EXPECT_EQ(modeOf(writer.temporary()), c.final) << c.name;
        ASSERT_TRUE(writer.commit()) << writer.error();
        EXPECT_EQ(modeOf(target), c.final) << c.name;
    }
    ::umask(before);
}

// A rewritten file keeps the permission bits of the file it replaces, never its set-user-ID, set-group-ID or sticky
// bits, and keeps its owner and group as far as the system lets the writer: root leaves a user's file the user's, a
// user keeps a group they belong to. Writers that write through a stream of their own get the same.
TEST(FileWriter, ARewrittenFileKeepsItsOwnerAndPermissionBitsButNoSetIdBits)
{
    const fs::path dir = freshFolder();
    for (mode_t mode : {04755u, 02775u, 06750u, 01644u, 0640u})
    {
        const fs::path target = dir / "kept";
        put(target, "old", mode);
        std::string error;
        ASSERT_TRUE(KwFileWriter::writeFile(target.string(), "new", 3, &error)) << error;
        EXPECT_EQ(modeOf(target), mode & 0777) << std::oct << mode;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";

    const fs::path theirs = dir / "theirs.bin";
    put(theirs, "old", 04755);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 04755), 0);
    KwFileWriter writer;
    ASSERT_TRUE(writer.open(theirs.string())) << writer.error();
    std::FILE* stream = writer.openStream("wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    ASSERT_EQ(std::fclose(stream), 0);
    ASSERT_TRUE(writer.finish() && writer.commit()) << writer.error();
    struct stat st = {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(kwSlurp(theirs), "new");

    // nobody, in group 100 besides its own, rewrites root's file of group 100 that the group may write: the owner
    // cannot be kept, the group is.
    const SharedFolder shared;
    ASSERT_FALSE(shared.dir.empty());
    const fs::path group = shared.dir / "group.bin";
    put(group, "old", 0664);
    ASSERT_EQ(::chown(group.c_str(), 0, 100), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        const gid_t groups[] = {100};
        if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::umask(077);
        std::string why;
        ::_exit(KwFileWriter::writeFile(group.string(), "new", 3, &why) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(::stat(group.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(kwSlurp(group), "new");
}

// A link is replaced as a name only where it leads to a regular file or to nothing. One that leads to a device, a
// stream, a folder or a descriptor of the process (the /proc/self/fd links behind /dev/stdout, whatever the
// descriptor is open on) is refused as what it leads to would be, and it and what it leads to stay as they were;
// a followed link meets the same refusal.
TEST(FileWriter, ALinkToAnythingButARegularFileIsRefused)
{
    const fs::path dir = freshFolder();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    put(dir / "behind", "behind");
    // A descriptor of this process on a regular file: only the link's place tells it from a plain link to a file.
    const int open = ::open((dir / "behind").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    const std::string descriptor = "/proc/self/fd/" + std::to_string(open);
    const struct
    {
        const char* link;
        std::string to;
        int errorNumber;
        const char* words;
    } cases[] = {
        {"to-null", "/dev/null", EINVAL, "is not a regular file"},
        {"to-fifo", "fifo", EINVAL, "is not a regular file"},
        {"to-folder", "folder", EISDIR, "is a folder"},
        {"chain", "to-fifo", EINVAL, "is not a regular file"},
        {"to-descriptor", descriptor, EINVAL, "is not a regular file"},
        {"through-dev-fd", "/dev/fd/" + std::to_string(open), EINVAL, "is not a regular file"},
        {"to-chain-to-descriptor", "to-descriptor", EINVAL, "is not a regular file"},
    };
    for (const auto& c : cases)
        fs::create_symlink(c.to, dir / c.link);
    for (const auto& c : cases)
    {
        const std::string link = (dir / c.link).string();
        KwFileWriter writer;
        EXPECT_FALSE(writer.open(link)) << c.link;
        EXPECT_EQ(writer.errorNumber(), c.errorNumber) << c.link;
        EXPECT_EQ(writer.error(), "cannot write " + link + ": " + c.words);
        int number = 0;
        EXPECT_EQ(KwFileWriter::checkTarget(link, &number), c.words) << c.link;
        KwFileWriter follower;
        EXPECT_FALSE(follower.open(link, KwFileWriter::Links::follow)) << c.link << ": " << follower.target();
        EXPECT_EQ(follower.errorNumber(), c.errorNumber) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link;
        EXPECT_EQ(fs::read_symlink(dir / c.link), c.to) << c.link;
    }
    KwFileWriter direct;
    EXPECT_FALSE(direct.open(descriptor));
    EXPECT_EQ(direct.error(), "cannot write " + descriptor + ": is not a regular file");
    ::close(open);
    EXPECT_EQ(kwSlurp(dir / "behind"), "behind");
    EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_TRUE(kwTemporaryFiles().count() == 0);

    // A link to a regular file and a dangling one are replaced as names.
    fs::create_symlink("behind", dir / "to-file");
    fs::create_symlink("nowhere", dir / "dangling");
    std::string error;
    for (const char* name : {"to-file", "dangling"})
    {
        EXPECT_TRUE(KwFileWriter::writeFile((dir / name).string(), "new", 3, &error)) << error;
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(kwSlurp(dir / name), "new") << name;
    }
    EXPECT_EQ(kwSlurp(dir / "behind"), "behind");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// A target whose temporary file's path would pass the system's limit, though its own does not, is refused with the
// system's reason before anything is made; a full list of temporary files is another matter and says so.
TEST(FileWriter, ATargetWithNoRoomForItsTemporaryFileSaysItsNameIsTooLong)
{
    const fs::path dir = freshFolder();
    // Folders of 200 bytes down to a folder path of PATH_MAX - 10 bytes: "o" fits beside it, ".stepweave-" and
    // eight letters do not.
    std::string folder = dir.string();
    while (folder.size() + 201 < PATH_MAX - 10)
        folder += "/" + std::string(200, 'd');
    folder += "/" + std::string(PATH_MAX - 10 - folder.size() - 1, 'e');
    ASSERT_EQ(folder.size(), static_cast<std::size_t>(PATH_MAX - 10));
    fs::create_directories(folder);
    const std::string target = folder + "/o";
    KwFileWriter writer;
    EXPECT_FALSE(writer.open(target));
    EXPECT_EQ(writer.errorNumber(), ENAMETOOLONG);
    EXPECT_EQ(writer.error(), "cannot write " + target + ": File name too long");
    int number = 0;
    EXPECT_EQ(KwFileWriter::checkTarget(target, &number), "File name too long");
    EXPECT_EQ(number, ENAMETOOLONG);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(kwTemporaryFiles().count(), 0);

    KwTemporaryFiles list;
    EXPECT_EQ(list.add(std::string(PATH_MAX, 'p').c_str()), KwTemporaryFiles::kTooLong);
    EXPECT_EQ(list.add(std::string(PATH_MAX - 1, 'p').c_str()), 0);
    for (int i = 1; i < KwTemporaryFiles::kSlots; ++i)
        ASSERT_EQ(list.add("/nowhere"), i);
    EXPECT_EQ(list.add("/nowhere"), KwTemporaryFiles::kFull);
    EXPECT_NE(KwTemporaryFiles::kFull, KwTemporaryFiles::kTooLong);
}

TEST(FileWriter, KeepingAnExistingTargetFailsAndLeavesBoth)
{
    const fs::path dir = freshFolder();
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
    const fs::path dir = freshFolder();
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
    // A device of the folder's own stands for /dev/null, so that a regression could replace only that.
    const fs::path device = kwScratchDevice(dir, "device");
    std::vector<Case> cases = {
        {(dir / "folder").string(), EISDIR, "cannot write " + (dir / "folder").string() + ": is a folder"},
        {(dir / "readonly").string(), EACCES, "cannot write " + (dir / "readonly").string() + ": Permission denied"},
        {missing, ENOENT, "cannot write " + missing + ": the folder " + (dir / "no").string() + " does not exist"},
        {(dir / "plain" / "x").string(), ENOTDIR,
         "cannot write " + (dir / "plain" / "x").string() + ": the folder " + (dir / "plain").string() +
             " is not a folder"},
    };
    if (!device.empty())
        cases.push_back({device.string(), EINVAL, "cannot write " + device.string() + ": is not a regular file"});
    for (const Case& c : cases)
    {
        KwFileWriter writer;
        EXPECT_FALSE(writer.open(c.target)) << c.target;
        EXPECT_EQ(writer.errorNumber(), c.errorNumber) << c.target;
        EXPECT_EQ(writer.error(), c.line);
    }
    EXPECT_EQ(kwSlurp(dir / "readonly"), "kept");
    std::vector<std::string> names = {"folder", "plain", "readonly"};
    if (!device.empty())
    {
        EXPECT_TRUE(fs::is_character_file(device));
        names.insert(names.begin(), "device");
    }
    EXPECT_EQ(namesIn(dir), names);

    // A name at the file system's limit still has room for its temporary file beside it.
    const fs::path longest = dir / std::string(255, 'n');
    std::string error;
    EXPECT_TRUE(KwFileWriter::writeFile(longest.string(), "x", 1, &error)) << error;
    EXPECT_TRUE(fs::exists(longest));
    if (device.empty())
        GTEST_SKIP() << "no device or link could be made in " << dir;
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

// A stream's file is committed only whole: a flush the system refuses (every byte still in the stream's buffer), a
// write the stream refused before the close (remembered by the stream alone, or given), a size other than the one
// given and a file not said to be whole each leave the earlier file and nothing beside it; only the failures give a
// reason. The size limit stands in for a full disk.
TEST(FileWriter, AClosedStreamIsCommittedOnlyWhole)
{
    const fs::path dir = freshFolder();
    const fs::path target = dir / "stream.bin";
    enum class Refused
    {
        none,
        write, // more than the stream's buffer, so the write itself meets the limit
        flush, // less than the stream's buffer, so nothing reaches the file before the flush
    };
    struct Case
    {
        const char* what;
        Refused refused;
        bool whole;
        std::optional<uint64_t> size;
        int earlierFailure;
        bool committed;
        int errorNumber;
    };
    const Case cases[] = {
        {"whole", Refused::none, true, std::nullopt, 0, true, 0},
        {"whole, of the size given", Refused::none, true, 1000, 0, true, 0},
        {"a flush refused", Refused::flush, true, std::nullopt, 0, false, EFBIG},
        {"a write the stream refused", Refused::write, true, std::nullopt, 0, false, EIO},
        {"a write refused before, given", Refused::none, true, 1000, ENOSPC, false, ENOSPC},
        {"of another size", Refused::none, true, 999, 0, false, 0},
        {"not whole", Refused::none, false, 1000, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        put(target, "old");
        const std::string bytes(c.refused == Refused::write ? 64 * 1024 : 1000, 'n');
        KwFileWriter writer;
        ASSERT_TRUE(writer.open(target.string())) << c.what;
        std::FILE* stream = writer.openStream("wb");
        ASSERT_NE(stream, nullptr) << c.what;
        {
            const KwFileSizeLimit limit(c.refused == Refused::write ? 100 : RLIM_INFINITY);
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size(), c.refused != Refused::write)
                << c.what;
        }
        bool committed = false;
        {
            const KwFileSizeLimit limit(c.refused == Refused::flush ? 100 : RLIM_INFINITY);
            committed = writer.closeStream(stream, c.whole, c.size, c.earlierFailure);
        }
        EXPECT_EQ(stream, nullptr) << c.what;
        EXPECT_EQ(committed, c.committed) << c.what;
        EXPECT_EQ(kwSlurp(target), c.committed ? bytes : "old") << c.what;
        EXPECT_EQ(writer.errorNumber(), c.errorNumber) << c.what;
        if (c.errorNumber != 0)
        {
            EXPECT_EQ(writer.reason(), std::strerror(c.errorNumber)) << c.what;
        }
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"stream.bin"}) << c.what;
        EXPECT_EQ(kwTemporaryFiles().count(), 0) << c.what;
    }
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
