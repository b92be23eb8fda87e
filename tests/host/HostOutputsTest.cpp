#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// The files a user owns: an output never lands on an input or on another output, a file the user may not write
// is not replaced, a settings path naming another program's file leaves it as it is, and a write that fails says
// why and leaves no temporary file.
namespace
{
// Every regular file below the folder with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), dir).string()] = kwSlurp(entry.path());
    return files;
}

// The names of the files that were made, changed or removed since `before`; empty when none was.
std::string changedFiles(const std::map<std::string, std::string>& before, const fs::path& dir)
{
    std::string names;
    auto after = filesIn(dir);
    for (const auto& [name, bytes] : before)
        if (after.count(name) == 0 || after[name] != bytes)
            names += name + " ";
    for (const auto& [name, bytes] : after)
        if (before.count(name) == 0)
            names += name + " ";
    return names;
}

// Runs the host in `dir`, so that the arguments can name files relative to it; no X display, so that an edit
// session that got past its checks would fail rather than open a window.
KwHostRun runIn(const fs::path& dir, const std::string& args, const std::string& prefix = "")
{
    return kwRunHost(dir / "..", args, "cd " + kwQuoted(dir) + " && " + prefix + " DISPLAY=");
}

unsigned modeOf(const fs::path& p)
{
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

enum class Stream
{
    out,
    err,
};

// Runs the host in `dir` (the arguments split at spaces) with one stream a pipe whose reader has gone and the other
// into a file (out.txt, err.txt), SIGPIPE at its default action or ignored: the wait status.
int runWithoutReader(const fs::path& dir, const std::string& args, Stream closed, bool ignorePipe = false)
{
    std::vector<std::string> words = {kwHostProgram().string()};
    for (std::size_t at = 0; at < args.size();)
    {
        const std::size_t end = std::min(args.find(' ', at), args.size());
        words.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    ::close(pipe[0]);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::signal(SIGPIPE, ignorePipe ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("STEPWEAVE_SETTINGS", (dir / "settings").c_str(), 1);
        const int file = ::open(closed == Stream::out ? "err.txt" : "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(closed == Stream::out ? pipe[1] : file, STDOUT_FILENO);
        ::dup2(closed == Stream::out ? file : pipe[1], STDERR_FILENO);
        kwExecWords(words);
    }
    ::close(pipe[1]);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}
// A verb that prints to stdout, with the file it also writes (or none).
struct StdoutVerb
{
    std::string args;
    const char* written;
};
} // namespace

// In every verb, an output that is the same file as an input of the command or as another output, however it is
// named, is a usage error said in one line before anything is written: every file stays as it was.
TEST(HostOutputs, AnOutputOverAnInputOrAnotherOutputIsRefused)
{
    const fs::path dir = kwFreshScratch("host-outputs/overlap");
    const std::string settings = "STEPWEAVE_SETTINGS=" + kwQuoted(dir / "settings");
    ASSERT_EQ(runIn(dir, "render --seconds 0.2 --out song.wav --state-out s.kwst", settings).code, 0);
    ASSERT_EQ(runIn(dir, "preset save p.kwe --state-in s.kwst", settings).code, 0);
    ASSERT_EQ(runIn(dir, "ccmap save m.kwm --state-in s.kwst", settings).code, 0);
    fs::create_directory(dir / "sub");
    fs::create_symlink("song.wav", dir / "link.wav");
    fs::create_hard_link(dir / "song.wav", dir / "hard.wav");
    fs::create_hard_link(dir / "s.kwst", dir / "hard.kwst");
    ASSERT_TRUE(fs::exists(dir / "settings"));
    const auto before = filesIn(dir);

    const std::string output = "; an output may not replace an input";
    const struct
    {
        std::string args;
        std::string message;
    } cases[] = {
        {"render --in song.wav --out song.wav", "--out and --in name the same file, song.wav" + output},
        {"render --in song.wav --out ./song.wav", "--out and --in name the same file, ./song.wav" + output},
        {"render --in ./sub/../song.wav --out song.wav", "--out and --in name the same file, song.wav" + output},
        {"render --in song.wav --out link.wav", "--out and --in name the same file, link.wav" + output},
        {"render --in link.wav --out hard.wav", "--out and --in name the same file, hard.wav" + output},
        {"render --in song.wav --out o.wav --state-out hard.wav",
         "--state-out and --in name the same file, hard.wav" + output},
        {"render --state-in s.kwst --out o.wav --state-out " + kwQuoted(dir / "s.kwst"),
         "--state-out and --state-in name the same file, " + (dir / "s.kwst").string() + output},
        {"render --program p.kwe --out p.kwe", "--out and --program name the same file, p.kwe" + output},
        {"render --out " + kwQuoted(dir / "settings"),
         "--out and the settings file name the same file, " + (dir / "settings").string() + output},
        {"render --out new.wav --state-out sub/../new.wav", "--out and --state-out name the same file, new.wav"},
        {"edit --state-in s.kwst --state-out hard.kwst",
         "--state-out and --state-in name the same file, hard.kwst" + output},
        {"edit --in song.wav --out link.wav", "--out and --in name the same file, link.wav" + output},
        {"snapshot --program p.kwe --out ./p.kwe", "--out and --program name the same file, ./p.kwe" + output},
        {"snapshot --view slice-sampler --sample song.wav --out hard.wav",
         "--out and --sample name the same file, hard.wav" + output},
        {"effect KwDelay --in song.wav --out song.wav", "--out and --in name the same file, song.wav" + output},
        {"preset save hard.kwst --state-in s.kwst",
         "the preset file and --state-in name the same file, hard.kwst" + output},
        {"preset load p.kwe --state-out ./p.kwe",
         "--state-out and the preset file name the same file, ./p.kwe" + output},
        {"preset load p.kwe --state-in s.kwst --state-out s.kwst",
         "--state-out and --state-in name the same file, s.kwst" + output},
        {"ccmap load m.kwm --state-out sub/../m.kwm",
         "--state-out and the CC map file name the same file, sub/../m.kwm" + output},
        {"ccmap save s.kwst --state-in hard.kwst",
         "the CC map file and --state-in name the same file, s.kwst" + output},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = runIn(dir, c.args, settings);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + c.message + "\n") << c.args;
        EXPECT_EQ(changedFiles(before, dir), "") << c.args;
    }
}

// The settings file the plug-in reads is an input of every run, at the path $STEPWEAVE_SETTINGS names and at the
// default place: every verb that writes, and the demo-program writer, refuses it as an output and leaves it byte for
// byte.
TEST(HostOutputs, TheSettingsFileIsNoOutputOfAnyWriter)
{
    const fs::path dir = kwFreshScratch("host-outputs/settings");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save p.kwe --state-in s.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "ccmap save m.kwm --state-in s.kwst").code, 0);
    const struct
    {
        const char* place;
        fs::path settings;
        std::string env;
    } places[] = {
        {"$STEPWEAVE_SETTINGS", dir / "named" / "settings",
         "STEPWEAVE_SETTINGS=" + kwQuoted(dir / "named" / "settings")},
        {"the default place", dir / "config" / "Kestrelvane" / "Stepweave" / "settings",
         "env -u STEPWEAVE_SETTINGS XDG_CONFIG_HOME=" + kwQuoted(dir / "config")},
    };
    // Each writer with its output at @, and the words that name that output.
    const struct
    {
        const char* args;
        const char* output;
    } writers[] = {
        {"render --seconds 0.05 --out @", "--out"},
        {"render --seconds 0.05 --out o.wav --state-out @", "--state-out"},
        {"snapshot --out @", "--out"},
        {"snapshot --view curve --out @", "--out"},
        {"edit --out @", "--out"},
        {"edit --state-out @", "--state-out"},
        {"effect KwSpringReverb --impulse --seconds 0.05 --out @", "--out"},
        {"preset save @ --section 0 --state-in s.kwst", "the preset file"},
        {"preset load p.kwe --state-out @", "--state-out"},
        {"ccmap save @ --state-in s.kwst", "the CC map file"},
        {"ccmap load m.kwm --state-out @", "--state-out"},
        {nullptr, "the output"}, // the demo-program writer
    };
    for (const auto& p : places)
    {
        fs::create_directories(p.settings.parent_path());
        ASSERT_EQ(runIn(dir, "params", p.env).code, 0) << p.place;
        const std::string settings = kwSlurp(p.settings);
        ASSERT_NE(settings, "") << p.place;
        for (const auto& w : writers)
        {
            // Each case starts from the settings as they were, whatever the one before did to them.
            std::ofstream(p.settings, std::ios::binary) << settings;
            const std::string name = w.args ? w.args : "stepweave-demo-program";
            KwHostRun r;
            if (w.args)
            {
                std::string args = w.args;
                r = runIn(dir, args.replace(args.find('@'), 1, kwQuoted(p.settings)), p.env);
            }
            else
            {
                r.code = kwShell("cd " + kwQuoted(dir) + " && " + p.env + " " +
                                 kwQuoted(kwBuildDir() / "stepweave-demo-program") + " " + kwQuoted(p.settings) +
                                 " >../stdout.txt 2>../stderr.txt </dev/null");
                r.err = kwSlurp(dir / ".." / "stderr.txt");
            }
            const std::string program = w.args ? "stepweave-host: " : "stepweave-demo-program: ";
            EXPECT_EQ(r.code, 2) << p.place << ": " << name;
            EXPECT_EQ(r.err, program + w.output + " and the settings file name the same file, " + p.settings.string() +
                                 "; an output may not replace an input\n")
                << p.place << ": " << name;
            EXPECT_TRUE(kwSlurp(p.settings) == settings) << p.place << ": " << name << " wrote over the settings";
            EXPECT_FALSE(fs::exists(dir / "o.wav")) << p.place << ": " << name;
            EXPECT_TRUE(kwTemporaryFilesIn(p.settings.parent_path()).empty()) << p.place << ": " << name;
        }
    }
}

