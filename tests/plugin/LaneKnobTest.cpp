/*
 * Tests how each lane knob index is mapped: the value sent to the lane's effect, the derived
 * fields kept for each knob, and the timing the Stutter and Filter lane engines compute when they
 * run. EffectSpy swaps a lane's effect, or its alternative, for a SpyEffect that records calls
 * without allocating, and puts the original back when it is destroyed. This lets one setParameter
 * be checked for exactly which effect parameter it set. Tables list each index, input and expected
 * output, while further tests vary tempo, sample rate and hostile input, and count heap
 * allocations under a guard.
 */
#include "plugin/KwUniClient.h"

#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KwUniClient> makeClient()
{
    return std::make_unique<KwUniClient>(silentHost, 0, 0);
}

// Records every parameter it receives, without allocating.
class SpyEffect : public KwEffect
{
  public:
    struct Call
    {
        int index;
        float value;
    };
    explicit SpyEffect(KwSystemInfo* info) : KwEffect(1, 8, info, nullptr) {}
    void setParameter(int index, float value) override
    {
        // Calls past the 16th are only counted, so count still shows any extra calls while the
        // array stays in bounds.
        if (count < kMaxCalls)
            calls[count] = Call{index, value};
        ++count;
    }
    static constexpr int kMaxCalls = 16;
    Call calls[kMaxCalls] = {};
    int count = 0;
};

// Puts a spy in place of a lane's effect (or its tape-stop alternative) and gives the original back afterwards.
class EffectSpy
{
  public:
    // slot is a reference to the lane's effect or altEffect pointer itself. The spy pointer is
    // taken before made is moved, then the original goes to saved and the spy takes the slot.
    EffectSpy(KwUniClient& c, int lane, bool alternative = false)
        : slot(alternative ? c.lanes()[lane].altEffect : c.lanes()[lane].effect)
    {
        auto made = std::make_unique<SpyEffect>(&c.systemInfo());
        spy = made.get();
        saved = std::move(slot);
        slot = std::move(made);
    }
    // Moving saved back destroys the spy, so spy must not be used after this. Copies are deleted
    // because two copies would each restore into the same slot.
    ~EffectSpy() { slot = std::move(saved); }
    EffectSpy(const EffectSpy&) = delete;
    EffectSpy& operator=(const EffectSpy&) = delete;
    SpyEffect* operator->() const { return spy; }

  private:
    std::unique_ptr<KwEffect>& slot;
    std::unique_ptr<KwEffect> saved;
    SpyEffect* spy = nullptr;
};

// One control tick of the Stutter and Filter lane engines, which map their knobs as they run.
void runStutterAndFilter(KwUniClient& c)
{
    // Both engines are run with zero inputs, since only the timing values they derive from the
    // knobs are read afterwards.
    c.runStutterLane(c.lanes()[kLaneStutter], 0.0f, 0.0f, c.systemInfo().ticksPerMs);
    c.runFilterLane(c.lanes()[kLaneFilter], 0.0f, 0.0f, c.systemInfo().ticksPerMs);
}

// Sub-steps per control tick for a number of Stutter repeats per beat.
float repeatsPerTick(const KwUniClient& c, float repeats)
{
    // Samples per repeat is samplesPerBeat / repeats; sampleRate divided by that gives repeats per
    // second, and secondsPerTick turns this into steps per tick. At 44100 Hz and 120 beats per
    // minute a beat is 22050 samples, so 6 repeats are 3675 samples each, which is 12 a second.
    return c.transport().secondsPerTick() * (c.systemInfo().sampleRate / (c.systemInfo().samplesPerBeat / repeats));
}

const KnobDerived& derivedOf(const KwUniClient& c, int index)
{
    const int lane = laneOfKnob(index);
    return c.lanes()[lane].derived[index - kLaneDefs[lane].firstKnob];
}

float knobValue(const KwUniClient& c, int index)
{
    const int lane = laneOfKnob(index);
    return c.lanes()[lane].knobs[index - kLaneDefs[lane].firstKnob].value.load();
}

// index is the client knob index, parameter the effect parameter it must set, and sent the mapped
// value.
struct SendCase
{
    int index;
    float v;
    int parameter;
    float sent;
};

