#include "framework/core/KwStateBufferList.h"
#include "framework/dsp/KwStateVariableFilter.h"
#include "framework/dsp/KwSvfPair.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "tests/common/KwTestFile.h"
#include <xmmintrin.h>

namespace KW_TEST_FILE_ID
{

namespace
{
// Peak output over the last half of a sine run through a filter freshly built with the given settings.
double sinePeak(double coefficient, KwFilterTap tap, double frequencyHz, double rateHz)
{
    KwStateVariableFilter filter(1.0, tap, nullptr, nullptr);
    filter.coefficient = coefficient;
    const int frames = 1 << 15;
    double peak = 0.0;
    for (int n = 0; n < frames; ++n)
    {
        const float x = static_cast<float>(std::sin(2.0 * M_PI * frequencyHz * n / rateHz));
        const float y = filter.step(x);
        if (n >= frames / 2)
            peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    return peak;
}
} // namespace

TEST(StateVariableFilter, ZeroCoefficientPassesInputToHighAndLeavesTheStatesAlone)
{
    KwStateVariableFilter filter(static_cast<double>(0.89f), KwFilterTap::high, nullptr, nullptr);
    const float inputs[] = {0.5f, -0.25f, 1.0f, 0.0f, 0.75f, 1e-30f};
    int differing = 0;
    for (int round = 0; round < 200; ++round)
        for (float x : inputs)
            differing += filter.step(x) != x ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(filter.band, 0.0);
    EXPECT_EQ(filter.low, 0.0);
}

// The Reverb's and Tonal-Delay's high-pass knob at 0: ten minutes of silence at 48 kHz must stay silent for every
// damping (the guard offsets must not pile up into a drift of the high output).
TEST(StateVariableFilter, TenMinutesOfSilenceAtZeroCoefficientStaySilent)
{
    const long frames = 10L * 60L * 48000L;
    for (double damping : {static_cast<double>(0.89f), 0.5, 0.0, 1.0})
    {
        KwStateVariableFilter filter(damping, KwFilterTap::high, nullptr, nullptr);
        float peak = 0.0f;
        for (long n = 0; n < frames; ++n)
            peak = std::max(peak, std::fabs(filter.step(0.0f)));
        EXPECT_LT(peak, 1e-9f) << "damping " << damping;
        EXPECT_LT(std::fabs(filter.low), 1e-9) << "damping " << damping;
        EXPECT_LT(std::fabs(filter.band), 1e-9) << "damping " << damping;
    }
}

// After a loud burst the states decay in silence; the guard must still hold them off the denormal range, at
// every coefficient an owner can set (Reverb and Tonal-Delay: knob^4, Crush: its two fixed values).
TEST(StateVariableFilter, GuardKeepsDecayingStatesOutOfDenormals)
{
    const double coefficients[] = {1e-8, 1e-4, 0.011859, 0.2, 0.38, 1.0};
    for (double coefficient : coefficients)
    {
        for (double damping : {static_cast<double>(0.89f), 1.0})
        {
            KwStateVariableFilter filter(damping, KwFilterTap::high, nullptr, nullptr);
            filter.coefficient = coefficient;
            for (int n = 0; n < 4800; ++n)
                filter.step(n % 2 == 0 ? 1.0f : -0.7f);
            bool denormal = false;
            for (int n = 0; n < 48000 * 10 && !denormal; ++n)
            {
                filter.step(0.0f);
                denormal = std::fpclassify(filter.low) == FP_SUBNORMAL ||
                           std::fpclassify(filter.high) == FP_SUBNORMAL || std::fpclassify(filter.band) == FP_SUBNORMAL;
            }
            EXPECT_FALSE(denormal) << "coefficient " << coefficient << " damping " << damping;
        }
    }
}

TEST(StateVariableFilter, FirstStepsFollowTheRecurrence)
{
    // Unit impulse, f = 0.5, q = 1: hand-worked values of the first two frames (guards included).
    KwStateVariableFilter filter(1.0, KwFilterTap::low, nullptr, nullptr);
    filter.coefficient = 0.5;
    filter.step(1.0f);
    EXPECT_DOUBLE_EQ(filter.high, 1.0 + 1e-10);
    EXPECT_DOUBLE_EQ(filter.band, 0.5 * (1.0 + 1e-10) + 1e-10);
    EXPECT_DOUBLE_EQ(filter.low, -1e-10 + 0.5 * filter.band);
    const double l = filter.low - 1e-10;
    const double b = filter.band;
    filter.step(0.0f);
    EXPECT_DOUBLE_EQ(filter.high, -l - b);
    EXPECT_DOUBLE_EQ(filter.band, filter.high * 0.5 + 1e-10 + b);
    EXPECT_DOUBLE_EQ(filter.low, l + 0.5 * filter.band);
}

TEST(StateVariableFilter, LowPassHasUnityDcGainAndHighPassRejectsDc)
{
    KwStateVariableFilter lowPass(1.0, KwFilterTap::low, nullptr, nullptr);
    KwStateVariableFilter highPass(1.0, KwFilterTap::high, nullptr, nullptr);
    lowPass.coefficient = 0.38;
    highPass.coefficient = 0.011859;
    float lo = 0.0f, hi = 0.0f;
    for (int n = 0; n < 20000; ++n)
    {
        lo = lowPass.step(0.8f);
        hi = highPass.step(0.8f);
    }
    EXPECT_NEAR(lo, 0.8f, 1e-6);
    EXPECT_NEAR(hi, 0.0f, 1e-6);
}

TEST(StateVariableFilter, SineResponseSeparatesBands)
{
    // Chamberlin tuning: f = 2 sin(pi fc / fs). The drive high-pass of the crush sits near 83 Hz at 44.1 kHz.
    const double rate = 44100.0;
    EXPECT_GT(sinePeak(0.011859, KwFilterTap::high, 5000.0, rate), 0.97);
    EXPECT_LT(sinePeak(0.011859, KwFilterTap::high, 10.0, rate), 0.02);
    const double f1k = 2.0 * std::sin(M_PI * 1000.0 / rate);
    EXPECT_LT(sinePeak(f1k, KwFilterTap::low, 10000.0, rate), 0.05);
    EXPECT_NEAR(sinePeak(f1k, KwFilterTap::low, 50.0, rate), 1.0, 0.01);
    // At the corner with q = 1 the band-pass passes close to unity.
    EXPECT_NEAR(sinePeak(f1k, KwFilterTap::band, 1000.0, rate), 1.0, 0.05);
}

TEST(StateVariableFilter, RegistersFourStateWordsAndRemovesThem)
{
    KwStateBufferList list;
    {
        KwStateVariableFilter filter(0.89f, KwFilterTap::high, nullptr, &list);
        EXPECT_EQ(filter.damping, static_cast<double>(0.89f));
        EXPECT_EQ(filter.output, &filter.high);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0].block, &filter.spare);
        EXPECT_EQ(list[1].block, &filter.low);
        EXPECT_EQ(list[2].block, &filter.high);
        EXPECT_EQ(list[3].block, &filter.band);
        for (const KwStateBufferRecord& r : list)
        {
            EXPECT_EQ(r.bytes, 8u);
            EXPECT_EQ(r.fill, 0.0f);
        }
        filter.coefficient = 0.2;
        for (int n = 0; n < 10; ++n)
            filter.step(0.9f);
        list.refillAll();
        EXPECT_EQ(filter.low, 0.0);
        EXPECT_EQ(filter.high, 0.0);
        EXPECT_EQ(filter.band, 0.0);
        EXPECT_EQ(filter.coefficient, 0.2);
    }
    EXPECT_TRUE(list.empty());
}

