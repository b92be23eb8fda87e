// The frequency-shifting phaser: its shift rates, the sideband table and its held direction value, the quadrature
// oscillator, and a sine measured shifted by the set amount, up or down by "Dir".
#include "framework/dsp/library/modulation/KwShepherdPhaser.h"
#include "tests/library/DelaysTestSupport.h"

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

TEST(KwShepherdPhaser, ShiftRatesAndConstruction)
{
    KwDelayRig rig;
    KwShepherdPhaser p(1, &rig.info, nullptr);
    EXPECT_STREQ(p.effectName, "KwShepherdPhaser_");
    EXPECT_EQ(p.auxFlag(), 1);
    EXPECT_NEAR(p.phaseStep(), 2.05f / 44100.0f, 1e-10f) << "F 1 by default";
    EXPECT_EQ(p.sidebandIndex(), 1) << "Dir 1: the difference";
    struct Case
    {
        float v;
        float hz;
    };
    for (const Case& c : {Case{0.0f, 0.05f}, Case{0.5f, 1.05f}, Case{1.0f, 2.05f}})
    {
        p.setParameter(0, c.v);
        EXPECT_NEAR(p.phaseStep(), c.hz / 44100.0f, 1e-10f) << c.v;
    }
    EXPECT_EQ(p.dry(), 0.0f) << "silent until setMix";
    EXPECT_EQ(p.wet(), 0.0f);
    p.setMix(1.0f);
    EXPECT_NEAR(p.dry(), 0.70710677f, 1e-6f);
    EXPECT_NEAR(p.wet(), 0.70710677f, 1e-6f);
    p.setMix(0.0f);
    EXPECT_NEAR(p.dry(), 1.0f, 1e-6f);
}

// "Dir" names an entry of a three-entry table by trunc(v + 0.500001); values from 2.499999 on would name an entry
// past it, and are held to the last entry (a difference, as every value from 0.499999 up).
TEST(KwShepherdPhaser, DirectionValuesSelectWithinTheTable)
{
    KwDelayRig rig;
    KwShepherdPhaser p(1, &rig.info, nullptr);
    struct Case
    {
        float v;
        int index;
    };
    const Case cases[] = {{0.0f, 0}, {0.4999f, 0}, {0.499999f, 1}, {0.5f, 1},  {1.0f, 1},     {1.6f, 2}, {2.499999f, 2},
                          {2.5f, 2}, {3.0f, 2},    {1e30f, 2},     {-0.7f, 0}, {INFINITY, 2}, {NAN, 0}};
    for (const Case& c : cases)
    {
        p.setParameter(1, c.v);
        EXPECT_EQ(p.sidebandIndex(), c.index) << c.v;
    }
    p.setMix(1.0f);
    p.setParameter(1, 7.0f);
    std::vector<float> l(400, 0.3f), r(400, 0.0f);
    p.process(l.data(), r.data(), 400);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(KwShepherdPhaser, ChainCoefficientsAndTheUnlimitedTopCorners)
{
    struct Case
    {
        float rate;
    };
    for (float rate : {11050.0f, 44100.0f, 196000.0f})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(rate);
        KwShepherdPhaser p(1, &rig.info, nullptr);
        const float piOverRate = 3.1415930f / rate;
        const float nyquist = 0.5f * rate;
        EXPECT_FLOAT_EQ(p.phaserCoefficient(), kwAllpassCoefficient(std::fmin(900.0f, nyquist), piOverRate));
        for (int k = 0; k < KwShepherdPhaser::kChainStages; ++k)
        {
            const bool top = k == KwShepherdPhaser::kChainStages - 1;
            const float fi = top ? KwShepherdPhaser::kChainIHz[k] : std::fmin(KwShepherdPhaser::kChainIHz[k], nyquist);
            const float fq = top ? KwShepherdPhaser::kChainQHz[k] : std::fmin(KwShepherdPhaser::kChainQHz[k], nyquist);
            EXPECT_FLOAT_EQ(p.chainICoefficient(k), kwAllpassCoefficient(fi, piOverRate)) << rate << " " << k;
            EXPECT_FLOAT_EQ(p.chainQCoefficient(k), kwAllpassCoefficient(fq, piOverRate)) << rate << " " << k;
            EXPECT_GT(p.chainQCoefficient(k), -1.0f);
            EXPECT_LT(p.chainQCoefficient(k), 1.0f);
        }
    }
}

