// The effect verb's gates, triggers, process routines and dominant frequency: gated and triggered effects fire
// at the times asked (at the start when none is given), the other process routines of a class are reached, and
// the report names the strongest frequency of the output.
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwWavFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
constexpr int kRate = 44100;

// Each test its own folder: ctest runs the host tests side by side.
fs::path scratch()
{
    return kwTestScratch("host-effect-triggers");
}

KwHostRun run(const std::string& args)
{
    return kwRunHost(scratch(), args);
}

// Silence of `seconds` with a 441 Hz burst at -6 dBFS from `from` for `length` seconds.
fs::path burstFile(double seconds, double from, double length)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = static_cast<std::size_t>((from + length) * kRate);
    for (std::size_t k = first; k < last && k < x.size(); ++k)
        x[k] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(k) / kRate));
    const fs::path p = scratch() / "burst.wav";
    kwWriteFloatWav(p, 1, kRate, x);
    return p;
}

// RMS of the left channel between two times.
double rmsBetween(const std::vector<float>& stereo, double from, double to)
{
    const auto first = static_cast<std::size_t>(from * kRate), last = static_cast<std::size_t>(to * kRate);
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t k = first; k < last && 2 * k < stereo.size(); ++k, ++n)
        sum += static_cast<double>(stereo[2 * k]) * stereo[2 * k];
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Renders `args` over the input file and answers the output's samples.
std::vector<float> render(const std::string& args, const fs::path& in, double seconds)
{
    const fs::path out = scratch() / "out.wav";
    const KwHostRun r = run("effect " + args + " --in " + kwQuoted(in) + " --seconds " + std::to_string(seconds) +
                            " --out " + kwQuoted(out));
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    return kwWavSamples(out);
}

TEST(HostEffectTriggers, ALooperArmedByDefaultPlaysItsFirstBeatAgain)
{
    // Armed at the start and played forwards at full speed: a loop of one beat (0.5 s at 120 BPM) repeats the
    // burst of its first 0.1 s.
    const fs::path in = burstFile(1.6, 0.0, 0.1);
    const std::vector<float> out = render("KwLoop", in, 1.6);
    EXPECT_GT(rmsBetween(out, 0.0, 0.1), 0.3) << "the burst as it comes in";
    EXPECT_LT(rmsBetween(out, 0.15, 0.45), 1e-3);
    EXPECT_GT(rmsBetween(out, 0.5, 0.6), 0.3) << "the first repeat";
    EXPECT_GT(rmsBetween(out, 1.0, 1.1), 0.3) << "the second repeat";
}

TEST(HostEffectTriggers, TriggerTimesFireTheGateOrTheTrigger)
{
    // A burst from 1.0 s to 1.1 s in silence. Fired at the burst, the looper and the repeater bring it back after
    // it has passed; fired at the start (the default) they hold only the silence before. The reverser passes the
    // input while its gate is shut and, once open, plays each slice backwards after it has been recorded.
    const fs::path in = burstFile(2.5, 1.0, 0.1);
    struct Case
    {
        const char* args;
        double from, to; // a window after the burst
        bool loud;
    };
    const Case cases[] = {
        {"KwLoop --trigger-at 1.0", 1.5, 1.6, true},
        {"KwLoop", 1.5, 1.6, false},
        {"KwLoop --trigger-at 0.2 --trigger-at 1.0", 1.5, 1.6, true},
        // Fired again at 1.2 s it loops the silence after the burst (until its seam crossfade from 1.45 s on).
        {"KwLoop --trigger-at 1.0 --trigger-at 1.2", 1.25, 1.44, false},
        {"KwRepeater --trigger-at 1.0", 1.15, 1.4, true},
        {"KwRepeater", 1.15, 1.4, false},
        {"KwReverserX2 --trigger-at 1.0", 1.1, 1.25, true},
        {"KwReverserX2", 1.1, 1.25, true},
        {"KwReverserX2 --trigger-at 1.5", 1.1, 1.45, false},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> out = render(c.args, in, 2.5);
        const double level = rmsBetween(out, c.from, c.to);
        if (c.loud)
            EXPECT_GT(level, 0.02) << c.args;
        else
            EXPECT_LT(level, 1e-3) << c.args;
    }
}