TEST(StateVariableFilter, WithoutListRegistersNothingAndStepsWithoutAllocating)
{
    KwStateBufferList other;
    KwStateVariableFilter filter(1.0, KwFilterTap::low, nullptr, nullptr);
    EXPECT_EQ(filter.stateBuffers, nullptr);
    EXPECT_EQ(filter.output, &filter.low);
    EXPECT_TRUE(other.empty());
    filter.coefficient = 0.1;
    KwAllocationGuard guard;
    for (int n = 0; n < 256; ++n)
        filter.step(0.1f * static_cast<float>(n % 7));
    filter.reset(0.38);
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(filter.low, 0.0);
    EXPECT_EQ(filter.coefficient, 0.38);
}

// The block form must give the member step's output and states bit for bit, including the coefficient-0 shortcut
// with signed zeros, stray states and non-finite input. A NaN only has to stay a NaN: the compiler may swap the
// operands of a product or a sum, which keeps every number but not a NaN's sign.
TEST(StateVariableFilter, BlockRunMatchesTheStepBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double coefficients[] = {0.0, 1e-8, 0.011859, 0.38};
    const double states[] = {0.0, -0.0, 1e-300, -2.5, 3.0, inf, nan};
    const float fi = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> inputs = {
        {0.5f, -0.25f, 0.0f, -0.0f, 1e-30f, 0.75f},
        {-0.0f, -0.0f, 0.0f, -0.0f},
        {0.3f, fi, 0.2f, 0.1f},
        {0.3f, std::numeric_limits<float>::quiet_NaN(), -0.5f},
        {-fi, 0.0f, 1.0f},
    };
    auto bits = [](double v)
    {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0ull : b;
    };
    auto fbits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    int cases = 0;
    for (KwFilterTap tap : {KwFilterTap::high, KwFilterTap::low, KwFilterTap::band})
        for (double coefficient : coefficients)
            for (double low : states)
                for (double band : states)
                    for (const std::vector<float>& x : inputs)
                    {
                        KwStateVariableFilter stepped(static_cast<double>(0.89f), tap, nullptr, nullptr);
                        KwStateVariableFilter blocked(static_cast<double>(0.89f), tap, nullptr, nullptr);
                        for (KwStateVariableFilter* f : {&stepped, &blocked})
                        {
                            f->coefficient = coefficient;
                            f->low = low;
                            f->band = band;
                        }
                        KwSvfRun run(blocked);
                        for (size_t n = 0; n < x.size(); ++n)
                        {
                            const float a = stepped.step(x[n]);
                            const float b = run.step(x[n]);
                            ASSERT_EQ(fbits(a), fbits(b))
                                << "frame " << n << " c " << coefficient << " low " << low << " band " << band;
                        }
                        run.store(blocked);
                        ASSERT_EQ(bits(stepped.low), bits(blocked.low));
                        ASSERT_EQ(bits(stepped.band), bits(blocked.band));
                        ASSERT_EQ(bits(stepped.high), bits(blocked.high));
                        ++cases;
                    }
    EXPECT_EQ(cases, 3 * 4 * 7 * 7 * 5);
}

