#include "plugin/KwParamTable.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwWavFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// The built stepweave-host as a new user meets it: parameters by name, renders that compare with cmp, the first
// block, inputs shorter than --seconds, and one clear line for each failure.
namespace
{
fs::path scratch()
{
    return kwScratch("host-params");
}

// prefix goes before the program: environment settings.
KwHostRun run(const std::string& args, const std::string& prefix = "")
{
    return kwRunHost(scratch(), args, prefix);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
} // namespace

// Every host parameter, in index order, named as the parameter table names it; switches shown as such.
TEST(HostParams, ListsEveryHostParameterByTheTable)
{
    const KwHostRun r = run("params");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    int listed = 0;
    for (const std::string& line : lines(r.out))
    {
        std::istringstream fields(line);
        int index = -1;
        std::string name, range;
        if (line.find(" host parameters; ") != std::string::npos || !(fields >> index >> name >> range))
            continue; // the heading and the closing line
        ASSERT_EQ(index, listed) << line;
        const int at = findParamDef(index);
        ASSERT_GE(at, 0) << index;
        EXPECT_EQ(name, kParamDefs[at].name) << line;
        EXPECT_EQ(range, "0..1") << line;
        const bool isSwitch = kParamDefs[at].kind == KwParamKind::Switch;
        EXPECT_EQ(line.find("switch: Off below 0.5, On from 0.5") != std::string::npos, isSwitch) << line;
        EXPECT_EQ(line.find("percent") != std::string::npos, !isSwitch) << line;
        ++listed;
    }
    EXPECT_EQ(listed, kHostParamCount);
    EXPECT_NE(r.out.find("    1  masterlevel         0..1   0.50475   50.48%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  111  Bypass_Filter       0..1   1         On"), std::string::npos) << r.out;
}

// --set by name reaches the same parameter as by index: the renders are the same bytes, and not those of a
// render without it.
TEST(HostParams, SetByNameRendersAsSetByIndex)
{
    const struct
    {
        const char* byName;
        const char* byIndex;
        bool asPlain; // the value a new instance holds anyway
    } cases[] = {
        {"Bypass_Filter=1", "111=1", true},
        {"Bypass_Filter=On", "111=1", true}, // the words params shows for a switch
        {"bypass_filter=off", "111=0", true},
        {"masterlevel=0.3", "1=0.3", false},
        {"MasterLevel=0.7", "1=0.7", false}, // a name that differs only in case
    };
    const fs::path plain = scratch() / "plain.wav";
    ASSERT_EQ(run("render --seconds 0.3 --out " + kwQuoted(plain)).code, 0);
    for (const auto& c : cases)
    {
        const fs::path named = scratch() / "named.wav";
        const fs::path numbered = scratch() / "numbered.wav";
        const KwHostRun a = run(std::string("render --seconds 0.3 --set ") + c.byName + " --out " + kwQuoted(named));
        const KwHostRun b =
            run(std::string("render --seconds 0.3 --set ") + c.byIndex + " --out " + kwQuoted(numbered));
        ASSERT_EQ(a.code, 0) << c.byName << ": " << a.err;
        ASSERT_EQ(b.code, 0) << c.byIndex << ": " << b.err;
        EXPECT_EQ(kwSlurp(named), kwSlurp(numbered)) << c.byName;
        EXPECT_EQ(kwSlurp(named) == kwSlurp(plain), c.asPlain) << c.byName;
    }
}

// Each record with its name and host (or engine) index and lane; objects say what they hold. A file that is no
// state is called what it is before any header.
TEST(HostParams, StateShowNamesRecordsAndRefusesOtherFiles)
{
    const fs::path state = scratch() / "named.kwst";
    const KwHostRun saved =
        run("render --seconds 0.05 --out " + kwQuoted(scratch() / "named.wav") + " --state-out " + kwQuoted(state));
    ASSERT_EQ(saved.code, 0) << saved.err;
    const KwHostRun r = run("state show " + kwQuoted(state));
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line :
         {"record 3 \"ReverbRoom\", host index 67, lane Reverb: 0.7198", "record 216 \"masterlevel\", host index 1: ",
          "record 8 \"ReverbRelease\", engine index 117 (not a host parameter), lane Reverb: ",
          "record 221 \"PatternKeys\", host index 0, pattern choice: object, ",
          "record 164 \"stop\", engine index 516 (not a host parameter), lane Vinyl, lane "
          "container: object, ",
          "record 232 \"xloop\", engine index 549 (not a host parameter), lane X-Loop, knob table "
          "A: object, ",
          "record 240 \"StretchSnap\", engine index 395 (not a host parameter), section Stretch: "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;

    const fs::path wav = scratch() / "a.wav";
    kwWriteFloatWav(wav, 2, 44100, std::vector<float>(400, 0.25f));
    std::string unknown;
    for (uint32_t w : {6u, 9u, 0u, 0u, 12345u, 0u})
        kwPut32(unknown, w);
    const fs::path other = scratch() / "unknown.bin";
    std::ofstream(other, std::ios::binary | std::ios::trunc) << unknown;
    const struct
    {
        fs::path file;
        const char* message;
    } refused[] = {
        {wav, "the plug-in refused this state: this is a WAV audio file, not a program or saved state"},
        {other, "the plug-in refused this state: not a program or saved state: its magic word is 12345, not one of "
                "26101977..26101978 or 26453980..26453981"},
    };
    for (const auto& c : refused)
    {
        const KwHostRun shown = run("state show " + kwQuoted(c.file));
        EXPECT_EQ(shown.code, 1) << c.file;
        EXPECT_TRUE(shown.out.empty()) << shown.out;
        EXPECT_EQ(shown.err, "stepweave-host: " + c.file.string() + ": " + c.message + "\n");
    }
}

// Two renders of the same input, program and options are the same bytes: no PEAK chunk carries the time of
// writing.
TEST(HostRender, RendersAreTheSameBytes)
{
    const fs::path first = scratch() / "first.wav";
    const fs::path second = scratch() / "second.wav";
    ASSERT_EQ(run("render --seconds 0.2 --out " + kwQuoted(first)).code, 0);
    ASSERT_EQ(run("render --seconds 0.2 --out " + kwQuoted(second)).code, 0);
    EXPECT_EQ(kwSlurp(first), kwSlurp(second));
    KwWavInfo riff;
    kwReadWav(first, &riff);
    EXPECT_EQ(std::count(riff.chunks.begin(), riff.chunks.end(), "PEAK"), 0);
    EXPECT_EQ(std::count(riff.chunks.begin(), riff.chunks.end(), "data"), 1);
}

// The output fades in over the same few milliseconds whatever the block size: from then on every block size
// gives the same samples (a fade over the whole first block left 1.5 s of near silence at 65536 frames).
TEST(HostRender, EveryBlockSizeGivesTheSameOutputAfterTheFadeIn)
{
    const size_t kAfter = 2 * 441; // 10 ms of stereo frames
    std::vector<float> reference;
    for (const char* block : {"512", "64", "4096", "65536"})
    {
        const fs::path out = scratch() / (std::string("block") + block + ".wav");
        const KwHostRun r = run(std::string("render --seconds 2 --block ") + block + " --out " + kwQuoted(out));
        ASSERT_EQ(r.code, 0) << block << ": " << r.err;
        const std::vector<float> samples = kwWavSamples(out);
        ASSERT_EQ(samples.size(), 2u * 88200u) << block;
        if (reference.empty())
        {
            reference = samples;
            continue;
        }
        size_t first = samples.size();
        for (size_t i = kAfter; i < samples.size() && first == samples.size(); ++i)
            if (samples[i] != reference[i])
                first = i;
        EXPECT_EQ(first, samples.size()) << "block " << block << " differs from block 512 at sample " << first;
    }
    // The loop is heard within the first quarter second.
    float peak = 0.0f;
    for (size_t i = 0; i < 2 * 11025; ++i)
        peak = std::fmax(peak, std::fabs(reference[i]));
    EXPECT_GT(peak, 0.1f);
}

// --seconds past the input's end goes on with silence in: the input part is as a render of the input alone, and
// the rest follows at the asked length.
TEST(HostRender, SecondsPastTheInputRenderOnWithSilence)
{
    std::vector<float> noise;
    uint32_t state = 11;
    for (int i = 0; i < 2 * 4410; ++i)
    {
        state = state * 1664525u + 1013904223u;
        noise.push_back(static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    const fs::path in = scratch() / "short-in.wav";
    kwWriteFloatWav(in, 2, 44100, noise);
    const fs::path whole = scratch() / "input-only.wav";
    const fs::path longer = scratch() / "longer.wav";
    ASSERT_EQ(run("render --in " + kwQuoted(in) + " --out " + kwQuoted(whole)).code, 0);
    const KwHostRun r = run("render --in " + kwQuoted(in) + " --seconds 0.5 --out " + kwQuoted(longer));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<float> a = kwWavSamples(whole);
    const std::vector<float> b = kwWavSamples(longer);
    ASSERT_EQ(a.size(), 2u * 4410u);
    ASSERT_EQ(b.size(), 2u * 22050u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
    for (float v : b)
        ASSERT_TRUE(std::isfinite(v));
}

// One line of ours for each failure, naming the reason.
TEST(HostMessages, EachFailureIsOneLineNamingItsReason)
{
    const fs::path folder = scratch() / "settings-folder";
    fs::create_directories(folder);
    const fs::path plainFile = scratch() / "plain-file";
    std::ofstream(plainFile) << "x";
    const fs::path text = scratch() / "text.wav";
    std::ofstream(text) << "hello, not audio\n";
    const std::string out = " --out " + kwQuoted(scratch() / "never.wav");
    const std::string missing = (scratch() / "no" / "such").string();
    const struct
    {
        std::string args;
        std::string prefix;
        int code;
        std::string message;
    } cases[] = {
        {"", "", 2,
         "no verb given: render, params, state, validate, effect, snapshot, edit, preset or ccmap (try --help)"},
        {"render --seconds 0.05 --out '" + missing + "/x.wav'", "", 1,
         "cannot write " + missing + "/x.wav: the folder " + missing + " does not exist"},
        {"render --seconds 0.05 --state-out '" + missing + "/s.kwst'" + out, "", 1,
         "cannot write " + missing + "/s.kwst: the folder " + missing + " does not exist"},
        {"render --in " + kwQuoted(text) + out, "", 1,
         "cannot read " + text.string() +
             ": not an audio file this host reads (WAV, AIFF, FLAC, Ogg, MP3 and the other formats of libsndfile)"},
        {"render --seconds 0.05 --set NoSuchName=1" + out, "", 2,
         "--set: no host parameter is named NoSuchName (stepweave-host params lists them)"},
        {"render --seconds 0.05 --set =1" + out, "", 2,
         "--set takes INDEX=VALUE or NAME=VALUE with INDEX 0..116 and VALUE 0..1, or On or Off for a switch "
         "(stepweave-host params lists them)"},
        {"render --seconds 0.05 --set Bypass_Filter=2" + out, "", 2,
         "--set Bypass_Filter=2: 2 is out of range: a host parameter takes a value from 0 to 1 (On or Off for a "
         "switch)"},
        {"render --seconds 0.05 --set 1=-0.5" + out, "", 2,
         "--set 1=-0.5: -0.5 is out of range: a host parameter takes a value from 0 to 1 (On or Off for a switch)"},
        {"render --seconds 0.05 --set masterlevel=On" + out, "", 2,
         "--set masterlevel=On: host parameter 1 is no switch; give it a value from 0 to 1"},
        {"effect KwDelay --sine 22050" + out, "", 2,
         "--sine takes a frequency below half the sample rate (22050 Hz at 44100 Hz)"},
        {"effect KwDelay --sine 30000 --rate 48000" + out, "", 2,
         "--sine takes a frequency below half the sample rate (24000 Hz at 48000 Hz)"},
        {"render --seconds 0.05" + out, "STEPWEAVE_SETTINGS=" + kwQuoted(folder), 1,
         "the settings file $STEPWEAVE_SETTINGS, " + folder.string() +
             ", is a folder; name a file (it is made on first use)"},
        {"params", "STEPWEAVE_SETTINGS=" + kwQuoted(plainFile / "settings"), 1,
         "the settings file $STEPWEAVE_SETTINGS, " + (plainFile / "settings").string() +
             ", cannot be made: " + plainFile.string() + " is not a folder"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = run(c.args, c.prefix);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + c.message + "\n") << c.args;
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
}

// The plug-in's own message about a file it cannot read reaches the console in the host's one line, without the
// tab that lays it out in a box.
TEST(HostMessages, ThePluginsMessagesAreOneCleanLine)
{
    std::string bytes;
    for (uint32_t w : {6u, 9u, 0u, 0u, 12345u, 0u})
        kwPut32(bytes, w);
    const fs::path program = scratch() / "not-a-program.kwe";
    std::ofstream(program, std::ios::binary | std::ios::trunc) << bytes;
    const KwHostRun r = run("render --seconds 0.05 --program " + kwQuoted(program) + " --out " +
                            kwQuoted(scratch() / "never-program.wav"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
    EXPECT_EQ(r.err,
              "stepweave-host: " + program.string() +
                  ": the plug-in refused this program: This is no valid Stepweave format!; nothing was rendered\n");
}

// A program loaded from a file goes by the file's name (what the editor's program display shows), as when the
// plug-in loads it from its own menu; the file itself says "default".
TEST(HostParams, AProgramGoesByItsFilesName)
{
    const fs::path first = scratch() / "first.kwst";
    ASSERT_EQ(
        run("render --seconds 0.05 --out " + kwQuoted(scratch() / "p.wav") + " --state-out " + kwQuoted(first)).code,
        0);
    const fs::path program = scratch() / "Night Drive.kwe";
    fs::copy_file(first, program, fs::copy_options::overwrite_existing);
    ASSERT_NE(run("state show " + kwQuoted(program)).out.find("section names: \"default\""), std::string::npos);
    const fs::path after = scratch() / "after.kwst";
    const KwHostRun r = run("render --seconds 0.05 --program " + kwQuoted(program) + " --out " +
                            kwQuoted(scratch() / "p.wav") + " --state-out " + kwQuoted(after));
    ASSERT_EQ(r.code, 0) << r.err;
    const KwHostRun shown = run("state show " + kwQuoted(after));
    EXPECT_NE(shown.out.find("section names: \"Night Drive\" \"default\""), std::string::npos) << shown.out;
}

} // namespace KW_TEST_FILE_ID
