#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/KwHostRunner.h"
#include "tests/common/KwSndfileFixtures.h"
#include "tests/common/KwTestFile.h"
#include "tests/common/KwWavFiles.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// A refused file gets one line: the file, what it is, and the first reason the reader found.
namespace
{
fs::path scratch()
{
    return kwScratch("host-refusal");
}

KwHostRun run(const std::string& args)
{
    return kwRunHost(scratch(), args);
}

fs::path fixture(const char* name)
{
    return fs::path(KW_FIXTURE_DIR) / name;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

std::vector<uint8_t> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void setWord(std::vector<uint8_t>& bytes, std::size_t word, int32_t value)
{
    std::memcpy(bytes.data() + word * 4, &value, 4);
}

std::string kwRefusal(const fs::path& file, const char* what, const std::string& reason)
{
    return file.string() + ": the plug-in refused this " + what + ": " + reason;
}

struct RefusedFile
{
    const char* name;
    fs::path file;
    const char* reason; // the line ends with it (before "; nothing was rendered" for a render)
};

// A whole program saved by the host's own preset verb, the base of the damaged copies.
fs::path savedProgram()
{
    const fs::path program = scratch() / "saved.kwe";
    if (!fs::exists(program))
    {
        EXPECT_EQ(run("preset save " + kwQuoted(program)).code, 0);
    }
    return program;
}

// The saved program with a record of no words before its first record (ReverbRoom again, at word 9), its length
// word counting the two words more: the walk reads on past it unless it is refused.
fs::path zeroWordRecord()
{
    std::vector<uint8_t> bytes = readBytes(savedProgram());
    int32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    setWord(bytes, 0, length + 2);
    const uint8_t record[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + 9 * 4, record, record + 8);
    const fs::path file = scratch() / "zero-words.kwst";
    writeBytes(file, bytes);
    return file;
}

std::vector<RefusedFile> refusedStates()
{
    std::vector<uint8_t> program = readBytes(savedProgram());
    std::vector<RefusedFile> files = {
        {"cut to 28 bytes", fixture("state-short-28-bytes.kwst"), "the data ends early, before the records"},
        {"cut to 20 bytes", fixture("state-short-20-bytes.kwst"), "the data ends early, before the records"},
        {"a NaN record", fixture("state-filtermix-nan.kwst"), "record 200 \"FilterMix\" holds NaN"},
    };
    std::vector<uint8_t> family = program;
    setWord(family, 6, 7);
    writeBytes(scratch() / "family7.kwst", family);
    files.push_back({"another family", scratch() / "family7.kwst", "wrong plugin version"});
    std::vector<uint8_t> infinite = program;
    // The first record after the marker, ReverbRoom: its number at word 9, its size at 10, its value at 11.
    const float inf = 1e30f * 1e30f;
    std::memcpy(infinite.data() + 11 * 4, &inf, 4);
    writeBytes(scratch() / "infinite.kwst", infinite);
    files.push_back({"an infinite record", scratch() / "infinite.kwst", "record 3 \"ReverbRoom\" holds +infinity"});
    files.push_back({"a record of no words", zeroWordRecord(), "record 3 \"ReverbRoom\" claims 0 words"});
    return files;
}

constexpr int kToneRate = 44100;

// Stereo at 44100 Hz in a format libsndfile writes: a rising tone, so that no two stretches are alike.
bool writeTone(const fs::path& p, int format, int frames)
{
    std::vector<float> s(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kToneRate;
        s[static_cast<std::size_t>(i) * 2] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * (200.0 + 300.0 * t) * t));
        s[static_cast<std::size_t>(i) * 2 + 1] = s[static_cast<std::size_t>(i) * 2] * 0.5f;
    }
    return kwWriteWithSndfile(p.string(), format, 2, kToneRate, s);
}

// The frames of a WAV the host wrote; 0 for no WAV.
uint64_t wavFrameCount(const fs::path& p)
{
    KwWavInfo w;
    return kwReadWav(p, &w) && w.channels > 0 ? w.samples.size() / static_cast<std::size_t>(w.channels) : 0;
}

// The first `keep` bytes of a file, as another file.
void writeCut(const fs::path& from, const fs::path& to, std::size_t keep)
{
    const std::vector<uint8_t> bytes = readBytes(from);
    writeBytes(to, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
}

} // namespace

