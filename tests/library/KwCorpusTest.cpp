/*
 * Tests the resonator body one part at a time: delay-line allocation against the sample rate, the
 * two polynomial helpers, how size (0), tail (1), shape (2) and materia (3) map to lane notes,
 * frequencies and gains, the glide timing, and the dry/wet mix. Two spectral tests then check the
 * response. The first opens the ring to measure each lane's path phase. The second compares the
 * peak of a full impulse response with a four-lane ring model built from the engine's own
 * coefficients. Each test builds its own rig and engine, sets parameters by index, settles or
 * updates, and only then processes.
 */
#include "framework/dsp/library/reverbs/KwCorpus.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <complex>
#include <cstdio>

namespace KW_TEST_FILE_ID
{

namespace
{
// Settles every glide and ramp at the present targets.
void settle(KwCorpus& e)
{
    KwDelayRig::settle(e, 12);
}

// Checks three things: the line length is the power of two at or above the rate, the lines are
// registered with the rig only while the engine lives, and a later prepare keeps the same block.
TEST(KwCorpus, LinesArePowersOfTwoThatNeverShrink)
{
    struct Case
    {
        float rate;
        std::uint32_t length;
    };
    // For example, 44100 Hz needs more than 32768 samples, so the length is 65536 and the mask
    // 65535 wraps an index with a single AND.
    for (const Case& c : {Case{44100.0f, 65536u}, Case{96000.0f, 131072u}, Case{22050.0f, 32768u}})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        std::size_t before = rig.list.size();
        {
            KwCorpus e(1, &rig.info, nullptr);
            EXPECT_EQ(e.lineLength, c.length) << c.rate;
            EXPECT_EQ(e.lineMask, c.length - 1) << c.rate;
            EXPECT_GE(e.delayLines[0].capacity, 44103u) << c.rate;
            EXPECT_EQ(rig.list.size(), before + 4) << c.rate;
        }
        EXPECT_EQ(rig.list.size(), before) << c.rate;
    }
    KwDelayRig rig;
    KwCorpus e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    std::vector<float> imp = KwDelayRig::impulse(2000), l, r;
    KwDelayRig::run(e, imp, l, r);
    const float* block = e.delayLines[2].data;
    // This is the last sample the 2000-frame impulse run wrote, so the later checks can tell a
    // cleared or reallocated block from a kept one.
    const float kept = block[e.writeIndex - 1];
    e.prepare();
    EXPECT_EQ(e.delayLines[2].data, block);
    EXPECT_EQ(block[e.writeIndex - 1], kept);
    // Dropping to 22050 Hz shortens the logical length to 32768, yet the 65536-sample block stays
    // in place, so the allocation never shrinks.
    rig.info.setSampleRate(22050.0f);
    e.prepare();
    EXPECT_EQ(e.lineLength, 32768u);
    EXPECT_EQ(e.delayLines[2].data, block);
}

TEST(KwCorpus, PolynomialCosineAndArctangent)
{
    struct Case
    {
        float z;
        float atan;
    };
    // The expected values sit a few millionths off π/4, within the 2e-6 tolerance.
    for (const Case& c : {Case{1.0f, 0.785399f}, Case{-1.0f, -0.785401f}, Case{0.0f, 0.0f}})
        EXPECT_NEAR(KwCorpus::atanPoly(c.z), c.atan, 2e-6f) << c.z;
    // Exact float equality with 1.5708 minus atanPoly(0.5) checks the reciprocal identity atan(z)
    // = π/2 − atan(1/z) for arguments beyond 1.
    EXPECT_FLOAT_EQ(KwCorpus::atanPoly(2.0f), 1.5708f - KwCorpus::atanPoly(0.5f));
    for (float z : {-30.0f, -3.0f, -0.7f, 0.3f, 0.9f, 4.0f, 100.0f})
        EXPECT_NEAR(KwCorpus::atanPoly(z), std::atan(z), 2e-5f) << z;
    // cosCycles takes its argument in turns, so y = 0.25 gives cos(π/2) = 0. The negative values
    // and 1.3 check that whole turns wrap, and shifting by a quarter turn must give the sine.
    for (float y : {-0.7f, -0.25f, 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.3f})
    {
        EXPECT_NEAR(KwCorpus::cosCycles(y), std::cos(6.283185307f * y), 1e-3f) << y;
        EXPECT_NEAR(KwCorpus::cosCycles(y - 0.25f), std::sin(6.283185307f * y), 1e-3f) << y;
    }
}

// Drives each parameter to its ends and checks the derived tuning. Lane frequencies follow
// 440·2^((note − 69)/12): note 28 gives 41.2 Hz and note 93 gives 1760 Hz.
TEST(KwCorpus, TuningStagesAtTheEndsOfSizeShapeMateriaAndTail)
{
    KwDelayRig rig;
    KwCorpus e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    e.setParameter(2, 0.0f);
    settle(e);
    EXPECT_FLOAT_EQ(e.baseNote, 28.0f);
    EXPECT_FLOAT_EQ(e.noteSpread, 0.75f);
    // At size 1 and shape 0 the lanes step up from note 28 by the 0.75 spread: 28, 28.75, 29.5,
    // 30.25.
    const float low[] = {28.0f, 28.75f, 29.5f, 30.25f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(e.laneNotes[k], low[k], 1e-5f) << k;
    EXPECT_NEAR(e.laneFrequencies[0], 41.2f, 0.01f);

    e.setParameter(0, 0.0f);
    e.setParameter(2, 1.0f);
    settle(e);
    // At size 0 and shape 1 the spread is 19.5 semitones. Lane 3 lands at 51646 Hz, above the
    // 22050 Hz Nyquist limit.
    const float high[] = {93.0f, 112.5f, 132.0f, 151.5f};
    const float hz[] = {1760.0f, 5428.6f, 16744.0f, 51646.0f};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(e.laneNotes[k], high[k], 1e-4f) << k;
        EXPECT_NEAR(e.laneFrequencies[k], hz[k], hz[k] * 2e-4f) << k;
    }
    // The upper three lanes are tuned too high for their delays, so each delay target sits at the
    // 8-sample floor.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(e.delayGlide[k].target, 8.0f) << k;
    EXPECT_FLOAT_EQ(e.shelfFrequency, 0.47058824f * 44100.0f);

    e.setParameter(3, 0.0f);
    settle(e);
    EXPECT_FLOAT_EQ(e.inharmonicityLog[0], -37.0f);
    e.setParameter(3, 1.0f);
    settle(e);
    EXPECT_NEAR(e.inharmonicityLog[0], -0.69315f, 1e-4f);

    struct TailCase
    {
        float tail;
        float ratio;
        float cycles;
    };
    // The three checked tail points fit tailRatio = 0.25·8^tail and decayCycles = 40·tailRatio.
    // Tail 0 gives 10 cycles, tail 1 gives 80, and tail 0.6667 gives a ratio of 1 and so 40
    // cycles.
    for (const TailCase& c : {TailCase{0.0f, 0.25f, 10.0f}, TailCase{1.0f, 2.0f, 80.0f}})
    {
        e.setParameter(1, c.tail);
        EXPECT_NEAR(e.tailRatio, c.ratio, 2e-4f) << c.tail;
        EXPECT_NEAR(e.decayCycles, c.cycles, 0.01f) << c.tail;
    }
    e.setParameter(0, 1.0f);
    settle(e);
    e.setParameter(1, 0.6667f);
    EXPECT_NEAR(e.decayCycles, 40.0f, 0.02f);
    // decaySeconds is the cycle count over the lane-0 frequency: 40 / 41.2 Hz ≈ 0.971 s.
    EXPECT_NEAR(e.decaySeconds, 40.0f / 41.2f, 0.005f);
    // A tail change alone: delays untouched, gains at the next update.
    const float target = e.delayGlide[0].target;
    const float gain = e.laneGains[0];
    e.setParameter(1, 0.2f);
    EXPECT_EQ(e.delayGlide[0].target, target);
    EXPECT_EQ(e.laneGains[0], gain);
    e.update();
    EXPECT_GT(gain, e.laneGains[0]);
    // Per pass of its own period each lane keeps 2.718^(-6.2831 / laneDecayCycles).
    EXPECT_FLOAT_EQ(e.laneGains[1], std::pow(2.718f, -6.2831f / (e.laneDecayCycles[1] + 1e-18f)));
}

TEST(KwCorpus, GlidesLandOnTheFifthUpdateAndRepeatsDoNotRestartThem)
{
    KwDelayRig rig;
    KwCorpus e(1, &rig.info, nullptr);
    settle(e);
    e.setParameter(0, 0.25f);
    // The size glide aims at 1 − size, here 1 − 0.25.
    EXPECT_FLOAT_EQ(e.sizeGlide.target, 0.75f);
    // The current value must still differ before each of the first five updates and match exactly
    // after the fifth.
    for (int t = 1; t <= 5; ++t)
    {
        EXPECT_NE(e.sizeGlide.current, 0.75f) << t;
        e.update();
    }
    EXPECT_EQ(e.sizeGlide.current, 0.75f);
    EXPECT_FLOAT_EQ(e.baseNote, 76.75f);

    e.setParameter(3, 0.4f);
    e.update();
    // A copy of the glide taken mid-flight. Re-sending the same materia value must leave ticksLeft
    // and step as they were, or each repeat would restart the glide.
    const KwTickGlide moving = e.materiaGlide;
    e.setParameter(3, 0.4f);
    EXPECT_EQ(e.materiaGlide.ticksLeft, moving.ticksLeft);
    EXPECT_EQ(e.materiaGlide.step, moving.step);
    EXPECT_EQ(e.values[3], 0.4f);
}

TEST(KwCorpus, MixZeroPassesTheInputAndMixOneGivesTheSameWetOnBothSides)
{
    KwDelayRig rig;
    KwCorpus e(1, &rig.info, nullptr);
    std::vector<float> l(200), r(200);
    for (std::size_t k = 0; k < 200; ++k)
    {
        l[k] = std::sin(0.07f * static_cast<float>(k));
        r[k] = 0.5f * std::cos(0.11f * static_cast<float>(k));
    }
    const std::vector<float> inL = l, inR = r;
    e.setMix(0.0f);
    e.update();
    // With mix 0 the output must equal the input bit for bit, not just closely.
    e.process(l.data(), r.data(), 200);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);

