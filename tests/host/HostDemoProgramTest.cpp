#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// stepweave-demo-program checks its output as the host checks a verb's, before anything is written, and ends as the
// host ends: no temporary file after a signal, a failed write said in one line with its reason.
namespace
{
struct DemoRun
{
    int code = -1;
    std::string err;
};

// Runs the demo-program writer (`program`, else the build's) in `dir` with the settings file `settings` (relative to
// it); `prefix` goes before the program (environment settings, limits).
DemoRun runDemo(const fs::path& dir, const std::string& args, const std::string& prefix = "",
                const std::string& settings = "settings", const std::string& program = "")
{
    const fs::path writer = program.empty() ? kwBuildDir() / "stepweave-demo-program" : fs::path(program);
    DemoRun r;
    r.code = kwShell("cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=" + settings +
                     " XDG_DATA_HOME=" + kwQuoted(dir / ".." / "data") + " " + prefix + " " + kwQuoted(writer) + " " +
                     args + " >out.txt 2>err.txt </dev/null");
    r.err = kwSlurp(dir / "err.txt");
    return r;
}

// Every regular file below the folder with its bytes, but what the runs print.
std::map<std::string, std::string> filesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
    {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_regular_file() && !entry.is_symlink() && name != "out.txt" && name != "err.txt")
            files[name] = kwSlurp(entry.path());
    }
    return files;
}

// A whole program as the preset writer lays it out: a chunk whose first word is its length in words.
bool isWholeChunk(const std::string& b)
{
    uint32_t words = 0;
    if (b.size() >= 4)
        std::memcpy(&words, b.data(), 4);
    return b.size() > 1000 && b.size() % 4 == 0 && static_cast<uint64_t>(words) * 4 == b.size();
}
} // namespace

