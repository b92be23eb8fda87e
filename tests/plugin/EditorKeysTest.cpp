/*
 * Tests how editorKeyDown routes a key. Arrow keys step the program number, record one whole-state
 * undo step and are consumed even with no frame. Insert and Page Down run only when the
 * "resaveallpresets" setting is on and the question is confirmed, and then write Consistency.txt
 * to the desktop. Every other key, and each maintenance key after its run, goes to the frame,
 * whose answer decides the result. The fixture saves the preset paths, the switch and
 * XDG_DESKTOP_DIR in SetUp, points them at scratch folders, builds the client last and puts
 * everything back in TearDown.
 */
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "framework/presets/KwPresetLoadLog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwEditorKeys.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;
namespace fs = std::filesystem;

namespace
{
// Each call gives an empty scratch folder under "editor-keys", so reports and files left by an
// earlier run cannot satisfy a check.
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("editor-keys") / name);
}

// Named keys fill virt and leave character at zero; plain characters use keyOf(0, 'a').
VstKeyCode keyOf(unsigned char virt, int32_t character = 0)
{
    VstKeyCode key;
    key.virt = virt;
    key.character = character;
    return key;
}

// A frame that records the keys it was offered and answers as told.
struct FrameProbe
{
    int32_t answer = 1;
    std::vector<int> offered;
    KwFrameKeyHandler handler()
    {
        return [this](VstKeyCode& key)
        {
            // Records virt when it is set and the character otherwise, so offered can be compared
            // against either a VKEY code or a letter.
            offered.push_back(key.virt != 0 ? key.virt : key.character);
            return answer;
        };
    }
};

// Each maintenance key's run leaves its report on a desktop of the test's own; its folder holds one file with
// the wrong ending, so a run shows as that line in the report.
class EditorKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A value that is absent is kept as nullopt, so TearDown can remove it again by writing
        // nullptr instead of leaving an empty string behind.
        for (const char* name : kTouched)
        {
            char text[kSettingStringSize] = {};
            saved.push_back(readRegistryString(name, text) ? std::optional<std::string>(text) : std::nullopt);
        }
        savedSwitch = readSettingInt("resaveallpresets");
        desktop = freshFolder("desktop");
        // The report is written under XDG_DESKTOP_DIR, so pointing it at the test's own folder
        // keeps reports off the real desktop and lets reportWritten find them.
        const char* old = std::getenv("XDG_DESKTOP_DIR");
        savedDesktop = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
        presets = freshFolder("presets");
        // The only file in the preset folder is not a preset, so a maintenance run shows up as
        // exactly one LoadFail line in the load log.
        std::ofstream(presets / "note.txt") << "not a preset";
        writeRegistryValue("presetpath0", presets.c_str());
        writeRegistryValue("presetpath1", presets.c_str());
        // After the folders are set: the client reads its bank when it is made, and an earlier test may have
        // left another bank in the settings.
        client = makeClient();
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kTouched); ++i)
            writeRegistryValue(kTouched[i], saved[i] ? saved[i]->c_str() : nullptr);
        writeSettingInt("resaveallpresets", savedSwitch);
        if (savedDesktop)
            ::setenv("XDG_DESKTOP_DIR", savedDesktop->c_str(), 1);
        else
            ::unsetenv("XDG_DESKTOP_DIR");
        resetPresetLoadLog();
    }
    bool reportWritten() const { return fs::exists(desktop / "Consistency.txt"); }

    // Indexed in parallel with saved: entry i of saved holds the earlier value of kTouched[i].
    static constexpr const char* kTouched[] = {"presetpath0", "presetpath1"};
    std::vector<std::optional<std::string>> saved;
    uint32_t savedSwitch = 0;
    std::optional<std::string> savedDesktop;
    std::unique_ptr<KwUniClient> client;
    fs::path desktop, presets;
    // Records each message-box text, and answerNext queues the button the next question returns.
    KwRecordingMessageSink messages;
    FrameProbe frame;
};
} // namespace

