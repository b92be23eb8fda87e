#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A client at 44100 Hz whose lanes are driven tick by tick: the test sets the step and the transport factor.
std::unique_ptr<KwUniClient> makeClient()
{
    hostStopped();
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->transport().setTransportRun(1.0f);
    return c;
}

std::vector<float> levelsOver(KwUniClient& c, int lane, int ticks)
{
    std::vector<float> levels;
    for (int t = 0; t < ticks; ++t)
    {
        c.runLanes();
        levels.push_back(c.lanes()[lane].level);
    }
    return levels;
}
} // namespace

TEST(LaneEngine, EnvelopeOpensHoldsAndReleasesOnZoneBoundaries)
{
    auto c = makeClient();
    KwLane& lane = c->lanes()[kLaneCrush];
    lane.attackMs.store(5.0f);
    lane.releaseMs.store(5.0f);
    addZone(*c, kLaneCrush, 4, 7);

    c->transport().setCurrentStep(2.0f);
    EXPECT_EQ(levelsOver(*c, kLaneCrush, 2), (std::vector<float>{0.0f, 0.0f}));
    // limitA = 5 x 44100 / 64 / 1000 = 3.445: 0.29, 0.58, 0.87, then full in the fourth tick after the change.
    c->transport().setCurrentStep(4.0f);
    const std::vector<float> attack = levelsOver(*c, kLaneCrush, 6);
    EXPECT_EQ(attack[0], 0.0f);
    EXPECT_NEAR(attack[1], 0.29f, 0.005f);
    EXPECT_NEAR(attack[2], 0.58f, 0.005f);
    EXPECT_NEAR(attack[3], 0.87f, 0.005f);
    EXPECT_EQ(attack[4], 1.0f);
    EXPECT_EQ(lane.state, kEnvelopeFull);
    // Moving inside the zone holds.
    c->transport().setCurrentStep(7.9f);
    EXPECT_EQ(levelsOver(*c, kLaneCrush, 3), (std::vector<float>(3, 1.0f)));
    // Leaving it releases: four ticks from full to 0.
    c->transport().setCurrentStep(8.0f);
    const std::vector<float> release = levelsOver(*c, kLaneCrush, 6);
    EXPECT_EQ(release[0], 1.0f);
    EXPECT_GT(release[3], 0.0f);
    EXPECT_EQ(release[4], 0.0f);
    EXPECT_EQ(lane.state, kEnvelopeClosed);

    // The transport gate closes every lane; steps outside the zone tables read "no zone".
    c->transport().setCurrentStep(5.0f);
    levelsOver(*c, kLaneCrush, 8);
    EXPECT_EQ(lane.level, 1.0f);
    c->transport().setTransportRun(0.0f);
    levelsOver(*c, kLaneCrush, 8);
    EXPECT_EQ(lane.level, 0.0f);
    c->transport().setTransportRun(1.0f);
    for (float step : {-3.0f, 128.0f, 1.0e9f, NAN})
    {
        c->transport().setCurrentStep(step);
        c->runLanes();
        EXPECT_EQ(lane.lastStepValue, 0.0f) << step;
    }
}

TEST(LaneEngine, AdjacentZonesRetriggerAndLatchingLanesHoldTheirGate)
{
    auto c = makeClient();
    ProbeSwap swap(*c, kLaneLoop);
    KwLane& lane = c->lanes()[kLaneLoop];
    lane.attackMs.store(0.0f);
    lane.releaseMs.store(5.0f);
    addZone(*c, kLaneLoop, 0, 1);
    addZone(*c, kLaneLoop, 2, 3);

    c->transport().setCurrentStep(0.0f);
    c->runLanes();
    EXPECT_EQ(swap.probe->last[4], 2.0f); // the toggle flipped from 1 to 2 at the first zone
    EXPECT_EQ(lane.level, 1.0f);
    c->transport().setCurrentStep(2.0f);
    c->runLanes();
    EXPECT_EQ(swap.probe->last[4], 1.0f); // a new zone: a new gate value, a new capture
    EXPECT_EQ(swap.probe->mix, lane.knobs[kLaneDefs[kLaneLoop].mixIndex - 7].value.load());

    // Switching the lane off during a step: the effect keeps the old gate until the tick after the level is 0.
    lane.laneSwitch.store(0.0f);
    std::vector<float> sent;
    std::vector<float> levels;
    for (int t = 0; t < 6; ++t)
    {
        c->runLanes();
        sent.push_back(swap.probe->last[4]);
        levels.push_back(lane.level);
    }
    EXPECT_EQ(levels[0], 1.0f); // the tick of the change starts the release
    EXPECT_GT(levels[3], 0.0f);
    EXPECT_EQ(levels[4], 0.0f);
    EXPECT_EQ(sent[4], 1.0f); // the level reached 0 in this tick
    EXPECT_EQ(sent[5], 0.0f);
    EXPECT_EQ(swap.probe->updates, 8);
}