// One effect call per knob, with the mapped value.
const SendCase kSends[] = {
    // X-Loop, Loop, ScratchLoop
    {2, 1.0f, 0, 0.6f},
    {2, 0.0f, 0, 0.0f},
    {3, 0.3f, 1, 0.3f},
    {4, 0.3f, 2, 0.3f},
    {5, 0.3f, 3, 0.3f},
    {7, 0.3f, 0, 0.3f},
    {8, 0.3f, 2, 0.3f},
    {9, 0.3f, 1, 0.3f},
    {10, 0.3f, 3, 0.3f},
    {12, 0.3f, 0, 0.3f},
    {13, 0.3f, 1, 0.3f},
    {14, 0.3f, 2, 0.3f},
    {15, 0.3f, 3, 0.3f},
    {16, 0.3f, 4, 0.3f},
    // Reverse: 0.001 steps, 1.0 giving 999 of them
    {18, 0.0125f, 0, 0.012f},
    {18, 1.0f, 0, 0.999f},
    {18, 0.5f, 0, 0.499f},
    {19, 0.0f, 1, 0.081f},
    {19, 1.0f, 1, 0.981f},
    {20, 0.3f, 2, 0.3f},
    // Stretch (snap off)
    {22, 0.3f, 0, 0.3f},
    {23, 0.3f, 1, 0.3f},
    {24, 0.3f, 2, 0.3f},
    // Tonal-Delay
    {30, 0.0f, 0, 0.194f},
    {30, 1.0f, 0, 0.759f},
    {31, 0.0f, 1, 0.5743492f},
    {31, 1.0f, 1, 1.0f},
    {32, 0.3f, 2, 0.3f},
    {33, 0.3f, 3, 0.3f},
    // Crush: the effect gets the unclamped reduce value
    {40, 1.0f, 0, 0.75f},
    {41, 0.05f, 1, 0.05f},
    {42, 0.123456f, 2, 0.12345f},
    // Filter
    {45, 0.3f, 1, 0.3f},
    // Phaser
    {50, 0.3f, 0, 0.3f},
    {51, 0.5f, 3, 0.5f},
    {52, 0.3f, 2, 0.3f},
    {53, 0.3f, 1, 0.3f},
    {54, 0.3f, 4, 0.3f},
    // Chorus
    {56, 1.0f, 0, 0.6f},
    {57, 1.0f, 1, 0.5f},
    {58, 0.3f, 2, 0.3f},
    {59, 0.3f, 3, 0.3f},
    // Delay: the complement of 28 left-time positions
    {61, 0.0f, 0, 1.0f},
    {61, 0.5f, 0, 0.518519f},
    {61, 0.04f, 0, 0.962963f},
    {61, 0.037037f, 0, 0.962963f},
    {61, 0.0370369f, 0, 1.0f},
    {62, 0.3f, 2, 0.3f},
    {63, 0.3f, 1, 0.3f},
    {64, 0.3f, 3, 0.3f},
    // Reverb: damping as its complement
    {67, 0.3f, 0, 0.3f},
    {68, 0.2f, 2, 0.8f},
    {69, 0.3f, 3, 0.3f},
    {70, 0.3f, 4, 0.3f},
};

// Knobs that reach no effect at once: mixes, levels, Stutter, and the Filter's cutoff and modulation.
const int kNoCall[] = {6, 11, 17, 21, 25, 29, 34, 35, 36, 37, 38, 39, 43, 44, 46, 47, 48, 49, 55, 60, 65, 66, 71, 72};

// field is a pointer to member that picks which KnobDerived value a case reads.
struct DerivedCase
{
    int index;
    float v;
    KwShared<float> KnobDerived::*field;
    float expected;
};

