#include "platform/vst/AEffect.h"
#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <memory>

namespace KW_TEST_FILE_ID
{

namespace
{
std::unique_ptr<KwUniClient> makeClient(float stepsPerBeat = 4.0f)
{
    hostStopped();
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    // Clock mode (the stored default follows MIDI notes) and no swing.
    c->laneSwitches().rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    // Through the stored step length, which every tempo change applies again.
    for (int n = 0; n < 6; ++n)
        if (c->transport().stepsPerBeatTable()[5 - n] == stepsPerBeat)
            c->setParameter(kParamTempo, (static_cast<float>(n) + 0.5f) / 6.0f);
    c->transport().setStepsPerBeat(stepsPerBeat);
    c->deriveStepTiming();
    c->setParameter(kParamSwing, 0.0f);
    return c;
}
} // namespace

TEST(Transport, SongPositionMapsToTheStepInsideTheLoopRange)
{
    struct Case
    {
        float loopFirst, loopLast, stepsPerBeat;
        double ppq;
        float step;
    };
    const Case cases[] = {
        {4, 11, 4, 10.25, 5},  // trunc(41) mod 8 = 1
        {0, 15, 4, 2.0, 8},    //
        {0, 15, 8, 2.0, 0},    // 16 mod 16
        {0, 15, 1, 3.0, 3},    // a step of one beat
        {2, 2, 4, 7.0, 2},     // one-step loop
        {5, 3, 4, 7.0, 5},     // an inverted range counts as one step
        {0, -1, 4, 1.0, 0},    // length 0
        {0, 200, 4, 60.0, 39}, // 240 mod 201; beyond the zone tables readers see no zone
        // A position a rounding error short of a boundary is on it; a frame short (at 192 kHz) is not.
        {0, 15, 4, 2.0 - 0x1p-50, 8},
        {0, 15, 4, 2.0 - 1.0 / 96000.0, 7},
    };
    for (const Case& k : cases)
    {
        auto c = makeClient(k.stepsPerBeat);
        setLoopRange(*c, k.loopFirst, k.loopLast);
        hostPlays(k.ppq);
        runFrames(*c, 1, 1);
        EXPECT_EQ(c->transport().currentStep(), k.step) << k.loopFirst << ".." << k.loopLast << " at " << k.ppq;
        EXPECT_EQ(c->transport().hostPlaying(), 1.0f);
    }

    // 8 steps per beat at 120 bpm and 44100 Hz: a step lasts 22050 / 8 samples.
    auto c = makeClient(8.0f);
    EXPECT_FLOAT_EQ(c->transport().samplesPerStep(), 22050.0f / 8.0f);
}

TEST(Transport, FollowsTheHostPositionTempoAndRunState)
{
    auto c = makeClient();
    // Start 0.3 beats in: within half a beat, absorbed by the rate, no jump.
    hostPlays(0.3);
    runFrames(*c, 441, 441);
    const double beatsPerBlock = 441.0 / c->systemInfo().samplesPerBeat;
    EXPECT_NEAR(c->transport().songPosition(), 0.3 + beatsPerBlock, 1e-9);
    // A jump of more than half a beat resynchronises.
    hostPlays(10.0);
    c->readHostTransport(64);
    EXPECT_EQ(c->transport().songPosition(), 10.0);
    EXPECT_EQ(c->transport().songPositionF(), 10.0f);
    // A small lag is absorbed over the block: the internal position lands on the host's block end.
    c->transport().setSongPosition(9.8);
    c->readHostTransport(100);
    for (int i = 0; i < 100; ++i)
        c->advanceSongPosition();
    EXPECT_NEAR(c->transport().songPosition(), 10.0 + 100.0 / c->systemInfo().samplesPerBeat, 1e-9);

    // Tempo: below 45 is raised to 45; 500 and above leave the context's tempo.
    hostPlays(1.0, 30.0);
    runFrames(*c, 64, 64);
    EXPECT_EQ(c->systemInfo().tempo, 45.0);
    EXPECT_FLOAT_EQ(c->transport().samplesPerStep(), 44100.0f * 60.0f / 45.0f / 4.0f);
    hostPlays(1.0, 600.0);
    runFrames(*c, 64, 64);
    EXPECT_EQ(c->systemInfo().tempo, 45.0);

    // Stopping: position back to 0, the loop start, and every gate closed.
    hostPlays(3.0);
    runFrames(*c, 64, 64);
    EXPECT_NE(c->transport().transportRun(), 0.0f);
    hostStopped();
    hostTime.ppqPos = 3.0;
    runFrames(*c, 64, 64);
    EXPECT_EQ(c->transport().songPosition(), 0.0);
    EXPECT_EQ(c->transport().hostPlaying(), 0.0f);
    EXPECT_EQ(c->transport().transportRun(), 0.0f);
    EXPECT_EQ(c->transport().currentStep(), c->transport().loopStart());
    // A negative position with the playing flag counts as stopped.
    hostPlays(-1.0);
    runFrames(*c, 64, 64);
    EXPECT_EQ(c->transport().hostPlaying(), 0.0f);

    // Without time information position and run state freeze.
    hostPlays(6.0);
    runFrames(*c, 64, 64);
    const double frozen = c->transport().songPosition();
    hostHasTime = false;
    runFrames(*c, 640, 64);
    EXPECT_EQ(c->transport().songPosition(), frozen);
    EXPECT_EQ(c->transport().hostPlaying(), 1.0f);
    hostHasTime = true;
}

TEST(Transport, HostCycleWrapsAndJustPastTheEnd)
{
    auto c = makeClient();
    const double beatsPerFrame = 1.0 / c->systemInfo().samplesPerBeat;
    // A host loop from 4 to 8 beats and a block that crosses 8 after 100 frames.
    hostPlays(8.0 - 100.0 * beatsPerFrame);
    hostTime.flags |= kVstTransportCycleActive;
    hostTime.cycleStartPos = 4.0;
    hostTime.cycleEndPos = 8.0;
    c->readHostTransport(256);
    bool wrapped = false;
    for (int i = 0; i < 256; ++i)
    {
        c->advanceSongPosition();
        if (c->transport().songPosition() == 4.0)
        {
            wrapped = true;
            // The first frame whose float position reaches 8.
            EXPECT_GE(i, 98);
            EXPECT_LE(i, 100);
        }
    }
    EXPECT_TRUE(wrapped);
    EXPECT_GT(c->transport().songPosition(), 4.0);
    EXPECT_LT(c->transport().songPosition(), 4.0 + 160.0 * beatsPerFrame);
    // The next block, reported at about 4.0x, does not resynchronise.
    const double here = c->transport().songPosition();
    hostTime.ppqPos = here + 0.01;
    c->readHostTransport(64);
    EXPECT_EQ(c->transport().songPosition(), here);

    // 8.1 with the loop end at 8: neither a resync nor a corrected rate.
    c->transport().setSongPosition(4.05);
    hostTime.ppqPos = 8.1;
    c->readHostTransport(64);
    EXPECT_EQ(c->transport().songPosition(), 4.05);
    EXPECT_DOUBLE_EQ(c->transport().songPositionRate(), beatsPerFrame);
    EXPECT_EQ(c->transport().cycleWrap(), 0);
}

TEST(Transport, SwingDelaysOddStepsOnly)
{
    auto c = makeClient(4.0f);
    c->setParameter(kParamSwing, 1.0f);
    // Half a step: 22050 / 4 samples at 120 bpm, in ticks of 2 x 64 frames.
    EXPECT_FLOAT_EQ(c->transport().swingDelayTicks(), (22050.0f / 4.0f) / 128.0f);
    hostPlays(0.0);
    int delayedTicks = 0;
    int evenDelays = 0;
    // Four steps of about 86 ticks: two odd ones.
    for (int tick = 0; tick < 345; ++tick)
    {
        runFrames(*c, 64, 64);
        const float undelayed = c->transport().previousPosition();
        const int whole = static_cast<int>(undelayed);
        if (whole % 2 == 0)
            evenDelays += c->transport().currentStep() != undelayed;
        else if (c->transport().currentStep() < undelayed)
            ++delayedTicks;
    }
    EXPECT_EQ(evenDelays, 0);
    // Every odd step stays behind for about 43 of its 86 ticks.
    EXPECT_NEAR(delayedTicks / 2.0, (22050.0 / 8.0) / 64.0, 1.5);

    // Swing 0 delays nothing.
    auto d = makeClient(4.0f);
    d->setParameter(kParamSwing, 0.0f);
    hostPlays(0.0);
    for (int tick = 0; tick < 200; ++tick)
    {
        runFrames(*d, 64, 64);
        ASSERT_EQ(d->transport().currentStep(), d->transport().previousPosition()) << tick;
    }
}

TEST(Transport, RetriggerNudgeAndFreeRunningCounter)
{
    auto c = makeClient(4.0f);
    setLoopRange(*c, 0, 1);
    hostPlays(0.0);
    int flips = 0;
    float nudge = c->transport().retriggerFactor();
    for (int tick = 0; tick < 6 * 86; ++tick) // three loops of two steps: arrivals at steps 2 and 4
    {
        runFrames(*c, 64, 64);
        if (c->transport().retriggerFactor() != nudge)
        {
            ++flips;
            EXPECT_EQ(c->transport().currentStep(), 0.0f);
            EXPECT_FLOAT_EQ(c->transport().transportRun(),
                            c->transport().retriggerFactor() * c->transport().transportEnable());
            nudge = c->transport().retriggerFactor();
        }
    }
    EXPECT_EQ(flips, 2);
    // A one-step loop flips at most once.
    auto d = makeClient(4.0f);
    setLoopRange(*d, 3, 3);
    hostPlays(0.0);
    const float before = d->transport().retriggerFactor();
    runFrames(*d, 64 * 400, 64);
    EXPECT_NE(d->transport().retriggerFactor(), before);
    runFrames(*d, 64 * 10, 64);
    EXPECT_NE(d->transport().retriggerFactor(), before);

    // MIDI restart: the free counter runs while a note is held and returns to the loop start on release.
    auto f = makeClient(4.0f);
    setLoopRange(*f, 2, 9);
    f->laneSwitches().rstMidiSwitch.set(1.0f, 1.0f, 1);
    f->midi().setNoteGate(true);
    f->transport().setFreeRunStepsPerTick(0.5f);
    f->updateTransportGate();
    EXPECT_EQ(f->transport().transportGate(), 1.0f);
    float steps[6];
    for (float& s : steps)
    {
        f->stepClockTick();
        s = f->transport().currentStep();
    }
    EXPECT_EQ(steps[0], 2.0f); // the counter was reset by the pulse edge of the first tick
    EXPECT_EQ(steps[2], 3.0f);
    EXPECT_EQ(steps[4], 4.0f);
    f->midi().setNoteGate(false);
    f->transport().setFreeRunStepsPerTick(0.0f);
    f->stepClockTick();
    EXPECT_EQ(f->transport().freeStepCounter(), 0.0f);
    EXPECT_EQ(f->transport().currentStep(), 2.0f);
}

// The transport alone, over a fake of what the plug-in gives it: the host's time information, the note gate and
// the host's flag-less playing, and a record of the tempo changes it reports.
struct FakeTransportHost final : KwTransportHost
{
    VstTimeInfo time;
    bool hasTime = true;
    bool flagless = false;
    int tempoChanges = 0;
    double tempoSeen = 0.0;
    const KwSystemInfo* info = nullptr;
    const VstTimeInfo* hostTimeInfo() override { return hasTime ? &time : nullptr; }
    float noteGate() const override { return 0.0f; }
    float noteGateOff() const override { return 1.0f; }
    bool playsWithoutFlag() const override { return flagless; }
    void tempoChanged() override
    {
        ++tempoChanges;
        tempoSeen = info->tempo;
    }
};

struct LoneTransport
{
    KwSystemInfo info;
    KwLaneSwitches switches;
    KwGlobalMix mix;
    FakeTransportHost host;
    KwTransport transport{host, info, switches, mix};
    LoneTransport() { host.info = &info; }
};

TEST(Transport, AHostWithoutThePlayingFlagPlaysOnlyWhenItCountsAsPlaying)
{
    struct Case
    {
        bool playingFlag, flagless;
        double ppq;
        float playing;
        double position;
    };
    const Case cases[] = {
        {true, false, 2.0, 1.0f, 2.0},          // the playing flag
        {true, false, -1.0, 0.0f, 0.0},         // a flagged host plays from beat 0 on
        {false, false, 2.0, 0.0f, 0.0},         // no flag: stopped
        {false, true, 2.0, 1.0f, 2.0},          // no flag, but a host that counts as playing without it
        {false, true, -1.0, 1.0f, 0.0},         // plays, but a negative position is not taken up
        {false, true, std::nan(""), 0.0f, 0.0}, // an unreadable position never plays
    };
    for (const Case& k : cases)
    {
        LoneTransport t;
        t.host.time.tempo = 120.0;
        t.host.time.ppqPos = k.ppq;
        t.host.time.flags = k.playingFlag ? kVstTransportPlaying : 0;
        t.host.flagless = k.flagless;
        t.transport.readHostTransport(64);
        EXPECT_EQ(t.transport.hostPlaying(), k.playing) << k.playingFlag << k.flagless << " at " << k.ppq;
        EXPECT_EQ(t.transport.songPosition(), k.position) << k.playingFlag << k.flagless << " at " << k.ppq;
    }
}

TEST(Transport, ATempoChangeReachesTheHostOnceAfterTheTempoIsStored)
{
    LoneTransport t;
    t.info.setTempo(120.0);
    t.host.time.tempo = 90.0;
    t.transport.readHostTransport(64);
    t.transport.stepClockTick();
    EXPECT_EQ(t.host.tempoChanges, 1);
    EXPECT_EQ(t.host.tempoSeen, 90.0);
    // The step timing follows the new tempo.
    EXPECT_EQ(t.transport.samplesPerStep(), t.info.samplesPerBeat / t.transport.stepsPerBeat());
    t.transport.stepClockTick();
    t.transport.readHostTransport(64);
    t.transport.stepClockTick();
    EXPECT_EQ(t.host.tempoChanges, 1);

    // Without time information the tempo stays as it is.
    t.host.hasTime = false;
    t.host.time.tempo = 150.0;
    t.transport.readHostTransport(64);
    t.transport.stepClockTick();
    EXPECT_EQ(t.host.tempoChanges, 1);
    EXPECT_EQ(t.info.tempo, 90.0);
}

} // namespace KW_TEST_FILE_ID
