// The equalisers family: the two-band parametric equaliser, the three-band equaliser and the tone control.
#include "framework/dsp/KwEffectOptionNames.h"
#include "framework/dsp/library/equalisers/KwEQ.h"
#include "framework/dsp/library/equalisers/KwEZQ2.h"
#include "framework/dsp/library/equalisers/KwTone.h"
#include "framework/gui/KwOptionMenu.h"
#include "tests/library/FiltersTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <complex>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kPi = 3.141592653589793;

std::vector<float> tone(double hz, float rate, int frames, float amp = 0.25f)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * kPi * hz * i / rate));
    return v;
}

TEST(ParametricEq, LevelAndWidthFigures)
{
    KwEZQ2::Band band;
    struct LevelCase
    {
        float level;
        double A, peak;
    };
    const LevelCase levels[] = {{1.0f, 2.806256, 7.875}, {0.5f, 1.0, 1.0}, {0.0f, 1.0 / 2.806256, 0.127}};
    for (const LevelCase& c : levels)
    {
        band.setLevel(c.level);
        EXPECT_NEAR(band.A, c.A, 2e-5 * c.A) << c.level;
        EXPECT_NEAR(band.gainTerm + 1.0f, c.peak, 1e-3 * c.peak) << c.level;
    }
    struct WidthCase
    {
        int option;
        double raw; // raw damping x A
    };
    // Options 5 and 9 give the same damping, so any width option past the sixth named width is
    // held at option 5.
    const WidthCase widths[] = {{0, 0.0693}, {5, 5.4757}, {9, 5.4757}, {2, (1.999396 * 1.999396 - 1.0) / 1.999396}};
    KwProbeRig rig;
    KwEZQ2 eq(1, &rig.info, nullptr);
    for (const WidthCase& c : widths)
    {
        eq.setOption(KwEZQ2::kOptionWidth1, c.option);
        // The product k x A is compared rather than k alone, so the figures do not depend on band
        // 0's current level.
        EXPECT_NEAR(eq.band(0).k * eq.band(0).A, c.raw, 2e-4 * c.raw + 1e-4) << c.option;
    }
    // A cut widens the damping, a boost narrows it.
    KwEZQ2::Band cut, boost;
    cut.setLevel(0.2f);
    boost.setLevel(0.8f);
    EXPECT_GT(cut.k, boost.k);
}

// Levels of 0.5 on parameters 1 and 3 make A = 1 for both bands, so each channel must come back
// within 1e-7 of its input.
TEST(ParametricEq, NeutralLevelsPassTheInputUnchanged)
{
    KwProbeRig rig;
    KwEZQ2 eq(1, &rig.info, nullptr);
    eq.setParameter(1, 0.5f);
    eq.setParameter(3, 0.5f);
    eq.setMix(1.0f);
    KwProbeRig::settle(eq, 20);
    std::vector<float> l = tone(440.0, 44100.0f, 4000), r = tone(3000.0, 44100.0f, 4000);
    const std::vector<float> inL = l, inR = r;
    // The signal is processed in 200-frame blocks with update() before each one, matching the
    // 200-frame ticks the glides count in.
    for (std::size_t at = 0; at < l.size(); at += 200)
    {
        eq.update();
        eq.process(l.data() + at, r.data() + at, 200);
    }
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_NEAR(l[i], inL[i], 1e-7f) << i;
        ASSERT_NEAR(r[i], inR[i], 1e-7f) << i;
    }
}