// render and snapshot: the plug-in's reason in the host's one line; a chunk cut short is not called another
// product's or format's, and a record at fault is named.
TEST(HostRefusal, RenderSaysOnceWhyTheStateIsRefused)
{
    const fs::path out = scratch() / "refused.wav";
    for (const RefusedFile& f : refusedStates())
    {
        const KwHostRun r = run("render --seconds 0.02 --state-in " + kwQuoted(f.file) + " --out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1) << f.name;
        const std::string expected = "stepweave-host: " + f.file.string() + ": the plug-in refused this state: ";
        std::vector<std::string> said;
        for (const std::string& line : lines(r.err))
            if (line.rfind("stepweave-host: ", 0) == 0)
                said.push_back(line);
        ASSERT_EQ(said.size(), 1u) << f.name << ": " << r.err;
        EXPECT_EQ(said[0].rfind(expected, 0), 0u) << f.name << ": " << said[0];
        EXPECT_NE(said[0].find(std::string(f.reason) + "; nothing was rendered"), std::string::npos)
            << f.name << ": " << said[0];
        // What the plug-in itself says of the refusal is in that line, not a line of its own.
        EXPECT_EQ(lines(r.err).size(), 1u) << f.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << f.name;
    }
    const fs::path family = scratch() / "family7.kwst";
    const KwHostRun snapshot =
        run("snapshot --state-in " + kwQuoted(family) + " --out " + kwQuoted(scratch() / "refused.png"));
    EXPECT_EQ(snapshot.code, 1);
    EXPECT_EQ(snapshot.err,
              "stepweave-host: " + family.string() + ": the plug-in refused this state: wrong plugin version\n");
}

// state show walks the whole file first: a refused file prints nothing of itself, only its one line, and a value
// record that holds no number is refused by name, as render refuses it.
TEST(HostRefusal, StateShowChecksTheWholeFileBeforePrinting)
{
    const struct
    {
        const char* name;
        fs::path file;
        const char* reason;
    } cases[] = {
        {"cut to 28 bytes", fixture("state-short-28-bytes.kwst"),
         "the plug-in refused this state: malformed: the data ends early"},
        {"cut to 20 bytes", fixture("state-short-20-bytes.kwst"),
         "the plug-in refused this state: malformed: the data ends early"},
        {"a NaN record", fixture("state-filtermix-nan.kwst"),
         "the plug-in refused this state: malformed: record 200 \"FilterMix\", host index 49, lane Filter, holds NaN"},
        {"a record of no words", zeroWordRecord(),
         "the plug-in refused this state: malformed: record 3 claims 0 words"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = run("state show " + kwQuoted(c.file));
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, "stepweave-host: " + c.file.string() + ": " + c.reason + "\n") << c.name;
    }
    const fs::path map = scratch() / "shown.kwm";
    ASSERT_EQ(run("ccmap save " + kwQuoted(map)).code, 0);
    const KwHostRun mapShown = run("state show " + kwQuoted(map));
    EXPECT_EQ(mapShown.code, 1);
    EXPECT_EQ(mapShown.err,
              "stepweave-host: " + map.string() +
                  ": the plug-in refused this state: this is a MIDI controller map, not a program or saved state "
                  "(ccmap load takes it)\n");
    // A file of bytes that are no whole number of words is refused in the same one-line form as render refuses it.
    std::vector<uint8_t> odd = readBytes(savedProgram());
    odd.resize(1002);
    const fs::path oddFile = scratch() / "odd.kwst";
    writeBytes(oddFile, odd);
    const KwHostRun oddShown = run("state show " + kwQuoted(oddFile));
    EXPECT_EQ(oddShown.code, 1);
    EXPECT_EQ(oddShown.err, "stepweave-host: " + oddFile.string() +
                                ": the plug-in refused this state: its 1002 bytes are not a whole number of words\n");
    const KwHostRun good = run("state show " + kwQuoted(savedProgram()));
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.out.rfind("header: ", 0), 0u);
    // A lane's preset is a chunk of this format too: shown, its records named with their lane.
    const fs::path lane = scratch() / "shown.kdl";
    ASSERT_EQ(run("preset save " + kwQuoted(lane)).code, 0);
    const KwHostRun laneShown = run("state show " + kwQuoted(lane));
    EXPECT_EQ(laneShown.code, 0) << laneShown.err;
    EXPECT_EQ(laneShown.out.rfind("header: ", 0), 0u);
    EXPECT_NE(laneShown.out.find("lane Delay"), std::string::npos) << laneShown.out;
}

