/*
 * Tests the RevOlvardoEco reverb and its RevOlvardoEcoShot variant by reading their public state
 * after driving them through KwDelayRig, which updates once per 200-frame tick before processing.
 * The RevOlvardoEco tests cover the tuned delay lengths, which must be whole primes inside their
 * lines at several rates and room sizes. They also cover the room glide's tick timing, how
 * parameters change gains and decay time, and when the first echo returns. Further tests check the
 * mix ramp and display text, stability with every parameter at zero, and prepare at a changed or
 * unchanged rate. The Shot tests check the mix's fixed blend, the input switch threshold,
 * Reflectivity rounding and line clearing on prepare.
 */
#include "framework/dsp/library/reverbs/RevOlvardoEco.h"
#include "framework/dsp/library/reverbs/RevOlvardoEcoShot.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <random>

namespace KW_TEST_FILE_ID
{

namespace
{
// Updates (with silent 200-frame blocks) until the room glide and the distance ramps have settled.
void settle(KwEffect& e, int ticks = 20)
{
    KwDelayRig::settle(e, ticks);
}

// Trial division up to the square root; values below 2 are not prime. For 2693 the divisors tried
// run from 2 to 51.
bool isPrime(int n)
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

TEST(RevOlvardoEco, DefaultRoomTunesPrimeLinesAt44100)
{
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    settle(e);
    // The default room's chosen lengths at 44100 Hz after settling: eight long lines and eight
    // diffusers.
    const float longLines[8] = {2693, 2803, 2917, 3023, 3137, 3271, 3413, 3559};
    const float diffusers[8] = {577, 661, 743, 839, 947, 1069, 1201, 1327};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(e.longTuning.chosen[k], longLines[k]) << "line " << k;
        EXPECT_EQ(e.diffuserTuning.chosen[k], diffusers[k]) << "line " << k;
    }
    // sp is 1/44100; each bank's long target is its chosen length less this amount.
    const float sp = 1.0f / 44100.0f;
    const float bankA[4] = {3137, 3413, 2693, 2917};
    const float bankB[4] = {3271, 3559, 2803, 3023};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(e.banks[0].longTarget[j], bankA[j] - sp);
        EXPECT_EQ(e.banks[1].longTarget[j], bankB[j] - sp);
        // The ramp's last increments fall below half a float step of the distance: it settles within 0.05.
        EXPECT_NEAR(e.banks[0].longDistance[j], e.banks[0].longTarget[j], 0.05f) << "ramps have settled";
    }
    // These are the 44100 Hz line lengths; every chosen length must stay below them, as the next
    // test checks.
    EXPECT_EQ(e.banks[0].longLines.length, 8900);
    EXPECT_EQ(e.banks[0].diffuserLines.length, 3500);
    // Default Reverb Time: decay 40 x travel time of a 20.4 m room.
    EXPECT_NEAR(e.decayTime, 40.0 * std::pow(10.0, 26.2 / 20.0) / 334.0, 1e-3);
}

TEST(RevOlvardoEco, EveryTunedLengthIsAPrimeInsideItsLine)
{
    // A grid of four rates and three room sizes, each with a fresh rig and effect.
    for (float rate : {11050.0f, 44100.0f, 96000.0f, 196000.0f})
        for (float room : {0.0f, 0.3f, 1.0f})
        {
            KwDelayRig rig;
            rig.info.setSampleRate(rate);
            RevOlvardoEco e(1, &rig.info, nullptr);
            e.setParameter(0, room);
            settle(e, 20);
            for (int k = 0; k < 8; ++k)
            {
                const float c = e.longTuning.chosen[k];
                EXPECT_TRUE(isPrime(static_cast<int>(c))) << rate << " " << room << " " << c;
                // Besides being prime, each chosen length must be a whole number. Long and
                // diffuser lengths are checked against bank 0's line lengths.
                EXPECT_EQ(c, std::floor(c));
                EXPECT_LT(c, static_cast<float>(e.banks[0].longLines.length)) << rate << " " << room;
                EXPECT_LT(e.diffuserTuning.chosen[k], static_cast<float>(e.banks[0].diffuserLines.length));
            }
        }
    // Room Size 1 at 44100 Hz: line 7 about 8742.8 samples, chosen 8741.
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    settle(e);
    // travelTime is in seconds, 0.150 at Room Size 1.
    EXPECT_EQ(e.longTuning.chosen[7], 8741.0f);
    EXPECT_NEAR(e.travelTime, 0.150, 0.001);
}

