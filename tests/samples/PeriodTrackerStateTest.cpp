/*
 * Tests period estimation on sines and hand-built signals. The two lag searches fill a
 * caller-owned array d, indexed by lag, with difference sums and return the best lag, or -1 for an
 * empty lag range. trackZeroCrossingPeriod follows rising zero crossings in a caller-owned history
 * ring. It publishes its period and match error into the KwSystemInfo that its state points to,
 * and it returns the stored period when it has nothing new to report.
 */
#include "framework/samples/PeriodTrackerState.h"

#include "framework/core/KwSystemInfo.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Makes n samples of a sine whose period is given in samples rather than in Hz.
std::vector<float> sine(std::size_t n, double period, double amplitude = 0.8, double phase = 0.0)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(kTwoPi * static_cast<double>(i) / period + phase));
    return x;
}

TEST(PeriodEstimationTest, ExhaustiveSearchFindsTheSinePeriod)
{
    const auto x = sine(400, 50.0);
    std::vector<float> d(150, -1.0f);
    // Searches lags 20 to 149 and must find the 50-sample period.
    EXPECT_EQ(findPeriodExhaustive(x.data(), d.data(), 20, 150), 50);
    EXPECT_GT(d[50], -1.0f);
    // Lags below minLag are set to 0 rather than left at the -1 they started with.
    EXPECT_EQ(d[5], 0.0f) << "lags below minLag are not examined";
}

TEST(PeriodEstimationTest, EmptyLagRangesAnswerMinusOneWithClearedDifferences)
{
    const auto x = sine(200, 30.0);
    std::vector<float> d(60, 5.0f);
    // When minLag is not below maxLag both searches return -1, and every entry of d is cleared to
    // 0.
    EXPECT_EQ(findPeriodExhaustive(x.data(), d.data(), 60, 60), -1);
    for (float v : d)
        EXPECT_EQ(v, 0.0f);
    d.assign(60, 5.0f);
    EXPECT_EQ(findPeriodCoarseFine(x.data(), d.data(), 70, 60), -1);
    for (float v : d)
        EXPECT_EQ(v, 0.0f);
}

TEST(PeriodEstimationTest, ExhaustiveSearchSkipsLagsWhoseFirstSampleDiffers)
{
    // x repeats exactly at lag 40 except at its first sample, which is off by 0.2: lag 80 must win.
    std::vector<float> x = sine(400, 40.0);
    x[40] += 0.2f;
    std::vector<float> d(100);
    EXPECT_EQ(findPeriodExhaustive(x.data(), d.data(), 30, 100), 80);
    // Lag 40 is rejected outright, so its entry stays 0 instead of holding a small difference.
    EXPECT_EQ(d[40], 0.0f);
}

TEST(PeriodEstimationTest, CoarseFineFindsAnOddPeriodInTheFinePass)
{
    const auto x = sine(500, 51.0);
    std::vector<float> d(100);
    EXPECT_EQ(findPeriodCoarseFine(x.data(), d.data(), 20, 100), 51);
    // Coarse lags are 20, 22, ...; the fine pass fills the odd neighbours of the coarse result.
    EXPECT_GT(d[51], 0.0f);
    // Lag 21 is odd and lies far from the coarse result, so neither pass writes it.
    EXPECT_EQ(d[21], 0.0f);
}

