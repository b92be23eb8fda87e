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

} // namespace KW_TEST_FILE_ID