const DerivedCase kDerived[] = {
    {2, 1.0f, &KnobDerived::displayIndex, 9.5f},
    {2, 0.0f, &KnobDerived::displayIndex, 0.5f},
    {7, 1.0f, &KnobDerived::displayIndex, 15.5f},
    {10, 0.995f, &KnobDerived::display, 0.0f},
    {10, 0.5f, &KnobDerived::display, 795.0f},
    {10, 0.99f, &KnobDerived::display, 1530.0f},
    {12, 0.2f, &KnobDerived::displayIndex, 3.5f},
    {18, 1.0f, &KnobDerived::quantised, 0.999f},
    {18, 1.0f, &KnobDerived::displayIndex, 15.485f},
    {20, 0.5f, &KnobDerived::display, 795.0f},
    {22, 0.3f, &KnobDerived::quantised, 0.25f},
    {22, 0.1f, &KnobDerived::quantised, 0.0f},
    {22, 0.5f, &KnobDerived::quantised, 0.5f},
    {22, 1.0f, &KnobDerived::quantised, 1.0f},
    {26, 1.0f, &KnobDerived::scaled, 0.75f},
    {30, 0.0f, &KnobDerived::normalised, 0.0f},
    {30, 1.0f, &KnobDerived::normalised, 1.0f},
    {31, 1.0f, &KnobDerived::normalised, 1.0f},
    {31, 0.4f, &KnobDerived::normalised, 0.4f},
    {34, 0.0f, &KnobDerived::scaled, 0.125f},
    {34, 0.0f, &KnobDerived::display, -18.0618f},
    {34, 1.0f, &KnobDerived::display, 0.0f},
    {41, 0.05f, &KnobDerived::display, 44100.0f / 8.0f},
    {41, 0.3f, &KnobDerived::display, 44100.0f / 4.0f},
    {41, 1.0f, &KnobDerived::display, 44100.0f},
    {42, 0.123456f, &KnobDerived::quantised, 0.12345f},
    {46, 0.5f, &KnobDerived::scaled, 0.0f},
    {46, 0.0f, &KnobDerived::scaled, -2.0f},
    {46, 1.0f, &KnobDerived::scaled, 2.0f},
    {46, 0.25f, &KnobDerived::display, 0.25f},
    {46, 0.25f, &KnobDerived::normalised, 0.25f},
    {51, 0.5f, &KnobDerived::display, 4.0f},
    {56, 1.0f, &KnobDerived::scaled, 0.6f},
    {61, 0.04f, &KnobDerived::quantised, 0.037037f},
    {61, 0.0370369f, &KnobDerived::quantised, 0.0f},
    {61, 1.0f, &KnobDerived::quantised, 0.999999f},
    {61, 0.5f, &KnobDerived::displayIndex, 15.0f * 13.0f * 0.037037f + 0.5f},
};
} // namespace

TEST(LaneKnobs, EveryKnobSendsItsMappedValueOnce)
{
    auto c = makeClient();
    c->laneSwitches().stretchSnapSwitch.set(0.0f, 0.0f, 0); // on by default
    for (const SendCase& s : kSends)
    {
        SCOPED_TRACE(testing::Message() << "index " << s.index << " value " << s.v);
        // A fresh spy per case starts count at 0 and is removed at the end of the loop body, so
        // cases cannot see each other's calls.
        EffectSpy spy(*c, laneOfKnob(s.index));
        c->setParameter(s.index, s.v);
        ASSERT_EQ(spy->count, 1);
        EXPECT_EQ(spy->calls[0].index, s.parameter);
        EXPECT_NEAR(spy->calls[0].value, s.sent, 2e-6f);
        // The knob keeps the raw input even where the effect gets a mapped value, such as 1.0
        // stored for Reverse size while 0.999 is sent.
        EXPECT_EQ(knobValue(*c, s.index), s.v);
    }
    for (int index : kNoCall)
    {
        SCOPED_TRACE(testing::Message() << "index " << index);
        EffectSpy spy(*c, laneOfKnob(index));
        c->setParameter(index, 0.7f);
        EXPECT_EQ(spy->count, 0);
        EXPECT_EQ(knobValue(*c, index), 0.7f);
    }
}

// At 1.0 the quantised left time is 0.999999 rather than exactly 1, so the complement sent is a
// tiny positive remainder, not 0.
TEST(LaneKnobs, DelayLeftAtOneSendsTheSmallRemainderOfTwentySevenSteps)
{
    auto c = makeClient();
    EffectSpy spy(*c, kLaneDelay);
    c->setParameter(kParamDelayLeft, 1.0f);
    ASSERT_EQ(spy->count, 1);
    EXPECT_GT(spy->calls[0].value, 0.0f);
    EXPECT_LT(spy->calls[0].value, 2e-6f);
}

TEST(LaneKnobs, DerivedFieldsFollowTheirFormulas)
{
    auto c = makeClient();
    for (const DerivedCase& d : kDerived)
    {
        SCOPED_TRACE(testing::Message() << "index " << d.index << " value " << d.v);
        // The tolerance is relative above magnitude 1, so display values in the thousands are held
        // to the same relative accuracy.
        c->setParameter(d.index, d.v);
        EXPECT_NEAR((derivedOf(*c, d.index).*d.field).load(), d.expected,
                    1e-4f * std::max(1.0f, std::fabs(d.expected)));
    }
}