TEST(LaneEngine, EffectCallsPerLane)
{
    auto c = makeClient();
    // Vinyl in tape-stop mode drives the tape stop with parameter 2 and leaves the vinyl stop alone.
    {
        ProbeSwap vinyl(*c, kLaneVinyl);
        ProbeSwap tape(*c, kLaneVinyl, true);
        c->laneSwitches().vinylModeSwitch.state = 1;
        c->runLanes();
        EXPECT_TRUE(vinyl.probe->parameters.empty());
        EXPECT_EQ(vinyl.probe->updates, 0);
        ASSERT_EQ(tape.probe->parameters.size(), 1u);
        EXPECT_EQ(tape.probe->parameters[0].first, 2);
        EXPECT_EQ(tape.probe->updates, 1);
        c->laneSwitches().vinylModeSwitch.state = 0;
    }
    // Closed lanes: dry levels of 1.0; the Chorus gets no update; Crush and Phaser only update and mix.
    ProbeSwap tonal(*c, kLaneTonalDelay);
    ProbeSwap delay(*c, kLaneDelay);
    ProbeSwap reverb(*c, kLaneReverb);
    ProbeSwap chorus(*c, kLaneChorus);
    ProbeSwap crush(*c, kLaneCrush);
    c->runLanes();
    EXPECT_EQ(tonal.probe->last[4], 1.0f);
    EXPECT_EQ(delay.probe->last[4], 1.0f);
    EXPECT_EQ(reverb.probe->last[5], 1.0f);
    EXPECT_EQ(chorus.probe->updates, 0);
    EXPECT_EQ(chorus.probe->mixes, 1);
    EXPECT_TRUE(crush.probe->parameters.empty());
    EXPECT_EQ(crush.probe->updates, 1);
    EXPECT_EQ(crush.probe->mix, 0.0f);
    // Fully open: the dry levels reach the knobs.
    c->setParameter(kParamTonalLevel, 0.0f); // TonalLevel: 0.125
    c->setParameter(kParamDelayDryLev, 0.25f);
    c->setParameter(kParamReverbDryLevel, 0.75f);
    for (int lane : {kLaneTonalDelay, kLaneDelay, kLaneReverb})
    {
        c->lanes()[lane].attackMs.store(0.0f);
        addZone(*c, lane, 0, 3);
    }
    c->transport().setCurrentStep(1.0f);
    c->runLanes();
    EXPECT_EQ(tonal.probe->last[4], 0.125f);
    EXPECT_EQ(delay.probe->last[4], 0.25f);
    EXPECT_EQ(reverb.probe->last[5], 0.75f);
}

