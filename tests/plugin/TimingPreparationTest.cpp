/*
 * Checks the re-application that updateTimingCoefficients performs: every parameter is sent again
 * in one fixed order, lane effects are cleared, prepared and activated in chain order, and MIDI,
 * pattern and transport gates are derived from the current inputs. It also checks that
 * setSampleRate limits the rate and recomputes the values that depend on it, and that running the
 * update twice gives the same result. The recording client logs each parameter call with its
 * nesting depth. ProbeEffect and ProbedLanes swap logging probes into the lanes for the length of
 * one scope and put the real effects back when it ends.
 */
#include "tests/plugin/ClientRecorder.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// The re-application, written out as designed: switches, globals, the lanes in chain order, then the tables.
const std::vector<int> kGoldenOrder = {
    // page switches and selectors
    463, 464, 465, 466, 467, 468, 469, 470, 471, 472, 473, 474, 475, 476, 477, 478, 479, 480, 481,
    // swing, rstMidi, loop bar, step length, Bypass, powerlaw, retrigger, masterlevel, PatternKeys
    116, 417, 519, 501, 418, 420, 421, 1, 0,
    // X-Loop, Loop, ScratchLoop, Reverse, Stretch, Vinyl, Tonal-Delay
    2, 3, 4, 5, 520, 102, 6, 144, 143, 7, 9, 8, 10, 513, 103, 11, 132, 131, 12, 13, 14, 15, 16, 517, 104, 17, 140, 139,
    18, 19, 20, 514, 105, 21, 134, 133, 395, 22, 23, 24, 515, 106, 25, 136, 135, 26, 27, 28, 516, 107, 29, 138, 137, 30,
    31, 32, 33, 511, 108, 35, 128, 127, 34,
    // Stutter, Crush, Filter, Phaser, Chorus, Delay, Reverb
    512, 109, 39, 130, 129, 36, 37, 38, 40, 41, 42, 510, 110, 43, 126, 125, 44, 411, 518, 111, 49, 142, 141, 47, 48, 46,
    45, 50, 53, 52, 51, 54, 507, 112, 55, 120, 119, 56, 57, 58, 59, 508, 113, 60, 122, 121, 61, 63, 62, 64, 509, 114,
    66, 124, 123, 65, 67, 68, 69, 70, 506, 115, 72, 118, 117, 71,
    // lane menu, global wet
    462, 101,
    // tables: A list, A smoothing, table button, B list, B smoothing (Vinyl: both smoothings first)
    434, 99, 338, 435, 100, 436, 93, 344, 437, 94, 438, 95, 350, 439, 96, 440, 97, 356, 441, 98, 442, 89, 362, 443, 90,
    444, 85, 368, 445, 86, 446, 87, 375, 447, 88, 500, 448, 75, 381, 449, 76, 450, 81, 387, 451, 82, 452, 77, 393, 453,
    78, 83, 84, 454, 400, 455, 456, 79, 406, 457, 80, 458, 91, 413, 459, 92, 460, 73, 426, 461, 74};

// Inclusive range check. Parameters in this range are lane rows, which the first test expects to
// be re-applied with the value 0.
bool isRow(int index)
{
    return index >= kParamFirstLaneRow && index <= kParamLastLaneRow;
}

// Notes clear, prepare and activate in a shared log; stands in for a lane's effect during a test.
class ProbeEffect : public KwEffect
{
  public:
    ProbeEffect(KwSystemInfo* info, std::string name, std::vector<std::string>* log)
        : KwEffect(1, 8, info, nullptr), name(std::move(name)), log(log)
    {
    }
    void clear() override { log->push_back(name + " clear"); }
    void prepare() override { log->push_back(name + " prepare"); }
    // Returns 1 after logging. The tests read only the order of the log, never this result.
    int activate() override
    {
        log->push_back(name + " activate");
        return 1;
    }

  private:
    std::string name;
    // Not owned. The caller's vector must outlive the probe, as the test's log does by being
    // declared outside the probing block.
    std::vector<std::string>* log;
};

