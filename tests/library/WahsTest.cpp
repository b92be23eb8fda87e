// The envelope wahs (phase-wah, auto-wah), the pedal wah, their envelope front end and the envelope grids.
#include "framework/dsp/library/filters/KwAutoWah.h"
#include "framework/dsp/library/filters/KwEnvelopeGrids.h"
#include "framework/dsp/library/filters/KwPedalWah.h"
#include "framework/dsp/library/filters/KwPhaseWah.h"
#include "framework/dsp/library/filters/KwWahFrontEnd.h"
#include "tests/library/FiltersTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kPi = 3.141592653589793;

// Checks spot entries of both grids, then checks that each slope is the forward difference to the
// next entry, up to index 120.
TEST(EnvelopeGrids, HoldTheGivenRowsWithSlopesAsDifferences)
{
    const KwEnvelopeGrid& a = kwEnvelopeFrequencyGrid();
    const KwEnvelopeGrid& b = kwEnvelopeDampingGrid();
    struct Entry
    {
        int index;
        float a, b;
    };
    // Indices written as sums are plain positions: 25, 60 and 46. The frequency grid holds 0 at
    // entries 0, 11 and 110.
    const Entry entries[] = {
        {0, 0.0f, 3.72695f},
        {1, 0.066284f, 3.50913f},
        {10, 0.464569f, 2.35764f},
        {11, 0.0f, 1.58194f},
        {12, 0.126438f, 1.5045f},
        {21, 0.927782f, 0.937582f},
        {22 + 3, 0.451931f, 0.877784f},
        {55 + 5, 1.0446f, 0.286496f},
        {44 + 2, 0.416183f, 0.478721f},
        {120, 1.90163f, 0.000531f},
        {110, 0.0f, 0.001716f},
    };
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.index);
        EXPECT_FLOAT_EQ(a.value[e.index], e.a);
        EXPECT_FLOAT_EQ(b.value[e.index], e.b);
    }
    // EXPECT_EQ, not a tolerance: each slope must be the exact float subtraction of its
    // neighbours, so a slope computed any other way fails even when close.
    for (int k = 0; k < 120; ++k)
    {
        EXPECT_EQ(a.slope[k], a.value[k + 1] - a.value[k]) << k;
        EXPECT_EQ(b.slope[k], b.value[k + 1] - b.value[k]) << k;
    }
    // Entry 120 has no next entry, so its slope is the entry itself rather than a difference.
    EXPECT_EQ(a.slope[120], a.value[120]);
    EXPECT_EQ(b.slope[120], b.value[120]);
}

// The expected cf grows linearly with q, and cd is interpolated between two damping figures by q.
// This is checked at three rates and three inverse gains. Example: at 44100 Hz with inverse gain
// 5, q = 5 x 20 / 44100 ≈ 0.00227. The largest case, 19.952623 x 20 / 11050 ≈ 0.0361, is still far
// below 0.5.
TEST(WahFrontEnd, GridLookUpGivesTheSmootherCoefficientsAtEveryRate)
{
    // q = (1 / g) x 20 / rate stays below 0.5, so fx = q and only columns 0 and 1 of rows 0 and 1 are read.
    struct Case
    {
        float rowFraction;
        double cf, cd0, cd1;
    };
    const Case cases[] = {{0.1f, 0.0722994, 3.512449, 3.308667}, {0.01f, 0.06688554, 3.7054999, 3.4890837}};
    for (const Case& c : cases)
        for (float rate : {11050.0f, 44100.0f, 196000.0f})
            for (float inverseGain : {1.0f, 5.0f, 19.952623f})
            {
                // q is formed here exactly as it reaches lookUp: inverse gain times 20 / rate.
                const float q = inverseGain * (20.0f / rate);
                const KwWahFrontEnd::Coefficients k = KwWahFrontEnd::lookUp(inverseGain, 20.0f / rate, c.rowFraction);
                EXPECT_NEAR(k.cf, c.cf * q, 1e-6) << rate << " " << inverseGain;
                EXPECT_NEAR(k.cd, c.cd0 * (1.0 - q) + c.cd1 * q, 2e-6) << rate << " " << inverseGain;
            }
}

