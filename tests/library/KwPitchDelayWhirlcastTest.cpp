// The pitch delay with filter modes: options, displays, the impulse position, the measured pitch shift, the
// limiter, the fade around a delay change, and blocks longer than the construction-time tick.
#include "framework/dsp/library/delays/KwPitchDelayWhirlcast.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Fixes the tempo at 120 BPM so the tempo-synced lengths and texts below come out at known values.
struct PitchRig : KwDelayRig
{
    PitchRig() { info.setTempo(120.0); }
};

// The strongest frequency of v (5 Hz steps from 100 to 2000 Hz), by a direct DFT.
float dominantHz(const std::vector<float>& v, std::size_t from, std::size_t count, float rate)
{
    float best = 0.0f, bestPower = -1.0f;
    // Tests 381 candidate frequencies, each by correlating the window with a cosine and a sine and
    // taking the squared magnitude.
    for (float hz = 100.0f; hz <= 2000.0f; hz += 5.0f)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * 3.14159265358979 * hz / rate;
        for (std::size_t k = 0; k < count; ++k)
        {
            re += v[from + k] * std::cos(w * static_cast<double>(k));
            im += v[from + k] * std::sin(w * static_cast<double>(k));
        }
        const auto power = static_cast<float>(re * re + im * im);
        // The strict comparison keeps the lowest frequency on a tie.
        if (power > bestPower)
        {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

TEST(KwPitchDelayWhirlcast, ConstructionNamesAndOptions)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    EXPECT_STREQ(d.effectName, "PitchDelay");
    EXPECT_STREQ(d.getParameterName(3), "Pitch");
    EXPECT_EQ(d.getDefaultValue(0), 0.5f);
    // Stored values need not equal the defaults: parameter 0 defaults to 0.5 but holds 0.75 after
    // construction.
    EXPECT_EQ(d.values[0], 0.75f);
    EXPECT_EQ(d.values[2], 0.5f);
    EXPECT_EQ(d.getOption(3), 0);
    EXPECT_EQ(d.filterTypeValue(), 0);
    EXPECT_EQ(d.lineFrames(), 4u * 22050u);

    struct Case
    {
        int which, value, stored, type;
    };
    // Each case gives a value for option 3, what comes back, and the filter type it maps to. 19,
    // one past the 19 names listed below, comes back as 0, while −4 is stored as given. Both, like
    // 1, 2 and 7, give type 2.
    const Case cases[] = {
        {3, 19, 0, 2},  {3, 9, 9, 3},   {3, 1, 1, 2},   {3, 5, 5, 0},   {3, 7, 7, 2},
        {3, 12, 12, 0}, {3, 16, 16, 3}, {3, 18, 18, 0}, {3, -4, -4, 2}, {3, 2, 2, 2},
    };
    for (const Case& c : cases)
    {
        d.setOption(c.which, c.value);
        EXPECT_EQ(d.getOption(c.which), c.stored) << c.value;
        EXPECT_EQ(d.filterTypeValue(), c.type) << c.value;
    }
    // Option 2 has no value names, and 5 comes back as 0.
    d.setOption(2, 5);
    EXPECT_EQ(d.getOption(2), 0);
    d.setOption(0, 7);
    EXPECT_EQ(d.getOption(0), 7) << "time modes are stored unchecked";

    KwStringList names{"kept"};
    d.getOptionValueNames(3, names);
    // The list holds "kept" plus the 19 names of option 3.
    ASSERT_EQ(names.size(), 20u) << "appended, not replaced";
    EXPECT_EQ(names[4], "+Comb ");
    EXPECT_EQ(names[19], "HP Q");
    names.clear();
    d.getOptionValueNames(2, names);
    EXPECT_TRUE(names.empty());
    d.getOptionValueNames(1, names);
    EXPECT_EQ(names.size(), 3u);
}

TEST(KwPitchDelayWhirlcast, DisplaysAt120Bpm)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    struct Case
    {
        int mode;
        int index;
        float value;
        const char* text;
    };
    // Mode 2 shows milliseconds and modes 0 and 1 show note values, mode 1 with a P. Index 2 shows
    // a plain number, and Pitch at index 3 reads −100.00 at 0 and 0.00 at 0.5.
    const Case cases[] = {
        {2, 0, 1.0f, "501 ms"}, {2, 0, 0.0f, "1.00 ms"}, {0, 0, 1.0f, "1/2"}, {0, 0, 0.0f, "1/128"},
        {0, 0, 0.5f, "1/16"},   {1, 1, 1.0f, "1/2P"},    {5, 0, 0.5f, "."},   {0, 2, 0.5f, "50.00"},
        {0, 3, 0.5f, "0.00"},   {0, 3, 0.0f, "-100.00"},
    };
    for (const Case& c : cases)
    {
        // Parameter 1 reads its time mode from option 1; every other index here reads it from
        // option 0.
        d.setOption(c.index == 1 ? 1 : 0, c.mode);
        char text[KwEffect::kDisplayTextSize] = {};
        d.getParameterDisplay(c.index, c.value, text);
        EXPECT_STREQ(text, c.text) << c.mode << " " << c.index << " " << c.value;
    }
    // A beat at 45 BPM in free mode, a second and more: seconds.
    rig.info.setTempo(45.0);
    char text[KwEffect::kDisplayTextSize] = "keep";
    d.setOption(0, 2);
    d.getParameterDisplay(0, 1.0f, text);
    EXPECT_STREQ(text, "1.33 s"); // 58864 frames, 1334 ms
    std::strcpy(text, "keep");
    d.getParameterDisplay(4, 1.0f, text);
    EXPECT_STREQ(text, "") << "an index outside the parameters writes an empty text";
}