// Puts probes in every lane's effect slots and gives the real effects back at the end.
class ProbedLanes
{
  public:
    // Moves each lane's real effect into saved before installing a probe, so nothing is destroyed.
    // Vinyl's second slot gets its own probe named TapeStop, which makes its steps show up in the
    // log.
    ProbedLanes(KwUniClient& c, std::vector<std::string>* log) : client(c)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            saved[lane] = std::move(c.lanes()[lane].effect);
            c.lanes()[lane].effect = std::make_unique<ProbeEffect>(&c.systemInfo(), kLaneDefs[lane].name, log);
        }
        savedAlt = std::move(c.lanes()[kLaneVinyl].altEffect);
        c.lanes()[kLaneVinyl].altEffect = std::make_unique<ProbeEffect>(&c.systemInfo(), "TapeStop", log);
    }
    // Moving the originals back destroys the probes and leaves the client as it was before the
    // scope. This has to happen before the client itself is destroyed.
    ~ProbedLanes()
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
            client.lanes()[lane].effect = std::move(saved[lane]);
        client.lanes()[kLaneVinyl].altEffect = std::move(savedAlt);
    }

  private:
    KwUniClient& client;
    std::unique_ptr<KwEffect> saved[kLaneCount];
    std::unique_ptr<KwEffect> savedAlt;
};
} // namespace

TEST(TimingPreparation, ReappliesEveryParameterInTheDesignedOrder)
{
    // Both counts must be 230 before the order is compared, so a list and a client that have
    // drifted apart fail here with a clear message.
    ASSERT_EQ(kGoldenOrder.size(), 230u);
    ASSERT_EQ(KwUniClient::reapplicationCount(), 230);
    auto c = makeRecordingClient();
    c->setParameter(kParamSwing, 0.3f);
    c->setParameter(kParamMasterLevel, 0.7f);
    c->setParameter(kParamGlobalWet, 0.6f);
    // Recording starts only after the three setParameter calls, so the log holds nothing but the
    // re-application.
    c->startRecording();
    c->updateTimingCoefficients(0);
    std::vector<int> order;
    for (int i = 0; i < c->count; ++i)
    {
        const KwRecordingClient::Call& call = c->calls[static_cast<std::size_t>(i)];
        // Nested calls, made while a parameter is being applied, are skipped. The collected order
        // therefore lists only the top-level sequence.
        if (call.depth != 0)
            continue;
        order.push_back(call.index);
        if (isRow(call.index))
        {
            EXPECT_EQ(call.value, 0.0f) << call.index;
        }
    }
    EXPECT_EQ(order, kGoldenOrder);
    // Stored values go back in unchanged.
    const std::pair<int, float> stored[] = {{116, 0.3f}, {1, 0.7f}, {101, 0.6f}, {417, 0.5f}};
    // The pairs follow the golden list's labels: 116 is swing, 1 is masterlevel, 101 is global
    // wet, and 417 is rstMidi, which was never set and is expected back as 0.5.
    for (int i = 0; i < c->count; ++i)
    {
        const KwRecordingClient::Call& call = c->calls[static_cast<std::size_t>(i)];
        for (const auto& [index, value] : stored)
        {
            if (call.depth == 0 && call.index == index)
            {
                EXPECT_EQ(call.value, value) << index;
            }
        }
    }
    // The models must still hold the values set before recording, which shows that re-applying
    // them did not change them.
    EXPECT_EQ(c->transport().swingValue().load(), 0.3f);
    EXPECT_EQ(c->globalMix().masterLevelValue.load(), 0.7f);
    EXPECT_EQ(c->globalMix().globalWetValue.load(), 0.6f);
    for (int lane = 0; lane < kLaneCount; ++lane)
        EXPECT_EQ(c->laneSelection().rowWeight(lane), 0.0f);
}

TEST(TimingPreparation, EffectsArePreparedInChainOrder)
{
    auto c = makeRecordingClient();
    std::vector<std::string> log;
    {
        ProbedLanes probes(*c, &log);
        c->updateTimingCoefficients(0);
    }
    std::vector<std::string> expected;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        // Each lane contributes clear, prepare and activate in lane order. Vinyl's TapeStop steps
        // come right after Vinyl's own, before the next lane starts.
        const std::string name = kLaneDefs[lane].name;
        expected.push_back(name + " clear");
        expected.push_back(name + " prepare");
        // The two loopers are not activated.
        if (lane != kLaneXLoop && lane != kLaneLoop)
            expected.push_back(name + " activate");
        if (lane == kLaneVinyl)
            for (const char* step : {"TapeStop clear", "TapeStop prepare", "TapeStop activate"})
                expected.push_back(step);
    }
    EXPECT_EQ(log, expected);
}

