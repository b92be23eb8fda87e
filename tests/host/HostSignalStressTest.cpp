#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// Signals at random moments of the verbs that write files, and runs that write one output at once: no temporary
// file is ever left, and every output is its old file or a whole new one.
namespace
{
uint32_t le32(const std::string& b, std::size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A WAV whose header's sizes are those of the file: nothing cut, nothing mixed.
bool isWholeWav(const std::string& b)
{
    if (b.size() < 58 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return false;
    if (static_cast<uint64_t>(le32(b, 4)) + 8 != b.size())
        return false;
    std::size_t at = 12;
    while (at + 8 <= b.size())
    {
        const uint32_t size = le32(b, at + 4);
        if (b.compare(at, 4, "data") == 0)
            return at + 8 + static_cast<uint64_t>(size) == b.size();
        at += 8 + size + (size & 1u);
    }
    return false;
}

// A chunk of ours whose first word gives its length.
bool isWholeChunk(const std::string& b)
{
    return b.size() >= 20 && b.size() % 4 == 0 && static_cast<uint64_t>(le32(b, 0)) * 4 == b.size();
}

// Settings as the store writes them: its header line first, ending with a line's end.
bool isWholeSettings(const std::string& b)
{
    return b.rfind("; Stepweave settings\n", 0) == 0 && b.back() == '\n';
}

struct Verb
{
    const char* name;
    std::string args;
    // The outputs, each with how a whole new one looks.
    std::vector<std::pair<std::string, bool (*)(const std::string&)>> outputs;
    // A settings file of its own, removed before each run: its first use is what is interrupted.
    bool firstUse = false;
};

// Starts the host in `dir` with the arguments (split at spaces), every signal at its default action.
pid_t startHost(const fs::path& dir, const fs::path& settings, const std::string& args)
{
    std::vector<std::string> words = {kwHostProgram().string()};
    for (std::size_t at = 0; at < args.size();)
    {
        const std::size_t end = args.find(' ', at);
        words.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? args.size() : end + 1;
    }
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            std::signal(s, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::chdir(dir.c_str()) != 0)
        ::_exit(126);
    ::setenv("STEPWEAVE_SETTINGS", settings.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (settings.parent_path() / "data").c_str(), 1);
    ::unsetenv("DISPLAY");
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    kwExecWords(words);
}

// The files of a folder that are none of the expected ones (a temporary file of any writer, old or new).
std::string strayFiles(const fs::path& dir, const std::set<std::string>& expected)
{
    std::string stray;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && expected.count(entry.path().filename().string()) == 0)
            stray += entry.path().filename().string() + " ";
    return stray;
}
} // namespace

TEST(HostSignalStress, RandomSignalsAtRandomMomentsLeaveNoTemporaryFile)
{
    const fs::path dir = kwFreshScratch("host-stress/signals");
    const fs::path home = kwFreshScratch("host-stress/signals-home");
    const fs::path fresh = kwFreshScratch("host-stress/signals-fresh");
    const fs::path settings = home / "settings";
    ASSERT_EQ(kwRunHost(home,
                        "render --seconds 0.05 --out " + kwQuoted(home / "w.wav") + " --state-out " +
                            kwQuoted(dir / "in.kwst"),
                        "STEPWEAVE_SETTINGS=" + kwQuoted(settings))
                  .code,
              0);
    const std::vector<Verb> verbs = {
        {"render",
         "render --seconds 3 --out o.wav --state-out s.kwst",
         {{"o.wav", isWholeWav}, {"s.kwst", isWholeChunk}}},
        {"preset save",
         "preset save p.kwe --section 0 --state-in in.kwst --state-out p.kwst",
         {{"p.kwe", isWholeChunk}, {"p.kwst", isWholeChunk}}},
        {"ccmap save", "ccmap save m.kwm --state-in in.kwst", {{"m.kwm", isWholeChunk}}},
        {"first use of the settings", "params", {}, true},
    };
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ, SIGRTMIN + 1};
    // Each verb's own span from start to end (measured once), over which the moments are drawn.
    std::map<std::string, double> spanMs;
    for (const Verb& v : verbs)
    {
        fs::remove(fresh / "settings");
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = startHost(dir, v.firstUse ? fresh / "settings" : settings, v.args);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << v.args;
        spanMs[v.name] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    const uint32_t seed = 70;
    std::mt19937 random(seed);
    std::map<std::string, int> ended, finished;
    for (int run = 0; run < 200; ++run)
    {
        const Verb& v = verbs[static_cast<std::size_t>(run) % verbs.size()];
        const int signal = signals[random() % (sizeof signals / sizeof signals[0])];
        const auto delayUs =
            static_cast<long>(std::uniform_real_distribution<double>(0.0, 1.1)(random) * spanMs[v.name] * 1000.0);
        SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed) + ", run " + std::to_string(run) + ", " +
                     strsignal(signal) + " after " + std::to_string(delayUs) + " us");
        std::map<std::string, std::string> before;
        for (const auto& [name, whole] : v.outputs)
            before[name] = kwSlurp(dir / name);
        if (v.firstUse)
            fs::remove(fresh / "settings");