TEST(PeriodEstimationTest, CoarsePassKeepsThePartialSumThatPassed200)
{
    // A square wave of period 20 (10 samples at +1, then 10 at -1); at lag 10 every difference is
    // 2.
    std::vector<float> x(2000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (i / 10) % 2 == 0 ? 1.0f : -1.0f;
    x[0] = 1.0f;
    std::vector<float> d(1000);
    findPeriodCoarseFine(x.data(), d.data(), 10, 1000);
    // The coarse pass stops adding once the sum passes 200, so lag 10 holds 202 rather than a sum
    // over all samples.
    EXPECT_GT(d[10], 200.0f);
    EXPECT_LE(d[10], 202.0f) << "the sum stops growing once it passes 200";
}

TEST(PeriodEstimationTest, BestMatchOffsetAndMeanDifference)
{
    const auto x = sine(400, 37.0, 0.8, 0.3);
    // Searching offsets 20 to 59 finds the 37-sample period; empty ranges (60, 60) and (70, 60)
    // give 0.
    EXPECT_EQ(findBestMatchOffset(x.data(), 20, 60), 37u);
    EXPECT_EQ(findBestMatchOffset(x.data(), 60, 60), 0u);
    EXPECT_EQ(findBestMatchOffset(x.data(), 70, 60), 0u);
    const std::vector<float> y = {1, 2, 3, 4, 2, 2, 2, 2};
    // The differences |1-2|, |2-2|, |3-2| and |4-2| are 1, 0, 1 and 2, and their mean is 1.
    EXPECT_FLOAT_EQ(meanDifferenceAtLag(y.data(), 4), (1 + 0 + 1 + 2) / 4.0f);
    EXPECT_EQ(meanDifferenceAtLag(y.data(), 0), 0.0f) << "no 0/0";
}

// The fixture points the state at its own history vector and system info. The vector holds n + 1
// floats, while historySize is set to n.
struct Tracker
{
    explicit Tracker(std::uint32_t n) : history(n + 1, 0.0f)
    {
        state.history = history.data();
        state.historySize = n;
        state.systemInfo = &info;
    }
    KwSystemInfo info;
    std::vector<float> history;
    PeriodTrackerState state;
};

TEST(PeriodEstimationTest, TrackerPublishesTheSinePeriod)
{
    Tracker t(4096);
    const auto x = sine(20000, 300.0);
    // 20000 samples of a 300-sample sine give about 66 periods to track.
    const float period = trackZeroCrossingPeriod(t.state, x.data(), static_cast<std::uint32_t>(x.size()));
    EXPECT_NEAR(period, 300.0f, 1.0f);
    EXPECT_EQ(t.info.detectedPeriod, period);
    EXPECT_LT(t.info.periodMatchError, 0.05f);
    // A call with no samples returns the last period unchanged.
    EXPECT_EQ(trackZeroCrossingPeriod(t.state, x.data(), 0), period);
}

TEST(PeriodEstimationTest, TrackerIgnoresPeriodsOf200OrLess)
{
    // A history of 400 keeps every ring distance at 200 or less.
    Tracker t(400);
    const auto x = sine(20000, 100.0);
    // Period 100 is rejected, so the tracker returns 0 and publishes 0.
    EXPECT_EQ(trackZeroCrossingPeriod(t.state, x.data(), static_cast<std::uint32_t>(x.size())), 0.0f);
    EXPECT_EQ(t.info.detectedPeriod, 0.0f);
}

TEST(PeriodEstimationTest, CloseCrossingsAreMarkedUnusable)
{
    Tracker t(1024);
    // Rising crossings at 40 and 50: the second follows the reference within 32 samples.
    std::vector<float> x(60, -0.5f);
    for (int i = 40; i < 45; ++i)
        x[i] = 0.5f;
    for (int i = 50; i < 55; ++i)
        x[i] = 0.5f;
    // 51 samples stop right after the second rising edge at index 50.
    trackZeroCrossingPeriod(t.state, x.data(), 51);
    EXPECT_EQ(t.state.referenceSlot, 1u);
    EXPECT_EQ(t.state.currentSlot, 2u);
    // Crossings closer than 32 samples get the error 1000 in both slots.
    EXPECT_EQ(t.state.matchError[2], 1000.0f);
    EXPECT_EQ(t.state.matchError[1], 1000.0f);
    // Each crossing is recorded at the last negative sample before the edge: 39 and 49.
    EXPECT_EQ(t.state.crossingPosition[1], 39);
    EXPECT_EQ(t.state.crossingPosition[2], 49);
}

TEST(PeriodEstimationTest, TrackerWithoutHistoryChangesNothing)
{
    PeriodTrackerState state;
    state.period = 12.0f;
    const float x[3] = {-1.0f, 1.0f, -1.0f};
    // A state without a history buffer returns its stored period of 12 and does nothing else.
    EXPECT_EQ(trackZeroCrossingPeriod(state, x, 3), 12.0f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
