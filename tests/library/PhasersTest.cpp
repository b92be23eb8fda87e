// The swept all-pass phasers: LFO rates, the note scale, coefficients, the mix laws, and notches measured moving
// with the LFO.
#include "framework/dsp/library/modulation/KwPhaser2.h"
#include "framework/dsp/library/modulation/KwStereoPhaser.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kPi = 3.141592653589793;

// Steady-state gain of the left output for a sine of f Hz (the effect keeps running between calls).
double sineGain(KwEffect& e, float f, float rate)
{
    const int frames = 8192;
    std::complex<double> acc(0.0, 0.0);
    std::vector<float> l(200), r(200);
    for (int done = 0; done < frames; done += 200)
    {
        for (int i = 0; i < 200; ++i)
        {
            const double ph = 2.0 * kPi * f * (done + i) / rate;
            l[i] = r[i] = static_cast<float>(0.5 * std::sin(ph));
        }
        e.update();
        e.process(l.data(), r.data(), 200);
        if (done >= frames / 2)
            for (int i = 0; i < 200; ++i)
                acc += std::polar(static_cast<double>(l[i]), -2.0 * kPi * f * (done + i) / rate);
    }
    return 2.0 * std::abs(acc) / (0.5 * frames / 2.0);
}

TEST(KwSweptPhasers, LfoRatesAndSweepRanges)
{
    KwDelayRig rig;
    KwPhaser2 p(1, &rig.info, nullptr);
    KwStereoPhaser s(1, &rig.info, nullptr);
    EXPECT_NEAR(p.lfoRateHz(), 1.9994f, 1e-4f);
    EXPECT_NEAR(s.lfoRateHz(), 0.2123f, 1e-4f);
    struct Case
    {
        float depth;
        float half;
    };
    for (const Case& c : {Case{0.0f, 6.0f}, Case{1.0f, 30.0f}, Case{0.5f, 18.0f}})
    {
        p.setParameter(2, c.depth);
        s.setParameter(2, c.depth);
        EXPECT_FLOAT_EQ(p.halfRangeNotes(), c.half);
        EXPECT_FLOAT_EQ(s.halfRangeTarget(), c.half);
    }
    p.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(p.centreNote(), 82.0f + 18.0f);
    p.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(p.lfoRateHz(), 8.0f);
    s.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(s.lfoRateHz(), 0.7f);
}

