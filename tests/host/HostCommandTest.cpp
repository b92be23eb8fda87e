#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"
#include "tests/common/KwWaitFor.h"
#include "tests/common/KwWavFiles.h"
#include "tests/samples/DamagedMp3Fixture.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// Runs the built stepweave-host (beside the test folder) and checks its exit codes, files and messages.
namespace
{
fs::path scratch()
{
    return kwScratch("host");
}

// prefix goes before the program: environment settings, limits or a timeout.
KwHostRun run(const std::string& args, const std::string& prefix = "")
{
    return kwRunHost(scratch(), args, prefix);
}

std::vector<uint8_t> floatWav(int channels, int rate, const std::vector<float>& samples)
{
    const std::string b = kwFloatWav(channels, rate, samples);
    return std::vector<uint8_t>(b.begin(), b.end());
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

std::string lastLine(const std::string& text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// A whole-program chunk as the plug-in writes it: two plain records, one object record, an empty controller map.
std::vector<uint8_t> programChunk(bool truncate = false)
{
    std::vector<uint8_t> b;
    auto word = [&](int32_t v) { put32(b, static_cast<uint32_t>(v)); };
    auto text = [&](const std::string& s)
    {
        word(static_cast<int32_t>(s.size()));
        for (size_t i = 0; i < (s.size() + 3) / 4 * 4; ++i)
            b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    };
    word(0);
    word(9);
    putFloat(b, 120.0f);
    putFloat(b, 44100.0f);
    word(26101977);
    word(5);
    word(1);
    word(9);
    word(110108);
    word(0), word(1), putFloat(b, 0.5f);
    word(7), word(1), putFloat(b, 0.25f);
    word(12), word(3), word(11), word(22), word(33);
    word(-1);
    word(64), word(12), word(-1), word(-2);
    word(-3);
    word(15);
    for (int i = 0; i < 15; ++i)
        text("default");
    word(21), word(0), word(0), word(0), word(-4);
    word(0), word(0);
    text("Host");
    word(2620001);
    if (truncate)
        b.resize(b.size() - 40);
    const uint32_t words = static_cast<uint32_t>(b.size() / 4);
    std::memcpy(b.data(), &words, 4);
    return b;
}

std::vector<uint8_t> readBytes(const fs::path& p)
{
    const std::string d = kwSlurp(p);
    return std::vector<uint8_t>(d.begin(), d.end());
}

// A state as the plug-in saves it, after a short render.
std::vector<uint8_t> savedState()
{
    const fs::path state = scratch() / "saved.kwst";
    const KwHostRun r = run("render --out '" + (scratch() / "saved.wav").string() + "' --seconds 0.05 --state-out '" +
                            state.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    return readBytes(state);
}

std::vector<float> stereoNoise(size_t frames)
{
    std::vector<float> samples;
    uint32_t r = 5;
    for (size_t i = 0; i < 2 * frames; ++i)
    {
        r = r * 1664525u + 1013904223u;
        samples.push_back(static_cast<float>(r >> 8) / 16777216.0f - 0.5f);
    }
    return samples;
}

// The program's exit code and peak resident size (kB), measured on the child alone.
struct Measured
{
    int code = -1;
    long maxRssKb = 0;
};

Measured runMeasured(const std::vector<std::string>& args)
{
    const std::string program = kwHostProgram().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    Measured m;
    int status = 0;
    struct rusage usage
    {
    };
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid)
    {
        m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.maxRssKb = usage.ru_maxrss;
    }
    return m;
}

float peak(const std::vector<float>& samples)
{
    float p = 0.0f;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}
} // namespace

TEST(HostCommand, RendersTheBuiltInLoopInBothVariants)
{
    const fs::path stereo = scratch() / "stereo.wav";
    const fs::path mono = scratch() / "mono.wav";
    KwHostRun r = run("render --out '" + stereo.string() + "' --seconds 0.25 --rate 48000 --block 333 --tempo 100");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err; // no progress bar without a terminal
    KwWavInfo w;
    ASSERT_TRUE(kwReadWav(stereo, &w));
    EXPECT_EQ(w.format, 3);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.samples.size(), 12000u * 2);

    r = run("render --variant mono --out '" + mono.string() + "' --seconds 0.1 --random-automation 7 --set 3=0.5");
    ASSERT_EQ(r.code, 0) << r.err;
    KwWavInfo m;
    ASSERT_TRUE(kwReadWav(mono, &m));
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(m.samples.size(), 4410u);
}

// Longer than two of the reader's and writer's chunks, in blocks that do not divide them.
TEST(HostCommand, BypassRenderCopiesTheInputExactly)
{
    std::vector<float> samples;
    for (int i = 0; i < 2 * 40000; ++i)
        samples.push_back(static_cast<float>((i * 7919) % 2001 - 1000) / 1700.0f);
    samples[11] = 1e-41f;
    const fs::path in = scratch() / "in.wav";
    const fs::path out = scratch() / "bypassed.wav";
    writeBytes(in, floatWav(2, 44100, samples));
    for (const char* block : {"64", "37"})
    {
        const KwHostRun r =
            run("render --bypass --in '" + in.string() + "' --out '" + out.string() + "' --block " + block);
        ASSERT_EQ(r.code, 0) << r.err;
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w));
        ASSERT_EQ(w.samples.size(), samples.size()) << block;
        EXPECT_EQ(std::memcmp(w.samples.data(), samples.data(), samples.size() * 4), 0) << block;
    }
}

