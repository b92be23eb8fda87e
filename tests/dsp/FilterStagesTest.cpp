#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <xmmintrin.h>

#include "framework/dsp/KwCombStage.h"
#include "framework/dsp/KwFilterGrids.h"
#include "framework/dsp/KwTableSvf.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

TEST(SvfTables, GridInvariants)
{
    for (int row = 0; row <= 10; ++row)
    {
        EXPECT_EQ(svfFrequencyTable[11 * row], 0.0f) << row;
        EXPECT_EQ(svfFrequencyTable[11 * row + 10], 1.0f) << row;
        EXPECT_EQ(svfDampingTable[11 * row + 10], 1.0f) << row;
    }
    for (int col = 1; col <= 9; ++col)
    {
        EXPECT_NEAR(svfFrequencyTable[110 + col], 2.0 * std::sin(M_PI * col / 20.0), 1e-5) << col;
        EXPECT_EQ(svfDampingTable[110 + col], 0.0f);
    }
    EXPECT_EQ(svfFrequencyTable[121], 0.0f);
    EXPECT_EQ(svfDampingTable[121], 0.0f);
    EXPECT_EQ(svfDampingTable[0], 2.0f);
    EXPECT_EQ(svfFrequencyTable[11 * 4 + 7], 1.02091f);
    EXPECT_EQ(svfDampingTable[11 * 9 + 9], 0.52063f);
}

TEST(SvfTables, MatchTheLibraryGrids)
{
    for (int k = 0; k < kFilterGridEntries; ++k)
    {
        EXPECT_EQ(svfFrequencyTable[k], kFrequencyCoefficientGrid.plain[k]) << k;
        EXPECT_EQ(svfDampingTable[k], kDampingGrid.plain[k]) << k;
    }
}

TEST(TableSvf, ColumnAndRowSplits)
{
    KwTableSvf s;
    s.prepare(44100.0f);
    EXPECT_FLOAT_EQ(s.columnScale, 20.0f / 44100.0f);

    struct Case
    {
        float col;
        float ci;
        float cf;
    };
    // Not floor(col): a fractional part below 0.5 stays with the lower pair of cells.
    const Case cases[] = {{0.0f, 0, 0.0f}, {0.3f, 0, 0.3f},   {1.2f, 0, 1.2f},  {1.7f, 1, 0.7f},
                          {9.4f, 8, 1.4f}, {10.6f, 10, 0.0f}, {40.0f, 10, 0.0f}};
    for (const Case& c : cases)
    {
        s.columnScale = 1.0f;
        s.tune(c.col);
        EXPECT_EQ(s.columnIndex, c.ci) << c.col;
        EXPECT_NEAR(s.columnFraction, c.cf, 1e-5) << c.col;
    }
    s.setResonance(9.4f);
    EXPECT_EQ(s.rowIndex, 8.0f);
    EXPECT_NEAR(s.rowFraction, 1.4f, 1e-6);
    s.setResonance(9.8f);
    EXPECT_EQ(s.rowIndex, 9.0f);
    EXPECT_NEAR(s.rowFraction, 0.8f, 1e-6);
    s.setResonance(0.0f);
    EXPECT_EQ(s.rowIndex, 0.0f);
    EXPECT_EQ(s.rowFraction, 0.0f);
    // Coordinates only out-of-range parameters can give stay on the grid.
    for (float r : {40.0f, 1e30f, -3.0f, NAN})
    {
        s.setResonance(r);
        EXPECT_GE(s.rowIndex, 0.0f) << r;
        EXPECT_LE(s.rowIndex, 10.0f) << r;
        s.setCoefficients();
        EXPECT_TRUE(std::isfinite(s.f) && std::isfinite(s.q)) << r;
    }
}

TEST(TableSvf, CoefficientLookups)
{
    KwTableSvf s;
    s.columnScale = 1.0f;
    // col 1.2 extrapolates from columns 0 and 1 with weights -0.2 and 1.2.
    s.tune(1.2f);
    s.setResonance(0.0f);
    s.setCoefficients();
    EXPECT_NEAR(s.f, -0.2f * 0.0f + 1.2f * 0.28179f, 1e-6);
    EXPECT_NEAR(s.q, -0.2f * 2.0f + 1.2f * 1.71821f, 1e-5);

    // F = 0: f is 0 at every resonance.
    for (float r : {0.0f, 3.3f, 9.4f, 9.8f})
    {
        s.tune(0.0f);
        s.setResonance(r);
        s.setCoefficients();
        EXPECT_EQ(s.f, 0.0f) << r;
    }
    // At or above 0.525 of the rate the column clamps to 10: f = q = 1 in every row.
    for (float r : {0.0f, 4.5f, 9.4f, 9.8f})
    {
        s.prepare(44100.0f);
        s.tune(0.53f * 44100.0f);
        s.setResonance(r);
        s.setCoefficients();
        EXPECT_FLOAT_EQ(s.f, 1.0f) << r;
        EXPECT_FLOAT_EQ(s.q, 1.0f) << r;
    }
    // r = 9.8 reaches row 10 of the damping grid (0 but the last column).
    s.columnScale = 1.0f;
    s.tune(5.0f);
    s.setResonance(9.8f);
    s.setCoefficients();
    float w = 0.8f;
    EXPECT_NEAR(s.q, (1 - w) * 0.27533f + w * 0.0f, 1e-6);
}

