// The effect verb: library effects run by the host over generated signals and WAV files.
#include "framework/dsp/library/KwLibraryCatalog.h"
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
// Each test its own folder: ctest runs the host tests side by side.
fs::path scratch()
{
    return kwTestScratch("host-effect");
}

KwHostRun run(const std::string& args)
{
    return kwRunHost(scratch(), args);
}

// Renders an impulse through `args` and checks the frame --report names as the first one heard.
void expectImpulseReportStartsAt(const std::string& args, const std::string& firstFrame, const std::string& seconds)
{
    const fs::path out = scratch() / "out.wav";
    const KwHostRun r = run("effect " + args + " --impulse --seconds " + seconds + " --report --out " + kwQuoted(out));
    ASSERT_EQ(r.code, 0) << args << ": " << r.err;
    EXPECT_NE(r.out.find("first non-silent frame: " + firstFrame + " "), std::string::npos) << args << "\n" << r.out;
}

TEST(HostEffect, ListNamesEveryCatalogEntry)
{
    const KwHostRun r = run("effect --list");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const KwLibraryEntry& e : kwLibraryCatalog())
    {
        EXPECT_NE(r.out.find(e.name + " (" + e.family), std::string::npos) << e.name;
        for (const std::string& p : e.parameterNames)
            EXPECT_NE(r.out.find(p), std::string::npos) << e.name << " " << p;
        // Every effect by a name, every parameter by what it does, every option value by its name.
        EXPECT_TRUE(e.parameterRoles.empty() || e.parameterRoles.size() == e.parameterNames.size()) << e.name;
        for (size_t i = 0; i < e.parameterNames.size(); ++i)
            EXPECT_TRUE(e.parameterNames[i] != "no name set" || i < e.parameterRoles.size()) << e.name << " " << i;
        for (const KwLibraryOption& o : e.options)
            EXPECT_EQ(o.names.size(), static_cast<size_t>(o.count)) << e.name << " option " << o.which;
    }
    EXPECT_EQ(r.out.find("\"KwEffect unspecified\""), std::string::npos);
    EXPECT_NE(r.out.find("KwReverseDelay (delays, no name of its own): "), std::string::npos);
    EXPECT_NE(r.out.find("  --param 0=V  segment length (\"no name set\" in the class) (default 0.5)"),
              std::string::npos);
    EXPECT_NE(r.out.find("  --option -1=0..1  time changes: 0 jump, 1 glide\n"), std::string::npos);
    EXPECT_NE(r.out.find("  --option 3=0..9  right groove ratio: 0 .5, 1 .67,"), std::string::npos);
}

TEST(HostEffect, ReportPutsTheFirstEchoOfAnImpulseWhereTheEffectPutsIt)
{
    struct Case
    {
        const char* args;
        const char* firstFrame;
    };
    // 120 BPM at 44100 Hz unless given: 22050 frames per beat.
    const Case cases[] = {
        // Synced, no glide: step 10 is one beat.
        {"KwDelay --option 0=1 --option -1=0 --param 0=0.7142857", "22050"},
        // Free, no glide: 0.5 x (88200 - 1).
        {"KwDelay --option -1=0 --param 0=0.5", "44099"},
        // One sixteenth is 5512.5 frames; the "(1 - f)" read halves the impulse over 5512 and 5513.
        {"KwDelay16 --param 0=0 --param 1=0", "5512"},
        // Each output is read with the other side's time: the right hears the left's sixteenth (1378.125).
        {"KwDoubleDelay", "1378"},
        // An eighth of a beat.
        {"KwMoxDelay", "2756"},
        // No envelope: (4 x 0.25 + 0.0125) beats at 105 BPM is 25515 frames.
        {"KwDynPitchDelay --tempo 105 --param 0=0.25 --param 2=0", "25515"},
        // "1/8" at groove ratio 1: the tap 11025 - 1 frames back, heard one frame later.
        {"KwGrooveDelay --option 0=6 --option 1=6 --option 2=3 --option 3=3", "11024"},
        // Drum reverbs: the pre-delay (1.5 + 4 size) m at 343 m/s, heard a frame after it: 259.5 frames at size
        // 0.1296, 707.1 at size 1.
        {"KwDrumverb", "260"},
        {"KwFlangeVerb", "708"},
        // "1/16" at 0.5, no shift at pitch 0.5: head A reads the time-mode length back.
        {"KwPitchDelayWhirlcast --param 2=0", "5512"},
        // "1/16" of group 1's table: 5512.5 frames, half the impulse read at 5512 through the tone filter.
        {"KwFilterDelayVorn", "5512"},
        // (3.9875 x 0.0696 + 0.0125) beats = 6395.3 frames; the cubic read reaches the impulse a frame early.
        {"KwIcebergDelay", "6394"},
    };
    for (const Case& c : cases)
    {
        const fs::path out = scratch() / "out.wav";
        const KwHostRun r =
            run(std::string("effect ") + c.args + " --impulse --seconds 1.5 --report --out " + kwQuoted(out));
        ASSERT_EQ(r.code, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("first non-silent frame: ") + c.firstFrame + " "), std::string::npos)
            << c.args << "\n"
            << r.out;
        EXPECT_NE(r.out.find("peak: "), std::string::npos);
        EXPECT_NE(r.out.find("rt60: "), std::string::npos);
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w)) << c.args;
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 44100);
        EXPECT_EQ(w.samples.size(), 2u * 66150u) << c.args;
    }
}