    KwCorpus w(1, &rig.info, nullptr);
    w.setMix(1.0f);
    settle(w);
    std::vector<float> imp(4000, 0.0f), wl, wr;
    imp[0] = 1.0f;
    std::vector<float> right(imp.size(), 0.0f);
    // Left only: the mono sum still excites the lanes and both sides carry the same wet signal.
    wl = imp;
    wr = right;
    // Twenty 200-frame blocks, each after an update, as a host would run them.
    for (std::size_t done = 0; done < imp.size(); done += 200)
    {
        w.update();
        w.process(wl.data() + done, wr.data() + done, 200);
    }
    // Both sides match although only the left carried the impulse, so at mix 1 neither side keeps
    // any dry signal.
    EXPECT_EQ(wl, wr);
    float peak = 0.0f;
    for (float x : wl)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-3f);
}

// The path through lane k (its all-pass, its line and the one frame to the next lane) lasts one period of the
// lane's pitch whatever materia does to the all-pass: measured from the lane's impulse response with the ring
// opened (lane gains 0), the phase of that path at the lane frequency is a whole number of turns.
TEST(KwCorpus, EachLanePathIsOnePeriodAtItsPitchForEveryMateria)
{
    for (float materia : {0.0f, 0.5f, 1.0f})
    {
        KwDelayRig rig;
        KwCorpus e(1, &rig.info, nullptr);
        e.setParameter(0, 0.6f);
        e.setParameter(2, 0.3f);
        e.setParameter(3, materia);
        e.setMix(1.0f);
        settle(e);
        const int n = 8192;
        std::vector<double> in(n), out[4];
        for (auto& o : out)
            o.assign(n, 0.0);
        float l = 1.0f, r = 0.0f;
        for (int t = 0; t < n; ++t)
        {
            // Zeroing the lane gains before every frame keeps the ring open, so each lane output
            // is a single pass of the impulse through that lane.
            for (float& g : e.laneGains)
                g = 0.0f;
            e.process(&l, &r, 1);
            // The reference is an eighth of the shelved input, the same u/8 that the model in the
            // next test feeds into each lane.
            in[static_cast<std::size_t>(t)] = 0.125 * e.inputShelf[2];
            for (int k = 0; k < 4; ++k)
                out[k][static_cast<std::size_t>(t)] = e.laneOutputs[k];
            l = 0.0f;
        }
        for (int k = 0; k < 4; ++k)
        {
            // Angular frequency in radians per sample at the lane's pitch, for a single-bin DFT of
            // the input and the output.
            const double w = 2.0 * M_PI * e.laneFrequencies[k] / 44100.0;
            std::complex<double> x = 0.0, y = 0.0;
            for (int t = 0; t < n; ++t)
            {
                const std::complex<double> z = std::polar(1.0, -w * t);
                x += in[static_cast<std::size_t>(t)] * z;
                y += out[k][static_cast<std::size_t>(t)] * z;
            }
            // One more frame to the next lane.
            const double phase = std::arg(y / x * std::polar(1.0, -w));
            // A lane whose tuned delay falls below 8 samples is held at 8 and runs long (materia 1, lane 3).
            if (e.delayGlide[k].target == 8.0f)
                continue;
            // arg wraps into (−π, π], so a path of one or more whole periods shows a phase near 0;
            // 0.012 rad is the allowed error.
            EXPECT_NEAR(phase, 0.0, 0.012)
                << "materia " << materia << " lane " << k << " at " << e.laneFrequencies[k] << " Hz";
        }
    }
}