// An existing output the user may not write (read-only in a folder that takes new files) is refused with the
// reason a write into it gets, and kept with its bytes and its mode; root, whom the system lets write anything,
// is refused too.
TEST(HostOutputs, AReadOnlyOutputIsRefusedAndKept)
{
    const fs::path dir = kwFreshScratch("host-outputs/read-only");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst").code, 0);
    for (const char* name : {"ro.wav", "ro.kwst", "ro.kwe", "ro.kwm", "ro.png"})
    {
        std::ofstream(dir / name) << "mine";
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const struct
    {
        std::string args;
        const char* file;
    } cases[] = {
        {"render --seconds 0.05 --out ro.wav", "ro.wav"},
        {"render --seconds 0.05 --out o.wav --state-out ro.kwst", "ro.kwst"},
        {"effect KwDelay --impulse --seconds 0.05 --out ro.wav", "ro.wav"},
        {"edit --out ro.wav", "ro.wav"},
        {"snapshot --out ro.png", "ro.png"},
        {"snapshot --view curve --out ro.png", "ro.png"},
        {"preset save ro.kwe --state-in s.kwst", "ro.kwe"},
        {"preset load w.kwe --state-out ro.kwst", "ro.kwst"},
        {"ccmap save ro.kwm --state-in s.kwst", "ro.kwm"},
    };
    ASSERT_EQ(runIn(dir, "preset save w.kwe --state-in s.kwst").code, 0);
    for (const auto& c : cases)
    {
        const KwHostRun r = runIn(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: cannot write " + std::string(c.file) + ": Permission denied\n") << c.args;
        EXPECT_TRUE(kwSlurp(dir / c.file) == "mine") << c.args;
        EXPECT_EQ(modeOf(dir / c.file), 0444u) << c.args;
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty()) << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// A plug-in that hands over no state: render's --state-out is refused in one line naming the file, with neither
// output made and the file there before left as it was; validate's checks of states say it in the same words.
TEST(HostOutputs, NoStateFromThePluginIsSaidOnceAndNothingIsWritten)
{
    const fs::path dir = kwFreshScratch("host-outputs/no-state");
    std::ofstream(dir / "s.kwst") << "mine";
    const std::string module = "STEPWEAVE_MODULE=" + kwQuoted(KW_NO_STATE_MODULE);
    const KwHostRun r = runIn(dir, "render --seconds 0.05 --out o.wav --state-out s.kwst", module);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "stepweave-host: cannot write s.kwst: the plug-in gave no state\n");
    EXPECT_TRUE(kwSlurp(dir / "s.kwst") == "mine");
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    const KwHostRun checks = runIn(dir, "validate", module);
    EXPECT_NE(checks.out.find(": the plug-in gave no state\n"), std::string::npos) << checks.out;
}

// A settings path naming another program's file in the same [Section] style (a gitconfig, a desktop entry) is
// refused with one line and left byte for byte, mode and all, with nothing kept aside; an empty file is filled.
TEST(HostOutputs, ASettingsFileOfAnotherProgramIsLeftAsItIs)
{
    const fs::path dir = kwFreshScratch("host-outputs/settings");
    fs::copy_file(fs::path(KW_FIXTURE_DIR) / "settings-foreign-gitconfig", dir / "gitconfig");
    std::ofstream(dir / "tool.desktop") << "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %f\n";
    for (const char* name : {"gitconfig", "tool.desktop"})
    {
        const fs::path file = dir / name;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string bytes = kwSlurp(file);
        // Every verb that runs the plug-in's settings store, preset and ccmap too, whose output is never made.
        for (const std::string& verb : {std::string("params"), std::string("render --seconds 0.1 --out o.wav"),
                                        std::string("preset save o.wav"), std::string("ccmap save o.wav")})
        {
            const KwHostRun r = runIn(dir, verb, "STEPWEAVE_SETTINGS=" + kwQuoted(file));
            EXPECT_EQ(r.code, 1) << name << ": " << verb;
            EXPECT_EQ(r.err, "stepweave-host: the settings file $STEPWEAVE_SETTINGS, " + file.string() +
                                 ", is not a settings file; it is left as it is: name another file\n")
                << name << ": " << verb;
            EXPECT_TRUE(kwSlurp(file) == bytes) << name << ": " << verb;
            EXPECT_EQ(modeOf(file), 0640u) << name << ": " << verb;
            EXPECT_FALSE(fs::exists(file.string() + ".damaged")) << name << ": " << verb;
            EXPECT_FALSE(fs::exists(dir / "o.wav")) << name << ": " << verb;
        }
        // A view snapshot runs on a scratch settings file of its own: the person's is neither read nor refused.
        const KwHostRun view =
            runIn(dir, "snapshot --view keyboard --out v.png", "STEPWEAVE_SETTINGS=" + kwQuoted(file));
        EXPECT_EQ(view.code, 0) << name << ": " << view.err;
        EXPECT_TRUE(fs::exists(dir / "v.png")) << name;
        EXPECT_TRUE(kwSlurp(file) == bytes) << name;
    }
    const fs::path empty = dir / "empty";
    std::ofstream(empty).close();
    const KwHostRun r = runIn(dir, "render --seconds 0.1 --out o.wav", "STEPWEAVE_SETTINGS=" + kwQuoted(empty));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(kwSlurp(empty).rfind("; Stepweave settings\n", 0), 0u) << kwSlurp(empty);
    EXPECT_FALSE(fs::exists(empty.string() + ".damaged"));
}

// A write past the file-size limit (as on a full disk) says why, and leaves neither a temporary file nor an output;
// the limit's signal does not end the run before it can say so.
TEST(HostOutputs, AFailedWriteSaysWhyAndLeavesNoPart)
{
    const fs::path dir = kwFreshScratch("host-outputs/limit");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out in.kwst").code, 0);
    const struct
    {
        std::string limit;
        std::string args;
        const char* failed;
    } cases[] = {
        {"ulimit -f 100;", "render --seconds 2 --out o.wav --state-out s.kwst", "o.wav"},
        // The WAV fits under this limit and the state does not; with the limit's signal ignored as well.
        {"ulimit -f 40;", "render --seconds 0.01 --out o.wav --state-out s.kwst", "s.kwst"},
        {"trap '' XFSZ; ulimit -f 40;", "render --seconds 0.01 --out o.wav --state-out s.kwst", "s.kwst"},
        {"ulimit -f 100;", "effect KwDelay --impulse --seconds 2 --out o.wav", "o.wav"},
        {"ulimit -f 4;", "preset save o.kwe --state-in in.kwst", "o.kwe"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = runIn(dir, c.args, c.limit);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: cannot write " + std::string(c.failed) + ": File too large\n") << c.args;
        for (const char* name : {"o.wav", "s.kwst", "o.kwe"})
            EXPECT_FALSE(fs::exists(dir / name)) << c.args << ": " << name;
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty()) << c.args;
    }
}

// Every verb that prints to stdout fails when the printing fails (a full disk, a closed stdout), with one line that
// says why; the files it wrote are in place first.
TEST(HostOutputs, AFailedWriteToStdoutFailsTheRun)
{
    const fs::path dir = kwFreshScratch("host-outputs/stdout");
    const std::string settings = "STEPWEAVE_SETTINGS=" + kwQuoted(dir / "settings");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst", settings).code, 0);
    const StdoutVerb cases[] = {
        {"params", nullptr},
        {"state show s.kwst", nullptr},
        {"effect --list", nullptr},
        {"effect KwDelay --impulse --seconds 0.05 --out e.wav --report", "e.wav"},
        {"validate --variant mono", nullptr},
        {"snapshot --view curve --out v.png", "v.png"},
        {"--help", nullptr},
        {"render --help", nullptr},
    };
    const std::string full = "stepweave-host: cannot write to stdout: No space left on device\n";
    const std::string closed = "stepweave-host: cannot write to stdout: Bad file descriptor\n";
    for (const auto& c : cases)
        for (const char* redirect : {">/dev/full", ">&-"})
        {
            SCOPED_TRACE(c.args + " " + redirect);
            if (c.written)
                fs::remove(dir / c.written);
            const int code =
                kwShell("cd " + kwQuoted(dir) + " && " + settings + " DISPLAY= " + kwQuoted(kwHostProgram()) + " " +
                        c.args + " " + redirect + " 2>err.txt");
            EXPECT_EQ(code, 1);
            EXPECT_EQ(kwSlurp(dir / "err.txt"), std::string(redirect) == ">&-" ? closed : full);
            if (c.written)
            {
                EXPECT_TRUE(fs::exists(dir / c.written));
            }
            EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        }
}

// A stdout whose reader went away ends the run as a pipe's writer usually ends, by SIGPIPE, once every file it
// writes is in place; with SIGPIPE ignored, it fails with its line. A stderr without a reader costs nothing: the
// run's messages are dropped and its exit code says what happened.
TEST(HostOutputs, AStreamWithoutAReaderCostsNoOutput)
{
    const fs::path dir = kwFreshScratch("host-outputs/no-reader");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out s.kwst",
                    "STEPWEAVE_SETTINGS=" + kwQuoted(dir / "settings"))
                  .code,
              0);
    const StdoutVerb cases[] = {
        {"params", nullptr},
        {"state show s.kwst", nullptr},
        {"effect KwDelay --impulse --seconds 0.05 --out e.wav --report", "e.wav"},
        {"snapshot --view curve --out v.png", "v.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        for (const bool ignored : {false, true})
        {
            if (c.written)
                fs::remove(dir / c.written);
            const int status = runWithoutReader(dir, c.args, Stream::out, ignored);
            if (ignored)
            {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                EXPECT_EQ(kwSlurp(dir / "err.txt"), "stepweave-host: cannot write to stdout: Broken pipe\n");
            }
            else
            {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
                EXPECT_EQ(kwSlurp(dir / "err.txt"), "");
            }
            if (c.written)
            {
                EXPECT_TRUE(fs::exists(dir / c.written));
            }
            EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        }
    }
    // Refused, failed and done runs with nobody reading their messages.
    const struct
    {
        std::string args;
        int code;
    } quiet[] = {
        {"render --in w.wav --out w.wav", 2},
        {"render --seconds 0.05 --in missing.wav --out o.wav", 1},
        {"render --seconds 0.05 --out o.wav", 0},
    };
    for (const auto& q : quiet)
    {
        const int status = runWithoutReader(dir, q.args, Stream::err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == q.code) << q.args << ": " << status;
    }
    EXPECT_TRUE(fs::exists(dir / "o.wav"));
}

} // namespace KW_TEST_FILE_ID
