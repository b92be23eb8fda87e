// The morphing state-variable filter and the two oversampled state-variable filters (envelope-following and
// stereo) with their shared core.
#include "framework/dsp/library/filters/Kw3StateFilter.h"
#include "framework/dsp/library/filters/KwFollowFilter.h"
#include "framework/dsp/library/filters/KwOversampledSvf.h"
#include "framework/dsp/library/filters/KwStereoFilter.h"
#include "tests/library/FiltersTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(MorphingSvf, FilterTypeWeightsMorphLowBandHigh)
{
    struct Case
    {
        float type;
        double low, band, high;
    };
    // The cases trace the law piece by piece. Low weight is 1 − 2·type up to one half: 0.2 gives
    // 0.6 and 0.375 gives 0.25. Band is 4·type − 1 between 0.25 and 0.5 (0.375 gives 0.5) and
    // reads 0 at 0.75 and above. High is 2·type − 1 above one half, so 0.875 gives 0.75.
    const Case cases[] = {
        {0.0f, 1.0, 0.0, 0.0}, {0.2f, 0.6, 0.0, 0.0},  {0.25f, 0.5, 0.0, 0.0},   {0.375f, 0.25, 0.5, 0.0},
        {0.5f, 0.0, 1.0, 0.0}, {0.75f, 0.0, 0.0, 0.5}, {0.875f, 0.0, 0.0, 0.75}, {1.0f, 0.0, 0.0, 1.0},
    };
    // One filter is reused for every case, so each type change must rewrite all three weights
    // rather than build on the previous case's values.
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    for (const Case& c : cases)
    {
        f.setParameter(2, c.type);
        EXPECT_NEAR(f.lowWeight(), c.low, 1e-6) << c.type;
        EXPECT_NEAR(f.bandWeight(), c.band, 1e-6) << c.type;
        EXPECT_NEAR(f.highWeight(), c.high, 1e-6) << c.type;
    }
}

TEST(MorphingSvf, CutoffScalesAndResonanceHolds)
{
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    f.setParameter(0, 0.5f);
    // Cutoff 0.5 is first scaled to 0.5 × 0.996 = 0.498 and then squared, giving a coefficient of
    // about 0.248.
    EXPECT_NEAR(f.frequencyCoefficient(), 0.498 * 0.498, 1e-6) << "quadratic scale";
    f.setOption(0, Kw3StateFilter::kNoteScale);
    // Note scale: cutoff 0 is note 1.016, cutoff 1 note 125.476 (entries + 36 of the note table).
    f.setParameter(0, 0.0f);
    // In note scale the coefficient is a frequency over the rate: the note-table frequency of
    // 1.016 + 36 divided by 44100.
    EXPECT_NEAR(f.frequencyCoefficient(), rig.info.noteFrequency(1.016f + 36.0f) / 44100.0f, 1e-9);
    f.setParameter(0, 1.0f);
    // The top of the note scale is checked in equal temperament: 440 × 2^((125.476 − 69) / 12) Hz,
    // to within 0.1%.
    const double hz = 440.0 * std::pow(2.0, (125.476 - 69.0) / 12.0);
    EXPECT_NEAR(f.frequencyCoefficient() * 44100.0, hz, 0.001 * hz);
    struct Case
    {
        float resonance;
        double q;
    };
    // Below 0.01 held at 0.01; above 0.99 held at 0.99, so some damping always remains.
    const Case cases[] = {{0.0f, 0.99}, {0.005f, 0.99}, {0.5f, 0.5}, {0.99f, 0.01}, {1.0f, 0.01}, {NAN, 0.99}};
    for (const Case& c : cases)
    {
        f.setParameter(1, c.resonance);
        EXPECT_NEAR(f.damping(), c.q, 1e-6) << c.resonance;
    }
}