// Two filters side by side must give what each gives on its own, bit for bit, when one holds and the other does
// not, when both hold and a non-finite input on one side sends both to the full step, and on stray states.
TEST(StateVariableFilter, PairMatchesTwoSingleFiltersBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float fi = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Setting
    {
        double coefficient, damping, low, band;
    };
    const Setting settings[] = {
        {0.0, static_cast<double>(0.89f), 0.0, 0.0},
        {0.0, 1.0, 0.25, -0.5},
        {0.0, static_cast<double>(0.89f), -0.0, 0.0},
        {0.0, 0.5, 0.0, nan},
        {1e-8, static_cast<double>(0.89f), 0.0, 0.0},
        {0.011859, 1.0, 0.1, -0.2},
        {0.38, 1.0, -2.5, 3.0},
        {0.38, 0.0, inf, 0.0},
        {static_cast<double>(0.89f), 1.0, 1e-300, 0.0},
    };
    // Eight frames each; the two sides take different rows.
    const float inputs[][8] = {
        {0.5f, -0.25f, 0.0f, -0.0f, 1e-30f, 0.75f, 0.1f, -0.1f}, {-0.0f, -0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f},
        {0.3f, fi, 0.2f, 0.1f, 0.0f, 0.5f, 0.5f, 0.5f},          {0.3f, 0.2f, 0.1f, fnan, -0.5f, 0.25f, 0.0f, 1.0f},
        {-fi, 0.0f, 1.0f, 2.0f, -1.0f, 60.0f, -60.0f, 0.0f},
    };
    auto bits = [](double v)
    {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0ull : b;
    };
    auto fbits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    auto set = [](KwStateVariableFilter& f, const Setting& s)
    {
        f.coefficient = s.coefficient;
        f.low = s.low;
        f.band = s.band;
    };
    int cases = 0;
    for (const Setting& a : settings)
        for (const Setting& b : settings)
            for (int row = 0; row < 5; ++row)
            {
                const float* xa = inputs[row];
                const float* xb = inputs[(row + 1) % 5];
                KwStateVariableFilter singleA(a.damping, KwFilterTap::high, nullptr, nullptr);
                KwStateVariableFilter singleB(b.damping, KwFilterTap::high, nullptr, nullptr);
                KwStateVariableFilter pairA(a.damping, KwFilterTap::high, nullptr, nullptr);
                KwStateVariableFilter pairB(b.damping, KwFilterTap::high, nullptr, nullptr);
                set(singleA, a);
                set(pairA, a);
                set(singleB, b);
                set(pairB, b);
                KwSvfRun runA(singleA), runB(singleB);
                KwSvfPair pair(pairA, pairB);
                for (int n = 0; n < 8; ++n)
                {
                    const float highA = runA.stepAs<KwFilterTap::high>(xa[n]);
                    const float highB = runB.stepAs<KwFilterTap::high>(xb[n]);
                    alignas(16) float out[4];
                    // Alternate the two taps the owners read; each is a function of the states after the step.
                    if (n % 2 == 0)
                        _mm_store_ps(out, pair.stepHigh(_mm_setr_ps(xa[n], xb[n], 0.0f, 0.0f)));
                    else
                        _mm_store_ps(out, pair.stepLow(_mm_setr_ps(xa[n], xb[n], 0.0f, 0.0f)));
                    const float wantA = n % 2 == 0 ? highA : static_cast<float>(runA.low);
                    const float wantB = n % 2 == 0 ? highB : static_cast<float>(runB.low);
                    ASSERT_EQ(fbits(out[0]), fbits(wantA)) << "frame " << n << " row " << row;
                    ASSERT_EQ(fbits(out[1]), fbits(wantB)) << "frame " << n << " row " << row;
                }
                runA.store(singleA);
                runB.store(singleB);
                pair.store(pairA, pairB);
                for (auto [single, paired] : {std::pair{&singleA, &pairA}, std::pair{&singleB, &pairB}})
                {
                    ASSERT_EQ(bits(single->low), bits(paired->low));
                    ASSERT_EQ(bits(single->band), bits(paired->band));
                    ASSERT_EQ(bits(single->high), bits(paired->high));
                }
                ++cases;
            }
    EXPECT_EQ(cases, 9 * 9 * 5);
}

} // namespace KW_TEST_FILE_ID