TEST(HostEffect, AGatedDrumReverbStaysShutForAnImpulseAndOpensForABurst)
{
    // One loud frame only nudges the gate's detector; a sine at -6 dBFS keeps frame sums above -18 dB for long
    // enough to open it.
    const fs::path out = scratch() / "out.wav";
    KwHostRun r = run("effect KwGatedVerb --impulse --seconds 1 --report --out " + kwQuoted(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("first non-silent frame: none"), std::string::npos) << r.out;
    r = run("effect KwGatedVerb --sine 100 --seconds 1 --report --out " + kwQuoted(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("first non-silent frame: none"), std::string::npos) << r.out;
}

TEST(HostEffect, ReportShowsWhatTheDynamicsCrushersAndLooperDoToASine)
{
    struct Case
    {
        const char* args;
        const char* firstFrame; // null: not checked
        double peakLow, peakHigh;
    };
    // A 441 Hz sine at -6 dBFS (0.5), fully wet, after 0.25 s of silent preroll.
    const Case cases[] = {
        // Lifted towards the ceiling, never past it.
        {"KwMaxim --param 1=1", nullptr, 0.95, 1.0},
        // Multiples of 0.125 only: the peak 0.5 is one.
        {"KwBitCrushVorn --param 0=1 --param 1=1", nullptr, 0.5, 0.5},
        // Full gain at pan centre is 2 x wet: the sine comes out at 1.
        {"KwAmp --param 0=1", nullptr, 0.999, 1.0},
        // Triggered as the output starts and played forwards at full speed (the looper's default here): the
        // input as it comes in, from its first loud frame.
        {"KwLoop", "1", 0.49, 0.5},
        // Forwards at half speed: input frame 1 is heard at output frame 2.
        {"KwLoop --param 1=0.75", "2", 0.49, 0.5},
        // Backwards it plays the silent bar before the trigger until the seam's crossfade fades the newly captured
        // input in over the second half of the one-beat loop (from frame 22052 on).
        {"KwLoop --param 1=0.25", "22122", 0.49, 0.5},
    };
    for (const Case& c : cases)
    {
        const fs::path out = scratch() / "out.wav";
        const KwHostRun r =
            run(std::string("effect ") + c.args + " --sine 441 --seconds 1 --report --out " + kwQuoted(out));
        ASSERT_EQ(r.code, 0) << c.args << ": " << r.err;
        if (c.firstFrame != nullptr)
        {
            EXPECT_NE(r.out.find(std::string("first non-silent frame: ") + c.firstFrame), std::string::npos)
                << c.args << "\n"
                << r.out;
        }
        const std::size_t at = r.out.find("peak: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const double peak = std::atof(r.out.c_str() + at + 6);
        EXPECT_GE(peak, c.peakLow) << c.args;
        EXPECT_LE(peak, c.peakHigh) << c.args;
    }
}

TEST(HostEffect, ReportedRt60MatchesAnEchoTrainsDecay)
{
    // Free time at its 128-frame floor, feedback 0.98 x 0.9 per echo, no width, filter open: every 128 frames
    // the echo falls by 20 log10(0.882) dB, so 60 dB take 60 / 1.09 echoes.
    const fs::path out = scratch() / "out.wav";
    const KwHostRun r = run("effect KwDelay --option -1=0 --param 0=0 --param 1=0.9 --param 2=0 --param 3=0 --impulse "
                            "--seconds 1 --report --out " +
                            kwQuoted(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("first non-silent frame: 128 "), std::string::npos) << r.out;
    const std::size_t at = r.out.find("rt60: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double rt60 = std::atof(r.out.c_str() + at + 6);
    const double perEcho = -20.0 * std::log10(0.98 * 0.9);
    const double expected = 60.0 / perEcho * 128.0 / 44100.0;
    EXPECT_NEAR(rt60, expected, 0.03 * expected) << r.out;
}

TEST(HostEffect, ReverbsReturnAnImpulseFirstAfterTheirShortestLine)
{
    struct Case
    {
        const char* args;
        const char* firstFrame;
    };
    // At 44100 Hz with the defaults unless given.
    const Case cases[] = {
        // Width 1: the left side's shortest comb, 1116 samples.
        {"KwReverb", "1116"},
        // Line 0 of the default room, the prime 2693 (the 0.25 s of preroll leave the write index below 6207).
        {"RevOlvardoEco", "2693"},
        {"RevOlvardoEcoShot", "2693"},
        // Size 1: half a period of 21.07 Hz made the prime 1039, read one millisecond short.
        {"KwOctaverb --param 3=0", "994"},
        // Line 0's short length at the default room.
        {"KwWhiteVerb", "263"},
        // Spring A's 488.8 samples, the junction's frame, spring B's 302.1 and two frames of each bank's
        // pipelined lanes.
        {"KwSpringReverb", "795"},
        // The highest string's tuned delay, 301.811 samples.
        {"KwPianoverb", "301"},
        // Lane 3 (note 86.5, a period of 35.4 samples) less its allpass's phase delay.
        {"KwCorpus --param 3=0", "31"},
    };
    for (const Case& c : cases)
        expectImpulseReportStartsAt(c.args, c.firstFrame, "0.5");
}

double reportedRt60(const std::string& args)
{
    const fs::path out = scratch() / "out.wav";
    const KwHostRun r = run("effect " + args + " --impulse --seconds 8 --report --out " + kwQuoted(out));
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    const std::size_t at = r.out.find("rt60: ");
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at == std::string::npos)
        return -1.0;
    return std::atof(r.out.c_str() + at + 6);
}

TEST(HostEffect, ReverbRt60GrowsWithSizeOrDecayWithinWhatTheGainsImply)
{
    constexpr double fs = 44100.0;
    // A Schroeder all-pass of gain g delays between (1 - g)/(1 + g) and (1 + g)/(1 - g) of its line.
    auto slowest = [](double g) { return (1.0 + g) / (1.0 - g); };
    auto fastest = [](double g) { return (1.0 - g) / (1.0 + g); };
    struct Case
    {
        std::string args;
        double low, high; // the range the feedback gains give
    };
    std::vector<Case> cases;

    // Combs of feedback f lose -20 log10 f dB per pass of 1116 to 1640 samples (Damp 0: no damping); the
    // all-passes follow the combs outside the loops.
    for (double size : {0.5, 0.75})
    {
        const double f = 0.28 * size + 0.7, perPass = -20.0 * std::log10(f);
        cases.push_back({"KwReverb --param 2=0 --param 0=" + std::to_string(size), 60.0 / perPass * 1116.0 / fs,
                         60.0 / perPass * 1640.0 / fs});
    }
    // Each long line loses 60 dB over the decay time 40 x 2^((24 t - 12)/12) x room / 334 per pass of its own
    // length; its diffuser (0.218 to 0.382 of that length, gain 0.667) lengthens the pass. Reflectivity 1: plain
    // gains.
    for (const auto& [room, time] : std::vector<std::pair<double, double>>{{0.0, 0.5}, {0.61, 0.5}, {0.61, 1.0}})
    {
        const double t =
            40.0 * std::pow(2.0, (24.0 * time - 12.0) / 12.0) * std::pow(10.0, (20.0 * room + 14.0) / 20.0) / 334.0;
        cases.push_back(
            {"RevOlvardoEco --param 2=1 --param 0=" + std::to_string(room) + " --param 1=" + std::to_string(time), t,
             t * (1.0 + 0.382 * slowest(0.667))});
    }
    // Each line's pass gain is 2.718^(-3 length / (fs x decay)), 26.05 dB per decay time over the main length;
    // a pass runs the main length through the diffuser (gain 0.707) and the short length (0.218 to 0.382 of it).
    // hicut 0 and locut 0 leave plain gains.
    for (const auto& [size, tail] : std::vector<std::pair<double, double>>{{0.0, 1.0}, {0.22, 0.5}, {0.22, 1.0}})
    {
        const double room = std::pow(10.0, (24.0 * size + 14.0) / 20.0);
        const double decay =
            2.9940121 * room * 0.04 * (0.875 * size + 0.125) * std::pow(2.0, (24.0 * tail - 12.0) / 12.0);
        const double rt = 60.0 / (-20.0 * std::log10(std::pow(2.718, -3.0))) * decay;
        cases.push_back({"KwWhiteVerb --param 2=0 --param 3=0 --param 0=" + std::to_string(size) +
                             " --param 1=" + std::to_string(tail),
                         rt * (0.218 + fastest(0.707107)), rt * (0.382 + slowest(0.707107))});
    }
    // Group A passes its loop length less 1 ms (lengths of about 317 samples at Size 0.5) plus its diffuser;
    // group B's plain tap reads 0.001 x fs samples per sample of its length less 1 ms. The pass gains give 60 dB
    // per 0.11976 x room x 2^((48 t - 12)/12) seconds over the length. FX 0: the plain tap alone.
    for (double tail : {0.0, 0.25, 0.5})
    {
        const double t = 0.11976048 * std::pow(10.0, 14.0 / 20.0) * std::pow(2.0, (48.0 * tail - 12.0) / 12.0);
        cases.push_back({"KwOctaverb --param 3=0 --param 0=0.5 --param 1=" + std::to_string(tail),
                         t * (317.0 - 44.1) / 317.0, t * (0.001 * fs + 0.382 * slowest(0.666666))});
    }

    double previous = 0.0;
    std::string previousName;
    for (const Case& c : cases)
    {
        const double rt = reportedRt60(c.args);
        EXPECT_GE(rt, c.low) << c.args;
        EXPECT_LE(rt, c.high) << c.args;
        const std::string name = c.args.substr(0, c.args.find(' '));
        if (name == previousName)
        {
            EXPECT_GT(rt, previous) << c.args << ": a larger size or decay must ring longer";
        }
        previous = rt;
        previousName = name;
    }
}

TEST(HostEffect, RendersAWavAtItsRateWithATail)
{
    const fs::path in = scratch() / "in.wav";
    std::vector<float> impulse(4800, 0.0f);
    impulse[0] = 1.0f;
    kwWriteFloatWav(in, 1, 48000, impulse);
    const fs::path out = scratch() / "out.wav";
    const KwHostRun r = run("effect KwMoxDelay --in " + kwQuoted(in) + " --out " + kwQuoted(out) + " --param 2=1");
    ASSERT_EQ(r.code, 0) << r.err;
    KwWavInfo w;
    ASSERT_TRUE(kwReadWav(out, &w));
    EXPECT_EQ(w.rate, 48000);
    ASSERT_EQ(w.samples.size(), 2u * (4800u + 96000u)) << "the input and 2 s of tail";
    // An eighth of a beat at 120 BPM and 48000 Hz is 3000 frames; the mono input feeds both lines.
    std::size_t peak = 1;
    for (std::size_t k = 1; k < w.samples.size() / 2; ++k)
        if (std::fabs(w.samples[2 * k]) > std::fabs(w.samples[2 * peak]))
            peak = k;
    EXPECT_EQ(peak, 3000u);
    EXPECT_EQ(w.samples[2 * peak], w.samples[2 * peak + 1]);
}

TEST(HostEffect, SinesAndSweepsRunThroughEveryEffect)
{
    for (const KwLibraryEntry& e : kwLibraryCatalog())
    {
        for (const char* signal : {"--sine 440", "--sweep"})
        {
            const fs::path out = scratch() / "out.wav";
            const KwHostRun r =
                run("effect " + e.name + " " + signal + " --rate 48000 --seconds 0.5 --mix 0.5 --out " + kwQuoted(out));
            ASSERT_EQ(r.code, 0) << e.name << " " << signal << ": " << r.err;
            KwWavInfo w;
            ASSERT_TRUE(kwReadWav(out, &w));
            ASSERT_EQ(w.samples.size(), 2u * 24000u);
            for (float x : w.samples)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= e.outputBound) << e.name << " " << signal;
        }
    }
}

TEST(HostEffect, BadNamesAndValuesGiveOneLineAndExit2)
{
    const std::string out = " --out " + kwQuoted(scratch() / "never.wav");
    const std::string cases[] = {
        "effect",
        "effect NoSuchEffect --impulse" + out,
        "effect KwDelay" + out,
        "effect KwDelay --impulse",
        "effect KwDelay --impulse --sweep" + out,
        "effect KwDelay KwMoxDelay --impulse" + out,
        "effect KwDelay --impulse --param 4=0.5" + out,
        "effect KwDelay --impulse --param 0=1.5" + out,
        "effect KwDelay --impulse --param 0" + out,
        "effect KwDelay --impulse --param x=1" + out,
        "effect KwDelay --impulse --option 7=1" + out,
        "effect KwDelay --impulse --option 0=3" + out,
        "effect KwDelay16 --impulse --option 0=0" + out,
        "effect KwDelay --impulse --mix 2" + out,
        "effect KwDelay --impulse --tempo 30" + out,
        "effect KwDelay --impulse --tempo 500" + out,
        "effect KwDelay --impulse --rate 8000" + out,
        "effect KwDelay --impulse --rate 44100.5" + out,
        "effect KwDelay --impulse --seconds 0" + out,
        "effect KwDelay --impulse --seconds 601" + out,
        "effect KwDelay --sine -3" + out,
        "effect KwDelay --sine" + out,
        "effect KwDelay --impulse --wobble" + out,
        "effect --list KwDelay",
        "effect KwDelay --in x.wav --rate 48000" + out,
    };
    for (const std::string& args : cases)
    {
        const KwHostRun r = run(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch() / "never.wav"));
    const KwHostRun help = run("effect --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: stepweave-host effect"), std::string::npos);
}

TEST(HostEffect, AnUnreadableInputFailsWithoutOutput)
{
    const fs::path out = scratch() / "never.wav";
    const fs::path garbage = scratch() / "garbage.wav";
    std::ofstream(garbage, std::ios::binary) << "RIFF not really";
    for (const fs::path& in : {garbage, scratch() / "absent.wav"})
    {
        const KwHostRun r = run("effect KwDelay --in " + kwQuoted(in) + " --out " + kwQuoted(out));
        EXPECT_EQ(r.code, 1) << in;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

// As render has it: a file whose header promises more frames than it holds is refused, not played short.
TEST(HostEffect, AnInputCutShortIsRefused)
{
    const fs::path whole = scratch() / "whole.wav";
    kwWriteFloatWav(whole, 1, 44100, std::vector<float>(10000, 0.25f));
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path cut = scratch() / "cut.wav";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 5000 * 4);
    const fs::path out = scratch() / "cut-out.wav";
    fs::remove(out);
    const KwHostRun r = run("effect KwDelay --in " + kwQuoted(cut) + " --out " + kwQuoted(out));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("promises 10000 frames but the file holds 5000"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// Input no source plays (NaN, 1e30) reaches every effect of the library as silence: the output is finite and
// the run ends cleanly, without a temporary file.
TEST(HostEffect, UnplayableInputGivesFiniteOutputFromEveryEffect)
{
    std::vector<float> samples(4410);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 3 == 0 ? std::nanf("") : (i % 3 == 1 ? 1e30f : -3.4e38f);
    const fs::path in = scratch() / "unplayable.wav";
    kwWriteFloatWav(in, 1, 44100, samples);
    const fs::path out = scratch() / "unplayable-out.wav";
    for (const char* name : {"KwModelAmpA", "KwLofi", "KwDelay", "KwReverb"})
    {
        const KwHostRun r =
            run(std::string("effect ") + name + " --in " + kwQuoted(in) + " --seconds 0.2 --out " + kwQuoted(out));
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(kwTemporaryFilesIn(out.parent_path()).empty()) << name;
        KwWavInfo w;
        ASSERT_TRUE(kwReadWav(out, &w)) << name;
        for (float x : w.samples)
            ASSERT_TRUE(std::isfinite(x)) << name;
    }
}

TEST(HostEffect, ReportPutsTheModulationEffectsWetPathsWhereTheyDelayIt)
{
    struct Case
    {
        const char* args;
        const char* firstFrame;
    };
    // Mix 1 at 120 BPM and 44100 Hz.
    const Case cases[] = {
        // Depth 0: the read sits 511 frames behind the newest frame.
        {"KwChorus --param 1=0", "511"},
        // The far end of the 256-frame comb: frames 255 and 256 back.
        {"KwFlanger", "255"},
        // No sweep, no feedback: the base offset of 0.42 x 4 ms is 74.088 frames.
        {"KwFlangerVorn --param 0=0 --param 1=0 --param 3=0.32 --param 4=0", "74"},
        // No sweep, note 48: one period of 130.81 Hz is 337.1 frames.
        {"KwStereoFlanger --param 1=0 --param 2=0", "337"},
        // The all-pass chain answers at once.
        {"KwPhaser2", "0"},
    };
    for (const Case& c : cases)
        expectImpulseReportStartsAt(c.args, c.firstFrame, "1.5");
}
} // namespace

} // namespace KW_TEST_FILE_ID