TEST(RevOlvardoEco, RoomGlideTakes35MsOfTicks)
{
    // 35 ms at 44100 Hz with 200-frame ticks is 7.72 ticks: seven equal steps, the target on the 8th update.
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    // The glide starts at 0 on construction, and the default Room Size gives it the target 0.61.
    ASSERT_EQ(e.roomGlide.current, 0.0f);
    float previous = 0.0f;
    for (int t = 1; t <= 8; ++t)
    {
        e.update();
        if (t < 8)
        {
            // Each of the first seven updates rises strictly and stays below the target; the
            // eighth lands on it exactly.
            EXPECT_GT(e.roomGlide.current, previous) << t;
            EXPECT_LT(e.roomGlide.current, 0.61f) << t;
        }
        else
            EXPECT_EQ(e.roomGlide.current, 0.61f);
        previous = e.roomGlide.current;
    }
    EXPECT_NEAR(e.roomGlide.step, 0.0f, 0.0f);
    // A Reverb Time change takes effect at once; Reflectivity keeps gains and decay time.
    const float gainBefore = e.gain[0][0], decayBefore = e.decayTime;
    // Parameter 2 at 1 leaves gain[0][0] and decayTime unchanged and every damping pole at zero.
    e.setParameter(2, 1.0f);
    EXPECT_EQ(e.gain[0][0], gainBefore);
    EXPECT_EQ(e.decayTime, decayBefore);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(e.dampingPole[0][j], 0.0f) << "Reflectivity 1 leaves plain gains";
    // Parameter 1 at 1 doubles the default decay time at once, with no update in between.
    e.setParameter(1, 1.0f);
    EXPECT_NEAR(e.decayTime, 2.0f * decayBefore, 1e-3f);
}

TEST(RevOlvardoEco, ImpulseReturnsAfterTheShortestLongLine)
{
    // Left input feeds bank A, whose shortest long line is line 0 (2693 samples at the default room). After 20
    // settled ticks the write index is 4000, so the read lands the whole 2693 frames back.
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    // Reflectivity 1 gives plain gains. Mix 1 removes the dry part, so the first non-silent frame
    // is the first return.
    e.setParameter(2, 1.0f);
    e.setMix(1.0f);
    settle(e);
    std::vector<float> l = KwDelayRig::impulse(3000), r(3000, 0.0f);
    e.process(l.data(), r.data(), 3000);
    std::size_t first = 0;
    // Finds the first frame where either channel reaches 1e-6.
    while (first < l.size() && std::fabs(l[first]) < 1e-6f && std::fabs(r[first]) < 1e-6f)
        ++first;
    EXPECT_EQ(first, 2693u);
}

TEST(RevOlvardoEco, MixRampsFromDryAndSnapsInsideItsWindow)
{
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    e.setMix(1.0f);
    e.update();
    std::vector<float> a(200, 0.0f), b(200, 0.0f);
    e.process(a.data(), b.data(), 200);
    // The mix ramp advances inside process: after one block it is within 1e-7 of 1 but still below
    // it. The next update snaps it to 1 and clears the increment.
    EXPECT_NEAR(e.mixRamp.current, 1.0, 1e-7);
    EXPECT_LT(e.mixRamp.current, 1.0);
    e.update();
    EXPECT_EQ(e.mixRamp.current, 1.0);
    EXPECT_EQ(e.mixRamp.increment, 0.0);

    char text[KwEffect::kDisplayTextSize] = "untouched";
    // Parameter 0 at 0.61 displays as 61.00, right-aligned in eight characters.
    e.getParameterDisplay(0, 0.61f, text);
    EXPECT_STREQ(text, "   61.00");
    std::strcpy(text, "untouched");
    e.getParameterDisplay(3, 0.5f, text);
    EXPECT_STREQ(text, "") << "an index outside the parameters writes an empty text";
}

