// How the host's verbs read their options: in order, each value right after its option, and one clear line for an
// option left without its value.
#include "tests/common/KwHostRunner.h"
#include "tools/stepweave-host/KwHostArgs.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;
using kwhost::OptionReader;
using kwhost::UsageError;

struct Walked
{
    std::vector<std::string> seen; // each option, with "=value" where it took one
    std::string error;             // the usage error's message, empty when none
};

// Walks args, taking a value after every option that starts with "--with".
Walked walk(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    Walked w;
    try
    {
        for (OptionReader options(static_cast<int>(argv.size()), argv.data()); options.next();)
        {
            const std::string a = options.option();
            w.seen.push_back(a.rfind("--with", 0) == 0 ? a + "=" + options.value() : a);
        }
    }
    catch (const UsageError& e)
    {
        w.error = e.message;
    }
    return w;
}
} // namespace

TEST(HostOptions, ReaderTakesValuesInOrderAndNamesAMissingOne)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> seen;
        std::string error;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {{"--flag"}, {"--flag"}, ""},
        {{"--with-a", "1", "--flag", "--with-b", "--flag"}, {"--with-a=1", "--flag", "--with-b=--flag"}, ""},
        {{"--flag", "--with-a"}, {"--flag"}, "--with-a needs a value"},
    };
    for (const Case& c : cases)
    {
        const Walked w = walk(c.args);
        EXPECT_EQ(w.seen, c.seen) << c.args.size();
        EXPECT_EQ(w.error, c.error) << c.args.size();
    }
}

