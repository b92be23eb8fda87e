// Each library class declares its parameters once, in its table: the catalog entry points at that table, the
// constructed effect answers names, defaults, displays and value names from it, and `stepweave-host effect --list`
// prints the same names and defaults.
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/KwLibraryCatalog.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
// The name KwEffect gives a parameter its class leaves unnamed.
constexpr const char* kUnnamed = "no name set";

// Mirrors KwEffect's fallback for unnamed parameters, so the catalog's parameterNames,
// getParameterName and copyParameterName are all checked against one expected string: the table's
// own name, or kUnnamed when that name starts with the terminator.
std::string expectedName(const KwParameterInfo& parameter)
{
    return parameter.name[0] != '\0' ? parameter.name : kUnnamed;
}

// Reports each catalog entry whose table is empty, with its name and family. The next test skips
// such entries, so only this check catches them.
TEST(ParameterTable, EveryEntryHasATable)
{
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
        EXPECT_FALSE(entry.parameters.empty()) << entry.name << " (" << entry.family << ") has no table";
}

TEST(ParameterTable, TheEntryAndTheBuiltEffectAnswerFromTheTable)
{
    // Every entry is built and compared with its own table. The outer SCOPED_TRACE tags each
    // failure with the entry name, and the inner one adds the parameter index.
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
    {
        if (entry.parameters.empty())
            continue;
        SCOPED_TRACE(entry.name);
        const KwParameterTable table = entry.parameters;
        KwStateBufferList list;
        KwEffectList effects;
        // The state buffer list, effect list and info are declared before the effect, so locals
        // are destroyed in reverse order and the effect goes before the objects it was given.
        KwSystemInfo info(1, &list, &effects, nullptr);
        std::unique_ptr<KwEffect> effect(entry.create(11, &info, getTimeTableList1()));

        // The constructor declared the very table the entry points at.
        EXPECT_EQ(effect->parameterTable().data(), table.data());
        // These are ASSERTs because the indexed loop below reads all three lists at each table
        // position; a size mismatch stops the whole test instead of indexing past a shorter list.
        ASSERT_EQ(effect->parameterCount, static_cast<int>(table.size()));
        ASSERT_EQ(entry.parameterNames.size(), table.size());
        ASSERT_EQ(entry.defaults.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            SCOPED_TRACE("parameter " + std::to_string(i));
            const KwParameterInfo& parameter = table[i];
            const int index = static_cast<int>(i);
            const std::string name = expectedName(parameter);
            EXPECT_EQ(entry.parameterNames[i], name);
            EXPECT_EQ(entry.defaults[i], parameter.defaultValue);
            EXPECT_STREQ(effect->getParameterName(index), name.c_str());
            // Zero-initialised, so a copyParameterName that writes nothing leaves an empty string,
            // which fails the comparison with any expected name, kUnnamed included.
            char copied[KwEffect::kParameterNameSize] = {};
            effect->copyParameterName(index, copied);
            EXPECT_STREQ(copied, name.c_str());
            EXPECT_EQ(effect->getDefaultValue(index), parameter.defaultValue);
            // An unnamed parameter is listed by its role.
            if (parameter.name[0] == '\0')
            {
                // parameterRoles is indexed by position, so an unnamed parameter at index i needs
                // at least i + 1 roles; the host listing test uses the same position rule to print
                // the role.
                EXPECT_LT(i, entry.parameterRoles.size());
            }

            if (!parameter.valueNames.empty())
            {
                KwStringList names;
                effect->getValueNames(index, names);
                EXPECT_EQ(names, std::vector<std::string>(parameter.valueNames.begin(), parameter.valueNames.end()));
            }
            // The effect shows a value with the table's display function, not with text of its own.
            if (parameter.display != nullptr)
                for (const float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
                {
                    // Both buffers start with the same marker, so a display path that writes on
                    // one side only shows up as a mismatch.
                    char fromEffect[KwEffect::kDisplayTextSize] = "untouched";
                    char fromTable[KwEffect::kDisplayTextSize] = "untouched";
                    effect->getParameterDisplay(index, value, fromEffect);
                    parameter.display(value, fromTable);
                    EXPECT_STREQ(fromEffect, fromTable) << "at " << value;
                }
            // A unit comes with the span it stands for; a span given at all runs upwards.
            if (parameter.unit[0] != '\0' || parameter.minimum != 0.0f || parameter.maximum != 0.0f)
            {
                // This check runs when there is a unit or either bound is non-zero, and then
                // minimum must be strictly below maximum. A parameter with no unit and both bounds
                // at 0 is exempt.
                EXPECT_LT(parameter.minimum, parameter.maximum);
            }
        }
    }
}

// Finds the running test binary through /proc/self/exe and expects stepweave-host in the parent of
// that binary's directory. readlink does not terminate its text, hence the zero at n, and when n
// is not positive the path is empty.
fs::path hostProgram()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return fs::path(buffer).parent_path().parent_path() / "stepweave-host";
}