TEST(ParametricEq, EachBandsGainAtItsCentreIsASquared)
{
    struct Case
    {
        float frequency, level;
    };
    const Case cases[] = {{0.19f, 1.0f}, {0.5f, 0.0f}, {0.7f, 0.75f}};
    for (const Case& c : cases)
    {
        KwProbeRig rig;
        KwEZQ2 eq(1, &rig.info, nullptr);
        eq.setParameter(0, c.frequency);
        eq.setParameter(1, c.level);
        eq.setParameter(3, 0.5f);
        eq.setMix(1.0f);
        KwProbeRig::settle(eq, 20);
        // The frequency parameter maps to a note number, value x 96 + 24, and then to Hz with note
        // 69 at 440 Hz. For example, 0.5 gives note 72, about 523 Hz.
        const double note = c.frequency * 96.0 + 24.0;
        const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        const double A = std::pow(1.059, c.level * 36.0 - 18.0);
        EXPECT_NEAR(KwProbeRig::gain(eq, 44100.0f, hz, 44100, 22050), A * A, 0.01 * A * A) << c.frequency;
        // Far from the centre the band is transparent.
        KwProbeRig farRig;
        KwEZQ2 far(1, &farRig.info, nullptr);
        far.setParameter(0, c.frequency);
        far.setParameter(1, c.level);
        far.setParameter(3, 0.5f);
        // Width option 0 has the smallest damping in the table above, which keeps the peak narrow
        // enough for the far tone to pass at unity.
        far.setOption(KwEZQ2::kOptionWidth1, 0);
        far.setMix(1.0f);
        KwProbeRig::settle(far, 20);
        EXPECT_NEAR(KwProbeRig::gain(far, 44100.0f, hz < 1000.0 ? 15000.0 : 20.0, 44100, 22050), 1.0, 0.05)
            << c.frequency;
    }
}

TEST(ParametricEq, GlidesOptionsAndDisplays)
{
    KwProbeRig rig;
    KwEZQ2 eq(1, &rig.info, nullptr);
    // 8 ms of 200-frame ticks at 44100 Hz: 1.764 ticks.
    EXPECT_FLOAT_EQ(eq.glide(0).target, 1.0f) << "LvL1's glide aims at its default";
    EXPECT_NEAR(eq.glide(0).ticksLeft, 8.0f * 44.1f / 200.0f, 1e-5f);
    KwProbeRig::settle(eq, 3);
    EXPECT_FLOAT_EQ(eq.glide(0).current, 1.0f);
    EXPECT_NEAR(eq.band(0).A, 2.806256f, 1e-4f);
    const float k = eq.band(1).k;
    // Setting option 2 must leave band 1's damping exactly as it was.
    eq.setOption(2, 0);
    EXPECT_EQ(eq.band(1).k, k);
    KwStringList names;
    eq.getOptionValueNames(0, names);
    EXPECT_TRUE(names.empty());
    eq.getOptionValueNames(3, names);
    EXPECT_EQ(names, (KwStringList{"1 Oct", "2 Oct", "3 Oct", "4 Oct", "5 Oct", "6 Oct"}));
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Parameters 1 and 3 display as signed percent around 0.5, so (0.75 - 0.5) x 200 = 50.
    // Parameter 0 displays its plain value as a percent.
    const Case cases[] = {
        {1, 0.75f, "50.0 %"}, {1, 0.00001f, "-100 %"}, {3, 1.0f, "100 %"}, {3, 0.5f, "0.0 %"}, {0, 0.19f, "19.0 %"}};
    for (const Case& c : cases)
    {
        char text[KwEffect::kDisplayTextSize] = {};
        eq.getParameterDisplay(c.index, c.value, text);
        EXPECT_STREQ(text, c.text) << c.index << " " << c.value;
    }
}