// Every verb that reads options says which option wants its value, in one line, with the usage exit code.
TEST(HostOptions, EveryVerbNamesTheOptionWithoutItsValue)
{
    const fs::path dir = kwScratch("host-options");
    const char* const cases[][2] = {
        {"render --out", "--out"},
        {"effect KwTone --out", "--out"},
        {"preset save x.kwe --state-in", "--state-in"},
        {"ccmap load x.kwm --state-out", "--state-out"},
        {"snapshot --program", "--program"},
        {"edit --in", "--in"},
        {"snapshot --view keyboard --out", "--out"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = kwRunHost(dir, c[0]);
        EXPECT_EQ(r.code, 2) << c[0];
        EXPECT_EQ(r.err, std::string("stepweave-host: ") + c[1] + " needs a value\n") << c[0];
    }
}

// Counts take digits only, as the help says: a sign is refused like any other writing, with the option's usage line.
// A setting of the environment that is no count is named, not ignored, and a display that cannot be opened is named.
TEST(HostOptions, CountsTakeDigitsOnlyAndSettingsAreNamed)
{
    // Emptied first: a file an earlier run of the test wrote would pass for one this run wrote.
    const fs::path dir = kwFreshScratch("host-options/counts");
    const std::string out = " --out " + kwQuoted(dir / "never.wav");
    const std::string signs[][2] = {
        {"render --block +16" + out, "--block takes a frame count from 1 to 65536"},
        {"render --random-automation +5" + out, "--random-automation takes a seed from 0 to 4294967295"},
        {"render --block ' 16'" + out, "--block takes a frame count from 1 to 65536"},
        {"preset save " + kwQuoted(dir / "never.kwe") + " --section +12", "--section takes a section from 0 to 14"},
        {"snapshot --lane +3 --out " + kwQuoted(dir / "never.png"), "--lane takes a lane from 1 to 14"},
        {"snapshot --lane 3.0 --out " + kwQuoted(dir / "never.png"), "--lane takes a lane from 1 to 14"},
        {"snapshot --lane 3e0 --out " + kwQuoted(dir / "never.png"), "--lane takes a lane from 1 to 14"},
    };
    for (const auto& c : signs)
    {
        const KwHostRun r = kwRunHost(dir, c[0]);
        EXPECT_EQ(r.code, 2) << c[0];
        EXPECT_EQ(r.err, std::string("stepweave-host: ") + c[1] + "\n") << c[0];
    }
    EXPECT_FALSE(fs::exists(dir / "never.png"));
    // A signed index is no index: it is looked up as a name, which no parameter has.
    const KwHostRun set = kwRunHost(dir, "render --seconds 0.01 --set +111=1" + out);
    EXPECT_NE(set.code, 0) << set.err;
    EXPECT_FALSE(fs::exists(dir / "never.wav"));

    for (const char* limit : {"abc", "12k", "-5", "+100", " 100", ""})
    {
        const KwHostRun r =
            kwRunHost(dir, "render --seconds 0.01" + out, std::string("STEPWEAVE_HOST_WAV_LIMIT='") + limit + "'");
        EXPECT_EQ(r.code, 2) << limit;
        EXPECT_EQ(r.err,
                  std::string("stepweave-host: STEPWEAVE_HOST_WAV_LIMIT must be a whole number of bytes, not \"") +
                      limit + "\"\n")
            << limit;
        EXPECT_FALSE(fs::exists(dir / "never.wav")) << limit;
    }
    EXPECT_EQ(kwRunHost(dir, "render --seconds 0.01" + out, "STEPWEAVE_HOST_WAV_LIMIT=100").code, 0);

    const KwHostRun edit = kwRunHost(dir, "edit", "DISPLAY=:9873");
    EXPECT_EQ(edit.code, 1);
    EXPECT_NE(edit.err.find("cannot open the X display :9873"), std::string::npos) << edit.err;
}

// The demo-program writer's help is its usage, on stdout, and no failure.
TEST(HostOptions, TheDemoProgramWriterHasHelp)
{
    const fs::path dir = kwScratch("host-options");
    const fs::path writer = kwBuildDir() / "stepweave-demo-program";
    for (const char* help : {"--help", "-h"})
    {
        const int code = kwShell(kwQuoted(writer) + " " + help + " >" + kwQuoted(dir / "help.txt") + " 2>" +
                                 kwQuoted(dir / "help.err"));
        EXPECT_EQ(code, 0) << help;
        EXPECT_EQ(kwSlurp(dir / "help.txt").rfind("usage: stepweave-demo-program [--every-lane] OUT.kwe\n", 0), 0u);
        EXPECT_EQ(kwSlurp(dir / "help.err"), "");
    }
}

// The demo-program writer says what is wrong with its arguments in one line, as the host does, before its usage line,
// with the usage exit code; nothing is written.
TEST(HostOptions, TheDemoProgramWriterNamesWhatIsWrongWithItsArguments)
{
    const fs::path dir = kwFreshScratch("host-options/demo-usage");
    const struct
    {
        const char* args;
        const char* wrong;
    } cases[] = {
        {"--bogus x.kwe", "unknown option --bogus"},
        {"x.kwe -e", "unknown option -e"},
        {"x.kwe y.kwe", "one file only: y.kwe"},
        {"--every-lane x.kwe y.kwe", "one file only: y.kwe"},
        {"", "no file given"},
        {"--every-lane", "no file given"},
    };
    for (const auto& c : cases)
    {
        const int code = kwShell("cd " + kwQuoted(dir) + " && " + kwQuoted(kwBuildDir() / "stepweave-demo-program") +
                                 " " + c.args + " >out.txt 2>err.txt </dev/null");
        EXPECT_EQ(code, 2) << c.args;
        EXPECT_EQ(kwSlurp(dir / "err.txt"), std::string("stepweave-demo-program: ") + c.wrong +
                                                "\nusage: stepweave-demo-program [--every-lane] OUT.kwe\n")
            << c.args;
        EXPECT_EQ(kwSlurp(dir / "out.txt"), "") << c.args;
        EXPECT_FALSE(fs::exists(dir / "x.kwe")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "y.kwe")) << c.args;
    }
}

} // namespace KW_TEST_FILE_ID