TEST(MorphingSvf, FullResonanceAtTheCutoffStaysBounded)
{
    // Undamped, a tone at the cutoff grew without bound (64 times its level after 1600 frames). Held at a
    // damping of 0.01 it settles near 1 / 0.01 of its level.
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    f.setParameter(0, 0.1f);
    f.setParameter(1, 1.0f);
    f.setParameter(2, 0.5f);
    // fc inverts c² = 2·sin(π·fc / fs), so the test tone sits on the filter's cutoff frequency.
    const double c = 0.098 + 0.008, fc = std::asin(c * c / 2.0) * 44100.0 / 3.141592653589793;
    std::vector<float> l(200), r(200);
    float peak = 0.0f;
    // 2000 blocks of 200 frames (400000 frames, about 9 s at 44100 Hz) let the resonance build up
    // before its peak is judged.
    for (int t = 0; t < 2000; ++t)
    {
        for (int i = 0; i < 200; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
                0.1f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * fc * (t * 200 + i) / 44100.0));
        f.processAlternate(l.data(), r.data(), 200);
        for (float x : l)
            peak = std::max(peak, std::fabs(x));
    }
    // The bounds 20 and 120 bracket the expected gain of about 1 / 0.01 = 100 around the 0.1 input
    // level.
    EXPECT_LT(peak, 0.1f * 120.0f);
    EXPECT_GT(peak, 0.1f * 20.0f) << "still strongly resonant";
}

TEST(MorphingSvf, UnsetParametersPassTheDryShareAndTheLowpassPassesLowTones)
{
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    // Building the filter registers ten state buffers with the rig's list and no effects.
    EXPECT_EQ(rig.effects.size(), 0u);
    EXPECT_EQ(rig.list.size(), 10u);
    std::vector<float> l(200, 0.5f), r(200, -0.25f);
    f.process(l.data(), r.data(), 200);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        // With no parameters set, every frame of both channels comes out scaled by 0.70710677
        // (√½).
        ASSERT_FLOAT_EQ(l[i], 0.70710677f * 0.5f);
        ASSERT_FLOAT_EQ(r[i], 0.70710677f * -0.25f);
    }
    f.setParameter(0, 0.3f);
    f.setParameter(1, 0.3f);
    f.setParameter(2, 0.0f);
    struct Alternate : Kw3StateFilter
    {
        using Kw3StateFilter::Kw3StateFilter;
        // Overriding process makes KwProbeRig::gain, which drives process, measure the filtered
        // path that processAlternate runs.
        void process(float* left, float* right, int frames) override { processAlternate(left, right, frames); }
    };
    Alternate lp(1, &rig.info);
    lp.setParameter(0, 0.3f);
    lp.setParameter(1, 0.3f);
    lp.setParameter(2, 0.0f);
    EXPECT_NEAR(KwProbeRig::gain(lp, 44100.0f, 50.0, 20000, 10000), 1.0, 0.01);
    // A second fresh filter is used so the state left by the 50 Hz run does not colour the 15 kHz
    // measurement.
    Alternate lp2(1, &rig.info);
    lp2.setParameter(0, 0.3f);
    lp2.setParameter(1, 0.3f);
    lp2.setParameter(2, 0.0f);
    // With cutoff 0.3 and type 0, the low-pass must cut a 15 kHz tone by more than 20 dB while
    // passing 50 Hz at unity within 1%.
    EXPECT_LT(KwProbeRig::db(KwProbeRig::gain(lp2, 44100.0f, 15000.0, 20000, 10000)), -20.0);
}

TEST(MorphingSvf, ClearAndSuspendSilenceTheFilteredPath)
{
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    f.setOption(0, 2);
    f.setParameter(0, 0.4f);
    f.setParameter(1, 0.4f);
    f.setParameter(2, 0.5f);
    std::vector<float> l(200, 0.5f), r(200, 0.5f);
    f.processAlternate(l.data(), r.data(), 200);
    // Refilling the state buffers suspends the filter. Afterwards the band weight reads 0, and a
    // constant 0.5 input yields 0 on the left channel.
    refillStateBuffers(&rig.list);
    EXPECT_EQ(f.bandWeight(), 0.0) << "suspend zeroes the mode weights too";
    std::fill(l.begin(), l.end(), 0.5f);
    f.processAlternate(l.data(), r.data(), 200);
    EXPECT_EQ(l[199], 0.0f);
    f.setParameter(2, 1.0f);
    // After clear, the cutoff coefficient, the scale option and the mode weights all read zero,
    // even though type was just set to 1.
    f.clear();
    EXPECT_EQ(f.frequencyCoefficient(), 0.0);
    EXPECT_EQ(f.scaleOption(), 0);
    EXPECT_EQ(f.highWeight(), 0.0);
}