// g is the tangent of pi x noteFrequency(...) / rate. After a rate change and prepare(), a level
// change keeps the stored g. g is recomputed only when the frequency parameter moves, and it then
// uses the new rate.
TEST(ParametricEq, ARateChangeKeepsTheBandsUntilTheirFrequencyMoves)
{
    KwProbeRig rig;
    KwEZQ2 eq(1, &rig.info, nullptr);
    KwProbeRig::settle(eq, 5);
    const float g = eq.band(0).g;
    EXPECT_NEAR(g, std::tan(rig.info.noteFrequency(0.19f * 96.0f + 24.0f + 36.0f) * 3.1415927f / 44100.0f), 1e-6f);
    rig.info.setSampleRate(96000.0f);
    eq.prepare();
    eq.setParameter(1, 0.3f);
    KwProbeRig::settle(eq, 5);
    EXPECT_EQ(eq.band(0).g, g) << "a level change keeps the stored g";
    eq.setParameter(0, 0.2f);
    KwProbeRig::settle(eq, 5);
    EXPECT_NEAR(eq.band(0).g, std::tan(rig.info.noteFrequency(0.2f * 96.0f + 24.0f + 36.0f) * 3.1415927f / 96000.0f),
                1e-6f);
}

TEST(ParametricEq, TopNotesAtLowRatesStayStable)
{
    // At 11050 Hz the top note (8372 Hz) lies past Nyquist; its tangent is held below pi/2 so the band
    // stays a stable peak instead of turning its coefficients over.
    KwProbeRig rig(11050.0f);
    KwEZQ2 eq(1, &rig.info, nullptr);
    eq.setParameter(0, 1.0f);
    eq.setParameter(2, 1.0f);
    eq.setParameter(3, 1.0f);
    eq.setMix(1.0f);
    KwProbeRig::settle(eq, 20);
    EXPECT_GT(eq.band(0).g, 0.0f);
    // At this low rate the gain measured at 5000 Hz must stay finite and below 64.
    const double g = KwProbeRig::gain(eq, 11050.0f, 5000.0, 11050, 5000);
    EXPECT_TRUE(std::isfinite(g));
    EXPECT_LT(g, 64.0);
}

// The unnamed defaults show through the effect name and the parameter name. The second coefficient
// is twice the first, 3298.575 / rate and 6597.15 / rate.
TEST(ThreeBandEq, CentreGainsGiveBackTheInputExactly)
{
    KwProbeRig rig;
    KwEQ eq(1, &rig.info);
    EXPECT_STREQ(eq.effectName, "KwEffect unspecified");
    EXPECT_STREQ(eq.getParameterName(0), "no name set");
    EXPECT_NEAR(eq.coefficient1(), 3298.575f / 44100.0f, 1e-9f);
    EXPECT_NEAR(eq.coefficient2(), 6597.15f / 44100.0f, 1e-9f);
    std::vector<float> l = tone(300.0, 44100.0f, 2000), r = tone(5000.0, 44100.0f, 2000);
    const std::vector<float> inL = l, inR = r;
    eq.processAlternate(l.data(), r.data(), 2000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_NEAR(l[i], inL[i], 2e-6f) << i;
        ASSERT_NEAR(r[i], inR[i], 2e-6f) << i;
    }
    // clear() drops the state left by processAlternate, so process() starts from the same point as
    // the first pass.
    eq.clear();
    l = inL;
    r = inR;
    eq.process(l.data(), r.data(), 2000);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], 1.41421f * inL[i], 3e-6f) << "(wet + dry) x input at the default mix";
}

TEST(ThreeBandEq, EqualGainsScaleTheWholeSignalByTheirSquare)
{
    struct Case
    {
        float v;
        double scale;
    };
    const Case cases[] = {{0.0f, 0.015625}, {1.0f, 3.515625}, {0.25f, 0.5625 * 0.5625}};
    for (const Case& c : cases)
    {
        KwProbeRig rig;
        KwEQ eq(1, &rig.info);
        for (int i = 0; i < 3; ++i)
            eq.setParameter(i, c.v);
        std::vector<float> l = tone(700.0, 44100.0f, 2000), r = tone(70.0, 44100.0f, 2000);
        const std::vector<float> inL = l;
        eq.processAlternate(l.data(), r.data(), 2000);
        for (std::size_t i = 0; i < l.size(); ++i)
            ASSERT_NEAR(l[i], c.scale * inL[i], 1e-5) << c.v << " " << i;
    }
}

