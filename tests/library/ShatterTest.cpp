// The shatter filter: LFO, control filter, grid look-up, envelope-driven low-pass and mix.
#include "framework/dsp/library/filters/KwEnvelopeGrids.h"
#include "framework/dsp/library/filters/KwShatter.h"
#include "tests/library/FiltersTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(Shatter, PreparedControlFilterAndParameterLaws)
{
    KwProbeRig rig;
    KwShatter s(1, &rig.info, nullptr);
    // x = 90 x 20 / 44100 = 0.0408163 on row 0, between columns 0 and 1.
    const double x = 90.0 * 20.0 / 44100.0;
    EXPECT_NEAR(s.controlFrequency(), 0.066284 * x, 1e-7);
    EXPECT_NEAR(s.controlDamping(), 3.72695 * (1.0 - x) + 3.50913 * x, 1e-6);
    EXPECT_FLOAT_EQ(s.lfoFrequency(), 32.0f);
    EXPECT_NEAR(s.noteSpan(), 27.0f, 1e-5f);
    EXPECT_NEAR(s.noteBase(), 93.0f, 1e-5f);
    struct Case
    {
        int index;
        float value;
        float lfo, span, base;
    };
    const Case cases[] = {{0, 0.0f, 0.0625f, 27.0f, 93.0f},
                          {0, 0.5f, 1.4142135f, 27.0f, 93.0f},
                          {1, 0.0f, 1.4142135f, 60.0f, 60.0f},
                          {1, 1.0f, 1.4142135f, 0.0f, 120.0f}};
    for (const Case& c : cases)
    {
        s.setParameter(c.index, c.value);
        EXPECT_NEAR(s.lfoFrequency(), c.lfo, 1e-5f * c.lfo);
        EXPECT_NEAR(s.noteSpan(), c.span, 1e-5f);
        EXPECT_NEAR(s.noteBase(), c.base, 1e-5f);
    }
    char text[KwEffect::kDisplayTextSize] = {};
    s.getParameterDisplay(0, 0.25f, text);
    EXPECT_STREQ(text, "25.0 %");
}

TEST(Shatter, GridLookUpExtrapolatesAlongBothAxes)
{
    const float* a = kwEnvelopeFrequencyGrid().value;
    struct Case
    {
        float c, y;
        double expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0},
        // Row 0 alone (fr = 0 at y = 0), column fraction 1.4 reads past column 1.
        {1.4f, 0.0f, 0.0 * -0.4 + 0.066284 * 1.4},
        // y = 5: r0 = 4, fr = 1: row 5 alone; c = 4.9: c0 = 4, fc = 0.9.
        {4.9f, 5.0f, 0.86224 * 0.1 + 1.0446 * 0.9},
        // y = 2.5: r0 = 2, fr = 0.5 between rows 2 and 3 at column 3 (c = 3: c0 = 2, fc = 1).
        {3.0f, 2.5f, 0.5 * 0.451931 + 0.5 * 0.534705},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KwShatter::gridLookup(a, c.c, c.y), c.expected, 1e-6) << c.c << " " << c.y;
}

TEST(Shatter, MixZeroIsDryAndTheGainsAreEqualPower)
{
    KwProbeRig rig;
    KwShatter s(1, &rig.info, nullptr);
    std::vector<float> l, r;
    s.setMix(0.0f);
    EXPECT_FLOAT_EQ(s.gainDry(), 1.0f);
    EXPECT_NEAR(s.gainWet(), 0.0f, 1e-7f);
    std::vector<float> in(200);
    for (int i = 0; i < 200; ++i)
        in[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.07 * i));
    l = in;
    r = in;
    s.process(l.data(), r.data(), 200);
    EXPECT_EQ(l, in);
    s.setMix(0.5f);
    EXPECT_NEAR(s.gainDry(), std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(s.gainWet(), std::sqrt(0.5f), 1e-6f);
}

TEST(Shatter, TheLfoGatesTheFilterInputAndLowTonesPass)
{
    // F = 0: an LFO of 1/16 Hz from phase 0 stays near the shape's start (a about 0.5) for the first second:
    // the filter passes a low tone at about a x its level (times the low-pass gain near 1).
    KwProbeRig rig;
    KwShatter s(1, &rig.info, nullptr);
    s.setParameter(0, 0.0f);
    s.setMix(1.0f);
    const double g = KwProbeRig::gain(s, 44100.0f, 60.0, 8000, 4000, 0.1);
    EXPECT_GT(g, 0.2);
    EXPECT_LT(g, 0.8);
    // A high tone is filtered down.
    KwProbeRig rig2;
    KwShatter t(1, &rig2.info, nullptr);
    t.setParameter(0, 0.0f);
    t.setMix(1.0f);
    EXPECT_LT(KwProbeRig::gain(t, 44100.0f, 12000.0, 8000, 4000, 0.1), 0.5 * g);
}
} // namespace

} // namespace KW_TEST_FILE_ID