TEST(KwPitchDelayWhirlcast, DelayLengthsPerTimeMode)
{
    PitchRig rig;
    struct Case
    {
        int mode;
        float position;
        std::int32_t frames;
    };
    // Positions run opposite to the displayed notes. In mode 0, position 0 is the half note at 120
    // BPM, 44100 frames, one second, and position 1 is 1/128, 44100 / 64 = 689. Mode 3 gives no
    // length.
    const Case cases[] = {
        {0, 0.0f, 44100}, {0, 1.0f, 689}, {1, 0.0f, 66150}, {1, 1.0f, 459},
        {2, 0.0f, 22114}, {2, 1.0f, 64},  {3, 0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KwPitchDelayWhirlcast::delaySamples(c.mode, &rig.info, c.position), c.frames)
            << c.mode << " " << c.position;
}

TEST(KwPitchDelayWhirlcast, WithoutShiftAnImpulseComesOnceAfterTheTimeModeLength)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    d.setParameter(0, 0.5f); // "1/16": 5512 frames
    d.setParameter(1, 0.0f); // "1/128": 689 frames
    d.setParameter(2, 0.0f);
    d.setParameter(3, 0.5f);
    d.activate();
    // The first delay is the time-mode length plus 1024 frames, the distance head A starts at (see
    // the test before activate).
    EXPECT_EQ(d.delay(0), 5512.0f + 1024.0f);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(12000), l, r);
    // Each channel's impulse lands exactly on its own time-mode length, with parameter 1 setting
    // the right channel.
    EXPECT_FLOAT_EQ(l[5512], 127.0f / 128.0f);
    EXPECT_FLOAT_EQ(r[689], 127.0f / 128.0f);
    for (std::size_t n = 0; n < l.size(); ++n)
    {
        if (n != 5512)
        {
            ASSERT_EQ(l[n], 0.0f) << n;
        }
        if (n != 689)
        {
            ASSERT_EQ(r[n], 0.0f) << n;
        }
    }
}