TEST(ThreeBandEq, BandsBoostTheirOwnRangeAndARateChangeClears)
{
    KwProbeRig rig;
    KwEQ low(1, &rig.info);
    low.setParameter(0, 1.0f);
    // The override routes process() to processAlternate, so KwProbeRig::gain measures the
    // alternate path.
    struct Alternate : KwEQ
    {
        using KwEQ::KwEQ;
        void process(float* l, float* r, int n) override { processAlternate(l, r, n); }
    };
    Alternate lowOnly(1, &rig.info);
    lowOnly.setParameter(0, 1.0f);
    // A full low boost gives 1.875 squared at 20 Hz, while 15000 Hz stays at unity.
    EXPECT_NEAR(KwProbeRig::gain(lowOnly, 44100.0f, 20.0, 44100, 22050), 1.875 * 1.875, 0.1);
    Alternate lowHigh(1, &rig.info);
    lowHigh.setParameter(0, 1.0f);
    EXPECT_NEAR(KwProbeRig::gain(lowHigh, 44100.0f, 15000.0, 20000, 10000), 1.0, 0.05);
    Alternate high(1, &rig.info);
    high.setParameter(2, 0.0f);
    // A high band at 0 gives 0.125 squared at 18 kHz.
    EXPECT_NEAR(KwProbeRig::gain(high, 44100.0f, 18000.0, 20000, 10000), 0.125 * 0.125, 0.03);

    // A constant 0.9 fills the filter state first. After the rate change, prepare() must recompute
    // coefficient1 for 48000 Hz and clear that state, so silence comes out as zero from the first
    // frame.
    std::vector<float> l(200, 0.9f), r(200, 0.9f);
    low.processAlternate(l.data(), r.data(), 200);
    low.setParameter(3, 0.0f);
    rig.info.setSampleRate(48000.0f);
    low.prepare();
    EXPECT_NEAR(low.coefficient1(), 3298.575f / 48000.0f, 1e-9f);
    std::vector<float> z(200, 0.0f), zr(200, 0.0f);
    low.processAlternate(z.data(), zr.data(), 200);
    EXPECT_NEAR(z[0], 0.0f, 1e-8f) << "states cleared";
    EXPECT_EQ(low.isBipolarParameter(7), 1);
}

// A is the one-pole lowpass coefficient prepared for 44100 Hz.
TEST(ToneControl, PreparedLowpassAndSelections)
{
    KwProbeRig rig;
    KwTone t(1, &rig.info, nullptr);
    // w = 0.165272, b = 1.013626, a = 0.847981 at 44100 Hz.
    EXPECT_NEAR(t.lowpassA(), 0.847981f, 2e-6f);
    struct Case
    {
        float tone;
        int a, b;
        float fraction;
    };
    // For 0.5 and 1.5, selection A is the integer part, B the next one up and the fraction the
    // remainder. Whole values give equal selections and a zero fraction. 7 is held at 2. -0.5
    // keeps both selections at 0 with a fraction of -0.5. NaN gives zeros throughout.
    const Case cases[] = {{1.0f, 1, 1, 0.0f}, {0.0f, 0, 0, 0.0f}, {0.0000001f, 0, 0, 1e-7f}, {0.5f, 0, 1, 0.5f},
                          {1.5f, 1, 2, 0.5f}, {7.0f, 2, 2, 0.0f}, {-0.5f, 0, 0, -0.5f},      {NAN, 0, 0, 0.0f}};
    for (const Case& c : cases)
    {
        t.setParameter(0, c.tone);
        EXPECT_EQ(t.selectionA(), c.a) << c.tone;
        EXPECT_EQ(t.selectionB(), c.b) << c.tone;
        EXPECT_FLOAT_EQ(t.fraction(), c.fraction) << c.tone;
    }
}

