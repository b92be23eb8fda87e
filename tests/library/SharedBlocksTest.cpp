#include "framework/core/KwGlide.h"
#include "framework/dsp/library/shared/KwBiquad.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"
#include "framework/dsp/library/shared/KwPrimes.h"
#include "framework/dsp/library/shared/KwSyncDivision.h"
#include "framework/dsp/library/shared/KwTempoLine.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr std::uint32_t kLine = 16;

// A line whose frame k holds k + 1, so a read names the frame it took.
std::vector<float> countingLine()
{
    std::vector<float> line(kLine);
    for (std::uint32_t k = 0; k < kLine; ++k)
        line[k] = static_cast<float>(k + 1);
    return line;
}

TEST(DelayReads, AnImpulseLandsWhereEachConventionPutsIt)
{
    // An impulse written at w = 10; each read at delay D shows the frame distance it really reads back.
    std::vector<float> line(kLine, 0.0f);
    const std::uint32_t w = 10;
    line[w] = 1.0f;
    for (int d = 1; d < 8; ++d)
    {
        std::vector<float> shifted(kLine, 0.0f);
        shifted[(w + kLine - static_cast<std::uint32_t>(d)) % kLine] = 1.0f;
        // The "(1 - f)" read at w - D gives the frame D - 1 back: an impulse D - 1 frames old is heard.
        EXPECT_EQ(kwReadOneMinusFrac(shifted.data(), kLine, static_cast<double>(w - d)), 0.0f) << d;
        std::vector<float> younger(kLine, 0.0f);
        younger[(w + kLine - static_cast<std::uint32_t>(d - 1)) % kLine] = 1.0f;
        EXPECT_EQ(kwReadOneMinusFrac(younger.data(), kLine, static_cast<double>(w - d)), 1.0f) << d;
        // The read behind the frame just written is exact for an integer delay.
        EXPECT_EQ(kwReadBehind(shifted.data(), static_cast<std::int32_t>(kLine), static_cast<std::int32_t>(w),
                               static_cast<float>(d)),
                  1.0f)
            << d;
        // Linear and truncating reads at w - D take frame w - D.
        EXPECT_EQ(kwReadLinear(shifted.data(), kLine, static_cast<double>(w - d)), 1.0f) << d;
        EXPECT_EQ(kwReadTruncating(shifted.data(), kLine, w, static_cast<double>(d) + 0.75), 1.0f) << d;
    }
}

TEST(DelayReads, FractionsWeighTheNeighboursByTheirConvention)
{
    const std::vector<float> line = countingLine();
    struct Case
    {
        double position;
        float linear;
        float oneMinusFrac;
    };
    const Case cases[] = {
        {3.0, 4.0f, 5.0f},    // integer: linear takes frame 3, "(1 - f)" frame 4
        {3.25, 4.25f, 4.75f}, // f = 0.25 weighs 0.75 toward frame 4 in the "(1 - f)" read
        {3.5, 4.5f, 4.5f},    // the two agree only halfway
        {15.5, 8.5f, 8.5f},   // j wraps to frame 0 (value 1): 16 and 1 averaged
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(kwReadLinear(line.data(), kLine, c.position), c.linear) << c.position;
        EXPECT_FLOAT_EQ(kwReadOneMinusFrac(line.data(), kLine, c.position), c.oneMinusFrac) << c.position;
    }
    // Behind the frame written at 5: d = 2.5 lies between frames 3 and 2.
    EXPECT_FLOAT_EQ(kwReadBehind(line.data(), kLine, 5, 2.5f), 3.5f);
    // Wrapping below 0: d = 6 from 2 is frame 12 (value 13); d = 2.25 from 2 weighs frame 15 (value 16) by 0.25.
    EXPECT_FLOAT_EQ(kwReadBehind(line.data(), kLine, 2, 6.0f), 13.0f);
    // d = 2.25 from 1: frames 15 (value 16) and 14 (value 15), 0.75 of the way to the newer.
    EXPECT_FLOAT_EQ(kwReadBehind(line.data(), kLine, 1, 2.25f), 15.75f);
}