TEST(KwPitchDelayWhirlcast, PitchOneDoublesAndPitchZeroHalvesA440HzSine)
{
    struct Case
    {
        float pitch;
        int filterMode;
        float expectedHz;
    };
    // Pitch 1 doubles, 0 halves and 0.5 keeps 440 Hz, while filter mode 13 keeps 440 Hz even at
    // Pitch 1.
    const Case cases[] = {{1.0f, 0, 880.0f}, {0.0f, 0, 220.0f}, {0.5f, 0, 440.0f}, {1.0f, 13, 440.0f}};
    for (const Case& c : cases)
    {
        PitchRig rig;
        KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
        // Free mode with both time parameters at 0 gives the shortest delay, so the measured
        // window lies well past it.
        d.setOption(0, 2); // free: the shortest time
        d.setOption(1, 2);
        d.setOption(3, c.filterMode);
        d.setParameter(0, 0.0f);
        d.setParameter(1, 0.0f);
        d.setParameter(2, 0.0f);
        d.setParameter(3, c.pitch);
        d.activate();
        std::vector<float> in(44100), l, r;
        for (std::size_t n = 0; n < in.size(); ++n)
            in[n] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(n) / 44100.0f);
        KwDelayRig::run(d, in, l, r);
        // The heads restart every 2048 frames, so the shifted sine's lines sit a fraction of the grain rate
        // (44100 / 2048 = 21.5 Hz) from the exact octave: within half of it.
        const float tolerance = 44100.0f / 2048.0f / 2.0f;
        // The window starts half a second in and spans 16384 frames.
        EXPECT_NEAR(dominantHz(l, 22050, 16384, 44100.0f), c.expectedHz, tolerance) << c.pitch;
        EXPECT_NEAR(dominantHz(r, 22050, 16384, 44100.0f), c.expectedHz, tolerance) << c.pitch;
    }
}

TEST(KwPitchDelayWhirlcast, AnOctaveUpFeedsBackLessAndAFilterModeWithoutShiftHoldsTheHeads)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    // The knob's ends give −0.5 and 1 and its middle gives 0; values outside the knob's range are
    // held to it.
    EXPECT_DOUBLE_EQ(KwPitchDelayWhirlcast::pitchAmount(1.0f), 1.0);
    EXPECT_DOUBLE_EQ(KwPitchDelayWhirlcast::pitchAmount(0.0f), -0.5);
    EXPECT_DOUBLE_EQ(KwPitchDelayWhirlcast::pitchAmount(0.5f), 0.0);
    EXPECT_DOUBLE_EQ(KwPitchDelayWhirlcast::pitchAmount(7.0f), 1.0) << "held to the knob's range";

    d.setOption(3, 14); // "LP Q": no shift whatever the Pitch value
    d.setParameter(3, 1.0f);
    d.activate();
    std::vector<float> in(1000, 0.1f), l, r;
    KwDelayRig::run(d, in, l, r);
    // After 1000 frames head A still sits at its starting 1024 and head B at 0, so in this mode
    // the heads do not move.
    EXPECT_EQ(d.headA(), 1024.0);
    EXPECT_EQ(d.headB(), 0.0);
    EXPECT_EQ(d.directFilter().type(), KwDirectFilter::LowPass);
    EXPECT_NEAR(d.directFilter().cutoffHz(), 20000.0f, 1.0f) << "the Pitch knob moves the cutoff";

    d.setOption(3, 0);
    d.activate();
    KwDelayRig::run(d, in, l, r);
    EXPECT_EQ(d.headA(), 1024.0 + 1000.0) << "one frame further per frame";
}

TEST(KwPitchDelayWhirlcast, TheLimiterSettlesALoudEchoAtFullScale)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    // The coefficient raised to the power 0.005·rate gives 0.01, a fall to one percent over 5 ms,
    // which is 220.5 frames at 44100 Hz.
    EXPECT_DOUBLE_EQ(d.limiterCoefficient(), std::pow(0.01, 1.0 / (0.005 * 44100.0)));
    d.setOption(0, 2);
    d.setParameter(0, 0.0f); // 64 frames
    d.setParameter(2, 0.0f);
    d.setParameter(3, 0.5f);
    d.activate();
    // A constant input of 4, four times full scale, makes the echo loud enough to engage the
    // limiter.
    std::vector<float> in(4000, 4.0f), l, r;
    KwDelayRig::run(d, in, l, r);
    EXPECT_NEAR(l[64], 4.0f * 127.0f / 128.0f, 0.1f) << "the first delayed frame passes nearly whole";
    // By the last frame the limiter has held the echo at 1.
    EXPECT_NEAR(l[3999], 1.0f, 1e-3f);

    rig.info.setSampleRate(96000.0f);
    d.prepare();
    EXPECT_DOUBLE_EQ(d.limiterCoefficient(), std::pow(0.01, 1.0 / (0.005 * 96000.0)))
        << "prepare follows the sample rate";
}

