#include "tests/plugin/StateTestSupport.h"

#include "plugin/KwControllerMapFile.h"
#include "plugin/KwLaneKnobRoutes.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace KW_TEST_FILE_ID
{

using namespace statetest;
namespace fs = std::filesystem;

namespace
{
int32_t masterLevelIndex()
{
    for (int32_t i = 0; i < KwUniClient::kEngineIndexCount; ++i)
        if (KwUniClient::paramCaseOf(i) == KwUniClient::ParamCase::MasterLevel)
            return i;
    return -1;
}

// A controller message for the host's event list.
struct ControllerEvents
{
    VstMidiEvent event;
    VstEvents list;
    void set(int controller, int value)
    {
        event = VstMidiEvent();
        event.midiData[0] = static_cast<char>(0xB0);
        event.midiData[1] = static_cast<char>(controller);
        event.midiData[2] = static_cast<char>(value);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&event);
    }
};
} // namespace

// Map files are loaded while the audio thread keeps handling controller messages that walk the very slots the
// load replaces: every load holds the audio thread (within its bound), replaces the slots whole and lets go.
TEST(ControllerMapThreads, LoadsHoldTheAudioThreadWhileSlotsChange)
{
    const int32_t master = masterLevelIndex();
    ASSERT_GE(master, 0);
    const char* rootText = std::getenv("STEPWEAVE_TEST_ROOT");
    const fs::path folder = fs::path(rootText ? rootText : "/tmp") / "cc-map-threads";
    fs::remove_all(folder);
    fs::create_directories(folder);

    // Map A: controller 21 drives the master level three times over; map B: nothing on controller 21, one other
    // controller with a long list, so that a slot grows and shrinks between loads.
    auto source = makeClient();
    for (int k = 0; k < 3; ++k)
        source->ccMap().slots[21].push_back({static_cast<int16_t>(master), static_cast<int16_t>(k)});
    const fs::path mapA = folder / "a.kwm";
    ASSERT_TRUE(saveCcMapFile(source->ccMapHost(), mapA.c_str()));
    source->ccMap().slots[21].clear();
    for (int k = 0; k < 200; ++k)
        source->ccMap().slots[22].push_back({static_cast<int16_t>(master), 0});
    const fs::path mapB = folder / "b.kwm";
    ASSERT_TRUE(saveCcMapFile(source->ccMapHost(), mapB.c_str()));

    auto c = makeClient();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            float left[64] = {}, right[64] = {};
            float* io[2] = {left, right};
            ControllerEvents events;
            for (int n = 0; !stop.load(); ++n)
            {
                events.set(21 + (n & 1), n & 127);
                c->processEvents(&events.list);
                c->processReplacing(io, io, 64);
                blocks.fetch_add(1);
            }
        });
    EXPECT_TRUE(waitFor([&] { return blocks.load() > 0; })) << "the audio thread never ran";

    for (int round = 0; round < 12; ++round)
    {
        EXPECT_TRUE(loadCcMapFile(c->ccMapHost(), (round & 1 ? mapB : mapA).c_str())) << round;
        EXPECT_FALSE(c->audioHeld()) << round;
        EXPECT_EQ(c->ccMapEditFlag().load(), 0) << round;
        // The audio thread runs again after each load before the next one starts.
        const int seen = blocks.load();
        EXPECT_TRUE(waitFor([&] { return blocks.load() > seen; })) << "the audio thread stopped running";
    }
    stop.store(true);
    audio.join();

    // The last load (map B) is in place whole.
    EXPECT_TRUE(c->ccMap().slots[21].empty());
    EXPECT_EQ(c->ccMap().slots[22].size(), 200u);
    EXPECT_EQ(c->ccMap().changeCount.load(), 12);
}

// A host saves its project while the audio thread learns controller assignments: the save copies the map
// without holding the audio thread, so a handler that looked at the edit flag just before the save raised it
// finishes its append before the copy starts. Every learned entry is in the map afterwards.
TEST(ControllerMapThreads, SavesCopyTheMapWhileTheAudioThreadLearns)
{
    // A lane knob, whose value the save reads as the audio thread stores it: both atomic.
    const int32_t knob = kFirstLaneKnob;
    auto c = makeClient();
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            float left[64] = {}, right[64] = {};
            float* io[2] = {left, right};
            ControllerEvents events;
            for (int n = 0; !stop.load(); ++n)
            {
                c->ccMap().setLearnTarget(knob, n & 7);
                events.set(n & 127, n & 127);
                c->processEvents(&events.list);
                c->processReplacing(io, io, 64);
            }
        });
    int saves = 0;
    while (saves < 16 || c->ccMap().changeCount.load() < 64)
    {
        void* data = nullptr;
        EXPECT_GT(c->getChunk(&data, false), 0);
        ++saves;
    }
    stop.store(true);
    audio.join();

    std::size_t entries = 0;
    for (const auto& slot : c->ccMap().slots)
    {
        entries += slot.size();
        for (const CcAssignment& a : slot)
            EXPECT_EQ(a.tag, knob);
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(c->ccMap().changeCount.load()));
}

} // namespace KW_TEST_FILE_ID
