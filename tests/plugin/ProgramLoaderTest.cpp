#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/ProbeClient.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <memory>
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
std::unique_ptr<ProbeClient> makeProbe(const std::shared_ptr<ProbeLog>& log, const std::filesystem::path& root)
{
    auto c = std::make_unique<ProbeClient>(log);
    c->ignoreProgramChangeValue().store(0.0f);
    useProbeBank(*c, root);
    return c;
}

bool waitForReads(ProbeLog& log, int count)
{
    return waitFor([&] { return log.started.load() >= count; });
}
} // namespace

TEST(ProgramLoader, ChangesDuringALoadLoadOnlyTheNewest)
{
    const auto root = makeProbeBank("loader-newest", {{"A", 2}, {"Midi Programs", 8}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeProbe(log, root);
    ASSERT_EQ(c->presetFiles().programBank->midiProgramsIndex(), 1) << c->presetFiles().programBank->count();
    ASSERT_EQ(c->presetFiles().programBank->presetCount(1), 8u);
    log->gate.store(true);
    sendProgramChange(*c, 3);
    ASSERT_TRUE(waitForReads(*log, 1));
    EXPECT_FALSE(c->programLoaderIdle());
    sendProgramChange(*c, 5);
    sendProgramChange(*c, 7);
    EXPECT_EQ(c->loader().pendingProgram.load(), 7);
    log->gate.store(false);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{103, 107}));
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "p7");
    // The loader reads quietly and without waiting for the audio thread.
    const ProbeLog::Read read = log->reads.back();
    EXPECT_TRUE(read.quiet);
    EXPECT_TRUE(read.noWait);
}

TEST(ProgramLoader, BankWithoutMidiFolderLoadsNothingAndReleasesTheAudio)
{
    const auto root = makeProbeBank("loader-nomidi", {{"A", 4}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeProbe(log, root);
    sendProgramChange(*c, 2);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_TRUE(log->ids().empty());
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "default");

    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    const int32_t before = internals(c).audioHandOver.processCallCount.load();
    c->processReplacing(io, io, 64);
    EXPECT_EQ(internals(c).audioHandOver.processCallCount.load(), before + 1);
}

TEST(ProgramLoader, ProgramsBeyondTheFolderLoadNothing)
{
    const auto root = makeProbeBank("loader-beyond", {{"Midi Programs", 3}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeProbe(log, root);
    sendProgramChange(*c, 3);
    ASSERT_TRUE(waitForLoader(*c));
    sendProgramChange(*c, 127);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_TRUE(log->ids().empty());
    sendProgramChange(*c, 2);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{2}));
}

TEST(ProgramLoader, FailedLoadKeepsTheNameOfWhatStillPlays)
{
    const auto root = makeProbeBank("loader-failed", {{"Midi Programs", 5}});
    auto log = std::make_shared<ProbeLog>();
    log->failing = {4};
    auto c = makeProbe(log, root);
    sendProgramChange(*c, 1);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "p1");
    sendProgramChange(*c, 4);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "p1");
}

TEST(ProgramLoader, UnreadablePresetFileIsNotHandedToTheReader)
{
    const auto root = makeProbeBank("loader-unreadable", {{"Midi Programs", 2}});
    auto log = std::make_shared<ProbeLog>();
    auto c = std::make_unique<ProbeClient>(log);
    c->ignoreProgramChangeValue().store(0.0f);
    // Presets over the preload budget are read from their files when applied; this one is gone by then.
    c->presetFiles().programBank->setPreloadBudgetBytes(0);
    useProbeBank(*c, root);
    std::filesystem::remove(root / "Midi Programs" / "p0.kwe");
    sendProgramChange(*c, 0);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_TRUE(log->ids().empty());
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "default");
    sendProgramChange(*c, 1);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{1}));
}