TEST(ToneControl, HalfToneIsFlatAtFourFifthsAndTheEndsSplitTheSpectrum)
{
    KwProbeRig rig;
    KwTone half(1, &rig.info, nullptr);
    // Tone 0.5 blends selections 0 (low part) and 1 (high part) half and half. Because low + high
    // = x, the output is 1.6 x 0.5 x = 0.8 x at any frequency.
    half.setParameter(0, 0.5f);
    std::vector<float> l = tone(3000.0, 44100.0f, 1000), r(1000, 0.7f);
    const std::vector<float> in = l;
    half.process(l.data(), r.data(), 1000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_NEAR(l[i], 0.8f * in[i], 1e-6f) << i;
        // Both outputs are computed from the left input alone. Because of that, the next effect,
        // fed only on the right, stays silent on both channels.
        ASSERT_EQ(r[i], l[i]) << "both channels from the left";
    }
    KwTone rightOnly(1, &rig.info, nullptr);
    std::vector<float> zl(200, 0.0f), zr(200, 0.9f);
    rightOnly.process(zl.data(), zr.data(), 200);
    for (std::size_t i = 0; i < zl.size(); ++i)
        ASSERT_TRUE(std::fabs(zl[i]) < 1e-12f && std::fabs(zr[i]) < 1e-12f);

    // The split: low = H x, H(z) = (1 - a) / (1 - a z^-1); high = (1 - H) x; both times 1.6.
    const double a = 0.847981;
    // This evaluates H at e^jw: 1 - a e^-jw = (1 - a cos w) + j a sin w, and the numerator is 1 -
    // a.
    auto lowpass = [a](double hz)
    {
        const double w = 2.0 * kPi * hz / 44100.0;
        const double re = 1.0 - a * std::cos(w), im = a * std::sin(w);
        return std::complex<double>(1.0 - a, 0.0) / std::complex<double>(re, im);
    };
    struct Case
    {
        float tone;
        double hz;
        bool highPart;
    };
    // Tone 1 must give the high part and tone 0 the low part. Each is checked at one frequency
    // inside its band and one outside it.
    const Case cases[] = {{1.0f, 15000.0, true}, {1.0f, 200.0, true}, {0.0f, 30.0, false}, {0.0f, 5000.0, false}};
    for (const Case& c : cases)
    {
        KwTone t(1, &rig.info, nullptr);
        t.setParameter(0, c.tone);
        const std::complex<double> h = lowpass(c.hz);
        const double expected = 1.6 * std::abs(c.highPart ? 1.0 - h : h);
        EXPECT_NEAR(KwProbeRig::gain(t, 44100.0f, c.hz, 44100, 22050), expected, 0.01 * expected) << c.hz;
    }
}
} // namespace

TEST(ParametricEq, TheWidthNamesReachAnOptionMenuThroughTheNameSource)
{
    KwProbeRig rig;
    KwEZQ2 eq(1, &rig.info, nullptr);
    // KwEffectOptionNames exposes the effect's option value names to setEntriesFromOptionNames,
    // which fills the menu's entries from them.
    KwEffectOptionNames names(&eq);
    KwOptionMenu menu(CRect(0, 0, 60, 14), nullptr, 1, nullptr, nullptr, 0);
    // The second width option lists the same six octave names as the first, in the same order.
    ASSERT_TRUE(setEntriesFromOptionNames(menu, KwOptionNameSource{&names, KwEZQ2::kOptionWidth2}));
    ASSERT_EQ(menu.entryCount, 6);
    EXPECT_EQ(menu.getEntry(0)->name, "1 Oct");
    EXPECT_EQ(menu.getEntry(5)->name, "6 Oct");
    // An option without names leaves the menu empty.
    EXPECT_FALSE(setEntriesFromOptionNames(menu, KwOptionNameSource{&names, -1}));
    EXPECT_EQ(menu.entryCount, 0);
}

} // namespace KW_TEST_FILE_ID
