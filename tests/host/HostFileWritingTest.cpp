#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/win/KwFileWriter.h"
#include "platform/win/KwTemporaryFiles.h"
#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"
#include "tests/common/KwWaitFor.h"
#include "tools/stepweave-host/KwHostSignals.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// How the host writes its files: through one writer, into a temporary file of its own beside each output, renamed
// over it at the end, so that an output is always its old file or the whole new one, and nothing else is touched.
namespace
{
// Where a test keeps the settings and the content folder of its runs: away from the outputs' folder, whose
// temporary files the tests count.
fs::path homeOf(const fs::path& dir)
{
    return dir.parent_path() / (dir.filename().string() + "-home");
}

// Runs the host in `dir` with settings of the test's own; no X display.
KwHostRun runIn(const fs::path& dir, const std::string& args, const std::string& prefix = "")
{
    const fs::path home = homeOf(dir);
    fs::create_directories(home);
    return kwRunHost(home, args,
                     "cd " + kwQuoted(dir) + " && " + prefix + " STEPWEAVE_SETTINGS=" + kwQuoted(home / "settings") +
                         " XDG_DATA_HOME=" + kwQuoted(home / "data") + " DISPLAY=");
}

unsigned modeOf(const fs::path& p)
{
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Runs the host in `dir` under a file-size limit of `bytes`, its standard error through a pipe (a file could not
// take a word under the limit); the exit code and what it said.
KwHostRun runLimited(const fs::path& dir, const std::string& args, rlim_t bytes)
{
    const fs::path home = homeOf(dir);
    fs::create_directories(home);
    int fds[2];
    KwHostRun r;
    if (::pipe(fds) != 0)
        return r;
    const std::string command = "cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=" + kwQuoted(home / "settings") +
                                " XDG_DATA_HOME=" + kwQuoted(home / "data") + " DISPLAY= exec " +
                                kwQuoted(kwHostProgram()) + " " + args + " >/dev/null";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        ::dup2(fds[1], 2);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        r.err.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool startsWith(const std::string& bytes, const char* head)
{
    return bytes.rfind(head, 0) == 0;
}

bool isWav(const fs::path& p)
{
    const std::string bytes = kwSlurp(p);
    return bytes.size() > 12 && startsWith(bytes, "RIFF") && bytes.compare(8, 4, "WAVE") == 0;
}

// A chunk of ours (a state, program or preset): its first word is its length in words.
bool isChunk(const fs::path& p)
{
    const std::string bytes = kwSlurp(p);
    uint32_t words = 0;
    if (bytes.size() < 20)
        return false;
    std::memcpy(&words, bytes.data(), 4);
    return static_cast<uint64_t>(words) * 4 == bytes.size();
}

void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}
} // namespace

// No temporary name is another file: an output named like another's old temporary file, an input named like one
// and a link where one used to be are all files like any other, and each stays what it was or becomes its output.
TEST(HostFileWriting, ATemporaryNameIsNoOtherFile)
{
    const fs::path dir = kwFreshScratch("host-writing/names");
    ASSERT_EQ(runIn(dir, "render --seconds 0.1 --out w.wav --state-out st.kwst").code, 0);

    KwHostRun r = runIn(dir, "render --seconds 0.1 --out s.kst.part --state-out s.kst");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(isWav(dir / "s.kst.part"));
    EXPECT_TRUE(isChunk(dir / "s.kst"));

    r = runIn(dir, "preset save p.kwe.part --section 0 --state-in st.kwst --state-out p.kwe");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(isChunk(dir / "p.kwe.part"));
    EXPECT_TRUE(isChunk(dir / "p.kwe"));

    // Inputs named like the preset and map writers' old temporary files.
    const std::string state = kwSlurp(dir / "st.kwst");
    for (const char* args :
         {"preset save q.kwe --section 0 --state-in q.kwe.saving", "ccmap save m.kwm --state-in m.kwm.saving"})
    {
        const std::string input = std::string(args).substr(std::string(args).rfind(' ') + 1);
        fs::copy_file(dir / "st.kwst", dir / input);
        r = runIn(dir, args);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        EXPECT_TRUE(kwSlurp(dir / input) == state) << args << ": the input was replaced";
    }

    // A link where an output's temporary file used to be leads to a file the run must not touch.
    writeText(dir / "precious.txt", "precious\n");
    fs::create_symlink("precious.txt", dir / "out.wav.part");
    fs::create_symlink("precious.txt", dir / "out.kwst.part");
    fs::create_symlink("precious.txt", dir / "x.kwe.saving");
    r = runIn(dir, "render --seconds 0.1 --out out.wav --state-out out.kwst");
    EXPECT_EQ(r.code, 0) << r.err;
    r = runIn(dir, "preset save x.kwe --section 0 --state-in st.kwst");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(kwSlurp(dir / "precious.txt") == "precious\n") << "precious.txt was written through the link";
    for (const char* link : {"out.wav.part", "out.kwst.part", "x.kwe.saving"})
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_TRUE(isWav(dir / "out.wav"));
    EXPECT_TRUE(isChunk(dir / "out.kwst"));
    EXPECT_TRUE(isChunk(dir / "x.kwe"));
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A file rewritten keeps its mode (a private one stays private); a name at the file system's limit is written,
// since the temporary name beside it is short.
TEST(HostFileWriting, ARewrittenFileKeepsItsModeAndALongNameFits)
{
    const fs::path dir = kwFreshScratch("host-writing/modes");
    ASSERT_EQ(runIn(dir, "render --seconds 0.1 --out o.wav --state-out s.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save p.kwe --section 0 --state-in s.kwst").code, 0);
    fs::permissions(dir / "o.wav", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "s.kwst", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(dir / "p.kwe", fs::perms::owner_read | fs::perms::owner_write);
    KwHostRun r = runIn(dir, "render --seconds 0.2 --out o.wav --state-out s.kwst");
    EXPECT_EQ(r.code, 0) << r.err;
    r = runIn(dir, "preset save p.kwe --section 0 --state-in s.kwst");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(modeOf(dir / "o.wav"), 0600u);
    EXPECT_EQ(modeOf(dir / "s.kwst"), 0640u);
    EXPECT_EQ(modeOf(dir / "p.kwe"), 0600u);

    for (std::size_t length : {251u, 253u, 255u})
    {
        const std::string wav = std::string(length - 4, 'w') + ".wav";
        const std::string kwst = std::string(length - 5, 's') + ".kwst";
        const std::string kwe = std::string(length - 4, 'p') + ".kwe";
        r = runIn(dir, "render --seconds 0.05 --out " + wav + " --state-out " + kwst);
        EXPECT_EQ(r.code, 0) << length << ": " << r.err;
        EXPECT_TRUE(isWav(dir / wav)) << length;
        EXPECT_TRUE(isChunk(dir / kwst)) << length;
        r = runIn(dir, "preset save " + kwe + " --section 0 --state-in s.kwst");
        EXPECT_EQ(r.code, 0) << length << ": " << r.err;
        EXPECT_TRUE(isChunk(dir / kwe)) << length;
    }
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// Every writer of the host keeps a rewritten file's owner, group and permission bits, never its set-user-ID and
// set-group-ID bits: root rewriting a user's files leaves them the user's.
TEST(HostFileWriting, ARewrittenFileKeepsItsOwnerButNoSetIdBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to rewrite another user's files";
    const fs::path dir = kwFreshScratch("host-writing/owners");
    const char* runs[] = {
        "render --seconds 0.05 --out o.wav --state-out s.kwst",
        "preset save p.kwe --section 0 --state-in s.kwst",
        "ccmap save m.kwm --state-in s.kwst",
        "snapshot --view curve --out v.png",
        "effect KwDelay --impulse --seconds 0.05 --out e.wav",
    };
    for (const char* args : runs)
        ASSERT_EQ(runIn(dir, args).code, 0) << args;
    const char* files[] = {"o.wav", "s.kwst", "p.kwe", "m.kwm", "v.png", "e.wav"};
    for (const char* name : files)
    {
        ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0) << name;
        ASSERT_EQ(::chmod((dir / name).c_str(), 06755), 0) << name;
    }
    for (const char* args : runs)
    {
        const KwHostRun r = runIn(dir, args);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    }
    for (const char* name : files)
    {
        struct stat st = {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    }
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A write the file-size limit or a full disk stops leaves the old output as it was and no temporary file, and says
// the system's reason in the system's words.
TEST(HostFileWriting, AFullDiskOrASizeLimitLeavesTheOldFileAndNoTemporary)
{
    const fs::path dir = kwFreshScratch("host-writing/full");
    writeText(dir / "o.wav", "old");
    const struct
    {
        const char* args;
    } cases[] = {{"render --seconds 1 --out o.wav"}, {"effect KwDelay --impulse --seconds 1 --out o.wav"}};
    // The settings' first use is done before the limit, which would stop it too (and say so).
    ASSERT_EQ(runIn(dir, "params").code, 0);
    for (const auto& c : cases)
    {
        const KwHostRun r = runLimited(dir, c.args, 0);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: cannot write o.wav: File too large\n") << c.args;
        EXPECT_TRUE(kwSlurp(dir / "o.wav") == "old") << c.args;
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty()) << c.args;
    }

    // A small file system of its own, where root may mount one.
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    writeText(disk / "o.wav", "old");
    for (const auto& c : cases)
    {
        const KwHostRun r = runIn(disk, c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: cannot write o.wav: No space left on device\n") << c.args;
        EXPECT_TRUE(kwSlurp(disk / "o.wav") == "old") << c.args;
        EXPECT_TRUE(kwTemporaryFilesIn(disk).empty()) << c.args;
    }
    ::umount(disk.c_str());
}

// The module the host loads and the host program itself are inputs of every verb: an output naming either is a
// usage error before anything is written. A copy of both is run, so that a fault could not spoil the build's.
TEST(HostFileWriting, TheProgramsOwnFilesAreNoOutputs)
{
    const fs::path dir = kwFreshScratch("host-writing/own");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(kwHostProgram(), bin / "stepweave-host");
    fs::copy_file(kwBuildDir() / "libStepweave.so", bin / "libStepweave.so");
    fs::copy_file(kwBuildDir() / "libStepweave.so", dir / "other.so");
    ASSERT_EQ(kwShell("cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=settings bin/stepweave-host render --seconds " +
                      "0.05 --out w.wav --state-out s.kwst >/dev/null 2>&1"),
              0);
    const std::string host = kwSlurp(bin / "stepweave-host");
    const std::string module = kwSlurp(bin / "libStepweave.so");
    const struct
    {
        std::string env;
        std::string args;
        std::string message;
    } cases[] = {
        {"", "render --seconds 0.05 --out bin/libStepweave.so",
         "--out and the plug-in module name the same file, bin/libStepweave.so"},
        {"", "render --seconds 0.05 --out w2.wav --state-out bin/stepweave-host",
         "--state-out and the host program name the same file, bin/stepweave-host"},
        {"STEPWEAVE_MODULE=other.so", "render --seconds 0.05 --out other.so",
         "--out and the plug-in module name the same file, other.so"},
        {"", "effect KwDelay --impulse --seconds 0.05 --out bin/stepweave-host",
         "--out and the host program name the same file, bin/stepweave-host"},
        {"", "snapshot --out bin/libStepweave.so",
         "--out and the plug-in module name the same file, bin/libStepweave.so"},
        {"", "snapshot --view curve --out bin/stepweave-host",
         "--out and the host program name the same file, bin/stepweave-host"},
        {"", "edit --out bin/libStepweave.so", "--out and the plug-in module name the same file, bin/libStepweave.so"},
        {"", "preset save bin/libStepweave.so --section 0 --state-in s.kwst",
         "the preset file and the plug-in module name the same file, bin/libStepweave.so"},
        {"", "ccmap save bin/stepweave-host --state-in s.kwst",
         "the CC map file and the host program name the same file, bin/stepweave-host"},
    };
    for (const auto& c : cases)
    {
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const int code = kwShell("cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=settings DISPLAY= " + c.env +
                                 " bin/stepweave-host " + c.args + " >stdout.txt 2>stderr.txt </dev/null");
        EXPECT_EQ(code, 2) << c.args;
        EXPECT_EQ(kwSlurp(err), "stepweave-host: " + c.message + "; an output may not replace an input\n") << c.args;
        EXPECT_TRUE(kwSlurp(bin / "stepweave-host") == host) << c.args;
        EXPECT_TRUE(kwSlurp(bin / "libStepweave.so") == module) << c.args;
        EXPECT_TRUE(kwSlurp(dir / "other.so") == module) << c.args;
    }
}

// An existing file that is plainly of another kind than what the verb writes is refused in one line naming both
// kinds, and kept; one of the same kind, or one that shows no kind, is replaced.
TEST(HostFileWriting, AnOutputOverAFileOfAnotherKindIsRefused)
{
    const fs::path dir = kwFreshScratch("host-writing/kinds");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out song.wav --state-out mine.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save mine.kwe --section 0 --state-in mine.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "ccmap save mine.kwm --state-in mine.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "snapshot --view curve --out pic.png").code, 0);
    const struct
    {
        std::string args;
        std::string message;
    } refused[] = {
        {"snapshot --lane 6 --out song.wav", "song.wav is a WAV audio file; snapshot writes a PNG picture"},
        {"snapshot --view curve --out mine.kwst", "mine.kwst is a saved state; snapshot writes a PNG picture"},
        {"preset save song.wav --section 0 --state-in mine.kwst",
         "song.wav is a WAV audio file; preset save writes a program"},
        {"preset save mine.kwm --section 0 --state-in mine.kwst",
         "mine.kwm is a MIDI controller map; preset save writes a program"},
        {"ccmap save song.wav --state-in mine.kwst",
         "song.wav is a WAV audio file; ccmap save writes a MIDI controller map"},
        {"ccmap save mine.kwe --state-in mine.kwst",
         "mine.kwe is a program or saved state; ccmap save writes a MIDI controller map"},
        {"render --seconds 0.05 --out mine.kwst", "mine.kwst is a saved state; render writes a WAV audio file"},
        {"render --seconds 0.05 --out pic.png", "pic.png is a PNG picture; render writes a WAV audio file"},
        {"render --seconds 0.05 --out o.wav --state-out song.wav",
         "song.wav is a WAV audio file; --state-out writes a saved state"},
        {"effect KwDelay --impulse --seconds 0.05 --out mine.kwe",
         "mine.kwe is a program or saved state; effect writes a WAV audio file"},
        {"edit --out mine.kwm", "mine.kwm is a MIDI controller map; edit writes a WAV audio file"},
        {"preset load mine.kwe --state-out mine.kwm",
         "mine.kwm is a MIDI controller map; --state-out writes a saved state"},
    };
    std::map<std::string, std::string> before;
    for (const char* name : {"song.wav", "mine.kwst", "mine.kwe", "mine.kwm", "pic.png"})
        before[name] = kwSlurp(dir / name);
    for (const auto& c : refused)
    {
        const KwHostRun r = runIn(dir, c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + c.message + ": name another file\n") << c.args;
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(kwSlurp(dir / name) == bytes) << c.args << ": " << name;
        EXPECT_FALSE(fs::exists(dir / "o.wav")) << c.args;
    }

    // The same kind, or a file that shows none, is replaced.
    writeText(dir / "notes.txt", "nothing of ours\n");
    writeText(dir / "empty.png", "");
    const char* replaced[] = {
        "render --seconds 0.05 --out song.wav --state-out mine.kwst",
        "render --seconds 0.05 --out notes.txt",
        "snapshot --view curve --out pic.png",
        "snapshot --view curve --out empty.png",
        "preset save mine.kwe --section 0 --state-in mine.kwst",
        "ccmap save mine.kwm --state-in mine.kwst",
    };
    for (const char* args : replaced)
    {
        const KwHostRun r = runIn(dir, args);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    }
    EXPECT_TRUE(isWav(dir / "notes.txt"));
}

// An existing output the rename could not replace is refused before the work with the reason, and every output
// keeps its old file: another user's file in a sticky folder (for a run as another user), and a file a file system
// is mounted on.
TEST(HostFileWriting, ATargetTheRenameCannotReplaceIsRefusedFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the host as another user and to mount";
    // A folder of its own under /tmp: the test root may be closed to other users. It goes, with the mount on a file
    // in it, however the test ends.
    char pattern[] = "/tmp/stepweave-sticky-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path top = pattern;
    const fs::path shared = top / "shared";
    struct Cleanup
    {
        fs::path top, mounted;
        ~Cleanup()
        {
            ::umount(mounted.c_str());
            fs::remove_all(top);
        }
    } cleanup{top, shared / "M.kst"};
    fs::create_directories(shared);
    ::chmod(top.c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string env = "STEPWEAVE_SETTINGS=" + kwQuoted(shared / "settings") +
                            " XDG_DATA_HOME=" + kwQuoted(shared / "data") + " DISPLAY= ";
    auto host = [&](const std::string& user, const std::string& args)
    {
        KwHostRun r;
        r.code = kwShell("cd " + kwQuoted(shared) + " && " + env + user + kwQuoted(kwHostProgram()) + " " + args +
                         " >" + kwQuoted(top / "out.txt") + " 2>" + kwQuoted(top / "err.txt") + " </dev/null");
        r.err = kwSlurp(top / "err.txt");
        return r;
    };
    if (host(asNobody, "--help").code != 0)
        GTEST_SKIP() << "the host cannot run as nobody here";
    // nobody's earlier render; root's state, writable by all.
    ASSERT_EQ(host(asNobody, "render --seconds 0.05 --out out.wav").code, 0);
    writeText(shared / "S.kst", "root's");
    ::chmod((shared / "S.kst").c_str(), 0666);
    const std::string old = kwSlurp(shared / "out.wav");
    KwHostRun r = host(asNobody, "render --seconds 0.2 --out out.wav --state-out S.kst");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "stepweave-host: cannot write S.kst: Operation not permitted\n");
    EXPECT_TRUE(kwSlurp(shared / "out.wav") == old) << "the earlier out.wav was lost";
    EXPECT_EQ(kwSlurp(shared / "S.kst"), "root's");
    EXPECT_TRUE(kwTemporaryFilesIn(shared).empty());

    // A file with a file system mounted on it (a bind mount), as root.
    writeText(top / "src.kst", "mounted");
    writeText(shared / "M.kst", "under");
    if (::mount((top / "src.kst").c_str(), (shared / "M.kst").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    r = host("", "render --seconds 0.2 --out out.wav --state-out M.kst");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "stepweave-host: cannot write M.kst: a file system is mounted on it (Device or resource busy)\n");
    EXPECT_TRUE(kwSlurp(shared / "out.wav") == old) << "the earlier out.wav was lost";
    EXPECT_EQ(kwSlurp(shared / "M.kst"), "mounted");
    ::umount((shared / "M.kst").c_str());
    EXPECT_TRUE(kwTemporaryFilesIn(shared).empty());
}

// An output that is a link to anything but a regular file (to /proc/self/fd/1 or the system's /dev/stdout, a
// device, a fifo, a folder, a chain of links ending in one) is refused as /dev/null is, in every verb and for
// every output, before anything is written: the link stays as it was and nothing reaches what it leads to.
TEST(HostFileWriting, ALinkToAStreamADeviceOrAFolderIsNoOutput)
{
    const fs::path dir = kwFreshScratch("host-writing/links");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save mine.kwe --section 0 --state-in s.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "ccmap save mine.kwm --state-in s.kwst").code, 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    const std::map<std::string, std::string> links = {
        {"to-stdout", "/proc/self/fd/1"}, {"to-dev-stdout", "/dev/stdout"},
        {"to-null", "/dev/null"},         {"to-fifo", "fifo"},
        {"to-folder", "folder"},          {"chain", "to-fifo"},
    };
    for (const auto& [link, to] : links)
        fs::create_symlink(to, dir / link);
    // A device of the scratch folder's own stands for /dev/null: a regression would replace it, not the system's.
    const fs::path device = kwScratchDevice(dir, "device");
    auto with = [](std::string args, const std::string& out) { return args.replace(args.find('@'), 1, out); };
    auto linksStay = [&]
    {
        for (const auto& [link, to] : links)
            if (!fs::is_symlink(dir / link) || fs::read_symlink(dir / link) != to)
                return false;
        return fs::is_empty(dir / "folder") && fs::status(dir / "fifo").type() == fs::file_type::fifo;
    };

    // Every verb and output, over the link to this run's standard output (a file here): as over a device.
    const char* verbs[] = {
        "render --seconds 0.05 --out @",
        "render --seconds 0.05 --out o.wav --state-out @",
        "effect KwDelay --impulse --seconds 0.05 --out @",
        "snapshot --out @",
        "snapshot --view curve --out @",
        "preset save @ --section 0 --state-in s.kwst",
        "preset load mine.kwe --state-out @",
        "ccmap save @ --state-in s.kwst",
        "ccmap load mine.kwm --state-out @",
        "edit --out @",
        "edit --state-out @",
    };
    for (const char* verb : verbs)
    {
        if (!device.empty())
        {
            const KwHostRun d = runIn(dir, with(verb, "device"));
            EXPECT_EQ(d.code, 2) << verb;
            EXPECT_EQ(d.err, "stepweave-host: cannot write device: is not a regular file\n") << verb;
            EXPECT_TRUE(fs::is_character_file(device)) << verb;
        }
        const KwHostRun r = runIn(dir, with(verb, "to-stdout"));
        EXPECT_EQ(r.code, 2) << verb;
        EXPECT_EQ(r.err, "stepweave-host: cannot write to-stdout: is not a regular file\n") << verb;
        EXPECT_EQ(r.out, "") << verb;
        EXPECT_TRUE(linksStay()) << verb;
        EXPECT_FALSE(fs::exists(dir / "o.wav")) << verb;
    }
    // Every kind of link, the last one through the system's /dev/stdout.
    for (const auto& [link, to] : links)
    {
        const KwHostRun r = runIn(dir, "render --seconds 0.05 --out " + link);
        EXPECT_EQ(r.code, link == "to-folder" ? 1 : 2) << link;
        EXPECT_EQ(r.err, "stepweave-host: cannot write " + link + ": " +
                             (link == "to-folder" ? "is a folder" : "is not a regular file") + "\n");
        EXPECT_TRUE(linksStay()) << link;
    }
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    if (device.empty())
        GTEST_SKIP() << "no device or link could be made in " << dir;
}

// An output path within the system's limit whose temporary file beside it would pass the limit is refused before
// the work, in the system's words for a name too long.
TEST(HostFileWriting, AnOutputWithNoRoomForItsTemporaryFileSaysItsNameIsTooLong)
{
    const fs::path dir = kwFreshScratch("host-writing/long-path");
    // A path of 4090 bytes, its folder 4084 of them: the temporary file's path would take 4103.
    std::string folder = dir.string();
    while (folder.size() + 201 < 4084)
        folder += "/" + std::string(200, 'd');
    folder += "/" + std::string(4084 - folder.size() - 1, 'e');
    ASSERT_EQ(folder.size(), 4084u);
    fs::create_directories(folder);
    const std::string out = folder + "/o.wav";
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst").code, 0);
    const struct
    {
        std::string args;
    } cases[] = {
        {"render --seconds 0.05 --out " + out},
        {"render --seconds 0.05 --out w.wav --state-out " + out},
        {"preset save " + out + " --section 0 --state-in s.kwst"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = runIn(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.args.substr(0, 40);
        std::string said = r.err;
        for (std::size_t at; (at = said.find(out)) != std::string::npos;)
            said.replace(at, out.size(), "OUT");
        EXPECT_EQ(said, "stepweave-host: cannot write OUT: File name too long\n") << c.args.substr(0, 40);
        EXPECT_TRUE(fs::is_empty(folder));
    }
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A rename that fails after the work (the state's target became a folder meanwhile) keeps the output renamed
// before it, whole, and the failing one's old file, and the line says which was written and which was not.
TEST(HostFileWriting, AFailedRenameKeepsWhatWasWrittenAndSaysSo)
{
    const fs::path dir = kwFreshScratch("host-writing/commit");
    fs::create_directories(homeOf(dir));
    writeText(dir / "o.wav", "old");
    KwChild child;
    child.pid = ::fork();
    if (child.pid == 0)
    {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("STEPWEAVE_SETTINGS", (homeOf(dir) / "settings").c_str(), 1);
        const int err = ::open((homeOf(dir) / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        const std::string program = kwHostProgram().string();
        ::execl(program.c_str(), program.c_str(), "render", "--seconds", "60", "--out", "o.wav", "--state-out",
                "s.kwst", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child.pid, 0);
    // Both temporary files are there once the render is under way: held there, the state's target becomes a folder.
    ASSERT_TRUE(waitFor([&] { return kwTemporaryFilesIn(dir).size() == 2; })) << "the render never opened its outputs";
    ASSERT_EQ(::kill(child.pid, SIGSTOP), 0);
    fs::create_directories(dir / "s.kwst" / "inside");
    ASSERT_EQ(::kill(child.pid, SIGCONT), 0);
    EXPECT_EQ(child.wait(std::chrono::seconds(300)), 1);
    EXPECT_EQ(kwSlurp(homeOf(dir) / "err.txt"),
              "stepweave-host: cannot write s.kwst: Is a directory; o.wav was written, s.kwst was not\n");
    EXPECT_TRUE(isWav(dir / "o.wav"));
    EXPECT_TRUE(fs::is_directory(dir / "s.kwst" / "inside"));
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// Two runs writing one output: the last to finish wins with a whole file, and the other neither spoils it nor
// says anything untrue.
TEST(HostFileWriting, TwoRunsWithOneOutputLeaveOneWholeFile)
{
    const fs::path dir = kwFreshScratch("host-writing/two-runs");
    fs::create_directories(homeOf(dir));
    ASSERT_EQ(runIn(dir, "render --seconds 3 --out short.wav").code, 0);
    const std::string settings = (homeOf(dir) / "settings").string();
    KwChild first;
    first.pid = ::fork();
    if (first.pid == 0)
    {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("STEPWEAVE_SETTINGS", settings.c_str(), 1);
        const int err = ::open((homeOf(dir) / "first.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        const std::string program = kwHostProgram().string();
        ::execl(program.c_str(), program.c_str(), "render", "--seconds", "60", "--out", "same.wav",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(first.pid, 0);
    // The first run is held while its output is under way; the second runs from start to end meanwhile.
    ASSERT_TRUE(waitFor([&] { return !kwTemporaryFilesIn(dir).empty(); })) << "the first run never started";
    ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
    const KwHostRun second = runIn(dir, "render --seconds 3 --out same.wav");
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_TRUE(kwSlurp(dir / "same.wav") == kwSlurp(dir / "short.wav")) << "the second run's file is not whole";
    ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
    EXPECT_EQ(first.wait(std::chrono::seconds(300)), 0) << kwSlurp(homeOf(dir) / "first.txt");
    EXPECT_EQ(kwSlurp(homeOf(dir) / "first.txt"), "");
    ASSERT_EQ(runIn(dir, "render --seconds 60 --out long.wav").code, 0);
    EXPECT_TRUE(kwSlurp(dir / "same.wav") == kwSlurp(dir / "long.wav")) << "the last run's file is not whole";
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A signal that arrives while the outputs are being renamed waits for the renames in progress, then ends the
// process by itself: the renamed file is whole, no temporary file stays, and the run never exits 0.
TEST(HostFileWriting, ASignalDuringTheRenamesEndsTheRunAfterThem)
{
    const fs::path dir = kwFreshScratch("host-writing/renames");
    writeText(dir / "a.txt", "old a");
    writeText(dir / "b.txt", "old b");
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            std::signal(signal, SIG_DFL);
            kwInstallSignalCleanup();
            KwFileWriter a, b;
            if (!a.open((dir / "a.txt").string()) || !a.write("new a", 5) || !a.finish() ||
                !b.open((dir / "b.txt").string()) || !b.write("new b", 5) || !b.finish())
                ::_exit(3);
            {
                const KwCommitting committing;
                // The signal lands while the renames are under way: it waits for them.
                ::raise(signal);
                a.commit();
                b.commit();
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "another signal");
        EXPECT_EQ(kwSlurp(dir / "a.txt"), "new a");
        EXPECT_EQ(kwSlurp(dir / "b.txt"), "new b");
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        writeText(dir / "a.txt", "old a");
        writeText(dir / "b.txt", "old b");
    }
}

// Both modules the host loads take the host's list of temporary files, so that the host's handler removes the
// ones their writers make (their settings among them).
TEST(HostFileWriting, TheModulesShareTheHostsTemporaryFiles)
{
    for (const std::string& path : {(kwBuildDir() / "libStepweave.so").string(), std::string(KW_NO_STATE_MODULE)})
    {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << path << ": " << ::dlerror();
        EXPECT_NE(::dlsym(module, kKwShareTemporaryFilesSymbol), nullptr) << path;
    }
}

// Float WAVs carry the 18-byte fmt chunk (cbSize 0) that every format other than PCM has, plain and RF64 alike,
// so that every reader takes them; the audio bytes are those of before.
TEST(HostFileWriting, FloatWavsCarryTheExtendedFormatChunk)
{
    const fs::path dir = kwFreshScratch("host-writing/wav");
    ASSERT_EQ(runIn(dir, "render --seconds 0.2 --out plain.wav").code, 0);
    ASSERT_EQ(runIn(dir, "render --seconds 0.2 --out rf64.wav", "STEPWEAVE_HOST_WAV_LIMIT=1000").code, 0);
    ASSERT_EQ(runIn(dir, "effect KwDelay --impulse --seconds 0.2 --out effect.wav").code, 0);
    auto le32 = [](const std::string& b, std::size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    for (const char* name : {"plain.wav", "rf64.wav", "effect.wav"})
    {
        const std::string bytes = kwSlurp(dir / name);
        // The chunks after RIFF/RF64 and WAVE: ds64 (RF64), then fmt.
        std::size_t at = 12;
        if (startsWith(bytes, "RF64"))
            at += 8 + le32(bytes, 16);
        ASSERT_GT(bytes.size(), at + 26) << name;
        EXPECT_EQ(bytes.compare(at, 4, "fmt "), 0) << name;
        EXPECT_EQ(le32(bytes, at + 4), 18u) << name;
        EXPECT_EQ(bytes[at + 8], 3) << name << ": IEEE float";
        EXPECT_EQ(bytes[at + 24], 0) << name << ": cbSize";
        EXPECT_EQ(bytes[at + 25], 0) << name << ": cbSize";
    }
    EXPECT_TRUE(startsWith(kwSlurp(dir / "rf64.wav"), "RF64"));
    // The same audio in both, after their headers.
    const std::string plain = kwSlurp(dir / "plain.wav"), rf64 = kwSlurp(dir / "rf64.wav");
    const std::size_t samples = plain.size() - plain.rfind("data", 100) - 8;
    EXPECT_TRUE(plain.substr(plain.size() - samples) == rf64.substr(rf64.size() - samples));
    if (kwShell("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soxi is not installed";
    for (const char* name : {"plain.wav", "rf64.wav", "effect.wav"})
    {
        const fs::path said = dir / "soxi.txt";
        EXPECT_EQ(kwShell("soxi " + kwQuoted(dir / name) + " >" + kwQuoted(said) + " 2>&1"), 0) << name;
        EXPECT_EQ(kwSlurp(said).find("missing"), std::string::npos) << name << ": " << kwSlurp(said);
        EXPECT_EQ(kwSlurp(said).find("WARN"), std::string::npos) << name << ": " << kwSlurp(said);
    }
}

} // namespace KW_TEST_FILE_ID