TEST(TableSvf, ZeroFrequencyPassesHighTapOnly)
{
    KwTableSvf s;
    s.setCoefficients(); // f = 0, q = 2 at the zero splits
    for (int i = 0; i < 100; ++i)
    {
        float x = std::sin(0.1f * i);
        KwTableSvf::Taps t = s.step(0, x);
        EXPECT_NEAR(t.high, x, 1e-12);
        EXPECT_NEAR(t.band, 0.0f, 1e-15);
        EXPECT_NEAR(t.low, 0.0f, 1e-15);
    }
}

TEST(TableSvf, SineResponseOfTheTaps)
{
    const float rate = 44100.0f;
    struct Case
    {
        float freq;
        int tap; // 0 high, 1 band, 2 low
        double minGain;
        double maxGain;
    };
    // Stage tuned to 2 kHz without resonance.
    const Case cases[] = {{100.0f, 2, 0.9, 1.1},   {12000.0f, 2, 0.0, 0.1}, {100.0f, 0, 0.0, 0.05},
                          {12000.0f, 0, 0.8, 1.3}, {2000.0f, 1, 0.3, 1.2},  {100.0f, 1, 0.0, 0.15}};
    for (const Case& c : cases)
    {
        KwTableSvf s;
        s.prepare(rate);
        s.tune(2000.0f);
        s.setResonance(0.0f);
        s.setCoefficients();
        std::vector<float> in = sine(c.freq, rate, 8820);
        std::vector<float> out(in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            KwTableSvf::Taps t = s.step(1, in[i]);
            out[i] = c.tap == 0 ? t.high : c.tap == 1 ? t.band : t.low;
        }
        double gain = rms(out, 4410) / rms(in, 4410);
        EXPECT_GE(gain, c.minGain) << c.freq << " tap " << c.tap;
        EXPECT_LE(gain, c.maxGain) << c.freq << " tap " << c.tap;
    }
}

TEST(LinearGlide, TwentyFourMillisecondsOfTicks)
{
    KwLinearGlide g;
    const float ticksPerMs = 0.001f * (44100.0f / 64.0f);
    EXPECT_TRUE(g.advance(1.0f, ticksPerMs));
    for (int tick = 2; tick <= 16; ++tick)
    {
        EXPECT_TRUE(g.advance(1.0f, ticksPerMs));
        EXPECT_LT(g.current, 1.0f) << tick;
    }
    EXPECT_TRUE(g.advance(1.0f, ticksPerMs));
    EXPECT_EQ(g.current, 1.0f);
    EXPECT_EQ(g.step, 0.0f);
    EXPECT_FALSE(g.advance(1.0f, ticksPerMs));

    // A new request restarts the glide from wherever current stands.
    g.advance(0.0f, ticksPerMs);
    g.advance(0.0f, ticksPerMs);
    float mid = g.current;
    g.advance(0.5f, ticksPerMs);
    EXPECT_NEAR(g.step, (0.5f - mid) / (ticksPerMs * 24.0f), 1e-7);
}

TEST(SampleHold, PhaseKeysAndResetAtSixteen)
{
    KwSampleHold h;
    h.step = 0.5f;
    std::vector<float> out;
    for (int i = 0; i < 40; ++i)
    {
        float key = h.advance();
        out.push_back(h.latch(0, static_cast<float>(i + 1), key));
    }
    EXPECT_EQ(out[0], 0.0f); // phase 0.5: no key change yet
    EXPECT_EQ(out[1], 2.0f); // phase 1.0
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[3], 4.0f);
    EXPECT_EQ(out[30], 30.0f); // phase 15.5, key 15 since frame 29
    // Frame 31 reaches 16: the phase resets to exactly 0, key 0 is a change.
    EXPECT_EQ(out[31], 32.0f);
    EXPECT_EQ(h.phase, 4.0f);
    EXPECT_EQ(out[32], 32.0f); // phase 0.5, still key 0
    EXPECT_EQ(out[33], 34.0f); // phase 1.0
}