TEST(MorphingSvf, DisplayTexts)
{
    KwProbeRig rig;
    Kw3StateFilter f(1, &rig.info);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Type text switches at 0.25 and 0.75. A value of −0.2 still reads LOW, but −0.8, 1.3 and the
    // unused index 3 all give empty text.
    const Case cases[] = {
        {0, 0.5f, "50.00"}, {1, 0.1234f, "12.34"}, {2, 0.24f, "LOW"}, {2, 0.25f, "BAND"}, {2, 0.74f, "BAND"},
        {2, 0.75f, "HIGH"}, {2, -0.2f, "LOW"},     {2, 1.3f, ""},     {2, -0.8f, ""},     {3, 0.5f, ""},
    };
    for (const Case& c : cases)
    {
        char text[KwEffect::kDisplayTextSize] = {};
        f.getParameterDisplay(c.index, c.value, text);
        EXPECT_STREQ(text, c.text) << c.index << " " << c.value;
    }
}

TEST(OversampledSvf, ResonanceShapingFigures)
{
    struct Case
    {
        float res;
        float root, dampingBase, inputGain;
    };
    // Resonance 0 leaves root 0, damping base 2 and unity input gain. Resonance 1 drops damping to
    // 0.005026 and input gain to 0.6065, so the input is lowered as the peak grows.
    const Case cases[] = {
        {0.0f, 0.0f, 2.0f, 1.0f},
        {1.0f, 0.997487f, 0.005026f, 0.6065f},
        {0.81f, 0.946246f, 0.107508f, 0.6818f},
    };
    for (const Case& c : cases)
    {
        const KwOversampledSvf::Resonance r = KwOversampledSvf::resonance(c.res);
        EXPECT_NEAR(r.root, c.root, 2e-6f) << c.res;
        EXPECT_NEAR(r.dampingBase, c.dampingBase, 2e-6f) << c.res;
        EXPECT_NEAR(r.inputGain, c.inputGain, 1e-4f) << c.res;
    }
}

TEST(OversampledSvf, CutoffCoefficientsAreHeldBetween1HzAndACeiling)
{
    struct Case
    {
        float note;
        double hz;
    };
    // Note 76 maps through 8.175799 × 1.059463^note Hz. Note −200 is held at 1 Hz, and note 200 is
    // held at the ceiling of 0.330033 × the rate.
    const Case cases[] = {{76.0f, 8.175799 * std::pow(1.059463, 76.0)}, {-200.0f, 1.0}, {200.0f, 0.330033 * 44100.0}};
    for (const Case& c : cases)
    {
        const KwOversampledSvf::Coefficients k = KwOversampledSvf::coefficients(c.note, 44100.0f, 2.0f);
        const double w = c.hz * 3.1417 / 44100.0;
        // g is the cubic w − 0.000334·w² − 0.040984·w³ of w = π·hz / rate, checked relative to w
        // so that the 1 Hz floor is also judged tightly.
        EXPECT_NEAR(k.g, w - 0.000334 * w * w - 0.040984 * w * w * w, 1e-5 * (w + 1e-3)) << c.note;
        // k1 is 2 − g capped at 2, and the saturation rate is one eighth of g.
        EXPECT_NEAR(k.k1, std::min(2.0 - k.g, 2.0), 1e-6);
        EXPECT_FLOAT_EQ(k.saturationRate, 0.125f * k.g);
    }
}

TEST(FollowFilter, OptionsSelectTheOutputAndListTheirNames)
{
    KwProbeRig rig;
    KwFollowFilter f(1, &rig.info, nullptr);
    EXPECT_EQ(f.selectedOutput(), KwOversampledSvf::lowpass);
    struct Case
    {
        int value;
        int selected;
        float stored;
    };
    // Value 1 selects bandpass, while 5 and −1 both fall to highpass even though the raw value is
    // stored as given. Setting 0 returns to lowpass.
    const Case cases[] = {{1, KwOversampledSvf::bandpass, 1.0f},
                          {5, KwOversampledSvf::highpass, 2.0f},
                          {-1, KwOversampledSvf::highpass, -1.0f},
                          {0, KwOversampledSvf::lowpass, 0.0f}};
    for (const Case& c : cases)
    {
        f.setOption(0, c.value);
        EXPECT_EQ(f.selectedOutput(), c.selected) << c.value;
        EXPECT_EQ(f.storedType(), c.stored) << c.value;
    }
    // Option 1 leaves the output type alone and has no value names.
    f.setOption(1, 2);
    EXPECT_EQ(f.selectedOutput(), KwOversampledSvf::lowpass);
    KwStringList names;
    f.getOptionValueNames(1, names);
    EXPECT_TRUE(names.empty());
    f.getOptionValueNames(0, names);
    EXPECT_EQ(names, (KwStringList{"Lowpass", "Bandpass", "Highpass"}));
    EXPECT_EQ(f.getOption(0), 0) << "the chosen type is not reported back";
}