TEST(TimingPreparation, RateWindowAndDerivedFields)
{
    auto c = makeRecordingClient();
    struct Case
    {
        float rate;
        float expectedRate;
        int32_t history;
    };
    // Each case pairs an input rate with the rate the client should keep and the step-history
    // length, which equals the kept rate in every case. For example, 196000.5 is cut to 196000 and
    // 11049 is raised to 11050.
    const Case cases[] = {{48000.0f, 48000.0f, 48000}, {96000.0f, 96000.0f, 96000},    {8000.0f, 96000.0f, 96000},
                          {44100.0f, 44100.0f, 44100}, {196000.0f, 196000.0f, 196000}, {196000.5f, 196000.0f, 196000},
                          {11050.0f, 11050.0f, 11050}, {11049.0f, 11050.0f, 11050}};
    for (const Case& k : cases)
    {
        c->setSampleRate(k.rate);
        EXPECT_EQ(c->systemInfo().sampleRate, k.expectedRate) << k.rate;
        EXPECT_EQ(c->transport().stepHistoryLength(), k.history) << k.rate;
        // The write position must stay inside the history after it is resized, including when the
        // history shrinks from one case to the next.
        EXPECT_LT(c->transport().stepHistoryWrite(), c->transport().stepHistoryLength());
        // At 48000 Hz there are 48000 / 64 = 750 ticks per second, so a tick lasts 1/750 s.
        EXPECT_EQ(c->transport().secondsPerTick(), 1.0f / (k.expectedRate / 64.0f));
        EXPECT_EQ(c->transport().swingTickSpan(), 128.0f);
        // At 48000 Hz, 0.001 × 48000 = 48 samples per millisecond, so the factor is 1/48.
        EXPECT_EQ(c->laneScales().filterMsFactor, 1.0f / (0.001f * k.expectedRate));
        EXPECT_EQ(c->laneScales().filterPiFactor, 3.14159f / k.expectedRate);
    }
    c->setSampleRate(48000.0f);
    // At 120 bpm a beat lasts 0.5 s, and 0.5 × 48000 gives 24000 samples.
    EXPECT_EQ(c->systemInfo().samplesPerBeat, 24000.0f); // 120 bpm
    EXPECT_EQ(c->transport().secondsPerTick(), 64.0f / 48000.0f);
    EXPECT_EQ(c->laneScales().stutterDecaySpan, 456.0f);
    EXPECT_EQ(c->laneScales().stutterAttackSpan, 480.0f);
    EXPECT_EQ(c->laneScales().tonalTuneSpan, 0.565f);
    EXPECT_EQ(c->laneScales().tonalFeedSpan, 0.5f);
    EXPECT_EQ(c->laneScales().stutterTempoSpan, 6.0f);
    EXPECT_EQ(c->laneScales().filterPeakSpan, 4.0f);
    // The stored step length is applied again for the new rate.
    EXPECT_EQ(c->transport().samplesPerStep(), 24000.0f / c->transport().stepsPerBeat());
}