TEST(KwSweptPhasers, CoefficientsOfANoteAndTheHeldEnds)
{
    KwDelayRig rig;
    const float piOverRate = 3.1415927f / 44100.0f;
    // Note 69 (440 Hz) with group B 3.50995 semitones lower (0.81649 x).
    const KwSweptPhaserCore::Coefficients c =
        KwSweptPhaserCore::coefficients(rig.info, 0.0f, 0.0f, 69.0f, 22050.0f, piOverRate);
    const float fA = rig.info.noteFrequency(105.0f);
    EXPECT_NEAR(fA, 440.0f, 0.01f);
    const float t = kwTanSeries(fA * piOverRate);
    EXPECT_FLOAT_EQ(c.tA, t);
    EXPECT_FLOAT_EQ(c.a, -(1.0f - t) / (1.0f + t));
    const float fB = rig.info.noteFrequency(105.0f - 3.50995f);
    EXPECT_NEAR(fB / fA, 0.81649f, 5e-4f) << "to the table's linear interpolation";
    EXPECT_FLOAT_EQ(c.b, kwAllpassCoefficient(fB, piOverRate));
    struct Case
    {
        float lfo, half, centre;
        float note;
    };
    const Case cases[] = {{1.0f, 30.0f, 112.0f, 127.0f}, {-1.0f, 60.0f, 20.0f, 4.0f}, {0.5f, 10.0f, 60.0f, 65.0f}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(KwSweptPhaserCore::coefficients(rig.info, k.lfo, k.half, k.centre, 22050.0f, piOverRate).note,
                        k.note);
    // At 11050 Hz note 127 (12.5 kHz) is above Nyquist and held there; note 4 would be held at 1 Hz if it fell so
    // low.
    KwDelayRig low;
    low.info.setSampleRate(11050.0f);
    const float lowPi = 3.1415927f / 11050.0f;
    const KwSweptPhaserCore::Coefficients top =
        KwSweptPhaserCore::coefficients(low.info, 1.0f, 30.0f, 112.0f, 5525.0f, lowPi);
    EXPECT_FLOAT_EQ(top.a, kwAllpassCoefficient(5525.0f, lowPi));
    EXPECT_EQ(KwSweptPhaserCore::heldFrequency(0.2f, 5525.0f), 1.0f);
    EXPECT_EQ(KwSweptPhaserCore::heldFrequency(9000.0f, 5525.0f), 5525.0f);
}

TEST(KwSweptPhasers, MixLaws)
{
    KwDelayRig rig;
    KwPhaser2 p(1, &rig.info, nullptr);
    EXPECT_EQ(p.dry(), 0.0f) << "silent until setMix";
    p.setMix(1.0f);
    EXPECT_NEAR(p.dry(), 0.70710677f, 1e-6f);
    EXPECT_NEAR(p.wet(), 0.70710677f, 1e-6f);
    p.setMix(0.0f);
    EXPECT_NEAR(p.dry(), 1.0f, 1e-6f);
    EXPECT_EQ(p.wet(), 0.0f);

    KwStereoPhaser s(1, &rig.info, nullptr);
    s.update();
    EXPECT_FLOAT_EQ(s.crossfadePosition().current, 0.000123f);
    s.setMix(1.0f);
    // 22 ms of ticks is 4.851: the crossfade lands on 0.5 at the fifth tick.
    EXPECT_FLOAT_EQ(s.crossfadePosition().target, 0.5f);
    const float step = s.crossfadePosition().step;
    s.setMix(1.0f);
    EXPECT_EQ(s.crossfadePosition().step, step) << "the same value starts no new crossfade";
    for (int t = 0; t < 4; ++t)
    {
        s.update();
        EXPECT_LT(s.crossfadePosition().current, 0.5f) << t;
    }
    s.update();
    EXPECT_EQ(s.crossfadePosition().current, 0.5f);
    // The gains ramp within process, one tick after their targets.
    KwDelayRig::settle(s, 2);
    EXPECT_NEAR(s.dryRamp().current, 0.70710677f, 1e-6f);
    EXPECT_NEAR(s.wetRamp().current, 0.70710677f, 1e-6f);
}

TEST(KwPhaser2, ReadsTheLeftInputAndWritesBothOutputs)
{
    KwDelayRig rig;
    KwPhaser2 p(1, &rig.info, nullptr);
    p.setMix(0.6f);
    std::vector<float> l(400), r(400);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = std::sin(0.05f * static_cast<float>(i));
        r[i] = 0.9f;
    }
    KwPhaser2 q(1, &rig.info, nullptr);
    q.setMix(0.6f);
    std::vector<float> l2 = l, r2(400, -0.3f);
    for (std::size_t done = 0; done < l.size(); done += 200)
    {
        p.update();
        p.process(l.data() + done, r.data() + done, 200);
        q.update();
        q.process(l2.data() + done, r2.data() + done, 200);
    }
    EXPECT_EQ(l, r);
    EXPECT_EQ(l, l2) << "the right input makes no difference";
}

