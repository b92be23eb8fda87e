/*
 * Checks the two-times oversampler's free functions against hand-worked values. upsample2x turns
 * each input frame into two outputs: first an all-pass midpoint, then the input itself. It carries
 * the last input and last midpoint in a two-float state, so split blocks continue exactly, and it
 * clears the shared record when a block is longer than half its capacity. resetOversampler clears
 * the counters, the decimator states and the first four lanes of the FIR history. decimateStereo2x
 * halves the rate with a half-band filter whose history lives in the record, and decimate2x runs a
 * four-section biquad cascade on a sixteen-float state.
 */
#include "framework/dsp/library/drumverbs/KwOversampler2x.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwOversampler2x, UpsamplingInterleavesTheInputWithAllpassMidpoints)
{
    KwOversampler2x record;
    record.capacity = 64;
    float state[2] = {0.4f, 0.2f};
    const float one[1] = {1.0f};
    float out[2];
    // With state {previous input 0.4, previous midpoint 0.2} and input 1, the midpoint is 0.5·1 +
    // 0.4 − 0.5·0.2 = 0.8, which is what the expected expression below evaluates to.
    upsample2x(record, one, out, 1, state);
    EXPECT_FLOAT_EQ(out[0], 0.5f * (1.0f - 0.2f) + 0.4f);
    EXPECT_EQ(out[1], 1.0f);
    // The state ends as {last input, last midpoint}, ready for the next block.
    EXPECT_EQ(state[0], 1.0f);
    EXPECT_EQ(state[1], out[0]);

    // An empty block reads nothing (there is no in[n - 1] to keep) and keeps the state.
    float untouched = 3.0f;
    upsample2x(record, nullptr, &untouched, 0, state);
    EXPECT_EQ(untouched, 3.0f);
    EXPECT_EQ(state[0], 1.0f);

    // Split blocks continue through the state: y[i] = 0.5 x[i] + x[i - 1] - 0.5 y[i - 1].
    const float in[6] = {0.1f, -0.3f, 0.7f, 0.2f, -0.9f, 0.5f};
    float whole[12], split[12], s1[2] = {}, s2[2] = {};
    upsample2x(record, in, whole, 6, s1);
    upsample2x(record, in, split, 2, s2);
    // The second call starts at input 2 and output 4, because each input frame yields two outputs,
    // and it picks up s2 where the first call left it.
    upsample2x(record, in + 2, split + 4, 4, s2);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(split[i], whole[i]) << i;
    // Reference recursion from the same zero state s1 started with; the 1e-6 tolerance allows for
    // a different rounding order.
    float y = 0.0f, x = 0.0f;
    for (int i = 0; i < 6; ++i)
    {
        y = 0.5f * in[i] + x - 0.5f * y;
        x = in[i];
        EXPECT_NEAR(whole[2 * i], y, 1e-6f) << i;
        EXPECT_EQ(whole[2 * i + 1], in[i]) << i;
    }
}

TEST(KwOversampler2x, ResetClearsExactlyTheFilterStates)
{
    KwOversampler2x record;
    unsigned char pattern[sizeof record];
    for (std::size_t i = 0; i < sizeof record; ++i)
        pattern[i] = static_cast<unsigned char>(0x3F);
    // Every byte of the record gets one nonzero pattern, so any field that reset leaves alone is
    // still visible afterwards.
    std::memcpy(&record, pattern, sizeof record);
    record.capacity = 100;
    const float filled = record.firHistory[0][5];
    ASSERT_NE(filled, 0.0f);
    for (int twice = 0; twice < 2; ++twice)
    {
        // A small and the largest unsigned second argument give the same cleared record, and a
        // second reset changes nothing.
        resetOversampler(record, twice == 0 ? 7u : 0xFFFFFFFFu);
        EXPECT_EQ(record.capacity, 100u);
        EXPECT_EQ(record.counter, 0u);
        EXPECT_EQ(record.flag, 0u);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(record.decimatorState1[i], 0.0f);
            EXPECT_EQ(record.decimatorState2[i], 0.0f);
        }
        for (int slot = 0; slot < 10; ++slot)
        {
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(record.firHistory[slot][lane], 0.0f) << slot << " " << lane;
            // Lanes 4 to 7 of every history slot keep the fill value.
            for (int lane = 4; lane < 8; ++lane)
                EXPECT_EQ(record.firHistory[slot][lane], filled) << slot << " " << lane;
        }
    }

    // A block longer than half the capacity clears the record first; the upsampled samples do not depend on it.
    KwOversampler2x small, large;
    small.capacity = 8;
    large.capacity = 1000;
    small.decimatorState1[3] = large.decimatorState1[3] = 0.5f;
    small.firHistory[9][1] = large.firHistory[9][1] = 0.25f;
    std::vector<float> in(5, 0.3f), a(10), b(10);
    float sa[2] = {}, sb[2] = {};
    // Five frames exceed half of capacity 8 (four), so small is cleared, while half of 1000 holds
    // them and large keeps its marked values. Equal outputs show that the clearing does not reach
    // the upsampled samples.
    upsample2x(small, in.data(), a.data(), 5, sa);
    upsample2x(large, in.data(), b.data(), 5, sb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(small.capacity, 8u);
    EXPECT_EQ(small.decimatorState1[3], 0.0f);
    EXPECT_EQ(small.firHistory[9][1], 0.0f);
    EXPECT_EQ(large.decimatorState1[3], 0.5f) << "four frames fit in half of 1000";
}