// A WAV, a saved state, a picture, a map, a FLAC file, a lane's preset, the settings file, the plug-in module, the
// host and the writer itself are refused in one line each, exit 2, and every file stays as it was; a program, a
// file that shows no kind and a new file are written.
TEST(HostDemoProgram, RefusesTheOutputsTheHostRefusesBeforeWritingAnything)
{
    const fs::path dir = kwFreshScratch("host-demo/refusals");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // Copies, so that a fault could not spoil the build's own programs.
    for (const char* name : {"stepweave-host", "stepweave-demo-program", "libStepweave.so"})
        fs::copy_file(kwBuildDir() / name, bin / name);
    const std::string host = "cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=settings bin/stepweave-host ";
    ASSERT_EQ(kwShell(host + "render --seconds 0.05 --out song.wav --state-out s.kwst >/dev/null 2>&1"), 0);
    ASSERT_EQ(kwShell(host + "ccmap save m.kwm --state-in s.kwst >/dev/null 2>&1"), 0);
    ASSERT_EQ(kwShell(host + "preset save lane.ksl --section 3 --state-in s.kwst >/dev/null 2>&1"), 0);
    ASSERT_EQ(kwShell(host + "preset save prog.kwe --state-in s.kwst >/dev/null 2>&1"), 0);
    ASSERT_EQ(kwShell(host + "snapshot --view curve --out p.png >/dev/null 2>&1"), 0);
    fs::copy_file(dir / "lane.ksl", dir / "lane.kwe");
    std::ofstream(dir / "f.flac", std::ios::binary) << std::string("fLaC\0\0\0\"", 8) << std::string(34, '\1');
    std::ofstream(dir / "notes.txt") << "a note\n";
    const std::string program = (bin / "stepweave-demo-program").string();
    const std::string input = "; an output may not replace an input";
    const struct
    {
        std::string out;
        std::string message;
    } cases[] = {
        {"song.wav", "song.wav is a WAV audio file; stepweave-demo-program writes a program: name another file"},
        {"s.kwst", "s.kwst is a saved state; stepweave-demo-program writes a program: name another file"},
        {"m.kwm", "m.kwm is a MIDI controller map; stepweave-demo-program writes a program: name another file"},
        {"p.png", "p.png is a PNG picture; stepweave-demo-program writes a program: name another file"},
        {"f.flac", "f.flac is a FLAC audio file; stepweave-demo-program writes a program: name another file"},
        {"lane.kwe",
         "lane.kwe is a ScratchLoop section preset; stepweave-demo-program writes a program: name another file"},
        {"settings", "the output and the settings file name the same file, settings" + input},
        {"./bin/../settings", "the output and the settings file name the same file, ./bin/../settings" + input},
        {"bin/libStepweave.so", "the output and the plug-in module name the same file, bin/libStepweave.so" + input},
        {"bin/stepweave-host", "the output and the host program name the same file, bin/stepweave-host" + input},
        {"bin/stepweave-demo-program",
         "the output and this program name the same file, bin/stepweave-demo-program" + input},
    };
    const auto before = filesIn(dir);
    for (const auto& c : cases)
    {
        const DemoRun r = runDemo(dir, c.out, "", "settings", program);
        EXPECT_EQ(r.code, 2) << c.out;
        EXPECT_EQ(r.err, "stepweave-demo-program: " + c.message + "\n") << c.out;
        EXPECT_TRUE(filesIn(dir) == before) << c.out << ": a file changed";
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty()) << c.out;
    }
    // --every-lane is checked the same way.
    EXPECT_EQ(runDemo(dir, "--every-lane song.wav", "", "settings", program).code, 2);
    EXPECT_TRUE(filesIn(dir) == before);

    for (const char* out : {"prog.kwe", "notes.txt", "new.kwe"})
    {
        const DemoRun r = runDemo(dir, out, "", "settings", program);
        EXPECT_EQ(r.code, 0) << out << ": " << r.err;
        EXPECT_TRUE(isWholeChunk(kwSlurp(dir / out))) << out;
    }
    // What it wrote is a program: written again, it is replaced.
    EXPECT_EQ(runDemo(dir, "new.kwe", "", "settings", program).code, 0);
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A signal at any flush of the run (the settings' at their first use, the program's) removes the temporary file
// then being written, beside the output or the settings, and the run ends by the signal; the output is its old
// file or the whole new one. A write past the file-size limit fails with the reason instead of ending the run, and
// a failed write to stdout fails the run.
TEST(HostDemoProgram, EndsAsTheHostDoesLeavingNoTemporaryFile)
{
    const fs::path dir = kwFreshScratch("host-demo/endings");
    const fs::path home = dir / "home";
    fs::create_directories(home);
    const std::string settings = kwQuoted(home / "settings");
    int ended = 0;
    bool done = false;
    for (int nth = 1; !done && nth <= 12; ++nth)
    {
        SCOPED_TRACE("TERM at flush " + std::to_string(nth));
        // A first use each time: the settings are written too.
        fs::remove(home / "settings");
        std::ofstream(dir / "o.kwe") << "old";
        const DemoRun r = runDemo(dir, "o.kwe",
                                  "LD_PRELOAD=" + kwQuoted(KW_SIGNAL_AT_CALL) + " KW_SIGNAL_AT='fsync " +
                                      std::to_string(nth) + " 15'",
                                  settings);
        done = r.code == 0;
        ended += r.code == 128 + SIGTERM ? 1 : 0;
        EXPECT_TRUE(done || r.code == 128 + SIGTERM) << r.code << ": " << r.err;
        const std::string out = kwSlurp(dir / "o.kwe");
        EXPECT_TRUE(out == "old" || isWholeChunk(out)) << "o.kwe is neither its old file nor a whole program";
        if (done)
        {
            EXPECT_TRUE(isWholeChunk(out));
        }
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        EXPECT_TRUE(kwTemporaryFilesIn(home).empty());
    }
    EXPECT_TRUE(done);
    EXPECT_GE(ended, 2) << "a signal ended neither the settings' write nor the program's";

    fs::remove(dir / "o.kwe");
    const DemoRun limited = runDemo(dir, "o.kwe", "ulimit -f 39;", settings);
    EXPECT_EQ(limited.code, 1);
    EXPECT_EQ(limited.err, "stepweave-demo-program: cannot write o.kwe: File too large\n");
    EXPECT_FALSE(fs::exists(dir / "o.kwe"));
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());

    const int help = kwShell(kwQuoted(kwBuildDir() / "stepweave-demo-program") + " --help >/dev/full 2>" +
                             kwQuoted(dir / "err.txt"));
    EXPECT_EQ(help, 1);
    EXPECT_EQ(kwSlurp(dir / "err.txt"), "stepweave-demo-program: cannot write to stdout: No space left on device\n");
}

// A default settings place that cannot serve stops no run, as in the host: the program is written and the settings'
// problem said once; a settings path the user named that cannot serve is refused before anything is written.
TEST(HostDemoProgram, ADefaultSettingsPlaceThatCannotServeIsSaidAndTheProgramWritten)
{
    const fs::path dir = kwFreshScratch("host-demo/default-settings");
    std::ofstream(dir / "not-a-folder") << "x";
    const std::string place = "HOME=" + kwQuoted(dir) + " XDG_CONFIG_HOME=" + kwQuoted(dir / "not-a-folder");
    const DemoRun r = runDemo(dir, "p.kwe", place, "");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(isWholeChunk(kwSlurp(dir / "p.kwe")));
    EXPECT_NE(r.err.find("Settings are not saved: "), std::string::npos) << r.err;

    const DemoRun named = runDemo(dir, "q.kwe", "", kwQuoted(dir / "not-a-folder" / "settings"));
    EXPECT_EQ(named.code, 1) << named.err;
    EXPECT_FALSE(fs::exists(dir / "q.kwe"));
}

} // namespace KW_TEST_FILE_ID