TEST(HostEffectTriggers, ProcessRoutinesReachTheOtherEntries)
{
    // The comb reverb: process mixes by the gains of setMix (at mix 0 the dry input alone), processAlternate is
    // fully wet whatever the mix, processSample adds the wet signal at the wet gain onto the frame.
    const fs::path in = burstFile(1.0, 0.0, 0.3);
    const std::vector<float> dry = render("KwReverb --mix 0", in, 1.0);
    const std::vector<float> block = render("KwReverb --mix 0 --process block", in, 1.0);
    const std::vector<float> alternate = render("KwReverb --mix 0 --process alternate", in, 1.0);
    const std::vector<float> half = render("KwReverb --mix 0.5", in, 1.0);
    const std::vector<float> sample = render("KwReverb --mix 0.5 --process sample", in, 1.0);
    ASSERT_EQ(dry.size(), alternate.size());
    ASSERT_EQ(dry.size(), sample.size());
    EXPECT_EQ(dry, block);
    EXPECT_GT(rmsBetween(dry, 0.0, 0.3), 0.3) << "the burst";
    EXPECT_LT(rmsBetween(dry, 0.4, 1.0), 1e-6) << "dry only: silent after the burst";
    EXPECT_GT(rmsBetween(alternate, 0.4, 1.0), 1e-3) << "the wet tail";
    EXPECT_GT(rmsBetween(sample, 0.4, 1.0), 1e-3) << "the wet tail";
    EXPECT_GT(rmsBetween(sample, 0.0, 0.3), rmsBetween(half, 0.0, 0.3)) << "the whole input under the wet part";
    EXPECT_NE(sample, half);

    const KwHostRun list = run("effect --list");
    ASSERT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("--process block, alternate, sample"), std::string::npos);
    EXPECT_NE(list.out.find("--trigger-at S  opens the gate (parameter 4)"), std::string::npos);
    EXPECT_NE(list.out.find("--trigger-at S  fires the trigger"), std::string::npos);
}

TEST(HostEffectTriggers, ReportNamesTheDominantFrequency)
{
    struct Case
    {
        const char* args;
        double hz; // 0: silent
        double tolerance;
    };
    const Case cases[] = {
        {"KwEQ --sine 1000", 1000.0, 0.1},
        {"KwDelay --option -1=0 --sine 440", 440.0, 0.1},
        {"KwChorus --param 1=0 --sine 3000 --rate 48000", 3000.0, 0.1},
        {"KwReverb --sine 97.5 --seconds 2", 97.5, 0.2},
        // An octave up, smeared by the crossfades of the two taps.
        {"KwPitcher --param 0=1 --sine 440", 880.0, 15.0},
        // The gate never opens for one loud frame.
        {"KwGatedVerb --impulse --seconds 1", 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        const KwHostRun r = run(std::string("effect ") + c.args + " --report --out " + kwQuoted(scratch() / "o.wav"));
        ASSERT_EQ(r.code, 0) << c.args << ": " << r.err;
        const std::size_t at = r.out.find("dominant frequency: ");
        ASSERT_NE(at, std::string::npos) << c.args << "\n" << r.out;
        const std::string value = r.out.substr(at + 20, r.out.find('\n', at) - at - 20);
        if (c.hz == 0.0)
            EXPECT_EQ(value, "n/a (silent)") << c.args;
        else
            EXPECT_NEAR(std::atof(value.c_str()), c.hz, c.tolerance) << c.args << ": " << value;
    }
}

TEST(HostEffectTriggers, MisusedTriggersAndRoutinesGiveOneLineAndExit2)
{
    const std::string out = " --impulse --seconds 1 --out " + kwQuoted(scratch() / "never.wav");
    const std::string cases[] = {
        "effect KwDelay --trigger-at 0.5" + out, // no gate, no trigger
        "effect KwLoop --trigger-at -1" + out,   // before the output
        "effect KwLoop --trigger-at 1" + out,    // at its end
        "effect KwLoop --trigger-at x" + out,    // no time
        "effect KwLoop --trigger-at" + out,      // no value
        "effect KwRepeater --param 4=1" + out,   // the gate belongs to the triggers
        "effect KwAnalogFilter --process alternate" + out,
        "effect KwDelay --process sample" + out,
        "effect KwReverb --process sideways" + out,
    };
    for (const std::string& args : cases)
    {
        const KwHostRun r = run(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
}
} // namespace

} // namespace KW_TEST_FILE_ID