TEST(LaneKnobs, StretchSpeedFollowsTheSnapSwitch)
{
    auto c = makeClient();
    EffectSpy spy(*c, kLaneStretch);
    c->laneSwitches().stretchSnapSwitch.set(1.0f, 1.0f, 1);
    c->setParameter(kParamStretchSpeed, 0.3f);
    c->laneSwitches().stretchSnapSwitch.set(0.0f, 0.0f, 0);
    c->setParameter(kParamStretchSpeed, 0.3f);
    ASSERT_EQ(spy->count, 2);
    EXPECT_EQ(spy->calls[0].value, 0.25f); // 0.1 + 2.4 truncated to 2 eighths
    EXPECT_EQ(spy->calls[1].value, 0.3f);
    EXPECT_EQ(derivedOf(*c, 22).scaled.load(), 0.3f);
}

// In both vinyl modes the vinyl effect gets speed, size and slope as parameters 0, 1 and 2. The
// tape-stop alternative gets only speed and slope, as its parameters 0 and 1. Speed 1.0 is sent as
// 0.75 and size 1.0 as 0.5.
TEST(LaneKnobs, VinylKnobsReachBothStopEffectsInEveryMode)
{
    auto c = makeClient();
    for (int32_t mode : {0, 1})
    {
        // Both the switch state and its stored value are set, so the mode reads the same wherever
        // either one is used.
        c->laneSwitches().vinylModeSwitch.state = mode;
        c->laneSwitches().vinylModeSwitch.stateValue.store(static_cast<float>(mode));
        EffectSpy vinyl(*c, kLaneVinyl);
        EffectSpy tape(*c, kLaneVinyl, true);
        c->setParameter(kParamVinylSpeed, 1.0f);
        c->setParameter(kParamVinylSize, 1.0f);
        c->setParameter(kParamVinylSlope, 0.4f);
        ASSERT_EQ(vinyl->count, 3);
        EXPECT_EQ(vinyl->calls[0].index, 0);
        EXPECT_EQ(vinyl->calls[0].value, 0.75f);
        EXPECT_EQ(vinyl->calls[1].index, 1);
        EXPECT_EQ(vinyl->calls[1].value, 0.5f);
        EXPECT_EQ(vinyl->calls[2].index, 2);
        EXPECT_EQ(vinyl->calls[2].value, 0.4f);
        ASSERT_EQ(tape->count, 2);
        EXPECT_EQ(tape->calls[0].index, 0);
        EXPECT_EQ(tape->calls[0].value, 0.75f);
        EXPECT_EQ(tape->calls[1].index, 1);
        EXPECT_EQ(tape->calls[1].value, 0.4f);
    }
}

TEST(LaneKnobs, StutterRepeatsAndEnvelope)
{
    auto c = makeClient();
    struct Case
    {
        float v;
        float repeats;
        float normalised;
    };
    // Tempo maps to division 6 × v + 1, truncated, and normalised is (division − 1) / 6. For
    // example 0.99 gives 6.94, so division 6, normalised 5/6 and 12 repeats. The cases tie
    // division 1 to 2 repeats, 4 to 6, 6 to 12 and 7 to 16.
    for (const Case& s : {Case{0.0f, 2, 0.0f}, Case{0.5f, 6, 0.5f}, Case{0.99f, 12, 5.0f / 6.0f}, Case{1.0f, 16, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "tempo " << s.v);
        c->setParameter(kParamStutterTempo, s.v);
        EXPECT_FLOAT_EQ(derivedOf(*c, 36).normalised.load(), s.normalised);
        runStutterAndFilter(*c);
        // The steps per tick only change once the engine runs, so runStutterAndFilter must come
        // between setParameter and this check.
        EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, repeatsPerTick(*c, s.repeats));
    }
    // 120 beats per minute at 44100 Hz: 6 repeats a beat are 12 a second.
    c->setParameter(kParamStutterTempo, 0.5f);
    runStutterAndFilter(*c);
    EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, c->transport().secondsPerTick() * 12.0f);

    c->setParameter(kParamStutterAttackKnob, 1.0f);
    EXPECT_EQ(derivedOf(*c, 37).normalised.load(), 1.0f);
    c->setParameter(kParamStutterDecay, 0.0f);
    EXPECT_EQ(derivedOf(*c, 38).normalised.load(), 0.0f);
    c->setParameter(kParamStutterDecay, 1.0f);
    EXPECT_EQ(derivedOf(*c, 38).normalised.load(), 1.0f);
}

