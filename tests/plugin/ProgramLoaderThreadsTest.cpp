#include "tests/plugin/ProbeClient.h"

#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// One audio block as the host drives it: the block's MIDI, then the process call. The MIDI queue is applied only
// while no load runs, as the block process does.
void audioBlock(KwUniClient& c, std::mt19937& random, int32_t& lastProgram)
{
    VstMidiEvent midi[4];
    VstEvents list;
    const int program = static_cast<int>(random() % 8);
    const unsigned char messages[4][3] = {
        {0x90, static_cast<unsigned char>(60 + random() % 12), 100},
        {0xB0, 7, static_cast<unsigned char>(random() % 128)},
        {0x80, 60, 0},
        {0xC0, static_cast<unsigned char>(program), 0},
    };
    const bool change = random() % 4 == 0;
    list.numEvents = change ? 4 : 3;
    for (int i = 0; i < 4; ++i)
    {
        midi[i].deltaFrames = static_cast<VstInt32>(random() % 64);
        for (int b = 0; b < 3; ++b)
            midi[i].midiData[b] = static_cast<char>(messages[i][b]);
        list.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    c.processEvents(&list);
    if (change)
        lastProgram = program;
    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    c.processReplacing(io, io, 64);
    if (c.programLoaderIdle())
        c.applyDueMidiEvents();
}

// The host's thread saves the state over and over. It holds the audio thread around each save: the writer reads
// the engine's plain floats, which the block process writes, and the race between those two is not the loader's.
// The hold waits as long as the audio thread needs to leave its block; a save that could not hold it is skipped
// and counted, never made beside the running block.
std::thread stateSaver(KwUniClient& c, std::atomic<bool>& stop, std::atomic<int>& saves, std::atomic<int>& unheld)
{
    return std::thread(
        [&c, &stop, &saves, &unheld]
        {
            constexpr int kHoldBoundMs = static_cast<int>(kEventBound.count()) * 1000;
            while (!stop.load())
            {
                if (!c.holdAudio(kHoldBoundMs))
                {
                    unheld.fetch_add(1);
                    continue;
                }
                void* data = nullptr;
                const VstInt32 size = c.getChunk(&data, false);
                if (size > 0 && data)
                {
                    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                                              static_cast<const uint8_t*>(data) + size);
                    (void)copy;
                }
                c.releaseAudio();
                saves.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
}
} // namespace

// Audio blocks with program changes, the loader and state saves run together; in the end the newest program
// requested is the one loaded last.
TEST(ProgramLoaderThreads, AudioProgramChangesAndStateSavesTogether)
{
    const auto root = makeProbeBank("threads-loader", {{"Midi Programs", 8}});
    auto log = std::make_shared<ProbeLog>();
    auto c = std::make_unique<ProbeClient>(log);
    c->ignoreProgramChangeValue().store(0.0f);
    useProbeBank(*c, root);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::atomic<int> unheld{0};
    int32_t lastProgram = -1;
    std::thread saver = stateSaver(*c, stop, saves, unheld);
    // The audio thread runs its blocks until the saver has saved a few times while it ran, however late the saver
    // gets its turn.
    std::atomic<bool> savedWhileAudioRan{true};
    std::thread audio(
        [&]
        {
            std::mt19937 random(7);
            for (int block = 0; block < 3000; ++block)
                audioBlock(*c, random, lastProgram);
            const auto deadline = std::chrono::steady_clock::now() + kEventBound;
            while (saves.load() < 5)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    savedWhileAudioRan.store(false);
                    break;
                }
                audioBlock(*c, random, lastProgram);
            }
        });
    audio.join();
    stop.store(true);
    saver.join();
    EXPECT_TRUE(savedWhileAudioRan.load()) << "saves while audio ran: " << saves.load();
    EXPECT_EQ(unheld.load(), 0);

    // One more block picks up a change that the finishing loader left.
    ASSERT_TRUE(waitForLoader(*c));
    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    c->processReplacing(io, io, 64);
    ASSERT_TRUE(waitForLoader(*c));
    ASSERT_GE(lastProgram, 0);
    ASSERT_FALSE(log->ids().empty());
    EXPECT_EQ(log->ids().back(), lastProgram);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "p" + std::to_string(lastProgram));
}

// The plain plug-in object is destroyed while its audio thread has just asked for programs.
TEST(ProgramLoaderThreads, DestructionRightAfterProgramChanges)
{
    const auto root = makeProbeBank("threads-destroy", {{"Midi Programs", 4}});
    for (int round = 0; round < 20; ++round)
    {
        auto c = std::make_unique<KwUniClient>(nullptr, 0, 0);
        c->ignoreProgramChangeValue().store(0.0f);
        useProbeBank(*c, root);
        std::atomic<bool> stop{false};
        std::atomic<int> saves{0};
        std::atomic<int> unheld{0};
        std::thread saver = stateSaver(*c, stop, saves, unheld);
        std::mt19937 random(static_cast<unsigned>(round));
        int32_t lastProgram = -1;
        std::thread audio(
            [&]
            {
                for (int block = 0; block < 20; ++block)
                    audioBlock(*c, random, lastProgram);
                sendProgramChange(*c, round % 4);
            });
        audio.join();
        stop.store(true);
        saver.join();
        c.reset();
        EXPECT_EQ(unheld.load(), 0) << round;
    }
}

} // namespace KW_TEST_FILE_ID
