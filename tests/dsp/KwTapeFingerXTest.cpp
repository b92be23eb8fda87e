/*
 * Tests for KwTapeFingerX, a tape-stop effect, driven through ToneContext and the shared effect
 * harness. Parameter 0 picks a tempo division that sets the stop length, parameter 1 bends the
 * slowdown curve, and parameter 2 is a gate whose value changes restart the tape. Each update()
 * advances the curve by one tick. Each process() call then moves the read head by frames·(1 −
 * curveValue) until the curve ends and the lane stops. The tape buffers are sized for the longest
 * stop at the slowest tempo and are resized when the sample rate changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/dsp/KwTapeFingerX.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

// Registers the effect with the common harness. Parameter 2, the gate, reacts to every change of
// value and is listed as unswept.
static KwEffectRowRegistrar tapeStopRow{{
    .name = "TapeStop",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwTapeFingerX(180, info, nullptr); },
    .parameterNames = {"Time", "Slope", "no name set"},
    .defaults = {0.0f, 0.5f, 0.5f},
    .effectName = "Tapefinger",
    .beforeMix = KwBeforeMix::Dry,
    .joinsEffectList = true,
    .registeredBlocks = 2,
    // The filter's 1e-18 offsets leave a trace far below hearing.
    .silenceFloor = 1e-6f,
    .outputBound = 2.0f,
    .options = {{0, 2}},
    // Suspend clears the registered tapes only; the filter states and held outputs ring on.
    .silentAfterSuspendMs = -1.0f,
    .unsweptParameters = {2},
}};

namespace
{
// Sets a fully wet mix and applies it with one update() before any audio is processed.
void openWet(KwTapeFingerX& t)
{
    t.setMix(1.0f);
    t.update();
}
} // namespace

TEST(KwTapeFingerX, ConstructionAndTape)
{
    ToneContext ctx(44100.0f, 120.0);
    KwTapeFingerX t(180, ctx.info.get());
    EXPECT_STREQ(t.effectName, "Tapefinger");
    EXPECT_STREQ(t.parameterNames[2], "no name set");
    EXPECT_EQ(t.defaultValues[2], 0.5f);
    EXPECT_TRUE(t.running);
    EXPECT_FALSE(t.stopped);
    // wetGain starts at 0 and fadeGain at 1: there is no wet signal until a mix is set, and no
    // fade until a stop nears its end.
    EXPECT_EQ(t.wetGain, 0.0f);
    EXPECT_EQ(t.fadeGain, 1.0f);
    // The longest stop ("bar") at 45 bpm, four 64-frame ticks and one frame.
    EXPECT_EQ(t.tapeLength, 235457u);
    // Both tape channels get exactly tapeLength frames. RateDropReadsOnlyTheShortenedTape relies
    // on the capacity following tapeLength.
    EXPECT_EQ(t.tapeLeft.capacity, 235457u);
    EXPECT_EQ(ctx.stateBuffers.size(), 2u);
    ASSERT_EQ(ctx.effects.size(), 1u);
    EXPECT_EQ(t.getOption(0), 0);
    t.setOption(0, 1);
    EXPECT_EQ(t.getOption(0), 1);
    // An option index the effect does not have reads back as -1.
    EXPECT_EQ(t.getOption(3), -1);
    EXPECT_EQ(t.isBipolarParameter(1), 1);
    EXPECT_EQ(t.isBipolarParameter(0), 0);
}

TEST(KwTapeFingerX, StopTimesAndCurveExponents)
{
    ToneContext ctx(44100.0f, 120.0);
    KwTapeFingerX t(180, ctx.info.get());
    // "Time" counts from the start: 0 is the longest entry ("bar", 4 beats = 88200 samples).
    EXPECT_FLOAT_EQ(t.stopMs, 2000.0f);
    // ticksPerMs here is 1378.125 / 2000 = 0.6890625, that is 44.1 frames per ms spread over
    // 64-frame ticks.
    EXPECT_FLOAT_EQ(t.stopTicks, 2000.0f * ctx.info->ticksPerMs);
    EXPECT_NEAR(t.stopTicks, 1378.125f, 1e-3);
    t.setParameter(0, 1.0f); // "1/128T"
    // The last entry is 0.02083333332 beats. At 22050 frames per beat that is 459.4 frames, or
    // 10.42 ms at 44.1 frames per ms.
    EXPECT_NEAR(t.stopMs, 0.02083333332f * 22050.0f / 44.1f, 1e-4);
    struct Case
    {
        float slope;
        float exponent;
    };
    // At slope 0 the exponent is 0.3 and at slope 1 it is 2.5. Slope 0.5 gives 2.2·0.318 + 0.3 =
    // 0.9996, and slope 0.25 gives 2.2·0.159 + 0.3.
    const Case cases[] = {{0.0f, 0.3f}, {0.5f, 2.2f * 0.318f + 0.3f}, {1.0f, 2.5f}, {0.25f, 2.2f * 0.159f + 0.3f}};
    for (const Case& c : cases)
    {
        t.setParameter(1, c.slope);
        EXPECT_FLOAT_EQ(t.curveExponent, c.exponent) << c.slope;
    }
    t.setParameter(1, 0.5f);
    // 0.9996 lies within 0.001 of 1, so the default slope gives a curve that is nearly linear.
    EXPECT_NEAR(t.curveExponent, 1.0f, 0.001f);
}

TEST(KwTapeFingerX, TapeStopCurveAndPlaybackSpeed)
{
    ToneContext ctx(44100.0f, 120.0);
    KwTapeFingerX t(180, ctx.info.get());
    t.setParameter(1, 1.0f); // exponent 2.5
    openWet(t);
    t.setParameter(0, 0.4f); // entry 6 ("1/8", 0.5 beat = 11025 samples = 250 ms = 172.27 ticks)
    t.setParameter(2, 1.0f); // gate: start
    EXPECT_NEAR(t.stopTicks, 250.0f * ctx.info->ticksPerMs, 1e-3);
    // ceil(172.27) − 1 = 172 is the last tick whose curve position stays below 1. Ticks 173 and
    // 174 check the stopped state.
    const int lastTick = static_cast<int>(std::ceil(t.stopTicks)) - 1;
    std::vector<float> block(64);
    double expectedRead = 0.0;
    float prevCurve = 0.0f;
    for (int tick = 1; tick <= lastTick + 2; ++tick)
    {
        t.update();
        if (tick <= lastTick)
        {
            // Tick n sits at n / stopTicks along the curve, and curveValue is that position raised
            // to the exponent 2.5. Both are compared for exact equality.
            float pos = static_cast<float>(tick) / t.stopTicks;
            ASSERT_EQ(t.curvePos, pos) << tick;
            ASSERT_EQ(t.curveValue, std::pow(pos, 2.5f)) << tick;
            ASSERT_FALSE(t.stopped);
            ASSERT_GE(t.curveValue, prevCurve);
            prevCurve = t.curveValue;
        }
        else
        {
            ASSERT_TRUE(t.stopped) << tick;
            ASSERT_EQ(t.curveValue, prevCurve); // keeps its last value
        }
        // The level fades once the curve passes 2/3.
        if (t.curveValue <= 2.0f / 3.0f)
        {
            ASSERT_EQ(t.fadeGain, 1.0f);
        }
        // A constant 0.1 input fills the tape; only the movement of the read head is measured
        // here.
        std::vector<float> l(64, 0.1f), r = l;
        float before = t.readPos;
        bool wasStopped = t.stopped;
        t.process(l.data(), r.data(), 64);
        if (!wasStopped)
        {
            // Playback speed is 1 − curveValue, so each 64-frame block moves the read head by
            // 64·(1 − curve). At a curve value of 0.5 that is 32 frames.
            expectedRead += 64.0 * (1.0 - t.curveValue);
            ASSERT_NEAR(t.readPos - before, 64.0f * (1.0f - t.curveValue), 0.05) << tick;
        }
    }
    // The per-block steps added up must match the final read position to within half a frame, so
    // no block is skipped or counted twice.
    EXPECT_NEAR(t.readPos, expectedRead, 0.5);
    // By the end of the stop, the fade has brought the level below 0.2.
    EXPECT_LT(t.fadeGain, 0.2f);
}

TEST(KwTapeFingerX, StoppedLaneIsSilentOrDryByOption)
{
    // Option 0 chooses what a stopped lane outputs: value 0 gives silence, value 1 gives the dry
    // input unchanged.
    for (int option : {0, 1})
    {
        ToneContext ctx;
        KwTapeFingerX t(180, ctx.info.get());
        t.setOption(0, option);
        t.setParameter(0, 1.0f); // shortest stop: 7.2 ticks
        openWet(t);
        // Twenty ticks outlast the 7.2-tick stop, so the lane has stopped before the sine is fed
        // in.
        std::vector<float> l(64 * 20, 0.0f), r = l;
        runTicks(t, l, r);
        ASSERT_TRUE(t.stopped);
        ASSERT_EQ(t.mixLevel, 1.0f);
        std::vector<float> in = sine(300.0f, 44100.0f, 640), a = in, b = in;
        runTicks(t, a, b);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(a[i], option == 0 ? 0.0f : in[i]) << i;
        // the gate restarts the tape
        t.setParameter(2, 1.0f);
        EXPECT_FALSE(t.stopped);
    }
}

TEST(KwTapeFingerX, RetriggerBlendsFromTheHeldOutput)
{
    struct Case
    {
        bool pluginTick;
        int frames; // 4 / rampFactor
    };
    // blendStep is −0.25·rampFactor, so the blend falls from 1 to 0 in 4 / rampFactor frames. That
    // is 256 frames with plugin ticks and 800 without.
    const Case cases[] = {{true, 256}, {false, 800}};
    for (const Case& c : cases)
    {
        ToneContext ctx(44100.0f, 120.0, c.pluginTick);
        KwTapeFingerX t(180, ctx.info.get());
        t.setParameter(2, 1.0f);
        openWet(t);
        std::vector<float> l = sine(200.0f, 44100.0f, 64 * 10), r = l;
        runTicks(t, l, r, ctx.info->tickFrames);
        // heldLeft keeps the last left output. A retrigger while running fades out from this value
        // instead of jumping.
        const float held = t.heldLeft;
        ASSERT_NE(held, 0.0f);
        t.setParameter(2, 2.0f); // a new zone: running, so blend
        EXPECT_EQ(t.blendGain, 1.0f);
        EXPECT_FLOAT_EQ(t.blendStep, -0.25f * ctx.info->rampFactor);
        int frames = 0;
        float first = 0.0f;
        // Single silent frames are processed so the output shows only the fading held value. The
        // 2000-frame cap ends the loop if the blend never finishes.
        while (t.blendGain > 1e-6f && frames < 2000)
        {
            float a = 0.0f, b = 0.0f;
            t.process(&a, &b, 1);
            if (frames == 0)
                first = a;
            ++frames;
        }
        EXPECT_NEAR(frames, c.frames, 1) << c.pluginTick;
        // The blend gain steps down before the first frame is written, so frame 0 already holds
        // held·(1 − 0.25·rampFactor).
        EXPECT_NEAR(first, held * (1.0f - 0.25f * ctx.info->rampFactor), 1e-4);
    }
}

TEST(KwTapeFingerX, GateActsOnChangesOnly)
{
    ToneContext ctx;
    KwTapeFingerX t(180, ctx.info.get());
    t.setParameter(2, 0.7f);
    // A non-zero tick count shows whether a later gate call resets it.
    t.tickCount = 5;
    t.setParameter(2, 0.7f); // unchanged: nothing
    EXPECT_EQ(t.tickCount, 5u);
    // Gate value 0 stops the tape, so running becomes false.
    t.setParameter(2, 0.0f);
    EXPECT_FALSE(t.running);
    t.heldLeft = 0.3f;
    t.setParameter(2, 0.7f); // not running: no blend, held cleared
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.tickCount, 0u);
    EXPECT_EQ(t.blendGain, 0.0f);
    EXPECT_EQ(t.heldLeft, 0.0f);
}

TEST(KwTapeFingerX, DisplaysAndValueNames)
{
    ToneContext ctx;
    KwTapeFingerX t(180, ctx.info.get());
    char text[KwEffect::kDisplayTextSize];
    t.getParameterDisplay(0, 1.0f, text); // counted from the end for display
    // Display counts from the end, while setParameter counts from the start. Value 1.0 shows "bar"
    // here, but selects "1/128T" in StopTimesAndCurveExponents.
    EXPECT_STREQ(text, "bar");
    t.getParameterDisplay(0, 0.0f, text);
    EXPECT_STREQ(text, "1/128T");
    // The slope range 0..1 is shown as −100 % to 100 %, centred on 0.5; parameter 1 also reports
    // itself as bipolar.
    t.getParameterDisplay(1, 0.5f, text);
    EXPECT_STREQ(text, "0.0 %");
    t.getParameterDisplay(1, 0.0f, text);
    EXPECT_STREQ(text, "-100 %");
    t.getParameterDisplay(1, 1.0f, text);
    EXPECT_STREQ(text, "100 %");
    KwStringList names;
    t.getValueNames(0, names);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "1/128T");
    EXPECT_EQ(names.back(), "bar");
    // Parameter 0 is stepped over the 16 division names; parameter 1 reports no value count.
    EXPECT_EQ(t.getValueCount(0), 16.0f);
    EXPECT_EQ(t.getValueCount(1), 0.0f);
}

TEST(KwTapeFingerX, RateDropReadsOnlyTheShortenedTape)
{
    ToneContext ctx(96000.0f, 45.0);
    KwTapeFingerX t(180, ctx.info.get());
    // At 96 kHz and 45 bpm, four beats last 5.333 s, which is 512000 frames. Adding 257 gives
    // 512257, the same rule as 235457 at 44.1 kHz.
    EXPECT_EQ(t.tapeLength, 512257u);
    t.setParameter(0, 0.0f); // 4 beats at 45 bpm: 5.3 s, 8000 ticks
    t.setParameter(1, 1.0f); // late slowdown
    openWet(t);
    // 7800 of the 8000 ticks leave the stop still running, with the read head deep in the tape.
    std::vector<float> l(64 * 7800, 0.1f), r = l;
    runTicks(t, l, r);
    ASSERT_FALSE(t.stopped);
    ASSERT_GT(t.readPos, 300000.0f);
    // At 11050 Hz the four beats are 58933 frames, and adding 257 gives 59190. The read head now
    // sits past the new end of the tape.
    ctx.changeRate(11050.0f, t);
    EXPECT_EQ(t.tapeLength, 59190u);
    EXPECT_EQ(t.tapeLeft.capacity, 59190u);
    EXPECT_GT(t.readPos, 59190.0f);
    EXPECT_LT(t.writePos, t.tapeLength);
    // Poison what lies past the new length: a read there would show.
    for (uint64_t i = t.tapeLength; i < t.tapeLeft.capacity; ++i)
        t.tapeLeft.data[i] = t.tapeRight.data[i] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a(64 * 200, 0.1f), b = a;
    runTicks(t, a, b);
    // Finite output shows that no frame at or past the new length was read.
    EXPECT_TRUE(allFinite(a) && allFinite(b));
}

TEST(KwTapeFingerX, MissingTapesPassTheAudio)
{
    ToneContext ctx;
    KwTapeFingerX t(180, ctx.info.get());
    openWet(t);
    // With one tape channel released, the left channel comes back unchanged even though the mix is
    // fully wet.
    t.tapeRight.release();
    std::vector<float> l = sine(300.0f, 44100.0f, 256), r = l, ref = l;
    runTicks(t, l, r);
    EXPECT_EQ(l, ref);
}

// The tape holds the longest stop at the slowest tempo: within one stop the write head never wraps, so the read
// head always finds what was recorded (at every rate, with the slowest slope, which leaves the read head furthest
// behind).
TEST(KwTapeFingerX, LongestStopAtTheSlowestTempoNeverWraps)
{
    for (float rate : {11050.0f, 44100.0f, 48000.0f, 96000.0f, 196000.0f})
    {
        ToneContext ctx(rate, 45.0);
        KwTapeFingerX t(180, ctx.info.get());
        t.setParameter(0, 0.0f); // "bar"
        t.setParameter(1, 0.0f);
        openWet(t);
        t.setParameter(2, 1.0f);
        std::vector<float> l(64, 0.1f), r = l;
        uint32_t lastWrite = 0;
        int ticks = 0;
        // The 100000-tick cap ends the loop if the stop never completes.
        while (!t.stopped && ticks < 100000)
        {
            runTicks(t, l, r);
            // writePos must never decrease within a stop; a decrease is how a wrap of the write
            // head would show.
            ASSERT_GE(t.writePos, lastWrite) << rate << " Hz, tick " << ticks;
            lastWrite = t.writePos;
            ++ticks;
        }
        EXPECT_TRUE(t.stopped) << rate;
        // ... and the stop fills all of the tape but a few ticks.
        EXPECT_LT(lastWrite, t.tapeLength) << rate;
        // Six ticks of 64 frames, 384 frames in all, is the most tape the stop may leave unused.
        EXPECT_GT(lastWrite + 6u * 64u, t.tapeLength) << rate;
    }
}

} // namespace KW_TEST_FILE_ID