TEST(LaneKnobs, FilterAttackSetsTheFollowerCurve)
{
    auto c = makeClient();
    struct Case
    {
        float v;
        double frequency;
    };
    // 1.0 is the curve's slowest point, 0 its fastest; 0.9 lands between two points (position 6.28).
    for (const Case& s : {Case{1.0f, 0.6}, Case{0.0f, 256.0}, Case{0.5f, 32.0}, Case{0.9f, 0.828}})
    {
        SCOPED_TRACE(testing::Message() << "attack " << s.v);
        c->setParameter(kParamFilterAttackKnob, s.v);
        runStutterAndFilter(*c);
        // w is the follower frequency as an angle per sample, frequency × π / sampleRate, which
        // feeds the polynomial the gain is compared against.
        const double w = s.frequency * 3.14159 / c->systemInfo().sampleRate;
        const double g = 1.333333 * std::pow(w, 5) + 0.333333 * std::pow(w, 3) + w;
        EXPECT_NEAR(internals(c).laneEngine.followerGain, g, 1e-4 * g);
        // The input gain 1 / (1 + g) and feedback g − 1 are both checked against the engine's own
        // gain, so these two hold even if the gain is off.
        EXPECT_FLOAT_EQ(internals(c).laneEngine.followerInputGain,
                        1.0f / (1.0f + internals(c).laneEngine.followerGain));
        EXPECT_FLOAT_EQ(internals(c).laneEngine.followerFeedback, internals(c).laneEngine.followerGain - 1.0f);
    }
}

TEST(LaneKnobs, FilterDecayPicksItsBeatLength)
{
    auto c = makeClient();
    struct Case
    {
        float v;
        float beats;
    };
    // Decay 0 is about 1/192 of a beat, 0.5 an eighth and 1.0 four beats.
    for (const Case& s : {Case{1.0f, 4.0f}, Case{0.0f, 0.005208f}, Case{0.5f, 0.125f}})
    {
        SCOPED_TRACE(testing::Message() << "decay " << s.v);
        c->setParameter(kParamFilterDecay, s.v);
        runStutterAndFilter(*c);
        // The peak falls to zero over the decay length: one step per sample of it.
        EXPECT_NEAR(internals(c).laneEngine.followerDecay * s.beats * c->systemInfo().samplesPerBeat, 1.0f, 1e-4f);
    }
}

TEST(LaneKnobs, TempoChangeReDerivesStutterAndFilterTiming)
{
    auto c = makeClient();
    c->setParameter(kParamStutterTempo, 0.5f); // 6 repeats a beat
    c->setParameter(kParamFilterDecay, 0.5f);  // an eighth of a beat
    // The test calls deriveStepTiming after setTempo and before running the engines. At 60 beats
    // per minute a beat is 44100 samples, so 6 repeats are 6 a second and an eighth of a beat is
    // 5512.5 samples.
    c->systemInfo().setTempo(60.0);
    c->deriveStepTiming();
    runStutterAndFilter(*c);
    EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, c->transport().secondsPerTick() * 6.0f);
    EXPECT_NEAR(internals(c).laneEngine.followerDecay * 0.125f * 44100.0f, 1.0f, 1e-4f);
}