TEST(KwShepherdPhaser, ReadsTheLeftInputAndWritesBothOutputs)
{
    KwDelayRig rig;
    KwShepherdPhaser a(1, &rig.info, nullptr), b(1, &rig.info, nullptr);
    a.setMix(0.7f);
    b.setMix(0.7f);
    std::vector<float> la(500), ra(500, 0.8f), lb(500), rb(500, -0.1f);
    for (std::size_t i = 0; i < la.size(); ++i)
        la[i] = lb[i] = std::sin(0.1f * static_cast<float>(i));
    a.process(la.data(), ra.data(), 500);
    b.process(lb.data(), rb.data(), 500);
    EXPECT_EQ(la, ra);
    EXPECT_EQ(la, lb);
}

TEST(KwShepherdPhaser, ThePhaseWrapsAtOneInclusive)
{
    // 2.05 Hz at 44.1 kHz: the phase passes 1 after 21512 frames and always stays inside 0 .. 1.
    KwDelayRig rig;
    KwShepherdPhaser p(1, &rig.info, nullptr);
    float x[1] = {0.0f}, y[1] = {0.0f};
    float previous = 0.0f;
    int wraps = 0;
    for (int i = 0; i < 50000; ++i)
    {
        p.process(x, y, 1);
        const float phase = p.oscillatorPhase();
        ASSERT_GE(phase, 0.0f);
        ASSERT_LT(phase, 1.0f);
        if (phase < previous)
            ++wraps;
        previous = phase;
    }
    EXPECT_EQ(wraps, 2);
}

// The wet signal alone (output less the dry share, over the wet gain), demodulated at the input frequency: its
// phase turns at the shift rate. The feedback adds components shifted two, three ... times, each weaker by the
// loop gain (under 1), which leave the winding over whole shift periods unchanged.
double measuredShiftHz(float fValue, float dir, float rate)
{
    KwDelayRig rig;
    rig.info.setSampleRate(rate);
    KwShepherdPhaser p(1, &rig.info, nullptr);
    p.setParameter(0, fValue);
    p.setParameter(1, dir);
    p.setMix(1.0f);
    const double f0 = 1000.0;
    const double shift = 2.0 * fValue + 0.05;
    const int block = static_cast<int>(rate / 100.0); // 10 ms: ten whole cycles of the input
    const int skip = static_cast<int>(0.5 * rate);
    const int periods = 3;
    const int measured = static_cast<int>(std::round(periods / shift * 100.0)) * block;
    std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
    double unwrapped = 0.0, previous = 0.0;
    bool first = true;
    double startAngle = 0.0;
    for (int done = 0; done < skip + measured + block; done += block)
    {
        for (int i = 0; i < block; ++i)
            l[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * kPi * f0 * (done + i) / rate));
        std::vector<float> in = l;
        p.process(l.data(), r.data(), block);
        if (done < skip)
            continue;
        std::complex<double> z(0.0, 0.0);
        for (int i = 0; i < block; ++i)
        {
            const double wet = (l[static_cast<std::size_t>(i)] - in[static_cast<std::size_t>(i)] * p.dry()) / p.wet();
            z += std::polar(wet, -2.0 * kPi * f0 * (done + i) / rate);
        }
        const double angle = std::arg(z);
        if (first)
        {
            first = false;
            startAngle = angle;
            unwrapped = angle;
        }
        else
        {
            double d = angle - previous;
            while (d > kPi)
                d -= 2.0 * kPi;
            while (d < -kPi)
                d += 2.0 * kPi;
            unwrapped += d;
        }
        previous = angle;
        if (done - skip >= measured)
            break;
    }
    return (unwrapped - startAngle) / (2.0 * kPi) / (static_cast<double>(measured) / rate);
}

TEST(KwShepherdPhaser, ShiftsASineByTheSetAmountUpOrDown)
{
    struct Case
    {
        float f;
        float rate;
    };
    const Case cases[] = {{1.0f, 44100.0f}, {0.5f, 44100.0f}, {1.0f, 48000.0f}, {0.25f, 96000.0f}};
    for (const Case& c : cases)
    {
        const double shift = 2.0 * c.f + 0.05;
        // Dir 1 (Q cos + I sin) shifts down, Dir 0 (Q cos - I sin) up.
        EXPECT_NEAR(measuredShiftHz(c.f, 1.0f, c.rate), -shift, 0.02 * shift) << c.f << " at " << c.rate;
        EXPECT_NEAR(measuredShiftHz(c.f, 0.0f, c.rate), shift, 0.02 * shift) << c.f << " at " << c.rate;
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