TEST(HostCommand, BadArgumentsExitWithUsage)
{
    const std::string out = "--out '" + (scratch() / "never.wav").string() + "'";
    for (const std::string& args :
         {std::string(""),
          std::string("frobnicate"),
          std::string("render"),
          "render --block 0 " + out,
          "render --block 70000 " + out,
          "render --set 117=0.5 " + out,
          "render --set 3=1.5 " + out,
          "render --set 3 " + out,
          "render --variant quad " + out,
          "render --tempo abc " + out,
          "render --seconds -1 " + out,
          "render --rate 44100x " + out,
          "render --random-automation -4 " + out,
          "render --seconds 0x10 " + out,
          "render --seconds ' 1' " + out,
          "render --block ' 512' " + out,
          "render --seconds 0.1 " + out + " --state-out '" + (scratch() / "never.wav").string() + "'",
          "render --seconds 0.1 " + out + " --state-out '" + (scratch() / "." / "never.wav").string() + "'",
          "render --wobble " + out,
          std::string("render --out"),
          std::string("state"),
          std::string("state peek x"),
          std::string("state show"),
          std::string("state show a b"),
          std::string("validate --variant quad"),
          std::string("validate --fast")})
    {
        const KwHostRun r = run(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err; // one line
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
}

TEST(HostCommand, EveryVerbHasHelp)
{
    for (const char* args :
         {"--help", "render --help", "params --help", "state --help", "state show --help", "validate --help"})
    {
        const KwHostRun r = run(args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("usage: stepweave-host"), std::string::npos) << args;
    }
}

TEST(HostCommand, UnreadableAndMalformedFilesFail)
{
    const fs::path garbage = scratch() / "garbage.bin";
    writeBytes(garbage, {1, 2, 3});
    const fs::path badMagic = scratch() / "badmagic.bin";
    std::vector<uint8_t> bm;
    for (uint32_t w : {6u, 9u, 0u, 0u, 12345u, 0u})
        put32(bm, w);
    writeBytes(badMagic, bm);
    std::vector<uint8_t> lengthLie = programChunk();
    put32(lengthLie, 0); // one word more than the header says
    const fs::path lie = scratch() / "lie.bin";
    writeBytes(lie, lengthLie);
    const fs::path truncated = scratch() / "truncated.bin";
    writeBytes(truncated, programChunk(true));
    const std::string out = " --out '" + (scratch() / "x.wav").string() + "'";

    for (const std::string& args :
         {"state show '" + garbage.string() + "'", "state show '" + badMagic.string() + "'",
          "state show '" + lie.string() + "'", "state show '" + truncated.string() + "'",
          "state show '" + (scratch() / "missing").string() + "'", "state show '" + scratch().string() + "'",
          "render --in '" + garbage.string() + "'" + out,
          "render --in '" + (scratch() / "missing.wav").string() + "'" + out,
          "render --program '" + garbage.string() + "'" + out, "render --state-in '" + garbage.string() + "'" + out,
          "render --out '" + (scratch() / "no" / "such" / "dir.wav").string() + "' --seconds 0.05"})
    {
        const KwHostRun r = run(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(r.err.rfind("stepweave-host: ", 0), 0u) << args << ": " << r.err;
    }
}

TEST(HostCommand, StateShowWalksAProgramChunk)
{
    const fs::path file = scratch() / "program.kwst";
    writeBytes(file, programChunk());
    const KwHostRun r = run("state show '" + file.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line :
         {"magic 26101977 (plain)", "position 5, family 1, version 9, marker 110108", "record 0 (no such record): 0.5",
          "record 7 \"ReverbHP\", host index 70, lane Reverb: 0.25",
          "record 12 \"ReverbSmoothA\", host index 99, lane Reverb: object, 3 words", "records: 3",
          "section: whole program", "cc 64: tag 12 sub -1;", "tail version 21, program 0", "trailer: \"Host\" 2620001"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(HostCommand, ValidateClosesWithTheCount)
{
    // A first-use settings file of its own, whatever earlier runs in this process left behind. (With settings
    // from an earlier run, clang 14's leak checker trips over the loaded module's thread-local block when the
    // validate process exits; the plug-in itself runs the same either way.)
    const fs::path settings = scratch() / "validate-settings";
    fs::remove(settings);
    const KwHostRun r = run("validate --variant mono", "STEPWEAVE_SETTINGS='" + settings.string() + "'");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The plug-in's messages about the bad states the checks feed it on purpose stay off the console.
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string closing = lastLine(r.out);
    EXPECT_TRUE(closing.size() > 0 && closing.find(" passed, 0 failed") != std::string::npos) << closing;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS mono a refused state is reported and leaves the instance as it was"), std::string::npos)
        << r.out;
}

// The host learns from the plug-in whether it took a program or state: a refused one fails with one line of ours
// and no output. The walker of "state show" is no judge: it reads some chunks the plug-in refuses and refuses some
// the plug-in takes.
TEST(HostCommand, ProgramsAndStatesThePluginRefusesFail)
{
    const std::vector<uint8_t> good = savedState();
    ASSERT_GT(good.size(), 64u);
    auto flipped = [&](size_t word, int bit)
    {
        std::vector<uint8_t> b = good;
        b[word * 4 + static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1 << (bit % 8));
        return b;
    };
    uint32_t firstRecordSize = 0;
    std::memcpy(&firstRecordSize, good.data() + 10 * 4, 4);
    ASSERT_EQ(firstRecordSize, 1u); // word 10: the size of the first plain record

    std::vector<uint8_t> noise(good.begin(), good.begin() + 20);
    uint32_t r = 1234;
    while (noise.size() < good.size())
    {
        r = r * 1664525u + 1013904223u;
        noise.push_back(static_cast<uint8_t>(r >> 24));
    }
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool taken;
    } cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 40), false},
        {"magic bit flipped", flipped(4, 0), false},
        {"record size flipped to 0 (the walker reads an empty object)", flipped(10, 0), false},
        {"random words behind a header", noise, false},
        {"a WAV file", floatWav(2, 44100, stereoNoise(300)), false},
        {"as saved", good, true},
        {"position word flipped (the walker refuses it)", flipped(5, 0), true},
    };
    const fs::path out = scratch() / "refused.wav";
    for (const auto& c : cases)
    {
        const fs::path file = scratch() / "chunk.bin";
        writeBytes(file, c.bytes);
        for (const char* option : {"--state-in", "--program"})
        {
            fs::remove(out);
            const KwHostRun run1 = run(std::string("render ") + option + " '" + file.string() +
                                       "' --seconds 0.02 --out '" + out.string() + "'");
            if (c.taken)
            {
                EXPECT_EQ(run1.code, 0) << c.name << " " << option << ": " << run1.err;
                EXPECT_TRUE(fs::exists(out)) << c.name;
                continue;
            }
            EXPECT_EQ(run1.code, 1) << c.name << " " << option;
            const std::string line = lastLine(run1.err);
            EXPECT_EQ(line.rfind("stepweave-host: " + file.string() + ": the plug-in refused this ", 0), 0u)
                << c.name << " " << option << ": " << run1.err;
            EXPECT_FALSE(fs::exists(out)) << c.name << " " << option;
        }
    }
}

// Rates and tempos the plug-in would ignore or clamp are refused, naming the range; its limits are accepted.
TEST(HostCommand, RatesAndTemposOutsideThePluginsRangeAreRefused)
{
    const std::string out = " --seconds 0.02 --out '" + (scratch() / "range.wav").string() + "'";
    const char* const rateRange = "from 11050 to 196000 Hz";
    const char* const tempoRange = "from 45 up to (not including) 500 BPM";
    const struct
    {
        std::string args;
        int code;
        const char* message;
    } cases[] = {
        {"--rate 8000", 2, rateRange},   {"--rate 11049", 2, rateRange},   {"--rate 196001", 2, rateRange},
        {"--rate 384000", 2, rateRange}, {"--rate 44100.5", 2, rateRange}, {"--tempo 20", 2, tempoRange},
        {"--tempo 44.9", 2, tempoRange}, {"--tempo 500", 2, tempoRange},   {"--tempo 999", 2, tempoRange},
        {"--rate 11050", 0, nullptr},    {"--rate 196000", 0, nullptr},    {"--tempo 45", 0, nullptr},
        {"--tempo 499.99", 0, nullptr},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = run("render " + c.args + out);
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        if (c.message)
        {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
        }
    }

    for (int rate : {8000, 200000})
    {
        const fs::path in = scratch() / ("rate" + std::to_string(rate) + ".wav");
        writeBytes(in, floatWav(2, rate, stereoNoise(1000)));
        const KwHostRun r = run("render --in '" + in.string() + "'" + out);
        EXPECT_EQ(r.code, 1) << rate;
        EXPECT_NE(r.err.find(std::to_string(rate) + " Hz"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(rateRange), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("resample it first, e.g. sox"), std::string::npos) << r.err;
        // The effect verb checks an input's rate in the same words.
        const KwHostRun effect = run("effect KwDelay --in '" + in.string() + "'" + out);
        EXPECT_EQ(effect.code, 1) << rate;
        EXPECT_EQ(effect.err, r.err) << rate;
    }
    // And its --rate and --tempo too, with render's ranges and exit code.
    for (const char* args : {"--rate 8000", "--rate 196001", "--rate 44100.5", "--tempo 44.9", "--tempo 500"})
    {
        const KwHostRun r = run(std::string("render ") + args + out);
        const KwHostRun effect = run(std::string("effect KwDelay --impulse ") + args + out);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_EQ(effect.code, 2) << args;
        EXPECT_EQ(effect.err, r.err) << args;
    }
}

// Input and output stream through fixed buffers: a render four minutes long needs no more memory than one of a
// second, whether it renders the built-in loop or reads a file (a whole-file host would hold 170 MB more).
TEST(HostCommand, MemoryDoesNotGrowWithTheLength)
{
    const fs::path shortOut = scratch() / "short.wav";
    const fs::path longOut = scratch() / "long.wav";
    const fs::path copy = scratch() / "copy.wav";
    const Measured shortLoop = runMeasured({"render", "--bypass", "--seconds", "1", "--out", shortOut.string()});
    const Measured longLoop = runMeasured({"render", "--bypass", "--seconds", "240", "--out", longOut.string()});
    ASSERT_EQ(shortLoop.code, 0);
    ASSERT_EQ(longLoop.code, 0);
    ASSERT_EQ(fs::file_size(longOut), fs::file_size(shortOut) + (240 - 1) * 44100ull * 2 * 4);
    const Measured shortFile = runMeasured({"render", "--bypass", "--in", shortOut.string(), "--out", copy.string()});
    const Measured longFile = runMeasured({"render", "--bypass", "--in", longOut.string(), "--out", copy.string()});
    ASSERT_EQ(shortFile.code, 0);
    ASSERT_EQ(longFile.code, 0);
    EXPECT_EQ(fs::file_size(copy), fs::file_size(longOut));

    const long kSlackKb = 16 * 1024;
    EXPECT_LT(longLoop.maxRssKb - shortLoop.maxRssKb, kSlackKb)
        << shortLoop.maxRssKb << " kB for 1 s, " << longLoop.maxRssKb << " kB for 240 s";
    EXPECT_LT(longFile.maxRssKb - shortFile.maxRssKb, kSlackKb)
        << shortFile.maxRssKb << " kB for 1 s, " << longFile.maxRssKb << " kB for 240 s";
    fs::remove(longOut);
    fs::remove(copy);
}

// An output past what a plain WAV can hold is written as RF64; the limit is lowered so that no test writes 4 GiB.
TEST(HostCommand, OutputsPastTheWavLimitAreRF64)
{
    const fs::path out = scratch() / "limit.wav";
    // 1000 frames at 20000 Hz: 8000 bytes of stereo audio, 4000 of mono.
    const struct
    {
        const char* limit;
        const char* variant;
        const char* container;
    } cases[] = {
        {"", "stereo", "RIFF"},   {"8000", "stereo", "RIFF"}, {"7999", "stereo", "RF64"},
        {"4000", "mono", "RIFF"}, {"3999", "mono", "RF64"},
    };
    std::vector<float> plain;
    for (const auto& c : cases)
    {
        const std::string prefix = *c.limit ? std::string("STEPWEAVE_HOST_WAV_LIMIT=") + c.limit : "";
        const KwHostRun r = run(std::string("render --rate 20000 --seconds 0.05 --variant ") + c.variant + " --out '" +
                                    out.string() + "'",
                                prefix);
        ASSERT_EQ(r.code, 0) << c.limit << ": " << r.err;
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w)) << c.limit;
        EXPECT_EQ(w.container, c.container) << c.limit << " " << c.variant;
        EXPECT_EQ(w.format, 3);
        EXPECT_EQ(w.rate, 20000);
        EXPECT_EQ(w.samples.size(), std::string(c.variant) == "mono" ? 1000u : 2000u) << c.limit;
        if (std::string(c.variant) == "stereo")
        {
            if (plain.empty())
                plain = w.samples;
            EXPECT_EQ(w.samples, plain) << c.limit; // the same audio in either container
        }
    }
}

// A WAV whose header promises more than the file holds is named and not rendered, unless --seconds asks only for
// what is there; a chunk after the data is no reason to complain.
TEST(HostCommand, InputsCutShortFail)
{
    const std::vector<uint8_t> whole = floatWav(2, 44100, stereoNoise(10000));
    const fs::path cut = scratch() / "cut.wav";
    writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.end() - 5000 * 8));
    // The output of an earlier run of the test would pass for one this run wrote.
    const fs::path out = scratch() / "cut-out.wav";
    fs::remove(out);

    KwHostRun r = run("render --in '" + cut.string() + "' --out '" + out.string() + "'");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("promises 10000 frames but the file holds 5000"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(out));

    r = run("render --in '" + cut.string() + "' --seconds 0.1 --out '" + out.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    KwWavInfo w;
    ASSERT_TRUE(kwReadWav(out, &w));
    EXPECT_EQ(w.samples.size(), 4410u * 2);

    std::vector<uint8_t> tagged = whole;
    for (char c : std::string("LIST"))
        tagged.push_back(static_cast<uint8_t>(c));
    put32(tagged, 4);
    put32(tagged, 0);
    const uint32_t riffSize = static_cast<uint32_t>(tagged.size() - 8);
    std::memcpy(tagged.data() + 4, &riffSize, 4);
    const fs::path taggedFile = scratch() / "tagged.wav";
    writeBytes(taggedFile, tagged);
    r = run("render --in '" + taggedFile.string() + "' --out '" + out.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(kwReadWav(out, &w));
    EXPECT_EQ(w.samples.size(), 10000u * 2);
}

// A folder or FIFO given as a file is called what it is, and a FIFO is never opened (that would block).
TEST(HostCommand, FilesThatAreNotRegularAreNamed)
{
    const fs::path folder = scratch() / "a-folder";
    fs::create_directories(folder);
    const fs::path fifo = scratch() / "a-fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string f = "'" + folder.string() + "'";
    const std::string p = "'" + fifo.string() + "'";
    const std::string out = " --seconds 0.02 --out '" + (scratch() / "nr.wav").string() + "'";
    const struct
    {
        std::string args;
        const char* message;
    } cases[] = {
        {"state show " + f, "is a folder"},
        {"state show " + p, "is not a regular file"},
        {"render --in " + f + out, "is a folder"},
        {"render --in " + p + out, "is not a regular file"},
        {"render --program " + f + out, "is a folder"},
        {"render --state-in " + p + out, "is not a regular file"},
        {"render --seconds 0.02 --out " + f, "is a folder"},
        {"render --state-out " + f + out, "is a folder"},
        {"render --in '" + (scratch() / "missing.wav").string() + "'" + out, "no such file"},
    };
    for (const auto& c : cases)
    {
        // A host that opened the FIFO would wait for a writer; the bound turns that into a failure.
        const KwHostRun r = run(c.args, "timeout 60");
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
    }
}

// Memory running out is reported as such, with what the host was doing.
TEST(HostCommand, OutOfMemorySaysWhatItWasDoing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    const fs::path big = scratch() / "big.kwst";
    {
        std::ofstream o(big, std::ios::binary | std::ios::trunc);
    }
    // Sparse, and just under the largest state file the host reads; the limit leaves no room for its bytes.
    fs::resize_file(big, 240ull << 20);
    const fs::path program = scratch() / "oom.kwe";
    ASSERT_EQ(run("preset save '" + program.string() + "'").code, 0);
    const std::string state = " --state-in '" + big.string() + "'";
    const std::string stateOut = " --state-out '" + (scratch() / "oom.kwst").string() + "'";
    // Every verb that reads a state names the step, not only render.
    for (const std::string& args : {"render" + state + " --out '" + (scratch() / "oom.wav").string() + "'",
                                    "snapshot" + state + " --out '" + (scratch() / "oom.png").string() + "'",
                                    "preset load '" + program.string() + "'" + state + stateOut,
                                    "ccmap save '" + (scratch() / "oom.kwm").string() + "'" + state})
    {
        const KwHostRun r = run(args, "ulimit -v 250000;");
        EXPECT_EQ(r.code, 1) << args << ": " << r.err;
        EXPECT_EQ(r.err, "stepweave-host: out of memory while reading the state " + big.string() + "\n") << args;
    }
    fs::remove(big);
}

// --seconds says the range it checks: from one frame to 36000 s.
TEST(HostCommand, SecondsRangeAgreesWithItsMessage)
{
    const fs::path out = scratch() / "seconds.wav";
    for (const char* seconds : {"0", "-1", "1e-9", "36000.5", "abc"})
    {
        const KwHostRun r =
            run(std::string("render --seconds ") + seconds + " --rate 48000 --out '" + out.string() + "'");
        EXPECT_EQ(r.code, 2) << seconds;
        EXPECT_NE(r.err.find("from one frame"), std::string::npos) << seconds << ": " << r.err;
        EXPECT_NE(r.err.find("to 36000 s"), std::string::npos) << seconds << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << seconds << ": " << r.err;
    }

    // The shortest length the message gives renders one frame.
    const KwHostRun refused = run("render --seconds 1e-9 --rate 48000 --out '" + out.string() + "'");
    const size_t at = refused.err.find("one frame (");
    ASSERT_NE(at, std::string::npos) << refused.err;
    const std::string shortest = refused.err.substr(at + 11, refused.err.find(' ', at + 11) - (at + 11));
    const KwHostRun r = run("render --seconds " + shortest + " --rate 48000 --out '" + out.string() + "'");
    ASSERT_EQ(r.code, 0) << shortest << ": " << r.err;
    KwWavInfo w;
    ASSERT_TRUE(kwReadWav(out, &w));
    EXPECT_EQ(w.samples.size(), 2u) << shortest;
}

// The built-in loop stays below -1 dBFS at any rate and tempo (bypass hands it through unchanged).
TEST(HostCommand, BuiltInLoopPeaksBelowMinusOneDbfs)
{
    const float kMinusOneDb = 0.89125094f;
    const fs::path out = scratch() / "loop.wav";
    const struct
    {
        int rate;
        double tempo;
    } cases[] = {{44100, 120}, {48000, 174}, {11050, 45}, {96000, 499.5}, {22050, 90}};
    for (const auto& c : cases)
    {
        const std::string args = "render --bypass --seconds 8 --rate " + std::to_string(c.rate) + " --tempo " +
                                 std::to_string(c.tempo) + " --out '" + out.string() + "'";
        const KwHostRun r = run(args);
        ASSERT_EQ(r.code, 0) << args << ": " << r.err;
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w));
        EXPECT_LT(peak(w.samples), kMinusOneDb) << args;
        EXPECT_GT(peak(w.samples), 0.25f) << args; // still a loop, not silence
    }
}

