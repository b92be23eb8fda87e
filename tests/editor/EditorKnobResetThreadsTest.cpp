#include "tests/common/KwWaitFor.h"
#include "tests/editor/KwEditorTestSupport.h"

#include "framework/core/KwShared.h"
#include "framework/gui/KwKnob.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/editor/KwEditorLayout.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
// A playing host transport: the audio thread's blocks move it on (the only thread that asks for it).
VstTimeInfo playingTime;

VstIntPtr playingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&playingTime) : 0;
}

struct EditorKnobResetThreads : EditorFixture
{
    void SetUp() override
    {
        playingTime = VstTimeInfo{};
        playingTime.tempo = 120.0;
        playingTime.sampleRate = 44100.0;
        // Step 0 records nothing: the song starts inside step 4.
        playingTime.ppqPos = 4.5;
        playingTime.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
        client = std::make_unique<KwUniClient>(playingHost, 0, 0);
        client->setSampleRate(44100.0f);
        editor = static_cast<KwUniClientEditor*>(createStepweaveEditor(*client));
        ASSERT_NE(editor, nullptr);
        window = CreateWindowStandIn(RECT{100, 100, 870, 625}, nullptr, 0);
    }
};

void render(KwUniClient& client, std::atomic<bool>& stop, std::atomic<int>& blocks)
{
    float left[128] = {}, right[128] = {};
    float* io[2] = {left, right};
    while (!stop.load())
    {
        client.processReplacing(io, io, 128);
        playingTime.ppqPos += 128.0 / 22050.0;
        blocks.fetch_add(1);
    }
}
} // namespace

// A knob reset (control-click) raises the knob's edit flag, sends the default and drops the flag at once, all on
// the UI thread, while the audio thread renders. The flag goes to the engine in order with the value, and its drop
// waits for a control tick: a recording knob table takes the default.
TEST_F(EditorKnobResetThreads, ResetWhileAudioRendersIsRecordedByTheKnobTable)
{
    const int lane = kLaneReverb;
    KwKnobTableBlock& t = client->tablesOf(lane);
    client->setParameter(kParamRstMidi, 0.0f);        // steps follow the host
    client->setParameter(kParamBypass, 1.0f);         // lanes follow the host
    client->setParameter(kParamReverbAbSwitch, 0.0f); // table A shows
    client->setParameter(kParamReverbRecord, 1.0f);   // and records
    ASSERT_EQ(t.side[0].tableRow, 2.0f);
    ASSERT_TRUE(t.side[0].table.has_value());
    // Table A's list goes to its first knob.
    const int listIndex = 434 + 2 * kLaneDefs[lane].block;
    int tag = 0;
    for (int k = 1; k <= 100 && tag == 0; ++k)
    {
        client->setParameter(listIndex, 0.01f * static_cast<float>(k));
        tag = kLaneDefs[lane].optionKnobs[t.side[0].targetSelectInt];
    }
    ASSERT_GT(tag, 0) << "table A of the lane targets no knob";

    ASSERT_TRUE(editor->open(window));
    // The steps run over the whole step-length area.
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::MouseArea && w.tag == 501)
        {
            const int y = (w.top + w.bottom) / 2;
            dragThrough(frame(), {CPoint(w.left + 2, y), CPoint((w.left + w.right) / 2, y), CPoint(w.right - 2, y)});
        }
    // A click on the lane's row shows its panel.
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::LaneView && w.tag >= 506 && w.tag <= 520 && w.lane == lane)
            dragThrough(frame(), {CPoint(w.left + 9, (w.top + w.bottom) / 2)});
    editor->idle();
    auto* knob = dynamic_cast<KwKnob*>(editor->findWidget(tag, KwWidgetKind::Knob));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->editFlag, nullptr);
    ASSERT_TRUE(knob->isVisible());
    const float reset = knob->getDefaultValue();
    // Every step of the row holds another value than the reset's.
    const float other = reset == 0.25f ? 0.75f : 0.25f;
    for (uint64_t column = 0; column < 32; ++column)
        t.side[0].table->setValueAt(column, 0, other);
    knob->setValue(other);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] { render(*client, stop, blocks); });
    ASSERT_TRUE(waitFor([&] { return blocks.load() >= 2; }));

    CPoint where((knob->getViewSize().left + knob->getViewSize().right) / 2,
                 (knob->getViewSize().top + knob->getViewSize().bottom) / 2);
    knob->onMouseDown(where, kLButton | kControl);
    EXPECT_EQ(knob->editFlag->load(), 0.0f);

    // The step tables are read and written on any thread.
    const bool landed = waitFor(
        [&]
        {
            for (uint64_t column = 0; column < 32; ++column)
                if (t.side[0].table->getValueAt(column, 0) == reset)
                    return true;
            return false;
        });
    // The flag has dropped in the engine too, once a block after the one that took the drop has begun.
    const int after = blocks.load();
    ASSERT_TRUE(waitFor([&] { return blocks.load() >= after + 2; }));
    stop.store(true);
    audio.join();
    EXPECT_TRUE(landed) << "the reset to " << reset << " never reached the recording table";
    EXPECT_EQ(t.side[0].targetTouched, 0.0f);
    editor->close();
}

} // namespace KW_TEST_FILE_ID