TEST(CombStage, LengthsAndLoopLowpassFollowTheRate)
{
    struct Case
    {
        float rate;
        uint32_t base;
        uint32_t length;
    };
    const Case cases[] = {{44100.0f, 500, 500}, {48000.0f, 500, 544}, {96000.0f, 500, 1088},
                          {44100.0f, 512, 512}, {48000.0f, 512, 557}, {96000.0f, 512, 1114}};
    for (const Case& c : cases)
    {
        ToneContext ctx(c.rate);
        KwCombStage comb;
        comb.allocate(c.base, &ctx.stateBuffers);
        comb.prepare(c.base, *ctx.info);
        EXPECT_EQ(comb.length, c.length) << c.rate;
        EXPECT_GE(comb.lineLeft.capacity, c.length);
        comb.release();
    }
    ToneContext ctx(44100.0f);
    KwCombStage comb;
    comb.allocate(500, &ctx.stateBuffers);
    EXPECT_EQ(ctx.stateBuffers.size(), 2u);
    comb.prepare(500, *ctx.info);
    EXPECT_NEAR(comb.lowpassT, 0.472f, 0.001f);
    EXPECT_FLOAT_EQ(comb.lowpassA, comb.lowpassT - 1.0f);
    EXPECT_FLOAT_EQ(comb.lowpassB, 1.0f / (comb.lowpassT + 1.0f));
    comb.setFrequency(30.0f);
    EXPECT_FLOAT_EQ(comb.delayRequest, 490.0f);
    comb.setFrequency(15213.0f);
    EXPECT_NEAR(comb.delayRequest, 1.449f, 0.001f);
    comb.release();
    EXPECT_TRUE(ctx.stateBuffers.empty());
}

TEST(CombStage, ImpulseArrivesAfterTheDelayRightTrailsByOne)
{
    ToneContext ctx(44100.0f);
    KwCombStage comb;
    comb.allocate(500, &ctx.stateBuffers);
    comb.prepare(500, *ctx.info);
    comb.delay.current = comb.delay.target = 100.0f;
    std::vector<float> l, r;
    for (int i = 0; i < 200; ++i)
    {
        float x = i == 0 ? 1.0f : 0.0f;
        KwCombStage::Output o = comb.step(x, x);
        l.push_back(o.left);
        r.push_back(o.right);
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_LT(std::fabs(l[i]), 1e-12f) << i;
    // the impulse, saturated (1 -> 0.75) and low-passed: t * b * 0.75
    EXPECT_NEAR(l[100], comb.lowpassT * comb.lowpassB * 0.75f, 1e-6);
    EXPECT_LT(std::fabs(r[100]), 1e-12f);
    EXPECT_NEAR(r[101], l[100], 1e-6);
    comb.release();
}

TEST(CombStage, ShortDelayWrapsAndRateDropKeepsReadsInsideTheLine)
{
    ToneContext ctx(96000.0f);
    KwCombStage comb;
    comb.allocate(500, &ctx.stateBuffers);
    comb.prepare(500, *ctx.info);
    comb.feedback = -0.9f;
    comb.setFrequency(45.0f);
    comb.delay.current = comb.delay.target = comb.delayRequest; // about 1066 frames in a 1088 line
    EXPECT_GT(comb.delay.current, 1000.0f);
    for (int i = 0; i < 1000; ++i)
        comb.step(0.1f, -0.1f);
    EXPECT_GE(comb.writeIndex, 500u);

    // The rate drops; the glide still holds the 96 kHz delay and the write index lies beyond the new length.
    ctx.info->setSampleRate(44100.0f);
    comb.prepare(500, *ctx.info);
    EXPECT_EQ(comb.length, 500u);
    EXPECT_LT(comb.writeIndex, 500u);
    for (int i = 0; i < 3000; ++i)
    {
        KwCombStage::Output o = comb.step(0.3f, 0.3f);
        ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right));
        ASSERT_LT(comb.writeIndex, comb.length);
    }
    // 1.45 frames: the read position crosses 0 every cycle and wraps to the line's end.
    comb.delay.current = 1.45f;
    for (int i = 0; i < 1100; ++i)
        comb.step(0.3f, 0.3f);
    comb.release();
}

TEST(Saturate, ClampsThenShapes)
{
    EXPECT_EQ(kwtone::saturate(2.0f), 1.0f);
    EXPECT_EQ(kwtone::saturate(7.0f), 1.0f);
    EXPECT_EQ(kwtone::saturate(-2.0f), -1.0f);
    EXPECT_EQ(kwtone::saturate(-9.0f), -1.0f);
    EXPECT_EQ(kwtone::saturate(0.5f), 0.4375f);
    EXPECT_EQ(kwtone::saturate(1.0f), 0.75f);
    EXPECT_EQ(kwtone::saturate(0.0f), 0.0f);
}