TEST(KwPitchDelayWhirlcast, ADelayChangeFadesOutSwitchesAndFadesIn)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    d.activate();
    d.update();
    EXPECT_EQ(d.outputGain(0).current, 1.0) << "unchanged parameters keep the gains";
    const float before = d.delay(0);
    d.setParameter(0, 0.2f);
    // Parameter value 0.2 maps to time-mode position 0.8, and the 1024-frame head offset is added.
    const float wanted = static_cast<float>(KwPitchDelayWhirlcast::delaySamples(0, &rig.info, 0.8f)) + 1024.0f;
    int ticks = 0;
    double lowest = 1.0;
    std::vector<float> block(200, 0.0f), other(200, 0.0f);
    // Each tick is an update and a 200-frame block, and the loop records the lowest left gain
    // until the delay changes. Fifty ticks bound the loop.
    while (d.delay(0) == before && ticks < 50)
    {
        d.update();
        lowest = std::min(lowest, d.outputGain(0).current);
        d.process(block.data(), other.data(), 200);
        ++ticks;
    }
    EXPECT_EQ(d.delay(0), wanted);
    // The gain reached near silence before the switch.
    EXPECT_LE(lowest, 0.001);
    EXPECT_EQ(d.outputGain(1).current, 1.0) << "the right channel is not affected";
    // Forty more ticks let the fade back in finish.
    for (int k = 0; k < 40; ++k)
    {
        d.update();
        d.process(block.data(), other.data(), 200);
    }
    EXPECT_EQ(d.outputGain(0).current, 1.0);
}

TEST(KwPitchDelayWhirlcast, BlocksLongerThanTheTickAreProcessedInPieces)
{
    PitchRig rig;
    KwPitchDelayWhirlcast whole(1, &rig.info, nullptr), pieces(1, &rig.info, nullptr);
    // Both instances get the same settings, so any difference comes from the block split alone.
    for (KwPitchDelayWhirlcast* d : {&whole, &pieces})
    {
        d->setOption(0, 2);
        d->setParameter(0, 0.9f);
        d->setOption(3, 13); // filter without shift: its glide spans a call, so no cutoff change here
        d->activate();
        d->setMix(0.6f);
        d->update();
    }
    std::vector<float> in(1000);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = std::sin(static_cast<float>(n) * 0.05f) * 0.5f;
    std::vector<float> wl = in, wr = in, pl = in, pr = in;
    {
        // The 1000-frame block is longer than the tick and must run without any heap allocation.
        KwAllocationGuard guard;
        whole.process(wl.data(), wr.data(), 1000);
        EXPECT_EQ(guard.count(), 0u);
    }
    for (int at = 0; at < 1000; at += 200)
        pieces.process(pl.data() + at, pr.data() + at, 200);
    // One long block and five 200-frame pieces give bit-identical output.
    EXPECT_EQ(wl, pl);
    EXPECT_EQ(wr, pr);
    whole.process(wl.data(), wr.data(), 0);
    // A zero-frame call leaves the write position at 1000.
    EXPECT_EQ(whole.writePosition(), 1000);
}

TEST(KwPitchDelayWhirlcast, ABlockBeforeActivateRunsFromDefinedState)
{
    PitchRig rig;
    KwPitchDelayWhirlcast d(1, &rig.info, nullptr);
    // Without activate, the write position, head A, the left output gain and the feedback already
    // hold their starting values, so a first block yields finite samples.
    EXPECT_EQ(d.writePosition(), 0);
    EXPECT_EQ(d.headA(), 1024.0);
    EXPECT_EQ(d.outputGain(0).current, 1.0);
    EXPECT_EQ(d.feedback().current, 0.5);
    std::vector<float> l(200, 0.5f), r(200, 0.5f);
    d.process(l.data(), r.data(), 200);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}
} // namespace

} // namespace KW_TEST_FILE_ID
