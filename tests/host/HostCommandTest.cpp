#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Runs the built stepweave-host (beside the test folder) and checks its exit codes, files and messages.
namespace
{
fs::path hostProgram()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return fs::path(buffer).parent_path().parent_path() / "stepweave-host";
}

fs::path scratch()
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    fs::path dir = fs::path(root ? root : "/tmp") / "host";
    fs::create_directories(dir);
    return dir;
}

struct HostRun
{
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HostRun run(const std::string& args)
{
    const fs::path out = scratch() / "stdout.txt";
    const fs::path err = scratch() / "stderr.txt";
    const std::string command =
        "'" + hostProgram().string() + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    HostRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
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

// A float WAV of our own: RIFF, fmt (format 3), data.
std::vector<uint8_t> floatWav(int channels, int rate, const std::vector<float>& samples)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    put32(b, static_cast<uint32_t>(36 + samples.size() * 4));
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    put32(b, 16);
    b.push_back(3);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(channels));
    b.push_back(0);
    put32(b, static_cast<uint32_t>(rate));
    put32(b, static_cast<uint32_t>(rate * channels * 4));
    b.push_back(static_cast<uint8_t>(channels * 4));
    b.push_back(0);
    b.push_back(32);
    b.push_back(0);
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    put32(b, static_cast<uint32_t>(samples.size() * 4));
    for (float f : samples)
        putFloat(b, f);
    return b;
}

struct WavInfo
{
    int format = 0, channels = 0, rate = 0;
    std::vector<float> samples;
};

// Reads the chunks of a WAV file the host wrote.
bool readWav(const fs::path& p, WavInfo* info)
{
    const std::string d = slurp(p);
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= d.size())
    {
        uint32_t size;
        std::memcpy(&size, d.data() + at + 4, 4);
        const std::string id = d.substr(at, 4);
        if (at + 8 + size > d.size())
            return false;
        if (id == "fmt ")
        {
            uint16_t format, channels;
            uint32_t rate;
            std::memcpy(&format, d.data() + at + 8, 2);
            std::memcpy(&channels, d.data() + at + 10, 2);
            std::memcpy(&rate, d.data() + at + 12, 4);
            info->format = format;
            info->channels = channels;
            info->rate = static_cast<int>(rate);
        }
        else if (id == "data")
        {
            info->samples.resize(size / 4);
            std::memcpy(info->samples.data(), d.data() + at + 8, info->samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    return info->channels > 0;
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
} // namespace

TEST(HostCommand, RendersTheBuiltInLoopInBothVariants)
{
    const fs::path stereo = scratch() / "stereo.wav";
    const fs::path mono = scratch() / "mono.wav";
    HostRun r = run("render --out '" + stereo.string() + "' --seconds 0.25 --rate 48000 --block 333 --tempo 100");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err; // no progress bar without a terminal
    WavInfo w;
    ASSERT_TRUE(readWav(stereo, &w));
    EXPECT_EQ(w.format, 3);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.samples.size(), 12000u * 2);

    r = run("render --variant mono --out '" + mono.string() + "' --seconds 0.1 --random-automation 7 --set 3=0.5");
    ASSERT_EQ(r.code, 0) << r.err;
    WavInfo m;
    ASSERT_TRUE(readWav(mono, &m));
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(m.samples.size(), 4410u);
}

TEST(HostCommand, BypassRenderCopiesTheInputExactly)
{
    std::vector<float> samples;
    for (int i = 0; i < 2 * 5000; ++i)
        samples.push_back(static_cast<float>((i * 7919) % 2001 - 1000) / 1700.0f);
    samples[11] = 1e-41f;
    const fs::path in = scratch() / "in.wav";
    const fs::path out = scratch() / "bypassed.wav";
    writeBytes(in, floatWav(2, 44100, samples));
    const HostRun r = run("render --bypass --in '" + in.string() + "' --out '" + out.string() + "' --block 64");
    ASSERT_EQ(r.code, 0) << r.err;
    WavInfo w;
    ASSERT_TRUE(readWav(out, &w));
    ASSERT_EQ(w.samples.size(), samples.size());
    EXPECT_EQ(std::memcmp(w.samples.data(), samples.data(), samples.size() * 4), 0);
}

TEST(HostCommand, BadArgumentsExitWithUsage)
{
    const std::string out = "--out '" + (scratch() / "never.wav").string() + "'";
    for (const std::string& args : {std::string(""),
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
                                    "render --wobble " + out,
                                    std::string("render --out"),
                                    std::string("state"),
                                    std::string("state peek x"),
                                    std::string("state show"),
                                    std::string("state show a b"),
                                    std::string("validate --variant quad"),
                                    std::string("validate --fast")})
    {
        const HostRun r = run(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err; // one line
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
}

TEST(HostCommand, EveryVerbHasHelp)
{
    for (const char* args : {"--help", "render --help", "state --help", "state show --help", "validate --help"})
    {
        const HostRun r = run(args);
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
        const HostRun r = run(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(r.err.rfind("stepweave-host: ", 0), 0u) << args << ": " << r.err;
    }
}

TEST(HostCommand, StateShowWalksAProgramChunk)
{
    const fs::path file = scratch() / "program.kwst";
    writeBytes(file, programChunk());
    const HostRun r = run("state show '" + file.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line :
         {"magic 26101977 (plain)", "position 5, family 1, version 9, marker 110108", "record 0: 0.5", "record 7: 0.25",
          "record 12: object, 3 words", "records: 3", "section: whole program", "cc 64: tag 12 sub -1;",
          "tail version 21, program 0", "trailer: \"Host\" 2620001"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(HostCommand, ValidateClosesWithTheCount)
{
    const HostRun r = run("validate --variant mono");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string closing = lastLine(r.out);
    EXPECT_TRUE(closing.size() > 0 && closing.find(" passed, 0 failed") != std::string::npos) << closing;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}