TEST(RevOlvardoEco, RoomSizeZeroBeforeTheFirstUpdateStillDecays)
{
    // A Room Size equal to the glide's start starts no glide; the network must still be a tuned, lossy room and
    // not lossless zero-length lines that integrate their input.
    KwDelayRig rig;
    RevOlvardoEco e(1, &rig.info, nullptr);
    // Parameters 0 to 2 are set to 0 before any update, so Room Size equals the glide's start
    // value.
    for (int i = 0; i < 3; ++i)
        e.setParameter(i, 0.0f);
    e.setMix(1.0f);
    EXPECT_GT(e.banks[0].longTarget[0], 100.0f);
    EXPECT_LT(e.gain[0][0], 1.0f);
    // One second of constant 1.0 must peak below 4, and one second of silence must then decay
    // below 1e-3.
    std::vector<float> dc(44100, 1.0f), l, r;
    KwDelayRig::run(e, dc, l, r);
    float peak = 0.0f;
    for (float x : l)
        peak = std::max(peak, std::fabs(x));
    EXPECT_LT(peak, 4.0f);
    std::vector<float> silence(44100, 0.0f);
    KwDelayRig::run(e, silence, l, r);
    EXPECT_LT(std::fabs(l.back()), 1e-3f);
}

TEST(RevOlvardoEco, PrepareAtALowerRateKeepsEveryReadInsideTheLines)
{
    KwDelayRig rig;
    // Lines are first sized at 96 kHz with Room Size 1, then the rate drops to 44100 Hz and
    // prepare runs.
    rig.info.setSampleRate(96000.0f);
    RevOlvardoEco e(1, &rig.info, nullptr);
    e.setParameter(0, 1.0f);
    e.setMix(1.0f);
    settle(e);
    ASSERT_GT(e.banks[0].longTarget[1], 9000.0f) << "lengths of the 96 kHz tuning";
    rig.info.setSampleRate(44100.0f);
    {
        e.prepare();
    }
    EXPECT_EQ(e.banks[0].longLines.length, 8900) << "the length follows the rate";
    // The capacity from the 96 kHz allocation is kept.
    EXPECT_EQ(e.banks[0].longLines.lines[0].capacity, 19374u) << "the memory never shrinks";
    for (const RevOlvardoEco::Bank& bank : e.banks)
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_LT(bank.longDistance[j], 8900.0f);
            EXPECT_LT(bank.diffuserDistance[j], 3500.0f);
            // prepare sets each distance straight to its target, with no ramp.
            EXPECT_EQ(bank.longDistance[j], bank.longTarget[j]);
        }
    EXPECT_EQ(e.longTuning.chosen[7], 8741.0f) << "the 44100 Hz tuning of Room Size 1";
    // The same rate again keeps lines and lengths.
    std::vector<float> l = KwDelayRig::impulse(400), r = l;
    e.process(l.data(), r.data(), 400);
    // Records the sample just written to bank A's first diffuser line; a prepare at the unchanged
    // rate must leave it in place.
    const float before = e.banks[0].diffuserLines.lines[0].data[e.banks[0].diffuserLines.writeIndex - 1];
    e.prepare();
    EXPECT_EQ(e.banks[0].diffuserLines.lines[0].data[e.banks[0].diffuserLines.writeIndex - 1], before);
}