TEST(WahFrontEnd, EveryGridPositionIsHeldInsideTheGrid)
{
    // The lower row's positions are clamped to 121 of a 121-entry grid. On the last row (offset 110) at the
    // largest column the look-up reads row 10 for both rows, never past it.
    const KwEnvelopeGrid& a = kwEnvelopeFrequencyGrid();
    const KwEnvelopeGrid& b = kwEnvelopeDampingGrid();
    // With inverse gain 1000 and step 1, the column lies far past the grid, so this call exercises
    // the clamp. The last argument sets the row offset to 110.
    const KwWahFrontEnd::Coefficients k = KwWahFrontEnd::lookUp(1000.0f, 1.0f, 0.5f, 110);
    // q held to 4.9: t = 4, fx = 0.9; columns 4 and 5 of row 10, the next row held at entry 120.
    const float w0 = 0.5f * 0.1f, w1 = 0.5f * 0.9f;
    // Entries 114 and 115 are row offset 110 plus columns 4 and 5. The next row would start past
    // 120, so both of its columns read entry 120.
    EXPECT_NEAR(k.cf, w0 * a.value[114] + w1 * a.value[115] + w0 * a.value[120] + w1 * a.value[120], 1e-6);
    EXPECT_NEAR(k.cd, w0 * b.value[114] + w1 * b.value[115] + w0 * b.value[120] + w1 * b.value[120], 1e-6);
    // Only finiteness is checked for NaN, infinity and a negative inverse gain, not the resulting
    // values.
    for (float hostile : {NAN, INFINITY, -5.0f})
    {
        const KwWahFrontEnd::Coefficients h = KwWahFrontEnd::lookUp(hostile, 1.0f, 0.1f, 110);
        EXPECT_TRUE(std::isfinite(h.cf) && std::isfinite(h.cd)) << hostile;
    }
}

TEST(WahFrontEnd, FollowsPositiveExcursionsOnlyAndReleasesIn51Ms)
{
    KwWahFrontEnd front;
    front.prepare(44.1f, 44100.0f);
    for (int i = 0; i < 1000; ++i)
        front.step(-0.9f);
    EXPECT_EQ(front.peak.envelope, 0.0f) << "a negative-going signal alone never raises the envelope";
    // A positive frame becomes the envelope at once, with no attack time.
    front.step(0.5f);
    EXPECT_EQ(front.peak.envelope, 0.5f);
    // The first zero frame lowers the envelope by 0.5 / (51 x 44.1) ≈ 0.000222.
    front.step(0.0f);
    EXPECT_NEAR(front.peak.envelope, 0.5f - 0.5f / (51.0f * 44.1f), 1e-7f) << "linear fall";
    // The count starts at 1 to include the zero frame already stepped. The 10000 cap keeps an
    // envelope that never falls from hanging the test. At 0.000222 per frame, 0.5 takes 2249.1
    // frames, so the 2250th frame reaches 0.
    int steps = 1;
    while (front.peak.envelope > 0.0f && steps < 10000)
    {
        front.step(0.0f);
        ++steps;
    }
    // 51 ms at 44.1 frames per millisecond: 2249.1 frames.
    EXPECT_EQ(steps, 2250);
}

TEST(PhaseWah, ParameterLawsAndPreparedConstants)
{
    KwProbeRig rig;
    KwPhaseWah wah(1, &rig.info, nullptr);
    EXPECT_NEAR(wah.depthGain(), 3.236f, 1e-3f);
    EXPECT_FLOAT_EQ(wah.colourNote(), 82.0f);
    struct Case
    {
        int index;
        float value;
        float expected;
        // Each case names the getter to read through a pointer to member, so one loop covers all
        // three laws.
        float (KwPhaseWah::*read)() const;
    };
    const Case cases[] = {
        {2, 0.0f, 0.501187f, &KwPhaseWah::depthGain}, {2, 1.0f, 251.1886f, &KwPhaseWah::depthGain},
        {1, 0.0f, 46.0f, &KwPhaseWah::colourNote},    {1, 0.5f, 64.0f, &KwPhaseWah::colourNote},
        {0, 1.0f, 1.0f, &KwPhaseWah::attackGain},     {0, 0.0f, 0.0501187f, &KwPhaseWah::attackGain},
    };
    for (const Case& c : cases)
    {
        wah.setParameter(c.index, c.value);
        // The tolerance is relative (1e-4 of the expected value), since the figures span 0.05 to
        // 251.
        EXPECT_NEAR((wah.*c.read)(), c.expected, 1e-4 * c.expected) << c.index << " " << c.value;
    }
    // b = 2 - cos(w) is at least 1, so the pole b - sqrt(b^2 - 1) lies in (0, 1]. The same form is
    // checked at 160 Hz and at 4500 Hz.
    const double b160 = 2.0 - std::cos(160.0 * 2.0 * kPi / 44100.0);
    EXPECT_NEAR(wah.feedbackLowPole(), b160 - std::sqrt(b160 * b160 - 1.0), 1e-6);
    const double b4500 = 2.0 - std::cos(4500.0 * 2.0 * kPi / 44100.0);
    EXPECT_NEAR(wah.feedbackHighPole(), b4500 - std::sqrt(b4500 * b4500 - 1.0), 1e-6);
    wah.setMix(0.5f);
    // At mix 0.5 the gains are about 0.924 and 0.383, and their squares sum to 1.
    EXPECT_NEAR(wah.gainDry(), std::sin(0.75 * kPi / 2.0), 1e-6);
    EXPECT_NEAR(wah.gainWet(), std::sin(0.25 * kPi / 2.0), 1e-6);
}