// The first notch of a frozen phaser (F = 0 holds the LFO at 0, so the note is the centre), found by a sine scan
// around the note's frequency (the chain also passes nothing at DC).
float notchOfNote(float centre, float depth)
{
    KwDelayRig rig;
    KwPhaser2 p(1, &rig.info, nullptr);
    p.setParameter(0, 0.0f);
    p.setParameter(2, depth);
    const float half = 0.5f * (48.0f * depth + 12.0f);
    p.setParameter(1, (centre - half - 46.0f) / 36.0f);
    EXPECT_NEAR(p.centreNote(), centre, 1e-4f);
    p.setMix(1.0f);
    float best = 0.0f;
    double lowest = 1e9, highest = 0.0;
    const float fNote = rig.info.noteFrequency(centre + 36.0f);
    for (int k = -40; k <= 40; ++k)
    {
        const float f = fNote * std::pow(2.0f, static_cast<float>(k) / 40.0f);
        const double g = sineGain(p, f, 44100.0f);
        highest = std::max(highest, g);
        if (g < lowest)
        {
            lowest = g;
            best = f;
        }
    }
    EXPECT_LT(lowest, 0.25 * highest) << "a notch";
    return best;
}

// A probe sine at the notch of the sweep's top note: as the LFO sweeps, the output dips when the current note
// reaches the top and swells away from it.
template <typename Phaser, typename NoteOf> void expectNotchFollowsLfo(float rateValue, NoteOf noteOf)
{
    // The chain has several notches an octave or more apart; a sweep of 12 notes lets only the first one pass the
    // probe.
    const float depth = 0.0f;          // half range 6
    const float color = 21.0f / 36.0f; // base 67: the notes sweep 67 .. 79
    const float probe = notchOfNote(79.0f, depth);
    KwDelayRig rig;
    Phaser p(1, &rig.info, nullptr);
    p.setParameter(0, rateValue);
    p.setParameter(1, color);
    p.setParameter(2, depth);
    p.setMix(1.0f);
    const int ticks = static_cast<int>(4.0f * 44100.0f / 200.0f);
    float quietNote = 0.0f, loudNote = 0.0f;
    double quietest = 1e9, loudest = 0.0;
    std::vector<float> l(200), r(200);
    for (int t = 0; t < ticks; ++t)
    {
        for (int i = 0; i < 200; ++i)
        {
            const double ph = 2.0 * kPi * probe * (t * 200 + i) / 44100.0;
            l[i] = r[i] = static_cast<float>(0.5 * std::sin(ph));
        }
        p.update();
        p.process(l.data(), r.data(), 200);
        if (t < 40)
            continue;
        double energy = 0.0;
        for (float x : l)
            energy += static_cast<double>(x) * x;
        if (energy < quietest)
        {
            quietest = energy;
            quietNote = noteOf(p);
        }
        if (energy > loudest)
        {
            loudest = energy;
            loudNote = noteOf(p);
        }
    }
    EXPECT_GT(quietNote, 77.0f) << "the probe is quietest near the top of the sweep";
    EXPECT_LT(loudNote, quietNote - 4.0f);
    EXPECT_GT(loudest, 20.0 * quietest) << "the notch passes over the probe";
}

TEST(KwPhaser2, NotchesMoveWithTheLfo)
{
    // 0.8 Hz: 8 v^3 = 0.8.
    expectNotchFollowsLfo<KwPhaser2>(std::cbrt(0.1f), [](const KwPhaser2& p) { return p.currentNote(); });
}

TEST(KwStereoPhaser, NotchesMoveWithTheLfo)
{
    // 0.7 Hz, and the centre and range ramp to their settings within the first tick.
    expectNotchFollowsLfo<KwStereoPhaser>(1.0f, [](const KwStereoPhaser& p) { return p.lastNote(); });
}

TEST(KwStereoPhaser, ChannelsRunIndependentChainsWithSharedCoefficients)
{
    KwDelayRig rig;
    KwStereoPhaser s(1, &rig.info, nullptr);
    s.setMix(1.0f);
    std::vector<float> l(2000), r(2000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = std::sin(0.03f * static_cast<float>(i));
        r[i] = -l[i];
    }
    for (std::size_t done = 0; done < l.size(); done += 200)
    {
        s.update();
        s.process(l.data() + done, r.data() + done, 200);
    }
    // The chains are linear apart from the feedback clamp, which this level never reaches, and the denormal
    // offsets: a negated input gives a negated output.
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(r[i], -l[i], 1e-6f) << i;
}
} // namespace

} // namespace KW_TEST_FILE_ID