TEST(DelayReads, HermiteIsExactOnLinesAndPassesThroughItsPoints)
{
    const std::vector<float> line = countingLine();
    const std::uint32_t mask = kLine - 1;
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f})
        EXPECT_FLOAT_EQ(kwReadHermiteMasked(line.data(), mask, 5, t), 6.0f + t) << t;
    EXPECT_FLOAT_EQ(kwHermite4(3.0f, -2.0f, 7.0f, 1.0f, 0.0f), -2.0f);
    EXPECT_FLOAT_EQ(kwHermite4(3.0f, -2.0f, 7.0f, 1.0f, 1.0f), 7.0f);
    // Catmull-Rom reproduces a quadratic's midpoint: y = x^2 at -1, 0, 1, 2 gives 0.25 at 0.5.
    EXPECT_FLOAT_EQ(kwHermite4(1.0f, 0.0f, 1.0f, 4.0f, 0.5f), 0.25f);
    // Negative indices wrap through the mask: index -1 is frame 15.
    EXPECT_FLOAT_EQ(kwReadHermiteMasked(line.data(), mask, -1, 0.0f), 16.0f);
}

TEST(ControlTickRamp, SnapsInsideItsWindowAndArrivesInOneTick)
{
    struct Case
    {
        double window;
        double distance; // target - current
        bool snaps;
    };
    // The window applies to the increment, distance x 0.005 (one over the 200-frame tick).
    const Case cases[] = {
        {1e-7, 1.9e-5, true},  {1e-7, 2.1e-5, false},  {1e-8, 1.9e-6, true},   {1e-8, 2.1e-6, false},
        {1e-10, 1.9e-8, true}, {1e-10, 2.1e-8, false}, {1e-10, -1.9e-8, true}, {1e-7, -2.1e-5, false},
    };
    for (const Case& c : cases)
    {
        double current = 0.5, increment = 99.0;
        kwRampTick(0.5 + c.distance, current, increment, 0.005, c.window);
        if (c.snaps)
        {
            EXPECT_EQ(increment, 0.0) << c.window << " " << c.distance;
            EXPECT_EQ(current, 0.5 + c.distance);
        }
        else
        {
            EXPECT_NEAR(increment, c.distance * 0.005, 1e-6 * c.window) << c.window << " " << c.distance;
            EXPECT_EQ(current, 0.5);
        }
    }
    // A full-scale change arrives linearly within one 200-frame tick.
    KwRampedValue<float> v;
    v.target = 1.0f;
    v.update(0.005f, 1e-7f);
    for (int k = 0; k < 100; ++k)
        v.next();
    EXPECT_NEAR(v.current, 0.5f, 1e-5f);
    for (int k = 0; k < 100; ++k)
        v.next();
    EXPECT_NEAR(v.current, 1.0f, 1e-5f);
}

TEST(TickGlide, CrossesAChangeInItsTicksAndLandsExactly)
{
    // 32 ms at 44100 Hz with the 200-frame tick: 32 x 0.2205 = 7.056 ticks, so the value lands on the 8th tick.
    const float ticks = kwGlideTicks(32.0f, static_cast<float>(44100.0 / 200.0 * 0.001));
    EXPECT_NEAR(ticks, 7.056f, 1e-4f);
    KwTickGlide g;
    g.current = 1000.0f;
    g.target = 1000.0f;
    ASSERT_TRUE(g.retarget(2000.0f, ticks));
    EXPECT_FALSE(g.retarget(2000.0f, ticks)) << "the same target does not restart the glide";
    EXPECT_FLOAT_EQ(g.step, -1000.0f / ticks);
    for (int k = 0; k < 7; ++k)
    {
        g.tick();
        EXPECT_LT(g.current, 2000.0f) << k;
    }
    g.tick();
    EXPECT_EQ(g.current, 2000.0f);
    EXPECT_EQ(g.step, 0.0f);
}

