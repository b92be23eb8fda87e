/*
 * Checks the shared context that effects read rate, tempo and tick values from: its construction
 * defaults, instance numbering, voice-count floor, the ranges its tempo and rate setters accept,
 * the fields and quantities derived from them, the pitch tables and init-interface notification.
 * Each test builds its own context. The setters recompute the derived fields, and a rejected value
 * leaves every field at the previous setting, so the tests compare values before and after bad
 * input.
 */
#include "framework/core/KwSystemInfo.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace KW_TEST_FILE_ID
{

// At 44100 Hz and 120 bpm a beat is 44100 * 60 / 120 = 22050 frames, and the 200-frame tick gives
// a ramp factor of 1 / 200 = 0.005.
TEST(KwSystemInfo, ConstructorDefaultsAt44100And120)
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info(1, &list, &effects, nullptr);
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.samplesPerBeat, 22050.0f);
    EXPECT_EQ(info.samplesPerBeatExact, 22050.0);
    EXPECT_EQ(info.tickLength, 200.0f);
    EXPECT_EQ(info.tickFrames, 200);
    EXPECT_EQ(info.tickFrameCounter.load(), 0u);
    EXPECT_EQ(info.rampFactor, 0.005f);
    EXPECT_EQ(info.sampleRate, 44100.0f);
    EXPECT_EQ(info.voiceCount, 1.0f);
    EXPECT_EQ(info.sampleRateRatio, 1.0f);
    EXPECT_EQ(info.samplesPerMs, 44.1f);
    EXPECT_EQ(info.tickSeconds, 200.0f / 44100.0f);
    EXPECT_EQ(info.stateBuffers, &list);
    EXPECT_EQ(info.effects, &effects);
    EXPECT_EQ(info.undoManager, nullptr);
    EXPECT_EQ(info.randomLow, 0.0f);
    EXPECT_EQ(info.randomHigh, 1.0f);
    EXPECT_EQ(info.rampCycle, -100.0f);
    EXPECT_TRUE(info.initInterfaces.empty());
    EXPECT_EQ(info.displayDirty.load(), 0);
    // Every slot array must exist, start on a 32-byte boundary and begin zeroed, including in a
    // context built with list pointers.
    for (float* array : info.slotArrays)
    {
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 32, 0u);
        EXPECT_EQ(array[0], 0.0f);
    }
}

// Two constructions in a row differ by exactly one. Other tests may also construct contexts, so
// the total is only bounded below.
TEST(KwSystemInfo, InstanceNumbersCountConstructions)
{
    KwSystemInfo a;
    KwSystemInfo b;
    EXPECT_EQ(b.instanceNumber, a.instanceNumber + 1);
    EXPECT_GE(KwSystemInfo::instancesConstructed(), b.instanceNumber + 1);
}

// Zero and negative voice counts are raised to one voice, so writing the first float of a slot
// must stay inside the array.
TEST(KwSystemInfo, NonPositiveVoiceCountStillGivesUsableSlots)
{
    for (int voices : {0, -5})
    {
        KwSystemInfo info(voices);
        EXPECT_EQ(info.voiceCount, 1.0f);
        info.slotArrays[4][0] = 1.0f;
    }
    KwSystemInfo many(16);
    EXPECT_EQ(many.voiceCount, 16.0f);
    // With 16 voices, index 15 is the last voice's entry and must start at zero.
    EXPECT_EQ(many.slotArrays[2][15], 0.0f);
}