// At a delay under one frame the comb takes the frame it has just written from the register, not back from the
// line; the read-back blend it stands for (line[i] + (line[j] - line[i]) x fr, i the write index, fr 0) gives the
// same bits, including when the blend's difference overflows (huge frames, a -1 feedback) and turns it into NaN.
TEST(CombStage, ZeroDelayReadsTheFrameJustWrittenAsTheLineWould)
{
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    for (float feedback : {-0.7f, -1.0f})
        for (float peak : {0.8f, 3e38f})
        {
            ToneContext ctx(48000.0f);
            KwCombStage comb, reference;
            for (KwCombStage* c : {&comb, &reference})
            {
                c->allocate(500, &ctx.stateBuffers);
                c->prepare(500, *ctx.info);
                c->feedback = feedback;
                c->delay.current = c->delay.target = 0.0f;
            }
            for (int n = 0; n < 3000; ++n)
            {
                const float x = peak * std::sin(0.05f * static_cast<float>(n));
                const KwCombStage::Output o = comb.step(x, -x);
                // The read-back form, frame by frame on the reference's own state.
                KwCombStage& r = reference;
                float s = (r.readRight - r.lowpassA * r.stateRight) * r.lowpassB;
                const float yR = (s + r.stateRight) * r.lowpassT;
                r.stateRight = s;
                r.outRight = yR;
                const float xL = x + r.feedback * r.outLeft;
                const float xR = -x + r.feedback * yR;
                const uint32_t i = r.writeIndex;
                const uint32_t j = i + 1 >= r.length ? 0 : i + 1;
                r.lineLeft.data[i] = xL * (1.0f - 0.25f * (xL < 0.0f ? -xL : xL)) + 1e-18f;
                r.lineRight.data[i] = xR * (1.0f - 0.25f * (xR < 0.0f ? -xR : xR)) + 1e-18f;
                const float dL = r.lineLeft.data[i] + (r.lineLeft.data[j] - r.lineLeft.data[i]) * 0.0f;
                r.readRight = r.lineRight.data[i] + 0.0f * (r.lineRight.data[j] - r.lineRight.data[i]);
                r.writeIndex = j;
                s = (dL - r.lowpassA * r.stateLeft) * r.lowpassB;
                r.outLeft = (s + r.stateLeft) * r.lowpassT;
                r.stateLeft = s;
                ASSERT_EQ(bits(o.left), bits(r.outLeft))
                    << "feedback " << feedback << " peak " << peak << " frame " << n;
                ASSERT_EQ(bits(o.right), bits(yR)) << "feedback " << feedback << " peak " << peak << " frame " << n;
            }
            comb.release();
            reference.release();
        }
}

