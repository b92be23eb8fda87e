#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// Presets and maps the plug-in saves: written through a temporary file of the writer's own, so that no file of
// the user's is taken for one, and the replaced file's mode stays.
namespace
{
KwHostRun runIn(const fs::path& dir, const std::string& args)
{
    return kwRunHost(dir / "..", args,
                     "cd " + kwQuoted(dir) + " && STEPWEAVE_SETTINGS=" + kwQuoted(dir / "settings") + " DISPLAY=");
}

unsigned modeOf(const fs::path& p)
{
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

struct Verb
{
    const char* name; // "preset" or "ccmap"
    const char* file;
};
const Verb kVerbs[] = {{"preset", "q.kwe"}, {"ccmap", "m.kwm"}};
} // namespace

// A file named as the old temporary name of the target (FILE.saving), given as the state to read, a link there
// to a precious file, or a folder there: each is left as it was, and the save is whole.
TEST(HostPresetSaves, NoFileBesideTheTargetIsTakenForItsTemporary)
{
    const fs::path dir = kwFreshScratch("host-preset-saves/beside");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out w.wav --state-out st.kwst").code, 0);
    const std::string state = kwSlurp(dir / "st.kwst");
    std::ofstream(dir / "precious.txt") << "precious";
    for (const Verb& v : kVerbs)
    {
        const std::string file = v.file;
        fs::copy_file(dir / "st.kwst", dir / (file + ".saving"));
        KwHostRun r = runIn(dir, std::string(v.name) + " save " + file + " --state-in " + file + ".saving");
        EXPECT_EQ(r.code, 0) << v.name << ": " << r.err;
        EXPECT_TRUE(kwSlurp(dir / (file + ".saving")) == state) << v.name;
        EXPECT_GT(fs::file_size(dir / file), 0u) << v.name;

        fs::remove(dir / (file + ".saving"));
        fs::create_symlink("precious.txt", dir / (file + ".saving"));
        r = runIn(dir, std::string(v.name) + " save " + file + " --state-in st.kwst");
        EXPECT_EQ(r.code, 0) << v.name << ": " << r.err;
        EXPECT_EQ(kwSlurp(dir / "precious.txt"), "precious") << v.name;
        EXPECT_TRUE(fs::is_symlink(dir / (file + ".saving"))) << v.name;

        fs::remove(dir / (file + ".saving"));
        fs::create_directories(dir / (file + ".saving"));
        r = runIn(dir, std::string(v.name) + " save " + file + " --state-in st.kwst");
        EXPECT_EQ(r.code, 0) << v.name << ": " << r.err;
    }
}

// A private preset or map stays private when saved again; a name at the file system's limit can be saved.
TEST(HostPresetSaves, AReplacedFileKeepsItsModeAndALongNameFits)
{
    const fs::path dir = kwFreshScratch("host-preset-saves/mode");
    for (const Verb& v : kVerbs)
    {
        ASSERT_EQ(runIn(dir, std::string(v.name) + " save " + v.file).code, 0) << v.name;
        ::chmod((dir / v.file).c_str(), 0600);
        const KwHostRun r = runIn(dir, std::string(v.name) + " save " + v.file);
        EXPECT_EQ(r.code, 0) << v.name << ": " << r.err;
        EXPECT_EQ(modeOf(dir / v.file), 0600u) << v.name;

        const std::string extension = fs::path(v.file).extension().string();
        const std::string longName = std::string(255 - extension.size(), 'n') + extension;
        const KwHostRun longer = runIn(dir, std::string(v.name) + " save " + longName);
        EXPECT_EQ(longer.code, 0) << v.name << ": " << longer.err;
        EXPECT_TRUE(fs::exists(dir / longName)) << v.name;
    }
}

} // namespace KW_TEST_FILE_ID