TEST(FollowFilter, RateSetsReleaseAndSmoother)
{
    KwProbeRig rig;
    KwFollowFilter f(1, &rig.info, nullptr);
    struct Case
    {
        float rate;
        double releaseMs, smoothHz;
    };
    // fs = 40 v - 12 Hz, held at the lower bound 4.0690105e-5 x rate (1.794 Hz) for v = 0.
    const Case cases[] = {{0.0f, 15848.93, 4.0690105e-5 * 44100.0}, {1.0f, 15.8489, 28.0}, {0.5f, 501.187, 8.0}};
    for (const Case& c : cases)
    {
        f.setParameter(3, c.rate);
        EXPECT_NEAR(f.releaseFactor(), 1.0 / (c.releaseMs * 44.1), 1e-4 / (c.releaseMs * 44.1)) << c.rate;
        const double w = c.smoothHz * 3.14159 / 44100.0;
        // t is tan(w) to fifth order. The smoother coefficients b = t / (1 + t) and a = (1 − t) /
        // (1 + t) form a prewarped one-pole.
        const double t = w + 0.333333 * w * w * w + 1.333333 * std::pow(w, 5.0);
        EXPECT_NEAR(f.smootherB(), t / (1.0 + t), 1e-7) << c.rate;
        EXPECT_NEAR(f.smootherA(), (1.0 - t) / (1.0 + t), 1e-6) << c.rate;
    }
}

TEST(FollowFilter, WithoutAmountTheCutoffParameterAloneSetsTheCorner)
{
    // amt 0: note = 100 x cutoff + 26; res 0: no peak, unity input gain.
    struct Case
    {
        int type;
        double hz;
        double minDb, maxDb;
    };
    const Case cases[] = {
        {KwOversampledSvf::lowpass, 60.0, -0.5, 0.5},
        {KwOversampledSvf::lowpass, 8000.0, -200.0, -25.0},
        {KwOversampledSvf::highpass, 60.0, -200.0, -25.0},
        {KwOversampledSvf::highpass, 10000.0, -1.0, 1.0},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh rig and filter, so no state carries from one tone or type to the
        // next.
        KwProbeRig rig;
        KwFollowFilter f(1, &rig.info, nullptr);
        // Cutoff 0.5 with amount 0 gives note 100 × 0.5 + 26 = 76. The test compares g against
        // that note with damping base 2, the resonance-0 figure.
        f.setParameter(0, 0.5f);
        f.setParameter(1, 0.0f);
        f.setParameter(2, 0.0f);
        f.setOption(0, c.type);
        f.setMix(1.0f);
        const double db = KwProbeRig::db(KwProbeRig::gain(f, 44100.0f, c.hz, 20000, 8000));
        EXPECT_GE(db, c.minDb) << c.type << " " << c.hz;
        EXPECT_LE(db, c.maxDb) << c.type << " " << c.hz;
        const float note = 76.0f;
        EXPECT_NEAR(f.filterCoefficients().g, KwOversampledSvf::coefficients(note, 44100.0f, 2.0f).g, 1e-6f);
    }
}

