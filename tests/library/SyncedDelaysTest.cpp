// Exact figures of the synced delays: KwDoubleDelay, KwDelay16, KwPitchDelay and KwMoxDelay.
#include "framework/dsp/KwWindowTables.h"
#include "framework/dsp/library/delays/KwDelay16.h"
#include "framework/dsp/library/delays/KwDoubleDelay.h"
#include "framework/dsp/library/delays/KwMoxDelay.h"
#include "framework/dsp/library/delays/KwPitchDelay.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(KwDoubleDelay, TimesComeFromTheDivisionTable)
{
    KwDelayRig rig;
    KwDoubleDelay d(1, &rig.info, nullptr);
    const float spb = rig.info.samplesPerBeat;
    struct Case
    {
        float value;
        float frames;
    };
    const Case cases[] = {
        {1.0f, spb / (128.0f / 3.0f)}, // 3/128 of a beat
        {0.0f, spb * 4.0f},            // four beats
        {0.5f, spb / (8.0f / 3.0f)},   // division[8]: 3/8 of a beat
        {0.7697f, spb / 16.0f},        // the default: k = 3
    };
    d.setParameter(4, 0.0f);
    for (const Case& c : cases)
    {
        d.setParameter(0, c.value);
        d.setParameter(1, c.value);
        EXPECT_FLOAT_EQ(d.leftTargetTime(), c.frames) << c.value;
        EXPECT_FLOAT_EQ(d.rightTargetTime(), c.frames) << c.value;
    }
    d.setParameter(4, 1.0f);
    EXPECT_FLOAT_EQ(d.rightTargetTime(), spb / 16.0f + 32.0f) << "width lengthens only the right time";
    EXPECT_FLOAT_EQ(d.leftTargetTime(), spb / 16.0f);
    EXPECT_FLOAT_EQ(d.feedbackValue(), 0.8f * 0.64f);
}

TEST(KwDoubleDelay, LinesHoldTheSameTimeAtEveryRate)
{
    for (float rate : {11050.0f, 44100.0f, 96000.0f, 196000.0f})
    {
        KwDelayRig rig;
        rig.info.setSampleRate(rate);
        KwDoubleDelay d(1, &rig.info, nullptr);
        EXPECT_EQ(d.lineLength(), static_cast<std::uint32_t>(250000.0 * rate / 44100.0)) << rate;
    }
}

TEST(KwDoubleDelay, ATimeChangeGlidesOver32Milliseconds)
{
    KwDelayRig rig;
    KwDoubleDelay d(1, &rig.info, nullptr);
    KwDelayRig::settle(d, 12);
    const float from = d.leftGlideValue();
    ASSERT_FLOAT_EQ(from, rig.info.samplesPerBeat / 16.0f);
    d.setParameter(0, 0.0f);
    const float to = rig.info.samplesPerBeat * 4.0f;
    // 32 ms of 200-frame ticks at 44100 Hz: 7.056 ticks, so the glide arrives at the 8th.
    const float ticks = 32.0f * rig.info.ticksPerMs;
    for (int k = 1; k <= 7; ++k)
    {
        d.update();
        EXPECT_NEAR(d.leftGlideValue(), from + (to - from) * static_cast<float>(k) / ticks, 0.5f) << k;
    }
    d.update();
    EXPECT_EQ(d.leftGlideValue(), to);
}

TEST(KwDoubleDelay, EachOutputIsDelayedByTheOtherSidesTime)
{
    KwDelayRig rig;
    rig.info.setSampleRate(48000.0f); // 24000 frames per beat
    KwDoubleDelay d(1, &rig.info, nullptr);
    d.setMix(1.0f);
    d.setParameter(3, 0.0f);
    d.setParameter(4, 0.0f);
    d.setParameter(0, 1.0f - 7.0f / 15.0f); // division[7]: a beat / 4 = 6000 frames
    d.setParameter(1, 1.0f - 9.0f / 15.0f); // division[9]: a beat / 2 = 12000 frames
    KwDelayRig::settle(d, 20);
    std::vector<float> in(14000, 0.0f), l, r;
    in[0] = 1.0f;
    KwDelayRig::run(d, in, l, r);
    EXPECT_EQ(KwDelayRig::peakIndex(l), 12000u) << "left hears the right-hand time";
    EXPECT_EQ(KwDelayRig::peakIndex(r), 6000u) << "right hears the left-hand time";
    EXPECT_NEAR(l[12000], 0.9999f, 1e-3f);
}