        KwChild host;
        host.pid = startHost(dir, v.firstUse ? fresh / "settings" : settings, v.args);
        ASSERT_GT(host.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(host.pid, signal);
        int status = 0;
        ASSERT_TRUE(host.reap(&status)) << "the run did not end";
        // Ended by the signal, or done before it came: nothing else.
        const bool byTheSignal = WIFSIGNALED(status) && WTERMSIG(status) == signal;
        const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(byTheSignal || done) << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                               : std::string("signal ") + strsignal(WTERMSIG(status)));
        ++(byTheSignal ? ended : finished)[v.name];

        std::set<std::string> expected = {"in.kwst"};
        for (const auto& [name, whole] : v.outputs)
        {
            const std::string now = kwSlurp(dir / name);
            EXPECT_TRUE(now == before[name] || whole(now)) << name << " is neither its old file nor a whole new one";
        }
        for (const Verb& each : verbs)
            for (const auto& [name, whole] : each.outputs)
                expected.insert(name);
        EXPECT_EQ(strayFiles(dir, expected), "");
        EXPECT_EQ(strayFiles(home, {"settings", "w.wav", "stdout.txt", "stderr.txt"}), "");
        EXPECT_EQ(strayFiles(fresh, {"settings"}), "");
        if (v.firstUse && fs::exists(fresh / "settings"))
        {
            EXPECT_TRUE(isWholeSettings(kwSlurp(fresh / "settings")));
        }
        if (HasFailure())
            break;
    }
    // The moments spread over the work: some runs ended by their signal, some done before it, for every verb.
    for (const Verb& v : verbs)
        EXPECT_GT(ended[v.name], 0) << v.name << ": no run was ended by its signal";
}

// Three runs writing one output at once: each ends well, and the output is one of their files, whole.
TEST(HostSignalStress, ThreeRunsWritingOneOutputLeaveOneWholeFile)
{
    const fs::path dir = kwFreshScratch("host-stress/three");
    const fs::path home = kwFreshScratch("host-stress/three-home");
    const fs::path settings = home / "settings";
    const char* lengths[] = {"1", "2", "3"};
    std::vector<std::string> whole;
    for (const char* seconds : lengths)
    {
        const fs::path reference = home / (std::string("ref") + seconds + ".wav");
        ASSERT_EQ(kwRunHost(home, std::string("render --seconds ") + seconds + " --out " + kwQuoted(reference),
                            "STEPWEAVE_SETTINGS=" + kwQuoted(settings))
                      .code,
                  0);
        whole.push_back(kwSlurp(reference));
    }
    for (int round = 0; round < 3; ++round)
    {
        std::vector<pid_t> runs;
        for (const char* seconds : lengths)
            runs.push_back(startHost(dir, settings, std::string("render --seconds ") + seconds + " --out same.wav"));
        for (pid_t pid : runs)
        {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const std::string out = kwSlurp(dir / "same.wav");
        EXPECT_TRUE(out == whole[0] || out == whole[1] || out == whole[2])
            << "round " << round << ": not one whole run";
        EXPECT_EQ(strayFiles(dir, {"same.wav"}), "") << "round " << round;
    }
}

} // namespace KW_TEST_FILE_ID
