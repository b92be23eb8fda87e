#include "tests/plugin/StateTestSupport.h"

#include "plugin/KwControllerMapFile.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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
        source->ccMap.slots[21].push_back({static_cast<int16_t>(master), static_cast<int16_t>(k)});
    const fs::path mapA = folder / "a.kwm";
    ASSERT_TRUE(saveCcMapFile(*source, mapA.c_str()));
    source->ccMap.slots[21].clear();
    for (int k = 0; k < 200; ++k)
        source->ccMap.slots[22].push_back({static_cast<int16_t>(master), 0});
    const fs::path mapB = folder / "b.kwm";
    ASSERT_TRUE(saveCcMapFile(*source, mapB.c_str()));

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
        EXPECT_TRUE(loadCcMapFile(*c, (round & 1 ? mapB : mapA).c_str())) << round;
        EXPECT_EQ(c->audioHoldFlag.load(), 0) << round;
        EXPECT_EQ(c->ccMapEditFlag.load(), 0) << round;
        // The audio thread runs again after each load before the next one starts.
        const int seen = blocks.load();
        EXPECT_TRUE(waitFor([&] { return blocks.load() > seen; })) << "the audio thread stopped running";
    }
    stop.store(true);
    audio.join();

    // The last load (map B) is in place whole.
    EXPECT_TRUE(c->ccMap.slots[21].empty());
    EXPECT_EQ(c->ccMap.slots[22].size(), 200u);
    EXPECT_EQ(c->ccMap.changeCount.load(), 12);
}