TEST(KwDelay16, StepsAreSixteenthsAndTheLineHoldsFourBeats)
{
    KwDelayRig rig;
    KwDelay16 d(1, &rig.info, nullptr);
    const float spb = rig.info.samplesPerBeat;
    EXPECT_EQ(d.lineLength(), static_cast<std::uint32_t>(4.0f * spb + 4.0f));
    struct Case
    {
        float value;
        int steps;
    };
    const Case cases[] = {{0.0f, 1}, {1.0f, 16}, {0.5f, 9}, {1.0f / 15.0f, 2}, {0.49f / 15.0f, 1}};
    for (const Case& c : cases)
    {
        d.setParameter(0, c.value);
        d.setParameter(1, c.value);
        EXPECT_DOUBLE_EQ(d.leftTargetFrames(), static_cast<float>(c.steps * 0.25f * spb)) << c.value;
        EXPECT_DOUBLE_EQ(d.rightTargetFrames(), static_cast<float>(c.steps * 0.25f * spb)) << c.value;
    }
    EXPECT_FLOAT_EQ(d.feedbackValue(), 0.99f * 0.78f);
}

TEST(KwDelay16, EchoesArriveOneFrameBeforeTheDelayAndMixZeroIsDry)
{
    KwDelayRig rig;
    rig.info.setSampleRate(48000.0f);
    KwDelay16 d(1, &rig.info, nullptr);
    std::vector<float> l, r;
    d.setParameter(2, 0.0f);
    d.setParameter(0, 0.0f);         // one sixteenth: 6000 frames
    d.setParameter(1, 1.0f / 15.0f); // two: 12000 frames
    d.setMix(1.0f);
    KwDelayRig::settle(d, 130);
    ASSERT_EQ(d.currentLane(1), 6000.0f);
    KwDelayRig::run(d, KwDelayRig::impulse(13000), l, r);
    // The "(1 - f)" read at w - D takes the frame D - 1 back.
    EXPECT_EQ(KwDelayRig::peakIndex(l), 5999u);
    EXPECT_EQ(KwDelayRig::peakIndex(r), 11999u);
    EXPECT_FLOAT_EQ(l[5999], 0.75f) << "the impulse saturated once: 1 x (1 - 1/4)";
}

TEST(KwDelay16, TempoChangesStayInsideTheReservedLines)
{
    // The lines never grow in tempoChanged on the audio thread; they are reserved for the slowest tempo.
    KwDelayRig rig;
    KwDelay16 d(1, &rig.info, nullptr);
    d.setMix(1.0f);
    KwDelayRig::settle(d, 2);
    const std::uint64_t capacity = d.lineCapacity();
    for (double bpm : {45.0, 300.0, 46.0})
    {
        rig.info.setTempo(bpm);
        KwAllocationGuard guard;
        d.tempoChanged();
        EXPECT_EQ(guard.count(), 0u) << bpm;
        EXPECT_EQ(d.lineLength(), static_cast<std::uint32_t>(4.0f * rig.info.samplesPerBeat + 4.0f)) << bpm;
    }
    EXPECT_EQ(d.lineCapacity(), capacity);
    // Shortening resets a write position past the line and moves a delay past it straight to its target.
    rig.info.setTempo(60.0);
    d.tempoChanged();
    d.setParameter(0, 1.0f);
    KwDelayRig::settle(d, 10);
    std::vector<float> l, r;
    KwDelayRig::run(d, std::vector<float>(120000, 0.0f), l, r);
    ASSERT_GT(d.writePositionFrames(), 60000u);
    rig.info.setTempo(240.0);
    d.tempoChanged();
    EXPECT_LT(d.writePositionFrames(), d.lineLength());
    EXPECT_EQ(d.writePositionFrames(), 0u);
    EXPECT_EQ(d.currentLane(1), static_cast<float>(d.leftTargetFrames()));
}

