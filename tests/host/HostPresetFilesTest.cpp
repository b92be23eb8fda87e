#include "plugin/KwFileKindWords.h"
#include "plugin/KwUniClient.h"
#include "tests/common/KwHostRunner.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// `preset` and `ccmap`: a section preset or a controller map between a file and a saved state, without a window.
namespace
{
namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
    return kwFreshScratch(fs::path("host-preset-files") / name);
}

std::vector<char> stateOf(KwUniClient& client)
{
    void* data = nullptr;
    const VstInt32 size = client.getChunk(&data, false);
    const auto* bytes = static_cast<const char*>(data);
    return size > 0 && bytes ? std::vector<char>(bytes, bytes + size) : std::vector<char>();
}

void writeFile(const fs::path& p, const std::vector<char>& bytes)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<KwUniClient> readState(const fs::path& p)
{
    std::string bytes = kwSlurp(p);
    if (bytes.size() <= 20)
        return nullptr;
    auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
    client->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()), false);
    return client;
}

// A run of the host in `dir`, its relative paths there.
KwHostRun runIn(const fs::path& dir, const std::string& args)
{
    return kwRunHost(dir, args, "cd " + kwQuoted(dir) + " &&");
}

KwFileKind kindOf(const fs::path& p)
{
    const std::string bytes = kwSlurp(p);
    return kwPluginFileKind(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
} // namespace

TEST(HostPresetFiles, EachVerbHasHelpAndRefusesBadArguments)
{
    const fs::path dir = scratch("usage");
    for (const char* args : {"preset --help", "ccmap --help"})
    {
        const KwHostRun r = kwRunHost(dir, args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("usage: stepweave-host"), std::string::npos) << args;
    }
    EXPECT_NE(kwRunHost(dir, "--help").out.find("ccmap"), std::string::npos);
    const struct
    {
        const char* args;
        const char* said;
    } bad[] = {
        {"preset", "load or save"},
        {"preset load", "no file"},
        {"preset load x.kwe", "--state-out"},
        {"preset save x.kwe --section 15", "--section"},
        {"ccmap save a.kwm b.kwm", "one file"},
        {"ccmap save a.kwm --section 1", "unknown option"},
    };
    for (const auto& b : bad)
    {
        const KwHostRun r = kwRunHost(dir, b.args);
        EXPECT_EQ(r.code, 2) << b.args;
        EXPECT_NE(r.err.find(b.said), std::string::npos) << b.args << ": " << r.err;
    }
}

// A state's program saved as a preset file and loaded into a new instance's state gives the program back; the
// same for a lane's section and for the controller map. A file that is no preset of ours is refused with the
// editor's message and no state is written.
TEST(HostPresetFiles, PresetsAndMapsTravelBetweenFilesAndStates)
{
    const fs::path dir = scratch("travel");
    auto source = std::make_unique<KwUniClient>(nullptr, 0, 0);
    source->presetFiles().sectionPresetName[0] = "ignored";
    source->ccMap().slots[7].push_back(CcAssignment{3, 0});
    source->ccMap().slots[64].push_back(CcAssignment{12, -2});
    writeFile(dir / "source.state", stateOf(*source));

    KwHostRun r = kwRunHost(dir, "preset save " + kwQuoted(dir / "Big Room.kwe") + " --state-in " +
                                     kwQuoted(dir / "source.state"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string preset = kwSlurp(dir / "Big Room.kwe");
    ASSERT_GT(preset.size(), 24u);
    uint32_t header[5];
    std::memcpy(header, preset.data(), sizeof header);
    EXPECT_EQ(header[1], 9u);
    EXPECT_TRUE(header[4] == 26101977u || header[4] == 26101978u) << header[4];

    r = kwRunHost(dir,
                  "preset load " + kwQuoted(dir / "Big Room.kwe") + " --state-out " + kwQuoted(dir / "loaded.state"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto loaded = readState(dir / "loaded.state");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->presetFiles().sectionPresetName[0], "Big Room");

    r = kwRunHost(dir, "preset save " + kwQuoted(dir / "lane.kcs") + " --section 8 --state-in " +
                           kwQuoted(dir / "source.state"));
    EXPECT_EQ(r.code, 0) << r.err;
    r = kwRunHost(dir, "preset load " + kwQuoted(dir / "lane.kcs") + " --section 8 --state-out " +
                           kwQuoted(dir / "lane.state"));
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_NE(readState(dir / "lane.state"), nullptr);
    EXPECT_EQ(readState(dir / "lane.state")->presetFiles().sectionPresetName[8], "lane");

    r = kwRunHost(dir, "ccmap save " + kwQuoted(dir / "map.kwm") + " --state-in " + kwQuoted(dir / "source.state"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(kwSlurp(dir / "map.kwm").size(), (135u + 4u) * 4u) << "two assignments of two words each";
    r = kwRunHost(dir, "ccmap load " + kwQuoted(dir / "map.kwm") + " --state-out " + kwQuoted(dir / "mapped.state"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto mapped = readState(dir / "mapped.state");
    ASSERT_NE(mapped, nullptr);
    ASSERT_EQ(mapped->ccMap().slots[7].size(), 1u);
    EXPECT_EQ(mapped->ccMap().slots[7][0].tag, 3);
    ASSERT_EQ(mapped->ccMap().slots[64].size(), 1u);
    EXPECT_EQ(mapped->ccMap().slots[64][0].sub, -2);

    // Bytes of no kind (a text file is named as one).
    std::ofstream(dir / "junk.kwm") << std::string(64, '\x01');
    for (const std::string verb : {"preset", "ccmap"})
    {
        r = kwRunHost(dir,
                      verb + " load " + kwQuoted(dir / "junk.kwm") + " --state-out " + kwQuoted(dir / "junk.state"));
        EXPECT_EQ(r.code, 1) << verb;
        EXPECT_NE(r.err.find("This is no valid Stepweave format!"), std::string::npos) << verb << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "junk.state")) << verb;
    }
}

// The extension names the section: without --section a lane's file goes to its lane, a .kxl file (Loop and X-Loop
// share it) needs --section, and an extension of another section than --section N is refused. A Delay preset
// loaded into the Reverb section, whatever its name, is refused as what it is and nothing is written.
TEST(HostPresetFiles, TheExtensionSaysTheSection)
{
    const fs::path dir = scratch("extensions");
    auto source = std::make_unique<KwUniClient>(nullptr, 0, 0);
    writeFile(dir / "source.state", stateOf(*source));
    const std::string from = " --state-in " + kwQuoted(dir / "source.state");

    KwHostRun r = kwRunHost(dir, "preset save " + kwQuoted(dir / "echo.kdl") + from);
    ASSERT_EQ(r.code, 0) << r.err;
    r = kwRunHost(dir, "preset load " + kwQuoted(dir / "echo.kdl") + " --state-out " + kwQuoted(dir / "echo.state"));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_NE(readState(dir / "echo.state"), nullptr);
    EXPECT_EQ(readState(dir / "echo.state")->presetFiles().sectionPresetName[12], "echo");
    for (const char* section : {"1", "14"})
    {
        const fs::path file = dir / (std::string("loop") + section + ".KXL");
        r = kwRunHost(dir, "preset save " + kwQuoted(file) + " --section " + section + from);
        EXPECT_EQ(r.code, 0) << section << ": " << r.err;
    }

    const struct
    {
        std::string args;
        std::string said;
    } usage[] = {
        {"preset save " + kwQuoted(dir / "x.kxl") + from,
         (dir / "x.kxl").string() + ": .kxl files are Loop or X-Loop presets: say --section 1 (Loop) or --section 14 "
                                    "(X-Loop)"},
        {"preset load " + kwQuoted(dir / "echo.kdl") + " --section 13 --state-out " + kwQuoted(dir / "t.state"),
         (dir / "echo.kdl").string() +
             ": .kdl is the extension of Delay presets (--section 12), not of section 13 (Reverb, .krb)"},
        {"preset save " + kwQuoted(dir / "delay.kwe") + " --section 12" + from,
         (dir / "delay.kwe").string() +
             ": .kwe is the extension of whole-program presets (--section 0), not of section 12 (Delay, .kdl)"},
        {"preset save " + kwQuoted(dir / "hall.kxl") + " --section 13" + from,
         (dir / "hall.kxl").string() +
             ": .kxl is the extension of Loop and X-Loop presets (--section 1 or 14), not of section 13 (Reverb, "
             ".krb)"},
    };
    for (const auto& u : usage)
    {
        r = kwRunHost(dir, u.args);
        EXPECT_EQ(r.code, 2) << u.args;
        EXPECT_EQ(r.err, "stepweave-host: " + u.said + "\n") << u.args;
    }
    EXPECT_FALSE(fs::exists(dir / "x.kxl"));
    EXPECT_FALSE(fs::exists(dir / "delay.kwe"));

    // Files of one section under a name of no section, or the other .kxl section.
    fs::copy_file(dir / "echo.kdl", dir / "echo.preset");
    const struct
    {
        fs::path file;
        const char* section;
        std::string reason;
    } refused[] = {
        {dir / "echo.preset", "13",
         "this is a Delay section preset, not a Reverb section preset (a .kdl file, for preset load --section 12)"},
        {dir / "echo.preset", nullptr,
         "this is a Delay section preset, not a program or saved state (a .kdl file, for preset load --section 12)"},
        {dir / "loop1.KXL", "14",
         "this is a Loop section preset, not an X-Loop section preset (a .kxl file, for preset load --section 1)"},
        {dir / "source.state", "13",
         "this is a program or saved state, not a Reverb section preset (--program, --state-in and preset load take "
         "it)"},
    };
    for (const auto& f : refused)
    {
        const std::string section = f.section ? std::string(" --section ") + f.section : std::string();
        r = kwRunHost(dir, "preset load " + kwQuoted(f.file) + section + " --state-out " + kwQuoted(dir / "t.state"));
        EXPECT_EQ(r.code, 1) << f.file << section;
        EXPECT_EQ(r.err, "stepweave-host: " + f.file.string() + ": the plug-in refused this preset: " + f.reason + "\n")
            << f.file << section;
        EXPECT_FALSE(fs::exists(dir / "t.state")) << f.file << section;
    }
}

// Every --state-out writes a state that the kind check knows as one, and replaces any state of ours: its own of a
// run before, another verb's, and one of an instance that never played as the version before wrote it (without the
// play state, so that it cannot be told from a program file: a program at --state-out is replaced too).
TEST(HostPresetFiles, EveryStateOutReplacesAnyStateOfOurs)
{
    const fs::path dir = scratch("state-outs");
    ASSERT_EQ(runIn(dir, "render --seconds 0.05 --out x.wav --state-out played.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save echo.kdl --state-in played.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "ccmap save map.kwm --state-in played.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save program.kwe --state-in played.kwst").code, 0);
    const fs::path older = fs::path(KW_FIXTURE_DIR) / "state-unplayed-older-version.kwst";
    ASSERT_EQ(kindOf(older).id, KwFileKindId::wholeProgram);
    ASSERT_FALSE(kindOf(older).playState);

    const char* verbs[] = {
        "preset load echo.kdl",
        "ccmap load map.kwm",
        "preset load program.kwe",
        "render --seconds 0.05 --out x.wav",
    };
    for (const char* verb : verbs)
    {
        const struct
        {
            const char* what;
            fs::path from; // copied to the output first; empty: the output of the run before
        } targets[] = {{"a new file", {}},
                       {"its own state", {}},
                       {"the older version's state", older},
                       {"a program", dir / "program.kwe"}};
        fs::remove(dir / "out.kwst");
        for (const auto& t : targets)
        {
            if (!t.from.empty())
                fs::copy_file(t.from, dir / "out.kwst", fs::copy_options::overwrite_existing);
            const KwHostRun r = runIn(dir, std::string(verb) + " --state-out out.kwst");
            EXPECT_EQ(r.code, 0) << verb << " over " << t.what << ": " << r.err;
            const KwFileKind kind = kindOf(dir / "out.kwst");
            EXPECT_TRUE(kind.id == KwFileKindId::wholeProgram && kind.playState) << verb << " over " << t.what;
        }
    }
}

// preset save refuses only what is told for sure as another kind: a saved state that carries the play state, a lane's
// preset at a program's output and the other way round, another lane's preset; a state without the play state may
// be a program and is replaced.
TEST(HostPresetFiles, PresetSaveRefusesOnlyWhatIsSurelyAnotherKind)
{
    const fs::path dir = scratch("save-kinds");
    ASSERT_EQ(runIn(dir, "preset load " + kwQuoted(fs::path(KW_FIXTURE_DIR) / "state-unplayed-older-version.kwst") +
                             " --state-out state.kwst")
                  .code,
              0);
    ASSERT_EQ(runIn(dir, "preset save echo.kdl --state-in state.kwst").code, 0);
    ASSERT_EQ(runIn(dir, "preset save loop.kxl --section 14 --state-in state.kwst").code, 0);
    fs::copy_file(dir / "echo.kdl", dir / "echo.kwe");
    fs::copy_file(dir / "loop.kxl", dir / "xloop.kdl");
    fs::copy_file(dir / "state.kwst", dir / "state.kdl");
    fs::copy_file(dir / "state.kwst", dir / "from.kwst");
    fs::copy_file(fs::path(KW_FIXTURE_DIR) / "state-unplayed-older-version.kwst", dir / "older.kwe");
    const struct
    {
        std::string args;
        std::string said; // empty: replaced
    } cases[] = {
        {"preset save state.kwst --section 0", "state.kwst is a saved state; preset save writes a program"},
        {"preset save echo.kwe", "echo.kwe is a Delay section preset; preset save writes a program"},
        {"preset save xloop.kdl", "xloop.kdl is an X-Loop section preset; preset save writes a Delay section preset"},
        {"preset save loop.kxl --section 1", "loop.kxl is an X-Loop section preset; preset save writes a Loop section "
                                             "preset"},
        {"preset save state.kdl", "state.kdl is a saved state; preset save writes a Delay section preset"},
        {"preset save older.kwe", ""},
        {"preset save echo.kdl", ""},
        {"preset save loop.kxl --section 14", ""},
    };
    for (const auto& c : cases)
    {
        const std::string file = c.args.substr(12, c.args.find(' ', 12) - 12);
        const std::string before = kwSlurp(dir / file);
        const KwHostRun r = runIn(dir, c.args + " --state-in from.kwst");
        if (c.said.empty())
        {
            EXPECT_EQ(r.code, 0) << c.args << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + c.said + ": name another file\n") << c.args;
        EXPECT_TRUE(kwSlurp(dir / file) == before) << c.args;
    }
}

} // namespace KW_TEST_FILE_ID