TEST(PhaseWah, ARateChangeKeepsTheSmootherUntilAttackIsSetAgain)
{
    KwProbeRig rig;
    KwPhaseWah wah(1, &rig.info, nullptr);
    const KwWahFrontEnd::Coefficients before = wah.frontEnd().coefficients;
    rig.info.setSampleRate(96000.0f);
    // prepare at the new rate updates the release factor but leaves the smoother coefficients
    // computed at 44100 Hz.
    wah.prepare();
    EXPECT_EQ(wah.frontEnd().coefficients.cf, before.cf);
    EXPECT_NEAR(wah.frontEnd().peak.releaseFactor, 1.0f / (51.0f * 96.0f), 1e-9f) << "release follows at once";
    // Setting attack again to its own stored value is enough to recompute the coefficients for
    // 96000 Hz.
    wah.setParameter(0, wah.values[0]);
    const float q = (1.0f / wah.attackGain()) * (20.0f / 96000.0f);
    // 0.0722994 is the cf figure for row fraction 0.1 in the look-up test above.
    EXPECT_NEAR(wah.frontEnd().coefficients.cf, 0.0722994f * q, 1e-7f);
}

TEST(PhaseWah, AtRestTheNotchesSitOnTheColourNote)
{
    // No input: the transient envelope is 0 and the note is the colour note (82 at "color" 1, 932.33 Hz).
    KwProbeRig rig;
    KwPhaseWah wah(1, &rig.info, nullptr);
    EXPECT_EQ(wah.allPassCoefficient(), 0.0f) << "0 until the first update";
    wah.update();
    // Note 82 gives f ≈ 932.33 Hz and w = f pi / 44100 ≈ 0.0664. t is tan(w) by its series w +
    // w^3/3 + 2w^5/15. The 2e-4 tolerance absorbs the truncated series.
    const double f = 440.0 * std::pow(2.0, (82.0 - 69.0) / 12.0);
    const double w = f * kPi / 44100.0;
    const double t = w + w * w * w * (0.333333 + 0.133333 * w * w);
    EXPECT_NEAR(wah.allPassCoefficient(), -(1.0 - t) / (1.0 + t), 2e-4);
    // The lowest colour note (46) and the bounds of the note range (4 and 127).
    wah.setParameter(1, 0.0f);
    wah.update();
    // Here the name already holds the angular value for note 46, about 116.54 Hz.
    const double f46 = 440.0 * std::pow(2.0, (46.0 - 69.0) / 12.0) * kPi / 44100.0;
    const double t46 = f46 + f46 * f46 * f46 * (0.333333 + 0.133333 * f46 * f46);
    EXPECT_NEAR(wah.allPassCoefficient(), -(1.0 - t46) / (1.0 + t46), 2e-4);
}

TEST(PhaseWah, ReadsOnlyTheLeftAndSettlesOnASteadyTone)
{
    KwProbeRig rig;
    KwPhaseWah wah(1, &rig.info, nullptr);
    wah.setMix(1.0f);
    // The left buffer is silent while the right holds 0.7. Afterwards the right must equal the
    // left exactly, so the right input is overwritten.
    std::vector<float> onlyRight(200, 0.0f), right(200, 0.7f);
    wah.update();
    wah.process(onlyRight.data(), right.data(), 200);
    for (std::size_t i = 0; i < right.size(); ++i)
        ASSERT_EQ(right[i], onlyRight[i]) << "both channels carry the left's result";

    // A steady tone: once the smoother and detector settle the transient envelope returns near 0.
    KwProbeRig steadyRig;
    KwPhaseWah steady(1, &steadyRig.info, nullptr);
    steady.setMix(1.0f);
    KwProbeRig::gain(steady, 44100.0f, 220.0, 44100 * 2, 200, 0.5);
    // Only the magnitude is checked, so a small residual of either sign passes.
    EXPECT_LT(std::fabs(steady.frontEnd().transient), 0.02f);
}