// A 440 Hz square of the given peak, mono.
std::vector<float> square(std::size_t frames, float peak)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(k) / 44100.0) >= 0.0 ? peak : -peak;
    return v;
}

// Squares well past full scale, fully wet, through the two delays that fold what they write into their lines:
// the fold is held at its peak, so every such square writes the same +-1 and echoes exactly as a +-3 square
// does (its sum with any repeat already past the peak), never a silent line.
TEST(KwDelay16, HotSquaresEchoAtTheFoldsPeak)
{
    auto wet = [](auto& d, float peak)
    {
        d.setMix(1.0f);
        KwDelayRig::settle(d, 130);
        std::vector<float> l, r;
        KwDelayRig::run(d, square(16000, peak), l, r);
        return l;
    };
    for (const float peak : {4.0f, 5.0f, 1e6f})
    {
        SCOPED_TRACE(peak);
        KwDelayRig rigA, rigB, rigC, rigD;
        KwDelay16 reference(1, &rigA.info, nullptr), hot(1, &rigB.info, nullptr);
        reference.setParameter(0, 0.0f); // one sixteenth, 5512.5 frames
        hot.setParameter(0, 0.0f);
        const std::vector<float> expected = wet(reference, 3.0f), heard = wet(hot, peak);
        EXPECT_TRUE(heard == expected);
        EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.9f);

        KwPitchDelay pitchReference(1, &rigC.info, nullptr), pitchHot(1, &rigD.info, nullptr);
        const std::vector<float> pitchExpected = wet(pitchReference, 3.0f), pitchHeard = wet(pitchHot, peak);
        EXPECT_TRUE(pitchHeard == pitchExpected);
        EXPECT_GT(*std::max_element(pitchHeard.begin(), pitchHeard.end()), 0.5f);
    }
}

TEST(KwPitchDelay, LineHeadsWindowsAndFilters)
{
    KwDelayRig rig;
    KwPitchDelay d(1, &rig.info, nullptr);
    const std::uint32_t L = static_cast<std::uint32_t>(rig.info.samplesPerBeat * 0.125f);
    EXPECT_EQ(d.lineLength(), L);
    EXPECT_EQ(d.headOne(), static_cast<float>(L) - 1.0f);
    EXPECT_EQ(d.headTwo(), static_cast<float>(L) * 0.5f);
    EXPECT_EQ(d.windowTable(), kwWindowTable(KwWindowShape::hann)) << "the default 0.5 selects Hann";
    struct Case
    {
        float value;
        KwWindowShape shape;
    };
    const Case windows[] = {{0.0f, KwWindowShape::hannFlat},
                            {0.25f, KwWindowShape::sine},
                            {0.75f, KwWindowShape::triangle},
                            {1.0f, KwWindowShape::triangle}}; // 1.0 keeps the previous choice
    for (const Case& c : windows)
    {
        d.setParameter(1, c.value);
        EXPECT_EQ(d.windowTable(), kwWindowTable(c.shape)) << c.value;
    }
    struct Rate
    {
        float value;
        double rate;
    };
    for (const Rate& c : {Rate{0.0f, 0.9}, Rate{1.0f, -1.0}, Rate{0.5f, 0.9 - 0.95}})
    {
        d.setParameter(0, c.value);
        EXPECT_NEAR(d.rateTarget(), c.rate, 1e-7) << c.value;
    }
    EXPECT_FLOAT_EQ(d.filterCoefficient(0), onePoleFromCos(5000.0f, 44100.0f));
    EXPECT_FLOAT_EQ(d.filterCoefficient(2), onePoleFromCos(5000.0f, 44100.0f));
    EXPECT_FLOAT_EQ(d.filterCoefficient(1), onePoleFromCos(70.0f, 44100.0f));
    EXPECT_FLOAT_EQ(d.filterCoefficient(3), onePoleFromCos(70.0f, 44100.0f));
    EXPECT_FLOAT_EQ(d.feedbackValue(), 0.97f * 0.78f);
}