TEST(ProgramLoader, DestructionDuringALoadStopsTheLoaderBeforeTheNextProgram)
{
    const auto root = makeProbeBank("loader-destroy", {{"Midi Programs", 4}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeProbe(log, root);
    log->gate.store(true);
    sendProgramChange(*c, 1);
    ASSERT_TRUE(waitForReads(*log, 1));
    sendProgramChange(*c, 2); // pending behind the running load
    // The running load goes on only once the destruction has begun, however late this thread gets to it.
    std::atomic<bool> destructionSeen{false};
    std::thread release(
        [&log, &destructionSeen]
        {
            destructionSeen.store(waitFor([&log] { return log->destroying.load(); }));
            log->gate.store(false);
        });
    c.reset();
    release.join();
    EXPECT_TRUE(destructionSeen.load());
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{1}));
}

// An idle loader leaves as soon as it is told: the destruction does not wait for a load that never comes.
TEST(ProgramLoader, IdleInstanceIsDestroyedAtOnce)
{
    auto plain = std::make_unique<KwUniClient>(nullptr, 0, 0);
    EXPECT_TRUE(plain->programLoaderIdle());
    // Destroyed on a thread of its own, so that a destruction that never ends fails here instead of hanging.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::thread owner(
        [client = std::move(plain), destroyed]() mutable
        {
            client.reset();
            destroyed->store(true);
        });
    const bool gone = waitFor([&] { return destroyed->load(); });
    EXPECT_TRUE(gone) << "the destruction waits for the idle loader";
    if (gone)
        owner.join();
    else
        owner.detach();
}

TEST(ProgramLoader, ChangeMissedByAFinishingLoaderStartsAtTheNextBlock)
{
    const auto root = makeProbeBank("loader-missed", {{"Midi Programs", 8}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeProbe(log, root);
    sendProgramChange(*c, 3);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(c->loader().loadedProgram.load(), 3);

    // The audio thread wrote 6 while the loader was between its last comparison and its release.
    c->loader().pendingProgram.store(6);
    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    c->processReplacing(io, io, 64);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{3, 6}));

    // A program change applied inside a control tick only records the number; the next block loads it.
    MidiQueueEvent change;
    change.code = kMidiProgramChange;
    change.data1 = 5;
    c->handleMidiEvent(change);
    EXPECT_TRUE(c->programLoaderIdle());
    EXPECT_EQ(c->systemInfo().programChangeValue, 5.0f);
    c->processReplacing(io, io, 64);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids(), (std::vector<int32_t>{3, 6, 5}));
    c->processReplacing(io, io, 64);
    ASSERT_TRUE(waitForLoader(*c));
    EXPECT_EQ(log->ids().size(), 3u);
}

namespace
{
// Display updates the plug-in has asked its host for, from any thread.
std::atomic<int> displayUpdates{0};
VstIntPtr countingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterUpdateDisplay)
        displayUpdates.fetch_add(1);
    return 0;
}
} // namespace

// A program the plug-in applied, from a MIDI program change on the loader thread or from the host, asks the host
// to update its display, so that the host's parameters show the program's values; one refused, missing or already
// current does not.
TEST(ProgramLoader, AppliedProgramsAskTheHostForADisplayUpdate)
{
    const auto root = makeProbeBank("loader-display", {{"A", 3}, {"Midi Programs", 3}});
    auto log = std::make_shared<ProbeLog>();
    log->failing = {2, 102};
    auto c = std::make_unique<ProbeClient>(log, &countingHost);
    c->ignoreProgramChangeValue().store(0.0f);
    useProbeBank(*c, root);
    displayUpdates.store(0);

    struct Step
    {
        const char* what;
        bool midi;
        int program;
        int updates;
    };
    const Step steps[] = {
        {"MIDI program applied", true, 1, 1},  {"MIDI program refused", true, 2, 1},
        {"MIDI program missing", true, 7, 1},  {"host program applied", false, 1, 2},
        {"host program refused", false, 2, 2}, {"host program already current", false, 2, 2},
    };
    for (const Step& s : steps)
    {
        if (s.midi)
        {
            sendProgramChange(*c, s.program);
            ASSERT_TRUE(waitForLoader(*c)) << s.what;
        }
        else
            c->setProgram(s.program);
        EXPECT_EQ(displayUpdates.load(), s.updates) << s.what;
    }
}

} // namespace KW_TEST_FILE_ID