TEST(LaneEngine, StutterSubClockAndGains)
{
    auto c = makeClient();
    ProbeSwap swap(*c, kLaneStutter);
    KwLane& lane = c->lanes()[kLaneStutter];
    // Mix 0 or a closed lane: both gains at unity (0.25).
    c->setParameter(kParamStutterMix, 0.0f);
    c->runLanes();
    EXPECT_EQ(swap.probe->last[0], 0.25f);
    EXPECT_EQ(swap.probe->last[1], 0.25f);

    // Open lane, full mix, pan table centred (a = 0.5 gives 1 on both sides), level table full.
    c->setParameter(kParamStutterMix, 1.0f);
    c->setParameter(kParamStutterTempo, 0.5f);      // 6 repeats per beat
    c->setParameter(kParamStutterAttackKnob, 0.0f); // no attack
    c->setParameter(kParamStutterDecay, 1.0f);      // 480 ms decay
    for (uint64_t k = 0; k < 8; ++k)
    {
        lane.eventTables[0]->setValueAt(k, 0, 0.5f);
        lane.eventTables[1]->setValueAt(k, 0, 1.0f);
    }
    lane.attackMs.store(0.0f);
    addZone(*c, kLaneStutter, 0, 7);
    c->transport().setCurrentStep(0.0f);
    c->runLanes();
    // 6 repeats per beat at 120 bpm, 44100 Hz, 64-frame ticks.
    EXPECT_FLOAT_EQ(internals(c).laneEngine.stutterStepsPerTick, 6.0f * 2.0f * 64.0f / 44100.0f);
    EXPECT_EQ(internals(c).laneEngine.stutterCounter, 0.0f); // the new gate restarted the sub-clock
    EXPECT_EQ(swap.probe->last[0], 0.25f);
    EXPECT_EQ(swap.probe->last[1], 0.25f);
    // The repeat envelope decays between sub-steps and restarts at each one.
    int restarts = 0;
    float previousLeft = swap.probe->last[0];
    for (int t = 0; t < 200; ++t)
    {
        c->runLanes();
        EXPECT_LE(swap.probe->last[0], 0.25f);
        EXPECT_EQ(swap.probe->last[0], swap.probe->last[1]);
        restarts += swap.probe->last[0] > previousLeft;
        previousLeft = swap.probe->last[0];
    }
    // 200 ticks = 200 x 64 / 44100 s at 12 repeats per second.
    EXPECT_NEAR(restarts, 200.0 * 64.0 / 44100.0 * 12.0, 1.5);
}

TEST(LaneEngine, FilterEnvelopeAndFollowerModulateTheCutoff)
{
    auto c = makeClient();
    ProbeSwap swap(*c, kLaneFilter);
    KwLane& lane = c->lanes()[kLaneFilter];
    lane.attackMs.store(0.0f);
    c->setParameter(kParamFilterCutoff, 0.3f);     // cutoff
    c->setParameter(kParamFilterPeak, 0.5f);       // depth 0: the cutoff stays put
    c->setParameter(kParamFilterAttackKnob, 0.0f); // attack 0 ms
    c->setParameter(kParamFilterDecay, 0.1f);      // decay 10 ms
    addZone(*c, kLaneFilter, 0, 3);
    c->transport().setCurrentStep(0.0f);
    for (int t = 0; t < 4; ++t)
    {
        c->runLanes();
        EXPECT_EQ(swap.probe->last[0], 0.3f);
    }

    // Depth +2: the attack/decay envelope lifts the cutoff to 1 and lets it fall back over the decay.
    c->setParameter(kParamFilterPeak, 1.0f);
    c->transport().setCurrentStep(5.0f);
    c->runLanes(); // gate closed: the envelope releases
    c->runLanes();
    c->transport().setCurrentStep(0.0f);
    std::vector<float> cutoffs;
    for (int t = 0; t < 12; ++t)
    {
        c->runLanes();
        cutoffs.push_back(internals(c).laneEngine.filterCutoffSent);
    }
    EXPECT_EQ(cutoffs[0], 1.0f);
    // 10 ms decay = 6.89 ticks: the level falls linearly and reaches 0 after seven ticks.
    EXPECT_EQ(cutoffs[8], 0.3f);
    EXPECT_EQ(internals(c).laneEngine.filterEnvelope.state, kEnvelopeFull);

    // Follower mode: the cutoff follows the input level.
    c->laneSwitches().envModeSwitch.set(1.0f, 1.0f, 1);
    c->setParameter(kParamFilterAttackKnob, 0.5f);
    c->runLanes();
    for (int i = 0; i < 4000; ++i)
        c->followInputFrame(0.2f, -0.5f);
    EXPECT_NEAR(internals(c).laneEngine.followerOutput, 0.2f, 0.02f);
    c->runLanes();
    EXPECT_NEAR(internals(c).laneEngine.filterCutoffSent, 0.3f + 2.0f * internals(c).laneEngine.followerOutput, 1e-6f);
    // Silence: the held peak falls to 0 within one synced length.
    for (int i = 0; i < 44100; ++i)
        c->followInputFrame(0.0f, 0.0f);
    EXPECT_NEAR(internals(c).laneEngine.followerOutput, 0.0f, 1e-3f);
}

} // namespace KW_TEST_FILE_ID
