// The effect verb over the filters and equalisers families: every class renders an impulse with a report,
// and the tone control's exact law reaches the rendered file.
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
fs::path scratch()
{
    return kwTestScratch("host-filter-effects");
}

// Both streams in one text.
int run(const std::string& args, std::string& out)
{
    const fs::path o = scratch() / "stdout.txt";
    const int code = kwShell(kwQuoted(kwHostProgram()) + " " + args + " >" + kwQuoted(o) + " 2>&1 </dev/null");
    out = kwSlurp(o);
    return code;
}

TEST(HostFilterEffects, EveryFilterAndEqualiserRendersAnImpulseWithAReport)
{
    int seen = 0;
    for (const KwLibraryEntry& e : kwLibraryCatalog())
    {
        if (e.family != "filters" && e.family != "equalisers")
            continue;
        ++seen;
        const fs::path out = scratch() / (e.name + ".wav");
        std::string text;
        const int code =
            run("effect " + e.name + " --impulse --seconds 0.5 --mix 1 --report --out '" + out.string() + "'", text);
        ASSERT_EQ(code, 0) << e.name << ": " << text;
        EXPECT_NE(text.find("peak: "), std::string::npos) << e.name << "\n" << text;
        const std::vector<float> samples = kwWavSamples(out);
        ASSERT_FALSE(samples.empty()) << e.name;
        float peak = 0.0f;
        for (float x : samples)
        {
            ASSERT_TRUE(std::isfinite(x)) << e.name;
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.0f) << e.name << " renders sound";
    }
    EXPECT_EQ(seen, 11);
}

TEST(HostFilterEffects, ToneAtHalfIsFourFifthsOfTheInput)
{
    const fs::path out = scratch() / "tone.wav";
    std::string text;
    ASSERT_EQ(run("effect KwTone --param 0=0.5 --sine 1000 --seconds 0.25 --out '" + out.string() + "'", text), 0)
        << text;
    const std::vector<float> a = kwWavSamples(out);
    ASSERT_FALSE(a.empty());
    // Low part + high part = input: every sample is 0.8 x the -6 dBFS sine, so the peak is 0.4 less at most
    // the sampling's miss of the crest (cos(pi x 1000 / 44100)).
    float peak = 0.0f;
    for (float x : a)
        peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 0.4f + 1e-6f);
    EXPECT_GE(peak, 0.4f * static_cast<float>(std::cos(3.141592653589793 * 1000.0 / 44100.0)) - 1e-6f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