// The host's effect listing, or the failure text.
std::string effectListing(int& code)
{
    // The listing is written to parameter-table/list.txt under STEPWEAVE_TEST_ROOT, or under /tmp
    // when that variable is unset. The host's stdin comes from /dev/null.
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    const fs::path dir = fs::path(root ? root : "/tmp") / "parameter-table";
    fs::create_directories(dir);
    const fs::path out = dir / "list.txt";
    const std::string command = "'" + hostProgram().string() + "' effect --list >'" + out.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    // code is the exit status, or -1 when the host did not exit normally. The file is read
    // whatever the code, so the caller sees whatever the host printed.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing's lines under each entry's heading ("NAME (family...").
std::map<std::string, std::vector<std::string>> listingBlocks(const std::string& listing)
{
    // A line starting with two spaces joins the current block. Any other line that contains " ("
    // opens the block keyed by the text before it, so "Echo (delays)" keys "Echo". Any other line
    // closes the block, and indented lines after it are dropped. A repeated heading appends to its
    // earlier block.
    std::map<std::string, std::vector<std::string>> blocks;
    std::istringstream in(listing);
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line))
    {
        if (line.rfind("  ", 0) == 0)
        {
            if (current != nullptr)
                current->push_back(line);
            continue;
        }
        const std::size_t space = line.find(" (");
        current = space == std::string::npos ? nullptr : &blocks[line.substr(0, space)];
    }
    return blocks;
}

// With %g, a default of 0.25 prints as 0.25 and 1.0 prints as 1, so the expected text carries no
// trailing zeros.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(ParameterTable, TheHostListsEveryEntrysNamesAndDefaults)
{
    int code = -1;
    const std::string listing = effectListing(code);
    // The host must exit with 0; the failure message shows the path that was run.
    ASSERT_EQ(code, 0) << hostProgram();
    const std::map<std::string, std::vector<std::string>> blocks = listingBlocks(listing);
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
    {
        SCOPED_TRACE(entry.name);
        const auto found = blocks.find(entry.name);
        // Each catalog entry needs a heading in the listing, or the test stops here.
        ASSERT_NE(found, blocks.end());
        std::vector<std::string> params;
        for (const std::string& line : found->second)
            if (line.rfind("  --param ", 0) == 0)
                params.push_back(line);
        // Only lines starting with "  --param " count; span lines and other indented lines are
        // ignored here.
        ASSERT_EQ(params.size(), entry.parameterNames.size());
        for (std::size_t i = 0; i < params.size(); ++i)
        {
            // A position covered by parameterRoles is listed by its role, with the class name in
            // quotes. For example, role Time with no class name at index 0 and default 0.25 gives
            // `  --param 0=V  Time ("no name set" in the class) (default 0.25)`.
            const std::string name = i < entry.parameterRoles.size() ? entry.parameterRoles[i] + " (\"" +
                                                                           entry.parameterNames[i] + "\" in the class)"
                                                                     : entry.parameterNames[i];
            EXPECT_EQ(params[i], "  --param " + std::to_string(i) + "=V  " + name + " (default " +
                                     formatted("%g", static_cast<double>(entry.defaults[i])) + ")");
        }
        // A parameter with a unit gets one more line with its span; the others none.
        for (std::size_t i = 0; i < entry.parameters.size(); ++i)
        {
            const KwParameterInfo& parameter = entry.parameters[i];
            // For example, minimum 20, maximum 20000 and unit Hz give six spaces followed by "0..1
            // is 20 to 20000 Hz".
            const std::string span = "      0..1 is " + formatted("%g", static_cast<double>(parameter.minimum)) +
                                     " to " + formatted("%g", static_cast<double>(parameter.maximum)) + " " +
                                     parameter.unit;
            // Finds the first line in the block equal to this parameter's --param line; line[1] is
            // the line directly after it.
            const auto line = std::find(found->second.begin(), found->second.end(), params[i]);
            ASSERT_NE(line, found->second.end());
            // A following line counts as a span only if it starts with six spaces, so the next
            // --param line, which starts with two, or the block's end means no span.
            const bool spanFollows = line + 1 != found->second.end() && line[1].rfind("      ", 0) == 0;
            if (parameter.unit[0] != '\0')
            {
                ASSERT_TRUE(spanFollows) << "parameter " << i;
                EXPECT_EQ(line[1], span);
            }
            else
            {
                EXPECT_FALSE(spanFollows) << "parameter " << i;
            }
        }
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
