#include "tests/common/KwWaitFor.h"
#include "tests/editor/KwEditorTestSupport.h"

#include "framework/gui/KwOptionMenu.h"
#include "plugin/KwControllerMapEdits.h"
#include "plugin/editor/KwMidiLearnMenu.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
using EditorLearnThreads = EditorFixture;

// One controller message for the host's event list.
struct ControllerEvents
{
    VstMidiEvent event{};
    VstEvents list{};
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

// The UI thread learns, re-targets, reads and clears bindings through the learn menu while the audio thread
// sends a controller message with every block, so that its MIDI handler walks the controller lists and appends
// each learned pair. Every learned binding is a pair the editor asked for (tag and sub-index never mixed across
// two targets), the menu names a controller that really holds it, and every clear leaves the pair unbound.
TEST_F(EditorLearnThreads, LearnAndClearWhileTheAudioThreadAppends)
{
    ASSERT_TRUE(editor->open(window));
    auto* menu = dynamic_cast<KwOptionMenu*>(editor->getLearnMenu());
    ASSERT_NE(menu, nullptr);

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
                events.set(16 + n % 96, n & 127);
                client->processEvents(&events.list);
                client->processReplacing(io, io, 64);
                blocks.fetch_add(1);
            }
        });
    ASSERT_TRUE(waitFor([&] { return blocks.load() > 0; })) << "the audio thread never ran";

    char text[1024];
    for (int round = 0; round < 24; ++round)
    {
        // Two targets in a row: the first may be taken before the second replaces it, but a binding of a mixed
        // pair (one's tag, the other's sub-index) never appears.
        const int tagA = 2 + round % 60, subA = 1 + round % 5;
        const int tagB = 70 + round % 30, subB = 7 + round % 3;
        menu->setOwnerTag(tagA);
        menu->setOwnerIndex(subA);
        menu->setValue(0.0f);
        editor->valueChanged(menu);
        menu->setOwnerTag(tagB);
        menu->setOwnerIndex(subB);
        editor->valueChanged(menu);
        ASSERT_TRUE(waitFor([&] { return client->ccMap().learnTag() == -1; })) << "round " << round;

        const int controller = findCcController(client->ccMapHost(), tagB, subB);
        EXPECT_GE(controller, 16) << "round " << round;
        EXPECT_EQ(findCcController(client->ccMapHost(), tagA, subB), -1) << "round " << round;
        EXPECT_EQ(findCcController(client->ccMapHost(), tagB, subA), -1) << "round " << round;

        // The menu opened on the learned pair names its controller.
        fillMidiLearnMenu(menu, editor);
        menu->getEntryText(1, text);
        EXPECT_EQ(std::string(text), midiLearnClearText(controller)) << "round " << round;

        // Clear both pairs; the audio thread goes on appending nothing for them.
        const std::pair<int, int> pairs[] = {{tagA, subA}, {tagB, subB}};
        for (const std::pair<int, int>& pair : pairs)
        {
            menu->setOwnerTag(pair.first);
            menu->setOwnerIndex(pair.second);
            menu->setValue(1.0f);
            // A clear that met the audio thread still busy after its bound changed nothing: ask again.
            ASSERT_TRUE(waitFor(
                [&]
                {
                    editor->valueChanged(menu);
                    return findCcController(client->ccMapHost(), pair.first, pair.second) == -1;
                }))
                << "round " << round;
        }
        fillMidiLearnMenu(menu, editor);
        menu->getEntryText(1, text);
        EXPECT_EQ(std::string(text), "Clear") << "round " << round;
        EXPECT_FALSE(client->audioHeld());

        // The audio thread renders again between rounds.
        const int seen = blocks.load();
        ASSERT_TRUE(waitFor([&] { return blocks.load() > seen; })) << "the audio thread stopped running";
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(client->ccMapEditFlag().load(), 0);
}

} // namespace KW_TEST_FILE_ID