// Four frames as a group must give four single steps' bits: delays from the group's limit of 5 frames to the longest
// the line holds (reads just behind the group and just ahead of it across the wrap), write positions on both sides
// of the wrap, fractional and whole delays, and frames that overflow the saturator into infinities and NaN.
TEST(CombStage, FourFrameGroupsMatchFourSingleSteps)
{
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    const float delays[] = {5.0f, 5.25f, 17.5f, 271.0f, 542.0f, 542.75f, 543.0f};
    const float feedbacks[] = {-0.97f, 0.6f};
    int cases = 0;
    for (float delay : delays)
        for (float feedback : feedbacks)
            for (bool overflow : {false, true})
            {
                ToneContext ctx(48000.0f);
                KwCombStage single, grouped;
                for (KwCombStage* c : {&single, &grouped})
                {
                    c->allocate(500, &ctx.stateBuffers);
                    c->prepare(500, *ctx.info);
                    c->feedback = feedback;
                    c->delay.current = c->delay.target = delay;
                }
                ASSERT_EQ(single.length, 544u);
                KwCombStage::Run one(single), four(grouped);
                ASSERT_TRUE(four.groups());
                // Long enough that every write position passes the wrap with the group starting at each offset.
                for (int n = 0; n < 4 * 600; n += 4)
                {
                    alignas(16) float inL[4], inR[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        const float phase = 0.031f * static_cast<float>(n + k);
                        inL[k] = 0.9f * std::sin(phase);
                        inR[k] = 0.7f * std::cos(1.3f * phase);
                        if (overflow && n >= 1200 && n < 1208)
                            inL[k] = inR[k] = (k % 2 == 0 ? 3e38f : -3e38f);
                    }
                    __m128 wetL, wetR;
                    four.stepFour(_mm_load_ps(inL), _mm_load_ps(inR), wetL, wetR);
                    alignas(16) float outL[4], outR[4];
                    _mm_store_ps(outL, wetL);
                    _mm_store_ps(outR, wetR);
                    for (int k = 0; k < 4; ++k)
                    {
                        const KwCombStage::Output o = one.step(inL[k], inR[k]);
                        ASSERT_EQ(bits(o.left), bits(outL[k])) << "delay " << delay << " frame " << n + k;
                        ASSERT_EQ(bits(o.right), bits(outR[k])) << "delay " << delay << " frame " << n + k;
                    }
                    ASSERT_EQ(one.writeIndex, four.writeIndex);
                }
                one.store(single);
                four.store(grouped);
                for (auto v :
                     {std::pair{single.stateLeft, grouped.stateLeft}, std::pair{single.stateRight, grouped.stateRight},
                      std::pair{single.outLeft, grouped.outLeft}, std::pair{single.outRight, grouped.outRight},
                      std::pair{single.readRight, grouped.readRight}})
                    ASSERT_EQ(bits(v.first), bits(v.second)) << "delay " << delay;
                for (uint32_t k = 0; k < single.length; ++k)
                {
                    ASSERT_EQ(bits(single.lineLeft.data[k]), bits(grouped.lineLeft.data[k])) << k;
                    ASSERT_EQ(bits(single.lineRight.data[k]), bits(grouped.lineRight.data[k])) << k;
                }
                single.release();
                grouped.release();
                ++cases;
            }
    EXPECT_EQ(cases, 7 * 2 * 2);
}

// At a zero delay the two channels' loops run side by side, the right filter a frame ahead: runs of 1, 2, 3 and 61
// frames must give single steps' bits, through the line's wrap and through frames that overflow into infinities
// (the read-back difference is then not finite and the loop turns to NaN as step() has it).
TEST(CombStage, ZeroDelayRunsMatchSingleSteps)
{
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    int cases = 0;
    for (int run : {1, 2, 3, 61})
        for (float feedback : {-0.97f, 0.6f})
            for (bool overflow : {false, true})
            {
                ToneContext ctx(48000.0f);
                KwCombStage single, paired;
                for (KwCombStage* c : {&single, &paired})
                {
                    c->allocate(500, &ctx.stateBuffers);
                    c->prepare(500, *ctx.info);
                    c->feedback = feedback;
                }
                KwCombStage::Run one(single), two(paired);
                ASSERT_TRUE(two.zeroDelay());
                std::vector<float> inL(run), inR(run), wetL(run), wetR(run);
                for (int n = 0; n < 1300; n += run)
                {
                    for (int k = 0; k < run; ++k)
                    {
                        const float phase = 0.029f * static_cast<float>(n + k);
                        inL[k] = 0.9f * std::sin(phase);
                        inR[k] = 0.7f * std::cos(1.7f * phase);
                        if (overflow && n + k >= 900 && n + k < 903)
                            inL[k] = inR[k] = (k % 2 == 0 ? 3e38f : -3e38f);
                    }
                    two.runZero(inL.data(), inR.data(), wetL.data(), wetR.data(), run);
                    for (int k = 0; k < run; ++k)
                    {
                        const KwCombStage::Output o = one.step(inL[k], inR[k]);
                        ASSERT_EQ(bits(o.left), bits(wetL[k])) << "run " << run << " frame " << n + k;
                        ASSERT_EQ(bits(o.right), bits(wetR[k])) << "run " << run << " frame " << n + k;
                    }
                    ASSERT_EQ(one.writeIndex, two.writeIndex);
                }
                one.store(single);
                two.store(paired);
                for (auto v :
                     {std::pair{single.stateLeft, paired.stateLeft}, std::pair{single.stateRight, paired.stateRight},
                      std::pair{single.outLeft, paired.outLeft}, std::pair{single.outRight, paired.outRight},
                      std::pair{single.readRight, paired.readRight}})
                    ASSERT_EQ(bits(v.first), bits(v.second)) << "run " << run;
                for (uint32_t k = 0; k < single.length; ++k)
                {
                    ASSERT_EQ(bits(single.lineLeft.data[k]), bits(paired.lineLeft.data[k])) << k;
                    ASSERT_EQ(bits(single.lineRight.data[k]), bits(paired.lineRight.data[k])) << k;
                }
                single.release();
                paired.release();
                ++cases;
            }
    EXPECT_EQ(cases, 4 * 2 * 2);
}

} // namespace KW_TEST_FILE_ID