// The WAV and the state appear together or not at all, and no temporary file stays behind either way.
TEST(HostCommand, OutputsAppearOnlyWhenBothAreWritten)
{
    const fs::path wav = scratch() / "both.wav";
    const fs::path state = scratch() / "both.kwst";
    auto clear = [&]
    {
        for (const fs::path& p : {wav, state})
            fs::remove(p);
    };
    auto leftovers = [&] { return !kwTemporaryFilesIn(scratch()).empty(); };

    clear();
    KwHostRun r = run("render --seconds 0.1 --out '" + wav.string() + "' --state-out '" +
                      (scratch() / "missing" / "s.kwst").string() + "'");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(leftovers());

    // A file size limit that the WAV fits under and the state does not.
    clear();
    r = run("render --seconds 0.01 --out '" + wav.string() + "' --state-out '" + state.string() + "'",
            "trap '' XFSZ; ulimit -f 40;");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(fs::exists(state));
    EXPECT_FALSE(leftovers());

    clear();
    r = run("render --seconds 0.01 --out '" + wav.string() + "' --state-out '" + state.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(wav));
    EXPECT_TRUE(fs::exists(state));
    EXPECT_FALSE(leftovers());
}

// Ended by any signal whose default action ends it (from a person, a terminal, a pipe, a timer, a CPU limit, an
// abort, a real-time signal; SIGXFSZ sent by another process) once its output is under way, a long render removes its
// temporary files, leaves the targets as they were (or absent) and ends with the signal's own status.
TEST(HostCommand, SignalsDuringARenderLeaveNoPartFiles)
{
    const struct
    {
        int signal;
        bool targetsBefore;
    } cases[] = {{SIGINT, true},    {SIGTERM, false}, {SIGHUP, true},   {SIGQUIT, false}, {SIGPIPE, true},
                 {SIGALRM, false},  {SIGUSR1, true},  {SIGUSR2, false}, {SIGXCPU, true},  {SIGXFSZ, false},
                 {SIGVTALRM, true}, {SIGPROF, false}, {SIGABRT, true},  {SIGRTMIN, false}};
    const std::string program = kwHostProgram().string();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(strsignal(c.signal));
        const fs::path dir = kwFreshScratch("host/signals");
        const fs::path wav = dir / "o.wav", state = dir / "s.kwst";
        if (c.targetsBefore)
        {
            writeBytes(wav, {'o', 'l', 'd'});
            writeBytes(state, {'k', 'e', 'p', 't'});
        }
        const std::vector<std::string> args = {"render", "--rate",     "192000",      "--seconds",   "600",
                                               "--out",  wav.string(), "--state-out", state.string()};
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        KwChild child;
        child.pid = ::fork();
        if (child.pid == 0)
        {
            // An ignore inherited from whatever started the tests (nohup) would outlive exec.
            sigset_t all;
            sigemptyset(&all);
            ::sigprocmask(SIG_SETMASK, &all, nullptr);
            for (const auto& each : cases)
                std::signal(each.signal, SIG_DFL);
            // SIGQUIT and SIGXCPU dump core by default: not here.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ASSERT_GT(child.pid, 0);
        int status = 0;
        bool ended = false;
        auto writing = [&]
        {
            // A render that ends before it writes (refused, say) is no event to wait for.
            ended = ended || ::waitpid(child.pid, &status, WNOHANG) == child.pid;
            if (ended)
                return true;
            std::error_code missing;
            // The WAV's: the state's stays empty until the render is done.
            for (const std::string& name : kwTemporaryFilesIn(dir))
                if (fs::file_size(dir / name, missing) > 0 && !missing)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitFor(writing)) << "the render never started its output";
        if (ended)
            child.pid = -1;
        ASSERT_FALSE(ended) << "the render ended before it wrote, "
                            << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "by a signal");
        ASSERT_EQ(::kill(child.pid, c.signal), 0);
        ASSERT_TRUE(waitFor([&] { return ::waitpid(child.pid, &status, WNOHANG) == child.pid; }))
            << "the render did not end";
        child.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "ended by another signal");
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        if (c.targetsBefore)
        {
            EXPECT_EQ(kwSlurp(wav), "old");
            EXPECT_EQ(kwSlurp(state), "kept");
        }
        else
        {
            EXPECT_FALSE(fs::exists(wav));
            EXPECT_FALSE(fs::exists(state));
        }
        fs::remove_all(dir);
    }
}