TEST(KwPitchDelay, StandingHeadsAreTwoFixedDelays)
{
    KwDelayRig rig;
    KwPitchDelay d(1, &rig.info, nullptr);
    d.setParameter(0, 0.9f / 1.9f); // rate 0: the heads stand
    d.setParameter(1, 0.0f);        // Hann-edged: flat top 1.0 at the middle of the line, near 0 at its end
    d.setParameter(2, 0.0f);
    d.setMix(1.0f);
    KwDelayRig::settle(d, 2);
    const std::uint32_t L = d.lineLength(); // 2756 at 120 BPM
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(L + 10), l, r);
    const std::size_t half = static_cast<std::size_t>(L / 2) - 1; // head at L / 2, read D - 1 back
    EXPECT_EQ(KwDelayRig::peakIndex(l), half);
    EXPECT_NEAR(l[half], 0.75f * 0.77f, 1e-4f) << "saturated impulse x flat window x 0.77";
    EXPECT_NEAR(r[half], 0.75f * 0.77f, 1e-4f);
}

TEST(KwPitchDelay, TempoChangesResetTheHeadsWithoutAllocating)
{
    KwDelayRig rig;
    KwPitchDelay d(1, &rig.info, nullptr);
    d.setMix(1.0f);
    std::vector<float> l, r;
    KwDelayRig::run(d, std::vector<float>(3000, 0.5f), l, r);
    for (double bpm : {45.0, 250.0, 120.0})
    {
        rig.info.setTempo(bpm);
        KwAllocationGuard guard;
        d.tempoChanged();
        EXPECT_EQ(guard.count(), 0u) << bpm;
        const std::uint32_t L = static_cast<std::uint32_t>(rig.info.samplesPerBeat * 0.125f);
        EXPECT_EQ(d.lineLength(), L) << bpm;
        EXPECT_EQ(d.headOne(), static_cast<float>(L) - 1.0f);
        EXPECT_EQ(d.headTwo(), static_cast<float>(L) * 0.5f);
    }
    // A shorter line takes the write head back inside it (it would otherwise run on past the line).
    rig.info.setTempo(45.0);
    d.tempoChanged();
    KwDelayRig::run(d, std::vector<float>(7000, 0.0f), l, r);
    ASSERT_GT(d.writePositionFrames(), 1323u);
    rig.info.setTempo(250.0); // an eighth of a beat is 1323 frames
    d.tempoChanged();
    EXPECT_EQ(d.writePositionFrames(), 0u);
}

TEST(KwMoxDelay, DivisorsAndAnExactEcho)
{
    KwDelayRig rig;
    KwMoxDelay d(1, &rig.info, nullptr);
    struct Case
    {
        float value;
        float divisor;
    };
    const Case cases[] = {{1.0f, 0.25f}, {0.0f, 48.0f}, {0.3599f, 8.0f}, {0.9999f, 0.33333f}, {0.5f, 4.0f}};
    for (const Case& c : cases)
    {
        d.setParameter(0, c.value);
        EXPECT_EQ(d.divisorValue(), c.divisor) << c.value;
        EXPECT_FLOAT_EQ(d.delayTargetFrames(), rig.info.samplesPerBeat / c.divisor) << c.value;
    }
    // 105 BPM: 25200 frames per beat, an eighth of a beat is 3150 frames. The per-frame ramp stalls within a
    // few hundredths of a frame (its increments fall below half a float step at 3150), so the echo lands on
    // frame 3150 with a trace on the next.
    rig.info.setTempo(105.0);
    d.tempoChanged();
    d.setParameter(0, 0.3599f);
    d.setParameter(1, 0.0f);
    d.setParameter(2, 1.0f);
    KwDelayRig::settle(d, 12);
    ASSERT_NEAR(d.currentDelay(), 3150.0f, 0.05f);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(3400), l, r);
    EXPECT_EQ(KwDelayRig::peakIndex(l, 0), 3150u);
    EXPECT_NEAR(l[3150], 3151.0f - d.currentDelay(), 1e-6f) << "weight k + 1 - d on the frame d behind";
    EXPECT_EQ(l[0], 0.0f) << "no dry path";
}