TEST(RevOlvardoEcoShot, MixPicksRowsOfItsSourceTableAtOnce)
{
    struct Case
    {
        float mix;
        float wetShare; // output = dry + (wet - dry) x share
    };
    // Out-of-range mixes are expected to act as the nearer end: values above 1 and +infinity give
    // share 1, while negatives, NaN and -infinity give 0.
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f},          {1.5f, 1.0f},     {2.0f, 1.0f},
                          {7.0f, 1.0f}, {-0.5f, 0.0f},  {std::nanf(""), 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    // The fixed seed gives both effects the same noise in every case.
    std::minstd_rand random(8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> in(600);
    for (float& x : in)
        x = unit(random);
    for (const Case& c : cases)
    {
        KwDelayRig rigA, rigB;
        // Separate rigs give the two effects no shared system state. The wet one provides the
        // fully wet reference output.
        RevOlvardoEcoShot wet(1, &rigA.info, nullptr), mixed(1, &rigB.info, nullptr);
        wet.setMix(1.0f);
        mixed.setMix(c.mix);
        EXPECT_GE(mixed.fromRow, 0) << c.mix;
        EXPECT_LT(mixed.toRow, RevOlvardoEcoShot::kSourceRows) << c.mix;
        std::vector<float> wl, wr, ml, mr;
        KwDelayRig::run(wet, in, wl, wr);
        KwDelayRig::run(mixed, in, ml, mr);
        auto expected = [&](float dry, float w)
        { return c.wetShare == 1.0f ? w : (c.wetShare == 0.0f ? dry : dry + (w - dry) * c.wetShare); };
        for (std::size_t k = 0; k < in.size(); ++k)
        {
            ASSERT_EQ(ml[k], expected(in[k], wl[k])) << c.mix << " frame " << k;
            ASSERT_EQ(mr[k], expected(in[k], wr[k])) << c.mix << " frame " << k;
        }
    }
}

TEST(RevOlvardoEcoShot, InputSwitchIsSampledPerBlockAndReflectivityQuantised)
{
    // Parameter 3 at 0.5 must silence the wet impulse response below 1e-12, while 0.51 must let it
    // through.
    for (float input : {0.5f, 0.51f})
    {
        KwDelayRig rig;
        RevOlvardoEcoShot e(1, &rig.info, nullptr);
        e.setParameter(3, input);
        e.setMix(1.0f);
        settle(e);
        std::vector<float> l = KwDelayRig::impulse(3000), r = l;
        e.process(l.data(), r.data(), 3000);
        float peak = 0.0f;
        for (float x : l)
            peak = std::max(peak, std::fabs(x));
        if (input > 0.5f)
            EXPECT_GT(peak, 0.01f);
        else
            EXPECT_LT(peak, 1e-12f) << "0.5 counts as off";
    }
    KwDelayRig rig;
    RevOlvardoEcoShot e(1, &rig.info, nullptr);
    e.setParameter(2, 0.12345f);
    // The stored value keeps 0.12345, but reflectivityValue is rounded to 0.123, and 0.0009 rounds
    // to 0.
    EXPECT_FLOAT_EQ(e.reflectivityValue, 0.123f);
    EXPECT_EQ(e.values[2], 0.12345f);
    e.setParameter(2, 0.0009f);
    EXPECT_EQ(e.reflectivityValue, 0.0f);
    EXPECT_FLOAT_EQ(e.dampingRatioSquared, 0.09f);

    // prepare at the same rate clears the lines and re-applies the parameters without restarting the glide.
    e.setMix(1.0f);
    settle(e);
    std::vector<float> l = KwDelayRig::impulse(400), r = l;
    e.process(l.data(), r.data(), 400);
    // prepare at the same rate must zero every sample of every long line up to its length, and the
    // glide stays at its target.
    e.prepare();
    for (const RevOlvardoEco::Bank& bank : e.banks)
        for (int j = 0; j < 4; ++j)
            for (std::int32_t i = 0; i < bank.longLines.length; ++i)
                ASSERT_EQ(bank.longLines.lines[j].data[i], 0.0f);
    EXPECT_EQ(e.roomGlide.current, e.roomGlide.target);
}
} // namespace

} // namespace KW_TEST_FILE_ID