TEST(KwOversampler2x, TheHalfBandDecimatorHasItsTapsOnEvenAndOddInputs)
{
    struct Case
    {
        int impulseAt; // input index within the first output step
        std::vector<float> outputs;
    };
    // An impulse on an odd input spreads over six symmetric taps. One on an even input meets only
    // the centre tap, which reaches the output two steps later, and every other even-input output
    // is zero.
    const Case cases[] = {
        {1, {0.001095f, -0.058844f, 0.298639f, 0.298639f, -0.058844f, 0.001095f, 0.0f}},
        {0, {0.0f, 0.0f, 0.499836f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        KwOversampler2x record;
        std::vector<float> inLeft(14, 0.0f), inRight(14, 0.0f), outLeft(7), outRight(7);
        inLeft[static_cast<std::size_t>(c.impulseAt)] = 1.0f;
        // The right impulse is −2, so each right output must be exactly −2 times the left one:
        // both channels are filtered alike and kept apart.
        inRight[static_cast<std::size_t>(c.impulseAt)] = -2.0f;
        // Two calls: the history carries the impulse across.
        decimateStereo2x(record, inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), 3);
        // The first call used inputs 0–5 for three outputs; this one resumes at input 6 and output
        // 3, using inputs 6–13 for four.
        decimateStereo2x(record, inLeft.data() + 6, inRight.data() + 6, outLeft.data() + 3, outRight.data() + 3, 4);
        for (std::size_t k = 0; k < 7; ++k)
        {
            EXPECT_FLOAT_EQ(outLeft[k], c.outputs[k]) << c.impulseAt << " output " << k;
            EXPECT_FLOAT_EQ(outRight[k], -2.0f * c.outputs[k]) << c.impulseAt << " output " << k;
        }
    }
}

TEST(KwOversampler2x, TheBiquadDecimatorRunsEveryInputAndKeepsEverySecond)
{
    float state[16] = {};
    float sentinel = 7.0f;
    // Zero frames leaves both the output and the sixteen state floats untouched.
    decimate2x(nullptr, &sentinel, 0, state);
    EXPECT_EQ(sentinel, 7.0f);
    for (float s : state)
        EXPECT_EQ(s, 0.0f);

    // DC settles at the cascade's unnormalised gain, the product of (1 + b1 + b2) / (1 + a1 + a2).
    std::vector<float> in(20000, 1.0f), out(10000);
    // 20000 inputs give 10000 outputs, long enough for the cascade to settle at DC.
    decimate2x(in.data(), out.data(), 10000, state);
    // Each row holds b1, b2, a1, a2 of one section, as the gain product below reads them.
    const double coefficients[4][4] = {{1.98399186, 1, 1.84970045, 0.869411051},
                                       {1.87376964, 1, 1.76720393, 0.891102016},
                                       {1.72791135, 1, 1.66192317, 0.928585172},
                                       {1.63123143, 1, 1.60666096, 0.974984348}};
    double gain = 1.0;
    for (const auto& c : coefficients)
        gain *= (1.0 + c[0] + c[1]) / (1.0 + c[2] + c[3]);
    EXPECT_NEAR(out.back(), gain, 1e-3 * gain);
    EXPECT_NEAR(out.back(), 1.19, 0.01);
}

TEST(KwOversampler2x, UpThenDownKeepsA1kHzSineWithinHalfADecibel)
{
    // 44100 Hz base rate, the half-band path: upsample2x then decimateStereo2x, in blocks of 64.
    const int frames = 44100;
    std::vector<float> in(frames), out(frames), outRight(frames), up(128), upRight(128);
    for (int i = 0; i < frames; ++i)
        in[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 44100.0));
    KwOversampler2x record;
    // Blocks of 64 are exactly half of 128, not longer, so the record is not cleared between
    // blocks.
    record.capacity = 128;
    float state[2] = {};
    for (int done = 0; done < frames; done += 64)
    {
        const auto n = static_cast<std::uint32_t>(std::min(64, frames - done));
        upsample2x(record, in.data() + done, up.data(), n, state);
        // The same upsampled buffer feeds both channels, so the two outputs must match exactly.
        decimateStereo2x(record, up.data(), up.data(), out.data() + done, outRight.data() + done, n);
    }
    double inPower = 0.0, outPower = 0.0;
    // The first 4410 frames, a tenth of a second, are skipped so filter settling does not count.
    for (int i = 4410; i < frames; ++i)
    {
        inPower += static_cast<double>(in[static_cast<std::size_t>(i)]) * in[static_cast<std::size_t>(i)];
        outPower += static_cast<double>(out[static_cast<std::size_t>(i)]) * out[static_cast<std::size_t>(i)];
    }
    // Ratio of output to input power in decibels; ±0.5 dB is the allowance for the pass band.
    const double db = 10.0 * std::log10(outPower / inPower);
    EXPECT_LT(std::fabs(db), 0.5) << db << " dB";
    EXPECT_EQ(out, outRight);
}
} // namespace

} // namespace KW_TEST_FILE_ID