TEST(KwMoxDelay, LengthChangesGlideOver32Milliseconds)
{
    KwDelayRig rig;
    KwMoxDelay d(1, &rig.info, nullptr);
    KwDelayRig::settle(d, 12);
    const float from = d.delayGlide().current;
    ASSERT_FLOAT_EQ(from, rig.info.samplesPerBeat / 8.0f);
    d.setParameter(0, 1.0f);
    const float to = rig.info.samplesPerBeat * 4.0f;
    d.update();
    EXPECT_FLOAT_EQ(d.delayGlide().ticksLeft, 32.0f * rig.info.ticksPerMs - 1.0f);
    EXPECT_FLOAT_EQ(d.delayGlide().step, (from - to) / (32.0f * rig.info.ticksPerMs));
    for (int k = 0; k < 7; ++k)
        d.update();
    EXPECT_EQ(d.delayGlide().current, to);
}

TEST(KwMoxDelay, ALowerRateKeepsTheBlocksAndWrapsThePositions)
{
    KwDelayRig rig;
    rig.info.setSampleRate(96000.0f);
    KwMoxDelay d(1, &rig.info, nullptr);
    const float* block = d.leftState().buffer.data;
    const std::uint64_t capacity = d.leftState().buffer.capacity;
    std::vector<float> l, r;
    KwDelayRig::run(d, std::vector<float>(200, 0.0f), l, r);
    rig.info.setSampleRate(44100.0f);
    d.prepare();
    EXPECT_EQ(d.leftState().buffer.data, block);
    EXPECT_EQ(d.leftState().buffer.capacity, capacity);
    EXPECT_EQ(d.leftState().length, static_cast<std::int32_t>(1920000.0f));
    EXPECT_EQ(d.leftState().position, 200);
}
} // namespace

namespace
{
TEST(KwDoubleDelay, DiffIsInaudibleAndTheFirstBlockFadesIn)
{
    KwDelayRig rig;
    KwDoubleDelay a(1, &rig.info, nullptr), b(2, &rig.info, nullptr);
    a.setParameter(2, 0.0f);
    b.setParameter(2, 1.0f);
    // Before the first tick the mix is 0 and still: the input passes and the lines record silence.
    std::vector<float> in(400, 0.5f), l = in, r = in;
    a.process(l.data(), r.data(), 400);
    EXPECT_EQ(l, in);
    std::vector<float> la, ra, lb, rb;
    std::vector<float> noise(8000);
    for (std::size_t k = 0; k < noise.size(); ++k)
        noise[k] = std::sin(0.37f * static_cast<float>(k)) * 0.8f;
    KwDelayRig::run(a, noise, la, ra);
    KwDelayRig::run(b, noise, lb, rb);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
}

TEST(KwDelay16, AMixChangeArrivesLinearlyWithinOneTick)
{
    KwDelayRig rig;
    KwDelay16 d(1, &rig.info, nullptr);
    d.setParameter(2, 0.0f);
    d.setMix(1.0f);
    d.update();
    // DC into empty lines: the output is the dry share 1 - m while no echo has come back.
    std::vector<float> left(200, 1.0f), right(200, 1.0f);
    d.process(left.data(), right.data(), 200);
    for (int k = 0; k < 200; ++k)
        ASSERT_NEAR(left[static_cast<std::size_t>(k)], 1.0f - 0.005f * static_cast<float>(k + 1), 1e-5f) << k;
    EXPECT_NEAR(d.currentLane(0), 1.0f, 1e-5f);
    // A change below 1e-7 x 200 snaps at the next tick.
    d.setMix(1.0f - 1e-5f);
    d.update();
    EXPECT_EQ(d.currentLane(0), 1.0f - 1e-5f);
}

TEST(KwMoxDelay, MixZeroKeepsTheInputOutOfTheLines)
{
    KwDelayRig rig;
    KwMoxDelay d(1, &rig.info, nullptr);
    d.setMix(0.0f);
    KwDelayRig::settle(d, 12);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(4000), l, r);
    for (std::size_t k = 0; k < l.size(); ++k)
        ASSERT_EQ(l[k], 0.0f) << k;
}
} // namespace

} // namespace KW_TEST_FILE_ID