TEST(KwSystemInfo, TempoLimits)
{
    KwSystemInfo info;
    // 30 bpm is below the floor and is raised to 45 rather than rejected, giving 44100 * 60 / 45 =
    // 58800 frames per beat. The slowest tempo also sets the largest beat, which maxSamplesPerBeat
    // reports.
    info.setTempo(30.0);
    EXPECT_EQ(info.tempo, 45.0);
    EXPECT_FLOAT_EQ(info.samplesPerBeat, 44100.0f * 60.0f / 45.0f);
    EXPECT_FLOAT_EQ(info.maxSamplesPerBeat(), info.samplesPerBeat);

    info.setTempo(499.9);
    EXPECT_EQ(info.tempo, 499.9);
    const float accepted = info.samplesPerBeat;

    // 500 bpm and above, NaN and positive infinity are refused outright, so tempo and beat length
    // keep the 499.9 setting.
    const double rejected[] = {500.0, 1000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    for (double bpm : rejected)
    {
        info.setTempo(bpm);
        EXPECT_EQ(info.tempo, 499.9) << bpm;
        EXPECT_EQ(info.samplesPerBeat, accepted) << bpm;
    }
    // Negative infinity is treated as a low tempo and clamped to 45, unlike positive infinity,
    // which is refused.
    info.setTempo(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(info.tempo, 45.0);
}

TEST(KwSystemInfo, SampleRateLimits)
{
    KwSystemInfo info;
    // 11050 and 196000 Hz are the accepted ends. Anything beyond them, zero, negative rates and
    // NaN are refused without touching the beat length.
    info.setSampleRate(11050.0f);
    EXPECT_EQ(info.sampleRate, 11050.0f);
    info.setSampleRate(196000.0f);
    EXPECT_EQ(info.sampleRate, 196000.0f);
    const float before = info.samplesPerBeat;
    for (float rate : {11049.9f, 196000.1f, 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        info.setSampleRate(rate);
        EXPECT_EQ(info.sampleRate, 196000.0f) << rate;
        EXPECT_EQ(info.samplesPerBeat, before) << rate;
    }
}

TEST(KwSystemInfo, DerivedFieldsAt48000)
{
    KwSystemInfo info;
    // At 48000 Hz and 120 bpm a beat is 24000 frames, and with the 200-frame tick 48 frames per ms
    // give 0.24 ticks per ms.
    info.setSampleRate(48000.0f);
    EXPECT_EQ(info.samplesPerBeat, 24000.0f);
    EXPECT_EQ(info.samplesPerMs, 48.0f);
    EXPECT_EQ(info.samplePeriod, 1.0f / 48000.0f);
    EXPECT_FLOAT_EQ(info.sampleRateRatio, 48000.0f / 44100.0f);
    EXPECT_FLOAT_EQ(info.ticksPerMs, 0.24f);
    // setTempo keeps the rate's derived fields consistent with the new tempo
    info.setTempo(90.0);
    // Changing the tempo recomputes the beat length at the current rate: 48000 * 60 / 90 = 32000.
    // The per-ms rate is unchanged.
    EXPECT_FLOAT_EQ(info.samplesPerBeat, 32000.0f);
    EXPECT_EQ(info.samplesPerMs, 48.0f);
}

// The quantities the context derives when asked, at both common rates, at the constructor's tick and at the
// plug-in's, before and after a tempo change: each equals its defining expression bit for bit and the plain
// value it stands for.
TEST(KwSystemInfo, DerivedQuantitiesFollowRateTempoAndTick)
{
    const struct
    {
        float rate;
        int tick; // 0: the constructor's 200 frames
        double tempo;
        std::int32_t rateInt;
        // Expected ticks per beat, for example 44100 Hz at 90 bpm with a 64-frame tick: 29400 / 64
        // = 459.375.
        double ticksPerBeat;
    } kCases[] = {
        {44100.0f, 0, 120.0, 44100, 110.25},     {48000.0f, 0, 120.0, 48000, 120.0},
        {44100.0f, 64, 120.0, 44100, 344.53125}, {48000.0f, 64, 120.0, 48000, 375.0},
        {44100.0f, 64, 90.0, 44100, 459.375},    {48000.0f, 64, 90.0, 48000, 500.0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, tick " << c.tick << ", " << c.tempo << " bpm");
        KwSystemInfo info;
        if (c.tick != 0)
            info.setControlTick(c.tick);
        info.setSampleRate(c.rate);
        info.setTempo(c.tempo);
        const float rate = c.rate;
        const float tick = c.tick != 0 ? static_cast<float>(c.tick) : 200.0f;
        EXPECT_EQ(info.sampleRateInt(), c.rateInt);
        // The exact comparison pins the result to the expression the context uses. The DOUBLE_EQ
        // line below checks it against the table value.
        EXPECT_EQ(info.ticksPerBeat(), info.samplesPerBeat / tick);
        EXPECT_DOUBLE_EQ(info.ticksPerBeat(), c.ticksPerBeat);
        EXPECT_EQ(info.ticksPerBeatExact(), info.samplesPerBeatExact / static_cast<double>(tick));
        EXPECT_DOUBLE_EQ(info.ticksPerBeatExact(), c.ticksPerBeat);
        EXPECT_EQ(info.secondsPer1024(), 1024.0f * (1.0f / rate));
        // The second form multiplies by 1 / 1024 instead of dividing, so it is only float-equal to
        // the first, not bitwise equal.
        EXPECT_EQ(info.secondsPer1024B(), 1.0f / (rate * 0.0009765625f));
        EXPECT_FLOAT_EQ(info.secondsPer1024B(), static_cast<float>(1024.0 / c.rate));
        EXPECT_FLOAT_EQ(info.secondsPer1024(), info.secondsPer1024B());
        EXPECT_EQ(info.twoOverRate(), 2.0f / rate);
        EXPECT_EQ(info.twoPiOverRate(), 6.2831855f / rate);
        EXPECT_FLOAT_EQ(info.twoPiOverRate(), static_cast<float>(2.0 * 3.141592653589793 / c.rate));
        EXPECT_EQ(info.piOverRate(), 3.1415927f / rate);
        EXPECT_EQ(info.piOverRate(), info.twoPiOverRate() / 2.0f);
        EXPECT_EQ(info.rateOverTwoPi(), static_cast<float>(static_cast<double>(rate) / 6.283185307));
        EXPECT_FLOAT_EQ(info.rateOverTwoPi(), static_cast<float>(c.rate / (2.0 * 3.141592653589793)));
    }
    // A rejected rate leaves every derived quantity at the previous rate's.
    KwSystemInfo info;
    info.setSampleRate(48000.0f);
    // 5000 Hz is below the 11050 floor, so it is refused.
    info.setSampleRate(5000.0f);
    EXPECT_EQ(info.sampleRateInt(), 48000);
    EXPECT_EQ(info.twoOverRate(), 2.0f / 48000.0f);
}

TEST(KwSystemInfo, PluginControlTickOf64)
{
    KwSystemInfo info;
    // A 64-frame tick gives a ramp factor of 1 / 64 = 0.015625 and preloads the tick counter with
    // 64. A later rate change recomputes the tick's length in seconds.
    info.setControlTick(64);
    EXPECT_EQ(info.tickFrames, 64);
    EXPECT_EQ(info.tickLength, 64.0f);
    EXPECT_EQ(info.rampFactor, 0.015625f);
    EXPECT_EQ(info.tickFrameCounter.load(), 64u);
    EXPECT_EQ(info.tickSeconds, 64.0f / 44100.0f);
    EXPECT_FLOAT_EQ(info.ticksPerMs, 44.1f / 64.0f);
    info.setSampleRate(96000.0f);
    EXPECT_EQ(info.tickSeconds, 64.0f / 96000.0f);
}

TEST(KwSystemInfo, PitchTables)
{
    KwSystemInfo info;
    // Each note entry holds its value and the step to the next entry, so a fractional note
    // interpolates linearly. The last entry extrapolates one semitone ratio past itself.
    EXPECT_EQ(info.noteFrequencyTable[0].value, 1.021975f);
    EXPECT_NEAR(info.noteFrequencyTable[69].value, 55.0f, 0.01f);
    for (int k = 0; k + 1 < KwSystemInfo::kNoteTableSize; ++k)
        ASSERT_EQ(info.noteFrequencyTable[k].delta,
                  info.noteFrequencyTable[k + 1].value - info.noteFrequencyTable[k].value);
    const auto& last = info.noteFrequencyTable[KwSystemInfo::kNoteTableSize - 1];
    EXPECT_EQ(last.delta, last.value * 1.0594631f - last.value);

    // The transpose table is centred on kTransposeRange, so negative indices reach downward. Plus
    // or minus 12 semitones give exactly 2 and 0.5.
    const auto* t = info.transposeTable + KwSystemInfo::kTransposeRange;
    EXPECT_EQ(t[0].value, 1.0f);
    EXPECT_EQ(t[12].value, 2.0f);
    EXPECT_EQ(t[-12].value, 0.5f);
    EXPECT_EQ(t[2].value, 1.1224620f);
    EXPECT_EQ(t[-2].value, 0.8908987f);
    EXPECT_EQ(t[-1].delta, t[0].value - t[-1].value);

    EXPECT_FLOAT_EQ(info.transposeRatio(12.0f), 2.0f);
    EXPECT_FLOAT_EQ(info.transposeRatio(0.5f), t[0].value + 0.5f * t[0].delta);
    // Reads past either end are held to the table
    EXPECT_EQ(info.transposeRatio(1000.0f), t[128].value);
    EXPECT_EQ(info.transposeRatio(-1000.0f), t[-128].value);
    EXPECT_EQ(info.transposeRatio(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(info.noteFrequency(-3.0f), 1.021975f);
    EXPECT_EQ(info.noteFrequency(1e9f), info.noteFrequencyTable[193].value);
    EXPECT_EQ(info.noteFrequency(std::numeric_limits<float>::quiet_NaN()), 1.021975f);
    EXPECT_FLOAT_EQ(info.noteFrequency(69.5f),
                    info.noteFrequencyTable[69].value + 0.5f * info.noteFrequencyTable[69].delta);
}

namespace
{
// Counts its init calls so the test can see which ids were notified.
class CountingInit : public KwInitInterface
{
  public:
    explicit CountingInit(std::int64_t id) : KwInitInterface(id) {}
    void init() override { ++inits; }
    int inits = 0;
};
} // namespace

TEST(KwSystemInfo, InitInterfacesAreNotifiedByIdAndMarkTheDisplayDirty)
{
    KwSystemInfo info;
    CountingInit lane(1), range(0), other(1);
    info.addInitInterface(&lane);
    info.addInitInterface(&range);
    info.addInitInterface(&other);
    // Adding lane twice and then removing it once takes out only the first entry, leaving range,
    // other, lane.
    info.addInitInterface(&lane);
    info.removeInitInterface(&lane);
    ASSERT_EQ(info.initInterfaces.size(), 3u);
    EXPECT_EQ(info.initInterfaces[0], &range);
    EXPECT_EQ(info.initInterfaces[2], &lane);

    // Only entries with id 1 are called: lane once, since one entry remains, and other. Notifying
    // also marks the display dirty.
    info.notifyInitInterfaces(1);
    EXPECT_EQ(lane.inits, 1);
    EXPECT_EQ(other.inits, 1);
    EXPECT_EQ(range.inits, 0);
    EXPECT_EQ(info.displayDirty.load(), 1);

    info.displayDirty = 0;
    // No entry has id 5, yet the display is still marked dirty.
    info.notifyInitInterfaces(5);
    EXPECT_EQ(lane.inits + other.inits + range.inits, 2);
    EXPECT_EQ(info.displayDirty.load(), 1);

    CountingInit absent(1);
    // Removing an interface that was never added leaves the list unchanged.
    info.removeInitInterface(&absent);
    EXPECT_EQ(info.initInterfaces.size(), 3u);
}

} // namespace KW_TEST_FILE_ID