// preset and ccmap loads: one line with the reason, a file of the other kind named as what it is.
TEST(HostRefusal, PresetAndCcMapLoadsSayWhyTheFileIsRefused)
{
    const fs::path map = scratch() / "map.kwm";
    ASSERT_EQ(run("ccmap save " + kwQuoted(map)).code, 0);
    std::vector<uint8_t> program = readBytes(savedProgram());
    program.resize(100);
    writeBytes(scratch() / "cut.kwe", program);
    // A map cut by its last byte, and one whose first controller promises more assignments than the data holds.
    std::vector<uint8_t> mapBytes = readBytes(map);
    ASSERT_EQ(mapBytes.size(), 135u * 4);
    writeBytes(scratch() / "cut.kwm", std::vector<uint8_t>(mapBytes.begin(), mapBytes.end() - 1));
    mapBytes[7 * 4] = 200;
    writeBytes(scratch() / "damaged.kwm", mapBytes);
    const fs::path out = scratch() / "loaded.kwst";
    const struct
    {
        const char* verb;
        fs::path file;
        const char* what;
        const char* reason;
    } cases[] = {
        {"preset", map, "preset", "this is a MIDI controller map, not a program or saved state (ccmap load takes it)"},
        {"ccmap", savedProgram(), "CC map",
         "this is a program or saved state, not a MIDI controller map (--program, --state-in and preset load take it)"},
        {"preset", scratch() / "cut.kwe", "preset", "the data ends early"},
        {"ccmap", scratch() / "cut.kwm", "CC map",
         "the CC map is cut short: its header gives 135 words, the file holds 539 bytes\n"},
        {"ccmap", scratch() / "damaged.kwm", "CC map",
         "the CC map is damaged: a controller's count of assignments runs past the end of its data\n"},
        {"preset", fixture("state-filtermix-nan.kwst"), "preset", "record 200 \"FilterMix\" holds NaN"},
    };
    for (const auto& c : cases)
    {
        fs::remove(out);
        const KwHostRun r = run(std::string(c.verb) + " load " + kwQuoted(c.file) + " --state-out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1) << c.file;
        const std::string start =
            "stepweave-host: " + c.file.string() + ": the plug-in refused this " + c.what + ": " + c.reason;
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.file;
    }
    const KwHostRun state = run("preset load " + kwQuoted(savedProgram()) + " --state-in " +
                                kwQuoted(fixture("state-short-20-bytes.kwst")) + " --state-out " + kwQuoted(out));
    EXPECT_EQ(state.code, 1);
    EXPECT_EQ(state.err, "stepweave-host: " + fixture("state-short-20-bytes.kwst").string() +
                             ": the plug-in refused this state: the data ends early, before the records\n");
}

// Every verb that reads a program or state refuses a file of another kind as what it is, in the one refusal line,
// before the module is loaded: a controller map, a lane's preset, an audio file, a size of no whole words.
TEST(HostRefusal, FilesOfAnotherKindAreRefusedAsWhatTheyAre)
{
    const fs::path map = scratch() / "kinds.kwm";
    ASSERT_EQ(run("ccmap save " + kwQuoted(map)).code, 0);
    const fs::path delay = scratch() / "kinds.kdl";
    ASSERT_EQ(run("preset save " + kwQuoted(delay)).code, 0);
    const fs::path wav = scratch() / "kinds.wav";
    ASSERT_EQ(run("render --seconds 0.01 --out " + kwQuoted(wav)).code, 0);
    std::vector<uint8_t> odd = readBytes(savedProgram());
    odd.push_back(0);
    const fs::path oddState = scratch() / "odd.kwst";
    writeBytes(oddState, odd);
    const std::string oddReason = "its " + std::to_string(odd.size()) + " bytes are not a whole number of words";
    // The kind of a compressed chunk shows in its header alone.
    std::vector<uint8_t> zipped = readBytes(savedProgram());
    setWord(zipped, 4, 26453980);
    const fs::path zippedFile = scratch() / "zipped.kwe";
    writeBytes(zippedFile, zipped);
    const std::string out = " --out " + kwQuoted(scratch() / "never.wav");
    const std::string png = " --out " + kwQuoted(scratch() / "never.png");
    const fs::path stateOut = scratch() / "never.kwst";
    const struct
    {
        std::string args;
        fs::path file;
        const char* what;
        std::string reason;
    } cases[] = {
        {"render --program " + kwQuoted(map) + out, map, "program",
         "this is a MIDI controller map, not a program or saved state (ccmap load takes it)"},
        {"render --state-in " + kwQuoted(delay) + out, delay, "state",
         "this is a Delay section preset, not a program or saved state (a .kdl file, for preset load --section 12)"},
        {"render --program " + kwQuoted(wav) + out, wav, "program",
         "this is a WAV audio file, not a program or saved state"},
        {"render --state-in " + kwQuoted(oddState) + out, oddState, "state", oddReason},
        {"snapshot --program " + kwQuoted(map) + png, map, "program",
         "this is a MIDI controller map, not a program or saved state (ccmap load takes it)"},
        {"snapshot --state-in " + kwQuoted(oddState) + png, oddState, "state", oddReason},
        {"preset load " + kwQuoted(savedProgram()) + " --state-in " + kwQuoted(oddState) + " --state-out " +
             kwQuoted(stateOut),
         oddState, "state", oddReason},
        {"ccmap load " + kwQuoted(delay) + " --state-out " + kwQuoted(stateOut), delay, "CC map",
         "this is a Delay section preset, not a MIDI controller map (a .kdl file, for preset load --section 12)"},
        {"ccmap load " + kwQuoted(wav) + " --state-out " + kwQuoted(stateOut), wav, "CC map",
         "this is a WAV audio file, not a MIDI controller map"},
        {"ccmap load " + kwQuoted(zippedFile) + " --state-out " + kwQuoted(stateOut), zippedFile, "CC map",
         "this is a compressed program, preset or saved state, not a MIDI controller map (--program, --state-in and "
         "preset load take it)"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + kwRefusal(c.file, c.what, c.reason) + "\n") << c.args;
    }
    // As audio input: the reader's line, with the kind named.
    const struct
    {
        std::string args;
        std::string said;
    } inputs[] = {
        {"render --in " + kwQuoted(map) + out,
         "cannot read " + map.string() + ": this is a MIDI controller map, not an audio file (ccmap load takes it)"},
        {"effect KwReverb --in " + kwQuoted(delay) + out,
         "cannot read " + delay.string() +
             ": this is a Delay section preset, not an audio file (a .kdl file, for preset load --section 12)"},
    };
    for (const auto& i : inputs)
    {
        const KwHostRun r = run(i.args);
        EXPECT_EQ(r.code, 1) << i.args;
        EXPECT_EQ(r.err, "stepweave-host: " + i.said + "\n") << i.args;
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
    EXPECT_FALSE(fs::exists(scratch() / "never.png"));
    EXPECT_FALSE(fs::exists(stateOut));
}

// Audio and MIDI files are named as what they are by every verb that reads a program or state, whatever their size
// (the kind is found before the size is judged); an empty or text file gets the same words in every loader.
TEST(HostRefusal, FilesAreNamedAsWhatTheyAreWhateverTheirSize)
{
    const auto file = [](const char* name, const std::string& start, std::size_t size)
    {
        std::vector<uint8_t> bytes(start.begin(), start.end());
        bytes.resize(size, 0x5A);
        const fs::path p = scratch() / name;
        writeBytes(p, bytes);
        return p;
    };
    const struct
    {
        fs::path file;
        const char* kind;
    } kinds[] = {
        {file("song.flac", "fLaC", 9046), "a FLAC audio file"},
        {file("song.ogg", "OggS", 4097), "an Ogg file"},
        {file("song.mp3", std::string("ID3\x04", 4), 18), "an MP3 audio file"},
        {file("song.mid", "MThd", 22), "a MIDI file"},
        {file("notes.txt", "a line of text\n", 15), "a text file"},
    };
    const fs::path out = scratch() / "never-kind.wav";
    const fs::path png = scratch() / "never-kind.png";
    const fs::path stateOut = scratch() / "never-kind.kwst";
    for (const auto& k : kinds)
    {
        const std::string q = kwQuoted(k.file);
        const std::string is = std::string("this is ") + k.kind + ", not ";
        const struct
        {
            std::string args;
            const char* what;
            std::string reason;
        } verbs[] = {
            {"render --state-in " + q + " --out " + kwQuoted(out), "state", is + "a program or saved state"},
            {"render --program " + q + " --out " + kwQuoted(out), "program", is + "a program or saved state"},
            {"state show " + q, "state", is + "a program or saved state"},
            {"snapshot --state-in " + q + " --out " + kwQuoted(png), "state", is + "a program or saved state"},
            {"preset load " + q + " --state-out " + kwQuoted(stateOut), "preset", is + "a program or saved state"},
            {"ccmap load " + q + " --state-out " + kwQuoted(stateOut), "CC map", is + "a MIDI controller map"},
        };
        for (const auto& v : verbs)
        {
            const KwHostRun r = run(v.args);
            EXPECT_EQ(r.code, 1) << v.args;
            EXPECT_EQ(r.err, "stepweave-host: " + kwRefusal(k.file, v.what, v.reason) + "\n") << v.args;
        }
    }
    const fs::path empty = file("empty.kwe", "", 0);
    for (const std::string verb : {"preset", "ccmap"})
    {
        const KwHostRun r = run(verb + " load " + kwQuoted(empty) + " --state-out " + kwQuoted(stateOut));
        EXPECT_EQ(r.code, 1) << verb;
        EXPECT_EQ(r.err, "stepweave-host: " +
                             kwRefusal(empty, verb == "preset" ? "preset" : "CC map", "the file is empty") + "\n")
            << verb;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(png));
    EXPECT_FALSE(fs::exists(stateOut));
}

// A state that cannot be written says why, as the system gives it.
TEST(HostRefusal, AFailedStateWriteSaysWhy)
{
    const fs::path dir = kwFreshScratch("host-refusal-write");
    const std::string settings = "STEPWEAVE_SETTINGS=" + kwQuoted(dir / "settings");
    ASSERT_EQ(kwRunHost(dir, "preset save " + kwQuoted(dir / "p.kwe"), settings).code, 0);
    ASSERT_GT(fs::file_size(dir / "p.kwe"), 2048u);
    // Files above 2 KiB cannot be written, and the signal that would end the program is ignored: writes then fail.
    const KwHostRun r =
        kwRunHost(dir, "preset load " + kwQuoted(dir / "p.kwe") + " --state-out " + kwQuoted(dir / "s.kwst"),
                  "ulimit -f 2; trap '' XFSZ; " + settings);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "stepweave-host: cannot write " + (dir / "s.kwst").string() + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_FALSE(fs::exists(dir / "s.kwst"));
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

// A settings file the user names that is not one of ours is refused with one line before anything runs, and left
// byte for byte as it was; a place that cannot hold a file is refused too.
TEST(HostRefusal, ASettingsPathThatIsNotASettingsFileIsRefusedAndLeftAlone)
{
    const fs::path mine = scratch() / "mine.mp3";
    fs::copy_file(fixture("input-mp3-garbage-mid.mp3"), mine, fs::copy_options::overwrite_existing);
    fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<uint8_t> before = readBytes(mine);
    for (const std::string& verb :
         {std::string("params"), "render --seconds 0.01 --out " + kwQuoted(scratch() / "o.wav")})
    {
        const KwHostRun r = kwRunHost(scratch(), verb, "STEPWEAVE_SETTINGS=" + kwQuoted(mine));
        EXPECT_EQ(r.code, 1) << verb;
        EXPECT_EQ(r.err, "stepweave-host: the settings file $STEPWEAVE_SETTINGS, " + mine.string() +
                             ", is not a settings file; it is left as it is: name another file\n")
            << verb;
        EXPECT_EQ(readBytes(mine), before) << verb;
        EXPECT_FALSE(fs::exists(mine.string() + ".damaged")) << verb;
    }
    const KwHostRun proc = kwRunHost(scratch(), "params", "STEPWEAVE_SETTINGS=/proc/stepweave/settings");
    EXPECT_EQ(proc.code, 1);
    EXPECT_EQ(proc.err, "stepweave-host: the settings file $STEPWEAVE_SETTINGS, /proc/stepweave/settings, cannot be "
                        "made: the folder /proc cannot hold a file\n");
}

// An MPEG stream that ends inside a frame is said to be cut short, as a WAV file is, with the length that renders
// what is there; a damaged one is refused; a header at 0 Hz is named in our words.
TEST(HostInputs, CutAndDamagedStreamsAreSaidAsTheyAre)
{
    const std::vector<uint8_t> whole = readBytes(fixture("input-mp3-stereo44.mp3"));
    const fs::path out = scratch() / "input.wav";
    fs::remove(out);
    ASSERT_EQ(run("render --in " + kwQuoted(fixture("input-mp3-stereo44.mp3")) + " --out " + kwQuoted(out)).code, 0);
    for (std::size_t cut : {std::size_t{1}, std::size_t{100}})
    {
        const fs::path in = scratch() / "cut.mp3";
        writeBytes(in, std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
        fs::remove(out);
        const KwHostRun r = run("render --in " + kwQuoted(in) + " --out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1) << cut;
        EXPECT_EQ(r.err.rfind("stepweave-host: " + in.string() +
                                  ": the stream ends inside its last frame: whole, it "
                                  "would give ",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("(cut short?); nothing was rendered; --seconds "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        const std::size_t at = r.err.rfind("--seconds ");
        const std::string seconds = r.err.substr(at + 10, r.err.find(' ', at + 10) - at - 10);
        EXPECT_EQ(run("render --in " + kwQuoted(in) + " --seconds " + seconds + " --out " + kwQuoted(out)).code, 0)
            << seconds;
        const KwHostRun effect = run("effect KwReverb --in " + kwQuoted(in) + " --out " + kwQuoted(out));
        EXPECT_EQ(effect.code, 1);
        EXPECT_NE(effect.err.find("the stream ends inside its last frame"), std::string::npos) << effect.err;
    }
    const KwHostRun damaged =
        run("render --in " + kwQuoted(fixture("input-mp3-garbage-mid.mp3")) + " --out " + kwQuoted(out));
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.err.find("a damaged frame decodes far beyond full scale"), std::string::npos) << damaged.err;

    // A WAV header at 0 Hz: RIFF, a PCM format chunk of two channels at rate 0, and a few frames.
    std::vector<uint8_t> wav;
    auto put = [&wav](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const char* const riff = "RIFF";
    wav.insert(wav.end(), riff, riff + 4);
    put(36 + 400, 4);
    for (const char* tag : {"WAVE", "fmt "})
        wav.insert(wav.end(), tag, tag + 4);
    put(16, 4), put(1, 2), put(2, 2), put(0, 4), put(0, 4), put(4, 2), put(16, 2);
    const char* const data = "data";
    wav.insert(wav.end(), data, data + 4);
    put(400, 4);
    wav.resize(wav.size() + 400, 0);
    const fs::path rate0 = scratch() / "rate0.wav";
    writeBytes(rate0, wav);
    for (const char* verb : {"render", "effect KwReverb"})
    {
        const KwHostRun r = run(std::string(verb) + " --in " + kwQuoted(rate0) + " --out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1) << verb;
        EXPECT_EQ(r.err, "stepweave-host: cannot read " + rate0.string() +
                             ": its header gives a sample rate of 0 Hz; there is no rate to play it at\n")
            << verb;
    }
}

// effect --report: the RT60 comes from the decay measured, not from where the output ends, and an audible dry
// output is never called silent.
TEST(HostInputs, ReportMeasuresTheDecayWhateverTheOutputsLength)
{
    auto report = [](const std::string& args, const char* line)
    {
        const KwHostRun r = run("effect " + args + " --report --out " + kwQuoted(scratch() / "report.wav"));
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        const std::size_t at = r.out.find(line);
        return at == std::string::npos
                   ? std::string()
                   : r.out.substr(at + std::strlen(line), r.out.find('\n', at) - at - std::strlen(line));
    };
    std::vector<double> rt60;
    for (const char* seconds : {"0.5", "1.5", "6"})
    {
        const std::string text = report(std::string("RevOlvardoEco --impulse --seconds ") + seconds, "rt60: ");
        rt60.push_back(std::atof(text.c_str()));
        EXPECT_GT(rt60.back(), 0.0) << seconds << ": " << text;
    }
    for (double figure : rt60)
        EXPECT_NEAR(figure / rt60.back(), 1.0, 0.15) << figure << " against " << rt60.back();
    // A steady dry sine does not decay, however long it runs.
    for (const char* seconds : {"1", "3"})
        EXPECT_EQ(report(std::string("KwReverb --sine 440 --mix 0 --seconds ") + seconds, "rt60: ").rfind("n/a", 0), 0u)
            << seconds;
    // A dry impulse at the output's first frame is heard, and said as what it is.
    EXPECT_EQ(report("KwReverb --impulse --mix 0 --seconds 0.5", "dominant frequency: "),
              "none (a flat spectrum, as of a click)");
    EXPECT_EQ(report("KwReverb --impulse --mix 0 --seconds 0.5", "rt60: "), "n/a (no tail: the sound stops at once)");
}

// An input cut short is refused in every format whose length is known from its start, by every verb that plays one,
// in the words a cut WAV gets; render's --seconds hint renders what is there, and the whole file renders.
TEST(HostInputs, InputsCutShortAreRefusedInEveryFormatByEveryVerb)
{
    constexpr int kFrames = kToneRate;
    const struct
    {
        const char* name;
        int format;
    } formats[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},          {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"cut.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},         {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    const fs::path dir = kwFreshScratch("host-inputs-cut");
    const fs::path out = dir / "out.wav";
    for (const auto& f : formats)
    {
        SCOPED_TRACE(f.name);
        const fs::path whole = dir / (std::string("whole-") + f.name);
        ASSERT_TRUE(writeTone(whole, f.format, kFrames));
        const KwHostRun played = run("render --in " + kwQuoted(whole) + " --out " + kwQuoted(out));
        ASSERT_EQ(played.code, 0) << played.err;
        EXPECT_EQ(wavFrameCount(out), static_cast<uint64_t>(kFrames));
        fs::remove(out);

        const fs::path cut = dir / f.name;
        writeCut(whole, cut, fs::file_size(whole) * 3 / 5);
        const std::string says = std::string(f.name) == "cut.mp3"
                                     ? "the stream ends inside its last frame: whole, it would give "
                                     : "the header promises " + std::to_string(kFrames) + " frames but the file holds ";
        const std::string in = " --in " + kwQuoted(cut) + " --out " + kwQuoted(out);
        const struct
        {
            std::string args;
            std::string prefix;
            const char* then;
        } verbs[] = {
            {"render" + in, "", "(cut short?); nothing was rendered; --seconds "},
            {"effect KwDelay" + in, "", "(cut short?); nothing was rendered\n"},
            // Refused before the window would need the display.
            {"edit" + in, "DISPLAY=:9999", "(cut short?)\n"},
        };
        for (const auto& v : verbs)
        {
            const KwHostRun r = kwRunHost(dir, v.args, v.prefix);
            EXPECT_EQ(r.code, 1) << v.args;
            EXPECT_EQ(r.err.rfind("stepweave-host: " + cut.string() + ": " + says, 0), 0u) << v.args << ": " << r.err;
            EXPECT_NE(r.err.find(v.then), std::string::npos) << v.args << ": " << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << v.args << ": " << r.err;
            EXPECT_FALSE(fs::exists(out)) << v.args;
            fs::remove(out);
        }
        const KwHostRun r = run("render" + in);
        const std::size_t at = r.err.rfind("--seconds ");
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "no --seconds in: " << r.err;
            fs::remove(out);
            continue;
        }
        const std::string seconds = r.err.substr(at + 10, r.err.find(' ', at + 10) - at - 10);
        const KwHostRun there = run("render" + in + " --seconds " + seconds);
        EXPECT_EQ(there.code, 0) << seconds << ": " << there.err;
        EXPECT_GT(wavFrameCount(out), 0u);
        EXPECT_LT(wavFrameCount(out), static_cast<uint64_t>(kFrames));
        fs::remove(out);
    }
}

// A stream whose header gives no length is as long as what decodes: a FLAC stream written without its length plays
// whole. An Ogg stream cut short, whose end and with it its length are gone, is refused by every verb (edit played it
// as silence, render and effect played what decoded) and renders what is there with the --seconds it is told.
TEST(HostInputs, StreamsThatGiveNoLengthAreAsLongAsWhatDecodesAndACutOggIsRefused)
{
    const fs::path dir = kwFreshScratch("host-inputs-no-length");
    const fs::path out = dir / "out.wav";
    const fs::path flac = dir / "no-length.flac";
    ASSERT_TRUE(writeTone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kToneRate));
    std::vector<uint8_t> bytes = readBytes(flac);
    // STREAMINFO's 36-bit count of samples, from the low half of byte 21 on; 0 says the length is not known.
    ASSERT_GT(bytes.size(), 26u);
    ASSERT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
    bytes[21] &= 0xF0;
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    writeBytes(flac, bytes);
    KwHostRun r = run("render --in " + kwQuoted(flac) + " --out " + kwQuoted(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(wavFrameCount(out), static_cast<uint64_t>(kToneRate));
    fs::remove(out);

    const fs::path whole = dir / "whole.ogg";
    if (!writeTone(whole, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 5 * kToneRate))
        GTEST_SKIP() << "libsndfile here cannot write Ogg Vorbis";
    r = run("render --in " + kwQuoted(whole) + " --out " + kwQuoted(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(wavFrameCount(out), static_cast<uint64_t>(5 * kToneRate));
    fs::remove(out);
    const fs::path cut = dir / "cut.ogg";
    writeCut(whole, cut, fs::file_size(whole) / 2);
    const std::string in = " --in " + kwQuoted(cut) + " --out " + kwQuoted(out);
    for (const auto& [args, prefix] : {std::pair<std::string, std::string>{"render" + in, ""},
                                       {"effect KwDelay" + in, ""},
                                       {"edit" + in, "DISPLAY=:9999"}})
    {
        r = kwRunHost(dir, args, prefix);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(
            r.err.rfind("stepweave-host: " + cut.string() + ": the stream stops before its last page: the file holds ",
                        0),
            0u)
            << args << ": " << r.err;
        EXPECT_NE(r.err.find("(cut short?)"), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << args;
    }
    r = run("render" + in);
    const std::size_t at = r.err.rfind("--seconds ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string seconds = r.err.substr(at + 10, r.err.find(' ', at + 10) - at - 10);
    const KwHostRun there = run("render" + in + " --seconds " + seconds);
    EXPECT_EQ(there.code, 0) << seconds << ": " << there.err;
    EXPECT_GT(wavFrameCount(out), 0u);
    EXPECT_LT(wavFrameCount(out), static_cast<uint64_t>(5 * kToneRate));
}

// A stream in which the decoder skipped data after its first frame (one frame's bytes zeroed, or only its header)
// would play all that follows early: it is refused, with the time where that happened. The stream whole renders
// every frame.
TEST(HostInputs, AStreamWithADamagedFrameIsRefusedWithWhereItIs)
{
    const fs::path dir = kwFreshScratch("host-inputs-damaged");
    const fs::path whole = dir / "whole.mp3";
    ASSERT_TRUE(writeTone(whole, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 5 * kToneRate));
    const std::vector<uint8_t> bytes = readBytes(whole);
    const auto frames = kwLayer3Frames(bytes);
    ASSERT_GT(frames.size(), 150u);
    const std::size_t middle = frames.size() / 2;
    const auto [start, length] = frames[middle];
    // The decoder's frames before the damaged one (the first is the encoder's information, no audio).
    const double seconds = static_cast<double>((middle - 1) * 1152) / kToneRate;

    const fs::path out = dir / "out.wav";
    const KwHostRun played = run("render --in " + kwQuoted(whole) + " --out " + kwQuoted(out));
    ASSERT_EQ(played.code, 0) << played.err;
    EXPECT_EQ(wavFrameCount(out), 5u * kToneRate);
    fs::remove(out);

    const struct
    {
        const char* name;
        std::size_t zeroed;
    } damages[] = {{"frame-zeroed.mp3", length}, {"header-zeroed.mp3", 4}};
    for (const auto& d : damages)
    {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> damaged = bytes;
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(start), d.zeroed, uint8_t{0});
        const fs::path in = dir / d.name;
        writeBytes(in, damaged);
        const KwHostRun r = run("render --in " + kwQuoted(in) + " --out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1);
        const std::string lead = "stepweave-host: cannot read " + in.string() + ": the stream is damaged at ";
        if (r.err.rfind(lead, 0) != 0)
        {
            ADD_FAILURE() << r.err;
            fs::remove(out);
            continue;
        }
        EXPECT_NEAR(std::atof(r.err.c_str() + lead.size()), seconds, 0.05) << r.err;
        const std::size_t skipped = r.err.find(" s: the decoder skipped ");
        ASSERT_NE(skipped, std::string::npos) << r.err;
        const long count = std::atol(r.err.c_str() + skipped + 24);
        EXPECT_GT(count, 0) << r.err;
        EXPECT_LE(count, static_cast<long>(length)) << r.err;
        EXPECT_NE(r.err.find(" bytes there\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A program or a lane preset cut short by one to four bytes is refused by every verb that reads one, before
// anything is written: one to three bytes short in the same words everywhere, a whole word short in each reader's.
// A controller map cut so is refused by the verb that reads maps.
TEST(HostRefusal, ProgramsAndPresetsCutShortAreRefusedByEveryVerb)
{
    const fs::path dir = kwFreshScratch("host-refusal-cut-files");
    const fs::path program = dir / "demo.kwe", delay = dir / "echo.kdl", map = dir / "map.kwm";
    ASSERT_EQ(kwShell("cd " + kwQuoted(dir) + " && " + kwQuoted(kwBuildDir() / "stepweave-demo-program") + " " +
                      kwQuoted(program) + " >/dev/null 2>&1 </dev/null"),
              0);
    ASSERT_EQ(kwRunHost(dir, "preset save " + kwQuoted(delay) + " --section 12").code, 0);
    ASSERT_EQ(kwRunHost(dir, "ccmap save " + kwQuoted(map)).code, 0);
    const fs::path out = dir / "out.wav", png = dir / "out.png", stateOut = dir / "out.kwst";
    for (const fs::path& whole : {program, delay})
        for (std::size_t short_ = 1; short_ <= 4; ++short_)
        {
            const fs::path cut = dir / ("cut" + whole.extension().string());
            const std::size_t keep = fs::file_size(whole) - short_;
            writeCut(whole, cut, keep);
            SCOPED_TRACE(cut.string() + " of " + std::to_string(keep) + " bytes");
            const std::string c = kwQuoted(cut);
            const struct
            {
                std::string args;
                const char* what;
                std::string prefix;
            } verbs[] = {
                {"render --program " + c + " --seconds 0.01 --out " + kwQuoted(out), "program", ""},
                {"render --state-in " + c + " --seconds 0.01 --out " + kwQuoted(out), "state", ""},
                {"snapshot --program " + c + " --out " + kwQuoted(png), "program", ""},
                {"snapshot --state-in " + c + " --out " + kwQuoted(png), "state", ""},
                {"edit --program " + c + " --out " + kwQuoted(out), "program", "DISPLAY=:9999"},
                {"edit --state-in " + c + " --state-out " + kwQuoted(stateOut), "state", "DISPLAY=:9999"},
                {"preset load " + c + " --state-out " + kwQuoted(stateOut), "preset", ""},
                {"preset load " + kwQuoted(delay) + " --state-in " + c + " --state-out " + kwQuoted(stateOut), "state",
                 ""},
                {"ccmap load " + kwQuoted(map) + " --state-in " + c + " --state-out " + kwQuoted(stateOut), "state",
                 ""},
                {"state show " + c, "state", ""},
            };
            for (const auto& v : verbs)
            {
                const KwHostRun r = kwRunHost(dir, v.args, v.prefix);
                EXPECT_EQ(r.code, 1) << v.args << ": " << r.err;
                const std::string refused = "stepweave-host: " + kwRefusal(cut, v.what, "");
                // Words of the shape check, or, a whole word short, of the reader that finds the end early.
                if (short_ < 4)
                {
                    EXPECT_EQ(r.err,
                              refused + "its " + std::to_string(keep) + " bytes are not a whole number of words\n")
                        << v.args;
                }
                else
                    EXPECT_EQ(r.err.rfind(refused, 0), 0u) << v.args << ": " << r.err;
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << v.args << ": " << r.err;
                EXPECT_TRUE(r.out.empty()) << v.args << ": " << r.out;
                for (const fs::path& output : {out, png, stateOut})
                {
                    EXPECT_FALSE(fs::exists(output)) << v.args << ": " << output;
                    fs::remove(output);
                }
            }
        }
    for (std::size_t short_ = 1; short_ <= 4; ++short_)
    {
        const fs::path cut = dir / "cut.kwm";
        const std::size_t keep = fs::file_size(map) - short_;
        writeCut(map, cut, keep);
        const KwHostRun r = kwRunHost(dir, "ccmap load " + kwQuoted(cut) + " --state-out " + kwQuoted(stateOut));
        EXPECT_EQ(r.code, 1) << keep;
        EXPECT_EQ(
            r.err.rfind("stepweave-host: " + kwRefusal(cut, "CC map", "the CC map is cut short: its header gives "), 0),
            0u)
            << r.err;
        EXPECT_NE(r.err.find("the file holds " + std::to_string(keep) + " bytes\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(stateOut)) << keep;
    }
}

} // namespace KW_TEST_FILE_ID