TEST(PhaseWah, AnAttackRaisesTheNotchesAndTheFallSinksThemBelowRest)
{
    KwProbeRig rig;
    KwPhaseWah wah(1, &rig.info, nullptr);
    wah.setParameter(1, 0.5f);
    wah.setParameter(2, 0.6f);
    wah.setMix(1.0f);
    wah.update();
    const float rest = wah.allPassCoefficient();
    std::vector<float> l(200), r(200);
    float highest = rest, lowest = rest;
    // The loop runs 200 ticks of 200 frames. Only the first 20 ticks (4000 frames) carry the sine,
    // so the coefficient is followed through the attack and then the fall into silence.
    for (int t = 0; t < 200; ++t)
    {
        for (int i = 0; i < 200; ++i)
            l[static_cast<std::size_t>(i)] = t < 20 ? 0.8f * static_cast<float>(std::sin(0.05 * (t * 200 + i))) : 0.0f;
        wah.update();
        wah.process(l.data(), r.data(), 200);
        // Extremes are sampled once per tick, after each block.
        highest = std::max(highest, wah.allPassCoefficient());
        lowest = std::min(lowest, wah.allPassCoefficient());
    }
    // A higher note gives a coefficient nearer 0 (less negative).
    EXPECT_GT(highest, rest + 0.05f);
    EXPECT_LT(lowest, rest - 0.001f);
}

TEST(AutoWah, SweepRestsAtTheBaseAndReachesItsCeilingFigures)
{
    KwProbeRig rig;
    KwAutoWah wah(1, &rig.info, nullptr);
    // The rig holds exactly one effect after construction.
    EXPECT_EQ(rig.effects.size(), 1u);
    EXPECT_NEAR(wah.baseHz(), 537.0f, 1e-3f);
    wah.update();
    EXPECT_NEAR(wah.sweepHz(), 537.0f, 1e-3f);
    EXPECT_FLOAT_EQ(wah.resonance(), 0.75f);
    // The tuning and resonance polynomials at fn = 537 / 88200.
    const double fn = 537.0 * 0.5 / 44100.0, x = 0.5 * fn;
    const double p = 1.873 * x * x * x + 0.4955 * x * x - 0.649 * x + 0.9988;
    const double q = -3.9346 * x * x + 1.8409 * x + 0.9968;
    const double K = 1.0 - std::pow(2.7812819, -6.2831859 * fn * p);
    EXPECT_NEAR(wah.stageK(), K, 1e-6);
    EXPECT_NEAR(wah.stageG(), 1.22 * K, 1e-6);
    EXPECT_NEAR(wah.feedbackF(), 0.75 * 2.0 * q, 1e-5);
    // The input gain uses 0.25 where the feedback uses the resonance 0.75.
    EXPECT_NEAR(wah.inputGain(), 0.25 * 2.0 * q + 0.18, 1e-5);
    wah.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(wah.baseHz(), 1200.0f);
    // Span log2(2.25) ≈ 1.17 octaves.
    EXPECT_NEAR(wah.octaveSpan(), std::log2(2.25), 1e-5);
    wah.setParameter(2, 1.0f);
    EXPECT_NEAR(wah.depthGain(), 251.1886f, 0.01f);
}

TEST(AutoWah, BandPeaksNearTheBaseFrequencyAtRest)
{
    // A quiet tone barely moves the envelope (depth 0): the band-pass sits about 5 % under its base.
    for (float base : {0.0f, 1.0f})
    {
        double best = 0.0, bestHz = 0.0;
        // The sweep builds a fresh effect for each 2% frequency step, so no filter state carries
        // over. Amplitude 0.001 keeps the envelope near rest.
        for (double hz = 150.0; hz < 3000.0; hz *= 1.02)
        {
            KwProbeRig rig;
            KwAutoWah wah(1, &rig.info, nullptr);
            wah.setParameter(1, base);
            wah.setParameter(2, 0.0f);
            wah.setMix(1.0f);
            const double g = KwProbeRig::gain(wah, 44100.0f, hz, 8000, 4000, 0.001);
            if (g > best)
            {
                best = g;
                bestHz = hz;
            }
        }
        // f0 is 350 Hz at base 0 and 1200 Hz at base 1, which agrees with baseHz above. The 6%
        // tolerance is taken around 0.95 f0.
        const double f0 = 850.0 * base + 350.0;
        EXPECT_NEAR(bestHz, 0.95 * f0, 0.06 * f0) << base;
        EXPECT_GT(best, 3.0) << "a resonant band";
    }
}