TEST_F(EditorKeys, ArrowsStepTheProgramWithOneUndoStepEach)
{
    struct Case
    {
        unsigned char key;
        int delta;
    } cases[] = {{VKEY_LEFT, -1}, {VKEY_UP, -1}, {VKEY_RIGHT, 1}, {VKEY_DOWN, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(static_cast<int>(k.key));
        // The program is reset to 5 before each key, so the expected result is 4 for Left and Up
        // and 6 for Right and Down.
        client->setProgramNumber(5);
        const std::size_t steps = client->undoManager().stepCount();
        VstKeyCode key = keyOf(k.key);
        EXPECT_TRUE(editorKeyDown(client->editorKeysHost(), key, frame.handler()));
        EXPECT_EQ(client->getProgram(), 5 + k.delta);
        ASSERT_EQ(client->undoManager().stepCount(), steps + 1);
        // A snapshot of the whole state: no parameter, no object.
        const KwUndoStep* step = client->undoManager().stepAt(steps);
        EXPECT_EQ(step->parameter, -1);
        EXPECT_EQ(step->object, nullptr);
        // Consumed, also without a frame.
        client->setProgramNumber(5);
        // An empty handler stands for "no frame": arrow keys still report handled and still step
        // the program.
        EXPECT_TRUE(editorKeyDown(client->editorKeysHost(), key, {}));
        EXPECT_EQ(client->getProgram(), 5 + k.delta);
    }
    // Arrow keys never reach the frame and never raise a message.
    EXPECT_TRUE(frame.offered.empty());
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(EditorKeys, MaintenanceKeysRunOnlyWhenSwitchedOnAndConfirmed)
{
    struct Case
    {
        const char* name;
        unsigned char key;
        uint32_t switchValue;
        int answer; // 0: no question expected
        bool runs;
    } cases[] = {
        {"insert, switch off", VKEY_INSERT, 0, 0, false},
        {"insert, cancelled", VKEY_INSERT, 1, IDCANCEL, false},
        {"insert, confirmed", VKEY_INSERT, 1, IDOK, true},
        {"page down, switch off", VKEY_PAGEDOWN, 0, 0, false},
        {"page down, cancelled", VKEY_PAGEDOWN, 7, IDCANCEL, false},
        {"page down, confirmed", VKEY_PAGEDOWN, 7, IDOK, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        fs::remove(desktop / "Consistency.txt");
        // A switch value of 0 is tested by removing the setting rather than writing zero, so
        // "absent" has to count as off.
        if (k.switchValue == 0)
            writeRegistryValue("resaveallpresets", nullptr);
        else
            writeSettingInt("resaveallpresets", k.switchValue);
        messages.clear();
        frame.offered.clear();
        if (k.answer != 0)
            messages.answerNext(k.answer);
        VstKeyCode key = keyOf(k.key);
        // With the frame answering 0, the key counts as not handled in every case, whether or not
        // the run happened.
        frame.answer = 0;
        // Passed on to the frame after the run as before it; the frame's answer decides the result.
        EXPECT_FALSE(editorKeyDown(client->editorKeysHost(), key, frame.handler()));
        // The frame sees the key exactly once per press, whether the switch was off, the question
        // was cancelled or the run went ahead.
        EXPECT_EQ(frame.offered, std::vector<int>{k.key});
        if (k.answer == 0)
            EXPECT_EQ(messages.count(), 0u);
        else
            EXPECT_EQ(messages.texts(),
                      std::vector<std::string>{k.key == VKEY_INSERT ? "resaving all presets ?" : "check layer 1 kwde"});
        EXPECT_EQ(reportWritten(), k.runs);
        if (k.runs)
        {
            // The run tried to load note.txt from the preset folder and logged the failure with
            // its full path.
            EXPECT_EQ(presetLoadLog, "\n LoadFail " + presets.string() + "/note.txt");
        }
    }
}

TEST_F(EditorKeys, OtherKeysGoToTheFrame)
{
    struct Case
    {
        int32_t answer;
        bool handled;
    } cases[] = {{1, true}, {5, true}, {0, false}, {-1, false}};
    for (const Case& k : cases)
    {
        frame.answer = k.answer;
        VstKeyCode key = keyOf(0, 'a');
        EXPECT_EQ(editorKeyDown(client->editorKeysHost(), key, frame.handler()), k.handled) << k.answer;
    }
    EXPECT_EQ(frame.offered, (std::vector<int>{'a', 'a', 'a', 'a'}));
    VstKeyCode key = keyOf(0, 'a');
    // With no frame, a plain character is not handled.
    EXPECT_FALSE(editorKeyDown(client->editorKeysHost(), key, {}));
    // None of the keys above records an undo step.
    EXPECT_EQ(client->undoManager().stepCount(), 0u);
}

} // namespace KW_TEST_FILE_ID