TEST(TimingPreparation, MidiGatePatternAndTransport)
{
    auto c = makeRecordingClient();
    // A held velocity together with rstMidi on opens the note gate while the host is stopped.
    c->systemInfo().currentVelocity = 100.0f;
    c->setParameter(kParamRstMidi, 1.0f);
    c->transport().setHostPlaying(0.0f);
    c->updateTimingCoefficients(0);
    EXPECT_EQ(c->midi().noteGate(), 1.0f);
    EXPECT_EQ(c->midi().noteGateOff(), 0.0f);
    EXPECT_EQ(c->transport().transportGate(), 1.0f);
    EXPECT_EQ(c->transport().transportEnable(), 1.0f);
    // transportEnable is 1 here, so transportRun reduces to the retrigger factor.
    EXPECT_EQ(c->transport().transportRun(), c->transport().retriggerFactor());
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), c->transport().stepsPerTick());

    // Last note 62 with patterns on and no PatternKeys change: pattern 2.
    c->systemInfo().currentNote = 62.0f;
    c->updateTimingCoefficients(0);
    // The display value is one above the row: row 2 shows as 3. Reverb's first table is expected
    // to follow the same row.
    EXPECT_EQ(c->patternSelect().midiPattern, 2.0f);
    EXPECT_EQ(c->patternSelect().patternRow, 2.0f);
    EXPECT_EQ(c->patternSelect().patternDisplay.load(), 3.0f);
    EXPECT_EQ(c->tablesOf(kLaneReverb).side[0].table->getCurrentRowIndex(), 2u);

    // The reverse inputs: no velocity, rstMidi off and the host playing. The note gate closes, its
    // off flag opens, and the free-running rate drops to 0.
    c->systemInfo().currentVelocity = 0.0f;
    c->setParameter(kParamRstMidi, 0.0f);
    c->transport().setHostPlaying(1.0f);
    c->updateTimingCoefficients(0);
    EXPECT_EQ(c->midi().noteGate(), 0.0f);
    EXPECT_EQ(c->midi().noteGateOff(), 1.0f);
    EXPECT_EQ(c->transport().transportGate(), 1.0f);
    EXPECT_EQ(c->transport().freeRunStepsPerTick(), 0.0f);

    // A note number no MIDI message carries still picks one of the twelve patterns.
    for (float note : {-5.0f, 1e9f, 200.0f})
    {
        // These cover a negative note, a huge note and an out-of-range note, each of which must
        // still land in 0 to 11.
        c->systemInfo().currentNote = note;
        c->updateTimingCoefficients(0);
        EXPECT_GE(c->patternSelect().midiPattern, 0.0f) << note;
        EXPECT_LE(c->patternSelect().midiPattern, 11.0f) << note;
    }
}

TEST(TimingPreparation, SecondRunLeavesDerivedValuesAsTheyWere)
{
    auto c = makeRecordingClient();
    c->setParameter(kParamSwing, 0.4f);
    c->setParameter(kParamTempo, 0.6f);
    c->updateTimingCoefficients(0);
    // Gathers transport, mix, pattern and lane-selection values, then attack, release and switch
    // state for each lane, then smoothing, row and target for each table block, and finally 128
    // editor page flags as 1 or 0. Comparing two such vectors catches drift in any one of them.
    auto derived = [](KwUniClient& k)
    {
        std::vector<float> v = {k.transport().samplesPerStep(),
                                k.transport().stepsPerTick(),
                                k.transport().swingSamples(),
                                k.transport().swingDelayTicks(),
                                k.globalMix().wetGain,
                                k.globalMix().dryGain,
                                k.globalMix().masterLevel,
                                k.transport().transportRun(),
                                k.patternSelect().patternRow,
                                k.patternSelect().patternDisplay.load(),
                                k.laneSelection().sentLaneValue(),
                                k.laneSelection().selectedLaneMarkerY().load(),
                                k.laneSwitches().lanePageSwitch.stateValue.load()};
        for (const KwLane& lane : k.lanes())
            for (float f : {lane.attackMs.load(), lane.releaseMs.load(), lane.laneSwitch.load()})
                v.push_back(f);
        for (int block = 0; block < kLaneCount; ++block)
            for (float f :
                 {k.knobTables().block(block).side[0].smoothMs.load(), k.knobTables().block(block).side[1].tableRow,
                  k.knobTables().block(block).side[0].targetSelect.load()})
                v.push_back(f);
        for (int page = 0; page < 128; ++page)
            v.push_back(k.testEditorPage(page) ? 1.0f : 0.0f);
        return v;
    };
    // The first update already ran above, so this snapshot is taken after one application and the
    // second run must reproduce it exactly.
    const std::vector<float> before = derived(*c);
    c->updateTimingCoefficients(0);
    EXPECT_EQ(derived(*c), before);
}

} // namespace KW_TEST_FILE_ID