TEST(AutoWah, MixZeroIsDryAndTanhStaysFiniteForAnyLevel)
{
    KwProbeRig rig;
    KwAutoWah wah(1, &rig.info, nullptr);
    wah.setMix(0.0f);
    std::vector<float> l(200), r(200);
    for (int i = 0; i < 200; ++i)
        l[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.1 * i));
    const std::vector<float> in = l;
    wah.update();
    wah.process(l.data(), r.data(), 200);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(l[i], in[i]) << i;
    // At ±1000 and 1e30 the result must still match tanh, which is ±1, within 2e-6. This catches
    // exponentials that overflow into a non-finite result.
    for (float y : {-1000.0f, -45.0f, -3.0f, 0.0f, 0.5f, 2.0f, 45.0f, 1e30f})
        EXPECT_NEAR(KwAutoWah::tanhByExp(y), std::tanh(y), 2e-6) << y;
}

TEST(PedalWah, CoefficientsAtThePedalEnds)
{
    struct Case
    {
        float pedal;
        double hz, divisor, g;
    };
    // The centre frequency is 450 x 2^(2.3 pedal): 2^1.15 ≈ 2.219 gives 998.61 Hz. The input gain
    // doubles and the divisor shrinks by sqrt 2 for each half of pedal travel.
    const Case cases[] = {{0.0f, 450.0, 4.0, 0.08}, {1.0f, 2216.06, 2.0, 0.32}, {0.5f, 998.61, 2.828427, 0.16}};
    for (const Case& c : cases)
    {
        KwProbeRig rig;
        KwPedalWah wah(1, &rig.info, nullptr);
        wah.setParameter(0, c.pedal);
        // w is half the angular frequency, so cos(2w) uses the full angle. Example at pedal 0: w ≈
        // 0.03206 and r ≈ 1 - 0.00801 = 0.99199.
        const double w = c.hz * kPi / 44100.0, r = 1.0 - w / c.divisor;
        EXPECT_NEAR(wah.inputGain(), c.g, 1e-6) << c.pedal;
        EXPECT_NEAR(wah.feedback2(), -r * r, 2e-6) << c.pedal;
        EXPECT_NEAR(wah.feedback1(), 2.0 * r * std::cos(2.0 * w), 2e-5) << c.pedal;
    }
}

TEST(PedalWah, PeakMovesAcrossItsRangeWithThePedal)
{
    for (float pedal : {0.0f, 0.5f, 1.0f})
    {
        double best = 0.0, bestHz = 0.0;
        for (double hz = 200.0; hz < 5000.0; hz *= 1.01)
        {
            KwProbeRig rig;
            KwPedalWah wah(1, &rig.info, nullptr);
            wah.setParameter(0, pedal);
            // A 1% step keeps the grid finer than the 5% tolerance around the centre.
            const double g = KwProbeRig::gain(wah, 44100.0f, hz, 6000, 3000);
            if (g > best)
            {
                best = g;
                bestHz = hz;
            }
        }
        const double centre = 450.0 * std::pow(2.0, 2.3 * pedal);
        EXPECT_NEAR(bestHz, centre, 0.05 * centre) << pedal;
    }
}

TEST(PedalWah, DifferentiatedInputOneSampleLateOnBothChannels)
{
    KwProbeRig rig;
    KwPedalWah wah(1, &rig.info, nullptr);
    std::vector<float> l(4000, 0.5f), r(4000, -0.9f);
    // Each 200-frame block is preceded by an update, as in the other tests.
    for (std::size_t at = 0; at < l.size(); at += 200)
    {
        wah.update();
        wah.process(l.data() + at, r.data() + at, 200);
    }
    EXPECT_EQ(l[0], 0.0f) << "the held output starts at 0";
    // The input steps from 0 to 0.5 at frame 0, and g times that step appears at frame 1.
    EXPECT_NEAR(l[1], 0.32f * 0.5f, 1e-6f) << "g x the step, one sample late (pedal 1)";
    // The whole right buffer, fed -0.9, must match the left.
    EXPECT_EQ(r, l) << "the right input is ignored";
    // After frame 0 the difference of a constant input is 0, so the resonator decays over the 4000
    // frames.
    EXPECT_LT(std::fabs(l.back()), 1e-4f) << "a constant input rings down";
}
} // namespace

} // namespace KW_TEST_FILE_ID