TEST(FollowFilter, BeforeSetMixTheCrossfadeRestsNearDryAndTheDisplayShowsTheAmount)
{
    KwProbeRig rig;
    KwFollowFilter f(1, &rig.info, nullptr);
    KwProbeRig::settle(f, 50);
    // Without setMix, the crossfade settles at 0.000123 rather than exactly 0.
    EXPECT_NEAR(f.crossfadePosition(), 0.000123f, 1e-9f);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // The amount display shows 400 × value as a percent with three significant digits: 0.5 gives
    // 200 %, 0.01 gives 4.00 %. Cutoff shows 100 × value.
    const Case cases[] = {{2, 0.5f, "200 %"}, {2, 0.17f, "68.0 %"}, {2, 0.01f, "4.00 %"}, {0, 0.5f, "50.0 %"}};
    for (const Case& c : cases)
    {
        char text[KwEffect::kDisplayTextSize] = {};
        f.getParameterDisplay(c.index, c.value, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(FollowFilter, AnAttackOpensTheLowpass)
{
    KwProbeRig rig;
    KwFollowFilter f(1, &rig.info, nullptr);
    f.setParameter(2, 1.0f);
    f.setParameter(3, 0.5f);
    f.setMix(1.0f);
    KwProbeRig::settle(f, 20);
    // g is recorded after settling in silence. A 300 Hz tone at level 0.5 must then lift the
    // smoothed envelope above 0.1 and more than double g.
    const float closed = f.filterCoefficients().g;
    KwProbeRig::gain(f, 44100.0f, 300.0, 4000, 200, 0.5);
    EXPECT_GT(f.smoothedEnvelope(), 0.1f);
    EXPECT_GT(f.filterCoefficients().g, 2.0f * closed);
}

TEST(StereoFilter, StereoSpreadsTheCutoffAcrossTheChannels)
{
    KwProbeRig rig;
    KwStereoFilter f(1, &rig.info, nullptr);
    f.setParameter(0, 0.5f);
    f.setParameter(2, 0.5f);
    // Stereo 0.5 gives an even share, so both channels sit on note 76.
    EXPECT_FLOAT_EQ(f.share(), 0.5f);
    EXPECT_FLOAT_EQ(f.leftNote(), 76.0f);
    EXPECT_FLOAT_EQ(f.rightNote(), 76.0f);
    f.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(f.share(), 0.625f);
    // Cutoff 0.5 at full stereo: shares 0.375 and 0.625, notes 200 x share x cutoff + 26.
    EXPECT_FLOAT_EQ(f.leftNote(), 63.5f);
    EXPECT_FLOAT_EQ(f.rightNote(), 88.5f);
    EXPECT_FLOAT_EQ(f.leftCoefficients().g,
                    KwOversampledSvf::coefficients(f.leftNote(), 44100.0f, f.resonanceShape().dampingBase).g);
    // res recomputes both dampings with each channel's own g.
    f.setParameter(1, 0.0f);
    // At resonance 0, the right channel's k1 is exactly 2 − g, with no resonance term.
    EXPECT_FLOAT_EQ(f.rightCoefficients().k1, 2.0f - f.rightCoefficients().g);
}

TEST(StereoFilter, TheLeftChannelClosesBelowTheRight)
{
    KwProbeRig rig;
    KwStereoFilter f(1, &rig.info, nullptr);
    f.setParameter(0, 0.4f);
    f.setParameter(1, 0.0f);
    f.setParameter(2, 1.0f);
    f.setMix(1.0f);
    KwProbeRig::settle(f, 40);
    // A second filter with identical settings is measured separately, so each channel's gain
    // starts from settled, unused state.
    KwProbeRig rig2;
    KwStereoFilter g(1, &rig2.info, nullptr);
    g.setParameter(0, 0.4f);
    g.setParameter(1, 0.0f);
    g.setParameter(2, 1.0f);
    g.setMix(1.0f);
    KwProbeRig::settle(g, 40);
    // Left note 56 (207.7 Hz), right note 76 (659.3 Hz), two poles with no peak: at 400 Hz about
    // 1 / (1 + (400 / 207.7)^2) on the left and 1 / (1 + (400 / 659.3)^2) on the right.
    const double left = KwProbeRig::db(KwProbeRig::gain(f, 44100.0f, 400.0, 20000, 8000));
    const double right = KwProbeRig::db(KwProbeRig::gain(g, 44100.0f, 400.0, 20000, 8000, 0.1, true));
    // At cutoff 0.4 the notes are 200 × 0.375 × 0.4 + 26 = 56 and 200 × 0.625 × 0.4 + 26 = 76.
    // Each gain is held to 1 dB of its two-pole figure.
    EXPECT_NEAR(left, 20.0 * std::log10(1.0 / (1.0 + std::pow(400.0 / 207.65, 2.0))), 1.0);
    EXPECT_NEAR(right, 20.0 * std::log10(1.0 / (1.0 + std::pow(400.0 / 659.26, 2.0))), 1.0);
}
} // namespace

} // namespace KW_TEST_FILE_ID