// The body's peaks, measured from its impulse response, sit where the ring model of the lanes puts them: each lane
// an allpass of its coefficients and a delay of its read distance, the lanes in a ring one frame apart, the
// shelf-filtered eighth of their sum taken out of every lane, fed by the shelved, low-cut input.
TEST(KwCorpus, ImpulseResponsePeaksWhereTheRingOfLanesResonates)
{
    using C = std::complex<double>;
    struct Case
    {
        float size, shape, materia;
    };
    for (const Case& c : {Case{0.6f, 0.0f, 0.0f}, Case{0.5f, 0.3f, 0.5f}, Case{0.7f, 0.6f, 1.0f}})
    {
        KwDelayRig rig;
        KwCorpus e(1, &rig.info, nullptr);
        e.setParameter(0, c.size);
        e.setParameter(2, c.shape);
        e.setParameter(3, c.materia);
        e.setParameter(1, 0.3f);
        e.setMix(1.0f);
        settle(e);
        const std::size_t n = 32768;
        std::vector<float> l(n, 0.0f), r(n, 0.0f);
        l[0] = 1.0f;
        // 32768 frames make 163 full 200-frame blocks plus a final block of 168 frames.
        for (std::size_t done = 0; done < n; done += 200)
        {
            const int frames = static_cast<int>(std::min<std::size_t>(200, n - done));
            e.update();
            e.process(l.data() + done, r.data() + done, frames);
        }
        // Magnitude of the single-bin DFT of the output at hz, using the processed left buffer in
        // place.
        auto measured = [&](double hz)
        {
            C acc = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                acc += static_cast<double>(l[k]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(k) / 44100.0);
            return std::abs(acc);
        };
        auto model = [&](double hz)
        {
            const double w = 2.0 * M_PI * hz / 44100.0;
            const C z1 = std::polar(1.0, -w), z2 = z1 * z1;
            // Shelf biquad; the engine stores its feedback coefficients negated, which is why they
            // are subtracted here.
            const C shelf = (static_cast<double>(e.shelfB0) + static_cast<double>(e.shelfB1) * z1 +
                             static_cast<double>(e.shelfB2) * z2) /
                            (1.0 - static_cast<double>(e.shelfNegA1) * z1 - static_cast<double>(e.shelfNegA2) * z2);
            // The low-cut is one minus this two-pole low-pass, B(1 + z⁻¹)/(1 − A z⁻²).
            const C low =
                static_cast<double>(e.dcLowpassB) * (1.0 + z1) / (1.0 - static_cast<double>(e.dcLowpassA) * z2);
            const C u = shelf * (1.0 - low);
            C h[4], q[4];
            for (int k = 0; k < 4; ++k)
            {
                const double c0 = e.allpassC0[k], c1 = e.allpassC1[k], c2 = e.allpassC2[k];
                const C allpass = (c0 + c1 * z1 + c2 * z2) / (1.0 + c1 * z1 + c0 * z2);
                // h is a lane's path: its all-pass times its integer read delay. q adds the lane
                // gain, which closes the ring.
                h[k] = allpass * std::polar(1.0, -w * static_cast<double>(e.readDelay[k]));
                q[k] = static_cast<double>(e.laneGains[k]) * h[k];
            }
            // (I - z^-1 (ring - S/8) diag(q)) x = u/8, solved by elimination.
            C m[4][5];
            // Row k couples lane k to lane k − 1 (column (k + 3) mod 4) one frame late, minus the
            // shelved eighth of every lane's output.
            for (int k = 0; k < 4; ++k)
            {
                for (int j = 0; j < 4; ++j)
                    m[k][j] = (k == j ? 1.0 : 0.0) - z1 * ((j == (k + 3) % 4 ? 1.0 : 0.0) - 0.125 * shelf) * q[j];
                m[k][4] = 0.125 * u;
            }
            // Gaussian elimination on the 4×5 augmented matrix without pivoting, followed by
            // back-substitution that sums wet = Σ h·x.
            for (int p = 0; p < 4; ++p)
                for (int k = p + 1; k < 4; ++k)
                {
                    const C f = m[k][p] / m[p][p];
                    for (int j = p; j < 5; ++j)
                        m[k][j] -= f * m[p][j];
                }
            C x[4], wet = 0.0;
            for (int k = 3; k >= 0; --k)
            {
                C acc = m[k][4];
                for (int j = k + 1; j < 4; ++j)
                    acc -= m[k][j] * x[j];
                x[k] = acc / m[k][k];
                wet += h[k] * x[k];
            }
            return std::abs(wet);
        };
        const double f0 = e.laneFrequencies[0];
        double bestModel = 0.0, bestMeasured = 0.0, levelModel = 0.0, levelMeasured = 0.0;
        // Sweeps 0.7 to 1.6 times the lane-0 frequency in 0.25 Hz steps, so the 1.5 Hz tolerance
        // below spans six steps.
        for (double f = 0.7 * f0; f <= 1.6 * f0; f += 0.25)
        {
            const double a = model(f), b = measured(f);
            if (a > levelModel)
            {
                levelModel = a;
                bestModel = f;
            }
            if (b > levelMeasured)
            {
                levelMeasured = b;
                bestMeasured = f;
            }
        }
        EXPECT_NEAR(bestMeasured, bestModel, 1.5) << "size " << c.size << " shape " << c.shape;
        // The peak heights must also agree within 5% of the model's.
        EXPECT_NEAR(levelMeasured, levelModel, 0.05 * levelModel) << "size " << c.size << " shape " << c.shape;
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