TEST(PrimeRule, GivesTheLargestPrimeNotAboveTheLength)
{
    struct Case
    {
        float length;
        float prime;
    };
    const Case cases[] = {{0.0f, 2.0f},          {1.0f, 2.0f},      {2.5f, 2.0f},         {3.0f, 3.0f},
                          {1000.7f, 997.0f},     {1009.0f, 1009.f}, {44099.0f, 44089.0f}, {-5.0f, 2.0f},
                          {std::nanf(""), 2.0f}, {1e9f, 44101.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(kwLargestPrimeAtMost(c.length), c.prime) << c.length;
    EXPECT_EQ(primeIndexTable()[44099], 4588.0f);
    EXPECT_EQ(primeIndexTable()[1], 0.0f);
    EXPECT_EQ(primeTable()[0], 2.0f);
    EXPECT_EQ(primeTable()[kPrimeTableSize - 1], 44101.0f);
}

TEST(OnePoles, CoefficientsFromTheCosineAndThePrewarpedTangent)
{
    struct Case
    {
        float hz;
        float rate;
    };
    for (const Case c : {Case{70.0f, 44100.0f}, Case{5000.0f, 44100.0f}, Case{5000.0f, 11050.0f}})
    {
        const double x = 2.0 - std::cos(2.0 * 3.141592653589793 * c.hz / c.rate);
        EXPECT_NEAR(onePoleFromCos(c.hz, c.rate), 1.0 - (x - std::sqrt(x * x - 1.0)), 1e-6) << c.hz;
    }
    EXPECT_EQ(onePoleFromCos(0.0f, 44100.0f), 0.0f);
    // At half the rate x = 3: a = 3 - sqrt 8.
    EXPECT_NEAR(onePoleFromCos(22050.0f, 44100.0f), 1.0 - (3.0 - std::sqrt(8.0)), 1e-6);

    // The tangent approximation holds to 0.1% up to x = 0.1 (35 Hz and 60 Hz blockers, follower corners).
    for (float x : {0.001f, 0.01f, 0.05f, 0.1f})
        EXPECT_NEAR(kwTanApprox(x), std::tan(x), 0.001f * std::tan(x)) << x;
    const KwOnePoleCoefficients p = kwPrewarpedOnePole(3.14159012f, 44100.0f, 35.0f);
    EXPECT_NEAR(p.a + 2.0f * p.b, 1.0f, 1e-6f) << "a + 2b = 1: unity gain at DC";
}

TEST(CookbookBands, GainsAtCornerAndCentre)
{
    struct Case
    {
        const char* what;
        KwBiquadCoefficients c;
        double hz;
        double expectedDb;
    };
    const double sr = 48000.0;
    const Case cases[] = {
        {"low shelf +12 at its corner", kwLowShelf(1000.0, sr, 12.0), 1000.0, 6.0},
        {"low shelf +12 at DC", kwLowShelf(1000.0, sr, 12.0), 1.0, 12.0},
        {"low shelf -6 far above", kwLowShelf(200.0, sr, -6.0), 20000.0, 0.0},
        {"high shelf -9 at its corner", kwHighShelf(4000.0, sr, -9.0), 4000.0, -4.5},
        {"high shelf -9 at Nyquist", kwHighShelf(4000.0, sr, -9.0), 23999.0, -9.0},
        {"peaking +8 at its centre", kwPeakingBand(2500.0, sr, 8.0, 1.4), 2500.0, 8.0},
        {"peaking -15 at its centre", kwPeakingBand(300.0, sr, -15.0, 0.7), 300.0, -15.0},
        {"peaking +8 far away", kwPeakingBand(2500.0, sr, 8.0, 4.0), 40.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(20.0 * std::log10(c.c.magnitudeAt(c.hz, sr)), c.expectedDb, 0.05) << c.what;

    // The state runs the same response: a DC input settles at the shelf's DC gain.
    KwBiquadState state;
    const KwBiquadCoefficients shelf = kwLowShelf(1000.0, sr, 12.0);
    float y = 0.0f;
    for (int k = 0; k < 20000; ++k)
        y = state.step(shelf, 1.0f);
    EXPECT_NEAR(y, std::pow(10.0f, 12.0f / 20.0f), 1e-3f);
}

TEST(PeakFollower, HoldsThePeakAndFallsLinearlyToZero)
{
    KwPeakFollower f;
    f.releaseFactor = 0.01f; // 100 frames of release
    EXPECT_EQ(f.step(0.8f), 0.8f);
    for (int k = 1; k <= 50; ++k)
        f.step(0.0f);
    EXPECT_NEAR(f.envelope, 0.4f, 1e-5f);
    // A smaller peak below the falling level is ignored; a larger one is taken at once with its own slope.
    EXPECT_NEAR(f.step(0.1f), 0.392f, 1e-5f);
    EXPECT_EQ(f.step(0.9f), 0.9f);
    for (int k = 0; k < 100; ++k)
        f.step(-1.0f);
    EXPECT_EQ(f.envelope, 0.0f) << "never below zero";
}

TEST(GridLookup, SplitsBelowTheHalfAndExtrapolates)
{
    struct Case
    {
        float x;
        std::int32_t index;
        float weight;
    };
    const Case cases[] = {
        {0.3f, 0, 0.3f},   // below 0.5: index 0, weight x
        {1.2f, 0, 1.2f},   // trunc(0.7) = 0: extrapolates along segment 0
        {1.5f, 1, 0.5f},   // from one half up the index steps
        {9.9f, 9, 0.9f},   //
        {10.7f, 10, 0.0f}, // at the last segment the weight is 0
        {50.0f, 10, 0.0f}, // held
        {-3.0f, 0, -3.0f}, // below the grid
    };
    for (const Case& c : cases)
    {
        const KwGridSplit s = kwGridSplit(c.x, 10);
        EXPECT_EQ(s.index, c.index) << c.x;
        EXPECT_NEAR(s.weight, c.weight, 1e-5f) << c.x;
    }
    const float values[12] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
    EXPECT_FLOAT_EQ(kwGridLookup(values, 10, 1.2f), 12.0f);
}

TEST(SineMixLaws, EqualPowerEndsAndMiddle)
{
    struct Case
    {
        float m;
        float wet;
        float dry;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.5f, 0.70710677f, 0.70710677f}, {0.25f, 0.38268343f, 0.92387953f}};
    for (const Case& c : cases)
    {
        const KwSineMix g = kwSineMix(c.m);
        EXPECT_NEAR(g.wet, c.wet, 1e-6f) << c.m;
        EXPECT_NEAR(g.dry, c.dry, 1e-6f) << c.m;
        EXPECT_NEAR(g.wet * g.wet + g.dry * g.dry, 1.0f, 1e-6f);
    }
}

// The line fold follows x (1 - |x| / 4) up to its peak of 1 at |x| = 2 and stays there for hotter input, never
// coming back down to 0.
TEST(LineFold, FollowsTheCurveToItsPeakAndHoldsThere)
{
    const struct
    {
        float x, folded;
    } kCases[] = {{0.0f, 0.0f},   {0.5f, 0.4375f}, {1.0f, 0.75f},   {-1.5f, -0.9375f}, {2.0f, 1.0f},
                  {-2.0f, -1.0f}, {3.0f, 1.0f},    {4.0f, 1.0f},    {-4.0f, -1.0f},    {5.0f, 1.0f},
                  {1e6f, 1.0f},   {-1e30f, -1.0f}, {INFINITY, 1.0f}};
    for (const auto& c : kCases)
        EXPECT_EQ(kwFoldToLine(c.x), c.folded) << c.x;
}

TEST(SyncDivisionDisplay, NamesEveryStep)
{
    const char* const names[15] = {"1/128", "1/64 T", "1/64", "1/32 T", "1/32", "1/16 T", "1/16", "1/8 T",
                                   "1/8",   "1/4 T",  "1/4",  "1/2 T",  "1/2",  "1/1",    "1/1"};
    char text[16];
    for (int k = 0; k < 15; ++k)
    {
        formatSyncDivision(static_cast<float>(k) / 14.0f, text);
        EXPECT_STREQ(text, names[k]) << k;
    }
    for (float hostile : {-1.0f, 7.0f, std::nanf("")})
    {
        formatSyncDivision(hostile, text);
        EXPECT_TRUE(std::string(text) == "1/128" || std::string(text) == "1/1") << hostile;
    }
}

TEST(TempoLine, FollowsAnyTempoWithinWhatPrepareReserved)
{
    KwStateBufferList list;
    KwSystemInfo info(1, &list, nullptr, nullptr);
    info.setSampleRate(96000.0f);
    KwTempoLine line(4.0, 5);
    line.reserve(&info, &list);
    EXPECT_EQ(line.buffer.capacity, line.lengthFor(info.maxSamplesPerBeat()));
    EXPECT_EQ(list.countOf(line.buffer.data), 1u);
    const float* block = line.buffer.data;
    line.buffer[100] = 0.5f;
    for (double bpm : {45.0, 499.0, 120.0, 45.0})
    {
        info.setTempo(bpm);
        KwAllocationGuard guard;
        const std::uint32_t n = line.follow(info.samplesPerBeat);
        EXPECT_EQ(guard.count(), 0u) << bpm;
        EXPECT_EQ(n, static_cast<std::uint32_t>(4.0 * info.samplesPerBeat) + 5) << bpm;
    }
    EXPECT_EQ(line.buffer.data, block);
    EXPECT_EQ(line.buffer[100], 0.5f) << "following the tempo keeps the contents";
    line.buffer.release();
}
} // namespace

} // namespace KW_TEST_FILE_ID