// Values outside 0..1 must never index the Stutter division or Filter tables; every in-range result stays.
TEST(LaneKnobs, OutOfRangeValuesAreHeldToTheTables)
{
    auto c = makeClient();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Stutter
    {
        float v;
        float division;
        float repeats;
    };
    // Values above 1, including infinity, are held to division 7 and 16 repeats. Negatives,
    // −infinity and NaN are held to division 0 and one repeat, so normalised reads −1/6.
    for (const Stutter& s : {Stutter{2.0f, 7, 16}, Stutter{1e30f, 7, 16}, Stutter{inf, 7, 16}, Stutter{-0.1f, 0, 1},
                             Stutter{-5.0f, 0, 1}, Stutter{-inf, 0, 1}, Stutter{nan, 0, 1}})
    {
        SCOPED_TRACE(testing::Message() << "tempo " << s.v);
        c->setParameter(kParamStutterTempo, s.v);
        EXPECT_EQ(derivedOf(*c, 36).normalised.load(), (s.division - 1.0f) / 6.0f);
        runStutterAndFilter(*c);
        EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, repeatsPerTick(*c, s.repeats));
    }
    struct Decay
    {
        float v;
        float beats;
    };
    // Unlike the Stutter tempo, a NaN decay lands on the four-beat end of the table.
    for (const Decay& s :
         {Decay{2.0f, 4.0f}, Decay{inf, 4.0f}, Decay{nan, 4.0f}, Decay{-1.0f, 0.005208f}, Decay{-inf, 0.005208f}})
    {
        SCOPED_TRACE(testing::Message() << "decay " << s.v);
        c->setParameter(kParamFilterDecay, s.v);
        runStutterAndFilter(*c);
        EXPECT_NEAR(internals(c).laneEngine.followerDecay * s.beats * c->systemInfo().samplesPerBeat, 1.0f, 1e-4f);
    }
    // Beyond 0..1 the follower position leaves the curve; the frequency is held to 0 (and NaN with it).
    for (float v : {2.0f, -2.0f, 1e30f, inf, nan})
    {
        SCOPED_TRACE(testing::Message() << "attack " << v);
        c->setParameter(kParamFilterAttackKnob, v);
        runStutterAndFilter(*c);
        // A frequency held to 0 gives a gain of 0, so the input gain is 1 / (1 + 0) = 1 and the
        // feedback 0 − 1 = −1.
        EXPECT_EQ(internals(c).laneEngine.followerGain, 0.0f);
        EXPECT_EQ(internals(c).laneEngine.followerInputGain, 1.0f);
        EXPECT_EQ(internals(c).laneEngine.followerFeedback, -1.0f);
    }
    // Quantised knobs take a NaN as 0 instead of converting it.
    c->setParameter(kParamReversSize, nan);
    EXPECT_EQ(derivedOf(*c, 18).quantised.load(), 0.0f);
    c->setParameter(kParamDelayLeft, nan);
    EXPECT_EQ(derivedOf(*c, 61).quantised.load(), 0.0f);
}

// Every knob from 2 to 72 gets each value, including infinities, NaN and the smallest denormal,
// while every table side selects a real option. This way the table refresh paths run under the
// allocation guard as well.
TEST(LaneKnobs, HostileValuesOnEveryKnobAllocateNothing)
{
    auto c = makeClient();
    const float values[] = {0.0f,
                            0.5f,
                            1.0f,
                            -1.0f,
                            1.5f,
                            -1e30f,
                            1e30f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min()};
    // Side 0 takes option 2 and side 1 option 1, so each lane refresh reads two different knobs.
    for (auto& tables : c->knobTables())
    {
        tables.side[0].targetSelect.store(2.0f);
        tables.side[1].targetSelect.store(1.0f);
    }
    std::size_t allocations = 0;
    {
        KwAllocationGuard guard;
        for (float v : values)
            for (int index = 2; index <= 72; ++index)
                c->setParameter(index, v);
        c->deriveStepTiming();
        // Direct calls outside the knob range are ignored.
        for (int32_t index : {INT32_MIN, -1, 0, 1, 73, 100000})
            c->applyLaneKnob(index, 0.5f);
        allocations = guard.count();
    }
    EXPECT_EQ(allocations, 0u);
}

// Construction and every sample-rate change re-apply the stored knobs, so the derived fields follow the rate.
TEST(LaneKnobs, PreparationReDerivesFromTheStoredKnobs)
{
    // The client has run its knob setup by the time makeClient returns, so the checks below read
    // values derived from the stored knob values alone.
    auto c = makeClient();
    // Stored "StutterTempo" 0.666667: 6 x v + 1 just above 5, eight repeats a beat.
    runStutterAndFilter(*c);
    EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, repeatsPerTick(*c, 8.0f));
    // Stored "FilterDecay" 0.6448: entry 9 (a third of a beat).
    EXPECT_NEAR(internals(c).laneEngine.followerDecay * 0.333333f * c->systemInfo().samplesPerBeat, 1.0f, 1e-4f);
    // The X-Loop lane's table A starts on option 5, the pitch-change knob (0.5).
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[0].targetValue, 0.5f);
    EXPECT_FLOAT_EQ(derivedOf(*c, 22).scaled.load(), 0.5f); // "StretchSpeed" 0.5148 with the snap on

    // The same stored knobs are derived again at 48000 Hz; engines still have to run before their
    // timing is read.
    c->setSampleRate(48000.0f);
    runStutterAndFilter(*c);
    // Eight repeats a beat of 24000 samples are 16 a second; a third of a beat is 8000 samples.
    EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, c->transport().secondsPerTick() * 16.0f);
    EXPECT_NEAR(internals(c).laneEngine.followerDecay * 8000.0f, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(derivedOf(*c, 41).display.load(), 0.5f * 48000.0f); // "CrushReduce" 0.5 shows half the rate
}

} // namespace KW_TEST_FILE_ID