// A state file far larger than any state is refused by its size, before anything is read, in the one refusal line
// of what the verb reads it as: a state, a program, a preset, a CC map.
TEST(HostCommand, StateFilesLargerThanAnyStateAreRefusedUnread)
{
    const fs::path huge = scratch() / "huge.kwst";
    {
        std::ofstream create(huge, std::ios::binary | std::ios::trunc);
    }
    fs::resize_file(huge, 1ull << 30); // sparse: no disk, no memory
    const std::string file = "'" + huge.string() + "'";
    const std::string wav = " --out '" + (scratch() / "huge.wav").string() + "'";
    const std::string stateOut = " --state-out '" + (scratch() / "huge-out.kwst").string() + "'";
    const struct
    {
        std::string args;
        const char* what;
    } cases[] = {
        {"state show " + file, "state"},
        {"render --seconds 0.01 --state-in " + file + wav, "state"},
        {"render --seconds 0.01 --program " + file + wav, "program"},
        {"preset load " + file + stateOut, "preset"},
        {"ccmap load " + file + stateOut, "CC map"},
    };
    for (const auto& c : cases)
    {
        const KwHostRun r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, "stepweave-host: " + huge.string() + ": the plug-in refused this " + c.what +
                             ": its 1073741824 bytes are more than the 268435456 the plug-in reads\n")
            << c.args;
    }
    fs::remove(huge);
}

// Finite samples far past full scale are heard as silence, as NaN and infinities are: the output stays finite.
TEST(HostCommand, AbsurdInputLevelsRenderFinite)
{
    for (float level : {3.4e38f, 1e30f})
    {
        std::vector<float> square(2 * 22050);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 200) % 2 == 0 ? level : -level;
        const fs::path in = scratch() / "absurd.wav";
        writeBytes(in, floatWav(2, 44100, square));
        const fs::path out = scratch() / "absurd-out.wav";
        const KwHostRun r = run("render --in '" + in.string() + "' --out '" + out.string() + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w));
        ASSERT_EQ(w.samples.size(), square.size());
        for (float x : w.samples)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 1.0f) << level << ": " << x;
    }
}

// A damaged MPEG stream is refused with its reason on one line: no decoder messages, no output.
TEST(HostCommand, DamagedMpegInputIsRefusedQuietlyWithItsReason)
{
    const fs::path in = scratch() / "damaged.mp3";
    writeBytes(in, damagedMp3Stream());
    const fs::path out = scratch() / "damaged-out.wav";
    fs::remove(out);
    const KwHostRun r = run("render --in '" + in.string() + "' --out '" + out.string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("decodes far beyond full scale"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace KW_TEST_FILE_ID
